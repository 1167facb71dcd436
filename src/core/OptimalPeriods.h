// Optimal-period summaries: for a measure and group, walking back from the last year of the
// data, the shortest window whose estimate is precise enough (relative standard error below
// 0.1, or log standard error below 0.09531), with the records of the windows kept. Reads the
// run state and its estimator; no Qt, no I/O.
#pragma once

#include <functional>
#include <vector>

#include "measures.h"
#include "periodresults.h"

namespace kestrum {

struct RunState;

/// One accepted window of an optimal-period summary.
class TOptResults {
public:
    int pyearFrom = 0, pyearTo = 0;
    double pTimeref = 0;
    int pInterval = 0;
    double pratio = 0, psd = 0, pcv = 0, pLogsd = 0, pLogratio = 0;

    /// pcv = psd/pratio when pratio > 0 (a not-a-number passes), else 1000.
    TOptResults(int YearFrom, int YearTo, int interval, double timeref, const tOneresult& resu);
};

/// The windows of one measure and group, most recent first.
class TAllOptResults {
public:
    tmortalitymeasure pMeasure = None;
    tWealthMeasures pineq = NoInequity;
    int pvarvalue = 0;
    std::vector<TOptResults> pOptResultList;
    /// How the search counted the windows' years, as the summary grid shows them: in years
    /// before lastYear when yearsBeforeSurvey, else in calendar years.
    bool yearsBeforeSurvey = false;
    int lastYear = 0;

    TAllOptResults(tmortalitymeasure Measure, tWealthMeasures Ineq, int varvalue)
        : pMeasure(Measure), pineq(Ineq), pvarvalue(varvalue) {}

    int GetYearFrom(int index) const { return pOptResultList.at(static_cast<std::size_t>(index)).pyearFrom; }
    int GetYearTo(int index) const { return pOptResultList.at(static_cast<std::size_t>(index)).pyearTo; }
    int GetInterval(int index) const { return pOptResultList.at(static_cast<std::size_t>(index)).pInterval; }
    double GetTimereference(int index) const { return pOptResultList.at(static_cast<std::size_t>(index)).pTimeref; }
    /// The log value unscaled when isLogged; else the estimate, per 1000 for probabilities when
    /// scale (ratios unchanged, None 0).
    double GetEstimate(int index, bool isLogged, bool scale) const;
    double GetSE(int index, bool isLogged, bool scale) const;
};

/// The look-back span of the optimal-period search, in years.
inline constexpr int OptimalSpan = 25;

/// The first result of List as a candidate for Measure (1..13 or a ratio) and Group; true when
/// it is precise enough. A not-a-number estimate or standard error never passes.
bool GetOptimalCandidate(tOneresult& Candidate, int Group, tmortalitymeasure Measure, tWealthMeasures Ineq,
                         bool TestLog, const std::vector<TonePeriodResult>& List);

/// Called after each candidate window with the years searched so far (never more than the
/// span) and the span; the last call has done == span.
using OptimalProgress = std::function<void(int done, int span)>;

/// The optimal-period summary of one measure and group into Slot, computed with the method of
/// the settings over the full sample and every replicate of each candidate window.
void ComputeOptimalPeriods(RunState& state, TAllOptResults& Slot, bool DHSYears, tmortalitymeasure Measure,
                           tWealthMeasures Ineq, int Group, int LastYear, int Span, bool TestLog,
                           const OptimalProgress& progress = {});

}  // namespace kestrum
