// The indirect (Brass) method on a summary birth history (IndirectEstimator): women aggregated by sampling
// cluster, the estimates of one jackknife replicate (parity ratios, proportions dead, q(x), the
// equivalent 5q0 and 1q0, averages, sex ratios, wealth inequity), their standard errors, the
// children-ever-born table and the wealth groups of women. Takes the records, the settings and
// the aggregates it built and returns what it computes; the workflow keeps them in its run
// state. No Qt, no file I/O; the coefficients and model tables are Coefficients'.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "Coefficients.h"
#include "TextGrid.h"
#include "AnalysisSettings.h"
#include "Clusters.h"
#include "Measures.h"
#include "Records.h"

namespace kestrum {

// --- cluster aggregates of women ---------------------------------------------------------------

/// One woman as the aggregation sees her. timeInt, wealidx, UR, edu and Region are not used.
struct WomanRecord {
    int timeInt = 0;
    long double weight = 0;
    int stratum = 0;
    int cluster = 0;
    int wealidx = 0;
    int factor = 0;
    int UR = 0, edu = 0, Region = 0;
    int womage = 0;   // group number 1..7 (by age) or 1..5 (by duration)
    int deadB = 0, deadG = 0;
    int birthB = 0, birthG = 0;
};

/// [group 0..6][column 0 total, 1 boys, 2 girls, 3.. factor value + 2].
using GroupTable = Table2;

inline constexpr int NumCEBSGroupRows = 7;   // seven rows for both classifications

/// Weighted sums of the women of one sampling cluster (stratum and cluster id).
class ClusterAggregates {
public:
    /// numclusters is the 0-based position of the cluster within its stratum; the three sums
    /// get 7 rows and numFactorValues + 3 columns, all 0; adjustment 1.
    ClusterAggregates(int clusterId, int stratum, int stratumSEQ, int numclusters, int numFactorValues);

    /// Adds one woman: to the total and sex columns, and to her factor column when her factor
    /// is 1..maxValueLabels. The women of the boys and girls columns stay 0 (they share the
    /// total's). womage must be 1..7 (std::out_of_range otherwise).
    void addData(const WomanRecord& rec);

    long double sumWeight() const { return sumWeight_; }
    /// The women added, unweighted.
    int numWomen() const { return numWomen_; }
    int clusterID() const { return clusterId; }
    int stratum() const { return stratum_; }
    /// Index of the cluster's stratum in stratumList.
    int stratumIndex() const { return stratumIndex_; }
    /// 0-based position of the cluster within its stratum.
    int clusterPosition() const { return clusterPosition_; }
    /// factor of this cluster's sums in a replicate that deletes another cluster of its stratum
    /// (with stratified variance): k/(k-1), 1 in a single-cluster stratum.
    double adjustment() const { return adjustment_; }
    /// factor of the squared deviation of the replicate that deletes this cluster (with
    /// stratified variance): (k-1)/k, 0 in a single-cluster stratum (its replicate adds no
    /// variance).
    double backadjustment() const { return backAdjustment_; }
    void setAdjustment(double adjustment, double backadjustment) {
        adjustment_ = adjustment;
        backAdjustment_ = backadjustment;
    }
    const GroupTable& women() const { return women_; }
    const GroupTable& everBorn() const { return everBorn_; }
    const GroupTable& nowDead() const { return nowDead_; }

private:
    long double sumWeight_ = 0;
    int numWomen_ = 0;
    int clusterId = 0;
    int stratum_ = 0;
    int stratumIndex_ = 0;
    int clusterPosition_ = 0;
    double adjustment_ = 1.0;
    double backAdjustment_ = 0;
    GroupTable women_;
    GroupTable everBorn_;
    GroupTable nowDead_;
};

/// One stratum and the ids of its clusters in order of appearance.
class StratumClusters {
public:
    StratumClusters(int stratum, int cluster) : stratum_(stratum), clusterlist{cluster} {}
    void addCluster(int cluster) { clusterlist.push_back(cluster); }
    int numClusters() const { return static_cast<int>(clusterlist.size()); }
    int stratum() const { return stratum_; }
    const std::vector<int>& clusterList() const { return clusterlist; }

private:
    int stratum_ = 0;
    std::vector<int> clusterlist;
};

namespace IndirectEstimator {

WomanRecord womanToRecord(const CaseRecord& rec);

/// True when the group or a count is negative, or (testFactor) the factor is.
bool hasNegativeCount(const WomanRecord& rec, bool testFactor);

/// The women of a summary history by sampling cluster, and the strata of those clusters.
struct ClusterAggregation {
    std::vector<ClusterAggregates> clusters;
    std::vector<StratumClusters> strata;
};

/// The aggregates and strata of the women's records; sets dg.numStrata and dg.numClusters. A cluster is its (stratum, cluster id) pair:
/// unless cs.presorted, the women of one pair form one aggregate wherever they stand (in order
/// of first appearance), and one stratum id is one stratum; with it, a change of pair between
/// consecutive records opens a new aggregate and a change of stratum a new stratum. A woman
/// whose factor is missing (negative) counts in the totals only. A woman with a negative
/// count, or a group outside 1..7 (1..5 by duration), adds nothing and opens no cluster.
ClusterAggregation buildClusterAggregates(const CaseRecords& records, const AnalysisSettings& cs, FileDiagnostics& dg);

/// Sets every aggregate's jackknife factors from the size k of its stratum: k/(k-1) and
/// (k-1)/k, or 1 and 0 when k = 1. Returns the stratum id of every single-cluster aggregate,
/// in list order (one log line each).
std::vector<int> adjustClusterAggregates(std::vector<ClusterAggregates>& clusterAggregateList,
                                         const std::vector<StratumClusters>& stratumList);

/// factor of the squared deviation of each replicate item r = 1..n (entry 0 unused): with
/// stratified variance the deleted cluster's back-adjustment, else (C-1)/C over all C clusters
/// (0 when there is one cluster).
std::vector<double> replicateVarianceFactors(const std::vector<ClusterAggregates>& clusterAggregateList,
                                             const AnalysisSettings& cs);

/// "15-19" .. "45-49" and "25-34" (index 7) by age, "0-4" .. "20-24" and "10-19" (index 5) by
/// duration, empty for FBH; std::out_of_range beyond the list.
std::string groupLabel(int index, AnalysisKind kind);
/// "Total", "Boys", "Girls", then the label of factor value column - 2.
std::string factorValueLabel(int column, const AnalysisSettings& cs);
/// False only for the boys and girls columns of data without sex breakdown.
bool isColumnVisible(int column, bool notBySex);

}  // namespace IndirectEstimator

// --- estimates of one replicate ----------------------------------------------------------------

/// Values of one column: [family][group].
using FamilyAgeValues = std::array<std::array<long double, NumAgeGroups>, NumFamilies>;
/// [column][family][group]
using ReplicateFamilyAgeValues = std::vector<FamilyAgeValues>;
/// [column][family]
using FamilyAverages = std::vector<std::array<long double, NumFamilies>>;
/// Scoped: the measure enumeration of the direct side has members of the same names.
enum class InequityIndex : int { SexRatio, ConcentrationIndex, Range, StandardisedRange, RangeRatio, AttributableRisk, AttributableRiskPercentage };
inline constexpr int NumIneq = 7;
/// [family][group][InequityIndex]
using InequityByFamilyAndAge = std::array<std::array<std::array<long double, NumIneq>, NumAgeGroups>, NumFamilies>;
/// [family][InequityIndex]
using InequityByFamily = std::array<std::array<long double, NumIneq>, NumFamilies>;

/// Marker values of the indirect side. They are results, never numbers to compute with.
inline constexpr long double IndirectMissing = 9999;     // missing ratio, average, sex ratio, measure
inline constexpr long double IndirectNoMatch = 1.0;      // equivalent below every model level (by age)
inline constexpr long double IndirectFailedSE = 995;     // a standard error that could not be had
inline constexpr long double IndirectBadEstimate = 9991; // SE of an unusable equivalent

/// True for the markers an equivalent 5q0 or 1q0 can carry (1.0, 9999, -1000, 9988, 9911,
/// 99112) and for a value that is not a finite number.
bool isEquivalentMarker(long double x);
/// True for the missing marker 9999 and for a value that is not a finite number: the markers of
/// sex ratios and inequity measures, where 1.0 is a genuine value.
bool isMissingMarker(long double x);
/// True for the markers a standard error can carry (995, 9991, 9999) and for a value that is
/// not a finite number.
bool isStandardErrorMarker(long double x);

class ReplicateEstimatesFromAggregates {
public:
    /// Keeps the four arrays and computes averages, sex ratios, inequity (wealth calculation)
    /// and, with ProduceLog, the log or logit scale (cs.logitMeasures).
    ReplicateEstimatesFromAggregates(ReplicateFamilyAgeValues Raw, ReplicateFamilyAgeValues q5, ReplicateFamilyAgeValues q1, ReplicateFamilyAgeValues TimeLoc,
                                     bool isAgeClassed, bool produceLog, int maxFactor, const AnalysisSettings& cs);

    const ReplicateFamilyAgeValues& rawEstimates() const { return rawEstimates_; }
    const ReplicateFamilyAgeValues& q5Estimates() const { return q5Estimates_; }
    const ReplicateFamilyAgeValues& q1Estimates() const { return q1Estimates_; }
    const ReplicateFamilyAgeValues& timeLocations() const { return timeLocations_; }
    const FamilyAverages& averageQ5() const { return averageQ5_; }
    const FamilyAverages& averageQ1() const { return averageQ1_; }
    const InequityByFamilyAndAge& inequity() const { return inequity_; }
    const InequityByFamily& ineqAverage() const { return ineqAverage_; }

private:
    ReplicateFamilyAgeValues rawEstimates_;
    ReplicateFamilyAgeValues q5Estimates_;
    ReplicateFamilyAgeValues q1Estimates_;
    ReplicateFamilyAgeValues timeLocations_;
    FamilyAverages averageQ5_;
    FamilyAverages averageQ1_;
    InequityByFamilyAndAge inequity_{};
    InequityByFamily ineqAverage_{};
};

namespace IndirectEstimator {

/// First family and last group of a classification: LatinAmerican and 6 by age, North and 4 by duration.
struct ClassificationBounds {
    ModelFamily firstFamily;
    int lastGroup;
};
ClassificationBounds classificationBounds(bool byAge);

/// Weighted sums of women, children ever born and dead, each [7][MaxFactor + 3].
struct AggregateSums {
    Table2 women, born, dead;
};

/// The sums over every aggregate but leaveOut (-1: none). With stratified variance the other
/// clusters of the stratum with index stratumSeq (-1: none) count with their adjustment. The
/// women of the boys and girls columns are those of the total.
AggregateSums sumAggregates(const std::vector<ClusterAggregates>& clusterAggregateList, int leaveOut, int stratumSeq,
                            bool stratifiedVariance, int maxFactor);

/// The estimates of one set of sums: per column parity ratios, proportions dead, q(x), time
/// locations and the equivalents (Coefficients); a column one of whose first three groups lacks
/// women has no estimates (all 0), and in any other column a group without women has the
/// missing marker 9999 as q(x), equivalents and time location. Sets modelError on a negative q(x).
ReplicateEstimatesFromAggregates estimatesFromSums(const Table2& W, const Table2& B, const Table2& Dd, bool byAge,
                                                   bool produceLog, int maxFactor, const AnalysisSettings& cs,
                                                   bool& modelError);

/// The standard errors of every estimate of the full sample, laid out like its estimates: per
/// column (0 total, 1 boys, 2 girls, then the factor values) the equivalents q5 and q1 and their
/// averages, and the inequity measures of the whole sample per group and averaged.
struct IndirectStandardErrors {
    ReplicateFamilyAgeValues q5, q1;
    FamilyAverages averageQ5, averageQ1;
    InequityByFamilyAndAge inequity{};
    InequityByFamily inequityAverage{};
};

/// x is finite, |x| > 1e-16 and low <= x <= high.
bool isUsableEstimate(long double x, long double low, long double high);
long double square(long double x);

/// Standard errors sqrt(sum over r of f[r] (theta_r - theta_0)^2) of every estimate of item 0,
/// over the items 1..n of list; replicateFactors[r] is f[r] (entry 0 unused, at least
/// list.size() entries, else std::invalid_argument). Markers: 9991 for an unusable equivalent,
/// 995 for an equivalent SE that is zero, not finite or above 9888, 9999 for an unusable
/// average or inequity value, and 995 for any quantity one of whose replicate values is a
/// marker (1.0 counts for equivalents and their averages). Families before the classification's
/// first and groups past its last stay 0.
IndirectStandardErrors computeCEBCSSEs(const std::vector<ReplicateEstimatesFromAggregates>& list, bool byAge,
                                       bool produceLog, int maxFactor, const std::vector<double>& replicateFactors);

/// Called after every replicate with the replicates done and their total.
using IndirectProgress = std::function<void(int done, int total)>;

/// The sums of every replicate from per-stratum totals gathered in one pass over the aggregates:
/// a replicate then costs one table's arithmetic rather than a pass over every cluster.
class AggregateReplicateSums {
public:
    AggregateReplicateSums(const std::vector<ClusterAggregates>& clusterAggregateList, bool stratifiedVariance,
                           int maxFactor);
    /// The sums sumAggregates gives for the replicate that deletes aggregate leaveOut (the full
    /// sample when leaveOut < 0). Fills the caller's tables, so that the replicate loop reuses
    /// their memory.
    void replicate(int leaveOut, Table2& W, Table2& B, Table2& Dd) const;

private:
    int cols_ = 0;
    std::size_t cells_ = 0;  // cells of one table; W, B and Dd follow each other in that order
    bool stratified_ = false;
    std::vector<std::vector<double>> cluster_;  // each aggregate's cells, women columns 0..2 filled
    std::vector<int> stratumOf_;
    std::vector<double> adjustment_;
    // Per stratum: its own sums with the replicate adjustment, and the plain sums of all others.
    std::vector<std::vector<double>> adjusted_, rest_;
    std::vector<double> total_;
};

/// What the replicate loop of a summary run gives.
struct IndirectRun {
    /// Item 0 the full sample, item k + 1 the replicate without aggregate k.
    std::vector<ReplicateEstimatesFromAggregates> replicates;
    /// The standard errors of item 0.
    IndirectStandardErrors se;
    /// Some q(x) came out negative (and was cleared to 0).
    bool modelError = false;
};

/// The replicate loop of the summary run: the full sample and one replicate per aggregate in
/// list order, and the standard errors. numStrata is the size of the aggregates' stratum list.
/// Reads cebsIsAge, logMeasures, logitMeasures, maxValueLabels, stratifiedVariance,
/// calculationType and ltMatchType. The plain loop re-sums every cluster per replicate and is
/// kept as the reference of the cluster-sum path.
IndirectRun runCEBCSReplicates(const std::vector<ClusterAggregates>& clusterAggregateList, int numStrata,
                               const AnalysisSettings& cs, const IndirectProgress& progress = {},
                               ReplicateMethod method = ReplicateMethod::ClusterSums);

// --- reading the results -----------------------------------------------------------------------

/// estimate, standard error and the calendar date the estimate refers to.
struct IndirectResult {
    double estimate = 0;
    double se = 0;
    double time = 0;
};

/// The survey date less a time location; 9999 when the time location is a marker.
double referenceDate(double surveyDate, long double timeLocation);
/// The survey date less the mean of two time locations; 9999 when one is a marker.
double referenceDate(double surveyDate, long double t2, long double t3);

/// 5q0 or 1q0 of a column (group g, or the average of groups 2 and 3) of the full sample of run
/// with its standard error and its date from surveyDate (decimal year); all 0 for other
/// measures, or when run has no results.
IndirectResult getIndirectEstimate(const IndirectRun& run, double surveyDate, int group, bool average,
                                   ModelFamily family, MortalityMeasure measure, int column);
/// A sex ratio or inequity measure of the whole sample (group g or the average); all 0 when run
/// has no results.
IndirectResult getIndirectEstimateByGroup(const IndirectRun& run, double surveyDate, int group,
                                          InequityIndex inequity, bool average, ModelFamily family);

}  // namespace IndirectEstimator

// --- children-ever-born table ------------------------------------------------------------------

enum AgeGroup : int { Age15, Age20, Age25, Age30, Age35, Age40, Age45 };
enum CountColumn : int { WomenColumn, TotalColumn, AliveColumn, DeadColumn, BoysColumn, BoysAliveColumn, BoysDeadColumn, GirlsColumn, GirlsAliveColumn, GirlsDeadColumn };
using ChildrenEverBornCounts = std::array<std::array<double, 10>, 7>;

/// Weighted women and children born, surviving and dead per group, from the sex columns of the
/// aggregates (data without sex keep their totals under one sex); adjustments play no part.
class ChildrenEverBornTable {
public:
    ChildrenEverBornTable(const std::vector<ClusterAggregates>& cl, bool isAged);

    /// women in column 1, per-woman values in columns 2.. from row 2; without sex breakdown the
    /// columns 5 to 10 are hidden. A group without women leaves its per-woman cells empty.
    /// The women are weighted on the scale of the sample (weights divided by their mean), so
    /// the column adds up to the women counted: raw DHS weights would give millions a woman.
    /// The headings are the window's.
    void display(TextGrid& Grid, bool isNotGendered) const;
    /// Women counted over their summed weight: what turns a weighted sum to the sample's scale
    /// (1 when the weights sum to 0).
    double sampleScale() const { return sampleScale_; }

    const ChildrenEverBornCounts& Table() const { return table; }
    bool isAgeGrouped() const { return isAgeGrouped_; }
    /// Last row: Age45 by age, Age35 (the fifth row) by duration.
    AgeGroup stopAt() const { return stopAT; }

private:
    ChildrenEverBornCounts table{};
    bool isAgeGrouped_ = true;
    AgeGroup stopAT = Age45;
    double sampleScale_ = 1;
};

// --- wealth groups of women --------------------------------------------------------------------

/// Cuts the women of each group (womanAge) into numGroups groups of about equal weight by
/// ascending wealth score (score) into factor, then orders the records by stratum and
/// cluster. women without a score keep their factor. Sorts are stable.
void computeWealthIndexCEBCS(std::vector<CaseRecord>& AllWomen, int numGroups);
/// The same with the groups of the settings: numCreatedWealthGroups groups, collapsed as
/// generatedWealthGroups says, so that they match the labels makeNtileLabels made.
void computeWealthIndexCEBCS(std::vector<CaseRecord>& AllWomen, const AnalysisSettings& cs);
void computeWealthIndexCEBCS(CaseRecords& AllWomen, const AnalysisSettings& cs);

}  // namespace kestrum
