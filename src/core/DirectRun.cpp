#include "DirectRun.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include "RunState.h"
#include "CenturyMonth.h"
#include "DirectEstimator.h"

namespace kestrum {

void resetReplicateFields(RunState& state) { state.records.clearReplicateWeights(); }

void deriveSurveyDates(RunState& state) {
    FileDiagnostics& dg = state.diagnostics;
    dg.cmcAverageTimeOfSurvey = dg.numCases == 0 ? 0 : static_cast<int>(dg.sumInterviewDates / dg.numCases);
    dg.firstbirthyear = yearOfCenturyMonth(dg.earliestBirth);
    dg.decimalYearTimeofSurvey = decimalYearOfCenturyMonth(dg.cmcAverageTimeOfSurvey);
    dg.lastSurveyYear = yearOfCenturyMonth(dg.lastSurveyDate);
    dg.numStrata = state.clusterStrata.numStrata;
    dg.numClusters = state.clusterStrata.numClusters;
    dg.monthOfSurvey = monthOfCenturyMonth(dg.cmcAverageTimeOfSurvey);
    // Decimal survey dates count whole months from January: year + (month - 1) / 12.
    dg.dateOfSurvey = yearOfCenturyMonth(dg.cmcAverageTimeOfSurvey) + (dg.monthOfSurvey - 1) / 12.0;
    // Month m of year y runs from y + (m - 1) / 12, so an interview in century month c is at
    // 1900 + (c - 0.5) / 12, the middle of its month; the mean of these keeps its fraction.
    dg.meanInterviewDate =
        dg.numCases == 0 ? 0 : 1900 + (static_cast<double>(dg.sumInterviewDates) / dg.numCases - 0.5) / 12.0;
}

namespace {

/// The steps of one interval's work, reported as they are done, never beyond the total.
struct StepCounter {
    const ReplicateProgress& progress;
    int interval;
    int total;
    int done = 0;
    bool finished = false;
    void advance(int count) { reach(done + count); }
    void reach(int steps) {
        const int next = std::min(steps, total);
        if (next <= done) return;
        done = next;
        report();
    }
    /// The last report, done == total, also for an interval without steps.
    void finish() {
        if (done < total) reach(total);
        else if (!finished) report();
    }

private:
    void report() {
        finished = done == total;
        if (progress) progress(interval, done, total);
    }
};

void runInterval(RunState& state, DirectEstimator& estimator, int interval, int lastYear, const ReplicateProgress& progress,
                 ReplicateMethod method) {
    RunSettings& cs = state.settings;
    FileDiagnostics& dg = state.diagnostics;
    if (interval < 1 || interval > 10 || (interval > 5 && interval != 10))
        throw std::invalid_argument("interval lengths are 1, 2, 3, 4, 5 or 10 years, not " + std::to_string(interval));
    ReplicateLists periods = createPeriodLists(interval, cs, dg);
    const int start = periodStartYear(cs.periodsBeforeSurvey, cs.includeFirstYear, yearOfCenturyMonth(dg.firstSurveyDate),
                                      yearOfCenturyMonth(dg.lastSurveyDate), yearOfCenturyMonth(dg.earliestBirth), interval,
                                      yearOfCenturyMonth(dg.lastSurveyDate));
    const double reference = periodReferenceTime(dg, interval, !cs.periodsBeforeSurvey);
    resetReplicateFields(state);
    dg.numCases = static_cast<int>(state.records.size());
    const int clusters = state.clusterStrata.size();
    const bool estimated = cs.directEstimationType == DhsEstimation || cs.directEstimationType == TfdeEstimation;

    const int periodCount =
        std::max(0, periodBounds(start, lastYear, interval, dg, cs.periodsBeforeSurvey, cs.includeFirstYear).count);
    const int stepsPerPeriod = clusters + 1;
    StepCounter steps{progress, interval, 2 * periodCount * stepsPerPeriod};
    std::vector<PeriodEstimate> results;
    if (method == ReplicateMethod::ClusterSums) {
        // A period's standard errors are made as soon as its replicates are, and its replicates
        // let go: the next period reuses their memory, and one period's replicates are held, not
        // every period's.
        std::vector<std::optional<PeriodEstimate>> estimates;
        if (estimated)
            estimator.allReplicatesCalc(
                periods, start, lastYear, interval, cs.periodsBeforeSurvey, cs.includeFirstYear, dg.hasPregnancy,
                state.clusterStrata, cs.stratifiedVariance, [&steps] { steps.advance(1); },
                [&](std::vector<ReplicateResult>& list) {
                    const auto p = static_cast<std::size_t>(&list - periods.data());
                    if (list.empty()) return;
                    // A short history can grow the lists past the periods they were made for.
                    if (estimates.size() < periods.size()) estimates.resize(periods.size());
                    estimates.at(p) = periodEstimate(list, interval, cs, dg, state.clusterStrata, reference,
                                                     cs.periodsBeforeSurvey);
                    std::vector<ReplicateResult>().swap(list);
                    steps.advance(stepsPerPeriod);
                });
        for (std::size_t p = 1; p < estimates.size() && estimates[p]; ++p) results.push_back(std::move(*estimates[p]));
    } else {
        auto estimate = [&](int replicate) {
            if (cs.directEstimationType == DhsEstimation)
                estimator.baseCalc(periods, start, lastYear, interval, cs.periodsBeforeSurvey, cs.includeFirstYear,
                                   replicate, dg.hasPregnancy);
            else if (cs.directEstimationType == TfdeEstimation)
                estimator.baseCalcTD(periods, start, lastYear, interval, cs.periodsBeforeSurvey, cs.includeFirstYear,
                                     replicate);
        };
        estimate(0);
        steps.advance(periodCount);
        for (int k = 0; k < clusters; ++k) {
            setReplicateWeights(state.records, state.clusterStrata, k, cs.stratifiedVariance);
            estimate(k + 1);
            steps.advance(periodCount);
        }
    }
    // Without an estimator the estimate steps are passed over at once.
    steps.reach(periodCount * stepsPerPeriod);
    if (method != ReplicateMethod::ClusterSums)
        results = computeReplicateSEs(periods, interval, cs, dg, state.clusterStrata, reference, cs.periodsBeforeSurvey,
                                      [&steps, stepsPerPeriod] { steps.advance(stepsPerPeriod); });
    resetReplicateFields(state);
    state.periodResultLists[static_cast<std::size_t>(interval)] = std::move(results);
    steps.finish();
}

}  // namespace

void runDirectInterval(RunState& state, int interval, const ReplicateProgress& progress, ReplicateMethod method) {
    DirectEstimator estimator(state.settings, state.diagnostics, state.records);
    runInterval(state, estimator, interval, runLastYear(state.settings, state.diagnostics), progress,
                method);
}

void runDirect(RunState& state, const ReplicateProgress& progress, ReplicateMethod method) {
    DirectEstimator estimator(state.settings, state.diagnostics, state.records);
    const int lastYear = runLastYear(state.settings, state.diagnostics);
    for (int I : {1, 2, 3, 4, 5, 10})
        if (state.settings.periods.has(I)) runInterval(state, estimator, I, lastYear, progress, method);
}

}  // namespace kestrum
