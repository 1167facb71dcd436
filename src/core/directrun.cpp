/*
 * Estimates each chosen interval length in turn: period lists and start year first, then the
 * full-sample and one-cluster-less estimates, and last the standard errors worked out over the
 * same period lists. Everything passes through the shared RunState, whose replicate weights are
 * put back to the full-sample weights before and after the estimates. DeriveSurveyDates has to run
 * before a run starts, because the reference time is computed from the survey month, mean date and
 * last survey year it stores.
 */
#include "directrun.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "RunState.h"
#include "CenturyMonth.h"
#include "PeriodLists.h"
#include "onevar.h"

namespace kestrum {

int PeriodStartYear(bool DHSYears, bool IncludeFirstYear, int FirstYear, int LastYear,
                    int MinorYear, int Interval, int EndYear) {
    if (DHSYears) {
        // Integer division keeps whole intervals only. With births from 1982, a last survey year
        // of 2015 and 5-year intervals, 33 / 5 gives 6, so whole is 30, e becomes 1990 and that is
        // the start. With births from 2008, whole is 5 and e is 2015, not before EndYear, so the
        // start falls back to 2010.
        const int whole = ((EndYear - MinorYear) / Interval) * Interval;
        int e = EndYear - whole + Interval;
        if (Interval == 1) e += 5;
        if (Interval == 2) e += 2;
        // A short history starts at its first birth, on a year from which whole intervals reach
        // the survey year: the windows do not depend on it, but the period labels do.
        return e < EndYear ? e : EndYear - whole;
    }
    // A is the last calendar year the periods cover and follows the same rule as RunLastYear;
    // change both together, or the last period no longer ends on the run's last year.
    const int A = (IncludeFirstYear && FirstYear != LastYear) ? FirstYear : FirstYear - 1;
    if (Interval == 1) return MinorYear + 5;
    // Counts back the whole intervals that fit in 25 years, ending on A. For A = 2014, an interval
    // of 5 starts at 2014 - 25 + 1 = 1990, and an interval of 3 fits 8 times, giving 2014 - 24 + 1
    // = 1991.
    if (Interval >= 2 && Interval <= 8) return A - (25 / Interval) * Interval + 1;
    if (Interval == 9 || Interval == 10) return A - (30 / Interval) * Interval + 1;
    throw std::invalid_argument("no calendar start year for an interval of " + std::to_string(Interval) + " years");
}

int MeanInterviewYear(const controlset& cs) { return static_cast<int>(std::floor(cs.DateOfSurvey)); }

double PeriodReferenceTime(const controlset& cs, int Interval, bool Calendar) {
    // The result is added to a period's first year. A mean interview in December 2014 with
    // LastSurveyYear 2015 and 5-year intervals gives 11/12 - 2.5 - 1 = -2.58, and 2015 - 2.58 =
    // 2012.42 is 2.5 years before the mean date.
    if (Calendar) return Interval / 2.0;
    // Every record's window ends at its own interview, so the windows centre on the mean
    // interview date. The latest period's first year is the last interview year, which is a
    // year after the mean's when the mean falls before New Year of a fieldwork that spans it.
    return (cs.MonthOfSurvey - 1) / 12.0 - Interval / 2.0 - (cs.LastSurveyYear - MeanInterviewYear(cs));
}

int RunLastYear(const controlset& cs, const DataDiag& dg) {
    if (cs.LastYearDHS) return yearOfCenturyMonth(dg.LastSurveyDate);
    const int first = yearOfCenturyMonth(dg.FirstSurveyDate);
    // The first survey year counts only when fieldwork went on into a later year. Interviews in
    // 2014 and 2015 give 2014 with includeFirstYear set and 2013 without it; interviews all in
    // 2015 give 2014 either way.
    if (cs.includeFirstYear && first != yearOfCenturyMonth(dg.LastSurveyDate)) return first;
    return first - 1;
}

void ResetReplicateFields(RunState& state) {
    for (child& rec : state.AllChildren) rec.preplicw = rec.pweight;
}

void DeriveSurveyDates(RunState& state) {
    controlset& cs = state.GlobalControlSet;
    DataDiag& dg = state.GlobalDataDiag;
    // The mean is cut to a whole month and stays 0 without records. It comes first because the
    // survey month and the decimal dates below are derived from it.
    dg.CMCAverageTimeOfSurvey = dg.iNumCases == 0 ? 0 : static_cast<int>(dg.SumTofs / dg.iNumCases);
    cs.NumCases = dg.iNumCases;
    cs.Firstbirthyear = yearOfCenturyMonth(dg.iMinor);
    dg.DecimalYearTimeofSurvey = decimalYearOfCenturyMonth(dg.CMCAverageTimeOfSurvey);
    cs.LastSurveyYear = yearOfCenturyMonth(dg.LastSurveyDate);
    cs.FirstSurveyYear = yearOfCenturyMonth(dg.FirstSurveyDate);
    dg.iNumStrata = state.ClusterStrata.piNumStrata;
    dg.iNUmClusters = state.ClusterStrata.piNumClusters;
    cs.MonthOfSurvey = monthOfCenturyMonth(dg.CMCAverageTimeOfSurvey);
    cs.NumBirths = dg.iNumCases;
    cs.NumDeaths = dg.iNumDeaths;
    // Decimal survey dates count whole months from January: year + (month - 1) / 12.
    cs.DateOfSurvey = yearOfCenturyMonth(dg.CMCAverageTimeOfSurvey) + (cs.MonthOfSurvey - 1) / 12.0;
    cs.FirstSurveyDate = yearOfCenturyMonth(dg.FirstSurveyDate) + (monthOfCenturyMonth(dg.FirstSurveyDate) - 1) / 12.0;
    cs.lastSurveyDate = yearOfCenturyMonth(dg.LastSurveyDate) + (monthOfCenturyMonth(dg.LastSurveyDate) - 1) / 12.0;
}

namespace {

/// The steps of one interval's work, reported as they are done, never beyond the total.
struct StepCounter {
    // Held by reference, so the callback must outlive the counter; an empty one is allowed and
    // report skips it.
    const ReplicateProgress& progress;
    int interval;
    int total;
    int done = 0;
    bool finished = false;
    void advance(int count) { reach(done + count); }
    void reach(int steps) {
        const int next = std::min(steps, total);
        // A count at or below done is dropped without a report, so progress never runs backwards
        // and reach can be called again for steps already counted.
        if (next <= done) return;
        done = next;
        report();
    }
    /// The last report, done == total, also for an interval without steps.
    void finish() {
        // With a total of 0, reach would report nothing, so the single 0 of 0 report is made here;
        // finished prevents a second report once the total has been reached.
        if (done < total) reach(total);
        else if (!finished) report();
    }

private:
    void report() {
        finished = done == total;
        if (progress) progress(interval, done, total);
    }
};

void runInterval(RunState& state, onevar& estimator, int Interval, int lastYear, const ReplicateProgress& progress,
                 ReplicateMethod method) {
    controlset& cs = state.GlobalControlSet;
    DataDiag& dg = state.GlobalDataDiag;
    // Checked before any state changes, since Interval later indexes PeriodResultLists.
    if (Interval < 1 || Interval > 10 || (Interval > 5 && Interval != 10))
        throw std::invalid_argument("interval lengths are 1, 2, 3, 4, 5 or 10 years, not " + std::to_string(Interval));
    tDyntlist periods;
    createPeriodLists(Interval, cs, periods);
    const int start = PeriodStartYear(cs.LastYearDHS, cs.includeFirstYear, yearOfCenturyMonth(dg.FirstSurveyDate),
                                      yearOfCenturyMonth(dg.LastSurveyDate), yearOfCenturyMonth(dg.iMinor), Interval,
                                      yearOfCenturyMonth(dg.LastSurveyDate));
    const double reference = PeriodReferenceTime(cs, Interval, !cs.LastYearDHS);
    ResetReplicateFields(state);
    dg.iNumCases = static_cast<int>(state.AllChildren.size());
    const int clusters = state.ClusterStrata.size();
    const bool estimated = cs.DirectEstimationType == etDHS || cs.DirectEstimationType == etTfDE;

    const int periodCount =
        std::max(0, periodBounds(start, lastYear, Interval, dg, cs.LastYearDHS, cs.includeFirstYear).count);
    const int stepsPerPeriod = clusters + 1;
    // The factor 2 covers the estimates and then the standard errors. With 5 periods and 400
    // clusters, a period has 401 steps and the total is 4010, of which the first 2005 belong to
    // the estimates.
    StepCounter steps{progress, Interval, 2 * periodCount * stepsPerPeriod};
    if (method == ReplicateMethod::ClusterSums) {
        if (estimated)
            estimator.AllReplicatesCalc(periods, start, lastYear, Interval, cs.LastYearDHS, cs.includeFirstYear,
                                        dg.bHasPregnancy, state.ClusterStrata, cs.StratifiedVariance,
                                        [&steps] { steps.advance(1); });
    } else {
        // Replicate 0 is the full sample and k + 1 the one for cluster entry k. With etRHS neither
        // branch applies and nothing is estimated.
        auto estimate = [&](int replicate) {
            if (cs.DirectEstimationType == etDHS)
                estimator.BaseCalc(periods, start, lastYear, Interval, cs.LastYearDHS, cs.includeFirstYear,
                                   replicate, dg.bHasPregnancy, true);
            else if (cs.DirectEstimationType == etTfDE)
                estimator.BaseCalcTD(periods, start, lastYear, Interval, cs.LastYearDHS, cs.includeFirstYear,
                                     replicate, dg.bHasPregnancy, true);
        };
        estimate(0);
        steps.advance(periodCount);
        for (int k = 0; k < clusters; ++k) {
            // The weights must be set before the estimate that uses them.
            SetReplicateWeights(state, k, cs);
            estimate(k + 1);
            steps.advance(periodCount);
        }
    }
    // Without an estimator the estimate steps are passed over at once.
    steps.reach(periodCount * stepsPerPeriod);
    // After the plain loop the records still carry the weights of the last replicate; this
    // restores the full-sample weights.
    ResetReplicateFields(state);
    ComputeReplicateSEs(periods, state.PeriodResultLists[static_cast<std::size_t>(Interval)], start,
                        lastYear, Interval, cs, state.ClusterStrata, estimator.StopAt, reference,
                        cs.LastYearDHS, [&steps, stepsPerPeriod] { steps.advance(stepsPerPeriod); });
    steps.finish();
}

}  // namespace

void RunDirectInterval(RunState& state, int Interval, const ReplicateProgress& progress, ReplicateMethod method) {
    onevar estimator(state.GlobalControlSet, state);
    runInterval(state, estimator, Interval, RunLastYear(state.GlobalControlSet, state.GlobalDataDiag), progress,
                method);
}

void RunDirect(RunState& state, const ReplicateProgress& progress, ReplicateMethod method) {
    onevar estimator(state.GlobalControlSet, state);
    const int lastYear = RunLastYear(state.GlobalControlSet, state.GlobalDataDiag);
    // Periods can hold other lengths, such as 7; they are passed over here, whereas
    // RunDirectInterval throws for them.
    for (int I : {1, 2, 3, 4, 5, 10})
        if (state.GlobalControlSet.Periods.has(I)) runInterval(state, estimator, I, lastYear, progress, method);
}

}  // namespace kestrum
