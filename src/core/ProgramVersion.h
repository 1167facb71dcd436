// The program's version (major.minor.release) from the build, for every layer that records which
// program made a file: the log head, the about box, the documentation sheet, the workbook's
// properties. No Qt.
#pragma once

#include <string>

namespace kestrum {

/// "0.1.0": the project version this build was made from.
std::string programVersion();

}  // namespace kestrum
