// The Excel reader over the cells of the first sheet. XLSX goes through our own package reader,
// XLS through freexl. Only the columns of mapped roles are kept during the data pass, so a
// wide workbook costs no more than the roles it feeds.
#include "ExcelReader.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>

#include <freexl.h>

#include "InputText.h"
#include "LabelFile.h"

namespace kestrum::input {

namespace {

/// As for text files: no cell value is this number, and StoreCaseValue turns it into the
/// missing marker.
constexpr double WorkbookSystemMissing = -999999999.0;

std::string format(const char* pattern, int a, int b = 0, int c = 0) {
    char buf[256];
    std::snprintf(buf, sizeof buf, pattern, a, b, c);
    return buf;
}

const char* freexlMessage(int rc) {
    switch (rc) {
        case FREEXL_FILE_NOT_FOUND: return "the file does not exist or cannot be read";
        case FREEXL_INSUFFICIENT_MEMORY: return "not enough memory";
        case FREEXL_INVALID_CFBF_HEADER:
        case FREEXL_CFBF_INVALID_SIGNATURE:
        case FREEXL_CFBF_INVALID_SECTOR_SIZE: return "not an XLS workbook (bad compound-file header)";
        case FREEXL_CFBF_READ_ERROR:
        case FREEXL_CFBF_SEEK_ERROR:
        case FREEXL_CFBF_EMPTY_FAT_CHAIN:
        case FREEXL_CFBF_ILLEGAL_FAT_ENTRY:
        case FREEXL_INVALID_MINI_STREAM:
        case FREEXL_CFBF_ILLEGAL_MINI_FAT_ENTRY: return "the compound file is damaged";
        case FREEXL_BIFF_INVALID_BOF:
        case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "the file holds no Excel 97-2003 workbook";
        case FREEXL_BIFF_INVALID_SST:
        case FREEXL_BIFF_ILLEGAL_SST_INDEX: return "the workbook's string table is damaged";
        case FREEXL_BIFF_ILLEGAL_SHEET_INDEX: return "the workbook has no such sheet";
        case FREEXL_INVALID_CHARACTER:
        case FREEXL_UNSUPPORTED_CHARSET: return "the workbook's text is in an unknown character set";
        case FREEXL_ILLEGAL_CELL_ROW_COL: return "a cell lies outside the sheet";
        case FREEXL_ILLEGAL_RK_VALUE: return "a number cell is damaged";
        case FREEXL_CRAFTED_FILE: return "the workbook is severely damaged";
        default: return "the workbook cannot be read";
    }
}

class FreexlWorkbook {
public:
    explicit FreexlWorkbook(const std::string& path) : path_(path) {
        const int rc = freexl_open(path.c_str(), &handle_);
        if (rc != FREEXL_OK) fail(rc);
        // freexl answers OK yet gives no workbook for files it cannot handle, those with
        // embedded charts among them.
        if (handle_ == nullptr)
            throw ReadError(path, "the XLS workbook cannot be read (one with a chart cannot; save it as XLSX)");
    }
    ~FreexlWorkbook() {
        if (handle_ != nullptr) freexl_close(handle_);
    }
    FreexlWorkbook(const FreexlWorkbook&) = delete;
    FreexlWorkbook& operator=(const FreexlWorkbook&) = delete;

    void ReadFirstSheet(SheetCellSink& sink) {
        unsigned sheets = 0;
        check(freexl_get_info(handle_, FREEXL_BIFF_SHEET_COUNT, &sheets));
        if (sheets == 0) throw ReadError(path_, "the workbook has no sheets");
        check(freexl_select_active_worksheet(handle_, 0));
        // Counts, not last indices, whatever the header comment says.
        unsigned rows = 0;
        unsigned short cols = 0;
        check(freexl_worksheet_dimensions(handle_, &rows, &cols));
        FreeXL_CellValue v;
        for (unsigned r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < cols; ++c) {
                check(freexl_get_cell_value(handle_, r, c, &v));
                const int row = static_cast<int>(r), col = c;
                switch (v.type) {
                    case FREEXL_CELL_INT: sink.number(row, col, v.value.int_value); break;
                    case FREEXL_CELL_DOUBLE: sink.number(row, col, v.value.double_value); break;
                    case FREEXL_CELL_TEXT:
                    case FREEXL_CELL_SST_TEXT:
                    case FREEXL_CELL_DATE:
                    case FREEXL_CELL_DATETIME:
                    case FREEXL_CELL_TIME:
                        if (v.value.text_value != nullptr) sink.text(row, col, v.value.text_value);
                        break;
                    default: break;
                }
            }
        }
    }

private:
    void check(int rc) const {
        if (rc != FREEXL_OK) fail(rc);
    }
    [[noreturn]] void fail(int rc) const { throw ReadError(path_, freexlMessage(rc)); }

    std::string path_;
    const void* handle_ = nullptr;
};

std::string signatureOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return LoadFileBytes(path);  // throws with the reason
    std::string head(8, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
}

/// Initial pass: the names in row 0, the last used column of the sheet, and which columns hold
/// numbers in the rows below.
class HeaderSink : public SheetCellSink {
public:
    void number(int row, int col, double value) override {
        see(col);
        if (row != 0) {
            contents_.seeNumber(static_cast<std::size_t>(col));
            return;
        }
        char buf[32];
        const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
        names_[col] = ec == std::errc() ? std::string(buf, end) : std::string();
    }
    void text(int row, int col, std::string_view value) override {
        see(col);
        if (row == 0)
            names_[col] = std::string(TrimBlanks(value));
        else
            contents_.seeText(static_cast<std::size_t>(col), value, false);
    }
    int lastColumn() const { return lastColumn_; }
    std::string name(int col) const {
        const auto it = names_.find(col);
        return it == names_.end() ? std::string() : it->second;
    }
    /// The columns' contents below the names, as the data pass would read them.
    const ColumnContents& contents() const { return contents_; }

private:
    void see(int col) {
        if (col > lastColumn_) lastColumn_ = col;
    }
    std::map<int, std::string> names_;
    ColumnContents contents_{0};
    int lastColumn_ = -1;
};

/// Data pass: the last used row, and the values of the mapped columns by row.
class ColumnSink : public SheetCellSink {
public:
    explicit ColumnSink(const std::vector<int>& columns) {
        for (int c : columns) values_.try_emplace(c);
    }
    void number(int row, int col, double value) override { store(row, col, value); }
    void text(int row, int col, std::string_view value) override {
        // Text cells are read with the same number parser as CSV fields, without decimal commas:
        // a workbook stores real numbers as numbers.
        store(row, col, ParseNumber(value));
    }
    int lastRow() const { return lastRow_; }
    double value(int col, int row) const {
        const std::vector<double>& v = values_.at(col);
        return static_cast<std::size_t>(row) < v.size() ? v[static_cast<std::size_t>(row)] : MissingNumber;
    }

private:
    void store(int row, int col, double value) {
        if (row > lastRow_) lastRow_ = row;
        const auto it = values_.find(col);
        if (it == values_.end()) return;
        std::vector<double>& v = it->second;
        if (static_cast<std::size_t>(row) >= v.size()) v.resize(static_cast<std::size_t>(row) + 1, MissingNumber);
        v[static_cast<std::size_t>(row)] = value;
    }
    std::map<int, std::vector<double>> values_;
    int lastRow_ = -1;
};

}  // namespace

WorkbookFormat DetectWorkbookFormat(std::string_view firstBytes) {
    if (firstBytes.starts_with(std::string_view("PK\x03\x04", 4))) return WorkbookFormat::xlsx;
    if (firstBytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return WorkbookFormat::xls;
    return WorkbookFormat::unknown;
}

WorkbookSource WorkbookSource::File(std::string path) { return WorkbookSource(std::move(path), {}, false); }

WorkbookSource WorkbookSource::Bytes(std::string name, std::string bytes) {
    return WorkbookSource(std::move(name), std::move(bytes), true);
}

void WorkbookSource::ReadFirstSheet(SheetCellSink& sink) const {
    const WorkbookFormat format = DetectWorkbookFormat(inMemory_ ? std::string_view(bytes_) : signatureOf(name_));
    switch (format) {
        case WorkbookFormat::xlsx:
            if (inMemory_)
                ReadXlsxFirstSheet(name_, bytes_, sink);
            else
                ReadXlsxFirstSheet(name_, LoadFileBytes(name_), sink);
            return;
        case WorkbookFormat::xls:
            if (inMemory_) throw ReadError(name_, "an XLS workbook can be read from a file only");
            FreexlWorkbook(name_).ReadFirstSheet(sink);
            return;
        case WorkbookFormat::unknown: break;
    }
    throw ReadError(name_, "not an Excel workbook (neither an XLSX package nor an XLS compound file)");
}

std::vector<VariableListItem> ReadExcelInitial(const WorkbookSource& workbook, controlset& cs) {
    cs.SPSSSystemMissingVal = WorkbookSystemMissing;
    HeaderSink header;
    workbook.ReadFirstSheet(header);
    if (header.lastColumn() < 0) throw ReadError(workbook.name(), "the first sheet is empty");
    std::vector<VariableListItem> vars;
    vars.reserve(static_cast<std::size_t>(header.lastColumn()) + 1);
    for (int c = 0; c <= header.lastColumn(); ++c)
        vars.emplace_back(header.name(c), "Variable label is missing", false, 1, -99, -99, -99,
                          std::vector<std::pair<int, std::string>>{});
    header.contents().markVariables(vars);
    return vars;
}

void ReadExcelData(const WorkbookSource& workbook, CasePipeline& pipeline,
                   const std::vector<VariableListItem>& fileVariables) {
    controlset& cs = pipeline.settings();
    cs.SPSSSystemMissingVal = WorkbookSystemMissing;
    const int variables = static_cast<int>(fileVariables.size());
    std::vector<int> roles, columns;
    for (int role = 1; role <= NumVariableRoles; ++role) {
        if (!pipeline.isMapped(role)) continue;
        const int index = pipeline.variableIndex(role);
        if (index < 0 || index >= variables)
            throw ReadError(workbook.name(), format("variable role %d is mapped to variable %d, but the file has %d variables",
                                                    role, index + 1, variables));
        roles.push_back(role);
        columns.push_back(index);
    }

    ColumnSink cells(columns);
    workbook.ReadFirstSheet(cells);
    const int lastRow = cells.lastRow() < 0 ? 0 : cells.lastRow();
    for (int r = 1; r <= lastRow; ++r) {
        for (std::size_t i = 0; i < roles.size(); ++i) pipeline.StoreCaseValue(roles[i], cells.value(columns[i], r));
        pipeline.FinishCase(r);
    }
    pipeline.diagnostics().Cases = lastRow;

    const std::string factorName =
        pipeline.isMapped(15) ? fileVariables.at(static_cast<std::size_t>(pipeline.variableIndex(15))).pvarname : "";
    GetSetCSVValueLabels(cs, pipeline.smallestFactor(), pipeline.largestFactor(), factorName);
}

std::unique_ptr<SurveyReader> MakeExcelReader(const std::string& path) {
    class FileReader : public SurveyReader {
    public:
        explicit FileReader(const std::string& path) : workbook_(WorkbookSource::File(path)) {}
        std::vector<VariableListItem> ReadInitial(controlset& cs) override { return ReadExcelInitial(workbook_, cs); }
        void ReadData(CasePipeline& pipeline, const std::vector<VariableListItem>& fileVariables) override {
            ReadExcelData(workbook_, pipeline, fileVariables);
        }

    private:
        WorkbookSource workbook_;
    };
    return std::make_unique<FileReader>(path);
}

}  // namespace kestrum::input
