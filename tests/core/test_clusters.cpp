// The cluster list and the replicate weights: factors k/(k-1) and back-adjustments (k-1)/k per
// stratum, clusters keyed by (stratum, id), single-cluster strata, presorted files.
#include <gtest/gtest.h>

#include "core/RunState.h"
#include "core/clusters.h"
#include "fixtures.h"

using namespace kestrum;
using kestrum::testing::birth;

namespace {

/// One record per (stratum, cluster) pair in the order given, weight 1 + position.
RunState recordsIn(std::initializer_list<std::pair<int, int>> strataAndClusters, bool presorted = false,
                   bool stratified = true) {
    RunState state;
    state.GlobalControlSet.bPresorted = presorted;
    state.GlobalControlSet.StratifiedVariance = stratified;
    double w = 1;
    for (auto [stratum, cluster] : strataAndClusters)
        state.AllChildren.push_back(birth(1386, 1300, false, 0, w++, cluster, stratum));
    state.GlobalDataDiag.iNumCases = static_cast<int>(state.AllChildren.size());
    PlaceRecordsInClusters(state);
    return state;
}

std::vector<double> replicateWeights(RunState& state, int entry) {
    SetReplicateWeights(state, entry, state.GlobalControlSet);
    std::vector<double> w;
    for (const child& c : state.AllChildren) w.push_back(c.preplicw);
    return w;
}

}  // namespace

TEST(ClusterStrata, FactorsPerStratum) {
    RunState state = recordsIn({{7, 1}, {7, 1}, {7, 2}, {7, 3}, {7, 3}, {8, 4}, {8, 5}});
    const tClusterStratum& cl = state.ClusterStrata;
    ASSERT_EQ(cl.size(), 5);
    EXPECT_EQ(cl.piNumStrata, 2);
    EXPECT_EQ(cl.piNumClusters, 5);
    EXPECT_EQ(state.GlobalDataDiag.iNUmClusters, 5);
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(cl.pClusterList[i].padjustment, 1.5);
        EXPECT_NEAR(cl.pClusterList[i].pbackadjustment, 2.0 / 3, 1e-15);
        EXPECT_EQ(cl.pClusterList[i].pnumclusters, 3);
    }
    for (int i = 3; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(cl.pClusterList[i].padjustment, 2);
        EXPECT_DOUBLE_EQ(cl.pClusterList[i].pbackadjustment, 0.5);
    }
    EXPECT_EQ(state.ClusterStrata.AdjustClusters(), 0);
}

TEST(ClusterStrata, SingleClusterStratumAddsNoVariance) {
    // Strata of 3 and 1 clusters: the single one is named, the others keep their factors.
    RunState state = recordsIn({{1, 10}, {1, 11}, {1, 12}, {2, 20}, {3, 30}, {3, 31}});
    tClusterStratum& cl = state.ClusterStrata;
    EXPECT_EQ(cl.AdjustClusters(), 2);
    EXPECT_EQ(cl.SingleClusterStrata(), std::vector<int>{2});
    EXPECT_DOUBLE_EQ(cl.pClusterList[0].padjustment, 1.5);
    EXPECT_DOUBLE_EQ(cl.pClusterList[3].padjustment, 1);
    EXPECT_DOUBLE_EQ(cl.pClusterList[3].pbackadjustment, 0);
    EXPECT_DOUBLE_EQ(cl.OtherFactor(3), 0);
    EXPECT_DOUBLE_EQ(cl.pClusterList[4].padjustment, 2);
    EXPECT_DOUBLE_EQ(cl.pClusterList[5].pbackadjustment, 0.5);
    // Its replicate leaves the weights of every other record as they are.
    EXPECT_EQ(replicateWeights(state, 3), (std::vector<double>{1, 2, 3, 0, 5, 6}));

    RunState last = recordsIn({{1, 10}, {1, 11}, {2, 20}});
    EXPECT_EQ(last.ClusterStrata.AdjustClusters(), 2);
    EXPECT_DOUBLE_EQ(last.ClusterStrata.pClusterList[0].padjustment, 2);
}

TEST(ClusterStrata, ReplicateWeights) {
    RunState state = recordsIn({{1, 1}, {1, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}});
    // Stratified: the rest of the deleted cluster's stratum is reweighted by k/(k-1).
    EXPECT_EQ(replicateWeights(state, 0), (std::vector<double>{0, 0, 3 * 1.5, 4 * 1.5, 5, 6}));
    EXPECT_EQ(replicateWeights(state, 4), (std::vector<double>{1, 2, 3, 4, 10, 0}));
    // Unstratified: everyone outside the cluster keeps the weight.
    state.GlobalControlSet.StratifiedVariance = false;
    EXPECT_EQ(replicateWeights(state, 1), (std::vector<double>{1, 2, 0, 4, 5, 6}));
}

TEST(ClusterStrata, ClustersAreIdentifiedByStratumAndId) {
    struct Row {
        const char* label;
        bool presorted;
        int entries;
        std::vector<double> deletingFirst;  // unstratified weights when entry 0 is deleted
    } rows[] = {
        // Cluster 1 reappears after cluster 2: one entry, unless the file is declared sorted.
        {"unsorted file, reappearing id", false, 2, {0, 2, 0}},
        {"presorted file, reappearing id", true, 3, {0, 2, 3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunState state = recordsIn({{1, 1}, {1, 2}, {1, 1}}, row.presorted, false);
        EXPECT_EQ(state.ClusterStrata.size(), row.entries);
        EXPECT_EQ(replicateWeights(state, 0), row.deletingFirst);
    }
    // Ids that restart in every stratum name different clusters.
    RunState restart = recordsIn({{1, 1}, {1, 2}, {2, 1}, {2, 2}});
    EXPECT_EQ(restart.ClusterStrata.size(), 4);
    EXPECT_EQ(restart.ClusterStrata.piNumStrata, 2);
    EXPECT_EQ(replicateWeights(restart, 2), (std::vector<double>{1, 2, 0, 8}));
}

TEST(ClusterStrata, UnsortedStrataCountTheirClustersWherever) {
    RunState state = recordsIn({{1, 1}, {2, 5}, {1, 2}, {2, 6}, {1, 3}});
    EXPECT_EQ(state.ClusterStrata.piNumStrata, 2);
    EXPECT_EQ(state.ClusterStrata.pClusterList[0].pnumclusters, 3);
    EXPECT_EQ(state.ClusterStrata.pClusterList[1].pnumclusters, 2);
    // With the run rule the same file has five strata of one cluster each.
    RunState sorted = recordsIn({{1, 1}, {2, 5}, {1, 2}, {2, 6}, {1, 3}}, true);
    EXPECT_EQ(sorted.ClusterStrata.piNumStrata, 5);
    EXPECT_EQ(sorted.ClusterStrata.AdjustClusters(), 1);
}

TEST(ClusterStrata, RecordWithoutClusterIsRefused) {
    RunState state = recordsIn({{1, 1}, {1, 2}});
    state.AllChildren.push_back(birth(1386, 1300, false, 0));
    state.GlobalDataDiag.iNumCases = 3;
    EXPECT_THROW(SetReplicateWeights(state, 0, state.GlobalControlSet), std::logic_error);
}
