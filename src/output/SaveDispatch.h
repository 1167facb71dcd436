// The save dispatch: which outputs a save makes, and the writing of a workbook in the chosen
// file format. Reads the run state; records in the settings what it wrote.
#pragma once

#include <string>

#include "LogSink.h"
#include "Workbook.h"
#include "core/RunState.h"

namespace kestrum::output {

/// What a save did.
enum class SaveOutcome {
    Saved,           // the outputs were made (filesWritten lists the workbooks)
    NothingToSave,   // "Nothing to save yet - run the analysis before you save"
    NoOutput,        // "No output specified - specify output types in options"
    CEBCSOnlyForFBH  // "Only output of Children ever born table cannot be specified for full birth histories - ..."
};
/// The message text of a refusal; empty for Saved.
std::string saveOutcomeMessage(SaveOutcome outcome);

/// The save dispatch: the R script first, then one sheet per output kind in one workbook or one
/// workbook per output, written in settings.defaultSaveType. In one-workbook mode the R
/// script takes the workbook's name with ".R". Fills filesWritten, rFilename and (one-workbook
/// mode) outputWorkbook of the run state's settings; logs "  Written " and the name for every
/// file. All files or none: each is written beside its target and they replace the files of
/// those names together once all are complete. Throws WriteError when a file cannot be written
/// or would be the data file; then no file has changed.
SaveOutcome saveResults(RunState& state, const LogSink& log);

/// Writes the workbook to book.fileName in the format of cs.defaultSaveType (the extension
/// follows the format: ".xlsx", ".xls", ".csv" or ".pdf", in any letter case, else it is
/// replaced), logs it and adds it to cs.filesWritten; a CSV save writes, logs and adds one
/// file per sheet, all or none.
void writeWorkbook(Workbook& book, RunSettings& cs, const LogSink& log);

}  // namespace kestrum::output
