// The cluster list and the replicate weights: factors k/(k-1) and back-adjustments (k-1)/k per
// stratum, clusters keyed by (stratum, id), single-cluster strata, presorted files.
#include <gtest/gtest.h>

#include "core/RunState.h"
#include "core/Clusters.h"
#include "fixtures.h"

using namespace kestrum;
using kestrum::testing::birth;

namespace {

/// One record per (stratum, cluster) pair in the order given, weight 1 + position.
RunState recordsIn(std::initializer_list<std::pair<int, int>> strataAndClusters, bool presorted = false,
                   bool stratified = true) {
    RunState state;
    state.settings.presorted = presorted;
    state.settings.stratifiedVariance = stratified;
    double w = 1;
    for (auto [stratum, cluster] : strataAndClusters)
        state.records.push_back(birth(1386, 1300, false, 0, w++, cluster, stratum));
    state.diagnostics.numCases = static_cast<int>(state.records.size());
    placeRecordsInClusters(state.records, state.clusterStrata, state.settings, state.diagnostics);
    return state;
}

std::vector<double> replicateWeights(RunState& state, int entry) {
    setReplicateWeights(state.records, state.clusterStrata, entry, state.settings.stratifiedVariance);
    std::vector<double> w;
    for (const CaseRecord& c : state.records) w.push_back(c.replicateWeight);
    return w;
}

}  // namespace

TEST(ClusterStrata, FactorsPerStratum) {
    RunState state = recordsIn({{7, 1}, {7, 1}, {7, 2}, {7, 3}, {7, 3}, {8, 4}, {8, 5}});
    const ClusterList& cl = state.clusterStrata;
    ASSERT_EQ(cl.size(), 5);
    EXPECT_EQ(cl.numStrata, 2);
    EXPECT_EQ(cl.numClusters, 5);
    EXPECT_EQ(state.diagnostics.numClusters, 5);
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(cl.clusterList_[i].adjustment, 1.5);
        EXPECT_NEAR(cl.clusterList_[i].backAdjustment, 2.0 / 3, 1e-15);
        EXPECT_EQ(cl.clusterList_[i].clustersInStratum, 3);
    }
    for (int i = 3; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(cl.clusterList_[i].adjustment, 2);
        EXPECT_DOUBLE_EQ(cl.clusterList_[i].backAdjustment, 0.5);
    }
    EXPECT_EQ(state.clusterStrata.adjustClusters(), 0);
}

TEST(ClusterStrata, SingleClusterStratumAddsNoVariance) {
    // Strata of 3 and 1 clusters: the single one is named, the others keep their factors.
    RunState state = recordsIn({{1, 10}, {1, 11}, {1, 12}, {2, 20}, {3, 30}, {3, 31}});
    ClusterList& cl = state.clusterStrata;
    EXPECT_EQ(cl.adjustClusters(), 2);
    EXPECT_EQ(cl.singleClusterStrata(), std::vector<int>{2});
    EXPECT_DOUBLE_EQ(cl.clusterList_[0].adjustment, 1.5);
    EXPECT_DOUBLE_EQ(cl.clusterList_[3].adjustment, 1);
    EXPECT_DOUBLE_EQ(cl.clusterList_[3].backAdjustment, 0);
    EXPECT_DOUBLE_EQ(cl.otherFactor(3), 0);
    EXPECT_DOUBLE_EQ(cl.clusterList_[4].adjustment, 2);
    EXPECT_DOUBLE_EQ(cl.clusterList_[5].backAdjustment, 0.5);
    // Its replicate leaves the weights of every other record as they are.
    EXPECT_EQ(replicateWeights(state, 3), (std::vector<double>{1, 2, 3, 0, 5, 6}));

    RunState last = recordsIn({{1, 10}, {1, 11}, {2, 20}});
    EXPECT_EQ(last.clusterStrata.adjustClusters(), 2);
    EXPECT_DOUBLE_EQ(last.clusterStrata.clusterList_[0].adjustment, 2);
}

TEST(ClusterStrata, ReplicateWeights) {
    RunState state = recordsIn({{1, 1}, {1, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}});
    // Stratified: the rest of the deleted cluster's stratum is reweighted by k/(k-1).
    EXPECT_EQ(replicateWeights(state, 0), (std::vector<double>{0, 0, 3 * 1.5, 4 * 1.5, 5, 6}));
    EXPECT_EQ(replicateWeights(state, 4), (std::vector<double>{1, 2, 3, 4, 10, 0}));
    // Unstratified: everyone outside the cluster keeps the weight.
    state.settings.stratifiedVariance = false;
    EXPECT_EQ(replicateWeights(state, 1), (std::vector<double>{1, 2, 0, 4, 5, 6}));
}

TEST(ClusterStrata, ClustersAreIdentifiedByStratumAndId) {
    struct Row {
        const char* label;
        bool presorted;
        int entries;
        std::vector<double> deletingFirst;  // unstratified weights when entry 0 is deleted
    } rows[] = {
        // cluster 1 reappears after cluster 2: one entry, unless the file is declared sorted.
        {"unsorted file, reappearing id", false, 2, {0, 2, 0}},
        {"presorted file, reappearing id", true, 3, {0, 2, 3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunState state = recordsIn({{1, 1}, {1, 2}, {1, 1}}, row.presorted, false);
        EXPECT_EQ(state.clusterStrata.size(), row.entries);
        EXPECT_EQ(replicateWeights(state, 0), row.deletingFirst);
    }
    // Ids that restart in every stratum name different clusters.
    RunState restart = recordsIn({{1, 1}, {1, 2}, {2, 1}, {2, 2}});
    EXPECT_EQ(restart.clusterStrata.size(), 4);
    EXPECT_EQ(restart.clusterStrata.numStrata, 2);
    EXPECT_EQ(replicateWeights(restart, 2), (std::vector<double>{1, 2, 0, 8}));
}

TEST(ClusterStrata, UnsortedStrataCountTheirClustersWherever) {
    RunState state = recordsIn({{1, 1}, {2, 5}, {1, 2}, {2, 6}, {1, 3}});
    EXPECT_EQ(state.clusterStrata.numStrata, 2);
    EXPECT_EQ(state.clusterStrata.clusterList_[0].clustersInStratum, 3);
    EXPECT_EQ(state.clusterStrata.clusterList_[1].clustersInStratum, 2);
    // With the run rule the same file has five strata of one cluster each.
    RunState sorted = recordsIn({{1, 1}, {2, 5}, {1, 2}, {2, 6}, {1, 3}}, true);
    EXPECT_EQ(sorted.clusterStrata.numStrata, 5);
    EXPECT_EQ(sorted.clusterStrata.adjustClusters(), 1);
}

TEST(ClusterStrata, RecordWithoutClusterIsRefused) {
    RunState state = recordsIn({{1, 1}, {1, 2}});
    state.records.push_back(birth(1386, 1300, false, 0));
    state.diagnostics.numCases = 3;
    EXPECT_THROW(setReplicateWeights(state.records, state.clusterStrata, 0, state.settings.stratifiedVariance),
                 std::logic_error);
}
