/*
 * Groups survey records into clusters and strata and derives the jackknife weights from the group
 * sizes. Placing the records resets the list, gives each record the index of its cluster entry,
 * and then computes the factors once the sizes are final. Replicate weighting relies on those
 * stored indices and factors, so it must follow placement and use the same list.
 */
#include "Clusters.h"

#include <stdexcept>
#include <string>

namespace kestrum {

// The -1 in lastEntry_ marks that no case has been placed yet, which keeps addcluster from
// indexing the empty list.
void ClusterList::resetVars(const AnalysisSettings& cset) {
    clusterList_.clear();
    oldCluster = -1;
    oldStratum = -1;
    clustersInThisStratum = 0;
    numStrata = 0;
    numClusters = 0;
    presorted_ = cset.presorted;
    lastEntry_ = -1;
    entryOfPair_.clear();
    groupOfStratum_.clear();
    groupSize_.clear();
}

// The group starts with size 0; addcluster counts the cluster when it appends the entry. The
// returned number indexes groupSize_ and is unrelated to the stratum's own number.
int ClusterList::newStratumGroup(int stratum) {
    groupSize_.push_back(0);
    ++numStrata;
    oldStratum = stratum;
    clustersInThisStratum = 0;
    return static_cast<int>(groupSize_.size()) - 1;
}

// Returns an index rather than a reference, since later additions can move the entries. In a
// presorted file only the previous entry is compared, so a cluster that reappears after another
// one gets a second entry.
int ClusterList::addcluster(int stratum, int cluster) {
    // Consecutive cases of one cluster are the common case in every file.
    if (lastEntry_ >= 0) {
        const ClusterEntry& last = clusterList_[static_cast<std::size_t>(lastEntry_)];
        if (last.clusterId == cluster && last.stratum == stratum) return lastEntry_;
    }

    // Stratum fills the upper 32 bits and cluster the lower ones. The casts to uint32 stop a
    // negative cluster from sign-extending over the stratum bits.
    const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(stratum)) << 32) |
                              static_cast<std::uint32_t>(cluster);
    int group;
    if (presorted_) {
        // The test for an empty list matters when the first stratum is -1, equal to the reset
        // value of oldStratum: without it, back() would be called on an empty list.
        group = (stratum != oldStratum || clusterList_.empty()) ? newStratumGroup(stratum)
                                                                 : clusterList_.back().stratumGroup;
    } else {
        if (auto found = entryOfPair_.find(key); found != entryOfPair_.end()) {
            oldCluster = cluster;
            lastEntry_ = found->second;
            return lastEntry_;
        }
        auto g = groupOfStratum_.find(stratum);
        if (g == groupOfStratum_.end()) g = groupOfStratum_.emplace(stratum, newStratumGroup(stratum)).first;
        group = g->second;
    }
    const int entry = static_cast<int>(clusterList_.size());
    clusterList_.emplace_back(cluster, stratum);
    clusterList_.back().stratumGroup = group;
    // Presorted runs never search this map, so it is filled only for unsorted ones.
    if (!presorted_) entryOfPair_.emplace(key, entry);
    ++groupSize_[static_cast<std::size_t>(group)];
    clustersInThisStratum = groupSize_[static_cast<std::size_t>(group)];
    ++numClusters;
    oldCluster = cluster;
    lastEntry_ = entry;
    return entry;
}

// Run this after the last addcluster, since a further cluster would change k for its whole
// stratum. Three clusters give an adjustment of 3 / 2 = 1.5 and a back adjustment of 2 / 3.
int ClusterList::adjustClusters() {
    int result = 0;
    for (std::size_t i = 0; i < clusterList_.size(); ++i) {
        ClusterEntry& c = clusterList_[i];
        const int k = groupSize_.at(static_cast<std::size_t>(c.stratumGroup));
        c.clustersInStratum = k;
        if (k >= 2) {
            c.adjustment = static_cast<double>(k) / (k - 1);
            c.backAdjustment = i + 1 == clusterList_.size() ? static_cast<double>(k - 1) / k
                                                             : 1 / c.adjustment;
        } else {
            // With k = 1 the quotient would divide by zero. The 0 in backAdjustment doubles as the
            // mark of a lonely cluster that otherFactor tests.
            c.adjustment = 1;
            c.backAdjustment = 0;
            if (result == 0) result = c.stratum;
        }
    }
    return result;
}

// Depends on adjustClusters having set clustersInStratum. The strata come in the order their
// entries were added.
std::vector<int> ClusterList::singleClusterStrata() const {
    std::vector<int> ids;
    for (const ClusterEntry& c : clusterList_)
        if (c.clustersInStratum == 1) ids.push_back(c.stratum);
    return ids;
}

// Gives (k - 1) / k, for example 0.75 for four clusters, and 0 for a lonely cluster so that its
// stratum contributes nothing. An index outside the list throws.
double ClusterList::otherFactor(int index) const {
    const ClusterEntry& c = clusterList_.at(static_cast<std::size_t>(index));
    return c.backAdjustment == 0 ? 0 : 1 / c.adjustment;
}

// An empty result means standard errors can be computed. The single-cluster test comes first, so
// one cluster in one stratum gets that message even in a stratified run. Five clusters in five
// strata are refused only when stratified.
std::string undefinedVarianceReason(int clusters, int strata, bool stratified, int missingMarker) {
    const std::string written = "; they are written as missing (" + std::to_string(missingMarker) + ")";
    if (clusters < 2)
        return "Standard errors cannot be computed: the survey has a single cluster (the jackknife needs two or "
               "more)" + written;
    // Every stratum holds at least one cluster, so no stratum holds two when the counts agree.
    if (stratified && clusters <= strata)
        return "Standard errors cannot be computed: no stratum holds two clusters (stratified variance needs two "
               "in a stratum)" + written;
    return {};
}

std::string lonelyClusterNote() {
    return "Strata with a single cluster add nothing to the variance (the \"certainty\" rule for a lonely cluster); "
           "the other strata keep their factors";
}

// Builds the replicate that leaves out cluster entry index. Every weight is derived afresh from
// rec.weight, so successive replicates do not accumulate. With three clusters in the stratum, a
// remaining record of weight 2 gets 1.5 * 2 = 3, which makes up for the deleted third.
void setReplicateWeights(CaseRecords& records, const ClusterList& clusters, int index, bool stratified) {
    const auto& list = clusters.clusterList_;
    const ClusterEntry& deleted = list.at(static_cast<std::size_t>(index));
    const std::size_t n = records.size();
    for (std::size_t at = 0; at < n; ++at) {
        const CompactRecord& rec = records.record(at);
        if (rec.clusterEntry < 0 || rec.clusterEntry >= static_cast<int>(list.size()))
            throw std::logic_error("record " + std::to_string(at + 1) + " has no cluster entry");
        // This test must precede the stratum test, because the deleted cluster belongs to its own
        // stratum group and would otherwise be scaled up instead of zeroed.
        if (rec.clusterEntry == index)
            records.setReplicateWeight(at, 0);
        else if (stratified && list[static_cast<std::size_t>(rec.clusterEntry)].stratumGroup == deleted.stratumGroup)
            records.setReplicateWeight(at, deleted.adjustment * rec.weight);
        else
            records.setReplicateWeight(at, rec.weight);
    }
}

// Returns what adjustClusters reports about single-cluster strata and copies the counts to
// diagnostics. Earlier entry indices lose their meaning at the reset, so every record is assigned
// again.
int placeRecordsInClusters(CaseRecords& records, ClusterList& clusters, const AnalysisSettings& cs,
                           FileDiagnostics& diagnostics) {
    clusters.resetVars(cs);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const CompactRecord& rec = records.record(i);
        records.setClusterEntry(i, clusters.addcluster(rec.stratum, rec.cluster));
    }
    const int single = clusters.adjustClusters();
    diagnostics.numStrata = clusters.numStrata;
    diagnostics.numClusters = clusters.numClusters;
    return single;
}

}  // namespace kestrum
