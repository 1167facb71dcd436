// Jackknife standard errors over replicate results, the period records they make, and their
// accessors; then whole runs on fixtures whose standard errors can be computed by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/RunState.h"
#include "core/DirectRun.h"
#include "fixtures.h"

using namespace kestrum;
using kestrum::testing::birth;
using kestrum::testing::fieldworkOfFiveMonths;
using kestrum::testing::prepareDirectRun;

namespace {

/// A replicate result holding one value for 1q0 (total) and for every ratio.
ReplicateResult item(int replicate, double q, double ratio) {
    MeasureTable res(NumProbabilityRows + 1, 1), logRes(NumProbabilityRows + 1, 1, NoValue);
    res(Q1q0, 0) = q;
    RatioValues ratios;
    ratios.fill(ratio);
    RatioValues logRatios;
    logRatios.fill(UndefinedRatio);
    return ReplicateResult(2015, replicate, res, logRes, ratios, logRatios, InequityValues{}, {}, {}, false);
}

ClusterList clustersInOneStratum(int n) {
    RunSettings cs;
    ClusterList cl(cs);
    for (int c = 1; c <= n; ++c) cl.addcluster(1, c);
    cl.adjustClusters();
    return cl;
}

RunSettings ratioSettings() {
    RunSettings cs;
    cs.calculationType = RatioCalculation;
    return cs;
}

/// A survey whose mean interview is in June 2015.
SurveyFacts juneSurvey() {
    SurveyFacts survey;
    survey.dateOfSurvey = 2015 + 5 / 12.0;
    survey.lastSurveyYear = 2015;
    return survey;
}

}  // namespace

TEST(ComputeReplicateSEs, TwoClustersOfOneStratum) {
    const RunSettings cs = ratioSettings();
    ReplicateLists lists(2);
    lists[1] = {item(0, 0.12, 1.2), item(1, 0.10, 1.0), item(2, 0.14, 1.4)};
    const std::vector<PeriodEstimate> results = computeReplicateSEs(lists, 5, cs, juneSurvey(), clustersInOneStratum(2), 0, true);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_NEAR(results[0].getSE(Q1q0, 0, Scale::Plain, false), 0.02, 1e-15);
    EXPECT_NEAR(results[0].getEstimate(Q1q0, 0, Scale::Plain, false), 0.12, 1e-15);
    EXPECT_NEAR(results[0].getSE(GRNeo, 0, Scale::Plain, false), 0.2, 1e-12);
}

TEST(ComputeReplicateSEs, EqualReplicatesGiveZero) {
    const RunSettings cs = ratioSettings();
    ReplicateLists lists(3);
    for (int p = 1; p <= 2; ++p)
        for (int r = 0; r <= 3; ++r) lists[p].push_back(item(r, 0.07, 0.8));
    const std::vector<PeriodEstimate> results = computeReplicateSEs(lists, 5, cs, juneSurvey(), clustersInOneStratum(3), 0, true);
    ASSERT_EQ(results.size(), 2u);
    for (const auto& r : results) {
        EXPECT_EQ(r.getSE(Q1q0, 0, Scale::Plain, false), 0);
        EXPECT_EQ(r.getSE(IMRU5MR, 0, Scale::Plain, false), 0);
    }
}

TEST(ComputeReplicateSEs, AMarkerMakesItsQuantityFail) {
    RunSettings cs = ratioSettings();
    ReplicateLists lists(2);
    lists[1] = {item(0, 0.12, 1.2), item(1, 0.10, 1.0), item(2, 0.14, 1.4)};
    lists[1][2].ratioArray[GR5q0 - GRNeo] = UndefinedRatio;   // undefined in one replicate
    lists[1][0].ratioArray[NeoIMR - GRNeo] = UndefinedRatio;  // undefined in the full sample
    const std::vector<PeriodEstimate> results = computeReplicateSEs(lists, 5, cs, juneSurvey(), clustersInOneStratum(2), 0, true);
    const PeriodEstimate& r = results.at(0);
    // A failed term leaves the SE missing (it used to be sqrt(1,000,000 + later terms), which
    // the sheets printed as a standard error of 1000); the other quantities keep theirs.
    EXPECT_EQ(r.getSE(GR5q0, 0, Scale::Plain, false), NoValue);
    EXPECT_EQ(r.getSE(GR5q0, 0, Scale::Plain, true), NoValue);
    EXPECT_NEAR(r.getSE(GR1q0, 0, Scale::Plain, false), 0.2, 1e-12);
    EXPECT_EQ(r.getSE(NeoIMR, 0, Scale::Plain, false), NoValue);
    EXPECT_DOUBLE_EQ(r.getEstimate(NeoIMR, 0, Scale::Plain, false), UndefinedRatio);
}

TEST(PeriodEstimate, LabelsAndReferenceTimes) {
    struct Row {
        const char* label;
        bool yearsBefore;
        int interval, year;
        int meanYear, meanMonth;  // of the mean interview
        const char* text;
        int firstYear, lastYear;
    } rows[] = {
        {"latest five years before a June 2015 survey", true, 5, 2015, 2015, 6, "0\u20134", 0, 4},
        {"five years, ten to fourteen before", true, 5, 2005, 2015, 6, "10\u201314", 10, 14},
        {"one year before the survey", true, 1, 2014, 2015, 6, "1", 1, 1},
        {"fieldwork from 2014, mean interview in 2014", true, 5, 2015, 2014, 12, "0\u20134", 0, 4},
        {"mean interview in 2014, ten to fourteen before", true, 5, 2005, 2014, 12, "10\u201314", 10, 14},
        {"mean interview in 2014, one year before", true, 1, 2014, 2014, 12, "1", 1, 1},
        {"calendar five years", false, 5, 2010, 2015, 6, "2010\u20132014", 2010, 2014},
        {"calendar single year", false, 1, 2012, 2015, 6, "2012", 2012, 2012},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        SurveyFacts survey;
        survey.monthOfSurvey = row.meanMonth;
        survey.lastSurveyYear = 2015;
        survey.dateOfSurvey = row.meanYear + (row.meanMonth - 1) / 12.0;
        const double offset = periodReferenceTime(survey, row.interval, !row.yearsBefore);
        PeriodEstimate r{.year = row.year, .interval = row.interval};
        labelPeriod(r, offset, row.yearsBefore, survey);
        EXPECT_EQ(r.yearString, row.text);
        EXPECT_EQ(r.year, row.firstYear);
        EXPECT_EQ(r.lastYear, row.lastYear);
        EXPECT_DOUBLE_EQ(r.reference, row.year + offset);
    }
}

TEST(PeriodEstimate, Accessors) {
    MeasureTable means(NumProbabilityRows + 1, 2), sd(NumProbabilityRows + 1, 2);
    means(Q5q0, 1) = 0.085;
    sd(Q5q0, 1) = 0.006;
    RatioValues sr{};
    sr[GRNeo - GRNeo] = 1.3;
    InequityValues ineq{};
    ineq[LowHiDiff][Q5q0 - 1] = 0.07;
    ineq[ARPercent][Q5q0 - 1] = 0.41;
    ineq[LowHighRatio][Q5q0 - 1] = 2.4;
    StillbirthTable sb(NumStillBirthRows, 2, 3);
    sb(30, 0, 0) = 0.004;
    sb(46, 0, 0) = 0.5;
    // Without log scales the log still-birth tables are kept as 0.
    const StillbirthTable zero(NumStillBirthRows, 2, 3);
    PeriodEstimate r{.year = 2015, .means = means, .sd = sd, .sr = sr, .inequity_ = ineq,
                     .stillBirths = sb, .logStillBirths = zero, .seStillBirths = sb, .seLogStillBirths = zero,
                     .interval = 5};
    labelPeriod(r, 0, false, SurveyFacts{});
    EXPECT_DOUBLE_EQ(r.getEstimate(Q5q0, 1, Scale::Plain, true), 85);
    EXPECT_DOUBLE_EQ(r.getSE(Q5q0, 1, Scale::Plain, true), 6);
    EXPECT_DOUBLE_EQ(r.getEstimate(GRNeo, 0, Scale::Plain, true), 1.3);
    EXPECT_DOUBLE_EQ(r.getEstimate(None, 0, Scale::Plain, true), NoValue);
    EXPECT_DOUBLE_EQ(r.getEstimate(LowHiDif, 0, Scale::Plain, true), NoValue);
    EXPECT_DOUBLE_EQ(r.getEstimate(LowHiDiff, Q5q0, true), 70);
    EXPECT_DOUBLE_EQ(r.getEstimate(ARPercent, Q5q0, true), 41);
    EXPECT_DOUBLE_EQ(r.getEstimate(LowHighRatio, Q5q0, true), 2.4);
    EXPECT_DOUBLE_EQ(r.getEstimate(NoInequity, Q5q0, true), 0);
    EXPECT_DOUBLE_EQ(r.getStillbirths(30, 0, 0, true).estimate, 4);
    EXPECT_DOUBLE_EQ(r.getStillbirths(46, 0, 0, true).estimate, 0.5);  // weeks past 45 stay unscaled
    EXPECT_THROW(r.getEstimate(Q5q0, 1, Scale::Log, false), std::out_of_range);  // no log values kept
}

TEST(DirectRun, HundredBirthsInTenClusters) {
    // 100 births in 10 clusters of 10, the five deaths all in cluster 1: 1q0 = 0.05, and the
    // jackknife gives 0.9 * (0.05^2 + 9 * (0.05 - 5/90)^2) = 0.05^2.
    for (bool stratified : {true, false}) {
        SCOPED_TRACE(stratified ? "stratified" : "unstratified");
        RunState state;
        for (int i = 0; i < 100; ++i)
            state.records.push_back(birth(1392, 1362, i < 5, 2, 1, i / 10 + 1, 1));
        prepareDirectRun(state, {5});
        state.settings.stratifiedVariance = stratified;
        runDirectInterval(state, 5);
        const auto& results = state.periodResultLists[5];
        ASSERT_EQ(results.size(), 1u);
        EXPECT_NEAR(results[0].getEstimate(Q1q0, 0, Scale::Plain, true), 50, 1e-9);
        EXPECT_NEAR(results[0].getSE(Q1q0, 0, Scale::Plain, true), 50, 1e-9);
        EXPECT_NEAR(results[0].getSE(Q5q0, 0, Scale::Plain, true), 50, 1e-9);
        EXPECT_EQ(results[0].getSE(Neonatal, 0, Scale::Plain, true), 0);
        EXPECT_EQ(results[0].yearString, "0\u20134");
    }
}

TEST(DirectRun, SingleClusterStratumKeepsEveryStandardErrorFinite) {
    // stratum 2 has one cluster; the survey's last stratum too. Every SE stays finite and the
    // single clusters add nothing.
    RunState state;
    int cluster = 0;
    for (int stratum : {1, 1, 1, 2, 3, 3, 4}) {
        ++cluster;
        for (int i = 0; i < 10; ++i)
            state.records.push_back(birth(1392, 1362, i <= cluster % 3, 2, 1, cluster, stratum));
    }
    prepareDirectRun(state, {5});
    state.settings.stratifiedVariance = true;
    state.settings.logMeasures = true;
    EXPECT_EQ(state.clusterStrata.singleClusterStrata(), (std::vector<int>{2, 4}));
    runDirectInterval(state, 5);
    const auto& r = state.periodResultLists[5].at(0);
    for (MortalityMeasure m : {Q1q0, Q5q0, Neonatal}) {
        EXPECT_TRUE(std::isfinite(r.getSE(m, 0, Scale::Plain, false))) << m;
        EXPECT_TRUE(std::isfinite(r.getSE(m, 0, Scale::Log, false))) << m;
    }
    EXPECT_GT(r.getSE(Q1q0, 0, Scale::Plain, false), 0);
}

TEST(DirectRun, UnstratifiedStandardErrorsIgnoreTheStrata) {
    // The same records labelled as one stratum or as four strata of two clusters: without
    // stratified variance no stratum is reweighted, so the standard errors must agree.
    auto seOfU5MR = [](bool fourStrata, bool stratified) {
        RunState state;
        for (int i = 0; i < 800; ++i) {
            const int cluster = i % 8 + 1;
            state.records.push_back(birth(1392, 1392 - 1 - (i * 13) % 59, i % (5 + cluster) == 0, i % 24, 1,
                                              cluster, fourStrata ? (cluster + 1) / 2 : 1));
        }
        prepareDirectRun(state, {5});
        state.settings.stratifiedVariance = stratified;
        runDirectInterval(state, 5);
        return state.periodResultLists[5].at(0).getSE(Q5q0, 0, Scale::Plain, true);
    };
    EXPECT_NEAR(seOfU5MR(true, false), seOfU5MR(false, false), 1e-12);
    // Stratified variance does depend on them.
    EXPECT_GT(std::fabs(seOfU5MR(true, true) - seOfU5MR(false, true)), 1e-6);
}

TEST(DirectRun, PeriodsBeforeTheSurveyCentreOnTheMeanInterview) {
    // One history interviewed over five months from three first interviews. Each record's
    // windows count back from its own interview, so the estimates cannot change; the reference
    // dates must follow the mean interview date (the third month), wherever New Year falls.
    struct Row {
        const char* label;
        int firstInterview;
        double meanInterview;  // decimal year, each interview in the middle of its month
    } rows[] = {
        {"fieldwork within one year", 1386, 2015 + 7.5 / 12},                // June to October 2015
        {"across New Year, mean interview after it", 1380, 2015 + 1.5 / 12},  // December 2014 to April 2015
        {"across New Year, mean interview before it", 1377, 2014 + 10.5 / 12},  // September 2014 to January 2015
    };
    std::vector<PeriodEstimate> first;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunState state;
        state.records = fieldworkOfFiveMonths(row.firstInterview);
        prepareDirectRun(state, {5});
        state.settings.stratifiedVariance = true;
        runDirectInterval(state, 5);
        const auto& results = state.periodResultLists[5];
        ASSERT_GE(results.size(), 2u);
        static const char* const labels[] = {"0\u20134", "5\u20139"};
        for (std::size_t p = 0; p < 2; ++p) {
            const PeriodEstimate& r = results[p];
            EXPECT_NEAR(r.reference, row.meanInterview - 2.5 - 5.0 * p, 1e-9) << p;
            EXPECT_EQ(r.year, 5 * static_cast<int>(p));
            EXPECT_EQ(r.yearString, labels[p]);
        }
        if (first.empty()) {
            first = results;
            continue;
        }
        for (std::size_t p = 0; p < std::min(first.size(), results.size()); ++p)
            for (MortalityMeasure m : {Neonatal, Q1q0, Q5q0, Q4q1}) {
                EXPECT_EQ(results[p].getEstimate(m, 0, Scale::Plain, false), first[p].getEstimate(m, 0, Scale::Plain, false)) << p;
                EXPECT_EQ(results[p].getSE(m, 0, Scale::Plain, false), first[p].getSE(m, 0, Scale::Plain, false)) << p;
            }
    }
}

// The window shows a run's progress and answers clicks from this callback, so it must come
// during the replicate estimates and the standard errors, not once after the whole pass, and
// never report more than its total.
TEST(DirectRun, ProgressMovesThroughTheEstimatesAndStandardErrors) {
    const std::pair<const char*, ReplicateMethod> methods[] = {
        {"cluster sums", ReplicateMethod::ClusterSums},
        {"plain loop", ReplicateMethod::PlainLoop}};
    for (const auto& [label, method] : methods) {
        SCOPED_TRACE(label);
        RunState state;
        for (int i = 0; i < 100; ++i)
            state.records.push_back(birth(1392, 1332 + i % 50, i < 5, 2, 1, i / 10 + 1, 1));
        prepareDirectRun(state, {1});
        struct Call {
            int done, total;
            bool resultsReady;
        };
        std::vector<Call> calls;
        runDirectInterval(
            state, 1,
            [&](int interval, int done, int total) {
                EXPECT_EQ(interval, 1);
                calls.push_back({done, total, !state.periodResultLists[1].empty()});
            },
            method);
        const int periods = static_cast<int>(state.periodResultLists[1].size());
        ASSERT_GT(periods, 1);
        // Each period: its 11 replicate estimates (full sample, 10 clusters) and as many steps
        // for its standard errors.
        const int total = 2 * periods * 11;
        ASSERT_GT(calls.size(), 2u);
        int previous = 0, midEstimates = 0, midStandardErrors = 0;
        for (const Call& c : calls) {
            EXPECT_EQ(c.total, total);
            EXPECT_GT(c.done, previous);
            EXPECT_LE(c.done, c.total);
            previous = c.done;
            if (c.done < total / 2) ++midEstimates;
            if (c.done > total / 2 && c.done < total) ++midStandardErrors;
        }
        EXPECT_EQ(calls.back().done, total);
        EXPECT_GT(midEstimates, 1);
        EXPECT_GT(midStandardErrors, 0);
        EXPECT_FALSE(calls.front().resultsReady);  // reported before the standard errors end
    }
}

namespace {

/// Three clusters of one stratum, 20 births each a year before a June 2015 interview, the
/// factor's groups 1 and 2 in every cluster. Group 1 has a neonatal death in every cluster;
/// group 2 only in cluster 1, so the replicate without cluster 1 has no neonatal death of group
/// 2 and no log of its rate. stratumOf gives the stratum of each cluster.
RunState threeClustersWithTwoGroups(const std::function<int(int)>& stratumOf = [](int) { return 1; }) {
    RunState state;
    for (int cluster = 1; cluster <= 3; ++cluster)
        for (int i = 0; i < 20; ++i) {
            const int group = i % 2 + 1;
            const bool dead = (group == 1 && i < 2 * cluster) || (group == 2 && cluster == 1 && i < 4);
            state.records.push_back(birth(1386, 1374 - i % 5, dead, dead ? 0 : -99, 1, cluster, stratumOf(cluster), group));
        }
    prepareDirectRun(state, {5});
    state.settings.maxValueLabels = 2;
    return state;
}

}  // namespace

TEST(DirectRun, AStandardErrorThatCannotBeComputedIsMissing) {
    // One cluster, or one cluster in every stratum with stratified variance, leaves no replicate
    // that varies: the standard error used to be 0 (NMR 40.40 +- 0) and must be the missing
    // marker. Without stratified variance only the count of clusters matters, and a stratum of
    // one cluster among larger ones adds nothing (its SE stays a number).
    struct Row {
        const char* label;
        std::function<int(int)> clusterOf, stratumOf;
        bool stratified, missing;
    } rows[] = {
        {"one cluster, stratified", [](int) { return 1; }, [](int) { return 1; }, true, true},
        {"one cluster, unstratified", [](int) { return 1; }, [](int) { return 1; }, false, true},
        {"a cluster per stratum, stratified", [](int c) { return c; }, [](int c) { return c; }, true, true},
        {"a cluster per stratum, unstratified", [](int c) { return c; }, [](int c) { return c; }, false, false},
        {"a lonely cluster beside a stratum of two", [](int c) { return c; }, [](int c) { return c == 3 ? 2 : 1; },
         true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunState state = threeClustersWithTwoGroups();
        std::vector<CaseRecord> cases = state.records.cases();
        for (CaseRecord& c : cases) {
            const int cluster = c.cluster;
            c.cluster = row.clusterOf(cluster);
            c.stratum = row.stratumOf(cluster);
        }
        state.records = cases;
        prepareDirectRun(state, {5});
        state.settings.maxValueLabels = 2;
        state.settings.stratifiedVariance = row.stratified;
        state.settings.logMeasures = true;
        runDirectInterval(state, 5);
        const PeriodEstimate& r = state.periodResultLists[5].at(0);
        EXPECT_GT(r.getEstimate(Neonatal, 0, Scale::Plain, true), 0);
        for (bool log : {false, true})
            for (bool scale : {false, true}) {
                const double se = r.getSE(Neonatal, 1, log ? Scale::Log : Scale::Plain, scale);
                if (row.missing) {
                    EXPECT_EQ(se, NoValue) << log << scale;
                } else {
                    EXPECT_GT(se, 0) << log << scale;
                    EXPECT_LT(se, FailedSE) << log << scale;
                }
            }
    }
}

TEST(DirectRun, AReplicateWithoutALogLeavesTheLogStandardErrorMissing) {
    // Group 2 has no neonatal death without cluster 1, so that replicate has no log of its NMR.
    // The guard used to make the SE sqrt(1,000,000 + ...), printed as an SE of 1000.000.
    RunState state = threeClustersWithTwoGroups();
    state.settings.stratifiedVariance = true;
    state.settings.logMeasures = true;
    runDirectInterval(state, 5);
    const PeriodEstimate& r = state.periodResultLists[5].at(0);
    EXPECT_NEAR(r.getEstimate(Neonatal, 2, Scale::Log, true), std::log(2.0 / 30), 1e-12);  // 2 of its 30 births
    EXPECT_EQ(r.getSE(Neonatal, 2, Scale::Log, false), NoValue);
    EXPECT_EQ(r.getSE(Neonatal, 2, Scale::Log, true), NoValue);
    // The plain rate has its SE, and so has the log of group 1, dead in every cluster.
    EXPECT_GT(r.getSE(Neonatal, 2, Scale::Plain, true), 0);
    EXPECT_LT(r.getSE(Neonatal, 2, Scale::Plain, true), FailedSE);
    EXPECT_GT(r.getSE(Neonatal, 1, Scale::Log, true), 0);
    EXPECT_LT(r.getSE(Neonatal, 1, Scale::Log, true), FailedSE);
}

TEST(DirectRun, MeasuresNotComputedAreMissingOnBothScales) {
    // Without ages in days (and by person-months) nothing computes the early and late neonatal
    // rates, their ratios or the inequity measures built on them: they used to be 0 with SE 0
    // on the real scale (9999 with SE 1000 on the log scale).
    struct Row {
        const char* label;
        bool dayData;
        DirectEstimationKind method;
        CalculationKind calculation;
        bool missing;
    } rows[] = {
        {"months only, ratios", false, DhsEstimation, RatioCalculation, true},
        {"months only, inequity", false, DhsEstimation, WealthCalculation, true},
        {"person-months with days", true, TfdeEstimation, RatioCalculation, true},
        {"days", true, DhsEstimation, RatioCalculation, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        for (bool log : {false, true}) {
            RunState state = threeClustersWithTwoGroups();
            RunSettings& cs = state.settings;
            cs.stratifiedVariance = true;
            cs.logMeasures = log;
            state.diagnostics.hasDayData = row.dayData;
            cs.directEstimationType = row.method;
            cs.calculationType = row.calculation;
            runDirectInterval(state, 5);
            const PeriodEstimate& r = state.periodResultLists[5].at(0);
            for (MortalityMeasure m : {EarlyNeonatalRate, LateNeonatalRate})
                for (int v = 0; v <= 2; ++v) {
                    if (row.missing) {
                        EXPECT_EQ(r.getEstimate(m, v, log ? Scale::Log : Scale::Plain, true), NoValue) << m << v << log;
                        EXPECT_EQ(r.getSE(m, v, log ? Scale::Log : Scale::Plain, true), NoValue) << m << v << log;
                    } else if (!log) {
                        EXPECT_LT(r.getEstimate(m, v, log ? Scale::Log : Scale::Plain, true), 1000) << m << v;
                    }
                }
            if (row.calculation == RatioCalculation)
                for (MortalityMeasure m : {GRENMR, GRLNMR, ENMRNMR}) {
                    if (row.missing) {
                        EXPECT_EQ(r.getEstimate(m, 0, log ? Scale::Log : Scale::Plain, true), NoValue) << m << log;
                        EXPECT_EQ(r.getSE(m, 0, log ? Scale::Log : Scale::Plain, true), NoValue) << m << log;
                    } else {
                        EXPECT_NE(r.getEstimate(m, 0, log ? Scale::Log : Scale::Plain, true), NoValue) << m << log;
                    }
                }
            if (row.calculation == WealthCalculation)
                for (WealthMeasure k : {LowHiDiff, LowHighRatio, AttriRisk}) {
                    EXPECT_EQ(r.getEstimate(k, EarlyNeonatalRate, true), NoValue) << k;
                    EXPECT_EQ(r.getSE(k, LateNeonatalRate, true), NoValue) << k;
                }
        }
    }
}
