// The program's stored settings on QSettings("Kestrum", "Kestrum"): an INI file under the user's
// configuration folder on Linux (XDG_CONFIG_HOME is honoured, so tests point it at a temporary
// folder). For now it stores only "LatestFileSaved" and loads nothing from the file: the window's
// display defaults stand in for the registry values until the full settings store exists.
#pragma once

#include <string>

#include "ShellRoads.h"

namespace kestrum::app {

/// The settings a first start reads when nothing is stored yet (the longest optimal period of 5,
/// five wealth groups, the error and warning limits, the chart options, ...).
void ApplyStoredDefaults(controlset& cs);
/// The values the registry of an installed program would give the main window on its first
/// start: the full-birth-history page, five-year periods before the survey with stratified
/// variance, the database-layout, raw and documentation outputs as XLSX. The command line,
/// parsed after the settings are loaded, overrides whatever it names.
void ApplyWindowDisplayDefaults(controlset& cs);

class QtSettingsStore : public SettingsStore {
public:
    /// Over the built-in defaults of cs: the stored defaults, then the window's display defaults
    /// (nothing is read from the file yet).
    void LoadSettings(controlset& cs) override;
    /// Writes the string value "LatestFileSaved" and flushes the file; throws
    /// std::runtime_error when the settings file cannot be written, so that a batch run that
    /// cannot record its workbook does not report success.
    void WriteLatestFileSaved(const std::string& name) override;
};

}  // namespace kestrum::app
