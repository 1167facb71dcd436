// The synthetic-cohort estimator: the three zones of every age segment, the most-recent window,
// factor groups, day data, the period lists it fills, and the ratio, inequity and log steps.
#include <gtest/gtest.h>

#include <cmath>

#include "core/PeriodLists.h"
#include "core/RunState.h"
#include "core/DirectRun.h"
#include "core/DirectEstimator.h"
#include "fixtures.h"

using namespace kestrum;
using kestrum::testing::birth;
using kestrum::testing::prepareDirectRun;

namespace {

constexpr int kInterview = 1392;  // December 2015

/// Runs the estimator over the records of state for the periods of one interval length that
/// start at startYear, and returns the filled period lists.
ReplicateLists runPeriods(RunState& state, DirectEstimator& est, int interval, int startYear) {
    const RunSettings& cs = state.settings;
    ReplicateLists lists = createPeriodLists(interval, cs, state.diagnostics);
    resetReplicateFields(state);
    est.baseCalc(lists, startYear, runLastYear(cs, state.diagnostics), interval,
                 cs.periodsBeforeSurvey, cs.includeFirstYear, 0, state.diagnostics.hasPregnancy);
    return lists;
}

/// One latest five-year period before the interview (L = 1332, U = 1392).
struct LatestPeriod {
    RunState state;
    explicit LatestPeriod(std::vector<CaseRecord> records, int numValues = 0, bool dayData = false) {
        state.records = std::move(records);
        prepareDirectRun(state, {5});
        state.settings.maxValueLabels = numValues;
        state.diagnostics.hasDayData = dayData;
    }
    DirectEstimator run() {
        DirectEstimator est(state.settings, state.diagnostics, state.records);
        lists = runPeriods(state, est, 5, 2015);
        return est;
    }
    ReplicateLists lists;
};

}  // namespace

TEST(DirectEstimator, ZonesOfTheAgeSegments) {
    struct Row {
        const char* label;
        CaseRecord record;
        int segment;
        double numerator, denominator;
    } rows[] = {
        {"whole cohort of [12,24), died at 15 months", birth(kInterview, 1340, true, 15), 5, 1, 1},
        {"whole cohort of [12,24), died at 10 months", birth(kInterview, 1340, true, 10), 5, 0, 0},
        {"died at 10 months counts in [6,12)", birth(kInterview, 1340, true, 10), 4, 1, 1},
        {"lower triangle of [12,24)", birth(kInterview, 1315, false, 0), 5, 0, 0.5},
        {"upper triangle of [24,36), alive", birth(kInterview, 1362, false, 0), 6, 0, 0.5},
        {"death at 0, born in the last month, latest window", birth(kInterview, 1391, true, 0), 1, 1, 0.5},
        {"born before every zone of [48,60)", birth(kInterview, 1271, false, 0), 8, 0, 0},
        {"weight 2 in the whole cohort", birth(kInterview, 1340, true, 15, 2), 5, 2, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        LatestPeriod p({row.record});
        DirectEstimator est = p.run();
        EXPECT_DOUBLE_EQ(est.numerators(row.segment, 0), row.numerator);
        EXPECT_DOUBLE_EQ(est.denominators(row.segment, 0), row.denominator);
    }
}

TEST(DirectEstimator, BirthsAtTheEdgesOfTheWindow) {
    // The walk passes over the births outside [L - 60, U) before it looks at them: a birth at
    // either edge must still give what the age segments and the day rows make of it.
    struct Row {
        const char* label;
        int born;
        double firstMonth, lastSegment, dayRows;  // denominators of [0,1), [48,60) and row 24
    } rows[] = {
        {"born in the month of the interview (U)", 1392, 0, 0, 0},
        {"born in the last month of the window", 1391, 0.5, 0, 1},
        {"born in the first month of the window (L)", 1332, 1, 0.5, 1},
        {"born the month before the window", 1331, 0.5, 1, 0},
        {"born 60 months before the window", 1272, 0, 0.5, 0},
        {"born 61 months before the window", 1271, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        LatestPeriod p({birth(kInterview, row.born, false, 0)}, 0, true);
        DirectEstimator est = p.run();
        EXPECT_DOUBLE_EQ(est.denominators(1, 0), row.firstMonth);
        EXPECT_DOUBLE_EQ(est.denominators(8, 0), row.lastSegment);
        EXPECT_DOUBLE_EQ(est.denominators(24, 0), row.dayRows);
    }
}

TEST(DirectEstimator, EarlierWindowGivesTheUpperTriangleHalfADeath) {
    // The same death at age 0 in the last month of the window 5-10 years before the interview.
    RunState state;
    state.records = {birth(kInterview, 1331, true, 0)};
    prepareDirectRun(state, {5});
    DirectEstimator est(state.settings, state.diagnostics, state.records);
    ReplicateLists lists = runPeriods(state, est, 5, 2010);
    ASSERT_EQ(lists.at(2).size(), 1u);
    // Numerator w/2 over denominator w/2; a full death would make it 2.
    EXPECT_DOUBLE_EQ(lists[2][0].resArray(Neonatal, 0), 1.0);
    // In the latest window the child is in the lower triangle: again half and half.
    EXPECT_DOUBLE_EQ(lists[1][0].resArray(Neonatal, 0), 1.0);
}

TEST(DirectEstimator, HundredBirthsFiveDeathsAtTwoMonths) {
    std::vector<CaseRecord> records;
    for (int i = 0; i < 100; ++i) records.push_back(birth(kInterview, 1362, i < 5, 2));
    LatestPeriod p(records);
    DirectEstimator est = p.run();
    const double expected[] = {100, 100, 95, 95, 95, 47.5, 0, 0};
    for (int k = 1; k <= 8; ++k) EXPECT_DOUBLE_EQ(est.denominators(k, 0), expected[k - 1]) << "segment " << k;
    EXPECT_DOUBLE_EQ(est.numerators(2, 0), 5);
    const auto& r = p.lists.at(1).at(0).resArray;
    EXPECT_NEAR(r(Q1q0, 0), 0.05, 1e-15);
    EXPECT_NEAR(r(Q5q0, 0), 0.05, 1e-15);
    EXPECT_DOUBLE_EQ(r(Neonatal, 0), 0);
    EXPECT_NEAR(r(PostNeoNatal, 0), 0.05, 1e-15);
    EXPECT_DOUBLE_EQ(r(Q4q1, 0), 0);
    EXPECT_DOUBLE_EQ(r(EarlyNeonatalRate, 0), 0);
    EXPECT_DOUBLE_EQ(r(LateNeonatalRate, 0), 0);
    EXPECT_DOUBLE_EQ(r(Q5q5, 0), 0);
}

TEST(DirectEstimator, ZeroWeightAndFactorGroups) {
    LatestPeriod p({birth(kInterview, 1340, true, 15, 1, 1, 1, 2), birth(kInterview, 1340, false, 0, 1, 1, 1, 0),
                    birth(kInterview, 1340, false, 0, 1, 1, 1, 3)},
                   3);
    CaseRecord unweighted = birth(kInterview, 1340, true, 15, 1, 1, 1, 1);
    unweighted.weight = 0;  // never counts, not even for the total
    unweighted.clusterEntry = 0;
    p.state.records.push_back(unweighted);
    DirectEstimator est = p.run();
    EXPECT_DOUBLE_EQ(est.denominators(5, 0), 3);
    EXPECT_DOUBLE_EQ(est.numerators(5, 0), 1);
    EXPECT_DOUBLE_EQ(est.denominators(5, 1), 0);
    EXPECT_DOUBLE_EQ(est.numerators(5, 2), 1);
    EXPECT_DOUBLE_EQ(est.denominators(5, 2), 1);
    EXPECT_DOUBLE_EQ(est.denominators(5, 3), 1);
}

TEST(DirectEstimator, EmptyPeriodGivesZeroForEveryRow) {
    LatestPeriod p({birth(kInterview, 1000, false, 0)});
    p.run();
    const auto& r = p.lists.at(1).at(0).resArray;
    for (int row = 1; row <= NumProbabilityRows; ++row) EXPECT_EQ(r(row, 0), 0) << row;
}

TEST(DirectEstimator, DayData) {
    // Neonatal deaths at 3 days, at 20 days, at 29 days, and one whose day age is missing.
    std::vector<CaseRecord> records;
    for (int i = 0; i < 96; ++i) records.push_back(birth(kInterview, 1370, false, 0));
    const double dayAges[] = {0.03, 0.20, 0.29, -99};
    for (double d : dayAges) {
        records.push_back(birth(kInterview, 1370, true, 0));
        records.back().decimalAgeAtDeath = d;
    }
    for (NeonatalMethod type : {CohortNeonatal, DhsNeonatal}) {
        SCOPED_TRACE(type == CohortNeonatal ? "cohort neonatal" : "DHS neonatal");
        LatestPeriod p(records, 0, true);
        p.state.settings.neonatalType = type;
        DirectEstimator est = p.run();
        EXPECT_DOUBLE_EQ(est.denominators(24, 0), 100);
        EXPECT_DOUBLE_EQ(est.numerators(24, 0), 1);  // only the 3-day death is early neonatal
        // 0.29 is past the 28-day limit; the death without a day age counts in no day numerator.
        EXPECT_DOUBLE_EQ(est.numerators(25, 0), 2);
        EXPECT_DOUBLE_EQ(est.numerators(1, 0), 4);  // every death counts in the month segment
        const auto& r = p.lists.at(1).at(0).resArray;
        EXPECT_NEAR(r(EarlyNeonatalRate, 0), 0.01, 1e-15);
        const double neonatal = type == CohortNeonatal ? 0.02 : 1 - (1 - 4.0 / 100);
        EXPECT_NEAR(r(Neonatal, 0), neonatal, 1e-15);
        EXPECT_NEAR(r(LateNeonatalRate, 0), neonatal - 0.01, 1e-15);
    }
    // A one-month span moves the limit to 0.32.
    LatestPeriod span(records, 0, true);
    span.state.settings.neonatalSpan = true;
    EXPECT_DOUBLE_EQ(span.run().numerators(25, 0), 3);
}

TEST(DirectEstimator, PeriodListsInYearsBeforeTheSurvey) {
    RunState state;
    state.records = {birth(kInterview, 1100, false, 0)};
    prepareDirectRun(state, {5});
    DirectEstimator est(state.settings, state.diagnostics, state.records);
    ReplicateLists lists = runPeriods(state, est, 5, 2005);
    ASSERT_GE(lists.size(), 4u);
    EXPECT_TRUE(lists[0].empty());
    EXPECT_EQ(lists[3].at(0).year, 2005);  // 10-15 years before each interview
    EXPECT_EQ(lists[2].at(0).year, 2010);
    EXPECT_EQ(lists[1].at(0).year, 2015);  // 0-5 years before
}

TEST(DirectEstimator, ShortHistoryGetsEveryPeriodList) {
    // Births of the last three years only: the start year falls back to the first birth and the
    // estimator needs one list more than the birth range gives.
    RunState state;
    for (int i = 0; i < 20; ++i) state.records.push_back(birth(kInterview, 1360 + i, i == 3, 1));
    prepareDirectRun(state, {1, 2, 5, 10});
    for (int I : {1, 2, 5, 10}) {
        SCOPED_TRACE(I);
        EXPECT_NO_THROW(runDirectInterval(state, I));
        EXPECT_FALSE(state.periodResultLists[I].empty());
    }
    // Calendar years reach 25 years back whatever the first birth.
    state.settings.periodsBeforeSurvey = false;
    state.settings.includeFirstYear = true;
    EXPECT_NO_THROW(runDirectInterval(state, 5));
    EXPECT_EQ(state.periodResultLists[5].size(), 5u);
}

TEST(DirectEstimator, CalendarLatestPeriodIsJudgedOnTheLastInterview) {
    // Interviews in May and June 2015, periods 2006-2010 and 2011-2015. Only the upper triangle
    // of the latest period counts a death in full, whatever record the file lists last.
    RunState state;
    state.records = {birth(1386, 1392, true, 0, 1, 1),   // upper triangle of 2011-2015
                         birth(1386, 1332, true, 0, 1, 2),   // upper triangle of 2006-2010
                         birth(1385, 1100, false, 0, 1, 3)};
    prepareDirectRun(state, {5}, false);
    state.settings.includeFirstYear = true;
    DirectEstimator est(state.settings, state.diagnostics, state.records);
    ReplicateLists lists = runPeriods(state, est, 5, 2006);
    // 2011-2015: numerator 1 + 0.5 (the second death is in its lower triangle), denominator 1.
    EXPECT_DOUBLE_EQ(lists.at(1).at(0).resArray(Neonatal, 0), 1.5);
    // 2006-2010: half a death over half an exposure.
    EXPECT_DOUBLE_EQ(lists.at(2).at(0).resArray(Neonatal, 0), 1.0);

    // The same full samples from the cluster sums, both periods in one walk of the records.
    ReplicateLists sums = createPeriodLists(5, state.settings, state.diagnostics);
    est.periodsPerWalk = 2;
    est.allReplicatesCalc(sums, 2006, runLastYear(state.settings, state.diagnostics), 5, false, true, false,
                          state.clusterStrata, false);
    EXPECT_DOUBLE_EQ(sums.at(1).at(0).resArray(Neonatal, 0), 1.5);
    EXPECT_DOUBLE_EQ(sums.at(2).at(0).resArray(Neonatal, 0), 1.0);
}

TEST(DirectEstimator, GroupRatios) {
    RunState state;
    state.settings.maxValueLabels = 2;
    state.settings.topValue = 1;
    state.settings.bottomValue = 2;
    state.settings.calculationType = RatioCalculation;
    DirectEstimator est(state.settings, state.diagnostics, state.records);
    est.resetIntermediate(2);
    est.resArray(Q1q0, 1) = 0.060;
    est.resArray(Q1q0, 2) = 0.040;
    est.resArray(Neonatal, 1) = 0.02;   // bottom group neonatal stays 0
    est.resArray(Q5q0, 1) = 0.5;
    est.resArray(Q5q0, 2) = 0.02;       // ratio 25: past the range of its log
    est.resArray(Neonatal, 0) = 0.03;
    est.resArray(Q1q0, 0) = 0.05;
    est.resArray(Q5q0, 0) = 0.08;
    est.onePeriodExtraCalculations();
    EXPECT_DOUBLE_EQ(est.ratioArray[GR1q0 - GRNeo], 1.5);
    EXPECT_DOUBLE_EQ(est.ratioArray[GRNeo - GRNeo], UndefinedRatio);
    EXPECT_DOUBLE_EQ(est.ratioArray[GR5q0 - GRNeo], 25);
    EXPECT_DOUBLE_EQ(est.ratioArray[NeoIMR - GRNeo], 0.6);
    EXPECT_DOUBLE_EQ(est.ratioArray[GRENMR - GRNeo], 0);  // day data only

    est.doLog = true;
    est.onePeriodLogTransform();
    EXPECT_NEAR(est.logRatioArray[GR1q0 - GRNeo], std::log(1.5), 1e-15);
    EXPECT_NEAR(est.logRatioArray[NeoIMR - GRNeo], std::log(0.03 / 0.02), 1e-12);
    // A ratio past the log range keeps its value; only its log is missing.
    EXPECT_DOUBLE_EQ(est.ratioArray[GR5q0 - GRNeo], 25);
    EXPECT_DOUBLE_EQ(est.logRatioArray[GR5q0 - GRNeo], UndefinedRatio);
    EXPECT_DOUBLE_EQ(est.logRatioArray[GRNeo - GRNeo], UndefinedRatio);
}

TEST(DirectEstimator, InequityMeasures) {
    RunState state;
    state.settings.maxValueLabels = 5;
    state.settings.calculationType = WealthCalculation;
    DirectEstimator est(state.settings, state.diagnostics, state.records);
    est.resetIntermediate(5);
    const double q7[] = {0.085, 0.12, 0.10, 0.09, 0.07, 0.05};
    for (int v = 0; v <= 5; ++v) est.resArray(Q5q0, v) = q7[v];
    est.onePeriodExtraCalculations();
    const auto i = static_cast<std::size_t>(Q5q0 - 1);
    EXPECT_NEAR(est.inequity[LowHiDiff][i], 0.07, 1e-12);
    EXPECT_NEAR(est.inequity[LowHiDiffSt][i], 0.8235, 1e-4);
    EXPECT_NEAR(est.inequity[LowHighRatio][i], 2.4, 1e-12);
    EXPECT_NEAR(est.inequity[AttriRisk][i], 0.035, 1e-12);
    EXPECT_NEAR(est.inequity[ARPercent][i], 0.4118, 1e-4);
    EXPECT_DOUBLE_EQ(est.inequity[ConsenIndex][i], 0);
    // Total 0 leaves the quotients undefined.
    est.resArray(Q5q0, 0) = 0;
    est.onePeriodExtraCalculations();
    EXPECT_DOUBLE_EQ(est.inequity[LowHiDiffSt][i], NoValue);
    EXPECT_DOUBLE_EQ(est.inequity[ARPercent][i], NoValue);
}

TEST(DirectEstimator, LogValuesOfProbabilities) {
    RunState state;
    state.settings.logMeasures = true;
    state.settings.logitMeasures = true;
    DirectEstimator est(state.settings, state.diagnostics, state.records);
    est.resetIntermediate(0);
    est.resArray(Q5q0, 0) = 0.1;
    est.resArray(Q1q0, 0) = 0;
    est.resArray(Q4q1, 0) = 1;  // logit would be infinite
    est.onePeriodLogTransform();
    EXPECT_NEAR(est.logResArray(Q5q0, 0), -2.1972245773, 1e-9);
    EXPECT_DOUBLE_EQ(est.logResArray(Q1q0, 0), NoValue);
    EXPECT_DOUBLE_EQ(est.logResArray(Q4q1, 0), NoValue);
    // A new period starts with every log missing again.
    est.resetIntermediate(0);
    EXPECT_DOUBLE_EQ(est.logResArray(Q5q0, 0), NoValue);
    EXPECT_DOUBLE_EQ(est.logRatioArray[0], UndefinedRatio);
}

TEST(DirectEstimator, PregnancyLossesByGestation) {
    RunState state;
    std::vector<CaseRecord> records;
    for (int i = 0; i < 10; ++i) records.push_back(birth(kInterview, 1380, false, 0));
    auto loss = [](int outcome, int weeks) {
        CaseRecord c = birth(kInterview, 1380, false, 0);
        c.outcome = outcome;
        c.ageDeath = weeks;
        return c;
    };
    records.push_back(loss(StillBirth, 30));
    records.push_back(loss(StillBirth, -5));  // a negative code other than -99: unknown
    records.push_back(loss(Miscarriage, 12));
    state.records = records;
    prepareDirectRun(state, {5});
    state.diagnostics.hasUsablePregnancies = true;
    state.diagnostics.hasPregnancy = true;
    DirectEstimator est(state.settings, state.diagnostics, state.records);
    ReplicateLists lists = runPeriods(state, est, 5, 2015);
    EXPECT_DOUBLE_EQ(est.deathsByGestAge(30, 0, 0), 1);
    EXPECT_DOUBLE_EQ(est.deathsByGestAge(42, 0, 0), 1);
    EXPECT_DOUBLE_EQ(est.deathsByGestAge(12, 0, 1), 1);
    EXPECT_DOUBLE_EQ(est.birthCounts22(2, 0), 2);  // the unknown gestation counts from 22 weeks
    EXPECT_DOUBLE_EQ(est.birthCounts28(2, 0), 2);
    EXPECT_DOUBLE_EQ(est.birthCounts(3, 0), 1);
    EXPECT_DOUBLE_EQ(est.birthCounts22(3, 0), 0);
    const auto& sb = lists.at(1).at(0).stillBirths;
    EXPECT_DOUBLE_EQ(sb(30, 0, 0), 1.0 / 12);
    EXPECT_DOUBLE_EQ(sb(43, 0, 0), 2.0 / 12);
    EXPECT_DOUBLE_EQ(sb(43, 0, 1), 1.0 / 13);
}

TEST(DirectEstimator, WeeklyStillBirthRatesOverTheBirthsNotYetEnded) {
    // 1000 births of 22 weeks or more: 990 live births and 10 still births, 4 at week 30 and 6
    // at week 38.
    RunState state;
    std::vector<CaseRecord> records;
    for (int i = 0; i < 990; ++i) records.push_back(birth(kInterview, 1380, false, 0));
    for (int i = 0; i < 10; ++i) {
        CaseRecord c = birth(kInterview, 1380, false, 0);
        c.outcome = StillBirth;
        c.ageDeath = i < 4 ? 30 : 38;
        records.push_back(c);
    }
    state.records = records;
    prepareDirectRun(state, {5});
    state.diagnostics.hasUsablePregnancies = true;
    state.settings.logMeasures = true;
    state.diagnostics.hasPregnancy = true;
    DirectEstimator est(state.settings, state.diagnostics, state.records);
    ReplicateLists lists = runPeriods(state, est, 5, 2015);
    const auto& sb = lists.at(1).at(0).stillBirths;
    EXPECT_DOUBLE_EQ(sb(30, 0, 0), 4.0 / 1000);
    EXPECT_DOUBLE_EQ(sb(38, 0, 0), 6.0 / 996);
    EXPECT_DOUBLE_EQ(sb(43, 0, 0), 10.0 / 1000);
    EXPECT_DOUBLE_EQ(sb(45, 0, 0), 0);  // none at 22-27 weeks
    EXPECT_DOUBLE_EQ(sb(47, 0, 0), 0);  // no day data
    const auto& logs = lists.at(1).at(0).logStillBirths;
    EXPECT_NEAR(logs(30, 0, 0), std::log(0.004), 1e-12);
    EXPECT_EQ(logs(29, 0, 0), NoValue);  // a rate of 0 has no log
    EXPECT_EQ(logs(25, 0, 0), NoValue);  // weeks 22-27 get none
}
