// The entry of the PDF writer's library (Qt GUI), which writePdf loads at the first PDF and looks
// up by this name. Its contract is writePdf's; the document for `path` is written into `file`,
// the temporary file that stands for it until the save is put in place.
#pragma once

#include <string>
#include <vector>

#include "Workbook.h"

extern "C" {
using PdfWriterFunction = void(const kestrum::output::Workbook& book, const std::string& path, const std::string& file,
                               std::vector<std::string>& log);
void kestrumWritePdf(const kestrum::output::Workbook& book, const std::string& path, const std::string& file,
                     std::vector<std::string>& log);
}

inline constexpr const char* PdfWriterSymbol = "kestrumWritePdf";
