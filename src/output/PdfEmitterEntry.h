// The entry of the PDF writer's library (Qt GUI), which WritePdf loads at the first PDF and looks
// up by this name. Its contract is WritePdf's.
#pragma once

#include <string>
#include <vector>

#include "Workbook.h"

extern "C" {
using PdfWriterFunction = void(const kestrum::output::Workbook& book, const std::string& path,
                               std::vector<std::string>& log);
void kestrumWritePdf(const kestrum::output::Workbook& book, const std::string& path, std::vector<std::string>& log);
}

inline constexpr const char* PdfWriterSymbol = "kestrumWritePdf";
