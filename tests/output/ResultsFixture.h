// Direct results of a small generated-by-hand survey, run through the estimator, for the tests
// of the result files.
#pragma once

#include <functional>

#include "../core/fixtures.h"
#include "core/DirectRun.h"

namespace kestrum::testing {

/// A period of the given year and interval that holds only still-birth rates and their SEs
/// (v1 factor values), as a run without log scales leaves it: its log tables are 0.
inline PeriodEstimate stillBirthPeriod(int year, int interval, int v1, const StillbirthTable& rates,
                                       const StillbirthTable& ses) {
    const StillbirthTable zero(NumStillBirthRows, v1, NumOutcomeTypes);
    PeriodEstimate period{.year = year,
                          .means = MeasureTable(16, v1),
                          .sd = MeasureTable(16, v1),
                          .stillBirths = rates,
                          .logStillBirths = zero,
                          .seStillBirths = ses,
                          .seLogStillBirths = zero,
                          .interval = interval};
    labelPeriod(period, 2.5, false, SurveyFacts{});
    return period;
}

/// Stratified variance, the factor "V025" (Residence: Urban, Rural, ...) when factorValues > 0,
/// the survey label "Sample 2015"; configure, when given, changes the settings; then the direct
/// run, ready to save.
inline void runWithResidence(RunState& state, int factorValues,
                             const std::function<void(RunSettings&)>& configure = {}) {
    RunSettings& cs = state.settings;
    cs.stratifiedVariance = true;
    cs.maxValueLabels = factorValues;
    for (int v = 1; v <= factorValues; ++v)
        cs.thisValueList.push_back({std::to_string(v), v, v == 1 ? "Urban" : "Rural", false});
    if (factorValues) {
        cs.varTranslation[roleFactor] = 14;
        cs.subGroupVarName = "V025";
        cs.subGroupVarLabel = "Residence";
    }
    cs.currentSurveyLabel = "Sample 2015";
    if (configure) configure(cs);
    runDirect(state);
    cs.canSave = true;
}

/// 400 births in 8 clusters over 15 years before a December 2015 survey, a few deaths each;
/// factorValues > 0 adds a factor "V025" (Residence) with the values Urban, Rural, ...;
/// configure, when given, changes the settings before the run.
inline RunState surveyWithResults(PeriodSettings periods, int factorValues = 0,
                                  const std::function<void(RunSettings&)>& configure = {}) {
    RunState state;
    for (int i = 0; i < 400; ++i) {
        const int dob = 1392 - 1 - (i * 7) % 180;
        const bool dead = i % 9 == 0;
        state.records.push_back(birth(1392, dob, dead, dead ? (i % 30) : 0, 1 + (i % 3) * 0.25, i % 8 + 1,
                                          i % 2 + 1, factorValues ? i % factorValues + 1 : 0));
    }
    prepareDirectRun(state, periods);
    runWithResidence(state, factorValues, configure);
    return state;
}

/// A pregnancy history with day data whose still-birth measures are undefined in the three
/// ways a survey meets: 300 pregnancies in 6 clusters over ten years before a December 2015
/// survey, every tenth a still birth at 30 weeks and every ninth other a death after two months
/// (no neonatal death, so both still-birth ratios divide by a rate of 0). The factor's second
/// value ("Rural") holds the births of the latest five years in cluster 1 only: it has no
/// births in the earlier period, and in the latest its one cluster leaves no standard error.
inline RunState pregnancyHistoryWithResults() {
    RunState state;
    for (int i = 0; i < 300; ++i) {
        const int dob = 1392 - 1 - (i * 7) % 120;
        const bool still = i % 10 == 0;
        const bool dead = !still && i % 9 == 0;
        const int cluster = i % 6 + 1;
        const int factor = cluster == 1 && dob > 1332 ? 2 : 1;
        CaseRecord c = birth(1392, dob, dead, dead ? 3 + i % 20 : 0, 1, cluster, 1, factor);
        if (still) {
            c.outcome = StillBirth;
            c.ageDeath = 30;
        }
        state.records.push_back(c);
    }
    prepareDirectRun(state, {5});
    RunSettings& cs = state.settings;
    state.diagnostics.hasDayData = true;
    state.diagnostics.hasUsablePregnancies = cs.produceSB = true;
    state.diagnostics.hasPregnancy = true;
    cs.reportSB = StillbirthReportSummary;
    runWithResidence(state, 2);
    return state;
}

}  // namespace kestrum::testing
