// The direct result grid of an interval length: headings over estimate and SE columns, the
// latest period first, row labels per measure and factor value, ratio and inequity rows.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "../output/ResultsFixture.h"
#include "app/OptimalSummary.h"
#include "app/PeriodGrids.h"
#include "core/DirectRun.h"

using namespace kestrum;
using namespace kestrum::app;
using kestrum::testing::surveyWithResults;

TEST(PeriodGrids, LatestPeriodFirstWithEstimatesAndErrors) {
    RunState state = surveyWithResults({5});
    const auto& list = state.periodResultLists[5];
    const int n = static_cast<int>(list.size());
    TextGrid g;
    g = showPeriodResults(list, state.settings, state.diagnostics);
    EXPECT_EQ(g.colCount(), 2 * n + 1);
    EXPECT_EQ(g.rowCount(), 15 + 3);
    EXPECT_EQ(g.fixedRows(), 2);
    EXPECT_EQ(g.columnWidth(0), 200);
    EXPECT_EQ(g.cell(0, 0), "DHS type estimation");
    EXPECT_EQ(g.cell(0, 1), list.back().yearString);
    EXPECT_EQ(g.cell(0, 2 * n - 1), list.front().yearString);
    EXPECT_EQ(g.spans().front(), (TextGrid::Span{0, 2 * n - 1, 1, 2}));
    EXPECT_EQ(g.cell(1, 1), "Estimate");
    EXPECT_EQ(g.cell(1, 2), "SE");
    EXPECT_EQ(g.cell(2, 0), "Time reference");
    EXPECT_EQ(g.cell(5, 0), "Total: Infant mortality rate (IMR, 1q0)");
    EXPECT_EQ(g.cell(5, 1), gridNumber(list.back().getEstimate(Q1q0, 0, Scale::Plain, true)));
    EXPECT_EQ(g.cell(5, 2), gridNumber(list.back().getSE(Q1q0, 0, Scale::Plain, true)));
    EXPECT_EQ(g.cell(2, 1), gridNumber(list.back().reference));
    EXPECT_EQ(g.cell(13, 0), "");  // measures 11-15 are not shown without ages beyond five
}

TEST(PeriodGrids, FactorRatioAndInequityRows) {
    RunState state = surveyWithResults({5}, 2);
    RunSettings& cs = state.settings;
    cs.calculationType = RatioCalculation;
    TextGrid g;
    g = showPeriodResults(state.periodResultLists[5], cs, state.diagnostics);
    EXPECT_EQ(g.rowCount(), 3 * 15 + 3 + 10);
    EXPECT_EQ(g.cell(3 + 10, 0), "Urban: Neonatal mortality rate");
    EXPECT_EQ(g.cell(3 + 20, 0), "Rural: Neonatal mortality rate");
    const int D = 3 * 10 + 2;
    EXPECT_EQ(g.cell(D + 1, 0), "Ratio Urban/Rural Neonatal MR");  // residence: no gender ratio
    EXPECT_EQ(g.cell(D + 10, 0), "ENMR/NMR");

    cs.calculationType = WealthCalculation;
    cs.wealthOnly5q0 = true;
    g = showPeriodResults(state.periodResultLists[5], cs, state.diagnostics);
    EXPECT_EQ(g.columnWidth(0), 400);
    EXPECT_EQ(g.cell(D + 1, 0), "U5MR (5q0): Range");
    EXPECT_EQ(g.cell(D + 5, 0), "U5MR (5q0): Attributable risk perenctage");
    EXPECT_EQ(g.cell(D + 6, 0), "");

    // No periods: the row labels alone.
    g = showPeriodResults({}, cs, state.diagnostics);
    EXPECT_EQ(g.colCount(), 1);
    EXPECT_EQ(g.cell(3, 0), "Total: Neonatal mortality rate");
}

// Log scaling shows logs in the measure rows, so the grid says so; early and late neonatal rates
// exist only with ages at death in days, and without them their rows stay empty instead of
// showing the markers of a log of 0.
TEST(PeriodGrids, SaysWhenItShowsLogsAndLeavesDayMeasuresEmptyWithoutDays) {
    struct Case {
        const char* label;
        bool log, logit, days;
        const char* scaleNote;
    };
    const Case cases[] = {
        {"real, no days", false, false, false, ""},
        {"log, no days", true, false, false, "Log transformed"},
        {"logit, no days", true, true, false, "Logit transformed"},
        {"log, days", true, false, true, "Log transformed"},
        {"real, days", false, false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RunState state = surveyWithResults({5}, 2);
        RunSettings& cs = state.settings;
        cs.calculationType = RatioCalculation;
        cs.logMeasures = c.log;
        cs.logitMeasures = c.logit;
        state.diagnostics.hasDayData = c.days;
        runDirect(state);
        const auto& list = state.periodResultLists[5];
        ASSERT_FALSE(list.empty());
        TextGrid g;
        g = showPeriodResults(list, cs, state.diagnostics);
        EXPECT_EQ(g.cell(1, 0), c.scaleNote);
        const int K = 10, D = 3 * K + 2;
        // The newest period: ln of its infant rate (or of its odds), or the rate per 1000.
        const double q = list.back().getEstimate(Q1q0, 0, Scale::Plain, false);
        ASSERT_GT(q, 0);
        const double shown = c.log ? (c.logit ? std::log(q / (1 - q)) : std::log(q)) : q * 1000;
        EXPECT_EQ(g.cell(2 + Q1q0, 1), gridNumber(shown));
        for (int v = 0; v <= 2; ++v)
            for (int m : {EarlyNeonatalRate, LateNeonatalRate})
                for (int col : {1, 2}) {
                    const std::string& cell = g.cell(m + 2 + v * K, col);
                    EXPECT_EQ(cell.empty(), !c.days) << "measure " << m << " value " << v << ": " << cell;
                    if (!c.days) {
                        EXPECT_NE(cell.substr(0, 4), "9999") << "measure " << m << " value " << v;
                    }
                }
        // The ratios that need day data, likewise.
        for (int q : {5, 6, 10})
            EXPECT_EQ(g.cell(D + q, 1).empty(), !c.days) << g.cell(D + q, 0);
        EXPECT_FALSE(g.cell(D + 1, 1).empty());
        // Ratios and inequity are shown on the real scale in every run: under "Log transformed"
        // their captions say so.
        const std::string plain = c.log ? " (real scale)" : "";
        EXPECT_EQ(g.cell(D + 1, 0), "Ratio Urban/Rural Neonatal MR" + plain);
        EXPECT_EQ(g.cell(D + 1, 1), gridNumber(list.back().sr[0]));
        EXPECT_EQ(g.cell(D + 7, 0), "NMR/IMR" + plain);
        cs.calculationType = WealthCalculation;
        g = showPeriodResults(list, cs, state.diagnostics);
        EXPECT_EQ(g.cell(D + 1, 0), "Neonatal mortality rate: Range" + plain);
        EXPECT_EQ(g.cell(D + 1, 1), gridNumber(list.back().getEstimate(LowHiDiff, Neonatal, true)));
    }
}

TEST(OptimalGrid, YearsBeforeTheSurveyAndLogColumns) {
    OptimalSummary slot(Q5q0, NoInequity, 0);
    slot.optResultList.emplace_back(2011, 2015, 5, 2012.9, EstimateWithSE{0.085, 0.006, -2.46, 0.07});
    slot.optResultList.emplace_back(2006, 2010, 5, 2007.9, EstimateWithSE{0.1, 0.008, -2.3, 0.08});
    TextGrid g;
    g = fillOptimalGrid(slot, Q5q0, true, 2015, true);
    EXPECT_EQ(g.rowCount(), 3);
    EXPECT_EQ(g.colCount(), 7);
    EXPECT_EQ(g.cell(0, 3), "5q0");
    EXPECT_EQ(g.cell(0, 5), "ln5q0");
    EXPECT_EQ(g.cell(1, 0), "0\u20134");
    EXPECT_EQ(g.cell(2, 0), "5\u20139");
    EXPECT_EQ(g.cell(1, 3), "85.00");
    EXPECT_EQ(g.cell(1, 4), "6.00");
    EXPECT_EQ(g.cell(1, 5), "-2.46");
    g = fillOptimalGrid(slot, Q5q0, false, 2015, false);
    EXPECT_EQ(g.colCount(), 5);
    EXPECT_EQ(g.cell(1, 0), "2011\u20132015");
}

// The summary pages said "5q0 by gender", "5q0 male" and "Gender ratio 5q0" whatever the factor,
// so a run by residence showed its urban summary as the males'. The pages a run shows name the
// factor and its groups; groups labelled as the sexes keep the texts by sex, in their order.
TEST(OptimalSummaryPages, CaptionsNameTheFactorAndItsGroups) {
    struct Row {
        const char* label;
        std::vector<std::string> values;  // the factor's value labels; empty: no factor
        std::string tab, firstTitle, secondTitle, ratioTitle, chart, firstLine, secondLine;
    } rows[] = {
        {"residence", {"Urban", "Rural"}, "5q0 by Residence", "5q0 Urban", "5q0 Rural", "Ratio Urban/Rural 5q0",
         "Under-five mortality (5q0) by Residence", "Urban", "Rural"},
        {"sexes", {"male", "FEMALE"}, "5q0 by gender", "5q0 male", "5q0 female", "Gender ratio 5q0",
         "Under-five mortality (5q0) by sex", "Male", "Female"},
        {"sexes, female first", {"Girls", "Boys"}, "5q0 by gender", "5q0 female", "5q0 male", "Gender ratio 5q0",
         "Under-five mortality (5q0) by sex", "Female", "Male"},
        {"two males are no sexes", {"Boys", "Men"}, "5q0 by Residence", "5q0 Boys", "5q0 Men", "Ratio Boys/Men 5q0",
         "Under-five mortality (5q0) by Residence", "Boys", "Men"},
        {"a group without a label shows its code", {"Urban", ""}, "5q0 by Residence", "5q0 Urban", "5q0 2",
         "Ratio Urban/2 5q0", "Under-five mortality (5q0) by Residence", "Urban", "2"},
    };
    struct Recording : SilentView {
        std::vector<SummaryCaptions> captions;
        void showSummaryCaptions(const SummaryCaptions& c) override { captions.push_back(c); }
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunState state = surveyWithResults({5}, 2, [&](RunSettings& cs) {
            cs.calculationType = RatioCalculation;
            cs.optimal = true;
            for (std::size_t i = 0; i < row.values.size(); ++i) cs.thisValueList[i].valueLabel = row.values[i];
        });
        Recording view;
        optimalSummaries(state, view, 2015);
        ASSERT_EQ(view.captions.size(), 1u) << "the captions of the run, once";
        const SummaryCaptions& c = view.captions.front();
        std::map<std::string, std::string> texts(c.texts.begin(), c.texts.end());
        EXPECT_EQ(texts["TabSummary3Male"], row.tab);
        EXPECT_EQ(texts["BoysSummary5q0gridTitle"], row.firstTitle);
        EXPECT_EQ(texts["GirlsSummary5q0gridTitle"], row.secondTitle);
        EXPECT_EQ(texts["GrSummaryGrid5q0Title"], row.ratioTitle);
        EXPECT_EQ(texts["Gender5q0Chart"], row.chart);
        EXPECT_EQ(c.firstGroup, row.firstLine);
        EXPECT_EQ(c.secondGroup, row.secondLine);
        for (const auto& [name, text] : c.texts)
            if (row.tab != "5q0 by gender") {
                EXPECT_EQ(text.find("ender"), std::string::npos) << name << ": " << text;
                EXPECT_EQ(text.find("male"), std::string::npos) << name << ": " << text;
            }
    }
}
