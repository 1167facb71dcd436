// Direct results of a small generated-by-hand survey, run through the estimator, for the tests
// of the result files.
#pragma once

#include "../core/fixtures.h"
#include "core/directrun.h"

namespace kestrum::testing {

/// 400 births in 8 clusters over 15 years before a December 2015 survey, a few deaths each;
/// factorValues > 0 adds a factor "V025" (Residence) with the values Urban, Rural, ...
inline RunState surveyWithResults(tPeriods periods, int factorValues = 0) {
    RunState state;
    for (int i = 0; i < 400; ++i) {
        const int dob = 1392 - 1 - (i * 7) % 180;
        const bool dead = i % 9 == 0;
        state.AllChildren.push_back(birth(1392, dob, dead, dead ? (i % 30) : 0, 1 + (i % 3) * 0.25, i % 8 + 1,
                                          i % 2 + 1, factorValues ? i % factorValues + 1 : 0));
    }
    prepareDirectRun(state, periods);
    controlset& cs = state.GlobalControlSet;
    cs.StratifiedVariance = true;
    cs.MaxValueLabels = factorValues;
    for (int v = 1; v <= factorValues; ++v)
        cs.ThisValueList.push_back({std::to_string(v), v, v == 1 ? "Urban" : "Rural", false});
    if (factorValues) {
        cs.varTranslation[roleFactor] = 14;
        cs.sSubGroupVarName = "V025";
        cs.sSubGroupVarLabel = "Residence";
    }
    cs.currentSurveyLabel = "Sample 2015";
    commonStuff::RunDirect(state);
    cs.bOKtoSave = true;
    return state;
}

}  // namespace kestrum::testing
