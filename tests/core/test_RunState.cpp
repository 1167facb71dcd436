// The run state: the reset every read starts from, and the survey dates derived after a read.
#include <gtest/gtest.h>

#include "core/RunState.h"
#include "core/DirectRun.h"

using namespace kestrum;

// The first date starts high and the last at 0, so that a real date such as 1400 replaces both in
// a minimum and maximum search.
TEST(RunStateReset, ResetRunStateSeedsSearches) {
    RunState state;
    EXPECT_EQ(state.diagnostics.firstSurveyDate, 2400);
    EXPECT_EQ(state.diagnostics.lastSurveyDate, 0);
    EXPECT_TRUE(state.messageList.empty());
    EXPECT_EQ(state.settings.varTranslation[roleWeight], NotMapped);

    state.messageList.push_back("Line 3: Missing or negative weight.");
    state.diagnostics.casesRead = 17;
    state.diagnostics.earliestBirth = 1000;
    state.diagnostics.hasPregnancy = true;
    state.diagnostics.decimalWealth = true;
    // The reset is partial: messages, the birth search and the decimal flag return to their start
    // values.
    resetRunState(state);
    EXPECT_TRUE(state.messageList.empty());
    EXPECT_EQ(state.diagnostics.earliestBirth, 2400);
    EXPECT_FALSE(state.diagnostics.decimalWealth);
    // Left as they were.
    EXPECT_EQ(state.diagnostics.casesRead, 17);
    EXPECT_TRUE(state.diagnostics.hasPregnancy);
}

// Month codes count from January 1900 as 1, so a year is 1900 + (code - 1) / 12: births from 1000
// give 1900 + 83 = 1983. The mean date is 4202 / 3, cut to 1400.
TEST(SurveyDates, DerivedFromDiagnostics) {
    RunState state;
    state.diagnostics.numCases = 3;
    state.diagnostics.sumInterviewDates = 1400 + 1401 + 1401;
    state.diagnostics.firstSurveyDate = 1400;
    state.diagnostics.lastSurveyDate = 1401;
    state.diagnostics.earliestBirth = 1000;
    deriveSurveyDates(state);
    const FileDiagnostics& dg = state.diagnostics;
    EXPECT_EQ(state.diagnostics.cmcAverageTimeOfSurvey, 1400);  // integer quotient
    EXPECT_EQ(dg.monthOfSurvey, 8);                                // 1400 is August 2016
    EXPECT_DOUBLE_EQ(dg.dateOfSurvey, 2016 + 7 / 12.0);
    EXPECT_EQ(dg.firstbirthyear, 1983);
    EXPECT_EQ(dg.lastSurveyYear, 2016);

    // With no cases the mean stays 0 instead of dividing by zero, and the untouched start value
    // 2400 yields 1900 + 2399 / 12 = 2099.
    RunState none;
    deriveSurveyDates(none);
    EXPECT_EQ(none.diagnostics.cmcAverageTimeOfSurvey, 0);
    EXPECT_EQ(none.diagnostics.firstbirthyear, 2099);
}
