// Optimal-period summaries: for a measure and group, walking back from the last year of the
// data, the shortest window whose estimate is precise enough (relative standard error below
// 0.1, or log standard error below 0.09531), with the records of the windows kept. Runs the
// direct estimator over the records and clusters it is given; no Qt, no I/O.
#pragma once

#include <functional>
#include <vector>

#include "Clusters.h"
#include "Measures.h"
#include "PeriodResults.h"
#include "Records.h"
#include "AnalysisSettings.h"

namespace kestrum {

/// One accepted window of an optimal-period summary.
class OptimalWindow {
public:
    int yearFrom = 0, yearTo = 0;
    double timeref = 0;
    int interval = 0;
    double ratio = 0, sd = 0, cv = 0, logsd = 0, logratio = 0;

    /// cv = sd/ratio when ratio > 0 (a not-a-number passes), else 1000.
    OptimalWindow(int yearFrom, int yearTo, int interval, double timeref, const EstimateWithSE& resu);
};

/// The windows of one measure and group, most recent first.
class OptimalSummary {
public:
    MortalityMeasure measure = None;
    WealthMeasure ineq = NoInequity;
    int varValue = 0;
    std::vector<OptimalWindow> optResultList;
    /// How the search counted the windows' years, as the summary grid shows them: in years
    /// before lastYear when yearsBeforeSurvey, else in calendar years.
    bool yearsBeforeSurvey = false;
    int lastYear = 0;

    OptimalSummary(MortalityMeasure measure, WealthMeasure ineq, int varValue)
        : measure(measure), ineq(ineq), varValue(varValue) {}

    int getYearFrom(int index) const { return optResultList.at(static_cast<std::size_t>(index)).yearFrom; }
    int getYearTo(int index) const { return optResultList.at(static_cast<std::size_t>(index)).yearTo; }
    int getInterval(int index) const { return optResultList.at(static_cast<std::size_t>(index)).interval; }
    double getTimereference(int index) const { return optResultList.at(static_cast<std::size_t>(index)).timeref; }
    /// On Scale::Log the log value unscaled; else the estimate, per 1000 for probabilities when
    /// scale (ratios unchanged, None 0).
    double getEstimate(int index, Scale on, bool scale) const;
    double getSE(int index, Scale on, bool scale) const;
};

/// The look-back span of the optimal-period search, in years.
inline constexpr int OptimalSpan = 25;

/// A window's estimate and whether it is precise enough to take.
struct OptimalCandidate {
    EstimateWithSE estimate;
    bool accepted = false;
};

/// The first result of List as a candidate for measure (1..13 or a ratio) and Group, accepted
/// when it is precise enough. A not-a-number estimate or standard error never passes.
OptimalCandidate getOptimalCandidate(int group, MortalityMeasure measure, bool testLog,
                                     const std::vector<PeriodEstimate>& List);

/// Called after each candidate window with the years searched so far (never more than the
/// span) and the span; the last call has done == span.
using OptimalProgress = std::function<void(int done, int span)>;

/// The optimal-period summary of one measure and group, computed with the method of the
/// settings over the full sample and every replicate (over clusters) of each candidate window.
/// The records' replicate weights are reset to their weights at the end; with generated wealth
/// groups their factor is that of the last window.
OptimalSummary computeOptimalPeriods(const AnalysisSettings& cs, const FileDiagnostics& dg, CaseRecords& records,
                                     const ClusterList& clusters, bool yearsBeforeSurvey, MortalityMeasure measure,
                                     WealthMeasure Ineq, int group, int lastYear, int span, bool testLog,
                                     const OptimalProgress& progress = {});

}  // namespace kestrum
