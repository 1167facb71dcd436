// What decides the numbers of a run, as the documentation sheet and the head of a batch log list
// it: the program and its version, the data file and its size, the analysis and its methods, the
// scale, the variance, the factor, the periods and the variable of every role. Several of these
// come from the stored settings, which no command-line option sets; their lines name the stored
// value, so a batch user sees why the same command gives other numbers on another computer.
// Reads the settings and the diagnostics of the file only, never the clock. No Qt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Records.h"
#include "core/RunSettings.h"

namespace kestrum::output {

struct RunDescriptionLine {
    std::string label;
    std::string value;
    /// The name of the stored setting the value comes from when no command-line option sets
    /// it ("DirectCalculation"); empty otherwise.
    std::string storedSetting;
};

/// The name of a variable role on the documentation sheet ("Weight" ... "Interview date" ...
/// "Factor"); empty outside 0..14.
const char* roleDisplayName(int role);

/// The lines of what decides the numbers of a run on file (fileBytes its size, -1 unknown).
/// read is the diagnostics once the file has been read, nullptr before: what only the file
/// decides (the factor's kind, the life-table family of a summary birth history, the variables
/// as the file names them) is listed only then. Equal settings and files give equal lines.
std::vector<RunDescriptionLine> describeRun(const RunSettings& cs, const std::string& file, std::int64_t fileBytes,
                                            const FileDiagnostics* read);

/// A line as the log shows it: "  Direct method: Synthetic cohort (DHS) (stored setting
/// DirectCalculation)".
std::string runDescriptionLogLine(const RunDescriptionLine& line);

}  // namespace kestrum::output
