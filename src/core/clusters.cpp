/*
 * Builds the list of clusters with their strata and derives the jackknife weights from it.
 * PlaceRecordsInClusters resets the list, places each record through Addcluster, which returns the
 * entry index kept in the record, and then lets AdjustClusters compute the factors.
 * SetReplicateWeights uses these indexes and factors to weight the records for one deleted
 * cluster, so it must run after the placing and adjusting.
 */
#include "clusters.h"

#include <stdexcept>
#include <string>

#include "RunState.h"

namespace kestrum {

void tClusterStratum::ResetVars(const controlset& cset) {
    pClusterList.clear();
    pOldCluster = -1;
    pOldStratum = -1;
    pCurrentSRSClusterSize = cset.SRSClusterSize;
    piClustersInthisStratum = 0;
    piNumStrata = 0;
    piNumClusters = 0;
    presorted_ = cset.bPresorted;
    // Must go back to -1 together with the emptied list, or the shortcut in Addcluster would read
    // an entry that is gone.
    lastEntry_ = -1;
    entryOfPair_.clear();
    groupOfStratum_.clear();
    groupSize_.clear();
}

// A group is a position in groupSize_, not a stratum id. In presorted data a stratum that comes
// back after another one gets a second group.
int tClusterStratum::newStratumGroup(int stratum) {
    groupSize_.push_back(0);
    ++piNumStrata;
    pOldStratum = stratum;
    piClustersInthisStratum = 0;
    return static_cast<int>(groupSize_.size()) - 1;
}

int tClusterStratum::Addcluster(int Stratum, int Cluster, int /*CaseNr*/) {
    // Consecutive cases of one cluster are the common case in every file.
    if (lastEntry_ >= 0) {
        const Tclusters& last = pClusterList[static_cast<std::size_t>(lastEntry_)];
        if (last.pclusterID == Cluster && last.pstratum == Stratum) return lastEntry_;
    }

    // The stratum fills the upper 32 bits and the cluster the lower ones. Going through uint32_t
    // keeps the sign bits of a negative cluster id out of the stratum half.
    const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(Stratum)) << 32) |
                              static_cast<std::uint32_t>(Cluster);
    int group;
    if (presorted_) {
        // The empty test covers a first stratum with id -1, which equals the start value of
        // pOldStratum; back() on an empty list would be undefined.
        group = (Stratum != pOldStratum || pClusterList.empty()) ? newStratumGroup(Stratum)
                                                                 : pClusterList.back().pStratumGroup;
    } else {
        // A known pair returns its old entry before any counter moves, so a cluster scattered over
        // the file is counted once.
        if (auto found = entryOfPair_.find(key); found != entryOfPair_.end()) {
            pOldCluster = Cluster;
            lastEntry_ = found->second;
            return lastEntry_;
        }
        auto g = groupOfStratum_.find(Stratum);
        if (g == groupOfStratum_.end()) g = groupOfStratum_.emplace(Stratum, newStratumGroup(Stratum)).first;
        group = g->second;
    }
    const int entry = static_cast<int>(pClusterList.size());
    pClusterList.emplace_back(Cluster, Stratum);
    pClusterList.back().pStratumGroup = group;
    if (!presorted_) entryOfPair_.emplace(key, entry);
    ++groupSize_[static_cast<std::size_t>(group)];
    piClustersInthisStratum = groupSize_[static_cast<std::size_t>(group)];
    ++piNumClusters;
    pOldCluster = Cluster;
    lastEntry_ = entry;
    return entry;
}

int tClusterStratum::AdjustClusters() {
    int result = 0;
    for (std::size_t i = 0; i < pClusterList.size(); ++i) {
        Tclusters& c = pClusterList[i];
        // The group size is final only when the last case has been placed; a cluster added later
        // would leave these factors out of date.
        const int k = groupSize_.at(static_cast<std::size_t>(c.pStratumGroup));
        c.pnumclusters = k;
        if (k >= 2) {
            // With 4 clusters in the stratum the factor is 4/3 and the back-adjustment 0.75. The
            // last entry computes (k - 1) / k directly, the others invert the factor, which can
            // differ in the last bit.
            c.padjustment = static_cast<double>(k) / (k - 1);
            c.pbackadjustment = i + 1 == pClusterList.size() ? static_cast<double>(k - 1) / k
                                                             : 1 / c.padjustment;
        } else {
            c.padjustment = 1;
            c.pbackadjustment = 0;
            if (result == 0) result = c.pstratum;
        }
    }
    return result;
}

std::vector<int> tClusterStratum::SingleClusterStrata() const {
    std::vector<int> ids;
    for (const Tclusters& c : pClusterList)
        if (c.pnumclusters == 1) ids.push_back(c.pstratum);
    return ids;
}

double tClusterStratum::OtherFactor(int index) const {
    const Tclusters& c = pClusterList.at(static_cast<std::size_t>(index));
    // The zero test comes first because back-adjustment 0 marks a single-cluster stratum; an entry
    // not yet adjusted also has 0 and yields 0.
    return c.pbackadjustment == 0 ? 0 : 1 / c.padjustment;
}

void SetReplicateWeights(RunState& state, int Index, const controlset& cs) {
    const auto& list = state.ClusterStrata.pClusterList;
    const Tclusters& deleted = list.at(static_cast<std::size_t>(Index));
    const int n = std::min<int>(state.GlobalDataDiag.iNumCases, static_cast<int>(state.AllChildren.size()));
    for (int i = 0; i < n; ++i) {
        child& rec = state.AllChildren[static_cast<std::size_t>(i)];
        if (rec.pClusterEntry < 0 || rec.pClusterEntry >= static_cast<int>(list.size()))
            throw std::logic_error("record " + std::to_string(i + 1) + " has no cluster entry");
        // In a stratum of 4 clusters, a record of weight 3 gets 0 inside the deleted cluster and
        // 4/3 x 3 = 4 in the other three; outside the stratum it stays 3. Groups are compared, not
        // stratum ids, to match the sizes behind the factor.
        if (rec.pClusterEntry == Index)
            rec.preplicw = 0;
        else if (cs.StratifiedVariance &&
                 list[static_cast<std::size_t>(rec.pClusterEntry)].pStratumGroup == deleted.pStratumGroup)
            rec.preplicw = deleted.padjustment * rec.pweight;
        else
            rec.preplicw = rec.pweight;
    }
}

int PlaceRecordsInClusters(RunState& state) {
    state.ClusterStrata.ResetVars(state.GlobalControlSet);
    int caseNr = 0;
    for (child& rec : state.AllChildren)
        rec.pClusterEntry = state.ClusterStrata.Addcluster(rec.pstratum, rec.pcluster, ++caseNr);
    // Has to follow the loop, since the factors depend on the complete cluster count of each
    // stratum.
    const int single = state.ClusterStrata.AdjustClusters();
    state.GlobalDataDiag.iNumStrata = state.ClusterStrata.piNumStrata;
    state.GlobalDataDiag.iNUmClusters = state.ClusterStrata.piNumClusters;
    return single;
}

}  // namespace kestrum
