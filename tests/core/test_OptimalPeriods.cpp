// Optimal-period summaries: the records of accepted windows, the precision test, and the search
// over candidate windows on fixtures whose precision is known in advance.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "core/CenturyMonth.h"
#include "core/OptimalPeriods.h"
#include "core/RunState.h"
#include "core/DirectRun.h"
#include "fixtures.h"

using namespace kestrum;
using kestrum::testing::birth;
using kestrum::testing::fieldworkOfFiveMonths;
using kestrum::testing::prepareDirectRun;

namespace {

EstimateWithSE result(double measure, double se, double logMeasure = 0, double logSE = 0) {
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
                state.records.push_back(birth(1392, dob, i < deaths, 0, 1, c, 1));
            }
    prepareDirectRun(state, {1}, yearsBefore);
    state.settings.defaultPeriod = 5;
    state.settings.stratifiedVariance = true;
    return state;
}

/// The search of measure for all births over the run state's survey.
OptimalSummary searchOf(RunState& state, bool yearsBefore, MortalityMeasure measure, int lastYear, int span,
                        const OptimalProgress& progress = {}) {
    return computeOptimalPeriods(state.settings, state.diagnostics, state.records, state.clusterStrata, yearsBefore,
                                 measure, NoInequity, 0, lastYear, span, false, progress);
}

}  // namespace

TEST(OptimalRecords, CoefficientOfVariationAndScaling) {
    OptimalWindow r(2010, 2014, 5, 2012.5, result(0.085, 0.006));
    EXPECT_NEAR(r.cv, 0.0706, 1e-4);
    EXPECT_EQ(OptimalWindow(2010, 2014, 5, 2012.5, result(0, 0.006)).cv, 1000);
    EXPECT_TRUE(std::isnan(OptimalWindow(2010, 2014, 5, 2012.5, result(std::nan(""), 0.006)).cv));
    OptimalSummary u5(Q5q0, NoInequity, 0);
    u5.optResultList.push_back(r);
    EXPECT_DOUBLE_EQ(u5.getEstimate(0, Scale::Plain, true), 85);
    EXPECT_DOUBLE_EQ(u5.getSE(0, Scale::Plain, true), 6);
    EXPECT_DOUBLE_EQ(u5.getEstimate(0, Scale::Plain, false), 0.085);
    OptimalSummary ratio(GR5q0, NoInequity, 0);
    ratio.optResultList.push_back(OptimalWindow(2010, 2014, 5, 2012.5, result(1.2, 0.1, 0.18, 0.05)));
    EXPECT_DOUBLE_EQ(ratio.getEstimate(0, Scale::Plain, true), 1.2);
    EXPECT_DOUBLE_EQ(ratio.getEstimate(0, Scale::Log, true), 0.18);
    EXPECT_EQ(u5.getYearFrom(0), 2010);
    EXPECT_THROW(u5.getYearTo(1), std::out_of_range);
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
        MeasureTable means(NumProbabilityRows + 1, 1), sd(NumProbabilityRows + 1, 1);
        MeasureTable logMeans(NumProbabilityRows + 1, 1), logSD(NumProbabilityRows + 1, 1);
        means(Q5q0, 0) = row.measure;
        sd(Q5q0, 0) = row.se;
        logMeans(Q5q0, 0) = row.logMeasure;
        logSD(Q5q0, 0) = row.logSE;
        std::vector<PeriodEstimate> list;
        PeriodEstimate period{.year = 2015, .means = means, .sd = sd, .logMeans = logMeans, .logSD = logSD, .interval = 5};
        labelPeriod(period, 0, false, SurveyFacts{});
        list.push_back(std::move(period));
        EXPECT_EQ(getOptimalCandidate(0, Q5q0, row.testLog, list).accepted, row.accepted);
    }
}

TEST(OptimalSearch, PreciseEverywhereGivesOneYearWindows) {
    for (bool yearsBefore : {false, true}) {
        SCOPED_TRACE(yearsBefore ? "years before the survey" : "calendar years");
        RunState& state = preciseSurvey(yearsBefore);
        const int lastYear = runLastYear(state.settings, state.diagnostics);
        OptimalSummary slot(None, NoInequity, 0);
        slot = searchOf(state, yearsBefore, Q1q0, lastYear, 25);
        ASSERT_EQ(slot.optResultList.size(), 26u);
        for (int i = 0; i < 26; ++i) {
            EXPECT_EQ(slot.getInterval(i), 1);
            EXPECT_EQ(slot.getYearTo(i), lastYear - i);
        }
        // Each window is the one-year period the direct run computes for the same years.
        runDirectInterval(state, 1);
        const auto& direct = state.periodResultLists[1];
        for (int i = 0; i < 5; ++i) {
            const PeriodEstimate& d = direct.at(static_cast<std::size_t>(i));
            EXPECT_NEAR(slot.getEstimate(i, Scale::Plain, false), d.getEstimate(Q1q0, 0, Scale::Plain, false), 1e-12) << i;
            EXPECT_NEAR(slot.getTimereference(i), d.reference, 1e-9) << i;
        }
    }
}

TEST(OptimalSearch, NothingPreciseGrowsToTheDefaultPeriod) {
    RunState& state = preciseSurvey(false, 0);  // no death at all: every estimate is 0
    const int lastYear = runLastYear(state.settings, state.diagnostics);
    OptimalSummary slot(None, NoInequity, 0);
    slot = searchOf(state, false, Q5q0, lastYear, 25);
    ASSERT_EQ(slot.optResultList.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(slot.getInterval(i), 5);
        EXPECT_EQ(slot.getYearTo(i), lastYear - 5 * i);
        EXPECT_EQ(slot.getYearFrom(i), lastYear - 5 * i - 4);
    }
    // Past ten years without a default period the search gives up.
    state.settings.defaultPeriod = 12;
    slot = searchOf(state, false, Q5q0, lastYear, 25);
    EXPECT_TRUE(slot.optResultList.empty());
    state.settings.defaultPeriod = 5;
}

TEST(OptimalSearch, WindowsBeforeTheSurveyCentreOnTheMeanInterview) {
    // Interviews from December 2014 to April 2015, the mean in the middle of February 2015: a
    // window that ends at the interviews is centred half its length before that mean.
    RunState state;
    state.records = fieldworkOfFiveMonths(1380);
    prepareDirectRun(state, {5});
    state.settings.defaultPeriod = 5;
    const int lastYear = runLastYear(state.settings, state.diagnostics);
    OptimalSummary slot(None, NoInequity, 0);
    slot = searchOf(state, true, Q5q0, lastYear, 10);
    ASSERT_GE(slot.optResultList.size(), 2u);
    double end = 2015 + 1.5 / 12;
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(slot.getTimereference(i), end - slot.getInterval(i) / 2.0, 1e-9) << i;
        end -= slot.getInterval(i);
    }
}

// The last window the search accepts can end years past the span; the progress it reports
// (a counter beside the window's bar) stays within the span and ends full.
TEST(OptimalSearch, ProgressNeverPassesTheSpan) {
    RunState& state = preciseSurvey(false, 0);  // five-year windows: the last ends 30 years back
    const int lastYear = runLastYear(state.settings, state.diagnostics);
    OptimalSummary slot(None, NoInequity, 0);
    std::vector<std::pair<int, int>> calls;
    slot = searchOf(state, false, Q5q0, lastYear, 25,
                    [&calls](int done, int span) { calls.emplace_back(done, span); });
    ASSERT_EQ(slot.optResultList.size(), 6u);
    ASSERT_GT(calls.size(), 6u);
    for (const auto& [done, span] : calls) {
        EXPECT_EQ(span, 25);
        EXPECT_LE(done, span);
    }
    EXPECT_EQ(calls.back(), std::make_pair(25, 25));
}
