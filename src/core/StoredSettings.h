// The settings kept between runs, one row each: the stored name that users' files hold, the
// value a first start takes, the values a load accepts and the field of the run settings that
// the value restores. The defaults, the store's load and its save all walk these rows, so a name,
// a default or a range is written down once. No Qt, no I/O: the settings store reads and writes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "RunSettings.h"

namespace kestrum {

/// How a value is stored and which stored values a load takes.
enum class StoredForm : std::uint8_t {
    Flag,             ///< 0 or 1 written; a whole number (not 0 is true), "true" or "false" read
    Whole,            ///< a whole number in lowest..highest (an enumeration: its members' numbers)
    Clamped,          ///< a whole number; one outside lowest..highest is brought into the range
    IntervalLength,   ///< one of the interval lengths 1, 2, 3, 4, 5 and 10
    WealthGroupCount, ///< Whole, and a wealth recode read before it must keep one of the groups
    Text,             ///< a text as it stands; empty when none is stored
    TrimmedText,      ///< a text without leading and trailing blanks, read and written so
    Periods,          ///< the interval lengths of a run as numbers after single blanks
    WealthRecode,     ///< one recode character per wealth group; read only while collapsing
    WealthLabels,     ///< the ten labels of the collapsed groups; read only while collapsing
};

/// When a value is written.
enum class StoredWhen : std::uint8_t {
    OnQuit,  ///< with every other setting, when the window closes
    AtOnce,  ///< by its own controls as soon as they change (the interval boxes)
    Never,   ///< read only: set by whoever installs the program or by hand
};

/// One stored value. The number forms go through get and set, in the stored form's numbers (a
/// flag 0 or 1, an enumeration its member's number, a decimal its hundredths); the text forms
/// through text. The forms from Periods on name their fields themselves.
struct StoredSetting {
    const char* key;
    StoredForm form;
    /// The number when none is stored; the text forms start empty, Periods at {5}.
    int defaultValue = 0;
    int lowest = 0;
    int highest = 0;
    int (*get)(const RunSettings&) = nullptr;
    void (*set)(RunSettings&, int) = nullptr;
    std::string RunSettings::*text = nullptr;
    /// What a first start of the installed program shows while nothing is stored, where that
    /// is not the default; a stored value always wins.
    std::optional<int> firstStart;
    /// A second name the save writes the same number under, for other readers; a load never
    /// reads it.
    const char* alsoWrittenAs = nullptr;
    StoredWhen written = StoredWhen::OnQuit;
};

/// Every stored setting, in the order a load reads them (the order of its log notes).
std::span<const StoredSetting> storedSettings();
/// The row of a stored name, for the controls that accept its range; throws std::out_of_range
/// for a name no row holds.
const StoredSetting& storedSetting(std::string_view key);

/// The default of every stored setting. The wealth recode and its labels keep the record's start values: a first start offers
/// groups 1..5 unchanged in the collapse dialog.
void applyStoredDefaults(RunSettings& cs);

}  // namespace kestrum
