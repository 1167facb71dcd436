// The save dispatch: which outputs are wanted and possible for the current analysis, the R
// script first, then one sheet per output kind in one workbook or one workbook per output, each
// written in the chosen file format. Reads the run state; records what it wrote.
#include "SaveDispatch.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Emitters.h"
#include "OutputNames.h"
#include "PresentationSheets.h"
#include "RScript.h"
#include "SheetWriters.h"

namespace kestrum::output {

namespace {

bool endsWithNoCase(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    return std::equal(tail.rbegin(), tail.rend(), s.rbegin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

std::string withExtension(const std::string& name, const std::string& ext) {
    const std::size_t slash = name.find_last_of("/\\");
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + ext;
    return name.substr(0, dot) + ext;
}

}  // namespace

std::string saveOutcomeMessage(SaveOutcome outcome) {
    switch (outcome) {
        case SaveOutcome::NothingToSave: return "Nothing to save yet - run the analysis before you save";
        case SaveOutcome::NoOutput: return "No output specified - specify output types in options";
        case SaveOutcome::CEBCSOnlyForFBH:
            return "Only output of Children ever born table cannot be specified for full birth histories - specify "
                   "output types in options";
        case SaveOutcome::Saved: break;
    }
    return "";
}

namespace {

/// The name a workbook is written under: its extension follows the format written, so that no
/// file named like a document, a text or the data file receives a workbook.
std::string nameForFormat(const std::string& name, OutputFileKind format) {
    const char* ext = ".xlsx";
    switch (format) {
        case XlsxOutput: ext = ".xlsx"; break;
        case XlsOutput: ext = ".xls"; break;
        case CsvOutput: ext = ".csv"; break;
        case PdfOutput: ext = ".pdf"; break;
    }
    return endsWithNoCase(name, ext) ? name : withExtension(name, ext);
}

/// Writes the workbook into `files` in the format of cs.defaultSaveType and returns the names
/// its files will have once the save is committed (CSV: one per sheet). Notes go to the log.
std::vector<std::string> stageWorkbook(const Workbook& book, const RunSettings& cs, StagedFiles& files,
                                       const LogSink& log) {
    std::vector<std::string> notes, written;
    const std::string name = nameForFormat(book.fileName, cs.defaultSaveType);
    switch (cs.defaultSaveType) {
        case XlsxOutput: writeXlsx(book, name, notes, &files); break;
        case XlsOutput: writeXls(book, name, notes, &files); break;
        case CsvOutput: written = writeCsvSheets(book, name, notes, &files); break;
        case PdfOutput: writePdf(book, name, notes, &files); break;
    }
    if (written.empty()) written.push_back(name);
    if (log)
        for (const std::string& n : notes) log("  " + n);
    return written;
}

void logWritten(const std::vector<std::string>& names, const LogSink& log) {
    if (log)
        for (const std::string& n : names) log("  Written " + n);
}

}  // namespace

void writeWorkbook(Workbook& book, RunSettings& cs, const LogSink& log) {
    StagedFiles files;
    const std::vector<std::string> written = stageWorkbook(book, cs, files, log);
    files.commit();
    logWritten(written, log);
    cs.filesWritten.insert(cs.filesWritten.end(), written.begin(), written.end());
}

SaveOutcome saveResults(RunState& state, const LogSink& log) {
    RunSettings& cs = state.settings;
    if (!cs.bOKtoSave) return SaveOutcome::NothingToSave;
    PrintFormats wanted = cs.printFormats;
    PrintFormats none;
    none.include(NoSheets);
    if (wanted.empty() || wanted == none) return SaveOutcome::NoOutput;
    PrintFormats cebcs, cebcsNone = none;
    cebcs.include(ChildrenEverBornSheets);
    cebcsNone.include(ChildrenEverBornSheets);
    if ((wanted == cebcs || wanted == cebcsNone) && cs.analysisToDo == FBH) return SaveOutcome::CEBCSOnlyForFBH;

    Workbook book;
    cs.filesWritten.clear();
    if (cs.analysisToDo != FBH || !cs.optimal) wanted.exclude(OptimalSheets);
    wanted.exclude(NoSheets);
    if (cs.analysisToDo == FBH) wanted.exclude(ChildrenEverBornSheets);
    if (cs.analysisToDo != FBH) wanted.exclude(LagrangeRScript);

    // Every file of the save is staged and put in place at the end: a failure leaves the files
    // of an earlier save as they were and none of this one.
    StagedFiles files;
    const std::string& dataFile = cs.currentfileName.empty() ? cs.repfilename : cs.currentfileName;
    files.protect(dataFile, "this is the data file of the run; a save never writes over it");
    std::vector<std::string> workbooks;
    const std::string previousScript = cs.rFilename;
    try {
        const bool oneWorkbook = cs.multisheet || cs.fileFromCMDline;
        if (oneWorkbook) {
            if (!cs.fileFromCMDline) cs.outputWorkbook.clear();
            book.fileName = outputFileName(cs.outputWorkbook, cs, true, RawSheets, "XLSX");
            files.refuseProtected(book.fileName);
            // A folder given as the workbook would otherwise get the extension added and the
            // workbook beside it.
            std::error_code ec;
            if (std::filesystem::is_directory(book.fileName, ec)) throw WriteError(book.fileName, std::strerror(EISDIR));
        }
        if (wanted.has(LagrangeRScript)) {
            // Beside its workbook and named after it: two surveys saved into one folder keep
            // their scripts apart.
            cs.rFilename = oneWorkbook ? withExtension(nameForFormat(book.fileName, cs.defaultSaveType), ".R")
                                       : outputFileName("", cs, false, LagrangeRScript, "R");
            writeLagrangeRScript(cs.rFilename, cs, state.periodResultLists, &files);
        }
        const auto stage = [&] {
            const std::vector<std::string> names = stageWorkbook(book, cs, files, log);
            workbooks.insert(workbooks.end(), names.begin(), names.end());
        };
        for (int kind = PresentationSheets; kind <= DocumentationSheets; ++kind) {
            const auto k = static_cast<OutputFormat>(kind);
            if (!wanted.has(k)) continue;
            if (oneWorkbook) {
                book.addSheet();
            } else {
                book.clear(1);
                book.fileName = outputFileName("", cs, false, kind, "XLSX");
            }
            book.lastSheet().setName(outputSheetName(kind, "", cs));
            switch (k) {
                case PresentationSheets: savePresentation(book, state, shortDateToday(), log); break;
                case DatabaseLayoutSheets: writeDatabaseLayoutSheet(book, state); break;
                case ChildrenEverBornSheets:
                    // Without a table (no summary birth history read) the sheet stays empty.
                    if (state.currentCEBCSTable)
                        saveFile(*state.currentCEBCSTable, book, cs.currentSurveyLabel, cs.cebsisGenderLess != BothSexes);
                    break;
                case RawSheets:
                    writeRawSheet(book, state, log);
                    if (cs.estimatesStillBirths()) {
                        if (oneWorkbook) {
                            book.addSheet();
                        } else {
                            stage();
                            // A name of its own, so the raw workbook just written is not overwritten.
                            const std::string raw = book.fileName;
                            book.clear(1);
                            const std::size_t dot = raw.find_last_of('.');
                            book.fileName =
                                raw.substr(0, dot) + " SB" + (dot == std::string::npos ? "" : raw.substr(dot));
                        }
                        writeRawStillbirthSummary(book, cs, state.diagnostics, state.periodResultLists);
                    }
                    break;
                case OptimalSheets: writeOptimalSheet(book, state); break;
                case DocumentationSheets:
                    writeDocumentation(book, cs, state.diagnostics, longDateToday());
                    break;
                default: break;
            }
            if (!oneWorkbook) stage();
        }
        if (oneWorkbook) stage();
        files.commit();
        if (wanted.has(LagrangeRScript)) logWritten({cs.rFilename}, log);
        logWritten(workbooks, log);
        cs.filesWritten = workbooks;
        if (oneWorkbook && !workbooks.empty()) cs.outputWorkbook = workbooks.back();
    } catch (...) {
        cs.rFilename = previousScript;
        throw;
    }
    return SaveOutcome::Saved;
}

}  // namespace kestrum::output
