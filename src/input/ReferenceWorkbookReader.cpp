// The reference workbook is read whole, through a temporary set of sheets that replaces the
// book's content only once the package has been read; a failed read leaves the book empty with
// the reason.
#include "ReferenceWorkbookReader.h"

#include <fstream>
#include <iterator>
#include <memory>

#include "CasePipeline.h"
#include "XlsxReader.h"

namespace kestrum::input {

namespace {

/// Each worksheet's cells into its ReferenceSheet.
class ReferenceSheetSink : public SheetCellSink {
public:
    explicit ReferenceSheetSink(ReferenceSheet& sheet) : sheet_(sheet) {}
    void number(int row, int col, double value) override { sheet_.set(row, col, {ReferenceCell::Number, value, {}}); }
    void text(int row, int col, std::string_view value) override {
        sheet_.set(row, col, {ReferenceCell::Text, 0, std::string(value)});
    }

private:
    ReferenceSheet& sheet_;
};

}  // namespace

std::string referenceWorkbookPath(const std::string& cdataFolder) {
    std::string path = cdataFolder;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + "ExtraData.xlsx";
}

ReferenceSheets readReferenceSheets(const std::string& name, std::string_view bytes) {
    ReferenceSheets out;
    std::unique_ptr<ReferenceSheetSink> sink;  // one sheet is read at a time
    try {
        readXlsxWorksheets(name, bytes, [&](const std::string& sheetName) -> SheetCellSink* {
            ReferenceSheet& sheet = out[sheetName];
            sheet = ReferenceSheet{};  // of two sheets with one name (a damaged workbook) the last counts
            sink = std::make_unique<ReferenceSheetSink>(sheet);
            return sink.get();
        });
    } catch (const ReadError& e) {
        throw ReferenceWorkbookError(e.what());
    }
    return out;
}

bool openReferenceWorkbookFile(ReferenceWorkbook& book, const std::string& path) {
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw ReferenceWorkbookError(path + ": the file cannot be opened");
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) throw ReferenceWorkbookError(path + ": the file cannot be read");
        book.assign(path, readReferenceSheets(path, bytes));
        return true;
    } catch (const std::exception& e) {
        book.fail(path, e.what());
        return false;
    }
}

bool openReferenceWorkbook(ReferenceWorkbook& book, const std::string& cdataFolder) {
    return openReferenceWorkbookFile(book, referenceWorkbookPath(cdataFolder));
}

}  // namespace kestrum::input
