// How the stored texts of the settings file become run settings: the rows of storedSettings()
// (core/StoredSettings.h) read in their stored forms and range-checked, and the text forms of
// the values that are not one number. Shared by every store, so that the window's store on
// QSettings and the batch road's own reader of the same file take the same values and leave the
// same log notes. No Qt.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/RunSettings.h"

namespace kestrum::app {

/// The stored text of a name as the settings file gives it back (a list of texts joined by
/// commas); nothing when the name is not stored or holds no text.
using StoredText = std::function<std::optional<std::string>(const char* name)>;

/// Over cs: the stored defaults and the window's display defaults, then every stored value
/// that can be read and lies in the range the settings dialog accepts. A value out of range or
/// that does not parse keeps the default and leaves one line in the notes it returns.
std::vector<std::string> loadStoredSettings(RunSettings& cs, const StoredText& stored);

/// Over the stored defaults (applyStoredDefaults, core/StoredSettings.h): the values the
/// registry of an installed program would give the main window on its first start, the
/// database-layout, raw and documentation outputs as XLSX, periods before the survey and 20
/// data messages in the log (the first-start values of storedSettings()). They stand in for a
/// value only while it is not stored; a stored value always wins. The command line, parsed
/// after the settings are loaded, overrides whatever it names.
void applyWindowDisplayDefaults(RunSettings& cs);

/// "period": the members in ascending order, single blanks between them.
std::string periodsText(const PeriodSettings& periods);
/// The inverse: each blank-separated piece is a member (its low 8 bits; a piece that is not a
/// number counts as 0). An empty text gives the empty set.
PeriodSettings periodsFromText(const std::string& text);

/// "WealthConversion": one character per wealth group, its recode value 0..9 or "A" for 10.
std::string wealthRecodeText(const std::array<std::int16_t, 10>& recode);
/// The inverse; a text shorter than ten characters or with another character among its first
/// ten gives the identity recode.
std::array<std::int16_t, 10> wealthRecodeFromText(const std::string& text);
/// "wealthLabels": each of the ten labels followed by a backslash.
std::string wealthLabelsText(const std::array<std::string, 10>& labels);
std::array<std::string, 10> wealthLabelsFromText(const std::string& text);

/// "recentFiles": entries separated by commas; an entry that is empty or holds a blank, a comma
/// or a double quote is enclosed in double quotes with inner quotes doubled.
std::string commaText(const std::vector<std::string>& entries);
std::vector<std::string> fromCommaText(const std::string& text);

}  // namespace kestrum::app
