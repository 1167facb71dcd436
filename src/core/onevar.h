// The direct estimator (onevar) of a full birth history: for one interval length it walks the
// periods from the earliest to the latest, sums weighted deaths and exposure by age segment and
// subgroup over the records (synthetic cohort), turns them into the probabilities of dying, the
// ratios, inequity measures, log values and still-birth measures of the period, and appends one
// onevarresults per period to the period lists. Reads the RunState's settings, diagnostics and
// records (replicate weights in preplicw). No Qt, no I/O.
#pragma once

#include <array>
#include <functional>

#include "clusters.h"
#include "controlset.h"
#include "measures.h"
#include "periodresults.h"

namespace kestrum {

struct RunState;

class onevar {
public:
    tOneVarResults Denominators;   // [segment 0..StopAt][value]
    tOneVarResults Numerators;
    std::array<double, 75> ProbSurv{};
    tOneVarResults ResArray;       // [row 0..15][value]
    tOneVarResults LogResArray;
    tRatioResults RatioArray{};
    tRatioResults LogRatioArray{};
    int StopAt = 0;
    tCalcType CalcWay = SimpleCalculation;
    bool DoLog = false;
    bool DoLogit = false;
    bool isDHSExtra = false;
    int TopValue = 0, BottomValue = 0, TotalValue = 0;
    double pcbirths = 0, pcdeaths = 0;
    tInequity Inequity{};
    int NumValues = 0;
    tOneVarResults BirthCounts, BirthCounts22, BirthCounts28;   // [outcome 0..7][value]
    tStillBirthResults DeathsByGestAge;                           // [0..46][value][type]
    tStillBirthResults RawStillBirthRates, LogStillBirthRates;    // [0..50][value][type]

    /// Sizes the arrays for the settings of the run (cset is copied where the estimator keeps
    /// settings); the estimator reads the records of state.
    onevar(const controlset& cset, RunState& state);

    /// Clears every array of the period, the log arrays to their missing markers (9999 for
    /// probabilities and still births, 99999 for ratios) so no value survives from an earlier
    /// period or replicate.
    void ResetIntermediate(int nvalues, const controlset& cset);
    void AddToNum(int DNIndex, double amount, int VarValue, int numvalues);
    void AddToDenom(int DNIndex, double amount, int VarValue, int numvalues);

    /// Synthetic-cohort estimates of every period of one interval length for the replicate
    /// whose weights stand in preplicw; appends one onevarresults per period to Periods (list
    /// count for the earliest, list 1 for the latest), adding lists when Periods is short.
    void BaseCalc(tDyntlist& Periods, int start, int endyear, int Interval, bool DHSYears,
                  bool IncludeFirstYear, int thisreplicate, bool Haspregnancy, bool ShowProgress);
    void OnePeriodCalc();
    /// Person-month estimates of the same periods (the same arguments as BaseCalc;
    /// Haspregnancy and ShowProgress are not used): death rates over time lived in each age
    /// segment of the window, turned into probabilities.
    void BaseCalcTD(tDyntlist& Periods, int start, int endyear, int Interval, bool DHSYears,
                    bool IncludeFirstYear, int thisreplicate, bool Haspregnancy, bool ShowProgress);
    void OnePeriodCalcTD();
    /// One candidate window of the optimal-period search in Periods[1]: calendar years
    /// start..end, or, in years before the survey, the Interval years that end lastYear - end
    /// years before each interview. Uses the method the estimator was made for.
    void CandidateCalc(tDyntlist& Periods, int start, int end, int Interval, bool DHSYears, int lastYear,
                       int thisreplicate, bool Haspregnancy);
    void OnePeriodExtraCalculations();
    void OnePeriodLogTransform();
    void AddBirths(int BIIndex, int Gest, double amount, int VarValue, int numvalues);
    static void addBirthsInto(Table2& bc, Table2& bc22, Table2& bc28, int BIIndex, int Gest, double amount,
                              int VarValue, int numvalues);

    /// Every replicate of every period of one interval length, with one pass over the records
    /// per period: the same results, in the same order (full sample, then one item per cluster
    /// entry), as BaseCalc or BaseCalcTD on the full sample and after each SetReplicateWeights.
    /// replicateDone, when given, is called after each replicate estimate of each period.
    void AllReplicatesCalc(tDyntlist& Periods, int start, int endyear, int Interval, bool DHSYears,
                           bool IncludeFirstYear, bool Haspregnancy, const tClusterStratum& clusters, bool stratified,
                           const std::function<void()>& replicateDone = {});
    /// The same for one candidate window of the optimal-period search.
    void CandidateAllReplicates(tDyntlist& Periods, int start, int end, int Interval, bool DHSYears, int lastYear,
                                bool Haspregnancy, const tClusterStratum& clusters, bool stratified);
    void OnePeriodStillBirths();

private:
    /// The window of one period: calendar months [calendarL, calendarL + width), or, per record,
    /// the width months that end `offset` months before its interview.
    struct Window {
        bool dhs;
        int calendarL;
        int width;
        int offset;
    };
    /// Walks the periods of an interval from the earliest: makes Periods large enough and calls
    /// pass(window, year, list) for each period, list being its entry in Periods.
    template <class Pass>
    void forEachPeriod(tDyntlist& Periods, int start, int endyear, int Interval, bool DHSYears, bool IncludeFirstYear,
                       Pass&& pass);
    void periodPass(const Window& win, int year, std::vector<onevarresults>& list, int thisreplicate,
                    bool Haspregnancy);
    void periodPassTD(const Window& win, int year, std::vector<onevarresults>& list, int thisreplicate);
    /// Calls emit.num/den/births/gest for every contribution of every record to the window,
    /// weighted by the replicate weight or, for the per-cluster sums, the full-sample weight.
    template <class Emit>
    void forEachContribution(const Window& win, bool pregnancy, bool replicateWeights, Emit& emit);
    template <class Emit>
    void forEachContributionTD(const Window& win, bool replicateWeights, Emit& emit);
    /// Probabilities, still births, ratios and logs of the sums in the tables; one more result.
    void finishPeriod(int year, std::vector<onevarresults>& list, int thisreplicate, bool pregnancy, bool personMonths);
    struct OwnTables;
    friend struct OwnTables;
    struct ClusterSums;
    friend struct ClusterSums;
    void replicatesOfWindow(const Window& win, int year, std::vector<onevarresults>& list, bool pregnancy,
                            bool personMonths, const tClusterStratum& clusters, bool stratified,
                            const std::function<void()>& replicateDone);

    RunState& state_;
    bool hasPregnancyArrays_ = false;
};

}  // namespace kestrum
