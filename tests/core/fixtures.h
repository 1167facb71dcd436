// Small hand-made birth histories for the core tests.
#pragma once

#include <vector>

#include "core/RunState.h"
#include "core/DirectRun.h"

namespace kestrum::testing {

/// A live birth (alive = 1, agedeath -99) or a death (alive = 0) with the given weight.
inline CaseRecord birth(int interviewDate, int dob, bool dead, int agedeath, double weight = 1, int cluster = 1,
                   int stratum = 1, int factor = 0) {
    return CaseRecord{.weight = weight,
                      .replicateWeight = weight,
                      .interviewDate = interviewDate,
                      .cluster = cluster,
                      .stratum = stratum,
                      .dob = dob,
                      .factor = factor,
                      .outcome = dead ? 0 : 1,
                      .ageDeath = dead ? agedeath : -99,
                      .decimalBirth = static_cast<double>(dob),
                      .decimalAgeAtDeath = static_cast<double>(dead ? agedeath : -99)};
}

/// Prepares the settings and diagnostics for a direct run over the records in state.
inline void prepareDirectRun(RunState& state, PeriodSettings periods, bool yearsBeforeSurvey = true) {
    RunSettings& cs = state.settings;
    cs.prepareControlSet();
    cs.periods = periods;
    cs.periodsBeforeSurvey = yearsBeforeSurvey;
    FileDiagnostics& dg = state.diagnostics;
    dg.numCases = static_cast<int>(state.records.size());
    for (const CaseRecord& c : state.records) {
        dg.sumInterviewDates += c.interviewDate;
        dg.firstSurveyDate = std::min(dg.firstSurveyDate, c.interviewDate);
        dg.lastSurveyDate = std::max(dg.lastSurveyDate, c.interviewDate);
        if (c.dob > 0) dg.earliestBirth = std::min(dg.earliestBirth, c.dob);
        dg.latestBirth = std::max(dg.latestBirth, c.dob);
        if (c.outcome == 0) ++dg.numDeaths;
    }
    placeRecordsInClusters(state.records, state.clusterStrata, state.settings, state.diagnostics);
    deriveSurveyDates(state);
}

/// Twelve years of births in four clusters, interviewed over the five months from
/// firstInterview. Every record keeps its dates relative to its interview, so fixtures made
/// with different first interviews are the same history moved in time.
inline std::vector<CaseRecord> fieldworkOfFiveMonths(int firstInterview) {
    std::vector<CaseRecord> records;
    for (int i = 0; i < 400; ++i) {
        const int interview = firstInterview + i % 5;
        records.push_back(birth(interview, interview - 1 - (i * 7) % 144, i % 9 == 0, i % 30, 1 + i % 3, i % 4 + 1, 1));
    }
    return records;
}

}  // namespace kestrum::testing
