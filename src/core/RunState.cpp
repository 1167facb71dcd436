#include "RunState.h"

namespace kestrum {

RunState::RunState() {
    resetRunState(*this);
    resetVariableRoles(settings);
}

RunState& theRunState() {
    static RunState state;
    return state;
}

void resetRunState(RunState& state) {
    FileDiagnostics& dg = state.diagnostics;
    dg.decimalWealth = false;
    dg.hasWealth = false;
    dg.hasDayData = false;
    dg.hasFractionalBirthDates = false;
    dg.missing = 0;
    dg.numMissingDateDeath = 0;
    dg.numCases = 0;
    dg.latestBirth = 0;
    dg.earliestBirth = 2400;  // December 2099, the seed of the earliest-date searches
    dg.firstSurveyDate = 2400;
    dg.lastSurveyDate = 0;
    dg.numStrata = 0;
    dg.numClusters = 0;
    dg.numDeaths = 0;
    dg.skipAndGoToNextFile = false;
    dg.errorsFound = 0;
    dg.sumInterviewDates = 0;
    dg.numStillBirths = 0;
    dg.numAbortions = 0;
    dg.numMiscarriages = 0;
    state.messageList.clear();
}

void resetVariableRoles(RunSettings& cs) { cs.varTranslation.fill(NotMapped); }

void resetCurrentFile(RunSettings& cs) {
    cs.repfilename = cs.currentfileName;
    cs.currentfileName.clear();
    cs.comesFromRecent = false;
}

}  // namespace kestrum
