// The still-birth presentation sheets: per interval length the fetal-loss table in the columns
// and rows of the table on screen, with a bold title, merged and centred headings, borders, a
// one-decimal number format and three small italic notes. Reads the interval's results, the
// settings and the file's still-birth count.
#include "PresentationSheets.h"

#include <cstdio>

#include "SheetCells.h"
#include "StillbirthGrid.h"

namespace kestrum::output {

namespace {

// Indexed by the members that sbLeadColumns yields, so the order here is tied to those values.
const char* const kLeadNames[3] = {"Period", "Measure", "Factor"};
const char* const kTypeNames[3] = {"Stillbirth", "Miscarriage", "Termination"};
// Runs parallel to SBSummaryCodes: heading i stands over the figures fetched with code i, so both
// lists have to change together.
const char* const kSummaryHeadings[6] = {"22+", "28+", "22-27", "Missing", "SB/NMR", "SB/ENMR"};

// The two predicates are independent: one decides whether rows are split by type, the other
// whether week columns follow the summary. StillbirthReportAll turns on both,
// StillbirthReportSummary only the types, OnlyStillbirthReportAll only the weeks.
bool allTypes(const RunSettings& cs) { return cs.reportSB == StillbirthReportAll || cs.reportSB == StillbirthReportSummary; }
bool weekly(const RunSettings& cs) { return cs.reportSB == StillbirthReportAll || cs.reportSB == OnlyStillbirthReportAll; }

}  // namespace

// Has to agree with the columns that writeSBSheetHeadings takes from sbLeadColumns and with those
// writePresentationSBRow fills, or headings and borders shift against the numbers. With all types
// and a factor it gives 3, with neither 1.
int sbLeadColumnCount(const RunSettings& cs) { return (allTypes(cs) ? 2 : 1) + (cs.maxValueLabels != 0 ? 1 : 0); }

// The column comes before the row here, while Range and setText take the row first.
void writeSheetMeasureHeading(Workbook& book, const std::string& text, int column, int row) {
    Sheet& s = book.lastSheet();
    s.setText(row, column, text);
    s.merge({row, column, row, column + 1});
    s.setText(row + 1, column, "Est.");
    s.setText(row + 1, column + 1, "SE");
    CellFormat f;
    f.wrap = true;
    f.hAlign = HAlign::Center;
    s.applyFormat({row, column, row + 1, column + 1}, f);
}

void writeSBSheetHeadings(Workbook& book, const RunSettings& cs) {
    Sheet& s = book.lastSheet();
    int b = 0;
    for (int member : sbLeadColumns(cs)) {
        s.setText(3, b, kLeadNames[member]);
        s.setColumnWidth(b, 15);
        ++b;
    }
    for (int i = 0; i < 6; ++i) writeSheetMeasureHeading(book, kSummaryHeadings[i], b + 2 * i, 2);
    if (weekly(cs)) {
        // A narrow empty column parts the twelve summary columns, b to b + 11, from the weeks,
        // which start at b + 13.
        s.setColumnWidth(b + 12, 3);
        // Weeks run downwards from left to right, two columns each: week 41 stands at b + 13, week
        // 40 at b + 15 and week 1 at b + 93.
        for (int w = 41; w >= 1; --w)
            writeSheetMeasureHeading(book, "Week " + std::to_string(w), b + 13 + 2 * (41 - w), 2);
    }
}

void writePresentationSBRow(const PeriodEstimate& result, Workbook& book, int row, int type, int value,
                            const RunSettings& cs) {
    Sheet& s = book.lastSheet();
    s.setText(row, 0, result.yearString);
    int b = 1;
    // The post-increment moves b past each lead column that is present, so the estimates start
    // right after the last one.
    if (allTypes(cs)) s.setText(row, b++, kTypeNames[type]);
    if (cs.maxValueLabels != 0) s.setText(row, b++, cs.returnValueLabel(value));
    for (int i = 0; i < 6; ++i) {
        const PeriodStillbirths sb = result.getStillbirths(SBSummaryCodes[i], type, value, true);
        s.setNumber(row, b + 2 * i, sb.estimate);
        s.setNumber(row, b + 2 * i + 1, sb.SE);
    }
    // Uses the same column formula as the headings; the standard error of week 1 lands in b + 94,
    // the table's last column.
    if (weekly(cs))
        for (int w = 41; w >= 1; --w) {
            const PeriodStillbirths sb = result.getStillbirths(w, type, value, true);
            s.setNumber(row, b + 13 + 2 * (41 - w), sb.estimate);
            s.setNumber(row, b + 14 + 2 * (41 - w), sb.SE);
        }
}

void drawSBTableBorders(Workbook& book, int c1, int h, int c2, int e) {
    Sheet& s = book.lastSheet();
    CellFormat top;
    top.borderTop = BorderStyle::Medium;
    s.applyFormat({h, c1, h, c2}, top);
    CellFormat thin;
    thin.borderBottom = BorderStyle::Thin;
    // Covers both heading rows, so row h carries this thin line below as well as the medium one
    // above.
    s.applyFormat({h, c1, h + 1, c2}, thin);
    CellFormat bottom;
    bottom.borderBottom = BorderStyle::Medium;
    s.applyFormat({e, c1, e, c2}, bottom);
}

void writeSBSheetNotes(Workbook& book, const RunSettings& cs, const FileDiagnostics& dg, int column, int row, int interval,
                       const std::string& today) {
    Sheet& s = book.lastSheet();
    s.setText(row, column,
              "Note: Estimation interval: " + std::to_string(interval) + " years. " + cs.periodTypeString() + ". " +
                  cs.estimationTypeString() + ". " + cs.varianceTypeString() + " ");
    s.setText(row + 1, column,
              "Number of births = " + std::to_string(dg.numCases) + ", number of stillbirths = " +
                  std::to_string(dg.numStillBirths));
    s.setText(row + 2, column, "Date: " + today + ". File: " + cs.repfilename);
    CellFormat f;
    f.hAlign = HAlign::Left;
    f.fontSize = 8;
    f.italic = true;
    s.applyFormat({row, column, row + 2, column}, f);
    for (int r = row; r <= row + 2; ++r) s.setRowHeight(r, 11);
}

void writePresentationStillbirthSheet(Workbook& book, const std::vector<PeriodEstimate>& list, const RunSettings& cs,
                              const FileDiagnostics& dg, const std::string& today) {
    Sheet& s = book.lastSheet();
    const std::string prefix = cs.maxValueLabels > 0 ? cs.subGroupVarLabel + " and " : std::string();
    s.setText(0, 0, "Stillbirth measures by " + prefix + "period, " + cs.currentSurveyLabel + " ");
    CellFormat bold;
    bold.bold = true;
    s.applyFormat({0, 0, 0, 0}, bold);
    const int b = sbLeadColumnCount(cs);
    // Last column of the table: the standard error of week 1, or without weeks that of the sixth
    // summary measure.
    const int d = weekly(cs) ? b + 94 : b + 11;
    writeSBSheetHeadings(book, cs);
    const int types = allTypes(cs) ? 3 : 1;
    // Title in row 0, headings in rows 2 and 3, data from row 4. After the loops r is one past the
    // last data row: 2 periods, 3 types and maxValueLabels 2 give 18 rows, 4 to 21, and r = 22.
    int r = 4;
    for (const PeriodEstimate& p : list)
        for (int t = 0; t < types; ++t)
            for (int j = 0; j <= cs.maxValueLabels; ++j) writePresentationSBRow(p, book, r++, t, j, cs);
    drawSBTableBorders(book, 0, 2, d, r - 1);
    formatEstimateColumns(book, b, 4, d, r - 1);
    // Leaves one blank row below the table. The list must hold a period, since at(0) throws on an
    // empty one; writePresentationStillbirthSheets skips such intervals beforehand.
    writeSBSheetNotes(book, cs, dg, 0, r + 1, list.at(0).interval, today);
}

void writePresentationStillbirthSheets(Workbook& book, const RunSettings& cs, const FileDiagnostics& dg,
                               const std::array<std::vector<PeriodEstimate>, 11>& results, const std::string& today,
                               const LogSink& log) {
    for (int L : cs.periods.members()) {
        // The results array has 11 slots indexed by interval length, so a longer length would read
        // past its end; slot 0 is not used.
        if (L < 1 || L > 10) continue;
        const std::vector<PeriodEstimate>& list = results[static_cast<std::size_t>(L)];
        if (list.empty()) {
            if (log) log("  Interval " + std::to_string(L) + " has no periods; its still-birth presentation sheet is left out");
            continue;
        }
        writePresentationStillbirthSheet(book, list, cs, dg, today);
        char name[32];
        std::snprintf(name, sizeof name, "Pres_SB_Main_Int_%d", L);
        book.lastSheet().setName(name);
        // The writers above all work on the last sheet, so the next interval needs a fresh one.
        // After the final interval this leaves an empty sheet, which savePresentation deletes.
        book.addSheet();
    }
}

}  // namespace kestrum::output
