// The presentation output: formatted tables for people to read. For a full birth history the
// main and early mortality sheets per interval length (plain and by factor value), their bar
// charts and the still-birth sheets; for a summary birth history one sheet of indirect
// estimates per life-table family. Reads the run state only; writes the workbook model.
#pragma once

#include <string>
#include <vector>

#include "LogSink.h"
#include "Workbook.h"
#include "core/RunState.h"

namespace kestrum::output {

/// Today in the short date form of the user's locale (the C library's "%x").
std::string shortDateToday();

/// Every presentation sheet of the current results, starting on the workbook's last sheet (the
/// one the save dispatch added): it renames, fills and adds sheets, and removes the empty last
/// one at the end. An interval without results is left out with a log line; when nothing at
/// all was written the dispatch's sheet is removed too. `today` is the date of the notes.
void savePresentation(Workbook& book, const RunState& state, const std::string& today, const LogSink& log);

/// One direct table on the last sheet: the main table (neonatal, infant, under-five and child
/// mortality) or the early one (early and late neonatal, neonatal, infant), for the whole
/// sample or with one block per factor value. `list` must not be empty.
void writePresentationMainSheet(Workbook& book, const RunState& state, bool factorSheet,
                                const std::vector<PeriodEstimate>& list, const std::string& today);
void writePresentationEarlySheet(Workbook& book, const RunState& state, bool factorSheet,
                                 const std::vector<PeriodEstimate>& list, const std::string& today);

/// The indirect estimates of a summary birth history on the last sheet (which keeps its name):
/// per measure (infant mortality when asked, under-five mortality) and life-table family a
/// table by group of women, for the total and, with sex in the data, for boys and girls.
void writePresentationChildrenEverBornSheet(Workbook& book, const RunState& state, const std::string& today);

/// Bar charts below a direct presentation table on sheet `sheetIndex`: the table's numbers are
/// copied into a data area from column Y on, and the charts refer to that area. Without a
/// factor one chart of the four measures over the periods; with one, a chart per measure with
/// the factor's values as series, two charts side by side per band of `height` rows.
void addPresentationBarCharts(Workbook& book, int sheetIndex, int columnOffset, const RunSettings& cs,
                              bool withoutFactor, int height, int width, int topRow);

/// b, the number of lead columns of a still-birth table (period, measure, factor as present).
int sbLeadColumnCount(const RunSettings& cs);
/// Merges (column, row) with its right neighbour for the text, "Est." and "SE" below; the two
/// by two block wrapped and centred. On the last sheet.
void writeSheetMeasureHeading(Workbook& book, const std::string& text, int column, int row);
/// Rows 2 and 3 of a still-birth sheet: lead names, the six summary headings and the weeks.
void writeSBSheetHeadings(Workbook& book, const RunSettings& cs);
/// One data row of a still-birth sheet, cell for cell as the fetal-loss table on screen.
void writePresentationSBRow(const PeriodEstimate& result, Workbook& book, int row, int type, int value,
                            const RunSettings& cs);
/// Medium line over heading row h, thin lines under h and h + 1, medium line under row e.
void drawSBTableBorders(Workbook& book, int c1, int h, int c2, int e);
void writeSBSheetNotes(Workbook& book, const RunSettings& cs, const FileDiagnostics& dg, int column, int row, int interval,
                       const std::string& today);
/// One still-birth sheet of an interval on the last sheet.
void writePresentationStillbirthSheet(Workbook& book, const std::vector<PeriodEstimate>& list, const RunSettings& cs,
                              const FileDiagnostics& dg, const std::string& today);
/// One still-birth sheet per interval length ("Pres_SB_Main_Int_%d"), each followed by a new
/// empty sheet. An interval without results is left out with a log line.
void writePresentationStillbirthSheets(Workbook& book, const RunSettings& cs, const FileDiagnostics& dg,
                               const std::array<std::vector<PeriodEstimate>, 11>& results, const std::string& today,
                               const LogSink& log);

}  // namespace kestrum::output
