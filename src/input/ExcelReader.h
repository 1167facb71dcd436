// The Excel reader: the first sheet of an XLSX or XLS workbook, the variable names in row 0 and
// one case per following row. readExcelInitial lists the names in fileVariables; readExcelData
// feeds rows 1 to the last used row through the case pipeline, then builds the factor's value
// list. The format is told by the file's signature, not its extension. No Qt.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "SurveyReader.h"
#include "XlsxReader.h"

namespace kestrum::input {

enum class WorkbookFormat { xlsx, xls, unknown };

/// The format of a workbook from its first bytes: a zip package is XLSX, an OLE2 compound file
/// is XLS.
WorkbookFormat detectWorkbookFormat(std::string_view firstBytes);

/// A workbook to read: a file, or the bytes of an XLSX workbook in memory (freexl reads XLS from
/// files only). Each pass opens it afresh and lets it go at its end.
class WorkbookSource {
public:
    static WorkbookSource file(std::string path);
    static WorkbookSource Bytes(std::string name, std::string bytes);

    const std::string& name() const { return name_; }
    /// Delivers every cell of the first sheet that holds a value. Throws ReadError naming the
    /// workbook and the reason (not a workbook, damaged, no sheets). With kept, an XLSX file's
    /// shared strings are handed on as readXlsxFirstSheetOfFile hands them.
    void readFirstSheet(SheetCellSink& sink, KeptSharedStrings* kept = nullptr) const;

private:
    WorkbookSource(std::string name, std::string bytes, bool inMemory)
        : name_(std::move(name)), bytes_(std::move(bytes)), inMemory_(inMemory) {}
    std::string name_;
    std::string bytes_;
    bool inMemory_;
};

/// Excel initial pass: one variable per column up to the last used one, named by the trimmed
/// text of row 0 (a number there gives its digits); sets cs.spssSystemMissingVal to
/// -999999999.0. Throws ReadError, also for a first sheet without any value.
std::vector<FileVariable> readExcelInitial(const WorkbookSource& workbook, RunSettings& cs);

/// Excel data pass: rows 1 to the last used row are the cases, numbered by their row (the first
/// data row is 1). A numeric cell gives its number, a text cell the number it spells ("1.5"),
/// anything else the missing value. Ends with getSetCSVValueLabels. Throws ReadError.
void readExcelData(const WorkbookSource& workbook, CasePipeline& pipeline,
                   const std::vector<FileVariable>& fileVariables);

}  // namespace kestrum::input
