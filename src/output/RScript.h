// The R script for the log-quadratic model of under-five mortality, from the direct estimates of
// the run. Reads the settings and the period results only.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "StagedFiles.h"
#include "Workbook.h"
#include "core/RunSettings.h"
#include "core/PeriodResults.h"

namespace kestrum::output {

/// The R script for the log-quadratic model as lines (without line ends), in ASCII alone:
/// labels from the data are escaped in strings and spelt out in comments. The rates are
/// probabilities whatever the run's scale. The script first checks that the packages it loads
/// are installed and, when one is not, says so and stops. Its plots show the periods in time
/// order, the latest first, with ASCII hyphens in the plotted labels.
std::vector<std::string> lagrangeRScriptLines(const RunSettings& cs, const SurveyFacts& survey,
                                              const std::array<std::vector<PeriodEstimate>, 11>& results);
/// Writes the script without byte-order mark (R 4.2 does not read one) and with CR LF line
/// ends, through a temporary file that replaces fileName once complete (staged in `staged`
/// when given, see StagedFiles). Throws WriteError when the file cannot be written.
void writeLagrangeRScript(const std::string& fileName, const RunSettings& cs, const SurveyFacts& survey,
                          const std::array<std::vector<PeriodEstimate>, 11>& results,
                          StagedFiles* staged = nullptr);

}  // namespace kestrum::output
