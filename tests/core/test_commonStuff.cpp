// Shared routines: dates, interval choices, period lists and bounds, output scaling, tokens and
// labels, the run-state reset and the run's start year and reference time.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "core/RunState.h"
#include "core/commonStuff.h"
#include "core/directrun.h"

using namespace kestrum;
using namespace kestrum::commonStuff;

TEST(Dates, CenturyMonthCodes) {
    struct Row {
        int cmc, year, month;
        const char* text;
    } rows[] = {
        {1, 1900, 1, "1900.1"},     {12, 1900, 12, "1900.12"},   {1386, 2015, 6, "2015.6"},
        {1392, 2015, 12, "2015.12"}, {1393, 2016, 1, "2016.1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cmc);
        EXPECT_EQ(CMCToYear(row.cmc), row.year);
        EXPECT_EQ(CMCToMonth(row.cmc), row.month);
        EXPECT_EQ(CMCToText(row.cmc), row.text);
    }
    EXPECT_NEAR(CMCToDecimalYear(1), 1900.0417, 1e-4);
    EXPECT_NEAR(CMCToDecimalYear(1386), 2015.4583, 1e-4);
    EXPECT_THROW(CMCToYear(INT_MIN), std::overflow_error);
    EXPECT_EQ(YearRangeText(2010, 2010), "2010");
    EXPECT_EQ(YearRangeText(2010, 2014), "2010\u20132014");
}

TEST(Periods, ShortestAndFirstStandardInterval) {
    EXPECT_EQ(ShortestPeriod({5, 10}), 5);
    EXPECT_EQ(ShortestPeriod({}), 0);
    EXPECT_EQ(ShortestPeriod({25}), 20);
    EXPECT_EQ(ShortestPeriod({25, 7}), 7);
    EXPECT_EQ(FirstStandardInterval({6, 10}), 10);
    EXPECT_EQ(FirstStandardInterval({7}), 0);
    EXPECT_EQ(FirstStandardInterval({3, 1}), 1);
}

TEST(Periods, CreatePeriodLists) {
    controlset cs;
    cs.LastSurveyYear = 2015;
    cs.Firstbirthyear = 1990;
    cs.Periods = {5};
    tDyntlist lists;
    CreatePeriodLists(5, cs, lists);
    EXPECT_EQ(lists.size(), 6u);
    CreatePeriodLists(10, cs, lists);
    EXPECT_EQ(lists.size(), 3u);
    // A birth history that starts after the survey year still gets list 0.
    cs.Firstbirthyear = 2020;
    CreatePeriodLists(5, cs, lists);
    EXPECT_EQ(lists.size(), 1u);

    cs.Periods = {7};
    try {
        CreatePeriodLists(5, cs, lists);
        FAIL() << "no standard interval and no optimal estimation must be refused";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "You must supply estimation intervals or optimal estimation or both");
    }
    cs.bOptimal = true;
    EXPECT_NO_THROW(CreatePeriodLists(5, cs, lists));
}

TEST(Periods, PeriodBounds) {
    DataDiag dg;
    dg.FirstSurveyDate = 1386;  // June 2015
    dg.LastSurveyDate = 1390;   // October 2015
    // Years before the survey: count reaches the survey year.
    auto b = PeriodBounds(2000, 2015, 5, dg, true, false);
    EXPECT_EQ(b.count, 4);
    EXPECT_EQ(b.backCount, 4);
    EXPECT_EQ(b.surveyMonth, 10);
    // Calendar years: the back count stops before the survey year unless it is included.
    b = PeriodBounds(1993, 2014, 5, dg, false, false);
    EXPECT_EQ(b.count, 5);
    EXPECT_EQ(b.backCount, 5);
    dg.FirstSurveyDate = 1380;  // December 2014: fieldwork over two years
    b = PeriodBounds(1993, 2014, 5, dg, false, true);
    EXPECT_EQ(b.backCount, 5);
    b = PeriodBounds(1990, 2014, 5, dg, false, false);
    EXPECT_EQ(b.backCount, 5);
}

TEST(Periods, PeriodStartYearExamples) {
    // Calendar years, survey in 2018 only, first year not included.
    EXPECT_EQ(PeriodStartYear(false, false, 2018, 2018, 1970, 5, 2018), 1993);
    EXPECT_EQ(PeriodStartYear(false, false, 2018, 2018, 1970, 3, 2018), 1994);
    EXPECT_EQ(PeriodStartYear(false, false, 2018, 2018, 1970, 10, 2018), 1988);
    EXPECT_EQ(PeriodStartYear(false, false, 2018, 2018, 1970, 7, 2018), 1997);
    EXPECT_EQ(PeriodStartYear(false, false, 2018, 2018, 1970, 1, 2018), 1975);
    // Years before the survey.
    EXPECT_EQ(PeriodStartYear(true, false, 2018, 2018, 1970, 5, 2018), 1978);
    EXPECT_EQ(PeriodStartYear(true, false, 2018, 2018, 1970, 1, 2018), 1976);
    EXPECT_EQ(PeriodStartYear(true, false, 2018, 2018, 1970, 2, 2018), 1974);
    EXPECT_EQ(PeriodStartYear(true, false, 2018, 2018, 1970, 10, 2018), 1988);
    // A history shorter than the usual span keeps its periods aligned on the survey year, so
    // the latest one is still labelled 0-4 years before the survey.
    EXPECT_EQ(PeriodStartYear(true, false, 2018, 2018, 2015, 5, 2018), 2018);
    EXPECT_EQ(PeriodStartYear(true, false, 2018, 2018, 2011, 5, 2018), 2013);
    EXPECT_EQ(PeriodStartYear(true, false, 2018, 2018, 2013, 1, 2018), 2013);
}

TEST(Periods, PeriodReferenceTime) {
    controlset cs;
    cs.MonthOfSurvey = 6;
    cs.DateOfSurvey = 2015 + 5 / 12.0;
    cs.FirstSurveyYear = cs.LastSurveyYear = 2015;
    EXPECT_DOUBLE_EQ(PeriodReferenceTime(cs, 5, true), 2.5);
    EXPECT_DOUBLE_EQ(PeriodReferenceTime(cs, 5, false), 5.0 / 12 - 2.5);
    // Fieldwork from 2014 with the mean interview in June 2015: the mean, not the first
    // interview, sets the offset.
    cs.FirstSurveyYear = 2014;
    EXPECT_DOUBLE_EQ(PeriodReferenceTime(cs, 5, false), 5.0 / 12 - 2.5);
    // The mean in December 2014, the last interview in 2015: a year back from the last year.
    cs.MonthOfSurvey = 12;
    cs.DateOfSurvey = 2014 + 11 / 12.0;
    EXPECT_DOUBLE_EQ(PeriodReferenceTime(cs, 5, false), 11.0 / 12 - 3.5);
}

TEST(Output, ScaleMeasure) {
    struct Row {
        tmortalitymeasure m;
        double x, expected;
    } rows[] = {
        {m5q0, 0.0853, 85.3},   {m1q0, 1.2, 9999},    {m1q0, -0.01, -1},
        {LowHiDif, -0.02, -20}, {ARP, 0.25, 25},      {GRNeo, 1.3, 1.3},
        {LowHiDifSt, 0.5, 50},  {LowHiRatio, -2, -2}, {AttrRisk, 0.03, 0.03},
        {None, 7, 7},           {GR5q0, -3, -1},
        // Markers are never scaled; a negative attributable risk (percentage) is a value.
        {LowHiDif, 9999, 9999}, {LowHiDifSt, 9999, 9999}, {ARP, 9999, 9999},
        {GR5q0, 99999, 99999},  {AttrRisk, -0.04, -0.04}, {ARP, -0.25, -25},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m);
        EXPECT_NEAR(ScaleMeasure(row.m, false, row.x), row.expected, 1e-9);
    }
    // A not-a-number probability is caught as negative first.
    EXPECT_EQ(ScaleMeasure(m1q0, false, std::nan("")), -1);
    EXPECT_EQ(ScaleMeasure(m5q0, true, 0.0853), 0.0853);
}

TEST(Output, TokensNamesAndLists) {
    std::string text = "12 7 3";
    EXPECT_EQ(PopInteger(text), 12);
    EXPECT_EQ(text, "7 3");
    text = "x 7";
    EXPECT_EQ(PopInteger(text), 0);
    EXPECT_EQ(text, "7");
    EXPECT_EQ(PopInteger(text), 7);
    EXPECT_EQ(text, "");

    EXPECT_EQ(MakeVarName(" 2nd wave "), "V_2nd_wave");
    EXPECT_EQ(MakeVarName("region name"), "region_name");
    EXPECT_EQ(FormatValueList({1.5, 2, 0.25}, 8, 2, 2), "1.50,2.00,0.25");
    EXPECT_EQ(AgeGroupLabel(7, 1), "25-34");
    EXPECT_EQ(AgeGroupLabel(5, 2), "10-19");
    EXPECT_EQ(AgeGroupLabel(3, 0), "");
    EXPECT_TRUE(IsNegative(std::nan("")));
    EXPECT_FALSE(IsNegative(0));

    tPrintFormats formats;
    formats.include(prRaw);
    formats.include(prPresentation);
    EXPECT_EQ(OutputFormatsToMask(formats), 2 + 8);
}

TEST(Output, CountersRaiseOnOverflow) {
    int column = 5;
    EXPECT_EQ(IncCol(column), 6);
    EXPECT_EQ(column, 6);
    int row = INT_MAX;
    EXPECT_THROW(IncRow(row), std::overflow_error);
}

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
    ResetRunState(state);
    EXPECT_TRUE(state.MessageList.empty());
    EXPECT_EQ(state.GlobalDataDiag.iMinor, 2400);
    EXPECT_FALSE(state.GlobalControlSet.bDecimalWealth);
    EXPECT_EQ(state.GlobalControlSet.SRSClusterSize, 40);
    // Left as they were.
    EXPECT_EQ(state.GlobalDataDiag.Cases, 17);
    EXPECT_TRUE(state.GlobalDataDiag.bHasPregnancy);
}

TEST(Records, VariableListItemCountsTheRunOfValues) {
    VariableListItem a("v190", "Wealth", false, 0, 0, 0, 0, {{1, "a"}, {2, "b"}, {3, "c"}, {5, "e"}});
    EXPECT_EQ(a.pNumValues, 3);
    EXPECT_EQ(a.pValList.size(), 4u);
    VariableListItem b("x", "", false, 0, 0, 0, 0, {{2, "b"}, {1, "a"}});
    EXPECT_EQ(b.pNumValues, 1);
}

TEST(Records, ChildRecordsDifferOnlyInTheirRandomNumber) {
    child a(1.5, 0, 1386, 7, 2, 1300, 1, -99, 86, 0, 0, 0, 0, 0, 2, 0.5, 1300, -99);
    child b(1.5, 0, 1386, 7, 2, 1300, 1, -99, 86, 0, 0, 0, 0, 0, 2, 0.5, 1300, -99);
    EXPECT_EQ(a.pweight, b.pweight);
    EXPECT_EQ(a.GetCategory(), 2);
    EXPECT_NE(a.pRandom, b.pRandom);
    EXPECT_GE(a.pRandom, 0);
    EXPECT_LE(a.pRandom, 2147483646);
}

TEST(Records, SumOfInterviewDatesDoesNotOverflow) {
    // Two million interview dates of about 1400 pass the 32-bit range.
    DataDiag dg;
    for (int i = 0; i < 2000000; ++i) dg.SumTofs += 1400;
    EXPECT_EQ(dg.SumTofs, 2800000000LL);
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
