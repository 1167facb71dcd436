// The names saved results carry: the sheet name of each output kind, the folder and the full
// name of each result file, and the names of the life-table families. Reads the settings only.
#pragma once

#include <string>

#include "core/RunSettings.h"

namespace kestrum::output {

/// Sheet name of an output kind: the base ("Presentation" or givenName, "CME", "Raw",
/// "CEBCS_Table", "Optimal", "Lagrange5q0"; empty for 0 and 6), then the calculation and
/// analysis suffixes (not for kind 4), e.g. "Raw_SimpleFBH_TSS".
std::string outputSheetName(int kind, const std::string& givenName, const RunSettings& cs);

/// The folder results are saved in, absolute and ending in "/": the output folder setting
/// (saveFolder), or without one the folder of the data file, so that a save never lands in
/// whatever folder the program happened to start in.
std::string outputFolder(const RunSettings& cs);

/// Full name of a result file: givenName when not empty, else the output folder, the survey
/// label, "_Multiple" or the sheet name, the analysis tags, the factor part and the extension.
/// Labels from the data are made safe first: no folder separators, no ".."; the survey label
/// and the factor part are cut to 80 bytes each, so that every file of a save has a name of
/// at most 255 bytes.
std::string outputFileName(const std::string& givenName, const RunSettings& cs, bool multiple, int kind,
                           const std::string& extension);

/// The name with " (number)" before the extension of its file name ("out/a.XLSX" and 2 give
/// "out/a (2).XLSX"): the name under which a save keeps an earlier file of the same name. A
/// number below 2 gives the name unchanged.
std::string numberedFileName(const std::string& name, int number);

/// Names of the life-table families in ModelFamily order ("UN Latin American" ... "C-D West");
/// a number outside 0..8 gives the nearest end.
const std::string& familyName(int family);

}  // namespace kestrum::output
