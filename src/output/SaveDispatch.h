// The save dispatch: which outputs a save makes, and the writing of a workbook in the chosen
// file format. Reads the run state; records in the settings what it wrote.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "LogSink.h"
#include "Workbook.h"
#include "core/RunState.h"

namespace kestrum::output {

/// What a save did.
enum class SaveOutcome {
    Saved,           // the outputs were made (filesWritten lists the workbooks)
    NothingToSave,   // "Nothing to save yet - run the analysis before you save"
    NoOutput,        // "No output specified - specify output types in options"
    CEBCSOnlyForFBH,  // "Only output of Children ever born table cannot be specified for full birth histories - ..."
    Cancelled         // files of the save's names were there and the user kept them: nothing written
};

/// What a save does when files of the names it writes are there already.
enum class ExistingFilesChoice {
    Replace,   // the save's files take their places
    KeepBoth,  // every file of the save gets a numbered name no file has yet
    Cancel     // nothing is written
};
/// The question a save asks with the names of its files that are there already.
using ExistingFilesQuestion = std::function<ExistingFilesChoice(const std::vector<std::string>& existing)>;
/// The message text of a refusal; empty for Saved.
std::string saveOutcomeMessage(SaveOutcome outcome);

/// The save dispatch: the R script first, then one sheet per output kind in one workbook or one
/// workbook per output, written in settings.defaultSaveType. In one-workbook mode the R
/// script takes the workbook's name with ".R". Fills filesWritten, rFilename and (one-workbook
/// mode) outputWorkbook of the run state's settings; logs "  Written " and the name for every
/// file. All files or none: each is written beside its target and they replace the files of
/// those names together once all are complete. Throws WriteError when a file cannot be written
/// or would be the data file; then no file has changed.
/// When files of the save's names are there and askExisting is given, it decides before any of
/// them is touched: Cancel returns Cancelled with the settings as the previous save left them;
/// KeepBoth writes every file of the save with " (n)" before its extension, n the least number
/// from 2 under which no name of the save is taken. Without askExisting they are replaced.
SaveOutcome saveResults(RunState& state, const LogSink& log, const ExistingFilesQuestion& askExisting = {});

/// Writes the workbook to book.fileName in the format of cs.defaultSaveType (the extension
/// follows the format: ".xlsx", ".xls", ".csv" or ".pdf", in any letter case, else it is
/// replaced), logs it and adds it to cs.filesWritten; a CSV save writes, logs and adds one
/// file per sheet, all or none.
void writeWorkbook(Workbook& book, RunSettings& cs, const LogSink& log);

}  // namespace kestrum::output
