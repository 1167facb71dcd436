#include "OptimalPeriods.h"

#include <algorithm>
#include <cmath>

#include "RunState.h"
#include "directrun.h"
#include "onevar.h"

namespace kestrum {

TOptResults::TOptResults(int YearFrom, int YearTo, int interval, double timeref, const tOneresult& resu)
    : pyearFrom(YearFrom), pyearTo(YearTo), pTimeref(timeref), pInterval(interval), pratio(resu.Measure),
      psd(resu.SE), pLogsd(resu.LogSE), pLogratio(resu.LogMeasure) {
    pcv = !(pratio <= 0) ? psd / pratio : 1000;
}

double TAllOptResults::GetEstimate(int index, bool isLogged, bool scale) const {
    const TOptResults& r = pOptResultList.at(static_cast<std::size_t>(index));
    if (isLogged) return r.pLogratio;
    if (!scale) return r.pratio;
    if (isProbability(pMeasure)) return r.pratio * 1000;
    if (isRatio(pMeasure)) return r.pratio;
    return 0;
}

double TAllOptResults::GetSE(int index, bool isLogged, bool scale) const {
    const TOptResults& r = pOptResultList.at(static_cast<std::size_t>(index));
    if (isLogged) return r.pLogsd;
    if (!scale) return r.psd;
    if (isProbability(pMeasure)) return r.psd * 1000;
    if (isRatio(pMeasure)) return r.psd;
    return 0;
}

bool GetOptimalCandidate(tOneresult& Candidate, int Group, tmortalitymeasure Measure, tWealthMeasures /*Ineq*/,
                         bool TestLog, const std::vector<TonePeriodResult>& List) {
    if (List.empty()) return false;
    const TonePeriodResult& r = List.front();
    if (Measure >= Neonatal && Measure <= m5q15) {
        Candidate.Measure = r.pmeans.at(Measure, Group);
        Candidate.SE = r.psd.at(Measure, Group);
        if (TestLog) {
            Candidate.LogMeasure = r.pLogMeans.at(Measure, Group);
            Candidate.LogSE = r.pLogSD.at(Measure, Group);
        }
    } else if (isRatio(Measure)) {
        const auto i = static_cast<std::size_t>(Measure - GRNeo);
        Candidate.Measure = r.psr[i];
        Candidate.SE = r.psdsr[i];
        if (TestLog) {
            Candidate.LogMeasure = r.plogsr[i];
            Candidate.LogSE = r.plogsdsr[i];
        }
    } else {
        return false;
    }
    // Written so that a not-a-number fails every comparison.
    if (TestLog) return Candidate.LogMeasure > -10 && Candidate.LogMeasure < 10 && Candidate.LogSE < 0.09531;
    return Candidate.Measure > 0.0001 && Candidate.Measure < 500 && Candidate.SE / Candidate.Measure < 0.1;
}

void ComputeOptimalPeriods(RunState& state, TAllOptResults& Slot, bool DHSYears, tmortalitymeasure Measure,
                           tWealthMeasures Ineq, int Group, int LastYear, int Span, bool TestLog,
                           const OptimalProgress& progress) {
    controlset& cs = state.GlobalControlSet;
    Slot = TAllOptResults(Measure, Ineq, Group);
    Slot.yearsBeforeSurvey = DHSYears;
    Slot.lastYear = LastYear;
    if (progress) progress(0, Span);
    onevar estimator(cs, state);
    std::vector<TonePeriodResult> scratch;
    int end = LastYear;
    int I = 1;
    while (end >= LastYear - Span && I <= 10) {
        const int start = end - I + 1;
        tDyntlist lists(2);
        ResetReplicateFields(state);
        state.GlobalDataDiag.iNumCases = static_cast<int>(state.AllChildren.size());
        const bool pregnancy = state.GlobalDataDiag.bHasPregnancy;
        estimator.CandidateAllReplicates(lists, start, end, I, DHSYears, LastYear, pregnancy, state.ClusterStrata,
                                         cs.StratifiedVariance);
        // The window's own reference time: the middle of its calendar years, or of the Interval
        // years before the survey that end LastYear - end years before it.
        const double reference = DHSYears ? end + PeriodReferenceTime(cs, I, false) : end - PeriodReferenceTime(cs, I, true) + 1;
        ComputeReplicateSEs(lists, scratch, start, end, I, cs, state.ClusterStrata, estimator.StopAt,
                            DHSYears ? PeriodReferenceTime(cs, I, false) : PeriodReferenceTime(cs, I, true), DHSYears);
        tOneresult candidate;
        const bool accepted = GetOptimalCandidate(candidate, Group, Measure, Ineq, TestLog, scratch);
        if (accepted || I == cs.DefaultPeriod) {
            Slot.pOptResultList.emplace_back(start, end, I, reference, candidate);
            end -= I;
        } else {
            ++I;
        }
        // The last window accepted can reach up to ten years beyond the span.
        if (progress) progress(std::min(LastYear - end + 1, Span), Span);
    }
    if (progress) progress(Span, Span);
    ResetReplicateFields(state);
}

}  // namespace kestrum
