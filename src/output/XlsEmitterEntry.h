// The entry of the XLS writer's library (libgsf and GLib's I/O), which writeXls loads at the
// first XLS and looks up by this name. Its contract is writeXls's; the workbook for `path` is
// written into `file`, the temporary file that stands for it until the save is put in place.
#pragma once

#include <string>
#include <vector>

#include "Workbook.h"

extern "C" {
using XlsWriterFunction = void(const kestrum::output::Workbook& book, const std::string& path, const std::string& file,
                               std::vector<std::string>& log);
void kestrumWriteXls(const kestrum::output::Workbook& book, const std::string& path, const std::string& file,
                     std::vector<std::string>& log);
}

inline constexpr const char* XlsWriterSymbol = "kestrumWriteXls";
