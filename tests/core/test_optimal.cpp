// Optimal-period summaries: the records of accepted windows, the precision test, and the search
// over candidate windows on fixtures whose precision is known in advance.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "core/CenturyMonth.h"
#include "core/OptimalPeriods.h"
#include "core/RunState.h"
#include "core/directrun.h"
#include "fixtures.h"

using namespace kestrum;
using kestrum::testing::birth;
using kestrum::testing::fieldworkOfFiveMonths;
using kestrum::testing::prepareDirectRun;

namespace {

tOneresult result(double measure, double se, double logMeasure = 0, double logSE = 0) {
    return {measure, se, logMeasure, logSE};
}

/// Thirty years of births, 30 a month in each of ten alike clusters; the share of neonatal
/// deaths changes with the birth year, so every window has its own estimate and, the clusters
/// being alike, a standard error of 0.
RunState& preciseSurvey(bool yearsBefore, int deathsPerThirty = -1) {
    static std::map<std::pair<bool, int>, RunState> made;
    auto key = std::make_pair(yearsBefore, deathsPerThirty);
    auto found = made.find(key);
    if (found != made.end()) return found->second;
    RunState& state = made[key];
    for (int dob = 1392 - 12 * 30; dob < 1392; ++dob)
        for (int c = 1; c <= 10; ++c)
            for (int i = 0; i < 30; ++i) {
                const int deaths = deathsPerThirty >= 0 ? deathsPerThirty : yearOfCenturyMonth(dob) % 3 + 1;
                state.AllChildren.push_back(birth(1392, dob, i < deaths, 0, 1, c, 1));
            }
    prepareDirectRun(state, {1}, yearsBefore);
    state.GlobalControlSet.DefaultPeriod = 5;
    state.GlobalControlSet.StratifiedVariance = true;
    return state;
}

}  // namespace

TEST(OptimalRecords, CoefficientOfVariationAndScaling) {
    TOptResults r(2010, 2014, 5, 2012.5, result(0.085, 0.006));
    EXPECT_NEAR(r.pcv, 0.0706, 1e-4);
    EXPECT_EQ(TOptResults(2010, 2014, 5, 2012.5, result(0, 0.006)).pcv, 1000);
    EXPECT_TRUE(std::isnan(TOptResults(2010, 2014, 5, 2012.5, result(std::nan(""), 0.006)).pcv));
    TAllOptResults u5(m5q0, NoInequity, 0);
    u5.pOptResultList.push_back(r);
    EXPECT_DOUBLE_EQ(u5.GetEstimate(0, false, true), 85);
    EXPECT_DOUBLE_EQ(u5.GetSE(0, false, true), 6);
    EXPECT_DOUBLE_EQ(u5.GetEstimate(0, false, false), 0.085);
    TAllOptResults ratio(GR5q0, NoInequity, 0);
    ratio.pOptResultList.push_back(TOptResults(2010, 2014, 5, 2012.5, result(1.2, 0.1, 0.18, 0.05)));
    EXPECT_DOUBLE_EQ(ratio.GetEstimate(0, false, true), 1.2);
    EXPECT_DOUBLE_EQ(ratio.GetEstimate(0, true, true), 0.18);
    EXPECT_EQ(u5.GetYearFrom(0), 2010);
    EXPECT_THROW(u5.GetYearTo(1), std::out_of_range);
}

TEST(OptimalRecords, PrecisionTest) {
    struct Row {
        const char* label;
        double measure, se, logMeasure, logSE;
        bool testLog, accepted;
    } rows[] = {
        {"relative error below 0.1", 0.05, 0.0049, 0, 0, false, true},
        {"relative error exactly 0.1", 0.5, 0.05, 0, 0, false, false},
        {"estimate of exactly 500", 500, 1, 0, 0, false, false},
        {"estimate too small", 0.00005, 0, 0, 0, false, false},
        {"not-a-number error", 0.05, std::nan(""), 0, 0, false, false},
        {"not-a-number estimate", std::nan(""), 0.001, 0, 0, false, false},
        {"log error below the limit", 0, 0, -3, 0.0953, true, true},
        {"log error exactly 0.09531", 0, 0, -3, 0.09531, true, false},
        {"missing log", 0, 0, NoValue, 0.01, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        tOneVarResults means(NumProbabilityRows + 1, 1), sd(NumProbabilityRows + 1, 1);
        tOneVarResults logMeans(NumProbabilityRows + 1, 1), logSD(NumProbabilityRows + 1, 1);
        means(m5q0, 0) = row.measure;
        sd(m5q0, 0) = row.se;
        logMeans(m5q0, 0) = row.logMeasure;
        logSD(m5q0, 0) = row.logSE;
        controlset cs;
        std::vector<TonePeriodResult> list;
        list.emplace_back(2015, means, sd, logMeans, logSD, tRatioResults{}, tRatioResults{}, tRatioResults{},
                          tRatioResults{}, tInequity{}, tInequity{}, tStillBirthResults{}, tStillBirthResults{},
                          tStillBirthResults{}, tStillBirthResults{}, 5, 0, false, cs);
        tOneresult candidate;
        EXPECT_EQ(GetOptimalCandidate(candidate, 0, m5q0, NoInequity, row.testLog, list), row.accepted);
    }
}

TEST(OptimalSearch, PreciseEverywhereGivesOneYearWindows) {
    for (bool yearsBefore : {false, true}) {
        SCOPED_TRACE(yearsBefore ? "years before the survey" : "calendar years");
        RunState& state = preciseSurvey(yearsBefore);
        const int lastYear = RunLastYear(state.GlobalControlSet, state.GlobalDataDiag);
        TAllOptResults slot(None, NoInequity, 0);
        ComputeOptimalPeriods(state, slot, yearsBefore, m1q0, NoInequity, 0, lastYear, 25, false);
        ASSERT_EQ(slot.pOptResultList.size(), 26u);
        for (int i = 0; i < 26; ++i) {
            EXPECT_EQ(slot.GetInterval(i), 1);
            EXPECT_EQ(slot.GetYearTo(i), lastYear - i);
        }
        // Each window is the one-year period the direct run computes for the same years.
        RunDirectInterval(state, 1);
        const auto& direct = state.PeriodResultLists[1];
        for (int i = 0; i < 5; ++i) {
            const TonePeriodResult& d = direct.at(static_cast<std::size_t>(i));
            EXPECT_NEAR(slot.GetEstimate(i, false, false), d.GetEstimate(m1q0, 0, false, false), 1e-12) << i;
            EXPECT_NEAR(slot.GetTimereference(i), d.pReference, 1e-9) << i;
        }
    }
}

TEST(OptimalSearch, NothingPreciseGrowsToTheDefaultPeriod) {
    RunState& state = preciseSurvey(false, 0);  // no death at all: every estimate is 0
    const int lastYear = RunLastYear(state.GlobalControlSet, state.GlobalDataDiag);
    TAllOptResults slot(None, NoInequity, 0);
    ComputeOptimalPeriods(state, slot, false, m5q0, NoInequity, 0, lastYear, 25, false);
    ASSERT_EQ(slot.pOptResultList.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(slot.GetInterval(i), 5);
        EXPECT_EQ(slot.GetYearTo(i), lastYear - 5 * i);
        EXPECT_EQ(slot.GetYearFrom(i), lastYear - 5 * i - 4);
    }
    // Past ten years without a default period the search gives up.
    state.GlobalControlSet.DefaultPeriod = 12;
    ComputeOptimalPeriods(state, slot, false, m5q0, NoInequity, 0, lastYear, 25, false);
    EXPECT_TRUE(slot.pOptResultList.empty());
    state.GlobalControlSet.DefaultPeriod = 5;
}

TEST(OptimalSearch, WindowsBeforeTheSurveyCentreOnTheMeanInterview) {
    // Interviews from December 2014 to April 2015, the mean in February 2015: a window that
    // ends at the interviews is centred half its length before that mean.
    RunState state;
    state.AllChildren = fieldworkOfFiveMonths(1380);
    prepareDirectRun(state, {5});
    state.GlobalControlSet.DefaultPeriod = 5;
    const int lastYear = RunLastYear(state.GlobalControlSet, state.GlobalDataDiag);
    TAllOptResults slot(None, NoInequity, 0);
    ComputeOptimalPeriods(state, slot, true, m5q0, NoInequity, 0, lastYear, 10, false);
    ASSERT_GE(slot.pOptResultList.size(), 2u);
    double end = 2015 + 1 / 12.0;
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(slot.GetTimereference(i), end - slot.GetInterval(i) / 2.0, 1e-9) << i;
        end -= slot.GetInterval(i);
    }
}

// The last window the search accepts can end years past the span; the progress it reports
// (a counter beside the window's bar) stays within the span and ends full.
TEST(OptimalSearch, ProgressNeverPassesTheSpan) {
    RunState& state = preciseSurvey(false, 0);  // five-year windows: the last ends 30 years back
    const int lastYear = RunLastYear(state.GlobalControlSet, state.GlobalDataDiag);
    TAllOptResults slot(None, NoInequity, 0);
    std::vector<std::pair<int, int>> calls;
    ComputeOptimalPeriods(state, slot, false, m5q0, NoInequity, 0, lastYear, 25, false,
                                       [&calls](int done, int span) { calls.emplace_back(done, span); });
    ASSERT_EQ(slot.pOptResultList.size(), 6u);
    ASSERT_GT(calls.size(), 6u);
    for (const auto& [done, span] : calls) {
        EXPECT_EQ(span, 25);
        EXPECT_LE(done, span);
    }
    EXPECT_EQ(calls.back(), std::make_pair(25, 25));
}
