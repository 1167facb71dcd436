// What the XLSX and XLS emitters share: the distinct effective cell formats of a workbook (one
// file format entry each), the cells a sheet puts in the file (written cells and formatted
// empty ones, each with its format), and the sheet names as written. Internal to the output
// library; the model itself stays free of file concerns.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Workbook.h"

namespace kestrum::output::detail {

/// Distinct effective formats, compared by value. Id 0 is the empty (default) format.
class FormatTable {
public:
    FormatTable();
    int idOf(const CellFormat& fmt);
    const CellFormat& at(int id) const { return formats_.at(static_cast<std::size_t>(id)); }
    int size() const { return static_cast<int>(formats_.size()); }

private:
    std::map<std::string, int> ids_;
    std::vector<CellFormat> formats_;
};

/// One cell as it goes into a file: a written cell (cell != nullptr) or an empty cell that
/// carries a format (cell == nullptr).
struct PlacedCell {
    int row = 0, col = 0;
    const Cell* cell = nullptr;
    int formatId = 0;
};

/// Every written cell and every empty cell whose effective format is not the default, in
/// row-major order; the formats are entered into `table`.
std::vector<PlacedCell> placeCells(const Sheet& sheet, FormatTable& table);

/// The names the sheets get in a file: each through makeValidSheetName, in sheet order. A
/// name that had to change gets a log line.
std::vector<std::string> fileSheetNames(const Workbook& book, std::vector<std::string>& log);

/// Longest text a cell holds in Excel (UTF-16 code units).
constexpr std::size_t kMaxCellText = 32767;

/// A text as a cell holds it, and whether it had to be cut.
struct CellText {
    std::string text;
    bool cut = false;
};
/// The text cut to kMaxCellText code units at a character boundary.
CellText cellText(const std::string& text);

/// "A1" style name of a cell, for log lines.
std::string cellName(int row, int col);

}  // namespace kestrum::output::detail
