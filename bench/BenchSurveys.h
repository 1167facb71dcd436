// The surveys the batch and reading benchmarks work on, written once into a data folder of the
// build and reused: the DHS model births recode as an XLSX workbook and an SPSS system file
// beside its CSV, and the generated national survey as CSV. Bench code only.
#pragma once

#include <string>

namespace kestrum::bench {

/// The model births recode CSV of the shared data (empty when the shared data are absent).
std::string modelBirthsCsv();

/// The recode as a workbook of one sheet (names in row 1, numbers as numbers, texts as shared
/// strings, empty fields without a cell) and as an SPSS file (texts as string variables,
/// empty numbers system-missing), written into folder when not there yet. Returns the path.
std::string modelBirthsXlsx(const std::string& folder);
std::string modelBirthsSav(const std::string& folder);

/// The generated national survey (about 149,000 births in 1,500 clusters and 100 strata, the
/// survey of the window benchmark), written into folder when not there yet.
std::string nationalSurveyCsv(const std::string& folder);

}  // namespace kestrum::bench
