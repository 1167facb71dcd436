// The program's stored settings on QSettings("Kestrum", "Kestrum"): an INI file under the user's
// configuration folder on Linux (XDG_CONFIG_HOME is honoured, so tests point it at a temporary
// folder). Reading never fails: a missing or unreadable value leaves the first-start value.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/StoredSettings.h"
#include "SettingsStore.h"
#include "StoredValues.h"

namespace kestrum::app {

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

extern "C" {
/// A new store on QSettings, for a program that loads this library only when it needs the
/// store (a batch run whose settings file its own reader leaves alone); the caller owns it.
using NewSettingsStoreFunction = kestrum::app::SettingsStore*();
kestrum::app::SettingsStore* kestrumNewQtSettingsStore();
}

/// The entry's name, for looking it up in the loaded library.
inline constexpr const char* NewSettingsStoreSymbol = "kestrumNewQtSettingsStore";
