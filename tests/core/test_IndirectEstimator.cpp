// The indirect method on summary birth histories: cluster aggregates of women, the jackknife
// sums and factors of the replicates, the derived estimates of a replicate, the standard errors
// with their markers, the children-ever-born table and the wealth groups of women. Expected
// values are hand computations on fixtures of a few women in two to five clusters.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/IndirectEstimator.h"
#include "core/RunState.h"

using namespace kestrum;

namespace {

/// A woman of group womage (1-based) with sons and daughters born and dead.
CaseRecord woman(double weight, int cluster, int stratum, int womage, int sonsBorn, int daughtersBorn, int sonsDead,
            int daughtersDead, int factor = 0, double wealth = 0) {
    return CaseRecord{.weight = weight,
                      .interviewDate = 1386,
                      .cluster = cluster,
                      .stratum = stratum,
                      .factor = factor,
                      .womanAge = womage,
                      .deadBoys = sonsDead,
                      .deadGirls = daughtersDead,
                      .birthsBoys = sonsBorn,
                      .birthsGirls = daughtersBorn,
                      .score = wealth};
}

RunSettings ageSettings(int maxValueLabels = 0, bool presorted = false) {
    RunSettings cs;
    cs.analysisToDo = AOW;
    cs.cebsIsAge = true;
    cs.maxValueLabels = maxValueLabels;
    cs.presorted = presorted;
    for (int v = 1; v <= maxValueLabels; ++v) cs.thisValueList.push_back({std::to_string(v), v, "Value " + std::to_string(v), false});
    return cs;
}

struct Built {
    std::vector<ClusterAggregates> aggregates;
    std::vector<StratumClusters> strata;
    FileDiagnostics dg;
};

Built build(const std::vector<CaseRecord>& women, const RunSettings& cs) {
    Built b;
    IndirectEstimator::ClusterAggregation built = IndirectEstimator::buildClusterAggregates(women, cs, b.dg);
    b.aggregates = std::move(built.clusters);
    b.strata = std::move(built.strata);
    return b;
}

/// Estimates of one replicate with every 5q0 and 1q0 cell of every column at q5, the cells of
/// group 2 and 3 of the given columns changed, and time locations 0.
ReplicateEstimatesFromAggregates replicate(int maxFactor, bool byAge, const RunSettings& cs,
                                           const std::vector<std::pair<int, long double>>& columnValue,
                                           long double q5 = 0.1L, bool produceLog = false) {
    FamilyAgeValues zero{};
    ReplicateFamilyAgeValues Q5(static_cast<std::size_t>(maxFactor + 3), zero);
    for (auto& col : Q5)
        for (auto& fam : col) fam.fill(q5);
    for (auto [c, v] : columnValue)
        for (auto& fam : Q5[static_cast<std::size_t>(c)]) fam.fill(v);
    ReplicateFamilyAgeValues Q1 = Q5, raw = Q5, time(Q5.size(), zero);
    return ReplicateEstimatesFromAggregates(raw, Q5, Q1, time, byAge, produceLog, maxFactor, cs);
}

}  // namespace

TEST(ClusterAggregates, TwoWomenOfOneCluster) {
    // Weights 1.5 and 2, aged 20-24, (sons, daughters born, sons, daughters dead) = (2, 1, 1, 0)
    // and (0, 2, 0, 1).
    const Built b = build({woman(1.5, 7, 1, 2, 2, 1, 1, 0), woman(2, 7, 1, 2, 0, 2, 0, 1)}, ageSettings());
    ASSERT_EQ(b.aggregates.size(), 1u);
    const ClusterAggregates& a = b.aggregates[0];
    EXPECT_DOUBLE_EQ(a.women()(1, 0), 3.5);
    EXPECT_DOUBLE_EQ(a.women()(1, 1), 0);   // boys and girls share the women of the total
    EXPECT_DOUBLE_EQ(a.women()(1, 2), 0);
    EXPECT_DOUBLE_EQ(a.everBorn()(1, 0), 8.5);
    EXPECT_DOUBLE_EQ(a.everBorn()(1, 1), 3);
    EXPECT_DOUBLE_EQ(a.everBorn()(1, 2), 5.5);
    EXPECT_DOUBLE_EQ(a.nowDead()(1, 0), 3.5);
    EXPECT_DOUBLE_EQ(a.nowDead()(1, 1), 1.5);
    EXPECT_DOUBLE_EQ(a.nowDead()(1, 2), 2);
    EXPECT_DOUBLE_EQ(static_cast<double>(a.sumWeight()), 3.5);
    EXPECT_DOUBLE_EQ(a.adjustment(), 1.0);
    EXPECT_EQ(a.clusterID(), 7);
}

TEST(ClusterAggregates, FactorColumnsAndSkippedWomen) {
    struct Row {
        const char* label;
        CaseRecord w;
        int maxValueLabels;
        std::vector<int> columnsWithWomen;
    } rows[] = {
        {"factor value 2 of 3", woman(1, 1, 1, 3, 1, 1, 0, 0, 2), 3, {0, 4}},
        {"no factor", woman(1, 1, 1, 3, 1, 1, 0, 0, 0), 0, {0}},
        {"factor value above the labels", woman(1, 1, 1, 3, 1, 1, 0, 0, 4), 3, {0}},
        {"negative count", woman(1, 1, 1, 3, -1, 1, 0, 0, 1), 3, {}},
        // A missing factor keeps the woman in the totals, as a birth of the direct side.
        {"missing factor", woman(1, 1, 1, 3, 1, 1, 0, 0, -99), 3, {0}},
        {"group above 45-49", woman(1, 1, 1, 8, 1, 1, 0, 0, 1), 3, {}},
        {"group 0", woman(1, 1, 1, 0, 1, 1, 0, 0, 1), 3, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const Built b = build({row.w}, ageSettings(row.maxValueLabels));
        // A woman who adds nothing opens no cluster: it would count in the k of its stratum.
        ASSERT_EQ(b.aggregates.size(), row.columnsWithWomen.empty() ? 0u : 1u);
        EXPECT_EQ(b.dg.numClusters, static_cast<int>(b.aggregates.size()));
        if (b.aggregates.empty()) continue;
        const Table2& W = b.aggregates[0].women();
        ASSERT_EQ(W.cols(), row.maxValueLabels + 3);
        for (int c = 0; c < W.cols(); ++c) {
            double women = 0;
            for (int g = 0; g < 7; ++g) women += W(g, c);
            const bool expected =
                std::find(row.columnsWithWomen.begin(), row.columnsWithWomen.end(), c) != row.columnsWithWomen.end();
            EXPECT_EQ(women, expected ? 1.0 : 0.0) << "column " << c;
        }
        // Born children follow the women: the sex columns with the total.
        EXPECT_EQ(b.aggregates[0].everBorn()(2, 1), 1.0);
    }
    // By duration a group beyond 20-24 has no row: the woman adds nothing.
    RunSettings tsfb = ageSettings();
    tsfb.analysisToDo = TSFB;
    EXPECT_TRUE(build({woman(1, 1, 1, 6, 1, 1, 0, 0)}, tsfb).aggregates.empty());
    EXPECT_EQ(build({woman(1, 1, 1, 5, 1, 1, 0, 0)}, tsfb).aggregates.at(0).women()(4, 0), 1.0);
}

TEST(ClusterAggregates, ClustersAndStrataInOrderOfFirstAppearance) {
    struct Row {
        const char* label;
        std::vector<std::pair<int, int>> strataClusters;   // per woman
        bool presorted;
        std::vector<int> clusterIds, seq, position, strataIds;
        std::vector<std::vector<int>> clusterLists;
    } rows[] = {
        // Strata A, A, B with clusters 1, 2, 3.
        {"strata A A B", {{1, 1}, {1, 2}, {2, 3}}, false, {1, 2, 3}, {0, 0, 1}, {0, 1, 0}, {1, 2}, {{1, 2}, {3}}},
        // A cluster that comes back is the same cluster, unless the data are presorted.
        {"cluster comes back", {{1, 1}, {1, 1}, {1, 2}, {1, 1}}, false, {1, 2}, {0, 0}, {0, 1}, {1}, {{1, 2}}},
        {"cluster comes back, presorted", {{1, 1}, {1, 1}, {1, 2}, {1, 1}}, true, {1, 2, 1}, {0, 0, 0}, {0, 1, 2},
         {1}, {{1, 2, 1}}},
        // A change of stratum without a change of cluster id opens a new cluster.
        {"same cluster id in two strata", {{1, 5}, {2, 5}}, false, {5, 5}, {0, 1}, {0, 0}, {1, 2}, {{5}, {5}}},
        {"stratum comes back", {{1, 1}, {2, 2}, {1, 3}}, false, {1, 2, 3}, {0, 1, 0}, {0, 0, 1}, {1, 2}, {{1, 3}, {2}}},
        {"stratum comes back, presorted", {{1, 1}, {2, 2}, {1, 3}}, true, {1, 2, 3}, {0, 1, 2}, {0, 0, 0}, {1, 2, 1},
         {{1}, {2}, {3}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::vector<CaseRecord> women;
        for (auto [s, c] : row.strataClusters) women.push_back(woman(1, c, s, 2, 1, 0, 0, 0));
        const Built b = build(women, ageSettings(0, row.presorted));
        ASSERT_EQ(b.aggregates.size(), row.clusterIds.size());
        for (std::size_t i = 0; i < b.aggregates.size(); ++i) {
            EXPECT_EQ(b.aggregates[i].clusterID(), row.clusterIds[i]) << i;
            EXPECT_EQ(b.aggregates[i].stratumIndex(), row.seq[i]) << i;
            EXPECT_EQ(b.aggregates[i].clusterPosition(), row.position[i]) << i;
        }
        ASSERT_EQ(b.strata.size(), row.strataIds.size());
        for (std::size_t s = 0; s < b.strata.size(); ++s) {
            EXPECT_EQ(b.strata[s].stratum(), row.strataIds[s]);
            EXPECT_EQ(b.strata[s].clusterList(), row.clusterLists[s]);
        }
        EXPECT_EQ(b.dg.numStrata, static_cast<int>(row.strataIds.size()));
        EXPECT_EQ(b.dg.numClusters, static_cast<int>(row.clusterIds.size()));
        double women_ = 0;
        for (const auto& a : b.aggregates) women_ += a.women()(1, 0);
        EXPECT_EQ(women_, static_cast<double>(row.strataClusters.size()));
    }
}

TEST(ClusterAggregates, Labels) {
    struct Row {
        int index;
        AnalysisKind kind;
        const char* label;
    } rows[] = {{7, AOW, "25-34"}, {0, AOW, "15-19"}, {5, TSFB, "10-19"}, {4, TSFB, "20-24"}, {3, FBH, ""}};
    for (const Row& row : rows) EXPECT_EQ(IndirectEstimator::groupLabel(row.index, row.kind), row.label) << row.index;
    EXPECT_THROW(IndirectEstimator::groupLabel(8, AOW), std::out_of_range);
    EXPECT_THROW(IndirectEstimator::groupLabel(6, TSFB), std::out_of_range);

    RunSettings cs = ageSettings(3);
    for (auto [c, label] : std::vector<std::pair<int, std::string>>{{0, "Total"}, {1, "Boys"}, {2, "Girls"}, {4, "Value 2"}})
        EXPECT_EQ(IndirectEstimator::factorValueLabel(c, cs), label);
    EXPECT_THROW(IndirectEstimator::factorValueLabel(6, cs), std::out_of_range);
    EXPECT_TRUE(IndirectEstimator::isColumnVisible(1, false));
    EXPECT_FALSE(IndirectEstimator::isColumnVisible(2, true));
    EXPECT_TRUE(IndirectEstimator::isColumnVisible(0, true));
    EXPECT_TRUE(IndirectEstimator::isColumnVisible(3, true));
}

// Two strata: A with clusters 1, 2 (k = 2) and B with clusters 3, 4, 5 (k = 3); one woman aged
// 20-24 per cluster with 2, 4, 1, 3 and 5 sons.
struct JackknifeFixture {
    Built b;
    JackknifeFixture() {
        const int sons[5] = {2, 4, 1, 3, 5};
        std::vector<CaseRecord> women;
        for (int i = 0; i < 5; ++i) women.push_back(woman(1, i + 1, i < 2 ? 1 : 2, 2, sons[i], 0, 0, 0));
        b = build(women, ageSettings());
    }
};

TEST(IndirectJackknife, ClusterFactorsFollowTheDirectSide) {
    JackknifeFixture fx;
    EXPECT_TRUE(IndirectEstimator::adjustClusterAggregates(fx.b.aggregates, fx.b.strata).empty());
    const double adjustment[5] = {2, 2, 1.5, 1.5, 1.5};
    const double back[5] = {0.5, 0.5, 2.0 / 3, 2.0 / 3, 2.0 / 3};
    for (int i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(fx.b.aggregates[static_cast<std::size_t>(i)].adjustment(), adjustment[i]) << i;
        EXPECT_DOUBLE_EQ(fx.b.aggregates[static_cast<std::size_t>(i)].backadjustment(), back[i]) << i;
    }
    RunSettings cs;
    cs.stratifiedVariance = true;
    const std::vector<double> stratified = IndirectEstimator::replicateVarianceFactors(fx.b.aggregates, cs);
    ASSERT_EQ(stratified.size(), 6u);
    for (int r = 1; r <= 5; ++r) EXPECT_DOUBLE_EQ(stratified[static_cast<std::size_t>(r)], back[r - 1]);
    // Without stratified variance every cluster is one of all five.
    cs.stratifiedVariance = false;
    const std::vector<double> plain = IndirectEstimator::replicateVarianceFactors(fx.b.aggregates, cs);
    for (int r = 1; r <= 5; ++r) EXPECT_DOUBLE_EQ(plain[static_cast<std::size_t>(r)], 0.8);

    // A stratum of one cluster: factor 1, no variance, and its id for the log note.
    Built single = build({woman(1, 1, 1, 2, 1, 0, 0, 0), woman(1, 2, 1, 2, 1, 0, 0, 0), woman(1, 9, 4, 2, 1, 0, 0, 0)},
                         ageSettings());
    EXPECT_EQ(IndirectEstimator::adjustClusterAggregates(single.aggregates, single.strata), std::vector<int>{4});
    EXPECT_DOUBLE_EQ(single.aggregates[2].adjustment(), 1.0);
    EXPECT_DOUBLE_EQ(single.aggregates[2].backadjustment(), 0.0);
}

TEST(IndirectJackknife, ReplicateSumsReweightOnlyTheDeletedClustersStratum) {
    JackknifeFixture fx;
    IndirectEstimator::adjustClusterAggregates(fx.b.aggregates, fx.b.strata);
    struct Row {
        const char* label;
        int leaveOut;
        bool stratified;
        double women, sons;
    } rows[] = {
        {"full sample", -1, true, 5, 15},
        // cluster 2 stands for stratum A twice: 2·4 + 1 + 3 + 5.
        {"without cluster 1, stratified", 0, true, 2 + 3, 17},
        // Clusters 4 and 5 count 1.5 times: 2 + 4 + 1.5·(3 + 5).
        {"without cluster 3, stratified", 2, true, 2 + 3, 18},
        {"without cluster 1, not stratified", 0, false, 4, 13},
        {"without cluster 5, not stratified", 4, false, 4, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const int seq = row.leaveOut < 0 ? -1 : fx.b.aggregates[static_cast<std::size_t>(row.leaveOut)].stratumIndex();
        const IndirectEstimator::AggregateSums sums =
            IndirectEstimator::sumAggregates(fx.b.aggregates, row.leaveOut, seq, row.stratified, 0);
        const Table2& W = sums.women;
        const Table2& B = sums.born;
        EXPECT_DOUBLE_EQ(W(1, 0), row.women);
        EXPECT_DOUBLE_EQ(W(1, 1), row.women);   // boys have the women of the total
        EXPECT_DOUBLE_EQ(W(1, 2), row.women);
        EXPECT_DOUBLE_EQ(B(1, 0), row.sons);
        EXPECT_DOUBLE_EQ(B(1, 1), row.sons);
        EXPECT_DOUBLE_EQ(B(1, 2), 0);
    }
}

TEST(IndirectJackknife, StandardErrorsUseTheSquaredDeviationFactors) {
    // A 5q0 of 0.08 whose two replicates give 0.081 and 0.078.
    RunSettings cs;
    std::vector<ReplicateEstimatesFromAggregates> list = {replicate(0, true, cs, {}, 0.08L),
                                                          replicate(0, true, cs, {}, 0.081L),
                                                          replicate(0, true, cs, {}, 0.078L)};
    struct Row {
        const char* label;
        std::vector<double> factors;
        double se;
    } rows[] = {
        {"plain sum", {0, 1, 1}, 0.002236068},
        // Both clusters of one stratum: (k-1)/k = 1/2 each, sqrt(0.5e-6 + 2e-6).
        {"two clusters of one stratum", {0, 0.5, 0.5}, 0.0015811388},
        // A single-cluster stratum's replicate adds nothing.
        {"second cluster alone in its stratum", {0, 0.5, 0}, 0.00070710678},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const IndirectEstimator::IndirectStandardErrors se =
            IndirectEstimator::computeCEBCSSEs(list, true, false, 0, row.factors);
        EXPECT_NEAR(static_cast<double>(se.q5[0][LatinAmerican][0]), row.se, 1e-9);
        EXPECT_NEAR(static_cast<double>(se.q1[0][West][6]), row.se, 1e-9);
        EXPECT_NEAR(static_cast<double>(se.averageQ5[0][North]), row.se, 1e-9);
    }
    EXPECT_THROW(IndirectEstimator::computeCEBCSSEs(list, true, false, 0, {0, 1}), std::invalid_argument);
}

TEST(IndirectEstimates, AveragesAndSexRatios) {
    RunSettings cs;
    struct Row {
        const char* label;
        long double boys, girls;
        double sexRatio;
    } rows[] = {
        {"boys 0.12 and girls 0.10", 0.12L, 0.10L, 1.2},
        {"boys 0.995", 0.995L, 0.10L, 9999},
        {"girls unmatched", 0.12L, 1.0L, 9999},
        {"girls without estimates", 0.12L, 0.0L, 9999},
        {"girls below every level by duration", 0.12L, -1000.0L, 9999},
        {"girls interpolation failed", 0.12L, 9911.0L, 9999},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const auto r = replicate(0, true, cs, {{1, row.boys}, {2, row.girls}});
        EXPECT_NEAR(static_cast<double>(r.inequity()[LatinAmerican][0][0]), row.sexRatio, 1e-12);
        EXPECT_NEAR(static_cast<double>(r.ineqAverage()[West][0]), row.sexRatio, 1e-12);
    }
    // Averages of groups 25-29 and 30-34; over a marker the average is missing.
    FamilyAgeValues cells{};
    ReplicateFamilyAgeValues Q5(3, cells);
    auto setPair = [&](int c, long double a, long double b) {
        for (auto& fam : Q5[static_cast<std::size_t>(c)]) {
            fam[2] = a;
            fam[3] = b;
        }
    };
    setPair(0, 0.10L, 0.12L);
    setPair(1, 0.10L, 1.0L);
    setPair(2, -1000.0L, 0.2L);
    const ReplicateEstimatesFromAggregates r(Q5, Q5, Q5, ReplicateFamilyAgeValues(3, cells), true, false, 0, cs);
    EXPECT_NEAR(static_cast<double>(r.averageQ5()[0][South]), 0.11, 1e-15);
    EXPECT_EQ(static_cast<double>(r.averageQ5()[1][South]), 9999);
    EXPECT_EQ(static_cast<double>(r.averageQ1()[2][LatinAmerican]), 9999);
    // Unmatched boys of 30-34 give no sex ratio, -1000 girls of 25-29 neither, nor their average.
    EXPECT_EQ(static_cast<double>(r.inequity()[East][3][0]), 9999);
    EXPECT_EQ(static_cast<double>(r.ineqAverage()[East][0]), 9999);

    // By duration only the Coale-Demeny families are filled.
    const auto d = replicate(0, false, cs, {{1, 0.12L}, {2, 0.10L}});
    EXPECT_NEAR(static_cast<double>(d.inequity()[North][4][0]), 1.2, 1e-12);
    EXPECT_EQ(static_cast<double>(d.inequity()[General][0][0]), 0);
    EXPECT_EQ(static_cast<double>(d.averageQ5()[0][LatinAmerican]), 0);
}

TEST(IndirectEstimates, LogAndLogitScales) {
    RunSettings cs;
    struct Row {
        const char* label;
        bool logit;
        long double q5;
        double expected, average;
    } rows[] = {
        {"logit of 0.1", true, 0.1L, -2.1972245773, -2.1972245773},
        {"log of 0.1", false, 0.1L, -2.302585093, -2.302585093},
        // The average over the marker is the missing marker.
        {"logit keeps the unmatched marker", true, 1.0L, 1.0, 9999},
        {"log keeps the missing marker", false, 9999.0L, 9999, 9999},
        {"log keeps a column without estimates", false, 0.0L, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        cs.logitMeasures = row.logit;
        const auto r = replicate(0, true, cs, {}, row.q5, true);
        EXPECT_NEAR(static_cast<double>(r.q5Estimates()[0][LatinAmerican][0]), row.expected, 1e-9);
        EXPECT_NEAR(static_cast<double>(r.q1Estimates()[2][West][6]), row.expected, 1e-9);
        EXPECT_NEAR(static_cast<double>(r.averageQ5()[0][North]), row.average, 1e-9);
        EXPECT_NEAR(static_cast<double>(r.rawEstimates()[0][LatinAmerican][0]), static_cast<double>(row.q5), 1e-15);
    }
    // The sex ratio 0.12 / 0.10 is taken before the transformation and then logged.
    cs.logitMeasures = true;
    const auto r = replicate(0, true, cs, {{1, 0.12L}, {2, 0.10L}}, 0.1L, true);
    EXPECT_NEAR(static_cast<double>(r.inequity()[LatinAmerican][0][0]), std::log(1.2), 1e-12);
    const auto missing = replicate(0, true, cs, {{1, 0.12L}, {2, 1.0L}}, 0.1L, true);
    EXPECT_EQ(static_cast<double>(missing.inequity()[LatinAmerican][0][0]), 9999);
}

TEST(IndirectEstimates, WealthInequity) {
    RunSettings cs;
    cs.calculationType = WealthCalculation;
    auto ineq = [](const ReplicateEstimatesFromAggregates& r, InequityIndex k) {
        return static_cast<double>(r.inequity()[West][1][static_cast<std::size_t>(k)]);
    };
    // One factor value: first and last are the same column.
    const auto one = replicate(1, true, cs, {{0, 0.1L}, {3, 0.08L}});
    EXPECT_EQ(ineq(one, InequityIndex::Range), 0);
    EXPECT_EQ(ineq(one, InequityIndex::RangeRatio), 1);
    EXPECT_NEAR(ineq(one, InequityIndex::AttributableRisk), 0.02, 1e-15);
    EXPECT_EQ(ineq(one, InequityIndex::ConcentrationIndex), 0);

    // Poorest 0.15, richest 0.05, total 0.10.
    const auto three = replicate(3, true, cs, {{0, 0.10L}, {3, 0.15L}, {4, 0.12L}, {5, 0.05L}});
    EXPECT_NEAR(ineq(three, InequityIndex::Range), 0.10, 1e-15);
    EXPECT_NEAR(ineq(three, InequityIndex::StandardisedRange), 1.0, 1e-14);
    EXPECT_NEAR(ineq(three, InequityIndex::RangeRatio), 3.0, 1e-14);
    EXPECT_NEAR(ineq(three, InequityIndex::AttributableRisk), 0.05, 1e-15);
    EXPECT_NEAR(ineq(three, InequityIndex::AttributableRiskPercentage), 0.5, 1e-14);
    EXPECT_NEAR(static_cast<double>(three.ineqAverage()[West][static_cast<std::size_t>(InequityIndex::RangeRatio)]), 3.0, 1e-14);

    // An unmatched richest group makes every measure that uses it missing.
    const auto unmatched = replicate(3, true, cs, {{0, 0.10L}, {3, 0.15L}, {5, 1.0L}});
    for (InequityIndex k : {InequityIndex::Range, InequityIndex::StandardisedRange, InequityIndex::RangeRatio, InequityIndex::AttributableRisk, InequityIndex::AttributableRiskPercentage})
        EXPECT_EQ(ineq(unmatched, k), 9999) << static_cast<int>(k);

    // Without wealth calculation only the sex ratio is filled.
    cs.calculationType = SimpleCalculation;
    EXPECT_EQ(ineq(replicate(3, true, cs, {{3, 0.15L}, {5, 0.05L}}), InequityIndex::Range), 0);
}

TEST(IndirectStandardErrors, Markers) {
    RunSettings cs;
    cs.calculationType = WealthCalculation;
    const std::vector<double> ones(4, 1.0);
    struct Row {
        const char* label;
        long double full, r1, r2;
        bool produceLog;
        double seq5, seAverage;
    } rows[] = {
        {"missing full sample", 9999, 0.08L, 0.08L, false, 9991, 9999},
        {"unmatched full sample", 1.0L, 0.08L, 0.08L, false, 9991, 9999},
        {"unmatched replicate", 0.08L, 1.0L, 0.08L, false, 995, 995},
        {"replicate without estimates", 0.08L, 0.0L, 0.08L, false, 995, 995},
        {"replicates equal to the full sample", 0.08L, 0.08L, 0.08L, false, 995, 0},
        {"log scale", std::log(0.08L), std::log(0.081L), std::log(0.078L), true, 0.0282012483, 0.0282012483},
        {"log value below -8", -9, -9, -9, true, 9991, 9999},
        {"standard error above 9888", 50, -9900, 50, false, 995, 9950},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::vector<ReplicateEstimatesFromAggregates> list = {replicate(1, true, cs, {}, row.full, false),
                                                              replicate(1, true, cs, {}, row.r1, false),
                                                              replicate(1, true, cs, {}, row.r2, false)};
        const IndirectEstimator::IndirectStandardErrors se =
            IndirectEstimator::computeCEBCSSEs(list, true, row.produceLog, 1, ones);
        EXPECT_NEAR(static_cast<double>(se.q5[3][Chilean][4]), row.seq5, 1e-6);
        EXPECT_NEAR(static_cast<double>(se.averageQ1[0][Chilean]), row.seAverage, 1e-6);
    }

    // inequity measures: ConsIndex is never computed; a negative range is below the natural
    // scale's bound; a missing sex ratio in one replicate fails the quantity.
    std::vector<ReplicateEstimatesFromAggregates> list = {
        replicate(1, true, cs, {{1, 0.12L}, {2, 0.10L}, {0, 0.10L}, {3, 0.12L}}),
        replicate(1, true, cs, {{1, 0.12L}, {2, 1.0L}, {0, 0.10L}, {3, 0.12L}}),
        replicate(1, true, cs, {{1, 0.12L}, {2, 0.10L}, {0, 0.10L}, {3, 0.13L}})};
    IndirectEstimator::IndirectStandardErrors all = IndirectEstimator::computeCEBCSSEs(list, true, false, 1, ones);
    auto se = [&](InequityIndex k) { return static_cast<double>(all.inequity[North][0][static_cast<std::size_t>(k)]); };
    EXPECT_EQ(se(InequityIndex::SexRatio), 995);
    EXPECT_EQ(se(InequityIndex::ConcentrationIndex), 9999);
    EXPECT_EQ(se(InequityIndex::Range), 9999);     // LoHi = 0 with one factor value: not usable
    EXPECT_EQ(se(InequityIndex::AttributableRisk), 9999); // 0.10 - 0.12 < 0
    EXPECT_NEAR(se(InequityIndex::RangeRatio), 0, 1e-15);   // 1 in every replicate: a true 0
    EXPECT_EQ(static_cast<double>(all.inequityAverage[North][static_cast<std::size_t>(InequityIndex::SexRatio)]), 995);
    // On the log scale the negative attributable risk is usable.
    all = IndirectEstimator::computeCEBCSSEs(list, true, true, 1, ones);
    EXPECT_NEAR(se(InequityIndex::AttributableRisk), 0.01, 1e-12);
}

TEST(IndirectEstimates, SumsThroughTheCoefficients) {
    // P(1), P(2), P(3) = 0.15, 0.5, 1.0 give X1 = 0.3 and X2 = 0.5; D(1) = 0.75 / 15 = 0.05. The
    // method's worked value for North, 15-19: q = 0.032932 at t = 1.75046 years.
    Table2 W(7, 3, 100), B(7, 3, 0), Dd(7, 3, 0);
    for (int c = 0; c < 3; ++c) {
        B(0, c) = 15;
        B(1, c) = 50;
        B(2, c) = 100;
        Dd(0, c) = 0.75;
    }
    RunSettings cs;
    bool modelError = false;
    const auto r = IndirectEstimator::estimatesFromSums(W, B, Dd, true, false, 0, cs, modelError);
    EXPECT_NEAR(static_cast<double>(r.rawEstimates()[0][North][0]), 0.032932, 1e-9);
    EXPECT_NEAR(static_cast<double>(r.timeLocations()[0][North][0]), 1.75046, 1e-9);
    EXPECT_NEAR(static_cast<double>(r.rawEstimates()[0][LatinAmerican][0]), 0.0395245, 1e-9);

    // A column without women in 20-24 has no estimates at all.
    W(1, 2) = 0;
    const auto none = IndirectEstimator::estimatesFromSums(W, B, Dd, true, false, 0, cs, modelError);
    for (int f = 0; f < 9; ++f)
        for (int g = 0; g < 7; ++g) {
            EXPECT_EQ(static_cast<double>(none.q5Estimates()[2][static_cast<std::size_t>(f)][static_cast<std::size_t>(g)]), 0);
            EXPECT_EQ(static_cast<double>(none.timeLocations()[2][static_cast<std::size_t>(f)][static_cast<std::size_t>(g)]), 0);
        }
    EXPECT_NE(static_cast<double>(none.q5Estimates()[1][North][0]), 0);
    EXPECT_FALSE(modelError);
}

TEST(IndirectRun, ItemKPlusOneDeletesAggregateK) {
    // Three clusters; only the second holds women of factor value 2, so only the replicate
    // without it (item 2) has no estimates in column 4.
    // Each group has ten women per cluster with g sons and g daughters, one daughter dead.
    std::vector<CaseRecord> women;
    for (int c = 1; c <= 3; ++c)
        for (int g = 1; g <= 7; ++g)
            for (int k = 0; k < 10; ++k)
                women.push_back(woman(1 + 0.1 * k, c, 1, g, g + k % 2, g, 0, k == 0, c == 2 ? 2 : 1));
    RunState state;
    RunSettings& cs = state.settings;
    cs = ageSettings(2);
    cs.stratifiedVariance = true;
    state.indirect.modelError = true;
    IndirectEstimator::ClusterAggregation built = IndirectEstimator::buildClusterAggregates(women, cs, state.diagnostics);
    state.clusterAggregateList = std::move(built.clusters);
    state.stratumList = std::move(built.strata);
    IndirectEstimator::adjustClusterAggregates(state.clusterAggregateList, state.stratumList);
    int calls = 0;
    state.indirect = IndirectEstimator::runCEBCSReplicates(
        state.clusterAggregateList, static_cast<int>(state.stratumList.size()), cs, [&](int done, int total) {
            EXPECT_EQ(done, ++calls);
            EXPECT_EQ(total, 3);
        });
    ASSERT_EQ(state.indirect.replicates.size(), 4u);
    for (std::size_t item = 0; item < 4; ++item)
        EXPECT_EQ(state.indirect.replicates[item].q5Estimates()[4][West][2] == 0, item == 2) << item;
    EXPECT_EQ(state.indirect.se.q5.size(), 5u);
    // Column 4 loses its estimate in one replicate: its standard error failed.
    const long double theta0 = state.indirect.replicates[0].q5Estimates()[4][West][2];
    ASSERT_TRUE(IndirectEstimator::isUsableEstimate(theta0, 0, 98) && !isEquivalentMarker(theta0)) << static_cast<double>(theta0);
    EXPECT_EQ(static_cast<double>(state.indirect.se.q5[4][West][2]), 995);
    EXPECT_FALSE(state.indirect.modelError);

    // The accessor reads the full sample and dates it from the survey.
    state.diagnostics.decimalYearTimeofSurvey = 2015.5;
    const double D = state.diagnostics.decimalYearTimeofSurvey;
    IndirectEstimator::IndirectResult r = IndirectEstimator::getIndirectEstimate(state.indirect, D, 2, false, West, Q5q0, 0);
    const auto& E = state.indirect.replicates[0];
    EXPECT_EQ(r.estimate, static_cast<double>(E.q5Estimates()[0][West][2]));
    EXPECT_EQ(r.se, static_cast<double>(state.indirect.se.q5[0][West][2]));
    EXPECT_DOUBLE_EQ(r.time, 2015.5 - static_cast<double>(E.timeLocations()[0][West][2]));
    r = IndirectEstimator::getIndirectEstimate(state.indirect, D, 0, true, West, Q1q0, 3);
    EXPECT_EQ(r.estimate, static_cast<double>(E.averageQ1()[3][West]));
    EXPECT_DOUBLE_EQ(r.time, 2015.5 - static_cast<double>(E.timeLocations()[3][West][2] + E.timeLocations()[3][West][3]) / 2);
    // A measure the indirect method does not estimate, or a run without results, reads as zeros.
    for (const auto& none : {IndirectEstimator::getIndirectEstimate(state.indirect, D, 0, false, West, Q4q1, 0),
                             IndirectEstimator::getIndirectEstimate({}, D, 2, false, West, Q5q0, 0),
                             IndirectEstimator::getIndirectEstimateByGroup({}, D, 3, InequityIndex::SexRatio, false, West)}) {
        EXPECT_EQ(none.estimate, 0);
        EXPECT_EQ(none.se, 0);
        EXPECT_EQ(none.time, 0);
    }
    r = IndirectEstimator::getIndirectEstimateByGroup(state.indirect, D, 3, InequityIndex::SexRatio, false, West);
    EXPECT_EQ(r.estimate, static_cast<double>(E.inequity()[West][3][0]));
    EXPECT_EQ(IndirectEstimator::referenceDate(2015.5, 9999.0L), 9999);
}

TEST(ChildrenEverBornTable, PerWomanValues) {
    // Weights 4 and 6 aged 30-34: sons 4·5 + 6·7 = 62 (4 dead), daughters 4·6 + 6·7 = 66 (12
    // dead), per woman 6.2 and 6.6.
    Built b = build({woman(4, 1, 1, 4, 5, 6, 1, 0), woman(6, 2, 1, 4, 7, 7, 0, 2)}, ageSettings());
    const ChildrenEverBornTable t(b.aggregates, true);
    const auto& row = t.Table()[Age30];
    EXPECT_DOUBLE_EQ(row[WomenColumn], 10);
    EXPECT_DOUBLE_EQ(row[TotalColumn], 128);
    EXPECT_DOUBLE_EQ(row[AliveColumn], 112);
    TextGrid grid;
    t.display(grid, false);
    // The women are shown on the sample's scale: weights 4 and 6 have mean 5, so the two women
    // weigh 10 / 5 = 2; the per-woman values are those of the weighted sums.
    const char* expected[] = {"2", "12.800", "11.200", "1.600", "6.200", "5.800", "0.400", "6.600", "5.400", "1.200"};
    for (int c = 0; c < 10; ++c) EXPECT_EQ(grid.cell(5, c + 1), expected[c]) << c;
    EXPECT_EQ(grid.cell(2, 1), "0");      // no woman aged 15-19
    EXPECT_EQ(grid.cell(2, 2), "");       // and no per-woman value
    EXPECT_FALSE(grid.columnHidden(5));
    EXPECT_EQ(grid.rowCount(), 9);        // seven age groups from row 2

    // 10 women, 25 born, 3 dead: 2.50, 2.20, 0.30 per woman; without sex breakdown the sex
    // columns stay out. Five women have an extra son, three women a son who died.
    std::vector<CaseRecord> women;
    for (int i = 0; i < 10; ++i) women.push_back(woman(1, 1, 1, 2, 1 + (i < 5), 1, i < 3, 0));
    Built c = build(women, ageSettings());
    TextGrid plain;
    const ChildrenEverBornTable byDuration(c.aggregates, false);
    byDuration.display(plain, true);
    EXPECT_EQ(plain.cell(3, 1), "10");
    EXPECT_EQ(plain.cell(3, 2), "2.500");
    EXPECT_EQ(plain.cell(3, 3), "2.200");
    EXPECT_EQ(plain.cell(3, 4), "0.300");
    EXPECT_EQ(plain.cell(3, 5), "");
    for (int col = 5; col <= 10; ++col) EXPECT_TRUE(plain.columnHidden(col)) << col;
    // By duration five rows only.
    EXPECT_EQ(byDuration.stopAt(), Age35);
    EXPECT_EQ(plain.rowCount(), 7);
}

// DHS weights carry six decimals as whole numbers: the women column showed sums in the billions.
// Three women of weight 1,000,000 aged 15-19 and one of 3,000,000 aged 20-24: mean 1,500,000,
// so each group shows 2 women and the column adds up to the 4 women read.
TEST(ChildrenEverBornTable, WomenAreShownOnTheSampleScale) {
    std::vector<CaseRecord> women;
    for (int i = 0; i < 3; ++i) women.push_back(woman(1000000, 1, 1, 1, 1, 0, 0, 0));
    women.push_back(woman(3000000, 1, 2, 2, 2, 1, 1, 0));
    Built b = build(women, ageSettings());
    const ChildrenEverBornTable t(b.aggregates, true);
    EXPECT_DOUBLE_EQ(t.Table()[Age15][WomenColumn], 3000000);  // the sums themselves stay weighted
    EXPECT_DOUBLE_EQ(t.sampleScale(), 4.0 / 6000000);
    TextGrid grid;
    t.display(grid, false);
    EXPECT_EQ(grid.cell(2, 1), "2");
    EXPECT_EQ(grid.cell(3, 1), "2");
    EXPECT_EQ(grid.cell(2, 2), "1.000");  // per woman: unchanged by the scale
    EXPECT_EQ(grid.cell(3, 2), "3.000");
}

TEST(WealthGroupsOfWomen, EqualWeightsPerGroup) {
    struct Row {
        const char* label;
        std::vector<double> weights, scores;
        std::vector<int> groups;   // womage
        int numGroups;
        std::vector<int> expected;   // wealth group by ascending score
    } rows[] = {
        {"five women, five groups", {1, 1, 1, 1, 1}, {0.5, 0.1, 0.4, 0.2, 0.3}, {1, 1, 1, 1, 1}, 5, {1, 2, 3, 4, 5}},
        {"ten women, five groups", std::vector<double>(10, 1), {10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
         std::vector<int>(10, 1), 5, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5}},
        // A woman heavier than several steps moves the group up by one only.
        {"one heavy woman", {1, 5, 1, 1}, {1, 2, 3, 4}, {1, 1, 1, 1}, 4, {1, 2, 3, 4}},
        // Group 2 empty: the first two women of group 3 both start the cut with group 1.
        {"empty group", {1, 1, 1, 1, 1, 1}, {1, 2, 1, 2, 3, 4}, {1, 1, 3, 3, 3, 3}, 2, {1, 2, 1, 1, 1, 2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::vector<CaseRecord> women;
        for (std::size_t i = 0; i < row.weights.size(); ++i)
            women.push_back(woman(row.weights[i], static_cast<int>(row.scores[i] * 100) % 7, 1, row.groups[i], 1, 0, 0, 0,
                                  0, row.scores[i]));
        std::vector<CaseRecord> sorted = women;
        computeWealthIndexCEBCS(sorted, row.numGroups);
        // Back in the order of (group, score), the wealth groups are the expected run.
        std::stable_sort(sorted.begin(), sorted.end(), [](const CaseRecord& a, const CaseRecord& b) {
            return a.womanAge != b.womanAge ? a.womanAge < b.womanAge : a.score < b.score;
        });
        std::vector<int> got;
        for (const CaseRecord& w : sorted) got.push_back(w.factor);
        EXPECT_EQ(got, row.expected);
    }
    // Afterwards the women are ordered by stratum and cluster.
    std::vector<CaseRecord> women = {woman(1, 3, 2, 1, 1, 0, 0, 0, 0, 0.1), woman(1, 1, 2, 1, 1, 0, 0, 0, 0, 0.2),
                                woman(1, 9, 1, 1, 1, 0, 0, 0, 0, 0.3)};
    computeWealthIndexCEBCS(women, 3);
    EXPECT_EQ(women[0].cluster, 9);
    EXPECT_EQ(women[1].cluster, 1);
    EXPECT_EQ(women[2].cluster, 3);

    // With the settings, the groups collapse as the labels of the open say, and a woman
    // without a score keeps her missing factor (the totals only).
    RunSettings cs;
    cs.numCreatedWealthGroups = 5;
    cs.isWealthRecoded = true;
    cs.recodeWealth = {1, 1, 2, 2, 3, 0, 0, 0, 0, 0};
    std::vector<CaseRecord> five;
    for (int i = 0; i < 5; ++i) five.push_back(woman(1, 1, 1, 1, 1, 0, 0, 0, 0, 0.1 * (5 - i)));
    five.push_back(woman(1, 1, 1, 1, 1, 0, 0, 0, -99, std::nan("")));
    computeWealthIndexCEBCS(five, cs);
    std::vector<int> got;
    for (const CaseRecord& w : five) got.push_back(w.factor);
    EXPECT_EQ(got, (std::vector<int>{1, 1, 2, 2, 3, -99}));  // in order of the scores
}
