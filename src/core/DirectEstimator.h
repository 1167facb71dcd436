// The direct estimator (DirectEstimator) of a full birth history: for one interval length it walks the
// periods from the earliest to the latest, sums weighted deaths and exposure by age segment and
// subgroup over the records (synthetic cohort), turns them into the probabilities of dying, the
// ratios, inequity measures, log values and still-birth measures of the period, and appends one
// ReplicateResult per period to the period lists. Reads the settings, the survey dates of the
// diagnostics and the records it is given; writes the records' replicate weights and, for
// generated wealth groups, their factor. No Qt, no I/O.
#pragma once

#include <array>
#include <functional>
#include <span>
#include <vector>

#include "Clusters.h"
#include "AnalysisSettings.h"
#include "Measures.h"
#include "PeriodResults.h"
#include "Records.h"

namespace kestrum {

class DirectEstimator {
public:
    MeasureTable denominators;   // [segment 0..stopAt][value]
    MeasureTable numerators;
    std::array<double, 75> probSurv{};
    MeasureTable resArray;       // [row 0..15][value]
    MeasureTable logResArray;
    RatioValues ratioArray{};
    RatioValues logRatioArray{};
    int stopAt = 0;
    CalculationKind calcWay = SimpleCalculation;
    bool doLog = false;
    bool doLogit = false;
    bool isDHSExtra = false;
    int topValue = 0, bottomValue = 0, totalValue = 0;
    double cumulativeBirths = 0, cumulativeDeaths = 0;
    InequityValues inequity{};
    int numValues = 0;
    MeasureTable birthCounts, birthCounts22, birthCounts28;   // [outcome 0..7][value]
    StillbirthTable deathsByGestAge;                           // [0..46][value][type]
    StillbirthTable rawStillBirthRates, logStillBirthRates;    // [0..50][value][type]
    /// The periods whose cluster sums allReplicatesCalc makes in one walk of the records; 0:
    /// as many as fit beside half the records' own bytes (at least one).
    std::size_t periodsPerWalk = 0;
    /// The threads that share that walk, each taking the records of its own cluster entries; 0:
    /// one per 100,000 records, up to four and the machine's cores.
    unsigned walkThreads = 0;

    /// Sizes the arrays for the settings of the run. The estimator keeps references to cset,
    /// diagnostics and records, which must outlive it.
    DirectEstimator(const AnalysisSettings& cset, const FileDiagnostics& diagnostics, CaseRecords& records);

    /// Clears every array of the period, the log arrays to their missing markers (9999 for
    /// probabilities and still births, 99999 for ratios) so no value survives from an earlier
    /// period or replicate.
    void resetIntermediate(int nvalues);
    void addToNum(int deathsIndex, double amount, int groupValue, int numvalues);
    void addToDenom(int deathsIndex, double amount, int groupValue, int numvalues);

    /// Synthetic-cohort estimates of every period of one interval length for the replicate
    /// whose weights stand in replicateWeight; appends one ReplicateResult per period to periods (list
    /// count for the earliest, list 1 for the latest), adding lists when periods is short. The
    /// lists gather the replicates one call after another, so they are the caller's.
    void baseCalc(ReplicateLists& periods, int start, int endyear, int interval, bool yearsBeforeSurvey,
                  bool includeFirstYear, int thisreplicate, bool withPregnancies);
    void onePeriodCalc();
    /// Person-month estimates of the same periods (as baseCalc; no still births): death rates
    /// over time lived in each age segment of the window, turned into probabilities.
    void baseCalcTD(ReplicateLists& periods, int start, int endyear, int interval, bool yearsBeforeSurvey,
                    bool includeFirstYear, int thisreplicate);
    void onePeriodCalcTD();
    void onePeriodExtraCalculations();
    void onePeriodLogTransform();
    void addBirths(int birthsIndex, int gestation, double amount, int groupValue, int numvalues);
    static void addBirthsInto(Table2& bc, Table2& bc22, Table2& bc28, int birthsIndex, int gestation, double amount,
                              int groupValue, int numvalues);

    /// Every replicate of every period of one interval length, with one pass over the records
    /// for several periods (see periodsPerWalk): the same results, in the same order (full sample, then one item per cluster
    /// entry), as baseCalc or baseCalcTD on the full sample and after each setReplicateWeights,
    /// appended to the same lists. replicateDone, when given, is called after each replicate
    /// estimate of each period, and periodFinished with each period's list once it holds every
    /// replicate (it may take the list's items away).
    void allReplicatesCalc(ReplicateLists& periods, int start, int endyear, int interval, bool yearsBeforeSurvey,
                           bool includeFirstYear, bool withPregnancies, const ClusterList& clusters, bool stratified,
                           const std::function<void()>& replicateDone = {},
                           const std::function<void(std::vector<ReplicateResult>&)>& periodFinished = {});
    /// Every replicate of one candidate window of the optimal-period search, full sample first:
    /// calendar years start..end, or, in years before the survey, the interval years that end
    /// lastYear - end years before each interview. Uses the method the estimator was made for.
    std::vector<ReplicateResult> candidateAllReplicates(int start, int end, int interval, bool yearsBeforeSurvey, int lastYear,
                                                        bool withPregnancies, const ClusterList& clusters,
                                                        bool stratified);
    void onePeriodStillBirths();

private:
    /// The window of one period: calendar months [calendarL, calendarL + width), or, per record,
    /// the width months that end `offset` months before its interview.
    struct Window {
        bool dhs;
        int calendarL;
        int width;
        int offset;
    };
    /// Walks the periods of an interval from the earliest: makes periods large enough and calls
    /// pass(window, year, list) for each period, list being its entry in periods.
    template <class Pass>
    void forEachPeriod(ReplicateLists& periods, int start, int endyear, int interval, bool yearsBeforeSurvey, bool includeFirstYear,
                       Pass&& pass);
    ReplicateResult periodPass(const Window& win, int year, int thisreplicate, bool withPregnancies);
    ReplicateResult periodPassTD(const Window& win, int year, int thisreplicate);
    /// Calls emit.num/den/births/gest for every contribution of every record to the window,
    /// weighted by the replicate weight or, for the per-cluster sums, the full-sample weight.
    template <class Emit>
    void forEachContribution(const Window& win, bool pregnancy, bool replicateWeights, Emit& emit);
    template <class Emit>
    void forEachContributionTD(const Window& win, bool replicateWeights, Emit& emit);
    /// The contributions of the record to one window [L, U); w is its weight.
    template <class Emit>
    void contribute(const CompactRecord& rec, std::size_t i, double w, int L, int U, bool recent, bool pregnancy,
                    Emit& emit);
    /// forEachContribution for several windows of one interval in one walk of the records, those
    /// of windows[p] going to emits[p]. With parts > 1, only the records whose cluster entry is
    /// part modulo parts.
    template <class Emits>
    void forEachContributionToWindows(std::span<const Window> windows, bool pregnancy, bool replicateWeights,
                                      Emits& emits, unsigned part, unsigned parts);
    unsigned walkParts() const;
    /// Probabilities, still births, ratios and logs of the sums in the tables, as one result.
    ReplicateResult finishPeriod(int year, int thisreplicate, bool pregnancy, bool personMonths);
    struct OwnTables;
    friend struct OwnTables;
    struct ClusterSums;
    friend struct ClusterSums;
    void replicatesOfWindow(const Window& win, int year, std::vector<ReplicateResult>& list, bool pregnancy,
                            bool personMonths, const ClusterList& clusters, bool stratified,
                            const std::function<void()>& replicateDone);
    /// The full sample and every replicate of the window from its cluster sums, appended to list.
    void replicatesFromSums(const Window& win, int year, std::vector<ReplicateResult>& list, const ClusterSums& partial,
                            bool pregnancy, bool personMonths, const ClusterList& clusters, bool stratified,
                            const std::function<void()>& replicateDone);

    const AnalysisSettings& settings_;
    const FileDiagnostics& diagnostics_;
    CaseRecords& records_;
    bool hasPregnancyArrays_ = false;
};

}  // namespace kestrum
