// The workbook model every result sheet is written into: sheets that can be added, named,
// renamed, deleted and read back; typed cells; formats laid over ranges; merges, widths,
// heights, frozen panes, area sort and bar-chart descriptors. Emitters (XlsxEmitter,
// XlsEmitter, CsvEmitter) turn it into files; nothing here touches a file or a library.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrum::output {

enum class CellKind : std::uint8_t { Empty, Text, Integer, Number };

struct Cell {
    CellKind kind = CellKind::Empty;
    std::string text;     // Text cells (UTF-8)
    double number = 0;    // Integer and Number cells (an integer cell holds a whole number)
};

enum class HAlign : std::uint8_t { General, Left, Center, Right };
enum class VAlign : std::uint8_t { Bottom, Center, Top };
enum class BorderStyle : std::uint8_t { None, Thin, Medium, Thick, Double };

/// A partial cell format: only the fields that are set are laid over a cell's format.
struct CellFormat {
    std::optional<std::string> numberFormat;   // Excel format code, e.g. "#0.0", "###.##"
    std::optional<HAlign> hAlign;
    std::optional<VAlign> vAlign;
    std::optional<bool> wrap;
    std::optional<std::string> fontName;
    std::optional<double> fontSize;            // points
    std::optional<bool> bold, italic, underline;
    std::optional<std::uint32_t> fontColor;    // 0xRRGGBB
    std::optional<std::uint32_t> fillColor;    // 0xRRGGBB, solid fill
    std::optional<BorderStyle> borderLeft, borderRight, borderTop, borderBottom;

    /// Sets every field that other sets.
    void overlay(const CellFormat& other);
    bool operator==(const CellFormat&) const = default;
};

/// Zero-based, inclusive cell range.
struct Range {
    int row1 = 0, col1 = 0, row2 = 0, col2 = 0;
    bool contains(int r, int c) const { return r >= row1 && r <= row2 && c >= col1 && c <= col2; }
    bool operator==(const Range&) const = default;
};

/// A native bar chart: series over categories, both given as ranges of the chart's sheet.
struct BarChart {
    struct Series {
        Series() = default;
        Series(std::string n, Range v) : name(std::move(n)), values(v) {}
        std::string name;            // shown in the legend
        Range values;                // one column or row of numbers
        std::optional<std::pair<int, int>> nameCell;  // or the name taken from a cell (row, col)
    };
    std::string title;               // text title (empty: none)
    std::optional<std::pair<int, int>> titleCell;  // or the title taken from a cell (row, col)
    double titleFontSize = 11;
    Range categories;                // category labels
    std::vector<Series> series;
    std::optional<double> axisMin, axisMax;
    /// Bars rise from the axis minimum instead of from 0, so that on an axis of logs (all
    /// below 0) the highest value has the tallest bar rather than the shortest.
    bool barsFromAxisMin = false;
    std::string axisNumberFormat;    // e.g. "###"
    bool majorGridlines = true;
    bool legendAtBottom = true;
    Range placement;                 // cells the chart covers (top-left to bottom-right)
};

class Sheet {
public:
    explicit Sheet(std::string name) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    void setText(int row, int col, std::string text);
    void setInteger(int row, int col, long long value);
    /// Not-a-number and infinities are stored as they are; the emitters write them as text.
    void setNumber(int row, int col, double value);
    void clearCell(int row, int col);
    /// The cell at (row, col); an Empty cell when nothing was written there.
    const Cell& cell(int row, int col) const;

    /// Last used row and column (-1 when the sheet has no cell).
    int lastRow() const;
    int lastCol() const;
    /// Cells in row-major order: (row, col) -> cell. Empty cells are not stored.
    const std::map<std::pair<int, int>, Cell>& cells() const { return cells_; }

    /// Lays fmt over every cell of the range, written or not.
    void applyFormat(const Range& range, const CellFormat& fmt);
    /// The format of a cell: every overlay that covers it, in the order laid.
    CellFormat formatAt(int row, int col) const;
    const std::vector<std::pair<Range, CellFormat>>& formats() const { return formats_; }

    void merge(const Range& range);
    const std::vector<Range>& merges() const { return merges_; }

    void setColumnWidth(int col, double width);   // in characters
    std::optional<double> columnWidth(int col) const;
    const std::map<int, double>& columnWidths() const { return widths_; }
    void setRowHeight(int row, double height);    // in points
    std::optional<double> rowHeight(int row) const;
    const std::map<int, double>& rowHeights() const { return heights_; }

    /// Freezes the rows above `row` and the columns left of `col` (0, 0: none).
    void freezePanes(int row, int col);
    std::pair<int, int> frozen() const { return frozen_; }

    /// The columns that tell one row from another, which a printout of a sheet too wide for a
    /// page repeats at the left of every further band of columns (besides the frozen ones), as
    /// a spreadsheet program's "columns to repeat at left". Only printing reads them.
    void setPrintTitleColumns(std::vector<int> cols) { printTitleColumns_ = std::move(cols); }
    const std::vector<int>& printTitleColumns() const { return printTitleColumns_; }

    /// Sorts the rows of the range by the key column (an absolute column inside the range):
    /// numbers before texts, texts without regard to case, empty cells last; equal keys keep
    /// their order. Only the cells of the range move.
    void sortArea(const Range& range, int keyColumn, bool ascending);

    void addBarChart(BarChart chart);
    const std::vector<BarChart>& charts() const { return charts_; }

private:
    std::string name_;
    std::map<std::pair<int, int>, Cell> cells_;
    std::vector<std::pair<Range, CellFormat>> formats_;
    std::vector<Range> merges_;
    std::map<int, double> widths_, heights_;
    std::pair<int, int> frozen_{0, 0};
    std::vector<int> printTitleColumns_;
    std::vector<BarChart> charts_;
};

class Workbook {
public:
    /// The file the workbook is written to.
    std::string fileName;

    Sheet& addSheet(std::string name = "");
    int sheetCount() const { return static_cast<int>(sheets_.size()); }
    /// std::out_of_range outside 0..sheetCount()-1.
    Sheet& sheet(int index);
    const Sheet& sheet(int index) const;
    /// The last sheet; std::out_of_range when there is none.
    Sheet& lastSheet();
    Sheet* findSheet(const std::string& name);
    void deleteSheet(int index);
    /// Leaves `count` empty sheets (0 or more), named "Sheet1", "Sheet2", ...
    void clear(int count);

private:
    // A list, so that a Sheet& handed to a writer stays valid while sheets are added or others
    // are deleted.
    std::list<Sheet> sheets_;
};

/// A workbook that could not be written: the file and the reason.
class WriteError : public std::runtime_error {
public:
    WriteError(const std::string& file, const std::string& reason)
        : std::runtime_error(file + ": " + reason), file_(file) {}
    const std::string& file() const { return file_; }

private:
    std::string file_;
};

/// A valid, unique sheet name: at most 31 characters, none of []:*?/\, not empty, not
/// already in `taken` (compared without regard to case); a number is appended when needed.
std::string makeValidSheetName(const std::string& name, const std::vector<std::string>& taken);

/// Renders a number the way a cell with the given Excel number format shows it ("General",
/// "0", "0.0", "#0.0", "###.##", "###", "#,##0.000", "0.0%" ...), in the C locale.
std::string formatNumber(double value, const std::string& numberFormat);

}  // namespace kestrum::output
