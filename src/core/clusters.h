// Clusters and strata of the current file (ClusterStrata) with their jackknife factors, and the
// replicate weights of the records for the replicate that deletes one cluster.
// A cluster is identified by its (stratum, cluster id) pair. Unless the data are declared
// presorted, the records of one pair form one entry wherever they stand in the file; presorted
// data keep the run rule (a pair that reappears after another opens a new entry). No Qt, no I/O.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "controlset.h"

namespace kestrum {

struct RunState;

struct Tclusters {
    int pclusterID = 0;
    int pstratum = 0;
    int pnumclusters = 0;       // clusters of its stratum; 0 until known
    double padjustment = 0;     // weight factor of the other clusters of the stratum
    double pbackadjustment = 0; // factor of this cluster's squared deviation
    int pStratumGroup = -1;     // which stratum entry the cluster belongs to

    Tclusters(int clusterID, int stratum) : pclusterID(clusterID), pstratum(stratum) {}
    void setnumber(int n) { pnumclusters = n; }
};

class tClusterStratum {
public:
    tClusterStratum() = default;
    explicit tClusterStratum(const controlset& cset) { ResetVars(cset); }

    /// Empties the list and takes the presorted setting and SRS cluster size of cset.
    void ResetVars(const controlset& cset);

    /// Places one accepted case and returns the position of its cluster entry. CaseNr is not
    /// used.
    int Addcluster(int Stratum, int Cluster, int CaseNr);

    /// Computes every cluster's factor k/(k-1) and back-adjustment (k-1)/k, k the clusters of
    /// its stratum. A stratum with a single cluster gets factor 1 and back-adjustment 0: its
    /// replicate adds no variance and the other strata are not spoilt. Returns 0, or the id of
    /// the first single-cluster stratum (for the log note).
    int AdjustClusters();

    /// Ids of every single-cluster stratum, in list order (valid after AdjustClusters).
    std::vector<int> SingleClusterStrata() const;

    /// Variance factor of the replicate that deleted the entry at position index: for the
    /// probabilities its back-adjustment, for every other quantity 1/factor (0 for a
    /// single-cluster stratum, whose replicate adds no variance).
    double ProbabilityFactor(int index) const { return pClusterList.at(static_cast<std::size_t>(index)).pbackadjustment; }
    double OtherFactor(int index) const;

    int size() const { return static_cast<int>(pClusterList.size()); }

    std::vector<Tclusters> pClusterList;
    int pOldCluster = -1;
    int pOldStratum = -1;
    int pCurrentSRSClusterSize = 0;
    int piClustersInthisStratum = 0;
    int piNumStrata = 0;
    int piNumClusters = 0;

private:
    int newStratumGroup(int stratum);

    bool presorted_ = false;
    int lastEntry_ = -1;
    std::unordered_map<std::uint64_t, int> entryOfPair_;
    std::unordered_map<int, int> groupOfStratum_;
    std::vector<int> groupSize_;
};

/// Sets preplicw of the first iNumCases records for the replicate that deletes the cluster
/// entry at position Index: 0 inside it; factor x pweight for the rest of its stratum when
/// cs.StratifiedVariance; pweight otherwise. Throws std::logic_error for a record that was
/// never placed in the cluster list.
void SetReplicateWeights(RunState& state, int Index, const controlset& cs);

/// Places every record of AllChildren in a fresh cluster list (as the readers do case by case),
/// adjusts it and fills the cluster counts of GlobalDataDiag. Returns AdjustClusters' result.
int PlaceRecordsInClusters(RunState& state);

}  // namespace kestrum
