// The program's stored settings on QSettings("Kestrum", "Kestrum"): an INI file under the user's
// configuration folder on Linux (XDG_CONFIG_HOME is honoured, so tests point it at a temporary
// folder). Reading never fails: a missing or unreadable value leaves the first-start value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/StoredSettings.h"
#include "SettingsStore.h"

namespace kestrum::app {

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
/// Puts name at the top of list (an entry equal to it without regard to case moves there), then
/// drops one entry from the end when the list holds more than largest.
void addRecentFile(std::vector<std::string>& list, const std::string& name, std::size_t largest = 5);

class QtSettingsStore : public SettingsStore {
public:
    /// Over cs: the stored defaults and the window's display defaults, then every stored value
    /// that can be read and lies in the range the settings dialog accepts. Never throws and
    /// never writes; a value out of range keeps the default and leaves a line in loadNotes.
    void loadSettings(RunSettings& cs) override;
    std::vector<std::string> loadNotes() const override { return loadNotes_; }
    /// Writes every stored setting of cs and the recent-file list, then flushes the file; throws
    /// std::runtime_error when the file cannot be written. Writes neither "period" nor
    /// "LatestFileSaved".
    void saveSettings(const RunSettings& cs) override;
    /// Writes "period" at once; throws std::runtime_error when the file cannot be written.
    void writePeriods(const PeriodSettings& periods) override;
    /// Writes the string value "LatestFileSaved" and flushes the file; throws
    /// std::runtime_error when the settings file cannot be written, so that a batch run that
    /// cannot record its workbook does not report success.
    void writeLatestFileSaved(const std::string& name) override;

    /// Reads "recentFiles" into the recent-file list (most recent first) and returns it.
    const std::vector<std::string>& loadRecentFiles();
    /// After a data file was read in the window; the list is stored by saveSettings only.
    void addRecentFile(const std::string& name) { kestrum::app::addRecentFile(recentFiles_, name, 5); }
    const std::vector<std::string>& recentFiles() const { return recentFiles_; }

    /// The roles the "Define data" dialog was last accepted with for this data file (the full
    /// file name), from "DefineDataRoles"; nothing when none are stored.
    std::optional<RoleVariableNames> rolesForFile(const std::string& file) const;
    /// Stores the roles of an accepted "Define data" for this file at once, most recent first;
    /// the 20 most recent files are kept. A write that fails only costs the memory of them.
    void writeRolesForFile(const std::string& file, const RoleVariableNames& roles);

    /// Where the update check finds its control file ("updateControlFile"); empty: no check.
    /// Set by whoever installs the program; the program never writes it.
    std::string updateControlFile() const;
    /// The program's web page ("websiteAddress"); empty when none is configured.
    std::string websiteAddress() const;
    /// Where users write for support ("supportAddress"), shown in the about box; empty when none
    /// is configured.
    std::string supportAddress() const;

private:
    std::vector<std::string> recentFiles_;
    std::vector<std::string> loadNotes_;
};

}  // namespace kestrum::app
