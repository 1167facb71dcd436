// The indirect method on a summary birth history: cluster aggregates of women, the estimates of
// one jackknife replicate, their standard errors, the children-ever-born table and the wealth
// groups of women. Markers (9999, 1.0, 995, 9991, ...) are results and never enter arithmetic.
#include "IndirectEstimator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "Clusters.h"
#include "WealthGroups.h"

namespace kestrum {

namespace {

constexpr long double kZero = 1e-16L;       // the zero test of the indirect method
constexpr long double kNoWomen = 1e-12L;    // the zero test of the women of a column
constexpr long double kUpperBound = 98;     // largest usable estimate
constexpr long double kLargestSE = 9888;    // largest usable standard error of an equivalent

// The tolerance is absolute and holds for either sign. NaN fails the comparison and so is not
// zero; a quotient that comes out as NaN is caught afterwards by finiteOr.
bool isZero(long double x) { return std::fabs(x) <= kZero; }

// Puts the stratum in the high 32 bits and the cluster in the low 32, so distinct pairs never
// share a key: stratum 2, cluster 5 gives 0x0000000200000005. The cast through uint32_t matters
// for negative ids: a cluster of -1 widened directly would fill the high half with ones and wipe
// out the stratum.
std::uint64_t pairKey(int stratum, int cluster) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(stratum)) << 32) |
           static_cast<std::uint32_t>(cluster);
}

/// (a + b) / 2, or the missing marker when either is a marker or the mean is not finite.
long double meanOfTwo(long double a, long double b, bool (*isMarker)(long double)) {
    // The caller passes the marker test because the two kinds of value differ: 1.0 is a marker
    // among the mortality equivalents but an ordinary result among the ratios.
    if (isMarker(a) || isMarker(b)) return IndirectMissing;
    const long double m = (a + b) * 0.5L;
    return std::isfinite(m) ? m : IndirectMissing;
}

long double finiteOr(long double x, long double otherwise) { return std::isfinite(x) ? x : otherwise; }

// Fixed notation that does not depend on the locale: fixed(2.5678, 3) gives "2.568". A number too
// long for the buffer gives an empty string, not a truncated one.
std::string fixed(double x, int decimals) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

}  // namespace

// --- cluster aggregates ------------------------------------------------------------------------

ClusterAggregates::ClusterAggregates(int clusterId, int stratum, int stratumSEQ, int numclusters, int numFactorValues)
    : clusterId(clusterId),
      stratum_(stratum),
      stratumIndex_(stratumSEQ),
      clusterPosition_(numclusters),
      women_(NumCEBSGroupRows, numFactorValues + 3),
      everBorn_(NumCEBSGroupRows, numFactorValues + 3),
      nowDead_(NumCEBSGroupRows, numFactorValues + 3) {}

// Adds one woman, weighted, to the sums of her group. Column 0 is the total, 1 boys, 2 girls, and
// from 3 on the factor values. Women are counted in column 0 and the factor columns only; whoever
// needs the women of columns 1 and 2 must read column 0, as sumAggregates and
// AggregateReplicateSums do.
void ClusterAggregates::addData(const WomanRecord& rec) {
    // The group number counts from 1, the rows from 0. The range test stands before the first
    // addition, so a rejected record leaves the aggregate as it was.
    const int g = rec.womage - 1;
    if (g < 0 || g >= NumCEBSGroupRows) throw std::out_of_range("group of woman " + std::to_string(rec.womage));
    const long double w = rec.weight;
    sumWeight_ += w;
    ++numWomen_;
    const auto dw = static_cast<double>(w);
    women_(g, 0) += dw;
    everBorn_(g, 0) += dw * (rec.birthB + rec.birthG);
    everBorn_(g, 1) += dw * rec.birthB;
    everBorn_(g, 2) += dw * rec.birthG;
    nowDead_(g, 0) += dw * (rec.deadB + rec.deadG);
    nowDead_(g, 1) += dw * rec.deadB;
    nowDead_(g, 2) += dw * rec.deadG;
    // Factor value 1 lands in column 3. With 5 factor values there are 8 columns, so value 5 goes
    // to column 7, while 0 or 6 adds to the first three columns only.
    const int c = rec.factor + 2;
    if (rec.factor >= 1 && c < women_.cols()) {
        women_(g, c) += dw;
        everBorn_(g, c) += dw * (rec.birthB + rec.birthG);
        nowDead_(g, c) += dw * (rec.deadB + rec.deadG);
    }
}

namespace IndirectEstimator {

// The age field carries over as a group number, not as years: addData uses it as a row index plus
// one.
WomanRecord womanToRecord(const CaseRecord& rec) {
    WomanRecord d;
    d.weight = rec.weight;
    d.stratum = rec.stratum;
    d.cluster = rec.cluster;
    d.factor = rec.factor;
    d.womage = rec.womanAge;
    d.deadB = rec.deadBoys;
    d.deadG = rec.deadGirls;
    d.birthB = rec.birthsBoys;
    d.birthG = rec.birthsGirls;
    return d;
}

// buildClusterAggregates passes false for testFactor, so that a woman whose factor alone is
// missing is kept and still counts in the totals.
bool hasNegativeCount(const WomanRecord& rec, bool testFactor) {
    return rec.womage < 0 || rec.deadB < 0 || rec.deadG < 0 || rec.birthB < 0 || rec.birthG < 0 ||
           (testFactor && rec.factor < 0);
}

// Assigns each counted woman to the aggregate of her stratum and cluster in one pass, opening
// strata and aggregates as they first appear. The order of the result matters later: the aggregate
// at index k is the one left out in replicate k + 1. The adjustments of the aggregates are not
// final here; adjustClusterAggregates sets them once every stratum knows its number of clusters.
ClusterAggregation buildClusterAggregates(const CaseRecords& records, const AnalysisSettings& cs, FileDiagnostics& dg) {
    ClusterAggregation built;
    std::vector<ClusterAggregates>& clusterAggregateList = built.clusters;
    std::vector<StratumClusters>& stratumList = built.strata;
    // A negative number of labels counts as none, which leaves the three columns total, boys and
    // girls.
    const int maxFactor = std::max(0, cs.maxValueLabels);
    const int groups = cs.analysisToDo == TSFB ? NumDurationGroups : NumAgeGroups;
    // Both maps hold indices, not pointers, because the vectors they refer to grow during the loop
    // and may move their elements.
    std::unordered_map<std::uint64_t, int> aggregateOfPair;
    std::unordered_map<int, int> seqOfStratum;
    int last = -1;   // aggregate of the previous record
    for (std::size_t i = 0; i < records.size(); ++i) {
        const WomanRecord rec = womanToRecord(records[i]);
        // A woman who adds nothing must not open a cluster: an empty cluster would still count
        // in the k of its stratum.
        if (hasNegativeCount(rec, false) || rec.womage < 1 || rec.womage > groups) continue;
        int at = -1;
        // The aggregate of the previous counted woman is tried first, which spares a hash lookup
        // within a run of one cluster. For presorted data it is the only test: a cluster that
        // returns after another one opens a new aggregate.
        if (last >= 0) {
            const ClusterAggregates& prev = clusterAggregateList[static_cast<std::size_t>(last)];
            if (prev.clusterID() == rec.cluster && prev.stratum() == rec.stratum) at = last;
        }
        if (at < 0 && !cs.presorted) {
            if (auto found = aggregateOfPair.find(pairKey(rec.stratum, rec.cluster)); found != aggregateOfPair.end())
                at = found->second;
        }
        if (at < 0) {
            int seq = -1;
            if (cs.presorted) {
                // A stratum that comes back after another is a stratum of its own, as the run rule
                // of presorted data has it.
                if (last >= 0 && clusterAggregateList[static_cast<std::size_t>(last)].stratum() == rec.stratum)
                    seq = clusterAggregateList[static_cast<std::size_t>(last)].stratumIndex();
            } else if (auto s = seqOfStratum.find(rec.stratum); s != seqOfStratum.end()) {
                seq = s->second;
            }
            // Position of the new cluster within its stratum, counted from 0. It is read before
            // addCluster raises the count: a stratum that already has 2 clusters gives the third
            // one position 2.
            int position = 0;
            if (seq < 0) {
                seq = static_cast<int>(stratumList.size());
                stratumList.emplace_back(rec.stratum, rec.cluster);
                if (!cs.presorted) seqOfStratum.emplace(rec.stratum, seq);
            } else {
                StratumClusters& s = stratumList[static_cast<std::size_t>(seq)];
                position = s.numClusters();
                s.addCluster(rec.cluster);
            }
            // The index is taken before emplace_back, when the size is still the position the new
            // aggregate will get.
            at = static_cast<int>(clusterAggregateList.size());
            clusterAggregateList.emplace_back(rec.cluster, rec.stratum, seq, position, maxFactor);
            if (!cs.presorted) aggregateOfPair.emplace(pairKey(rec.stratum, rec.cluster), at);
        }
        // Set for counted women only. A woman skipped above leaves it alone, so she does not
        // interrupt a run of presorted data.
        last = at;
        WomanRecord counted = rec;
        // A missing factor, like a value without a label, leaves the woman in the totals only,
        // as a birth of the direct side.
        if (counted.factor < 0 || counted.factor > maxFactor) counted.factor = 0;
        clusterAggregateList[static_cast<std::size_t>(at)].addData(counted);
    }
    // Both counts cover only strata and clusters with at least one counted woman.
    dg.numStrata = static_cast<int>(stratumList.size());
    dg.numClusters = static_cast<int>(clusterAggregateList.size());
    return built;
}

// Gives each aggregate the two jackknife numbers of its stratum with k clusters: k / (k - 1), by
// which the clusters that remain are scaled up when one is deleted, and (k - 1) / k, the weight of
// that replicate in the variance. With k = 4 these are 1.333 and 0.75. It must run before the
// replicates and the variance factors are computed, since both read them. The strata with a single
// cluster are returned to the caller.
std::vector<int> adjustClusterAggregates(std::vector<ClusterAggregates>& clusterAggregateList,
                                         const std::vector<StratumClusters>& stratumList) {
    std::vector<int> single;
    for (ClusterAggregates& a : clusterAggregateList) {
        const int k = stratumList.at(static_cast<std::size_t>(a.stratumIndex())).numClusters();
        if (k >= 2) {
            // The cast comes before the division: in integers 4 / 3 would be 1 and 3 / 4 would be
            // 0.
            a.setAdjustment(static_cast<double>(k) / (k - 1), static_cast<double>(k - 1) / k);
        } else {
            // Deleting the only cluster leaves its stratum empty, so there is nothing to scale up,
            // and the factor 0 keeps that replicate out of the variance sum.
            a.setAdjustment(1.0, 0.0);
            single.push_back(a.stratum());
        }
    }
    return single;
}

// The result is indexed like the list of replicates: entry 0 belongs to the full sample and stays
// 0, entry r to the replicate without cluster r - 1. An unstratified run with 30 clusters gives 29
// / 30 = 0.967 to each of them; with a single cluster the factor is 0.
std::vector<double> replicateVarianceFactors(const std::vector<ClusterAggregates>& clusterAggregateList,
                                             const AnalysisSettings& cs) {
    const std::size_t C = clusterAggregateList.size();
    std::vector<double> f(C + 1, 0.0);
    // Without stratified variance no stratum is reweighted, so every cluster stands for one of
    // all C, as on the direct side.
    const double unstratified = C > 1 ? static_cast<double>(C - 1) / static_cast<double>(C) : 0.0;
    for (std::size_t r = 1; r <= C; ++r)
        f[r] = cs.stratifiedVariance ? clusterAggregateList[r - 1].backadjustment() : unstratified;
    return f;
}

// The last entry of each table names the average of groups 2 and 3, not a group of its own: 25-34
// joins 25-29 and 30-34, and 10-19 joins 10-14 and 15-19. FBH has no groups and gets an empty
// label; a kind that is neither FBH nor AOW is labelled by duration.
std::string groupLabel(int index, AnalysisKind kind) {
    static const char* const byAge[8] = {"15-19", "20-24", "25-29", "30-34", "35-39", "40-44", "45-49", "25-34"};
    static const char* const byDuration[6] = {"0-4", "5-9", "10-14", "15-19", "20-24", "10-19"};
    if (kind == FBH) return {};
    if (kind == AOW) {
        if (index < 0 || index >= 8) throw std::out_of_range("age group label " + std::to_string(index));
        return byAge[index];
    }
    if (index < 0 || index >= 6) throw std::out_of_range("duration group label " + std::to_string(index));
    return byDuration[index];
}

// Column 3 is the first factor value, entry 0 of the list. A column past the last value throws,
// and so does a negative one, because the cast turns it into a huge index.
std::string factorValueLabel(int column, const AnalysisSettings& cs) {
    switch (column) {
        case 0: return "Total";
        case 1: return "Boys";
        case 2: return "Girls";
        default: return cs.thisValueList.at(static_cast<std::size_t>(column - 3)).valueLabel;
    }
}

bool isColumnVisible(int column, bool notBySex) { return !(notBySex && (column == 1 || column == 2)); }

// --- estimates of one replicate ----------------------------------------------------------------

ClassificationBounds classificationBounds(bool byAge) {
    // Where the loops over families and groups begin and end. The last group is inclusive, so they
    // run with <= over groups but with < NumFamilies over families. Slots of families before the
    // first one are not computed.
    return {byAge ? LatinAmerican : North, byAge ? NumAgeGroups - 1 : NumDurationGroups - 1};
}

}  // namespace IndirectEstimator

// Exact comparison is right here because a marker is stored and handed on unchanged, never
// calculated. A value that is not finite counts as a marker too. Zero does not; callers for whom 0
// means no estimate must test for it themselves.
bool isEquivalentMarker(long double x) {
    return !std::isfinite(x) || x == 1.0L || x == 9999.0L || x == -1000.0L || x == 9988.0L || x == 9911.0L ||
           x == 99112.0L;
}

// The narrower test, for ratios, differences and time locations. A ratio of 1.0, boys and girls
// alike, is a real result that isEquivalentMarker would throw away.
bool isMissingMarker(long double x) { return !std::isfinite(x) || x == IndirectMissing; }

// Tells the standard errors that are numbers from those that already carry a reason for being
// absent; failEveryStandardError overwrites only the former.
bool isStandardErrorMarker(long double x) {
    return isMissingMarker(x) || x == IndirectFailedSE || x == IndirectBadEstimate;
}

// Takes over the grids, indexed by column, family and group, and derives the averages, the sex
// ratio and, for wealth runs, the inequity measures. The logarithms come last because they change
// the estimates in place: every mean, difference and ratio before them needs the plain
// probabilities.
ReplicateEstimatesFromAggregates::ReplicateEstimatesFromAggregates(ReplicateFamilyAgeValues Raw, ReplicateFamilyAgeValues q5,
                                                                   ReplicateFamilyAgeValues q1, ReplicateFamilyAgeValues TimeLoc,
                                                                   bool isAgeClassed, bool produceLog, int maxFactor,
                                                                   const AnalysisSettings& cs)
    : rawEstimates_(std::move(Raw)),
      q5Estimates_(std::move(q5)),
      q1Estimates_(std::move(q1)),
      timeLocations_(std::move(TimeLoc)) {
    const auto bounds = IndirectEstimator::classificationBounds(isAgeClassed);
    const auto F0 = bounds.firstFamily;
    const auto G1 = bounds.lastGroup;
    const int cols = maxFactor + 3;
    // The loops below index the q5 and q1 grids without bounds checks, so too few columns must be
    // refused here.
    if (static_cast<int>(q5Estimates_.size()) < cols || static_cast<int>(q1Estimates_.size()) < cols)
        throw std::invalid_argument("replicate estimates have fewer columns than the factor values need");
    averageQ5_.assign(static_cast<std::size_t>(cols), {});
    averageQ1_.assign(static_cast<std::size_t>(cols), {});
    auto Q5 = [this](int c, int f, int g) -> long double& {
        return q5Estimates_[static_cast<std::size_t>(c)][static_cast<std::size_t>(f)][static_cast<std::size_t>(g)];
    };

    // Averages of the two middle groups (25-29 and 30-34, or 10-14 and 15-19).
    for (int f = F0; f < NumFamilies; ++f)
        for (int c = 0; c < cols; ++c) {
            const auto fc = static_cast<std::size_t>(f);
            const auto cc = static_cast<std::size_t>(c);
            // Example: 0.08 and 0.10 give 0.09. If either group holds a marker the average is
            // missing; the other group does not stand in for it.
            averageQ5_[cc][fc] = meanOfTwo(q5Estimates_[cc][fc][2], q5Estimates_[cc][fc][3], isEquivalentMarker);
            averageQ1_[cc][fc] = meanOfTwo(q1Estimates_[cc][fc][2], q1Estimates_[cc][fc][3], isEquivalentMarker);
        }

    const auto SR = static_cast<std::size_t>(InequityIndex::SexRatio);
    for (int f = F0; f < NumFamilies; ++f) {
        const auto fc = static_cast<std::size_t>(f);
        for (int g = 0; g <= G1; ++g) {
            // Columns 1 and 2 are boys and girls: 0.08 against 0.10 gives a ratio of 0.8. A marker
            // on either side, a value of 0.99 or more, or a zero for girls leaves the ratio
            // missing. A zero for boys is allowed and gives 0.
            const long double boys = Q5(1, f, g), girls = Q5(2, f, g);
            long double r = IndirectMissing;
            if (!isEquivalentMarker(boys) && !isEquivalentMarker(girls) && !isZero(girls) && boys < 0.99L &&
                girls < 0.99L)
                r = finiteOr(boys / girls, IndirectMissing);
            inequity_[fc][static_cast<std::size_t>(g)][SR] = r;
        }
        // The mean of the two ratios, not the ratio of the two means: 0.8 and 1.0 give 0.9.
        ineqAverage_[fc][SR] = meanOfTwo(inequity_[fc][2][SR], inequity_[fc][3][SR], isMissingMarker);
    }

    if (cs.calculationType == WealthCalculation && maxFactor >= 1) {
        // The first and last wealth groups, not the smallest and largest estimates. With 5 groups
        // they are columns 3 and 7.
        const int first = 3, last = maxFactor + 2;
        for (int f = F0; f < NumFamilies; ++f) {
            const auto fc = static_cast<std::size_t>(f);
            for (int g = 0; g <= G1; ++g) {
                // Example with lo 0.12, hi 0.04 and total 0.08: range 0.08, standardised range 1,
                // range ratio 3, attributable risk 0.04, and attributable risk percentage 0.5,
                // which is kept as a fraction.
                const long double lo = Q5(first, f, g), hi = Q5(last, f, g), total = Q5(0, f, g);
                // A difference or quotient over a marker is no value.
                const bool pairBad = isEquivalentMarker(lo) || isEquivalentMarker(hi);
                const bool totalBad = isEquivalentMarker(total);
                auto& in = inequity_[fc][static_cast<std::size_t>(g)];
                auto at = [&in](InequityIndex k) -> long double& { return in[static_cast<std::size_t>(k)]; };
                at(InequityIndex::Range) = pairBad ? IndirectMissing : finiteOr(lo - hi, IndirectMissing);
                // The zero test stands before the quotient is formed. A quotient that is still not
                // finite becomes 0 here and in the range ratio, while the other measures become
                // missing.
                at(InequityIndex::StandardisedRange) = pairBad || totalBad ? IndirectMissing
                                    : isZero(total)     ? IndirectMissing
                                                        : finiteOr((lo - hi) / total, 0);
                at(InequityIndex::RangeRatio) = pairBad ? IndirectMissing : isZero(hi) ? IndirectMissing : finiteOr(lo / hi, 0);
                // The risk compares the total with the last group only, so an unusable first group
                // does not take it away.
                const bool riskBad = totalBad || isEquivalentMarker(hi);
                at(InequityIndex::AttributableRisk) = riskBad ? IndirectMissing : finiteOr(total - hi, IndirectMissing);
                at(InequityIndex::AttributableRiskPercentage) = riskBad        ? IndirectMissing
                                 : isZero(total) ? IndirectMissing
                                                 : finiteOr((total - hi) / total, IndirectMissing);
            }
            // The sex ratio is left out because its average was already formed above, for runs of
            // every kind.
            for (InequityIndex k : {InequityIndex::Range, InequityIndex::StandardisedRange, InequityIndex::RangeRatio, InequityIndex::AttributableRisk, InequityIndex::AttributableRiskPercentage}) {
                const auto kc = static_cast<std::size_t>(k);
                ineqAverage_[fc][kc] = meanOfTwo(inequity_[fc][2][kc], inequity_[fc][3][kc], isMissingMarker);
            }
        }
    }

    if (produceLog) {
        auto transform = [&cs](long double& x) {
            // Only values strictly between 0 and 1 are transformed: 0.1 becomes -2.303 as a log or
            // -2.197 as a logit. Zeros and the markers lie outside that interval and survive
            // unchanged, so the marker tests still work on a log run.
            if (x > 0 && x < 1) x = cs.logitMeasures ? std::log(x / (1 - x)) : std::log(x);
        };
        for (int c = 0; c < cols; ++c)
            for (int f = F0; f < NumFamilies; ++f) {
                const auto cc = static_cast<std::size_t>(c), fc = static_cast<std::size_t>(f);
                for (int g = 0; g <= G1; ++g) {
                    transform(q5Estimates_[cc][fc][static_cast<std::size_t>(g)]);
                    transform(q1Estimates_[cc][fc][static_cast<std::size_t>(g)]);
                }
                // The average is transformed after averaging, so it is the log of the mean: 0.08
                // and 0.10 give ln 0.09 = -2.408.
                transform(averageQ5_[cc][fc]);
                transform(averageQ1_[cc][fc]);
            }
        auto logRatio = [](long double& r) {
            // A ratio may exceed 1, so the test differs from the one above and the marker has to
            // be excluded by name. 0.8 becomes -0.223. The plain log applies even when logits are
            // chosen, and the wealth measures stay untransformed.
            if (r > 0 && r != IndirectMissing) r = std::log(r);
        };
        for (int f = F0; f < NumFamilies; ++f) {
            const auto fc = static_cast<std::size_t>(f);
            for (int g = 0; g <= G1; ++g) logRatio(inequity_[fc][static_cast<std::size_t>(g)][SR]);
            logRatio(ineqAverage_[fc][SR]);
        }
    }
}

namespace IndirectEstimator {

namespace {

// The sums below read each aggregate with the column count of the run. A narrower aggregate would
// be read past its rows, so a mismatch stops the run and names the cluster.
void checkColumns(const ClusterAggregates& agg, int cols) {
    if (agg.everBorn().cols() != cols)
        throw std::invalid_argument("cluster aggregate of cluster " + std::to_string(agg.clusterID()) + " has " +
                                    std::to_string(agg.everBorn().cols()) + " columns, expected " +
                                    std::to_string(cols));
}

}  // namespace

// The direct way to form one replicate: add up all aggregates except leaveOut. A leaveOut of -1
// matches no index and gives the full sample. It passes over every cluster for each replicate;
// AggregateReplicateSums reaches the same sums with less work, so a change to the weighting here
// must be made there too.
AggregateSums sumAggregates(const std::vector<ClusterAggregates>& clusterAggregateList, int leaveOut, int stratumSeq,
                            bool stratifiedVariance, int maxFactor) {
    const int cols = maxFactor + 3;
    AggregateSums sums{Table2(NumCEBSGroupRows, cols), Table2(NumCEBSGroupRows, cols), Table2(NumCEBSGroupRows, cols)};
    Table2& W = sums.women;
    Table2& B = sums.born;
    Table2& Dd = sums.dead;
    const bool reweight = stratifiedVariance && stratumSeq >= 0;
    for (std::size_t i = 0; i < clusterAggregateList.size(); ++i) {
        if (static_cast<int>(i) == leaveOut) continue;
        const ClusterAggregates& agg = clusterAggregateList[i];
        checkColumns(agg, cols);
        // When a cluster is deleted, the others of its stratum stand in for it: of 4 clusters, the
        // 3 that remain are each multiplied by 4 / 3. Other strata keep factor 1, and so does
        // everything in the full sample, whose stratumSeq is negative.
        const double a = reweight && agg.stratumIndex() == stratumSeq ? agg.adjustment() : 1.0;
        const Table2& women = agg.women();
        const Table2& born = agg.everBorn();
        const Table2& dead = agg.nowDead();
        for (int g = 0; g < NumCEBSGroupRows; ++g) {
            for (int c = 0; c < cols; ++c) {
                B(g, c) += born(g, c) * a;
                Dd(g, c) += dead(g, c) * a;
                // The sex columns take all the women of column 0, since addData counts no women by
                // sex. Boys ever born are thus divided by all women, as the children of both sexes
                // are.
                W(g, c) += (c <= 2 ? women(g, 0) : women(g, c)) * a;
            }
        }
    }
    return sums;
}

// Prepares the sums from which replicate forms each replicate in one pass over the cells, whatever
// the number of clusters: the grand total, the adjusted sum of each stratum, and the sum of all
// other strata. The aggregates are copied, adjustments included, so later changes to them have no
// effect.
AggregateReplicateSums::AggregateReplicateSums(const std::vector<ClusterAggregates>& clusterAggregateList,
                                               bool stratifiedVariance, int maxFactor)
    : cols_(maxFactor + 3),
      cells_(static_cast<std::size_t>(NumCEBSGroupRows) * static_cast<std::size_t>(maxFactor + 3)),
      stratified_(stratifiedVariance) {
    int strata = 0;
    for (const ClusterAggregates& agg : clusterAggregateList) {
        checkColumns(agg, cols_);
        if (agg.stratumIndex() < 0)
            throw std::invalid_argument("cluster aggregate of cluster " + std::to_string(agg.clusterID()) +
                                        " has no stratum");
        strata = std::max(strata, agg.stratumIndex() + 1);
        // One flat row per cluster with three blocks of cells_ values: women, born, dead. With 8
        // columns, group 2 and column 3 is cell 19, and its births are at cells_ + 19.
        std::vector<double> x(3 * cells_);
        for (int g = 0; g < NumCEBSGroupRows; ++g) {
            for (int c = 0; c < cols_; ++c) {
                const std::size_t i = static_cast<std::size_t>(g) * static_cast<std::size_t>(cols_) +
                                      static_cast<std::size_t>(c);
                x[i] = c <= 2 ? agg.women()(g, 0) : agg.women()(g, c);
                x[cells_ + i] = agg.everBorn()(g, c);
                x[2 * cells_ + i] = agg.nowDead()(g, c);
            }
        }
        // The three vectors grow in the order of the list, so the leaveOut of replicate is the
        // same index as in sumAggregates.
        cluster_.push_back(std::move(x));
        stratumOf_.push_back(agg.stratumIndex());
        adjustment_.push_back(agg.adjustment());
    }
    const std::vector<double> empty(3 * cells_, 0.0);
    total_ = empty;
    std::vector<std::vector<double>> own(static_cast<std::size_t>(strata), empty);
    adjusted_.assign(static_cast<std::size_t>(strata), empty);
    for (std::size_t k = 0; k < cluster_.size(); ++k) {
        const auto h = static_cast<std::size_t>(stratumOf_[k]);
        for (std::size_t i = 0; i < 3 * cells_; ++i) {
            total_[i] += cluster_[k][i];
            own[h][i] += cluster_[k][i];
            // The adjustment is applied to each cluster before summing, not to the finished sum,
            // so that replicate can subtract the very same product again.
            adjusted_[h][i] += cluster_[k][i] * adjustment_[k];
        }
    }
    // The other strata summed stratum by stratum rather than as total minus own: no cancellation.
    rest_.assign(static_cast<std::size_t>(strata), empty);
    // The effort grows with the square of the number of strata, but is spent once here and not for
    // each replicate.
    for (std::size_t h = 0; h < own.size(); ++h)
        for (std::size_t o = 0; o < own.size(); ++o)
            if (o != h)
                for (std::size_t i = 0; i < 3 * cells_; ++i) rest_[h][i] += own[o][i];
}

// Writes the sums without cluster leaveOut, or the full sample when it is negative. The three
// tables belong to the caller, who can reuse them for the next replicate: every cell is written
// anew. An index past the last cluster throws.
void AggregateReplicateSums::replicate(int leaveOut, Table2& W, Table2& B, Table2& Dd) const {
    W.resize(NumCEBSGroupRows, cols_);
    B.resize(NumCEBSGroupRows, cols_);
    Dd.resize(NumCEBSGroupRows, cols_);
    // The pointers are taken after resize, which may move the storage. The flat cell numbers fit
    // because the tables keep their rows one after another, cols_ wide.
    double* out[3] = {W.raw().data(), B.raw().data(), Dd.raw().data()};
    // Splits a flat position into table and cell: with cells_ = 56, position 131 is table 2
    // (dead), cell 19.
    const auto put = [&](std::size_t i, double v) { out[i / cells_][i % cells_] = v; };
    if (leaveOut < 0) {
        for (std::size_t i = 0; i < 3 * cells_; ++i) put(i, total_[i]);
        return;
    }
    // A cell the deleted cluster alone fills comes out exactly 0 (a*x - a*x), as in the plain sum,
    // so the zero tests downstream see the same columns without women.
    const auto k = static_cast<std::size_t>(leaveOut);
    const std::vector<double>& x = cluster_.at(k);
    // No scaling here: the estimates rest on ratios of these sums, in which a factor common to all
    // clusters cancels.
    if (!stratified_) {
        for (std::size_t i = 0; i < 3 * cells_; ++i) put(i, total_[i] - x[i]);
        return;
    }
    // Example: a stratum with values 10, 20 and 30 has adjustment 1.5 and adjusted sum 90, and the
    // other strata sum to 100. Without the cluster of 20 this gives 100 + (90 - 30) = 160, the
    // same as 100 + (10 + 30) * 1.5.
    const auto h = static_cast<std::size_t>(stratumOf_[k]);
    for (std::size_t i = 0; i < 3 * cells_; ++i)
        put(i, rest_[h][i] + (adjusted_[h][i] - x[i] * adjustment_[k]));
}

// Turns the three sums into the estimates of one replicate, column by column: ratios of mean
// children per woman and proportions dead go into the multiplier equations, their q(x) are matched
// to life tables for q5 and q1, and the constructor derives the rest. modelError is handed to the
// age equations only.
ReplicateEstimatesFromAggregates estimatesFromSums(const Table2& W, const Table2& B, const Table2& Dd, bool byAge,
                                                   bool produceLog, int maxFactor, const AnalysisSettings& cs,
                                                   bool& modelError) {
    const int cols = maxFactor + 3;
    const auto bounds = classificationBounds(byAge);
    const auto F0 = bounds.firstFamily;
    const auto G1 = bounds.lastGroup;
    ReplicateFamilyAgeValues raw(static_cast<std::size_t>(cols)), Q5(raw), Q1(raw), time(raw);
    // A column skipped below keeps these zeros rather than a marker. computeCEBCSSEs therefore
    // reads an equivalent of 0 as no estimate, in the full sample as in a replicate.
    for (auto* a : {&raw, &Q5, &Q1, &time})
        for (auto& col : *a)
            for (auto& fam : col) fam.fill(0);
    for (int c = 0; c < cols; ++c) {
        // Both ratios X1 and X2 need the women of the first three groups; without them no group of
        // the column can be estimated.
        if (std::fabs(W.at(0, c)) <= kNoWomen || std::fabs(W.at(1, c)) <= kNoWomen || std::fabs(W.at(2, c)) <= kNoWomen)
            continue;
        // X1 is the mean number of children per woman in group 0 divided by that in group 1, and
        // X2 the same for groups 1 and 2. Written as products it needs one division and one zero
        // test. Example: 100 women in each group with 20 and 100 births give 20 * 100 / (100 *
        // 100) = 0.2.
        const long double den1 = static_cast<long double>(W(0, c)) * B(1, c);
        const long double den2 = static_cast<long double>(W(1, c)) * B(2, c);
        const long double X1 = isZero(den1) ? IndirectMissing : static_cast<long double>(B(0, c)) * W(1, c) / den1;
        const long double X2 = isZero(den2) ? IndirectMissing : static_cast<long double>(B(1, c)) * W(2, c) / den2;
        AgeGroupValues D{};
        // The proportion dead among children ever born: 15 dead of 100 gives 0.15. A group without
        // births gets 0 instead of a division by zero.
        for (int g = 0; g <= G1; ++g)
            D[static_cast<std::size_t>(g)] = isZero(B(g, c)) ? 0 : static_cast<long double>(Dd(g, c)) / B(g, c);
        AgeFamilyGrid q{}, t{}, q5{}, q1{};
        if (byAge) {
            Coefficients::multipliersByAge(q, D, X1, X2, MeanAgeOfChildbearing, modelError);
            Coefficients::timeLocationByAge(t, X1, X2);
        } else {
            Coefficients::multipliersByDuration(q, D, X1, X2);
            Coefficients::timeLocationByDuration(t, X1, X2);
        }
        Coefficients::matchLifeTables(q, q5, q1, byAge, c, cs.ltMatchType);
        const auto cc = static_cast<std::size_t>(c);
        for (int g = 0; g <= G1; ++g) {
            // A group without women (a survey without women aged 45-49) has no estimate: its
            // q(x) of 0 would otherwise be matched and dated as if it were one.
            const bool noWomen = std::fabs(W.at(g, c)) <= kNoWomen;
            for (int f = F0; f < NumFamilies; ++f) {
                const auto fc = static_cast<std::size_t>(f), gc = static_cast<std::size_t>(g);
                // The index order changes here: the coefficient grids are by group and family, the
                // estimates by column, family and group.
                raw[cc][fc][gc] = noWomen ? IndirectMissing : q[gc][fc];
                Q5[cc][fc][gc] = noWomen ? IndirectMissing : q5[gc][fc];
                Q1[cc][fc][gc] = noWomen ? IndirectMissing : q1[gc][fc];
                time[cc][fc][gc] = noWomen ? IndirectMissing : t[gc][fc];
            }
        }
    }
    return ReplicateEstimatesFromAggregates(std::move(raw), std::move(Q5), std::move(Q1), std::move(time), byAge,
                                            produceLog, maxFactor, cs);
}

// Both limits are included, but 0 itself is refused even where low is 0 or below, and so are NaN
// and infinity.
bool isUsableEstimate(long double x, long double low, long double high) {
    return std::isfinite(x) && std::fabs(x) > kZero && low <= x && x <= high;
}

long double square(long double x) { return x * x; }

// The first item is the full sample, the others its replicates. Each standard error is the root of
// the sum of factor times squared deviation, taken from the full-sample value and not from the
// mean of the replicates. Two replicates with factor 0.5 that are off by 0.02 and -0.02 give
// sqrt(0.0004) = 0.02. The factors are indexed like the list.
IndirectStandardErrors computeCEBCSSEs(const std::vector<ReplicateEstimatesFromAggregates>& list, bool byAge,
                                       bool produceLog, int maxFactor, const std::vector<double>& replicateFactors) {
    if (replicateFactors.size() < list.size())
        throw std::invalid_argument("ComputeCEBCSSEs: " + std::to_string(replicateFactors.size()) +
                                    " replicate factors for " + std::to_string(list.size()) + " items");
    const int cols = maxFactor + 3;
    // Logs of probabilities are negative, so a log run needs a lower limit below 0; -8 corresponds
    // to a probability of about 0.0003.
    const long double L = produceLog ? -8 : 0;
    // Named, not a structured binding: the lambdas below capture them, which clang 14 refuses.
    const auto bounds = classificationBounds(byAge);
    const auto F0 = bounds.firstFamily;
    const auto G1 = bounds.lastGroup;
    IndirectStandardErrors result;
    FamilyAgeValues zero{};
    result.q5.assign(static_cast<std::size_t>(cols), zero);
    result.q1.assign(static_cast<std::size_t>(cols), zero);
    result.averageQ5.assign(static_cast<std::size_t>(cols), {});
    result.averageQ1.assign(static_cast<std::size_t>(cols), {});
    // The grids already have their full size, so a caller can index an empty run and finds zeros.
    if (list.empty()) return result;
    const ReplicateEstimatesFromAggregates& full = list[0];

    // The jackknife sum; false when a replicate value is a marker (the quantity failed).
    auto jackknife = [&](long double theta0, auto valueOf, bool (*isMarker)(long double), long double& se) {
        long double sum = 0;
        for (std::size_t r = 1; r < list.size(); ++r) {
            const long double v = valueOf(list[r]);
            // One replicate without a value voids the whole standard error. Leaving it out of the
            // sum would make the error look smaller than it is.
            if (isMarker(v)) return false;
            sum += replicateFactors[r] * square(v - theta0);
        }
        se = std::sqrt(sum);
        return true;
    };
    // In a replicate an equivalent of 0 is a column that lost its women: no estimate.
    auto noEquivalent = [](long double x) { return isEquivalentMarker(x) || x == 0; };

    // The getter comes in as a member pointer, so q5 and q1 go through the same loop and the same
    // accessor reads the full sample and each replicate.
    auto equivalentSEs = [&](ReplicateFamilyAgeValues& SE, const ReplicateFamilyAgeValues& (ReplicateEstimatesFromAggregates::*array)() const) {
        for (int c = 0; c < cols; ++c)
            for (int f = F0; f < NumFamilies; ++f)
                for (int g = 0; g <= G1; ++g) {
                    const auto cc = static_cast<std::size_t>(c), fc = static_cast<std::size_t>(f),
                               gc = static_cast<std::size_t>(g);
                    const long double theta0 = (full.*array)().at(cc)[fc][gc];
                    long double& out = SE[cc][fc][gc];
                    // The range alone would not do: the marker 1.0 lies between the limits. The
                    // standard error then says that the estimate was unusable, as opposed to
                    // IndirectFailedSE, where the estimate stands but its error could not be
                    // found.
                    if (isEquivalentMarker(theta0) || !isUsableEstimate(theta0, L, kUpperBound)) {
                        out = IndirectBadEstimate;
                        continue;
                    }
                    long double se = 0;
                    // The plus sign before noEquivalent turns the lambda, which captures nothing,
                    // into the plain function pointer that jackknife takes.
                    const bool ok = jackknife(
                        theta0, [&](const ReplicateEstimatesFromAggregates& it) { return (it.*array)().at(cc)[fc][gc]; },
                        +noEquivalent, se);
                    // A standard error of exactly 0 is not usable either and becomes the failure
                    // value.
                    out = ok && isUsableEstimate(se, 0, kLargestSE) ? se : IndirectFailedSE;
                }
    };
    equivalentSEs(result.q5, &ReplicateEstimatesFromAggregates::q5Estimates);
    equivalentSEs(result.q1, &ReplicateEstimatesFromAggregates::q1Estimates);

    // Differs from equivalentSEs in two ways: an unusable average is marked IndirectMissing rather
    // than IndirectBadEstimate, and the jackknife result is stored without a range test, so 0 can
    // stand.
    auto averageSEs = [&](FamilyAverages& SE, const FamilyAverages& (ReplicateEstimatesFromAggregates::*array)() const) {
        for (int f = F0; f < NumFamilies; ++f)
            for (int c = 0; c < cols; ++c) {
                const auto cc = static_cast<std::size_t>(c), fc = static_cast<std::size_t>(f);
                const long double theta0 = (full.*array)().at(cc)[fc];
                if (isEquivalentMarker(theta0) || !isUsableEstimate(theta0, L, kUpperBound)) {
                    SE[cc][fc] = IndirectMissing;
                    continue;
                }
                long double se = 0;
                const bool ok = jackknife(
                    theta0, [&](const ReplicateEstimatesFromAggregates& it) { return (it.*array)().at(cc)[fc]; },
                    +noEquivalent, se);
                SE[cc][fc] = ok ? se : IndirectFailedSE;
            }
    };
    averageSEs(result.averageQ5, &ReplicateEstimatesFromAggregates::averageQ5);
    averageSEs(result.averageQ1, &ReplicateEstimatesFromAggregates::averageQ1);

    // For the inequity measures a replicate value of 0 or 1 is a result, so only the missing
    // marker fails the sum. The full-sample value still has to be non-zero and within the limits:
    // in a run without logs a negative range gets the missing marker as its standard error.
    auto measureSE = [&](long double theta0, auto valueOf) -> long double {
        if (isMissingMarker(theta0) || !isUsableEstimate(theta0, L, kUpperBound)) return IndirectMissing;
        long double se = 0;
        return jackknife(theta0, valueOf, isMissingMarker, se) ? se : IndirectFailedSE;
    };
    for (int f = F0; f < NumFamilies; ++f) {
        const auto fc = static_cast<std::size_t>(f);
        for (int g = 0; g <= G1; ++g)
            for (int k = 0; k < NumIneq; ++k) {
                const auto gc = static_cast<std::size_t>(g), kc = static_cast<std::size_t>(k);
                result.inequity[fc][gc][kc] = measureSE(full.inequity()[fc][gc][kc], [&](const ReplicateEstimatesFromAggregates& it) {
                    return it.inequity()[fc][gc][kc];
                });
            }
        for (int k = 0; k < NumIneq; ++k) {
            const auto kc = static_cast<std::size_t>(k);
            result.inequityAverage[fc][kc] = measureSE(full.ineqAverage()[fc][kc], [&](const ReplicateEstimatesFromAggregates& it) {
                return it.ineqAverage()[fc][kc];
            });
        }
    }
    return result;
}

namespace {

/// No replicate varies (one cluster, or one in every stratum of a stratified run): a jackknife
/// sum of 0 is no standard error, so every SE that came out a number is the failure value. The
/// markers of an estimate that is itself unusable stay as they are.
void failEveryStandardError(IndirectStandardErrors& se, bool byAge) {
    const auto bounds = classificationBounds(byAge);
    const auto F0 = bounds.firstFamily;
    const auto G1 = bounds.lastGroup;
    const auto fail = [](long double& se) {
        // A second call changes nothing, because the failure value is itself a marker.
        if (!isStandardErrorMarker(se)) se = IndirectFailedSE;
    };
    for (int f = F0; f < NumFamilies; ++f) {
        const auto fc = static_cast<std::size_t>(f);
        for (auto* list : {&se.q5, &se.q1})
            for (auto& column : *list)
                for (int g = 0; g <= G1; ++g) fail(column[fc][static_cast<std::size_t>(g)]);
        for (auto* list : {&se.averageQ5, &se.averageQ1})
            for (auto& column : *list) fail(column[fc]);
        for (int g = 0; g <= G1; ++g)
            for (long double& x : se.inequity[fc][static_cast<std::size_t>(g)]) fail(x);
        for (long double& x : se.inequityAverage[fc]) fail(x);
    }
}

}  // namespace

// Runs the whole estimation: the full sample, one replicate per cluster, then the standard errors.
// Replicate k + 1 leaves out cluster k. The aggregates must have been through
// adjustClusterAggregates. Both methods form the same sums and differ in effort and rounding only.
// Without clusters the run holds just the full-sample item.
IndirectRun runCEBCSReplicates(const std::vector<ClusterAggregates>& clusterAggregateList, int numStrata,
                               const AnalysisSettings& cs, const IndirectProgress& progress, ReplicateMethod method) {
    IndirectRun run;
    const int n = static_cast<int>(clusterAggregateList.size());
    run.replicates.reserve(static_cast<std::size_t>(n) + 1);
    const auto plainReplicate = [&](int leaveOut, int stratumSeq) {
        const AggregateSums sums =
            sumAggregates(clusterAggregateList, leaveOut, stratumSeq, cs.stratifiedVariance, cs.maxValueLabels);
        run.replicates.push_back(estimatesFromSums(sums.women, sums.born, sums.dead, cs.cebsIsAge, cs.logMeasures,
                                                   cs.maxValueLabels, cs, run.modelError));
    };
    // Must come first: computeCEBCSSEs and the functions that read the results take the front item
    // as the full sample.
    plainReplicate(-1, -1);
    if (method == ReplicateMethod::ClusterSums && n > 0) {
        const AggregateReplicateSums sums(clusterAggregateList, cs.stratifiedVariance, cs.maxValueLabels);
        Table2 W, B, Dd;
        for (int k = 0; k < n; ++k) {
            sums.replicate(k, W, B, Dd);
            run.replicates.push_back(
                estimatesFromSums(W, B, Dd, cs.cebsIsAge, cs.logMeasures, cs.maxValueLabels, cs, run.modelError));
            if (progress) progress(k + 1, n);
        }
    } else {
        for (int k = 0; k < n; ++k) {
            // The stratum of the deleted cluster goes along so that sumAggregates can scale up the
            // others in it; it ignores the stratum when the variance is not stratified.
            plainReplicate(k, clusterAggregateList[static_cast<std::size_t>(k)].stratumIndex());
            if (progress) progress(k + 1, n);
        }
    }
    run.se = computeCEBCSSEs(run.replicates, cs.cebsIsAge, cs.logMeasures, cs.maxValueLabels,
                             replicateVarianceFactors(clusterAggregateList, cs));
    // Comes after the standard errors are computed, since it replaces numbers and has to leave the
    // markers set there in place.
    if (!undefinedVarianceReason(n, numStrata, cs.stratifiedVariance).empty()) failEveryStandardError(run.se, cs.cebsIsAge);
    return run;
}

// --- reading the results -----------------------------------------------------------------------

double referenceDate(double surveyDate, long double timeLocation) {
    // The time location counts back from the survey: 2015.5 and 4.2 give 2011.3. A missing one is
    // returned as the marker itself; subtracting it would give a false date that no later test
    // could recognise.
    if (isMissingMarker(timeLocation)) return static_cast<double>(IndirectMissing);
    return surveyDate - static_cast<double>(timeLocation);
}

double referenceDate(double surveyDate, long double t2, long double t3) {
    // An average estimate refers to the middle of its two times: 4.0 and 6.0 before the survey
    // count as 5.0. Both must be known.
    if (isMissingMarker(t2) || isMissingMarker(t3)) return static_cast<double>(IndirectMissing);
    return surveyDate - static_cast<double>((t2 + t3) / 2);
}

// Reads one estimate with its standard error and date from a finished run. A run without
// replicates, or a measure other than the two q values, returns the default result; a column,
// family or group out of range throws. Values come as stored: a log run yields logs, and markers
// pass through, so the caller must test for them. With average set, group is ignored.
IndirectResult getIndirectEstimate(const IndirectRun& run, double surveyDate, int group, bool average,
                                   ModelFamily family, MortalityMeasure measure, int column) {
    IndirectResult result;
    if (run.replicates.empty() || (measure != Q5q0 && measure != Q1q0)) return result;
    const ReplicateEstimatesFromAggregates& E = run.replicates.front();
    const auto c = static_cast<std::size_t>(column), f = static_cast<std::size_t>(family);
    const auto& T = E.timeLocations().at(c).at(f);
    const bool five = measure == Q5q0;
    if (average) {
        result.estimate = static_cast<double>((five ? E.averageQ5() : E.averageQ1()).at(c).at(f));
        result.se = static_cast<double>((five ? run.se.averageQ5 : run.se.averageQ1).at(c).at(f));
        result.time = referenceDate(surveyDate, T[2], T[3]);
    } else {
        const auto g = static_cast<std::size_t>(group);
        result.estimate = static_cast<double>((five ? E.q5Estimates() : E.q1Estimates()).at(c).at(f).at(g));
        result.se = static_cast<double>((five ? run.se.q5 : run.se.q1).at(c).at(f).at(g));
        result.time = referenceDate(surveyDate, T.at(g));
    }
    return result;
}

IndirectResult getIndirectEstimateByGroup(const IndirectRun& run, double surveyDate, int group,
                                          InequityIndex inequity, bool average, ModelFamily family) {
    IndirectResult result;
    if (run.replicates.empty()) return result;
    const ReplicateEstimatesFromAggregates& E = run.replicates.front();
    const auto f = static_cast<std::size_t>(family), k = static_cast<std::size_t>(inequity);
    // An inequity measure compares columns and has no time of its own, so it is dated by the total
    // column.
    const auto& T = E.timeLocations().at(0).at(f);
    if (average) {
        result.estimate = static_cast<double>(E.ineqAverage().at(f).at(k));
        result.se = static_cast<double>(run.se.inequityAverage.at(f).at(k));
        result.time = referenceDate(surveyDate, T[2], T[3]);
    } else {
        const auto g = static_cast<std::size_t>(group);
        result.estimate = static_cast<double>(E.inequity().at(f).at(g).at(k));
        result.se = static_cast<double>(run.se.inequity.at(f).at(g).at(k));
        result.time = referenceDate(surveyDate, T.at(g));
    }
    return result;
}

}  // namespace IndirectEstimator

// --- children-ever-born table ------------------------------------------------------------------

ChildrenEverBornTable::ChildrenEverBornTable(const std::vector<ClusterAggregates>& cl, bool isAged)
    : isAgeGrouped_(isAged), stopAT(isAged ? Age45 : Age35) {
    // stopAT is the last row itself, hence <=. The sums use the plain sample weights; the
    // jackknife adjustments play no part in this table.
    for (int g = 0; g <= stopAT; ++g) {
        auto& row = table[static_cast<std::size_t>(g)];
        for (const ClusterAggregates& a : cl) {
            row[WomenColumn] += a.women()(g, 0);
            row[BoysColumn] += a.everBorn()(g, 1);
            row[BoysDeadColumn] += a.nowDead()(g, 1);
            row[GirlsColumn] += a.everBorn()(g, 2);
            row[GirlsDeadColumn] += a.nowDead()(g, 2);
        }
        // The derived columns are formed from the finished sums of both sexes, so the parts always
        // agree: 50 boys and 48 girls with 4 and 3 dead give 98 born, 7 dead and 46 + 45 = 91
        // alive.
        row[TotalColumn] = row[BoysColumn] + row[GirlsColumn];
        row[DeadColumn] = row[BoysDeadColumn] + row[GirlsDeadColumn];
        row[BoysAliveColumn] = row[BoysColumn] - row[BoysDeadColumn];
        row[GirlsAliveColumn] = row[GirlsColumn] - row[GirlsDeadColumn];
        row[AliveColumn] = row[BoysAliveColumn] + row[GirlsAliveColumn];
    }
    long double weight = 0;
    long long women = 0;
    for (const ClusterAggregates& a : cl) {
        weight += a.sumWeight();
        women += a.numWomen();
    }
    // Brings weighted women back to the size of the sample: 500 women with weights summing to 2000
    // give 0.25, so a row of 400 weighted women is shown as 100. Without any weight the scale
    // keeps its initial value.
    if (weight > 0) sampleScale_ = static_cast<double>(women / weight);
}

void ChildrenEverBornTable::display(TextGrid& Grid, bool isNotGendered) const {
    const int lastColumn = isNotGendered ? DeadColumn : GirlsDeadColumn;
    // Also called with false, so that a grid that was last shown without the sexes gets these
    // columns back.
    for (int col = 5; col <= 10; ++col) Grid.setColumnHidden(col, isNotGendered);
    for (int g = 0; g <= stopAT; ++g) {
        const auto& row = table[static_cast<std::size_t>(g)];
        const double women = row[WomenColumn];
        for (int c = 0; c <= lastColumn; ++c) {
            std::string text;
            // Women are shown as a count, all other columns as a mean per woman: 98 children of 40
            // women give 2.450. The scale would cancel in that quotient and is left out. A row
            // without women shows 0 and empty cells.
            if (c == WomenColumn)
                text = fixed(women * sampleScale_, 0);
            else if (women > 0)
                text = fixed(row[static_cast<std::size_t>(c)] / women, 3);
            // Two rows above and one column to the left are kept free of data. Empty text is
            // written too, so that a value from an earlier table does not stay in the cell.
            Grid.setCell(g + 2, c + 1, text);
        }
    }
}

// --- wealth groups of women --------------------------------------------------------------------

void computeWealthIndexCEBCS(std::vector<CaseRecord>& AllWomen, int numGroups) {
    // Cuts the women of each age or duration group into wealth groups of about equal weight, by
    // rising score, and stores the number from 1 on as their factor. Fewer than one group leaves
    // the list untouched, its order included.
    if (numGroups < 1) return;
    // Scores equal within a relative 1e-12 count as equal, as the class library compares them.
    auto sameScore = [](double a, double b) { return std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b)); };
    // women without a score (a missing factor) stand after the scored women of their group and
    // take no part in the cut: they keep their missing factor and count in the totals only.
    std::stable_sort(AllWomen.begin(), AllWomen.end(), [&](const CaseRecord& a, const CaseRecord& b) {
        // The cut below walks the list once and relies on this order: group, then scored women,
        // then score. Women with equal scores keep their earlier order, which decides on which
        // side of a limit they fall.
        if (a.womanAge != b.womanAge) return a.womanAge < b.womanAge;
        if (a.hasScore() != b.hasScore()) return a.hasScore();
        return a.hasScore() && !sameScore(a.score, b.score) && a.score < b.score;
    });
    // Slot 0 stays unused so that group numbers 1 to 7 index directly.
    std::array<double, 8> total{};
    for (const CaseRecord& w : AllWomen)
        if (w.hasScore() && w.womanAge >= 1 && w.womanAge <= 7) total[static_cast<std::size_t>(w.womanAge)] += w.weight;

    // Within a group the weights add up until they pass the limit, and the woman who passes it is
    // the first of the next wealth group. Five women of weight 1 cut in two give a step of 2.5:
    // sums 1 and 2 stay in group 1, and 3, 4 and 5 are in group 2.
    int g = 1, wg = 1;
    double step = total[1] / numGroups, limit = step, cumulative = 0;
    for (CaseRecord& w : AllWomen) {
        if (!w.hasScore()) continue;
        if (w.womanAge == g) {
            cumulative += w.weight;
            // At most one step per woman, even if her weight spans several limits. The test on
            // numGroups keeps a rounding error in the last limit from opening a group too many.
            if (limit < cumulative && wg < numGroups) {
                ++wg;
                limit += step;
            }
        } else if (g < 7) {
            // One group further per woman of a later group, as the cut walks the groups.
            ++g;
            // The woman who opens a group starts its sum and stays in wealth group 1; her own
            // weight is not tested against the limit.
            cumulative = w.weight;
            wg = 1;
            step = total[static_cast<std::size_t>(g)] / numGroups;
            limit = step;
        }
        w.factor = wg;
    }
    // Brings the women of a cluster back together, as a presorted run of buildClusterAggregates
    // needs them. Within a cluster they stay in the order of the cut, not in the order in which
    // they were read.
    std::stable_sort(AllWomen.begin(), AllWomen.end(), [](const CaseRecord& a, const CaseRecord& b) {
        if (a.stratum != b.stratum) return a.stratum < b.stratum;
        return a.cluster < b.cluster;
    });
}

// Makes the cut, then translates each of its group numbers through groupOf.
void computeWealthIndexCEBCS(std::vector<CaseRecord>& AllWomen, const AnalysisSettings& cs) {
    computeWealthIndexCEBCS(AllWomen, cs.numCreatedWealthGroups);
    if (cs.numCreatedWealthGroups < 1) return;
    const std::vector<int> groupOf = generatedWealthGroups(cs, cs.numCreatedWealthGroups).groupOf;
    // The factor serves as an index here, so only women who went through the cut may take part;
    // the others still hold their missing factor, which is no group number.
    for (CaseRecord& w : AllWomen)
        if (w.hasScore()) w.factor = groupOf.at(static_cast<std::size_t>(w.factor));
}

void computeWealthIndexCEBCS(CaseRecords& AllWomen, const AnalysisSettings& cs) {
    // The cut reorders the women: a summary history is small, so it works on the cases as read.
    std::vector<CaseRecord> women = AllWomen.cases();
    // Works on the copy and replaces AllWomen only afterwards, so an exception during the cut
    // leaves the caller's records unchanged.
    computeWealthIndexCEBCS(women, cs);
    AllWomen = CaseRecords(women);
}

}  // namespace kestrum
