// The save dispatch: which outputs are wanted and possible for the current analysis, the R
// script first, then one sheet per output kind in one workbook or one workbook per output, each
// written in the chosen file format. Reads the run state; records what it wrote.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "Emitters.h"
#include "PresentationSheets.h"
#include "SaveAndPrint.h"

namespace kestrum::output {

namespace {

// The length test has to come first: std::equal walks back over as many characters of s as tail
// has, and would run past the front of a shorter name. "A.XLSX" matches ".xlsx", but "a.xlsx" does
// not match ".xls", so the two workbook extensions stay distinct. The casts keep tolower defined
// for bytes above 127.
bool endsWithNoCase(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    return std::equal(tail.rbegin(), tail.rend(), s.rbegin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

// ext brings its own dot. A dot before the last separator belongs to a folder, so "out.v2/result"
// with ".csv" becomes "out.v2/result.csv", while "out/result.xls" becomes "out/result.csv".
std::string withExtension(const std::string& name, const std::string& ext) {
    const std::size_t slash = name.find_last_of("/\\");
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + ext;
    return name.substr(0, dot) + ext;
}

}  // namespace

std::string SaveOutcomeMessage(SaveOutcome outcome) {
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

// An adjusted extension lives only in the local name: book.fileName stays as the caller set it,
// and the name really used is found in FilesWritten. When a writer throws, nothing is logged or
// added for this workbook.
void WriteWorkbook(Workbook& book, controlset& cs, const LogSink& log) {
    std::vector<std::string> notes, written;
    std::string name = book.fileName;
    switch (cs.DefaultSaveType) {
        case ofXLSX:
            if (endsWithNoCase(name, ".xls")) name = withExtension(name, ".xlsx");
            WriteXlsx(book, name, notes);
            break;
        case ofXLS:
            // SaveResults asks for its names with "XLSX" whatever the format, so this is where an
            // .xls save gets its extension.
            if (endsWithNoCase(name, ".xlsx")) name = withExtension(name, ".xls");
            WriteXls(book, name, notes);
            break;
        case ofCSV:
            // Text in a file named like a workbook would not open as either.
            if (!endsWithNoCase(name, ".csv")) name = withExtension(name, ".csv");
            written = WriteCsvSheets(book, name, notes);
            break;
        case ofPDF:
            if (!endsWithNoCase(name, ".pdf")) name = withExtension(name, ".pdf");
            WritePdf(book, name, notes);
            break;
    }
    // Only the CSV branch fills written, with one name per sheet; the other formats are recorded
    // here under their single name.
    if (written.empty()) written.push_back(name);
    if (log) {
        for (const std::string& n : notes) log("  " + n);
        for (const std::string& w : written) log("  Written " + w);
    }
    cs.FilesWritten.insert(cs.FilesWritten.end(), written.begin(), written.end());
}

SaveOutcome SaveResults(RunState& state, const LogSink& log) {
    controlset& cs = state.GlobalControlSet;
    if (!cs.bOKtoSave) return SaveOutcome::NothingToSave;
    tPrintFormats wanted = cs.PrintFormats;
    tPrintFormats none;
    none.include(prNone);
    // An empty set and a set holding just prNone both count as no choice.
    if (wanted.empty() || wanted == none) return SaveOutcome::NoOutput;
    tPrintFormats cebcs, cebcsNone = none;
    cebcs.include(prCEBCS);
    cebcsNone.include(prCEBCS);
    // Set equality compares all members, so the table alone is tested both with and without
    // prNone. Together with another kind, say prRaw, it is not refused here but dropped from
    // wanted below, and prRaw is still saved.
    if ((wanted == cebcs || wanted == cebcsNone) && cs.AnalysisToDo == FBH) return SaveOutcome::CEBCSOnlyForFBH;

    Workbook book;
    // Cleared only after the refusals, so a refused save keeps the list of the previous one.
    // WriteWorkbook appends to it from here on.
    cs.FilesWritten.clear();
    // The exclusions work on a copy; the user's choice in cs.PrintFormats stays as it was.
    if (cs.AnalysisToDo != FBH || !cs.bOptimal) wanted.exclude(prOptimal);
    wanted.exclude(prNone);
    if (cs.AnalysisToDo == FBH) wanted.exclude(prCEBCS);
    if (cs.AnalysisToDo != FBH) wanted.exclude(prLagrange5q0);

    if (wanted.has(prLagrange5q0)) {
        const std::string name = SaveAndPrint::OutputFileName("", cs, false, prLagrange5q0, "R");
        SaveAndPrint::WriteLagrangeRScript(name, cs, state.PeriodResultLists);
        if (log) log("  Written " + name);
        cs.RFilename = name;
    }

    const bool oneWorkbook = cs.bMultisheet || cs.bFileFromCMDline;
    if (oneWorkbook) {
        // SaveResults stores the written name in MICSoutfile at its end. Without this reset the
        // next save would take that as a given name instead of building one from the current
        // settings. A command-line run keeps its name.
        if (!cs.bFileFromCMDline) cs.MICSoutfile.clear();
        book.fileName = SaveAndPrint::OutputFileName(cs.MICSoutfile, cs, true, prRaw, "XLSX");
    }
    // Sheets follow the order of the enum values, which also fixes their order in a shared
    // workbook.
    for (int kind = prPresentation; kind <= prDocumentation; ++kind) {
        const auto k = static_cast<tOutputFormats>(kind);
        if (!wanted.has(k)) continue;
        if (oneWorkbook) {
            book.addSheet();
        } else {
            book.clear(1);
            book.fileName = SaveAndPrint::OutputFileName("", cs, false, kind, "XLSX");
        }
        book.lastSheet().setName(SaveAndPrint::OutputSheetName(kind, "", cs));
        switch (k) {
            case prPresentation: SavePresentation(book, state, ShortDateToday(), log); break;
            case prCMEINFO: SaveCMENew(book, state, log); break;
            case prCEBCS:
                // Without a table (no summary birth history read) the sheet stays empty.
                if (state.CurrentCEBCSTable)
                    SaveFile(*state.CurrentCEBCSTable, book, cs.currentSurveyLabel, cs.CEBSISGenderLess != tBoth);
                break;
            case prRaw:
                SaveRaw(book, state, log);
                if (cs.EstimatesStillBirths()) {
                    if (oneWorkbook) {
                        book.addSheet();
                    } else {
                        // The same Workbook object is reused, so the raw sheet must be on disk
                        // before clear drops it. The still-birth workbook is then written by the
                        // call after the switch.
                        WriteWorkbook(book, cs, log);
                        // A name of its own, so the raw workbook just written is not overwritten.
                        const std::string raw = book.fileName;
                        book.clear(1);
                        const std::size_t dot = raw.find_last_of('.');
                        // "Svy_Raw.XLSX" becomes "Svy_Raw SB.XLSX". Without a dot, substr(0, npos)
                        // yields the whole name and " SB" goes at its end.
                        book.fileName = raw.substr(0, dot) + " SB" + (dot == std::string::npos ? "" : raw.substr(dot));
                    }
                    SaveAndPrint::WriteRawSBSummary(book, cs, state.GlobalDataDiag, state.PeriodResultLists);
                }
                break;
            case prOptimal: SaveOptimalSheet(book, state); break;
            case prDocumentation:
                SaveAndPrint::WriteDocumentation(book, cs, state.GlobalDataDiag, SaveAndPrint::LongDateToday());
                break;
            default: break;
        }
        if (!oneWorkbook) WriteWorkbook(book, cs, log);
    }
    if (oneWorkbook) {
        WriteWorkbook(book, cs, log);
        // Taken from FilesWritten rather than book.fileName, because the format may have changed
        // the extension: "a.XLSX" saved as .xls is remembered as "a.xls".
        if (!cs.FilesWritten.empty()) cs.MICSoutfile = cs.FilesWritten.back();
    }
    return SaveOutcome::Saved;
}

}  // namespace kestrum::output
