// The sheet writers of a save, each on the workbook's last sheet (the one the save dispatch
// added): the database-layout, raw, raw still-birth, optimal-results, children-ever-born and
// documentation sheets. The presentation sheets have PresentationSheets.h. Each reads the run
// state only; log lines go to the caller's sink.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "Workbook.h"
#include "core/RunState.h"

namespace kestrum::output {

// --- the database-layout sheet (DatabaseLayoutSheet.cpp) ----------------------------------------------

/// The database-layout sheet on the last sheet.
void writeDatabaseLayoutSheet(Workbook& book, const RunState& state);
std::string cmeIndicatorName(MortalityMeasure m);
/// "Demographic and Health Survey" for an empty or "DHS" survey type, "MICS" and "WFS" in full.
std::string surveyTypeFullName(const std::string& surveyType, const std::string& given);
/// An indirect 5q0 or 1q0 for a sheet: an equivalent marker (1.0, -1000, ...) is written as the
/// missing value 9999; everything else as scaleMeasure scales it.
double scaleIndirect(MortalityMeasure m, bool unscaled, double x);
/// An indirect standard error for a sheet: the markers 995, 9991 and 9999 as they are (a value
/// that is not a number as 9999); everything else as scaleMeasure scales it.
double scaleIndirectSE(MortalityMeasure m, bool unscaled, double se);
/// Whether a run on the log (or logit) scale holds m as a log: the probabilities and the
/// ratios are, the wealth-inequity measures, built from the probabilities themselves, are not.
bool isLoggedInLogRun(MortalityMeasure m);

// --- the raw estimates sheet (RawSheet.cpp) -------------------------------------------------

/// The raw estimates sheet on the last sheet.
void writeRawSheet(Workbook& book, const RunState& state);
/// Short measure names of the raw columns ("NMR", "U5MR", ...).
std::string rawShortName(MortalityMeasure m);
/// "Total", "Male", "Female", "Sex Ratio", "Ratio" for 0..4; other indices leave result as it is.
std::string genderLabel(int index);

// --- the raw still-birth sheet (RawStillbirthSheet.cpp) ---------------------------------------------

/// The raw still-birth sheet on the last sheet, renamed "Raw_SB_Summary_" and the factor's name.
void nameRawStillbirthSheet(Workbook& book, const RunSettings& cs);
void writeRawStillbirthHeader(Workbook& book, const RunSettings& cs);
void writeRawStillbirthRow(Workbook& book, const PeriodEstimate& p, int row, int type, int value, const RunSettings& cs,
                   const FileDiagnostics& dg);
void writeRawStillbirthSummary(Workbook& book, const RunSettings& cs, const FileDiagnostics& dg,
                       const std::array<std::vector<PeriodEstimate>, 11>& results);

// --- the optimal-results sheet (OptimalSheet.cpp) -------------------------------------------

/// The rows of one optimal-period summary from Row on (Row is advanced past them).
void writeToSheet(const OptimalSummary& results, Workbook& book, int& Row, const RunSettings& cs, const FileDiagnostics& dg);
/// The optimal-results sheet on the last sheet.
void writeOptimalSheet(Workbook& book, const RunState& state);

// --- the children-ever-born sheet (ChildrenEverBornSheet.cpp) ------------------------------------------

/// The children-ever-born sheet on the last sheet (A1:K13): title, heading label, women and
/// the per-woman values of every group; without sex breakdown only the total block.
void saveFile(const ChildrenEverBornTable& table, Workbook& workbook, const std::string& headingLabel, bool isNotGendered);

// --- the documentation sheet (DocumentationSheet.cpp) ---------------------------------------

/// The documentation sheet on the last sheet (renamed "Documentation"); today is the date
/// text of the analysis.
void writeDocumentation(Workbook& book, const RunSettings& cs, const FileDiagnostics& dg, const std::string& today);
/// Today in the long date form, e.g. "Tuesday, December 15, 2026".
std::string longDateToday();

}  // namespace kestrum::output
