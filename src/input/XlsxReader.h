// The cells of the first sheet of an XLSX workbook held in memory (as the Excel reader needs
// them), or of every worksheet (as the reference workbook needs them), delivered one by one to a
// sink. Our own small reader on libzip, ISA-L and expat (and our own scanner for the sheets): it follows the package's relationships to the sheets, and knows shared and inline
// strings and namespace prefixes. No run state.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrum::input {

/// Whole rows of a sheet read by a thread of its own ahead of the sheet's reading, for a sink
/// that takes them at once (SheetCellSink::takeRows). Their cells come as SheetCellSink's
/// number, text and parsedText would have come, every value read; endRow says whether the cells
/// since the last endRow make a row to keep. One thread fills a holder at a time.
class SheetRows {
public:
    virtual ~SheetRows() = default;
    /// Empty again, for the next rows.
    virtual void clear() = 0;
    virtual void number(int row, int col, double value) = 0;
    virtual void text(int row, int col, std::string_view value) = 0;
    virtual void parsedText(int row, int col, std::string_view value, std::optional<double> asNumber) = 0;
    /// The cells since the last endRow (or clear) are a whole row: kept, or let go.
    virtual void endRow(bool keep) = 0;
};

/// Receives the cells of a sheet that hold a value, row by row in ascending order (the cells of
/// one row in any order); rows and columns count from 0. Cells without a value (formatting only)
/// are not delivered.
class SheetCellSink {
public:
    virtual ~SheetCellSink() = default;
    virtual void number(int row, int col, double value) = 0;
    virtual void text(int row, int col, std::string_view value) = 0;
    /// A text cell whose reading as a number (tryParseNumber, no decimal commas) the reader
    /// knows already: a shared string, read once for all the cells that hold it.
    virtual void parsedText(int row, int col, std::string_view value, std::optional<double> asNumber) {
        (void)asNumber;
        text(row, col, value);
    }
    /// The rows the sheet says it has (an XLSX sheet's dimension, an XLS sheet's row count),
    /// before its cells, when it says so: a claim for progress reports, never a bound.
    virtual void sheetRows(int rows) { (void)rows; }
    /// Whether the sink still needs the values of column col. The reader need not read the
    /// value of a cell in a column the sink no longer needs: it may tell rowPresent of its row
    /// instead (a reader that reads every value anyway delivers it as before).
    bool needsValues(int col) const {
        return static_cast<std::size_t>(col) >= valuesNotNeeded_.size() || valuesNotNeeded_[static_cast<std::size_t>(col)] == 0;
    }
    /// The row holds a value in a column the sink no longer needs: said at least once for
    /// such a row, among its other cells.
    virtual void rowPresent(int row) { (void)row; }
    /// For a sink that takes whole rows read ahead: an empty holder of them, made before the
    /// sheet's cells and filled on another thread; none by default, when every cell comes one
    /// by one.
    virtual std::unique_ptr<SheetRows> makeRows() { return nullptr; }
    /// The rows of a holder, as if their cells had come one by one; they follow the cells
    /// before them.
    virtual void takeRows(const SheetRows& rows) { (void)rows; }

protected:
    /// From here on the values of column col change nothing for the sink.
    void dropValuesOf(int col) {
        const auto c = static_cast<std::size_t>(col);
        if (c >= valuesNotNeeded_.size()) valuesNotNeeded_.resize(c + 1, 0);
        valuesNotNeeded_[c] = 1;
    }

private:
    std::vector<char> valuesNotNeeded_;  // by column; past its end every value is needed
};

/// The largest sheet an XLSX workbook can hold; cells beyond it mean a damaged file.
inline constexpr int XlsxMaxRows = 1048576;
inline constexpr int XlsxMaxColumns = 16384;

/// How a large part (the sheet) is inflated: by a second thread ahead of the reading, or in
/// the reading's own thread. Both give the same cells and the same refusals.
enum class XlsxUnpacking { Ahead, InLine };

/// The threads that read whole rows of a large sheet ahead of its reading, for a sink that takes
/// rows whole: -1 (the default) for as many as the processors allow, else that many (tests).
inline int XlsxPieceReaders = -1;

/// Reads the first sheet of the XLSX workbook in bytes. Numeric and boolean cells arrive as
/// numbers; shared, inline and formula strings, dates written as text and error values as text.
/// Throws ReadError naming name and the reason when the package or its parts cannot be read or
/// the workbook has no sheet, and when the file is damaged in a way that would make the reader
/// allocate more than the file holds: a part that unpacks to far more than its packed size, a
/// sheet whose rows are out of order or whose empty rows outnumber its rows with values (past a
/// thousand), a part with a document type.
void readXlsxFirstSheet(const std::string& name, std::string_view bytes, SheetCellSink& sink,
                        XlsxUnpacking unpacking = XlsxUnpacking::Ahead);

/// As readXlsxFirstSheet, for the workbook in the file at path, which is read a piece at a time
/// as the parts are, not held whole.
void readXlsxFirstSheetOfFile(const std::string& path, SheetCellSink& sink);

/// The shared strings of a workbook as one read of its first sheet found them. Handed to the
/// next read of the same file, unchanged since, they spare it reading them again.
class XlsxSharedStrings;
using KeptSharedStrings = std::shared_ptr<const XlsxSharedStrings>;

/// As readXlsxFirstSheetOfFile. When kept holds the strings of an earlier read of this file,
/// they take the place of its shared strings part (the caller knows the file is unchanged);
/// once the workbook's parts are read, before the first cell, kept holds the strings this read
/// uses, so that a read the sink ends early has them too.
void readXlsxFirstSheetOfFile(const std::string& path, SheetCellSink& sink, KeptSharedStrings& kept);

/// Reads every worksheet of the workbook in bytes, in the workbook's order, each into the sink
/// sinkFor gives for its name (none: the sheet is passed over). Chart sheets and entries
/// without a part hold no cells and are passed over. Throws ReadError as readXlsxFirstSheet.
void readXlsxWorksheets(const std::string& name, std::string_view bytes,
                        const std::function<SheetCellSink*(const std::string& sheetName)>& sinkFor);

}  // namespace kestrum::input
