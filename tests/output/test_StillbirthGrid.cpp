// The fetal-loss table: columns by report kind and factor, headings, rows per period, outcome
// type and factor value, and the scaling of rates against ratios.
#include <gtest/gtest.h>

#include "ResultsFixture.h"

#include "output/SheetWriters.h"
#include "output/StillbirthGrid.h"

using namespace kestrum;
using namespace kestrum::output;

namespace {

// Builds n periods, newest first: period p starts in 2010 - 5p whatever the interval, so the
// default gives 2010, 2005 and so on. Just four estimates are set, all for factor index 0 and
// outcome type 0.
std::vector<PeriodEstimate> periods(int n, const RunSettings& cs, int interval = 5) {
    std::vector<PeriodEstimate> list;
    // Factor index 0 is the total, hence one more than the labels. Set maxValueLabels before
    // calling, as the table sizes follow from it.
    const int v1 = cs.maxValueLabels + 1;
    for (int p = 0; p < n; ++p) {
        StillbirthTable sb(NumStillBirthRows, v1, NumOutcomeTypes), se(NumStillBirthRows, v1, NumOutcomeTypes);
        sb(43, 0, 0) = 0.01231;  // rate per 1000: 12.31
        sb(46, 0, 0) = 0.45;     // ratio, unscaled
        sb(41, 0, 0) = 0.002;
        sb(1, 0, 0) = 0.003;
        list.push_back(kestrum::testing::stillBirthPeriod(2010 - 5 * p, interval, v1, sb, se));
    }
    return list;
}

}  // namespace

TEST(StillbirthGrid, CompleteTableWithoutFactor) {
    RunSettings cs;
    cs.reportSB = StillbirthReportAll;
    TextGrid g;
    fillStillbirthGrid(g, periods(2, cs), cs);
    EXPECT_EQ(g.colCount(), 97);
    // Two heading rows, then three outcome types for each of two periods, so the second period
    // begins at row 5.
    EXPECT_EQ(g.rowCount(), 2 + 2 * 3);
    EXPECT_EQ(g.cell(1, 0), "Period");
    EXPECT_EQ(g.cell(1, 1), "Measure");
    EXPECT_EQ(g.cell(0, 2), "22+");
    EXPECT_EQ(g.cell(1, 2), "Est.");
    EXPECT_EQ(g.cell(1, 3), "SE");
    EXPECT_EQ(g.cell(0, 8), "Missing");
    // Weeks run downwards in pairs of estimate and SE: week w starts at column 15 + 2 * (41 - w),
    // so week 1 is at 95 and its SE at 96, the last of the 97 columns.
    EXPECT_EQ(g.cell(0, 15), "Week 41");
    EXPECT_EQ(g.cell(0, 95), "Week 1");
    EXPECT_EQ(g.cell(2, 0), "2010\u20132014");
    EXPECT_EQ(g.cell(2, 1), "Stillbirth");
    EXPECT_EQ(g.cell(3, 1), "Miscarriage");
    EXPECT_EQ(g.cell(4, 1), "Termination");
    EXPECT_EQ(g.cell(2, 2), "12.31");
    EXPECT_EQ(g.cell(2, 10), "0.45");
    EXPECT_EQ(g.cell(2, 15), "2.00");
    EXPECT_EQ(g.cell(2, 95), "3.00");
    EXPECT_EQ(g.cell(5, 0), "2005\u20132009");
}

TEST(StillbirthGrid, SummaryOfStillBirthsByFactor) {
    RunSettings cs;
    cs.reportSB = OnlyStillbirthReportSummary;
    cs.maxValueLabels = 2;
    cs.thisValueList = {{"1", 1, "Boys", false}, {"2", 2, "Girls", false}};
    TextGrid g;
    fillStillbirthGrid(g, periods(1, cs), cs);
    EXPECT_EQ(g.colCount(), 14);
    EXPECT_EQ(g.cell(1, 1), "Factor");
    EXPECT_EQ(g.cell(2, 1), "Total");
    EXPECT_EQ(g.cell(4, 1), "Girls");
    // Two headings plus one period, one outcome type and three factor rows: Total, Boys, Girls.
    EXPECT_EQ(g.rowCount(), 5);

    // Ten periods, three types, four values: the table grows past its first hundred rows.
    cs.reportSB = StillbirthReportSummary;
    cs.maxValueLabels = 4;
    cs.thisValueList.resize(4);
    // The same grid is filled again, so the rows of the earlier fill must go: 2 + 10 * 3 * 5 =
    // 152, where the five are the total and four values.
    fillStillbirthGrid(g, periods(10, cs), cs);
    EXPECT_EQ(g.rowCount(), 152);
    // No periods: the two heading rows only.
    fillStillbirthGrid(g, {}, cs);
    EXPECT_EQ(g.rowCount(), 2);
}

TEST(RawStillbirthSheet, ColumnsAndRows) {
    RunSettings cs;
    cs.reportSB = StillbirthReportAll;
    cs.maxValueLabels = 2;
    cs.thisValueList = {{"1", 1, "Boys", false}, {"2", 2, "Girls", false}};
    // The blanks around the name must not reach the sheet name checked below.
    cs.subGroupVarName = " sex ";
    cs.periods = {1, 5};
    std::array<std::vector<PeriodEstimate>, 11> results;
    // The array is indexed by the period length in years, matching cs.periods.
    results[5] = periods(2, cs);
    results[1] = periods(1, cs, 1);
    Workbook book;
    book.addSheet("x");
    writeRawStillbirthSummary(book, cs, FileDiagnostics{}, results);
    const Sheet& s = book.sheet(0);
    EXPECT_EQ(s.name(), "Raw_SB_Summary_sex");
    EXPECT_EQ(s.cell(0, 14).text, "Period");
    EXPECT_EQ(s.cell(0, 15).text, "Measure");
    EXPECT_EQ(s.cell(0, 16).text, "Factor");
    EXPECT_EQ(s.cell(0, 17).text, "Week22P");
    EXPECT_EQ(s.cell(0, 28).text, "SBtoENMRSE");
    EXPECT_EQ(s.cell(0, 29).text, "Week41");
    // The weeks follow the same pattern here from column 29: 29 + 2 * (41 - 1) = 109.
    EXPECT_EQ(s.cell(0, 109).text, "Week 1");
    EXPECT_EQ(s.cell(0, 110).text, "Week 1SE");
    // 3 periods x 3 types x 3 values, the one-year periods first.
    EXPECT_EQ(s.lastRow(), 27);
    EXPECT_EQ(s.cell(1, 6).number, 1);
    // The single one-year period fills rows 1 to 9, three types by three factor values, so the
    // five-year ones start at row 10.
    EXPECT_EQ(s.cell(10, 6).number, 5);
    EXPECT_EQ(s.cell(1, 15).text, "Stillbirth");
    EXPECT_EQ(s.cell(2, 16).text, "Boys");
    // The raw sheet scales rates by 1000 as well, but keeps numbers rather than text, hence the
    // tolerance.
    EXPECT_NEAR(s.cell(1, 17).number, 12.31, 1e-9);
    EXPECT_NEAR(s.cell(1, 25).number, 0.45, 1e-12);
}
