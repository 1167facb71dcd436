// Clusters and strata of the current file (clusterStrata) with their jackknife factors, and the
// replicate weights of the records for the replicate that deletes one cluster.
// A cluster is identified by its (stratum, cluster id) pair. Unless the data are declared
// presorted, the records of one pair form one entry wherever they stand in the file; presorted
// data keep the run rule (a pair that reappears after another opens a new entry). No Qt, no I/O.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "AnalysisSettings.h"
#include "Records.h"

namespace kestrum {

struct ClusterEntry {
    int clusterId = 0;
    int stratum = 0;
    int clustersInStratum = 0;       // clusters of its stratum; 0 until known
    double adjustment = 0;     // weight factor of the other clusters of the stratum
    double backAdjustment = 0; // factor of this cluster's squared deviation
    int stratumGroup = -1;     // which stratum entry the cluster belongs to

    ClusterEntry(int clusterID, int stratum) : clusterId(clusterID), stratum(stratum) {}
    void setnumber(int n) { clustersInStratum = n; }
};

class ClusterList {
public:
    ClusterList() = default;
    explicit ClusterList(const AnalysisSettings& cset) { resetVars(cset); }

    /// Empties the list and takes the presorted setting and SRS cluster size of cset.
    void resetVars(const AnalysisSettings& cset);

    /// Places one accepted case and returns the position of its cluster entry.
    int addcluster(int stratum, int cluster);

    /// Computes every cluster's factor k/(k-1) and back-adjustment (k-1)/k, k the clusters of
    /// its stratum. A stratum with a single cluster gets factor 1 and back-adjustment 0: its
    /// replicate adds no variance and the other strata are not spoilt. Returns 0, or the id of
    /// the first single-cluster stratum (for the log note).
    int adjustClusters();

    /// Ids of every single-cluster stratum, in list order (valid after adjustClusters).
    std::vector<int> singleClusterStrata() const;

    /// Variance factor of the replicate that deleted the entry at position index: for the
    /// probabilities its back-adjustment, for every other quantity 1/factor (0 for a
    /// single-cluster stratum, whose replicate adds no variance).
    double probabilityFactor(int index) const { return clusterList_.at(static_cast<std::size_t>(index)).backAdjustment; }
    double otherFactor(int index) const;

    int size() const { return static_cast<int>(clusterList_.size()); }

    std::vector<ClusterEntry> clusterList_;
    int oldCluster = -1;
    int oldStratum = -1;
    int clustersInThisStratum = 0;
    int numStrata = 0;
    int numClusters = 0;

private:
    int newStratumGroup(int stratum);

    bool presorted_ = false;
    int lastEntry_ = -1;
    std::unordered_map<std::uint64_t, int> entryOfPair_;
    std::unordered_map<int, int> groupOfStratum_;
    std::vector<int> groupSize_;
};

/// How the replicates are computed: from per-cluster sums of one pass per period (the program's
/// way), or by a full pass per replicate after setting the replicate weights (the reference the
/// tests compare with).
enum class ReplicateMethod { ClusterSums, PlainLoop };

/// Why no jackknife standard error can be had from clusters in strata (counts of the file), or
/// empty when one can. The jackknife needs two clusters, and with stratified variance two in one
/// stratum: a stratum of a single cluster adds nothing to the variance (the "certainty" rule for
/// a lonely cluster), so strata of one cluster each leave no replicate that varies. The reason
/// names missingMarker, the value the standard errors are then written as (the direct side's
/// 9999 unless told).
std::string undefinedVarianceReason(int clusters, int strata, bool stratified, int missingMarker = 9999);
/// The log note of a stratified run in which some, not all, strata hold a single cluster.
std::string lonelyClusterNote();

/// Sets the replicate weight of every record for the replicate that deletes the entry of clusters
/// at position index: 0 inside it; factor x weight for the rest of its stratum when stratified;
/// weight otherwise. Throws std::logic_error for a record that was never placed in the list.
void setReplicateWeights(CaseRecords& records, const ClusterList& clusters, int index, bool stratified);

/// Places every record in clusters, emptied first with the settings' presorted rule (as the
/// readers do case by case), adjusts it and fills the cluster counts of diagnostics. Returns
/// adjustClusters' result.
int placeRecordsInClusters(CaseRecords& records, ClusterList& clusters, const AnalysisSettings& cs,
                           FileDiagnostics& diagnostics);

}  // namespace kestrum
