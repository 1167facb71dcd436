// The person-month method: time lived in each age segment of the window, deaths in their
// segment, rates turned into probabilities, and the kernel smoother of the sex-ratio chart.
#include <gtest/gtest.h>

#include <cmath>

#include "core/PeriodLists.h"
#include "core/PersonMonths.h"
#include "core/RunState.h"
#include "core/Smoothing.h"
#include "core/DirectRun.h"
#include "core/DirectEstimator.h"
#include "fixtures.h"

using namespace kestrum;
using kestrum::testing::birth;
using kestrum::testing::prepareDirectRun;

namespace {

/// The latest five-year window before a December 2015 interview: months 1332 to 1392.
struct PersonMonths {
    RunState state;
    explicit PersonMonths(std::vector<CaseRecord> records, bool yearsBefore = true) {
        state.records = std::move(records);
        prepareDirectRun(state, {5}, yearsBefore);
        state.settings.directEstimationType = TfdeEstimation;
        state.settings.includeFirstYear = true;
    }
    DirectEstimator run(int startYear) {
        DirectEstimator est(state.settings, state.diagnostics, state.records);
        resetReplicateFields(state);
        ReplicateLists lists = createPeriodLists(5, state.settings, state.diagnostics);
        est.baseCalcTD(lists, startYear, runLastYear(state.settings, state.diagnostics), 5,
                       state.settings.periodsBeforeSurvey, true, 0);
        last = lists.at(1).at(0);
        return est;
    }
    std::optional<ReplicateResult> last;
};

CaseRecord withDecimalDates(CaseRecord c, double decBirth, double decAgeD) {
    c.decimalBirth = decBirth;
    c.decimalAgeAtDeath = decAgeD;
    return c;
}

}  // namespace

TEST(PersonMonths, ExposureOfASurvivorAcrossTheWindow) {
    // Born 2.5 months before the window's start and alive at its end (the interview).
    PersonMonths p({withDecimalDates(birth(1392, 1329, false, 0), 1332 - 2.5, -99)});
    DirectEstimator est = p.run(2015);
    EXPECT_DOUBLE_EQ(est.denominators(1, 0), 0);
    EXPECT_DOUBLE_EQ(est.denominators(2, 0), 0.5);
    for (int k = 3; k <= 59; ++k) EXPECT_DOUBLE_EQ(est.denominators(k, 0), 1) << k;
    EXPECT_DOUBLE_EQ(est.denominators(60, 0), 2.5);
    EXPECT_DOUBLE_EQ(est.denominators(61, 0), 0);
}

TEST(PersonMonths, DeathsAndTheirExposure) {
    struct Row {
        const char* label;
        double decBirth, ageAtDeath;
        int segment;
        double exposure, deaths, laterExposure;
    } rows[] = {
        {"death at 4.25 months", 1342, 4.25, 4, 0.25, 1, 0},
        {"death at exactly 12 months", 1342, 12, 12, 0, 1, 0},
        {"death at 70 months lands in the sixth year", 1272, 70, 60, 10, 1, 0},
        {"death at the window's start counts without exposure", 1262, 70, 60, 0, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        PersonMonths p({withDecimalDates(birth(1392, static_cast<int>(row.decBirth), true, 1), row.decBirth,
                                         row.ageAtDeath)});
        DirectEstimator est = p.run(2015);
        EXPECT_DOUBLE_EQ(est.denominators(row.segment, 0), row.exposure);
        EXPECT_DOUBLE_EQ(est.numerators(row.segment, 0), row.deaths);
        EXPECT_DOUBLE_EQ(est.denominators(row.segment + 1, 0), row.laterExposure);
    }
    // Born 30 months before the window and dead at 20 months: nothing in this period.
    PersonMonths before({withDecimalDates(birth(1392, 1302, true, 20), 1302, 20)});
    DirectEstimator est = before.run(2015);
    for (int k = 0; k <= 74; ++k) {
        EXPECT_EQ(est.denominators(k, 0), 0);
        EXPECT_EQ(est.numerators(k, 0), 0);
    }
}

TEST(PersonMonths, DayDataAgesAtDeathHoldDays) {
    // In day data the hundredths of an age at death are days: 0.20 is 20 days, not a fifth
    // of a month. The whole months before them stay months.
    const double month = 365.25 / 12;  // days
    struct Row {
        const char* label;
        double ageAtDeath;
        int segment;
        double exposure;  // in the segment of the death
    } rows[] = {
        {"20 days", 0.20, 0, 20 / month},
        {"7 days", 0.07, 0, 7 / month},
        {"31 days, past the first month", 0.31, 1, 31 / month - 1},
        {"three whole months", 3, 3, 0},
        {"three months and 15 days", 3.15, 3, 15 / month},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        PersonMonths p({withDecimalDates(birth(1392, 1342, true, static_cast<int>(row.ageAtDeath)), 1342,
                                         row.ageAtDeath)});
        p.state.diagnostics.hasDayData = true;
        DirectEstimator est = p.run(2015);
        for (int k = 0; k < row.segment; ++k) EXPECT_NEAR(est.denominators(k, 0), 1, 1e-12) << k;
        EXPECT_NEAR(est.denominators(row.segment, 0), row.exposure, 1e-12);
        EXPECT_EQ(est.numerators(row.segment, 0), 1);
        EXPECT_EQ(est.denominators(row.segment + 1, 0), 0);
    }
}

TEST(PersonMonths, SurvivorsAreObservedUpToTheirInterview) {
    // Calendar period 2011-2015 ends in January 2016; the child was interviewed in June 2015
    // at five months of age and counts no exposure after that.
    PersonMonths p({withDecimalDates(birth(1386, 1381, false, 0), 1381, -99), birth(1386, 1300, false, 0, 1, 2)},
                   false);
    DirectEstimator est = p.run(2011);
    for (int k = 0; k <= 4; ++k) EXPECT_DOUBLE_EQ(est.denominators(k, 0), 1) << k;
    EXPECT_DOUBLE_EQ(est.denominators(5, 0), 0);
}

TEST(PersonMonths, RatesBecomeProbabilities) {
    EXPECT_DOUBLE_EQ(probabilityFromRate(0, 0.002), 0.002 / 1.001);
    EXPECT_DOUBLE_EQ(probabilityFromRate(60, 0.002), 0.024 / 1.012);
    // 100 children born at the window's start, one dies in each of the months 0 and 13.
    std::vector<CaseRecord> records;
    for (int i = 0; i < 100; ++i) records.push_back(withDecimalDates(birth(1392, 1332, false, 0), 1332, -99));
    records[0] = withDecimalDates(birth(1392, 1332, true, 0), 1332, 0.5);
    records[1] = withDecimalDates(birth(1392, 1332, true, 13), 1332, 13.5);
    PersonMonths p(records);
    p.run(2015);
    const auto& r = p.last->resArray;
    const double rate0 = 1 / (98 + 0.5 + 1.0);  // one death over 99.5 person-months
    EXPECT_NEAR(r(Neonatal, 0), probabilityFromRate(0, rate0), 1e-15);
    EXPECT_DOUBLE_EQ(r(EarlyNeonatalRate, 0), 0);
    EXPECT_DOUBLE_EQ(r(LateNeonatalRate, 0), 0);
    EXPECT_GT(r(Q4q1, 0), 0);
    EXPECT_NEAR(r(Q5q0, 0), 1 - (1 - r(Q1q0, 0)) * (1 - r(Q4q1, 0)), 1e-12);
}

TEST(PersonMonths, ARunUsesTheChosenMethod) {
    RunState state;
    for (int i = 0; i < 60; ++i) state.records.push_back(birth(1392, 1340 + i % 40, i % 7 == 0, i % 30, 1, i % 6 + 1));
    prepareDirectRun(state, {5});
    state.settings.directEstimationType = TfdeEstimation;
    runDirectInterval(state, 5);
    const double tfde = state.periodResultLists[5].at(0).getEstimate(Q5q0, 0, Scale::Plain, false);
    state.settings.directEstimationType = DhsEstimation;
    runDirectInterval(state, 5);
    const double dhs = state.periodResultLists[5].at(0).getEstimate(Q5q0, 0, Scale::Plain, false);
    EXPECT_GT(tfde, 0);
    EXPECT_NE(tfde, dhs);
}

TEST(KernelSmooth, Examples) {
    std::vector<double> out = kernelSmooth({2000, 2001, 2002}, {1.00, 1.10, 1.00}, 0, 1);
    const double e = std::exp(-0.5);
    EXPECT_NEAR(out[1], (2 * e * 1.00 + 1.10) / (2 * e + 1), 1e-12);
    EXPECT_NEAR(out[1], 1.0452, 1e-4);
    out = kernelSmooth({1, 2, 5, 9}, {3, 3, 3, 3}, 2, 0.7);
    for (double v : out) EXPECT_NEAR(v, 3, 1e-12);
    out = kernelSmooth({4}, {1.07}, 1, 2);
    EXPECT_DOUBLE_EQ(out.at(0), 1.07);
    out = kernelSmooth({1, 2, 3}, {1, 2, 6}, -1, 1);
    for (double v : out) EXPECT_NEAR(v, 3, 1e-12);
    EXPECT_THROW(kernelSmooth({1, 2}, {1, 2}, 0, 0), std::invalid_argument);
}
