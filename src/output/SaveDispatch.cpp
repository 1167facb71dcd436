// The save dispatch: which outputs are wanted and possible for the current analysis, the R
// script first, then one sheet per output kind in one workbook or one workbook per output, each
// written in the chosen file format. Reads the run state; records what it wrote.
#include "SaveDispatch.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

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
        case SaveOutcome::Saved:
        case SaveOutcome::Cancelled: break;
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

namespace {

/// The files of one save made and staged, not yet in place.
struct StagedSave {
    StagedFiles files;
    std::vector<std::string> workbooks;  // in the order written
    // The names every file of the save is named after: a derived file (a CSV sheet, the
    // still-birth workbook, the script beside its workbook) begins with the name of its base
    // without the extension.
    std::vector<std::string> bases;
    std::vector<std::string> notes;  // the writers' log lines
};

/// Makes the files of the save into `save`, their names numbered with `number` (below 2: the
/// names as they are). Sets rFilename and, in one-workbook mode, clears outputWorkbook of a
/// window save.
void stageSave(RunState& state, const PrintFormats& wanted, int number, StagedSave& save) {
    RunSettings& cs = state.settings;
    const LogSink log = [&save](const std::string& line) { save.notes.push_back(line); };
    Workbook book;
    StagedFiles& files = save.files;
    const std::string& dataFile = cs.currentfileName.empty() ? cs.repfilename : cs.currentfileName;
    files.protect(dataFile, "this is the data file of the run; a save never writes over it");
    const auto named = [&save, number](const std::string& name) {
        save.bases.push_back(numberedFileName(name, number));
        return save.bases.back();
    };
    const bool oneWorkbook = cs.multisheet || cs.fileFromCMDline;
    if (oneWorkbook) {
        if (!cs.fileFromCMDline) cs.outputWorkbook.clear();
        book.fileName = named(outputFileName(cs.outputWorkbook, cs, true, RawSheets, "XLSX"));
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
                                   : named(outputFileName("", cs, false, LagrangeRScript, "R"));
        writeLagrangeRScript(cs.rFilename, cs, state.diagnostics, state.periodResultLists, &files);
    }
    const auto stage = [&] {
        const std::vector<std::string> names = stageWorkbook(book, cs, files, log);
        save.workbooks.insert(save.workbooks.end(), names.begin(), names.end());
    };
    for (int kind = PresentationSheets; kind <= DocumentationSheets; ++kind) {
        const auto k = static_cast<OutputFormat>(kind);
        if (!wanted.has(k)) continue;
        if (oneWorkbook) {
            book.addSheet();
        } else {
            book.clear(1);
            book.fileName = named(outputFileName("", cs, false, kind, "XLSX"));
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
                writeRawSheet(book, state);
                if (estimatesStillBirths(cs, state.diagnostics)) {
                    if (oneWorkbook) {
                        book.addSheet();
                    } else {
                        stage();
                        // A name of its own, so the raw workbook just written is not overwritten.
                        const std::string raw = book.fileName;
                        book.clear(1);
                        const std::size_t dot = raw.find_last_of('.');
                        book.fileName = raw.substr(0, dot) + " SB" + (dot == std::string::npos ? "" : raw.substr(dot));
                    }
                    writeRawStillbirthSummary(book, cs, state.diagnostics, state.periodResultLists);
                }
                break;
            case OptimalSheets: writeOptimalSheet(book, state); break;
            case DocumentationSheets: writeDocumentation(book, cs, state.diagnostics, longDateToday()); break;
            default: break;
        }
        if (!oneWorkbook) stage();
    }
    if (oneWorkbook) stage();
}

/// The staged files whose targets are there already.
std::vector<std::string> existingTargets(const StagedFiles& files) {
    std::vector<std::string> existing;
    for (const std::string& target : files.targets()) {
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(target, ec))) existing.push_back(target);
    }
    return existing;
}

/// The least number from 2 under which no file in the folder of a base begins with the base's
/// numbered name: then no file the save derives from its bases is there either.
int freeNumber(const std::vector<std::string>& bases) {
    namespace fs = std::filesystem;
    std::vector<std::pair<fs::path, std::vector<std::string>>> folders;  // folder, file names in it
    for (const std::string& base : bases) {
        const fs::path folder = fs::path(base).parent_path().empty() ? fs::path(".") : fs::path(base).parent_path();
        if (std::any_of(folders.begin(), folders.end(), [&](const auto& f) { return f.first == folder; })) continue;
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        folders.emplace_back(folder, std::move(names));
    }
    const auto taken = [&](int number) {
        for (const std::string& base : bases) {
            const fs::path numbered = numberedFileName(base, number);
            const std::string stem = numbered.stem().string();
            const fs::path folder = numbered.parent_path().empty() ? fs::path(".") : numbered.parent_path();
            for (const auto& [f, names] : folders)
                if (f == folder && std::any_of(names.begin(), names.end(),
                                               [&](const std::string& n) { return n.rfind(stem, 0) == 0; }))
                    return true;
        }
        return false;
    };
    int number = 2;
    while (taken(number)) ++number;
    return number;
}

}  // namespace

SaveOutcome saveResults(RunState& state, const LogSink& log, const ExistingFilesQuestion& askExisting) {
    RunSettings& cs = state.settings;
    if (!cs.canSave) return SaveOutcome::NothingToSave;
    PrintFormats wanted = cs.printFormats;
    PrintFormats none;
    none.include(NoSheets);
    if (wanted.empty() || wanted == none) return SaveOutcome::NoOutput;
    PrintFormats cebcs, cebcsNone = none;
    cebcs.include(ChildrenEverBornSheets);
    cebcsNone.include(ChildrenEverBornSheets);
    if ((wanted == cebcs || wanted == cebcsNone) && cs.analysisToDo == FBH) return SaveOutcome::CEBCSOnlyForFBH;

    const std::vector<std::string> previousFiles = cs.filesWritten;
    const std::string previousScript = cs.rFilename, previousWorkbook = cs.outputWorkbook;
    cs.filesWritten.clear();
    if (cs.analysisToDo != FBH || !cs.optimal) wanted.exclude(OptimalSheets);
    wanted.exclude(NoSheets);
    if (cs.analysisToDo == FBH) wanted.exclude(ChildrenEverBornSheets);
    if (cs.analysisToDo != FBH) wanted.exclude(LagrangeRScript);

    // Every file of the save is staged and put in place at the end: a failure leaves the files
    // of an earlier save as they were and none of this one.
    auto save = std::make_unique<StagedSave>();
    bool noted = false;
    const auto logNotes = [&log, &noted](const StagedSave& s) {
        if (log && !noted)
            for (const std::string& n : s.notes) log(n);
        noted = true;
    };
    try {
        stageSave(state, wanted, 0, *save);
        if (const std::vector<std::string> existing = existingTargets(save->files); !existing.empty() && askExisting) {
            switch (askExisting(existing)) {
                case ExistingFilesChoice::Replace: break;
                case ExistingFilesChoice::Cancel:
                    cs.filesWritten = previousFiles;
                    cs.rFilename = previousScript;
                    cs.outputWorkbook = previousWorkbook;
                    return SaveOutcome::Cancelled;
                case ExistingFilesChoice::KeepBoth: {
                    // Made again under the new names: the sheets that name a file of the save
                    // (the documentation's R script) name the file written.
                    const int number = freeNumber(save->bases);
                    save = std::make_unique<StagedSave>();
                    stageSave(state, wanted, number, *save);
                    break;
                }
            }
        }
        logNotes(*save);
        save->files.commit();
        if (wanted.has(LagrangeRScript)) logWritten({cs.rFilename}, log);
        logWritten(save->workbooks, log);
        cs.filesWritten = save->workbooks;
        if ((cs.multisheet || cs.fileFromCMDline) && !save->workbooks.empty()) cs.outputWorkbook = save->workbooks.back();
    } catch (...) {
        logNotes(*save);
        cs.rFilename = previousScript;
        throw;
    }
    return SaveOutcome::Saved;
}

}  // namespace kestrum::output
