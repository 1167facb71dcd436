// The direct result grid of an interval length: headings over estimate and SE columns, the
// latest period first, row labels per measure and factor value, ratio and inequity rows.
#include <gtest/gtest.h>

#include "../output/ResultsFixture.h"
#include "app/OptimalSummary.h"
#include "app/PeriodGrids.h"

using namespace kestrum;
using namespace kestrum::app;
using kestrum::testing::surveyWithResults;

TEST(PeriodGrids, LatestPeriodFirstWithEstimatesAndErrors) {
    RunState state = surveyWithResults({5});
    const auto& list = state.PeriodResultLists[5];
    const int n = static_cast<int>(list.size());
    TextGrid g;
    ShowPeriodResults(list, g, state.GlobalControlSet);
    EXPECT_EQ(g.colCount(), 2 * n + 1);
    EXPECT_EQ(g.rowCount(), 15 + 3);
    EXPECT_EQ(g.fixedRows(), 2);
    EXPECT_EQ(g.columnWidth(0), 200);
    EXPECT_EQ(g.cell(0, 0), "DHS type estimation");
    EXPECT_EQ(g.cell(0, 1), list.back().pYearString);
    EXPECT_EQ(g.cell(0, 2 * n - 1), list.front().pYearString);
    EXPECT_EQ(g.spans().front(), (TextGrid::Span{0, 2 * n - 1, 1, 2}));
    EXPECT_EQ(g.cell(1, 1), "Estimate");
    EXPECT_EQ(g.cell(1, 2), "SE");
    EXPECT_EQ(g.cell(2, 0), "Time reference");
    EXPECT_EQ(g.cell(5, 0), "Total: Infant mortality rate (IMR, 1q0)");
    EXPECT_EQ(g.cell(5, 1), GridNumber(list.back().GetEstimate(m1q0, 0, false, true)));
    EXPECT_EQ(g.cell(5, 2), GridNumber(list.back().Get_SE(m1q0, 0, false, true)));
    EXPECT_EQ(g.cell(2, 1), GridNumber(list.back().pReference));
    EXPECT_EQ(g.cell(13, 0), "");  // measures 11-15 are not shown without ages beyond five
}

TEST(PeriodGrids, FactorRatioAndInequityRows) {
    RunState state = surveyWithResults({5}, 2);
    controlset& cs = state.GlobalControlSet;
    cs.CalculationType = RatioCalculation;
    TextGrid g;
    ShowPeriodResults(state.PeriodResultLists[5], g, cs);
    EXPECT_EQ(g.rowCount(), 3 * 15 + 3 + 10);
    EXPECT_EQ(g.cell(3 + 10, 0), "Urban: Neonatal mortality rate");
    EXPECT_EQ(g.cell(3 + 20, 0), "Rural: Neonatal mortality rate");
    const int D = 3 * 10 + 2;
    EXPECT_EQ(g.cell(D + 1, 0), "Gender Ratio Neonatal MR");
    EXPECT_EQ(g.cell(D + 10, 0), "ENMR/NMR");

    cs.CalculationType = WealthCalculation;
    cs.bWealthOnly5q0 = true;
    ShowPeriodResults(state.PeriodResultLists[5], g, cs);
    EXPECT_EQ(g.columnWidth(0), 400);
    EXPECT_EQ(g.cell(D + 1, 0), "U5MR (5q0): Range");
    EXPECT_EQ(g.cell(D + 5, 0), "U5MR (5q0): Attributable risk perenctage");
    EXPECT_EQ(g.cell(D + 6, 0), "");

    // No periods: the row labels alone.
    ShowPeriodResults({}, g, cs);
    EXPECT_EQ(g.colCount(), 1);
    EXPECT_EQ(g.cell(3, 0), "Total: Neonatal mortality rate");
}

TEST(OptimalGrid, YearsBeforeTheSurveyAndLogColumns) {
    TAllOptResults slot(m5q0, NoInequity, 0);
    slot.pOptResultList.emplace_back(2011, 2015, 5, 2012.9, tOneresult{0.085, 0.006, -2.46, 0.07});
    slot.pOptResultList.emplace_back(2006, 2010, 5, 2007.9, tOneresult{0.1, 0.008, -2.3, 0.08});
    TextGrid g;
    FillOptimalGrid(slot, m5q0, true, 2015, true, g);
    EXPECT_EQ(g.rowCount(), 3);
    EXPECT_EQ(g.colCount(), 7);
    EXPECT_EQ(g.cell(0, 3), "5q0");
    EXPECT_EQ(g.cell(0, 5), "ln5q0");
    EXPECT_EQ(g.cell(1, 0), "0\u20134");
    EXPECT_EQ(g.cell(2, 0), "5\u20139");
    EXPECT_EQ(g.cell(1, 3), "85.00");
    EXPECT_EQ(g.cell(1, 4), "6.00");
    EXPECT_EQ(g.cell(1, 5), "-2.46");
    FillOptimalGrid(slot, m5q0, false, 2015, false, g);
    EXPECT_EQ(g.colCount(), 5);
    EXPECT_EQ(g.cell(1, 0), "2011\u20132015");
}
