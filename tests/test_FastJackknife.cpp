// The replicates from per-cluster sums against the plain loop (one full pass per replicate) on
// generated surveys: every replicate value within 1e-12 relative (log values 1e-11) and every
// marker identical,
// for strata with one cluster, cluster ids that restart in each stratum and unsorted files,
// factors, wealth groups, ratios, logs, day data, pregnancy outcomes, both time modes and both
// methods.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <utility>

#include "core/IndirectEstimator.h"
#include "core/RunState.h"
#include "core/CenturyMonth.h"
#include "core/PeriodLists.h"
#include "core/DirectRun.h"
#include "core/DirectEstimator.h"
#include "surveygen.h"

using namespace kestrum;
using namespace kestrum::surveygen;

namespace {

// One configuration of the direct estimate. The method picks which plain pass is run, logs turns
// on both the log and the logit measures, and messyClusters rearranges the generated records
// before anything is computed.
struct Case {
    const char* label;
    bool yearsBefore;
    DirectEstimationKind method;
    FactorChoice factor;
    CalculationKind calc;
    bool logs, dayData, pregnancy, messyClusters, stratified;
};

/// Within `relative` of the larger value, or of 1 for values below 1: a difference such as
/// q1 - qn loses relative precision to cancellation while its absolute error stays tiny.
bool close(double a, double b, double relative) {
    // Equality comes first so that two equal markers pass, and two not-a-numbers count as the same
    // result. After this a marker on either side is a mismatch, however near the other value lies.
    if (a == b || (std::isnan(a) && std::isnan(b))) return true;
    if (isMarker(a) || isMarker(b)) return false;
    // The floor of 1 makes the bound absolute for small values: at 1e-12, 0.001 and 0.001 + 5e-13
    // agree although their relative difference is 5e-10.
    return std::fabs(a - b) <= relative * std::max({std::fabs(a), std::fabs(b), 1.0});
}

/// Logits magnify the relative error of x near 1 by 1/(1 - x), so the log families get 1e-11.
int compareValues(const std::vector<double>& a, const std::vector<double>& b, const char* what, int period, int rep,
                  double relative = 1e-12) {
    // Returning here keeps the loop from reading past the shorter vector, and the 1 makes the
    // caller's total of bad values fail too.
    if (a.size() != b.size()) {
        ADD_FAILURE() << what << " sizes differ";
        return 1;
    }
    int bad = 0;
    // The counter is raised just for values that are not close, and the first three of a call are
    // printed. The rest are still counted, so one broken table does not flood the output.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!close(a[i], b[i], relative) && bad++ < 3)
            ADD_FAILURE() << what << "[" << i << "] of period " << period << ", replicate " << rep << ": plain " << a[i]
                          << ", sums " << b[i];
    return bad;
}

// Joins the rows end to end, so an index in a failure message is a position in the joined list,
// not a column.
std::vector<double> flat(const InequityValues& t) {
    std::vector<double> v;
    for (const auto& row : t) v.insert(v.end(), row.begin(), row.end());
    return v;
}

/// The bits of each value, so that two not-a-numbers of the same bits compare equal.
std::vector<std::uint64_t> bitsOf(const std::vector<double>& values) {
    std::vector<std::uint64_t> bits(values.size());
    // Copying the bytes reads the bits without breaking the aliasing rules. The empty case is
    // skipped because data() may then be null. Compared this way, 0.0 and -0.0 differ, which ==
    // would hide.
    if (!values.empty()) std::memcpy(bits.data(), values.data(), values.size() * sizeof(double));
    return bits;
}

}  // namespace

// Each case goes through three checks on one survey: the per-cluster sums give the same bits
// however the work is split, they agree with the plain loop within a tolerance, and a whole run
// ends in the same standard errors.
TEST(ClusterSums, SameReplicatesAsThePlainLoop) {
    const Case cases[] = {
        {"years before, simple, no factor", true, DhsEstimation, FactorChoice::None, SimpleCalculation, false, false, false, false, true},
        {"calendar, sex ratios with logits", false, DhsEstimation, FactorChoice::Sex, RatioCalculation, true, false, false, false, true},
        {"day data and pregnancy losses", true, DhsEstimation, FactorChoice::Sex, RatioCalculation, true, true, true, false, true},
        {"wealth groups from the score", true, DhsEstimation, FactorChoice::WealthScore, WealthCalculation, false, false, false, false, true},
        {"quintiles, messy clusters", false, DhsEstimation, FactorChoice::WealthQuintile, WealthCalculation, true, false, true, true, true},
        {"person-months, years before", true, TfdeEstimation, FactorChoice::Sex, RatioCalculation, true, false, false, true, true},
        {"person-months, calendar, unstratified", false, TfdeEstimation, FactorChoice::Residence, SimpleCalculation, false, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SurveyDesign design;
        // The seed is fixed, so a failing case can be run again on the same survey.
        design.seed = 91;
        design.clusters = 24;
        design.strata = 6;
        design.birthsPerCluster = 60;
        design.historyYears = 14;
        design.dayData = c.dayData;
        if (c.pregnancy) {
            design.stillBirthShare = 0.03;
            design.miscarriageShare = 0.05;
            design.abortionShare = 0.02;
        }
        const GeneratedSurvey s = generateSurvey(design);
        RunState state;
        loadIntoRunState(s, state, c.factor);
        RunSettings& cs = state.settings;
        // Periods of two years. The literal 2 passed to the calls below, and the index into
        // periodResultLists, must change together with this.
        cs.periods = PeriodSettings{2};
        cs.periodsBeforeSurvey = c.yearsBefore;
        cs.includeFirstYear = true;
        cs.stratifiedVariance = c.stratified;
        cs.directEstimationType = c.method;
        cs.calculationType = c.calc;
        cs.logMeasures = c.logs;
        cs.logitMeasures = c.logs;
        cs.produceSB = c.pregnancy;
        cs.reportSB = StillbirthReportAll;
        if (c.messyClusters) {
            // Ids restarting in every stratum, one stratum of a single cluster, and a file that is
            // not sorted by cluster.
            std::vector<CaseRecord> cases = state.records.cases();
            // Leaves the ids 0 to 2 in every stratum, so an id names a cluster only together with
            // its stratum: clusters 4 and 7 both become 1.
            for (CaseRecord& rec : cases) rec.cluster %= 3;
            // Moves one cluster into stratum 99, where it is alone. This makes the stratum of a
            // single cluster.
            for (CaseRecord& rec : cases)
                if (rec.stratum == 1 && rec.cluster == 1) rec.stratum = 99;
            std::reverse(cases.begin(), cases.end());
            // Puts the even birth dates before the odd ones, which splits a cluster's records into
            // separate stretches of the file. The partition is stable, so the order is the same on
            // each run.
            std::stable_partition(cases.begin(), cases.end(), [](const CaseRecord& r) { return r.dob % 2 == 0; });
            state.records = cases;
            // Strata, ids and order have just changed, so the clusters are placed again before
            // clusterStrata is used.
            placeRecordsInClusters(state.records, state.clusterStrata, state.settings, state.diagnostics);
            // Without such a stratum the case would pass while no longer testing what it is for.
            ASSERT_FALSE(state.clusterStrata.singleClusterStrata().empty());
        }
        const int lastYear = runLastYear(cs, state.diagnostics);
        // Start and last year are worked out once and handed to both ways of computing, so a
        // difference in results cannot come from different periods.
        const int start = periodStartYear(cs.periodsBeforeSurvey, true, yearOfCenturyMonth(state.diagnostics.firstSurveyDate),
                                                       yearOfCenturyMonth(state.diagnostics.lastSurveyDate),
                                                       yearOfCenturyMonth(state.diagnostics.earliestBirth), 2,
                                                       yearOfCenturyMonth(state.diagnostics.lastSurveyDate));
        const bool preg = state.diagnostics.hasPregnancy;
        // Made once, before the replicate weights are set. The plain loop relies on each pass
        // seeing the weights that state.records holds at that moment.
        DirectEstimator est(cs, state.diagnostics, state.records);

        ReplicateLists plain = createPeriodLists(2, cs, state.diagnostics);
        // One full pass over the records that adds the results of one replicate to the plain
        // lists. The person-months calculation takes no pregnancy flag.
        auto pass = [&](int replicate) {
            if (c.method == DhsEstimation) est.baseCalc(plain, start, lastYear, 2, cs.periodsBeforeSurvey, true, replicate, preg);
            else est.baseCalcTD(plain, start, lastYear, 2, cs.periodsBeforeSurvey, true, replicate);
        };
        // Replicate 0 is the full sample, so the replicate fields must be cleared before its pass.
        resetReplicateFields(state);
        pass(0);
        // Cluster k belongs to replicate k + 1, since 0 is taken by the full sample. The weights
        // must be set before each pass, which reads them.
        for (int k = 0; k < state.clusterStrata.size(); ++k) {
            setReplicateWeights(state.records, state.clusterStrata, k, cs.stratifiedVariance);
            pass(k + 1);
        }
        // Clears what the last replicate left in the records; otherwise the per-cluster sums would
        // start from its weights instead of the full sample.
        resetReplicateFields(state);
        // Each call fills fresh lists, so results of different splits never mix. The two estimator
        // fields keep their values between calls and are therefore set each time.
        auto allReplicates = [&](std::size_t periodsPerWalk, unsigned threads) {
            ReplicateLists lists = createPeriodLists(2, cs, state.diagnostics);
            est.periodsPerWalk = periodsPerWalk;
            est.walkThreads = threads;
            est.allReplicatesCalc(lists, start, lastYear, 2, cs.periodsBeforeSurvey, true, preg, state.clusterStrata,
                                  cs.stratifiedVariance);
            return lists;
        };
        // One period per walk on one thread is the reference for the splits below, and later the
        // side compared with the plain loop.
        const ReplicateLists sums = allReplicates(1, 1);
        // The periods' sums made in one walk, or in walks of three, and by threads that share a
        // walk, are those made one walk a period, bit for bit: each cell adds the same amounts
        // in the same order.
        const std::pair<std::size_t, unsigned> walks[] = {{3, 1}, {1000, 1}, {1000, 3}, {3, 2}, {1, 4}};
        // A limit of 1000 is far above the number of two-year periods in a 14-year history. The
        // pair {1, 4} gives a walk more threads than periods.
        for (const auto& [periodsPerWalk, threads] : walks) {
            SCOPED_TRACE("periods per walk " + std::to_string(periodsPerWalk) + ", threads " + std::to_string(threads));
            const ReplicateLists together = allReplicates(periodsPerWalk, threads);
            ASSERT_EQ(sums.size(), together.size());
            for (std::size_t p = 0; p < sums.size(); ++p) {
                // Stops the test here if the sizes differ, since the loop below indexes both lists
                // by the length of the first.
                ASSERT_EQ(sums[p].size(), together[p].size());
                for (std::size_t r = 0; r < sums[p].size(); ++r) {
                    const ReplicateResult& a = sums[p][r];
                    const ReplicateResult& b = together[p][r];
                    EXPECT_EQ(a.replicate, b.replicate);
                    // Bits are compared rather than values: even a last-digit difference would
                    // show that amounts were added in another order.
                    EXPECT_EQ(bitsOf(a.resArray.raw()), bitsOf(b.resArray.raw())) << "period " << p << ", replicate " << r;
                    EXPECT_EQ(bitsOf(a.logResArray.raw()), bitsOf(b.logResArray.raw()));
                    EXPECT_EQ(bitsOf({a.ratioArray.begin(), a.ratioArray.end()}), bitsOf({b.ratioArray.begin(), b.ratioArray.end()}));
                    EXPECT_EQ(bitsOf(flat(a.inequity_)), bitsOf(flat(b.inequity_)));
                    EXPECT_EQ(bitsOf(a.stillBirths.raw()), bitsOf(b.stillBirths.raw()));
                }
            }
        }

        ASSERT_EQ(plain.size(), sums.size());
        int bad = 0, compared = 0;
        // List 0 is left out of this comparison, while the bitwise one above includes it.
        for (std::size_t p = 1; p < plain.size(); ++p) {
            ASSERT_EQ(plain[p].size(), sums[p].size());
            if (plain[p].empty()) continue;  // lists beyond the periods of the history
            // The full sample plus one replicate per cluster. An exact count catches a replicate
            // missing from both ways, which comparing their sizes alone would not.
            ASSERT_EQ(plain[p].size(), static_cast<std::size_t>(state.clusterStrata.size()) + 1);
            for (std::size_t r = 0; r < plain[p].size(); ++r) {
                const ReplicateResult& a = plain[p][r];
                const ReplicateResult& b = sums[p][r];
                EXPECT_EQ(a.replicate, b.replicate);
                const int P = static_cast<int>(p), R = static_cast<int>(r);
                bad += compareValues(a.resArray.raw(), b.resArray.raw(), "probabilities", P, R);
                // Measures on a log scale get the wider bound; the plain ones keep the default of
                // 1e-12.
                bad += compareValues(a.logResArray.raw(), b.logResArray.raw(), "logs", P, R, 1e-11);
                bad += compareValues({a.ratioArray.begin(), a.ratioArray.end()}, {b.ratioArray.begin(), b.ratioArray.end()}, "ratios", P, R);
                bad += compareValues({a.logRatioArray.begin(), a.logRatioArray.end()},
                                     {b.logRatioArray.begin(), b.logRatioArray.end()}, "log ratios", P, R, 1e-11);
                bad += compareValues(flat(a.inequity_), flat(b.inequity_), "inequity", P, R);
                bad += compareValues(a.stillBirths.raw(), b.stillBirths.raw(), "still births", P, R);
                bad += compareValues(a.logStillBirths.raw(), b.logStillBirths.raw(), "still-birth logs", P, R, 1e-11);
                ++compared;
            }
        }
        EXPECT_EQ(bad, 0);
        // Guards against a pass that compared next to nothing because the lists were empty. It
        // counts pairs of period and replicate: with 25 replicates, four periods give 100 and
        // fail, five give 125.
        EXPECT_GT(compared, 100);

        // The whole run gives the same standard errors either way.
        runDirectInterval(state, 2, {}, ReplicateMethod::PlainLoop);
        // A copy, not a reference, because the next run writes its results to the same list.
        const auto reference = state.periodResultLists[2];
        // The same run with the method left at its default.
        runDirectInterval(state, 2);
        ASSERT_EQ(reference.size(), state.periodResultLists[2].size());
        for (std::size_t p = 0; p < reference.size(); ++p)
            for (int m = Neonatal; m <= Q15q5; ++m) {
                const double x = reference[p].getSE(static_cast<MortalityMeasure>(m), 0, Scale::Plain, false);
                const double y = state.periodResultLists[2][p].getSE(static_cast<MortalityMeasure>(m), 0, Scale::Plain, false);
                // The bound is absolute up to a standard error of 1 and relative above it: at 12
                // it allows 1.2e-9.
                EXPECT_NEAR(x, y, 1e-10 * std::max(1.0, x)) << "period " << p << ", measure " << m;
            }
    }
}

// --- summary birth histories: replicate sums from stratum totals against the plain re-summing ---

namespace {

// One configuration of the summary birth history run. A factorValues of 0 means no factor; strata
// must be at least 2, because summaryWomen takes a remainder by strata - 1.
struct IndirectCase {
    const char* name;
    bool byAge;
    bool stratified;
    bool logScale;
    int factorValues;
    int clusters;
    int strata;
};

/// women in clusters numbered out of order; the last stratum holds one cluster, and the only
/// women of the highest factor value live in cluster 2, so some replicates lose a whole column.
std::vector<CaseRecord> summaryWomen(const IndirectCase& c) {
    std::vector<CaseRecord> women;
    // The fixed seed gives the fast and the plain run the same women, though each builds its own
    // list.
    std::mt19937 rng(77);
    std::poisson_distribution<int> births(0.7);
    std::bernoulli_distribution dies(0.1);
    for (int k = 0; k < c.clusters; ++k) {
        // Steps of 37 visit each id once as long as the number of clusters is no multiple of 37.
        // With 60 clusters the ids begin 1, 38, 15 + 1 = 16.
        const int id = (k * 37) % c.clusters + 1;
        // The last cluster gets the highest stratum to itself and the others rotate through the
        // rest. With 12 clusters in two strata, eleven share stratum 1 and one is alone in stratum
        // 2.
        const int stratum = k == c.clusters - 1 ? c.strata : 1 + k % (c.strata - 1);
        for (int i = 0; i < 25; ++i) {
            const int g = 1 + static_cast<int>(rng() % 7);
            int born[2] = {0, 0}, dead[2] = {0, 0};
            for (int s = 0; s < 2; ++s) {
                // A woman in group g gets the sum of g draws for each sex, so births rise with the
                // group: 0.7 on average in group 1, 4.9 in group 7.
                for (int b = 0; b < g; ++b) born[s] += births(rng);
                // One draw per birth, so deaths cannot exceed births.
                for (int b = 0; b < born[s]; ++b) dead[s] += dies(rng);
            }
            // Draws from all values but the highest: 1 or 2 when there are three. The max keeps
            // the divisor at 1 when there is no factor or a single value, and every woman then
            // gets factor 1.
            int factor = 1 + static_cast<int>(rng() % std::max(1, c.factorValues - 1));
            // Only the first five women of cluster 2 get the highest value, so leaving that
            // cluster out empties the value's column.
            if (c.factorValues > 1 && id == 2 && i < 5) factor = c.factorValues;
            women.emplace_back(CaseRecord{.weight = 0.5 + (rng() % 100) / 50.0,
                                          .interviewDate = 1386,
                                          .cluster = id,
                                          .stratum = stratum,
                                          .factor = factor,
                                          .womanAge = g,
                                          .deadBoys = dead[0],
                                          .deadGirls = dead[1],
                                          .birthsBoys = born[0],
                                          .birthsGirls = born[1]});
        }
    }
    return women;
}

// Takes one case from women to replicates and standard errors. The state must be fresh, because
// the factor labels are appended to whatever the list already holds.
void runSummary(RunState& state, const IndirectCase& c, ReplicateMethod method) {
    RunSettings& cs = state.settings;
    // Comes before the assignments so that the case's own settings have the last word.
    cs.prepareControlSet();
    cs.analysisToDo = c.byAge ? AOW : TSFB;
    cs.cebsIsAge = c.byAge;
    cs.stratifiedVariance = c.stratified;
    cs.logMeasures = c.logScale;
    cs.maxValueLabels = c.factorValues;
    for (int v = 1; v <= c.factorValues; ++v)
        cs.thisValueList.push_back({std::to_string(v), v, std::to_string(v), false});
    state.records = summaryWomen(c);
    IndirectEstimator::ClusterAggregation built =
        IndirectEstimator::buildClusterAggregates(state.records, cs, state.diagnostics);
    state.clusterAggregateList = std::move(built.clusters);
    state.stratumList = std::move(built.strata);
    // Must follow the two moves, as it works on the lists now held by the state, and come before
    // the replicates, which are computed from the adjusted clusters.
    IndirectEstimator::adjustClusterAggregates(state.clusterAggregateList, state.stratumList);
    state.indirect = IndirectEstimator::runCEBCSReplicates(state.clusterAggregateList,
                                                           static_cast<int>(state.stratumList.size()), cs, {}, method);
}

/// Every value of two nested containers of long doubles: equal, or within 1e-12 of each other
/// relative to the larger (a marker on one side only never passes).
template <typename T>
void expectClose(const T& fast, const T& plain, const std::string& where, int& failures) {
    // The branch is chosen at compile time because a long double has no size() or index.
    // Containers of any depth recurse until they reach the numbers.
    if constexpr (std::is_same_v<T, long double>) {
        const long double scale = std::max(std::fabs(fast), std::fabs(plain));
        // Written as "not within" so that a not-a-number counts as a failure, even when both sides
        // are one. Unlike close() there is no floor of 1: a zero matches nothing but zero.
        if (fast != plain && !(std::fabs(fast - plain) <= 1e-12L * scale)) {
            // The counter is shared by all calls of a case, so five messages are printed per case
            // while every mismatch is counted.
            if (++failures <= 5)
                ADD_FAILURE() << where << ": fast " << static_cast<double>(fast) << " plain " << static_cast<double>(plain);
        }
    } else {
        // A size mismatch ends just this level of the recursion. It fails the test by itself and
        // is not added to failures.
        ASSERT_EQ(fast.size(), plain.size()) << where;
        for (std::size_t i = 0; i < fast.size(); ++i)
            expectClose(fast[i], plain[i], where + "[" + std::to_string(i) + "]", failures);
    }
}

}  // namespace

TEST(IndirectClusterSums, EveryReplicateAndStandardErrorAsThePlainLoop) {
    const IndirectCase cases[] = {
        {"by age, stratified, factor", true, true, false, 3, 60, 8},
        {"by age, unstratified", true, false, false, 0, 40, 5},
        {"time since first birth, stratified, log", false, true, true, 2, 50, 6},
        {"by age, log, two strata", true, true, true, 2, 12, 2},
    };
    for (const IndirectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Two separate states, so neither run sees lists or settings left by the other.
        RunState fast, plain;
        runSummary(fast, c, ReplicateMethod::ClusterSums);
        runSummary(plain, c, ReplicateMethod::PlainLoop);
        ASSERT_EQ(fast.indirect.replicates.size(), plain.indirect.replicates.size());
        // The full sample and one replicate per cluster, so 61 for the 60 clusters of the first
        // case.
        ASSERT_EQ(fast.indirect.replicates.size(), static_cast<std::size_t>(c.clusters) + 1);
        int failures = 0;
        for (std::size_t r = 0; r < fast.indirect.replicates.size(); ++r) {
            const auto& F = fast.indirect.replicates[r];
            const auto& P = plain.indirect.replicates[r];
            // Each message names the replicate, the table and the path of indices to the value,
            // such as "item 3 q5[1][0][2]".
            const std::string item = "item " + std::to_string(r);
            expectClose(F.rawEstimates(), P.rawEstimates(), item + " raw", failures);
            expectClose(F.q5Estimates(), P.q5Estimates(), item + " q5", failures);
            expectClose(F.q1Estimates(), P.q1Estimates(), item + " q1", failures);
            expectClose(F.timeLocations(), P.timeLocations(), item + " time", failures);
            expectClose(F.averageQ5(), P.averageQ5(), item + " average q5", failures);
            expectClose(F.averageQ1(), P.averageQ1(), item + " average q1", failures);
            expectClose(F.inequity(), P.inequity(), item + " inequity", failures);
            expectClose(F.ineqAverage(), P.ineqAverage(), item + " inequity average", failures);
        }
        // The standard errors are checked on their own, since small differences between replicates
        // can grow when their spread is taken.
        expectClose(fast.indirect.se.q5, plain.indirect.se.q5, "SE q5", failures);
        expectClose(fast.indirect.se.q1, plain.indirect.se.q1, "SE q1", failures);
        expectClose(fast.indirect.se.averageQ5, plain.indirect.se.averageQ5, "SE average q5", failures);
        expectClose(fast.indirect.se.averageQ1, plain.indirect.se.averageQ1, "SE average q1", failures);
        expectClose(fast.indirect.se.inequity, plain.indirect.se.inequity, "SE inequity", failures);
        expectClose(fast.indirect.se.inequityAverage, plain.indirect.se.inequityAverage, "SE inequity average", failures);
        EXPECT_EQ(failures, 0);
        EXPECT_EQ(fast.indirect.modelError, plain.indirect.modelError);
        if (c.factorValues > 1) {
            // The replicate without cluster 2 has no women of the last factor value: exactly none.
            bool emptied = false;
            // The highest factor value sits at index factorValues + 2: 5 for three values, 4 for
            // two. The test is for exactly 0 because taking a cluster away from a total could
            // leave a tiny remainder, which would then look like a real estimate.
            for (const auto& E : fast.indirect.replicates)
                emptied = emptied || E.q5Estimates()[static_cast<std::size_t>(c.factorValues) + 2][0][2] == 0;
            EXPECT_TRUE(emptied);
        }
    }
}
