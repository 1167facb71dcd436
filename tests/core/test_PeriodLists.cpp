// interval choices, period lists and bounds, and the periods' start year and reference time.
#include <gtest/gtest.h>

#include "core/PeriodLists.h"
#include "core/DirectRun.h"

using namespace kestrum;

TEST(Periods, ShortestAndFirstStandardInterval) {
    EXPECT_EQ(shortestPeriod({5, 10}), 5);
    EXPECT_EQ(shortestPeriod({}), 0);
    EXPECT_EQ(shortestPeriod({25}), 20);
    EXPECT_EQ(shortestPeriod({25, 7}), 7);
    EXPECT_EQ(firstStandardInterval({6, 10}), 10);
    EXPECT_EQ(firstStandardInterval({7}), 0);
    EXPECT_EQ(firstStandardInterval({3, 1}), 1);
}

TEST(Periods, CreatePeriodLists) {
    RunSettings cs;
    SurveyFacts survey;
    survey.lastSurveyYear = 2015;
    survey.firstbirthyear = 1990;
    cs.periods = {5};
    EXPECT_EQ(createPeriodLists(5, cs, survey).size(), 6u);
    EXPECT_EQ(createPeriodLists(10, cs, survey).size(), 3u);
    // A birth history that starts after the survey year still gets list 0.
    survey.firstbirthyear = 2020;
    EXPECT_EQ(createPeriodLists(5, cs, survey).size(), 1u);

    cs.periods = {7};
    try {
        createPeriodLists(5, cs, survey);
        FAIL() << "no standard interval and no optimal estimation must be refused";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "You must supply estimation intervals or optimal estimation or both");
    }
    cs.optimal = true;
    EXPECT_NO_THROW(createPeriodLists(5, cs, survey));
}

TEST(Periods, PeriodBounds) {
    FileDiagnostics dg;
    dg.firstSurveyDate = 1386;  // June 2015
    dg.lastSurveyDate = 1390;   // October 2015
    // Years before the survey: count reaches the survey year.
    auto b = periodBounds(2000, 2015, 5, dg, true, false);
    EXPECT_EQ(b.count, 4);
    EXPECT_EQ(b.backCount, 4);
    EXPECT_EQ(b.surveyMonth, 10);
    // Calendar years: the back count stops before the survey year unless it is included.
    b = periodBounds(1993, 2014, 5, dg, false, false);
    EXPECT_EQ(b.count, 5);
    EXPECT_EQ(b.backCount, 5);
    dg.firstSurveyDate = 1380;  // December 2014: fieldwork over two years
    b = periodBounds(1993, 2014, 5, dg, false, true);
    EXPECT_EQ(b.backCount, 5);
    b = periodBounds(1990, 2014, 5, dg, false, false);
    EXPECT_EQ(b.backCount, 5);
}

TEST(Periods, PeriodStartYearExamples) {
    // Calendar years, survey in 2018 only, first year not included.
    EXPECT_EQ(periodStartYear(false, false, 2018, 2018, 1970, 5, 2018), 1993);
    EXPECT_EQ(periodStartYear(false, false, 2018, 2018, 1970, 3, 2018), 1994);
    EXPECT_EQ(periodStartYear(false, false, 2018, 2018, 1970, 10, 2018), 1988);
    EXPECT_EQ(periodStartYear(false, false, 2018, 2018, 1970, 7, 2018), 1997);
    EXPECT_EQ(periodStartYear(false, false, 2018, 2018, 1970, 1, 2018), 1975);
    // Years before the survey.
    EXPECT_EQ(periodStartYear(true, false, 2018, 2018, 1970, 5, 2018), 1978);
    EXPECT_EQ(periodStartYear(true, false, 2018, 2018, 1970, 1, 2018), 1976);
    EXPECT_EQ(periodStartYear(true, false, 2018, 2018, 1970, 2, 2018), 1974);
    EXPECT_EQ(periodStartYear(true, false, 2018, 2018, 1970, 10, 2018), 1988);
    // A history shorter than the usual span keeps its periods aligned on the survey year, so
    // the latest one is still labelled 0-4 years before the survey.
    EXPECT_EQ(periodStartYear(true, false, 2018, 2018, 2015, 5, 2018), 2018);
    EXPECT_EQ(periodStartYear(true, false, 2018, 2018, 2011, 5, 2018), 2013);
    EXPECT_EQ(periodStartYear(true, false, 2018, 2018, 2013, 1, 2018), 2013);
}

TEST(Periods, PeriodReferenceTime) {
    SurveyFacts survey;
    survey.monthOfSurvey = 6;
    survey.dateOfSurvey = 2015 + 5 / 12.0;
    survey.lastSurveyYear = 2015;
    EXPECT_DOUBLE_EQ(periodReferenceTime(survey, 5, true), 2.5);
    // The mean interview, not the first, sets the offset (fieldwork may start a year earlier).
    EXPECT_DOUBLE_EQ(periodReferenceTime(survey, 5, false), 5.0 / 12 - 2.5);
    // The mean in December 2014, the last interview in 2015: a year back from the last year.
    survey.monthOfSurvey = 12;
    survey.dateOfSurvey = 2014 + 11 / 12.0;
    EXPECT_DOUBLE_EQ(periodReferenceTime(survey, 5, false), 11.0 / 12 - 3.5);
}
