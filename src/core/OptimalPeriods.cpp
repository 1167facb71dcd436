/*
 * Builds the summary by walking back from the last year in candidate windows. For each window the
 * estimator runs the full sample and its replicates, computeReplicateSEs turns them into an
 * estimate with standard errors, and getOptimalCandidate judges its precision. A window that
 * passes, or has reached the default length, is stored and the search moves to the years before
 * it; otherwise the window grows by a year. The accessors then read the stored, unscaled values
 * and scale them for display.
 */
#include "OptimalPeriods.h"

#include <algorithm>
#include <cmath>

#include "DirectEstimator.h"

namespace kestrum {

OptimalWindow::OptimalWindow(int yearFrom, int yearTo, int interval, double timeref, const EstimateWithSE& resu)
    : yearFrom(yearFrom), yearTo(yearTo), timeref(timeref), interval(interval), ratio(resu.measure),
      sd(resu.SE), logsd(resu.logSE), logratio(resu.logMeasure) {
    // Both values are unscaled, so 0.004 over 0.05 gives 0.08, the same quotient the plain
    // precision test holds against 0.1.
    cv = !(ratio <= 0) ? sd / ratio : 1000;
}

double OptimalSummary::getEstimate(int index, Scale on, bool scale) const {
    const OptimalWindow& r = optResultList.at(static_cast<std::size_t>(index));
    if (on == Scale::Log) return r.logratio;
    // The marker test precedes the choice by measure, so a missing estimate stays 9999 even where
    // the fall-through would give 0. A probability of 0.05 becomes 50.
    if (!scale || isMarker(r.ratio)) return r.ratio;
    if (isProbability(measure)) return r.ratio * 1000;
    if (isRatio(measure)) return r.ratio;
    return 0;
}

double OptimalSummary::getSE(int index, Scale on, bool scale) const {
    const OptimalWindow& r = optResultList.at(static_cast<std::size_t>(index));
    if (on == Scale::Log) return r.logsd;
    // A missing standard error scaled would read as one of 9,999,000.
    if (!scale || isMarker(r.sd)) return r.sd;
    if (isProbability(measure)) return r.sd * 1000;
    if (isRatio(measure)) return r.sd;
    return 0;
}

OptimalCandidate getOptimalCandidate(int group, MortalityMeasure measure, bool testLog,
                                     const std::vector<PeriodEstimate>& List) {
    OptimalCandidate result;
    if (List.empty()) return result;
    EstimateWithSE& Candidate = result.estimate;
    const PeriodEstimate& r = List.front();
    if (measure >= Neonatal && measure <= Q5q15) {
        Candidate.measure = r.means.at(measure, group);
        Candidate.SE = r.sd.at(measure, group);
        // Log tables are filled only when the settings keep log measures. On an empty table at()
        // throws, so a log test of a probability needs that setting on.
        if (testLog) {
            Candidate.logMeasure = r.logMeans.at(measure, group);
            Candidate.logSE = r.logSD.at(measure, group);
        }
    } else if (isRatio(measure)) {
        // Ratios are indexed from 0, unlike the probability tables, whose row is the measure's own
        // number: GRNeo (16) is index 0 and ENMRNMR (25) is index 9.
        const auto i = static_cast<std::size_t>(measure - GRNeo);
        Candidate.measure = r.sr[i];
        Candidate.SE = r.sdSr[i];
        if (testLog) {
            Candidate.logMeasure = r.logSr[i];
            Candidate.logSE = r.logSdSr[i];
        }
    } else {
        return result;
    }
    // Written so that a not-a-number fails every comparison.
    result.accepted = testLog ? Candidate.logMeasure > -10 && Candidate.logMeasure < 10 && Candidate.logSE < 0.09531
                              : Candidate.measure > 0.0001 && Candidate.measure < 500 &&
                                    Candidate.SE / Candidate.measure < 0.1;
    return result;
}

OptimalSummary computeOptimalPeriods(const AnalysisSettings& cs, const FileDiagnostics& dg, CaseRecords& records,
                                     const ClusterList& clusters, bool yearsBeforeSurvey, MortalityMeasure measure,
                                     WealthMeasure Ineq, int group, int lastYear, int span, bool testLog,
                                     const OptimalProgress& progress) {
    OptimalSummary summary(measure, Ineq, group);
    summary.yearsBeforeSurvey = yearsBeforeSurvey;
    summary.lastYear = lastYear;
    if (progress) progress(0, span);
    DirectEstimator estimator(cs, dg, records);
    int end = lastYear;
    int I = 1;
    while (end >= lastYear - span && I <= 10) {
        const int start = end - I + 1;
        records.clearReplicateWeights();
        // The window's results go in list 1 because computeReplicateSEs skips list 0 and stops at
        // the first empty list.
        ReplicateLists lists(2);
        lists[1] = estimator.candidateAllReplicates(start, end, I, yearsBeforeSurvey, lastYear, dg.hasPregnancy, clusters,
                                                    cs.stratifiedVariance);
        // The window's own reference time: the middle of its calendar years, or of the interval
        // years before the mean interview date that end lastYear - end years before it.
        const double reference = yearsBeforeSurvey ? end + periodReferenceTime(dg, I, false) + meanInterviewShift(dg)
                                          : end - periodReferenceTime(dg, I, true) + 1;
        // The offset passed here affects only the labels of the estimates, which are not used; the
        // stored window takes start, end and reference instead.
        const std::vector<PeriodEstimate> estimates = computeReplicateSEs(
            lists, I, cs, dg, clusters, yearsBeforeSurvey ? periodReferenceTime(dg, I, false) : periodReferenceTime(dg, I, true),
            yearsBeforeSurvey);
        const OptimalCandidate candidate = getOptimalCandidate(group, measure, testLog, estimates);
        if (candidate.accepted || I == cs.defaultPeriod) {
            summary.optResultList.emplace_back(start, end, I, reference, candidate.estimate);
            end -= I;
        } else {
            ++I;
        }
        // The last window accepted can reach up to ten years beyond the span.
        if (progress) progress(std::min(lastYear - end + 1, span), span);
    }
    if (progress) progress(span, span);
    records.clearReplicateWeights();
    return summary;
}

}  // namespace kestrum
