#include "RunState.h"

namespace kestrum {

RunState::RunState() {
    resetRunState(*this);
    resetVariableRoles(GlobalControlSet);
}

RunState& TheRunState() {
    static RunState state;
    return state;
}

void resetRunState(RunState& state) {
    controlset& cs = state.GlobalControlSet;
    DataDiag& dg = state.GlobalDataDiag;
    cs.SRSClusterSize = 40;
    cs.bDecimalWealth = false;
    cs.bHasWealth = false;
    cs.bIsDHSextra = false;
    cs.bIsManualXNew = false;
    cs.Categories[1] = 0;
    cs.Categories[2] = 0;
    dg.Missing = 0;
    dg.iNumMissingDateDeath = 0;
    dg.iNumCases = 0;
    dg.iMaxor = 0;
    dg.iMinor = 2400;  // December 2099, the seed of the earliest-date searches
    dg.FirstSurveyDate = 2400;
    dg.LastSurveyDate = 0;
    dg.iNumStrata = 0;
    dg.iNUmClusters = 0;
    dg.iNumDeaths = 0;
    dg.SkipAndGoToNextFile = false;
    dg.ErrorsFound = 0;
    dg.SumTofs = 0;
    dg.NumStillBirths = 0;
    dg.NumAbortions = 0;
    dg.NumMiscarriages = 0;
    state.MessageList.clear();
    cs.CurrentWarnings = 0;
    ReseedRecordRandom();
}

void resetVariableRoles(controlset& cs) { cs.varTranslation.fill(NotMapped); }

void resetCurrentFile(controlset& cs) {
    cs.repfilename = cs.currentfileName;
    cs.currentfileName.clear();
    cs.ComesFromRecent = false;
}

}  // namespace kestrum
