// The raw still-birth sheet: one row per interval length, period, outcome type and factor value
// with the still-birth measures in the column order of the fetal-loss table, after the lead
// columns of every raw sheet.
#include <cstdio>

#include "SheetCells.h"
#include "SheetWriters.h"
#include "StillbirthGrid.h"
#include "core/Text.h"

namespace kestrum::output {

namespace {

// Writes a title row and then one row per combination, both running through the lead columns, six
// summary pairs and the weeks from 41 down to 1. writeRawStillbirthSummary names the sheet, writes
// the header and counts the rows from 1, all on the last sheet of the book. Titles and cells meet
// by position alone, so their order must stay equal on both sides.
const char* const kTypeNames[3] = {"Stillbirth", "Miscarriage", "Termination"};
const char* const kSummaryNames[6] = {"Week22P", "Week28P", "Week22to27", "Missing", "SBtoNMR", "SBtoENMR"};

// StillbirthReportAll satisfies both this test and weekly; StillbirthReportSummary has all types
// without weeks, and OnlyStillbirthReportAll has weeks for the first type alone.
bool allTypes(const RunSettings& cs) { return cs.reportSB == StillbirthReportAll || cs.reportSB == StillbirthReportSummary; }
bool weekly(const RunSettings& cs) { return cs.reportSB == StillbirthReportAll || cs.reportSB == OnlyStillbirthReportAll; }

}  // namespace

void nameRawStillbirthSheet(Workbook& book, const RunSettings& cs) {
    book.lastSheet().setName("Raw_SB_Summary_" + trimSpaces(cs.subGroupVarName));
}

void writeRawStillbirthHeader(Workbook& book, const RunSettings& cs) {
    static const char* const leadNames[3] = {"Period", "Measure", "Factor"};
    Sheet& s = book.lastSheet();
    int col = writeRawHeaderStart(book);
    std::vector<int> titles = s.printTitleColumns();
    // The members index leadNames. Their number and order must agree with the cells of
    // writeRawStillbirthRow: period, then type if allTypes holds, then factor if there are factor
    // values.
    for (int member : sbLeadColumns(cs)) {
        s.setText(0, ++col, leadNames[member]);
        titles.push_back(col);
    }
    s.setPrintTitleColumns(titles);
    for (const char* name : kSummaryNames) {
        s.setText(0, ++col, name);
        s.setText(0, ++col, std::string(name) + "SE");
    }
    for (int w = 41; w >= 1; --w) {
        char name[16];
        // The number is padded to two places, so week 9 becomes "Week 9" with a space and week 41
        // "Week41".
        std::snprintf(name, sizeof name, "Week%2d", w);
        s.setText(0, ++col, name);
        s.setText(0, ++col, std::string(name) + "SE");
    }
}

void writeRawStillbirthRow(Workbook& book, const PeriodEstimate& p, int row, int type, int value, const RunSettings& cs,
                   const FileDiagnostics& dg) {
    Sheet& s = book.lastSheet();
    int col = 0;
    writeRawRowStart(book, row, col, cs, dg, 0, 0);
    s.setText(row, ++col, p.yearString);
    s.setInteger(row, 6, p.interval);
    s.setNumber(row, 3, p.reference);
    if (allTypes(cs)) s.setText(row, ++col, kTypeNames[type]);
    if (cs.maxValueLabels != 0) s.setText(row, ++col, cs.returnValueLabel(value));
    auto pair = [&](int code) {
        const PeriodStillbirths sb = p.getStillbirths(code, type, value, true);
        s.setNumber(row, ++col, sb.estimate);
        s.setNumber(row, ++col, sb.SE);
    };
    // SBSummaryCodes has to run in the order of kSummaryNames. For the weeks, the week number
    // itself is the code.
    for (int code : SBSummaryCodes) pair(code);
    if (weekly(cs))
        for (int w = 41; w >= 1; --w) pair(w);
}

void writeRawStillbirthSummary(Workbook& book, const RunSettings& cs, const FileDiagnostics& dg,
                       const std::array<std::vector<PeriodEstimate>, 11>& results) {
    nameRawStillbirthSheet(book, cs);
    writeRawStillbirthHeader(book, cs);
    // With all types and two factor values, one period takes 3 x 3 = 9 rows, since value 0 is
    // counted too.
    const int types = allTypes(cs) ? 3 : 1;
    int r = 1;
    for (int L : cs.periods.members()) {
        if (L < 1 || L > 10) continue;
        for (const PeriodEstimate& p : results[static_cast<std::size_t>(L)])
            for (int t = 0; t < types; ++t)
                for (int j = 0; j <= cs.maxValueLabels; ++j) writeRawStillbirthRow(book, p, r++, t, j, cs, dg);
    }
}

}  // namespace kestrum::output
