// Small hand-made birth histories for the core tests.
#pragma once

#include <vector>

#include "core/RunState.h"
#include "core/directrun.h"

namespace kestrum::testing {

/// A live birth (alive = 1, agedeath -99) or a death (alive = 0) with the given weight.
inline child birth(int tof, int dob, bool dead, int agedeath, double weight = 1, int cluster = 1,
                   int stratum = 1, int factor = 0) {
    return child(weight, weight, tof, cluster, stratum, dob, dead ? 0 : 1, dead ? agedeath : -99,
                 dead ? -99 : tof - dob, 0, 0, 0, 0, 0, factor, 0, dob, dead ? agedeath : -99);
}

/// Prepares the settings and diagnostics for a direct run over the records in state.
inline void prepareDirectRun(RunState& state, tPeriods periods, bool yearsBeforeSurvey = true) {
    controlset& cs = state.GlobalControlSet;
    cs.PrepareControlSet();
    cs.Periods = periods;
    cs.LastYearDHS = yearsBeforeSurvey;
    DataDiag& dg = state.GlobalDataDiag;
    dg.iNumCases = static_cast<int>(state.AllChildren.size());
    for (const child& c : state.AllChildren) {
        dg.SumTofs += c.ptof;
        dg.FirstSurveyDate = std::min(dg.FirstSurveyDate, c.ptof);
        dg.LastSurveyDate = std::max(dg.LastSurveyDate, c.ptof);
        if (c.pdob > 0) dg.iMinor = std::min(dg.iMinor, c.pdob);
        dg.iMaxor = std::max(dg.iMaxor, c.pdob);
        if (c.palive == 0) ++dg.iNumDeaths;
    }
    PlaceRecordsInClusters(state);
    DeriveSurveyDates(state);
}

/// Twelve years of births in four clusters, interviewed over the five months from
/// firstInterview. Every record keeps its dates relative to its interview, so fixtures made
/// with different first interviews are the same history moved in time.
inline std::vector<child> fieldworkOfFiveMonths(int firstInterview) {
    std::vector<child> records;
    for (int i = 0; i < 400; ++i) {
        const int tof = firstInterview + i % 5;
        records.push_back(birth(tof, tof - 1 - (i * 7) % 144, i % 9 == 0, i % 30, 1 + i % 3, i % 4 + 1, 1));
    }
    return records;
}

}  // namespace kestrum::testing
