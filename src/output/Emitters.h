// The emitters of the workbook model: XLSX through libxlsxwriter, XLS as BIFF8 in an OLE2
// container written with libgsf, CSV (one sheet as text) and PDF (every sheet as pages, through
// Qt's PDF writer). Each checks every code its library
// returns and throws WriteError naming the file and the reason. Lines for the log (things a
// format cannot hold, such as bar charts in XLS) are appended to `log`. Every file is written
// to a temporary file beside it and replaces the file of that name only when complete: with
// `staged` given, when the caller commits the whole save; otherwise at once.
#pragma once

#include <string>
#include <vector>

#include "StagedFiles.h"
#include "Workbook.h"

namespace kestrum::output {

/// All sheets, with cells, formats, merges, widths, heights, panes and bar charts.
void writeXlsx(const Workbook& book, const std::string& path, std::vector<std::string>& log,
               StagedFiles* staged = nullptr);

/// All sheets in the Excel 97 format. Bar charts are left out (one log line per save); a sheet
/// wider than 256 columns or longer than 65,536 rows is refused with a log line naming it.
void writeXls(const Workbook& book, const std::string& path, std::vector<std::string>& log,
              StagedFiles* staged = nullptr);

/// One sheet as text: its used area row by row, cells separated by ",", text cells in double
/// quotes with quotes inside doubled, numbers as their number format shows them, empty cells
/// as nothing, trailing separators removed, CR LF line ends, UTF-8 without byte-order mark.
/// Bar charts of the sheet are left out with one log line.
void writeCsv(const Workbook& book, int sheetIndex, const std::string& path, std::vector<std::string>& log,
              StagedFiles* staged = nullptr);

/// Every sheet as writeCsv writes it, each to a file of its own named after the workbook and
/// the sheet: path without its ".csv", a blank, the sheet name made safe for a file name (and
/// unique without regard to case) and ".csv". Returns the names in sheet order; a workbook
/// without sheets gives one empty file at path. Bar charts get one log line for the save.
std::vector<std::string> writeCsvSheets(const Workbook& book, const std::string& path, std::vector<std::string>& log,
                                        StagedFiles* staged = nullptr);

/// Every sheet as printed pages of one PDF (A4 landscape): cells in their number formats, fonts,
/// alignment, fills, borders and merges; bar charts as pictures after the cells. A sheet wider
/// than a page is split into bands of columns that each start with the frozen columns; the
/// frozen rows, or else the title and heading rows above a table's first number, start every
/// page. The writer is a library of its own on Qt's GUI module, loaded at the first PDF, so that
/// a program that writes none never loads it; without a running application object it starts
/// one on the offscreen platform for the write. WriteError also when the library cannot be loaded.
void writePdf(const Workbook& book, const std::string& path, std::vector<std::string>& log,
              StagedFiles* staged = nullptr);

}  // namespace kestrum::output
