// Saving results: the names of result files and sheets, the save dispatch over the output kinds,
// writing a workbook in the chosen format, the shared cell helpers and lead columns of raw
// sheets, the documentation sheet and the R script for the log-quadratic model. Reads the run
// state only; log lines go to the caller's sink.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "StagedFiles.h"
#include "Workbook.h"
#include "core/RunState.h"

namespace kestrum::output {

using LogSink = std::function<void(const std::string&)>;

namespace SaveAndPrint {

/// Sheet name of an output kind: the base ("Presentation" or GivenName, "CME", "Raw",
/// "CEBCS_Table", "Optimal", "Lagrange5q0"; empty for 0 and 6), then the calculation and
/// analysis suffixes (not for kind 4), e.g. "Raw_SimpleFBH_TSS".
std::string OutputSheetName(int Kind, const std::string& GivenName, const controlset& cs);

/// The folder results are saved in, absolute and ending in "/": the output folder setting
/// (SaveFolder), or without one the folder of the data file, so that a save never lands in
/// whatever folder the program happened to start in.
std::string OutputFolder(const controlset& cs);

/// Full name of a result file: GivenName when not empty, else the output folder, the survey
/// label, "_Multiple" or the sheet name, the analysis tags, the factor part and the extension.
/// Labels from the data are made safe first: no folder separators, no ".."; the survey label
/// and the factor part are cut to 80 bytes each, so that every file of a save has a name of
/// at most 255 bytes.
std::string OutputFileName(const std::string& GivenName, const controlset& cs, bool Multiple, int Kind,
                           const std::string& Extension);

/// Number format "#0.0", centred, over the block; the column left of it right-aligned and 10
/// characters wide. Columns and rows 0-based, inclusive, on the last sheet.
void FormatEstimateColumns(Workbook& book, int Col1, int Row1, int Col2, int Row2);

/// Freezes the given number of columns and rows of the last sheet.
void FreezePanes(Workbook& book, int columns, int rows);
void WriteLabelText(Workbook& book, int column, int row, const std::string& value, const std::string& label);
void WriteLabelInteger(Workbook& book, int column, int row, long long value, const std::string& label);

/// The fourteen lead headers of a raw sheet in row 0 (panes frozen at 3 columns and 1 row);
/// returns 13, the last column written.
int WriteRawHeaderStart(Workbook& book);
/// The fourteen lead cells of a raw row; leaves column at 13. Columns 3 and 6 are the caller's;
/// 12 and 13 only for summary birth histories (family and group index).
void WriteRawRowStart(Workbook& book, int row, int& column, const controlset& cs, const DataDiag& dg,
                      int family, int group);

/// Names of the life-table families in Tfamilies order ("UN Latin American" ... "C-D West").
const std::string& FamilyName(int family);

/// The documentation sheet on the last sheet (renamed "Documentation"); today is the date
/// text of the analysis.
void WriteDocumentation(Workbook& book, const controlset& cs, const DataDiag& dg, const std::string& today);
/// Today in the long date form, e.g. "Tuesday, December 15, 2026".
std::string LongDateToday();

/// The R script for the log-quadratic model as lines (without line ends), in ASCII alone:
/// labels from the data are escaped in strings and spelt out in comments. The rates are
/// probabilities whatever the run's scale. The script first checks that the packages it loads
/// are installed and, when one is not, says so and stops.
std::vector<std::string> LagrangeRScriptLines(const controlset& cs,
                                              const std::array<std::vector<TonePeriodResult>, 11>& results);
/// Writes the script without byte-order mark (R 4.2 does not read one) and with CR LF line
/// ends, through a temporary file that replaces FileName once complete (staged in `staged`
/// when given, see StagedFiles). Throws WriteError when the file cannot be written.
void WriteLagrangeRScript(const std::string& FileName, const controlset& cs,
                          const std::array<std::vector<TonePeriodResult>, 11>& results,
                          StagedFiles* staged = nullptr);

// --- the fetal-loss table ------------------------------------------------------------------

/// The still-birth result codes of the six summary columns, in column order (43, 44, 45, 42, 46, 47).
extern const int SBSummaryCodes[6];
/// The lead columns of the still-birth tables (0 Period, 1 Measure, 2 Factor) for cs.ReportSB.
std::vector<int> SBLeadColumns(const controlset& cs);
void SetGridMeasureHeading(TextGrid& grid, const std::string& text, int column, int row);
void PrepareStillbirthGrid(TextGrid& grid, const controlset& cs);
/// The fetal-loss table of one interval length into grid.
void FillStillbirthGrid(TextGrid& grid, const std::vector<TonePeriodResult>& list, const controlset& cs);

/// The raw still-birth sheet on the last sheet, renamed "Raw_SB_Summary_" and the factor's name.
void NameSBSheet(Workbook& book, const controlset& cs);
void WriteRawSBHeader(Workbook& book, const controlset& cs);
void WriteRawSBRow(Workbook& book, const TonePeriodResult& p, int row, int type, int value, const controlset& cs,
                   const DataDiag& dg);
void WriteRawSBSummary(Workbook& book, const controlset& cs, const DataDiag& dg,
                       const std::array<std::vector<TonePeriodResult>, 11>& results);

}  // namespace SaveAndPrint

/// What a save did.
enum class SaveOutcome {
    Saved,           // the outputs were made (FilesWritten lists the workbooks)
    NothingToSave,   // "Nothing to save yet - run the analysis before you save"
    NoOutput,        // "No output specified - specify output types in options"
    CEBCSOnlyForFBH  // "Only output of Children ever born table cannot be specified for full birth histories - ..."
};
/// The message text of a refusal; empty for Saved.
std::string SaveOutcomeMessage(SaveOutcome outcome);

/// The save dispatch: the R script first, then one sheet per output kind in one workbook or one
/// workbook per output, written in GlobalControlSet.DefaultSaveType. In one-workbook mode the R
/// script takes the workbook's name with ".R". Fills FilesWritten, RFilename and (one-workbook
/// mode) MICSoutfile of the run state's settings; logs "  Written " and the name for every
/// file. All files or none: each is written beside its target and they replace the files of
/// those names together once all are complete. Throws WriteError when a file cannot be written
/// or would be the data file; then no file has changed.
SaveOutcome SaveResults(RunState& state, const LogSink& log);

/// Writes the workbook to book.fileName in the format of cs.DefaultSaveType (the extension
/// follows the format: ".xlsx", ".xls", ".csv" or ".pdf", in any letter case, else it is
/// replaced), logs it and adds it to cs.FilesWritten; a CSV save writes, logs and adds one
/// file per sheet, all or none.
void WriteWorkbook(Workbook& book, controlset& cs, const LogSink& log);

/// The database-layout sheet on the last sheet. An optimal-summary row whose period label is not
/// a year or a range of years is left out with a log line.
void SaveCMENew(Workbook& book, const RunState& state, const LogSink& log);
std::string CMEIndicatorName(tmortalitymeasure m);
/// "Demographic and Health Survey" for an empty or "DHS" survey type, "MICS" and "WFS" in full.
std::string SurveyTypeFullName(const std::string& surveyType, const std::string& given);
/// The raw estimates sheet on the last sheet.
void SaveRaw(Workbook& book, const RunState& state, const LogSink& log);
/// The rows of one optimal-period summary from Row on (Row is advanced past them).
void WriteToSheet(const TAllOptResults& results, Workbook& book, int& Row, const controlset& cs, const DataDiag& dg);
/// The optimal-results sheet on the last sheet.
void SaveOptimalSheet(Workbook& book, const RunState& state);
/// Short measure names of the raw columns ("NMR", "U5MR", ...).
std::string RawShortName(tmortalitymeasure m);
/// "Total", "Male", "Female", "Sex Ratio", "Ratio" for 0..4; other indices leave result as it is.
void GenderLabel(int index, std::string& result);

/// The children-ever-born sheet on the last sheet (A1:K13): title, heading label, women and
/// the per-woman values of every group; without sex breakdown only the total block.
void SaveFile(const SimpleCEBCSTable& table, Workbook& XLSUt, const std::string& HeadingLabel, bool isNotGendered);
/// An indirect 5q0 or 1q0 for a sheet: an equivalent marker (1.0, -1000, ...) is written as the
/// missing value 9999; everything else as commonStuff::ScaleMeasure scales it.
double ScaleIndirect(tmortalitymeasure m, bool unscaled, double x);
/// An indirect standard error for a sheet: the markers 995, 9991 and 9999 as they are (a value
/// that is not a number as 9999); everything else as commonStuff::ScaleMeasure scales it.
double ScaleIndirectSE(tmortalitymeasure m, bool unscaled, double se);

}  // namespace kestrum::output
