// Where the settings live between runs: the interface the workflow loads the run settings from
// and stores the remembered values through. The window's store sits on QSettings; a batch run
// and the tests hand in their own. No Qt.
#pragma once

#include <string>
#include <vector>

#include "core/RunSettings.h"

namespace kestrum::app {

/// Where the settings live between runs (the registry values of the program).
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    /// Stored settings over the built-in defaults of cs.
    virtual void loadSettings(RunSettings& cs) = 0;
    /// One line for the log per stored value the last loadSettings did not take.
    virtual std::vector<std::string> loadNotes() const { return {}; }
    /// "LatestFileSaved": the workbook of the last command-line run.
    virtual void writeLatestFileSaved(const std::string& name) = 0;
    /// Every stored setting of cs, on a confirmed quit of the window. A batch run never saves.
    virtual void saveSettings(const RunSettings& cs) { (void)cs; }
    /// "period", stored at once whenever the interval check boxes change.
    virtual void writePeriods(const PeriodSettings& periods) { (void)periods; }
};

}  // namespace kestrum::app
