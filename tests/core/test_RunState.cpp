// The run state: the reset every read starts from, and the survey dates derived after a read.
#include <gtest/gtest.h>

#include "core/RunState.h"
#include "core/directrun.h"

using namespace kestrum;

TEST(RunStateReset, ResetRunStateSeedsSearches) {
    RunState state;
    EXPECT_EQ(state.GlobalDataDiag.FirstSurveyDate, 2400);
    EXPECT_EQ(state.GlobalDataDiag.LastSurveyDate, 0);
    EXPECT_TRUE(state.MessageList.empty());
    EXPECT_EQ(state.GlobalControlSet.varTranslation[roleWeight], NotMapped);

    state.MessageList.push_back("Line 3: Missing or negative weight.");
    state.GlobalDataDiag.Cases = 17;
    state.GlobalDataDiag.iMinor = 1000;
    state.GlobalDataDiag.bHasPregnancy = true;
    state.GlobalControlSet.bDecimalWealth = true;
    resetRunState(state);
    EXPECT_TRUE(state.MessageList.empty());
    EXPECT_EQ(state.GlobalDataDiag.iMinor, 2400);
    EXPECT_FALSE(state.GlobalControlSet.bDecimalWealth);
    EXPECT_EQ(state.GlobalControlSet.SRSClusterSize, 40);
    // Left as they were.
    EXPECT_EQ(state.GlobalDataDiag.Cases, 17);
    EXPECT_TRUE(state.GlobalDataDiag.bHasPregnancy);
}

TEST(SurveyDates, DerivedFromDiagnostics) {
    RunState state;
    state.GlobalDataDiag.iNumCases = 3;
    state.GlobalDataDiag.SumTofs = 1400 + 1401 + 1401;
    state.GlobalDataDiag.FirstSurveyDate = 1400;
    state.GlobalDataDiag.LastSurveyDate = 1401;
    state.GlobalDataDiag.iMinor = 1000;
    DeriveSurveyDates(state);
    const controlset& cs = state.GlobalControlSet;
    EXPECT_EQ(state.GlobalDataDiag.CMCAverageTimeOfSurvey, 1400);  // integer quotient
    EXPECT_EQ(cs.MonthOfSurvey, 8);                                // 1400 is August 2016
    EXPECT_DOUBLE_EQ(cs.DateOfSurvey, 2016 + 7 / 12.0);
    EXPECT_EQ(cs.Firstbirthyear, 1983);
    EXPECT_EQ(cs.FirstSurveyYear, 2016);
    EXPECT_EQ(cs.LastSurveyYear, 2016);

    RunState none;
    DeriveSurveyDates(none);
    EXPECT_EQ(none.GlobalDataDiag.CMCAverageTimeOfSurvey, 0);
    EXPECT_EQ(none.GlobalControlSet.Firstbirthyear, 2099);
}
