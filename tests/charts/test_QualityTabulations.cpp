// The quality tabulations on births of a survey whose last year is 2015: the year groups, where
// a death lands in the day and month tables, the totals and percentages, and the births table
// with its sex ratios. Every expected number is counted by hand from the few records written
// out in each case.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <optional>
#include <vector>

#include "charts/QualityTabulations.h"
#include "core/RunState.h"

using namespace kestrum;
using namespace kestrum::charts;

namespace {

/// Century-month code of June of a year.
int june(int year) { return (year - 1900) * 12 + 6; }

// -99 means missing, for the age in months and for the decimal age alike. The sex ratio table
// counts factor 1 as a boy and 2 as a girl. Each birth is in June, so june(2014) = 114 * 12 + 6 =
// 1374.
CaseRecord birth(int year, int alive, int factor = 1, double weight = 1.0, int agedeath = -99, double decAgeD = -99) {
    CaseRecord c;
    c.weight = weight;
    c.dob = june(year);
    c.outcome = alive;
    c.factor = factor;
    c.ageDeath = agedeath;
    c.decimalAgeAtDeath = decAgeD;
    return c;
}

// Factor is fixed at 1 here, and the weight comes last, after the two ages, unlike in birth.
CaseRecord death(int year, int agedeath, double decAgeD = -99, double weight = 1.0) {
    return birth(year, Dead, 1, weight, agedeath, decAgeD);
}

/// The chart options and the survey facts the tabulations read, in one object of the test's own.
struct Tabulated : QualityChartOptions, SurveyFacts {};

// The plain case: day data present, no weights, no limits, counts instead of percentages. Each
// test switches on just what it examines. The same object is passed twice to the tabulations, once
// as the options and once as the survey facts.
Tabulated settings(int lastYear = 2015) {
    Tabulated cs;
    cs.lastSurveyYear = lastYear;
    cs.hasDayData = true;
    cs.qcUseWeights = false;
    cs.deathDaysToOneMonth = false;
    cs.deathMonthsTo24 = false;
    cs.deathAgesInPercent = false;
    return cs;
}

// Both ends are included, hence the + 1 on the end iterator.
double sumOf(const std::array<double, 34>& row, int from, int to) {
    return std::accumulate(row.begin() + from, row.begin() + to + 1, 0.0);
}

TEST(YearTransform, GroupsAndRowsOfYearsAroundTheTable) {
    // With 20 single years, rows 1 to 20 are the years, and the five-year groups start at row 21.
    const YearTransform t(2015, 20);
    EXPECT_EQ(t.offsetforgroups, 21);
    EXPECT_EQ(t.plusgroup, 5);
    struct Row {
        int year, group, rowWithOffset;
    };
    // The group is the years back divided by 5, cut to an integer: 1996 is 19 back, group 3, row
    // 21 + 3 = 24. The division alone would put 1993, 22 back, into group 4; the table ends at 21
    // years back, so it goes to the plus group 5.
    const Row rows[] = {
        {2016, 0, 0},   // after the survey year: the latest group, no births row
        {2015, 0, 21}, {2011, 0, 21}, {2010, 1, 22}, {1996, 3, 24},
        {1995, 4, 25},  // 20 years back
        {1994, 4, 25},  // 21 years back: still in the table
        {1993, 5, 26},  // older than the table
        {1950, 5, 26},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.year);
        EXPECT_EQ(t.getGroup(r.year), r.group);
        EXPECT_EQ(t.getGroupwithOffset(r.year), r.rowWithOffset);
    }
    // The index of a single year is its distance from the survey year, 2015 - 1995 = 20, and the
    // next line goes the other way.
    EXPECT_EQ(t.getSingleYearIndex(1995), 20);
    EXPECT_EQ(t.getYearFromIndex(1), 2014);
}

// With 20 single years, 1971 and 2100 are the first and the last survey year accepted; each is
// tested together with its neighbour outside.
TEST(YearTransform, SurveyYearsTheTableCannotHoldAreRangeErrors) {
    EXPECT_THROW(YearTransform(1970, 20), std::out_of_range);
    EXPECT_NO_THROW(YearTransform(1971, 20));
    EXPECT_NO_THROW(YearTransform(2100, 20));
    EXPECT_THROW(YearTransform(2101, 20), std::out_of_range);
}

TEST(TabulateAgeAtDeath, EachDeathLandsInItsDayAndMonthCell) {
    struct Row {
        const char* label;
        CaseRecord record;
        int dayCell;    // -1: no day cell
        int monthCell;  // -1: no month cell
    };
    // The decimal age holds days as hundredths: 0.03 is day 3. From 0.32 on, whole months
    // included, a death goes to the common cell 32. Months below 24 have their own cells, 24 to 59
    // share cell 25, and 60 is in no cell. The product 0.29 * 100 cut to an integer would give 28,
    // so it has to be rounded.
    const Row rows[] = {
        {"3 days", death(2014, 0, 0.03), 3, 0},
        {"29 days, though 0.29 * 100 is below 29 in binary", death(2014, 0, 0.29), 29, 0},
        {"31 days", death(2014, 1, 0.31), 31, 1},
        {"day of birth", death(2014, 0, 0.0), 0, 0},
        {"after day 31, under 60 months", death(2014, 1, 0.32), 32, 1},
        {"after day 31 at 60 months: in no day cell", death(2014, 60, 0.32), -1, -1},
        {"missing day age: month cell only", death(2014, 5, -99), -1, 5},
        {"30 months", death(2014, 30, 30.0), 32, 25},
        {"23 months", death(2014, 23, 23.0), 32, 23},
        {"missing age at death", death(2014, -99, -99), -1, -1},
        {"a still birth is no death", birth(2014, StillBirth, 1, 1.0, 30, 0.03), -1, -1},
        {"a living child", birth(2014, Alive, 1, 1.0, -99, 0.03), -1, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        // One record per call, born in 2014 and so in group 0. Any other cell that is not 0 would
        // come from the same death being counted twice or misplaced.
        const auto [days, months] = QualityEvaluation::tabulateAgeAtDeath({r.record}, settings(), settings());
        for (int c = 0; c <= 32; ++c) EXPECT_EQ(days[0][c], c == r.dayCell ? 1.0 : 0.0) << "day cell " << c;
        // Cell 24 is skipped because it holds the total of the row and not a month.
        for (int c = 0; c <= 25; ++c)
            if (c != 24) {
                EXPECT_EQ(months[0][c], c == r.monthCell ? 1.0 : 0.0) << "month cell " << c;
            }
    }
}

TEST(TabulateAgeAtDeath, WithoutDayDataTheDayTableStaysEmpty) {
    Tabulated cs = settings();
    cs.hasDayData = false;
    // Both records have a decimal age that would otherwise fill cells 3 and 32, so the empty table
    // is due to hasDayData alone.
    const auto [days, months] = QualityEvaluation::tabulateAgeAtDeath({death(2014, 0, 0.03), death(2014, 2, 0.32)}, cs, cs);
    for (const auto& row : days)
        for (double v : row) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(months[0][0], 1.0);
    EXPECT_EQ(months[0][2], 1.0);
    // The month table uses the age in months and is filled without day data.
    EXPECT_EQ(months[0][24], 2.0);
}

TEST(TabulateAgeAtDeath, BirthYearsFallIntoFourGroupsAndOlderBirthsAreLeftOut) {
    // Groups are (2015 - year) / 5: 2010 gives 1, 2001 gives 14 / 5 = 2, 1996 gives 19 / 5 = 3.
    // 1995 would be 4, one more than these tables have.
    const std::vector<CaseRecord> list = {
        death(2016, 0, 0.01),  // after the last survey year: the latest group
        death(2015, 0, 0.01), death(2011, 0, 0.01),
        death(2010, 0, 0.01),  // group 1
        death(2001, 0, 0.01),  // group 2
        death(1996, 0, 0.01),  // group 3
        death(1995, 0, 0.01),  // 20 years back: in no group
        death(1980, 0, 0.01),
    };
    const auto [days, months] = QualityEvaluation::tabulateAgeAtDeath(list, settings(), settings());
    // The 3 are the deaths of births in 2016, 2015 and 2011. The year after the survey is accepted
    // here, while the sex ratio table throws for it.
    const double expected[4] = {3, 1, 1, 1};
    for (int g = 0; g < 4; ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(days[g][1], expected[g]);
        // Cell 33 is the total of the day table, as cell 24 is that of the month table.
        EXPECT_EQ(days[g][33], expected[g]);
        EXPECT_EQ(months[g][0], expected[g]);
        EXPECT_EQ(months[g][24], expected[g]);
    }
}

// Group 0: deaths at days 3, 3 and 10 and one after day 31; at months 0, 0, 0 and 30.
std::vector<CaseRecord> totalsFixture() {
    return {death(2014, 0, 0.03), death(2014, 0, 0.03), death(2014, 0, 0.10), death(2014, 30, 30.0)};
}

TEST(TabulateAgeAtDeath, TotalsFollowTheLimitSettings) {
    struct Row {
        const char* label;
        bool limitMonth, limit24;
        double dayTotal, monthTotal;
    };
    // A limit takes the late death out of the total of its own table only: 4 - 1 = 3. Cells 32 and
    // 25 keep their count in all four cases.
    const Row rows[] = {
        {"no limits: the later deaths count in the totals", false, false, 4, 4},
        {"first month only", true, false, 3, 4},
        {"first 24 months only", false, true, 4, 3},
        {"both limits", true, true, 3, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        Tabulated cs = settings();
        cs.deathDaysToOneMonth = r.limitMonth;
        cs.deathMonthsTo24 = r.limit24;
        const auto [days, months] = QualityEvaluation::tabulateAgeAtDeath(totalsFixture(), cs, cs);
        EXPECT_EQ(days[0][33], r.dayTotal);
        EXPECT_EQ(days[0][32], 1.0);
        EXPECT_EQ(months[0][24], r.monthTotal);
        EXPECT_EQ(months[0][25], 1.0);
    }
}

TEST(TabulateAgeAtDeath, PercentagesAreSharesOfTheGroupTotal) {
    struct Row {
        const char* label;
        bool limitMonth, limit24;
        double day3, day10, month0;
    };
    // Day 3 has two deaths: 2 of 4 is 50 percent, and with the limit to the first month 2 of 3 is
    // 66.67. That limit leaves the month table at 3 of 4, 75 percent; the limit to 24 months makes
    // it 3 of 3.
    const Row rows[] = {
        {"deaths after day 31 enlarge the base", false, false, 50, 25, 75},
        {"first month only: cells 0..31 add to 100", true, false, 200.0 / 3, 100.0 / 3, 75},
        {"first 24 months only", false, true, 50, 25, 100},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        Tabulated cs = settings();
        cs.deathAgesInPercent = true;
        cs.deathDaysToOneMonth = r.limitMonth;
        cs.deathMonthsTo24 = r.limit24;
        const auto [days, months] = QualityEvaluation::tabulateAgeAtDeath(totalsFixture(), cs, cs);
        EXPECT_NEAR(days[0][3], r.day3, 1e-12);
        EXPECT_NEAR(days[0][10], r.day10, 1e-12);
        EXPECT_EQ(days[0][32], 1.0) << "the cell after day 31 stays a count";
        EXPECT_NEAR(months[0][0], r.month0, 1e-12);
        EXPECT_EQ(months[0][25], 1.0) << "the cell of 24..59 months stays a count";
        // Only with this limit do the cells add to 100. Otherwise the death after day 31 is in the
        // base but not in the sum, which stays at 75.
        if (r.limitMonth) {
            EXPECT_NEAR(sumOf(days[0], 0, 31), 100.0, 1e-12);
        }
        // Groups without deaths show 0 %, not a quotient of zeros.
        for (int g = 1; g < 4; ++g) {
            EXPECT_EQ(days[g][3], 0.0);
            EXPECT_EQ(months[g][0], 0.0);
        }
    }
}

TEST(TabulateAgeAtDeath, WeightsCountOnlyWhenAsked) {
    // 0.5, 2.25 and their sum 2.75 are exact in binary, so the test can compare with EXPECT_EQ.
    const std::vector<CaseRecord> list = {death(2014, 0, 0.02, 0.5), death(2014, 0, 0.02, 2.25)};
    for (bool useWeights : {false, true}) {
        SCOPED_TRACE(useWeights);
        Tabulated cs = settings();
        cs.qcUseWeights = useWeights;
        const auto [days, months] = QualityEvaluation::tabulateAgeAtDeath(list, cs, cs);
        EXPECT_EQ(days[0][2], useWeights ? 2.75 : 2.0);
        EXPECT_EQ(months[0][0], useWeights ? 2.75 : 2.0);
    }
}

TEST(TabulateAgeAtDeath, ASurveyYearOutsideTheTableLeavesTheTablesAsTheyWere) {
    RunState state;
    // 1965 lies before 1971, the first survey year a table of 20 years accepts.
    const Tabulated s = settings(1965);
    // The casts assign just the base part of each object: the chart options go into the settings
    // and the survey facts into the diagnostics, and their other members stay as they are.
    static_cast<QualityChartOptions&>(state.settings) = s;
    static_cast<SurveyFacts&>(state.diagnostics) = s;
    state.records = CaseRecords(std::vector<CaseRecord>{death(1960, 0, 0.01)});
    QualityTables tables;
    // A mark that the tabulation would overwrite. It must still be there after the exception: new
    // tables may replace the old ones only once they are complete.
    tables.deathDaysTable[0][0] = 7;
    tables.deathMonthsTable[0][0] = 7;
    EXPECT_THROW(QualityEvaluation::tabulateAgeAtDeath(state, tables), std::out_of_range);
    EXPECT_EQ(tables.deathDaysTable[0][0], 7.0);
    EXPECT_EQ(tables.deathMonthsTable[0][0], 7.0);
}

// One year back (2014): living boys 3, living girls 2, a dead boy, a still-born boy, a dead
// girl and a child of factor value 3.
std::vector<CaseRecord> birthsFixture() {
    std::vector<CaseRecord> v;
    for (int i = 0; i < 3; ++i) v.push_back(birth(2014, Alive, 1));
    for (int i = 0; i < 2; ++i) v.push_back(birth(2014, Alive, 2));
    v.push_back(birth(2014, Dead, 1));
    v.push_back(birth(2014, StillBirth, 1));
    v.push_back(birth(2014, Dead, 2));
    v.push_back(birth(2014, Alive, 3));
    return v;
}

TEST(TabulateSexRatioAtBirth, OneYearsRowCountsBirthsBySexAndSurvival) {
    const auto [t, years] = QualityEvaluation::tabulateSexRatioAtBirth(birthsFixture(), settings(), settings());
    // The same nine births are counted in both rows, and the ratios are worked out separately for
    // each row.
    for (int row : {1, 21}) {  // the single year and its five-year group
        SCOPED_TRACE(row);
        const auto& r = t[row];
        // Living 5 and dead 3 make 8; the ninth is the child of factor 3, who is in the total and
        // in no column by sex.
        EXPECT_EQ(r[tcTotal], 9.0);
        EXPECT_EQ(r[tcLivingBoys], 3.0);
        EXPECT_EQ(r[tcLivingGirls], 2.0);
        EXPECT_EQ(r[tcDeadBoys], 2.0) << "the still birth counts as a dead boy";
        EXPECT_EQ(r[tcDeadGirls], 1.0);
        EXPECT_EQ(r[tcLiving], 5.0);
        EXPECT_EQ(r[tcDead], 3.0);
        EXPECT_DOUBLE_EQ(r[tcSRLiving], 1.5);
        // The ratio of the dead includes the still-born boy, 2 to 1, whereas tcSRTotal below
        // leaves him out.
        EXPECT_DOUBLE_EQ(r[tcSRDead], 2.0);
        // The sex ratio at birth counts every live birth, dead or alive, and no still birth:
        // boys 3 + 1, girls 2 + 1.
        EXPECT_DOUBLE_EQ(r[tcSRTotal], 4.0 / 3.0);
    }
    // Row 26 takes every birth, whatever its year.
    EXPECT_EQ(t[26][tcTotal], 9.0);
    EXPECT_EQ(years.getYearFromIndex(1), 2014);
}

TEST(TabulateSexRatioAtBirth, YearsLandInTheirSingleYearAndGroupRows) {
    struct Row {
        const char* label;
        int year;
        std::vector<int> rows;  // rows whose tcTotal is 1
    };
    // The survey year has single-year index 0, and row 0 takes nothing, so 2015 appears in its
    // group only. 1994 is 21 years back, past the last single row 20 but still in group row 25.
    const Row rows[] = {
        {"the last survey year itself: its group only", 2015, {21, 26}},
        {"one year back", 2014, {1, 21, 26}},
        {"five years back", 2010, {5, 22, 26}},
        {"twenty years back", 1995, {20, 25, 26}},
        {"21 years back: group 4 only", 1994, {25, 26}},
        {"22 years back: all births only", 1993, {26}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        const auto [t, years] = QualityEvaluation::tabulateSexRatioAtBirth({birth(r.year, Alive, 1)}, settings(), settings());
        // All rows are checked, so a birth counted in one row too many fails as well as one left
        // out.
        for (int k = 1; k <= 26; ++k) {
            const bool in = std::find(r.rows.begin(), r.rows.end(), k) != r.rows.end();
            EXPECT_EQ(t[k][tcTotal], in ? 1.0 : 0.0) << "row " << k;
        }
    }
}

TEST(TabulateSexRatioAtBirth, CalendarYearRatiosCompareARowWithItsNeighbours) {
    // Totals: 2014 (row 1) 9, 2013 (row 2) 2, 2012 (row 3) 1.
    std::vector<CaseRecord> list = birthsFixture();
    list.push_back(birth(2013, Alive, 1));
    list.push_back(birth(2013, Alive, 2));
    list.push_back(birth(2012, Dead, 1));
    const auto [t, years] = QualityEvaluation::tabulateSexRatioAtBirth(list, settings(), settings());
    // Twice the row's own births over the sum of the years on both sides: 2 * 2 / (9 + 1) = 0.4.
    // For the living it is 2 * 2 / (5 + 0) = 0.8, as the only birth of 2012 is a dead child.
    EXPECT_DOUBLE_EQ(t[2][tcCYRTotal], 2.0 * 2 / (9 + 1));
    EXPECT_DOUBLE_EQ(t[2][tcCYRLiving], 2.0 * 2 / (5 + 0));
    EXPECT_DOUBLE_EQ(t[3][tcCYRTotal], 2.0 * 1 / (2 + 0));
    EXPECT_EQ(t[1][tcCYRTotal], 0.0) << "row 1 has no ratio";
    // Rows 1 and 20 are the ends of the single years: row 0 takes no births and row 21 is already
    // a group. They hold 0, unlike the undefined ratios below.
    EXPECT_EQ(t[20][tcCYRTotal], 0.0) << "row 20 has no ratio";
    // Row 3 has a dead boy and no girl; row 5 no births at all: undefined ratios are NaN,
    // which the chart leaves out.
    EXPECT_TRUE(std::isnan(t[3][tcSRTotal]));
    EXPECT_TRUE(std::isnan(t[5][tcSRTotal]));
    EXPECT_TRUE(std::isnan(t[5][tcCYRTotal]));
}

TEST(TabulateSexRatioAtBirth, FactorValuesOtherThanSexCountInTheTotalOnly) {
    // Factor values 3 and 0 are neither sex. The births still count in tcTotal, so the columns by
    // sex need not add up to it.
    const auto [t, years] = QualityEvaluation::tabulateSexRatioAtBirth({birth(2014, Alive, 3), birth(2014, Dead, 0)}, settings(), settings());
    EXPECT_EQ(t[1][tcTotal], 2.0);
    EXPECT_EQ(t[1][tcLiving], 0.0);
    EXPECT_EQ(t[1][tcDead], 0.0);
}

TEST(TabulateSexRatioAtBirth, WeightsCountOnlyWhenAsked) {
    const std::vector<CaseRecord> list = {birth(2014, Alive, 1, 1.5), birth(2014, Alive, 2, 0.25)};
    for (bool useWeights : {false, true}) {
        SCOPED_TRACE(useWeights);
        Tabulated cs = settings();
        cs.qcUseWeights = useWeights;
        const auto [t, years] = QualityEvaluation::tabulateSexRatioAtBirth(list, cs, cs);
        // 1.5 boys to 0.25 girls gives 6 with weights, and one to one gives 1 without.
        EXPECT_DOUBLE_EQ(t[1][tcSRTotal], useWeights ? 6.0 : 1.0);
        EXPECT_DOUBLE_EQ(t[26][tcTotal], useWeights ? 1.75 : 2.0);
    }
}

TEST(TabulateSexRatioAtBirth, ABirthAfterTheLastSurveyYearLeavesTheTableAsItWas) {
    QualityTables tables;
    tables.calendarBirthsTable[1][tcTotal] = 42;
    // The years belong to the table: if the counts stay as they were, the survey year used to
    // label them has to stay too.
    tables.sexRatioYears = YearTransform(2010, 20);
    std::vector<CaseRecord> list = birthsFixture();
    // Last in the list, after nine valid births, so that counting straight into the caller's table
    // would already have changed it when the exception comes.
    list.push_back(birth(2016, Alive, 1));
    RunState state;
    const Tabulated s = settings();
    static_cast<QualityChartOptions&>(state.settings) = s;
    static_cast<SurveyFacts&>(state.diagnostics) = s;
    state.records = CaseRecords(list);
    EXPECT_THROW(QualityEvaluation::tabulateSexRatioAtBirth(state, tables), std::out_of_range);
    EXPECT_EQ(tables.calendarBirthsTable[1][tcTotal], 42.0);
    EXPECT_EQ(tables.sexRatioYears->surveyyear, 2010);
}

TEST(AddBirthToRow, RowZeroTakesNothingAndRowsOutsideTheTableAreRangeErrors) {
    // The braces set every cell to 0, on which the check after the next call relies.
    CalendarBirthCounts t{};
    // Row 0 is what getGroupwithOffset gives for a year after the survey, so such a birth can be
    // passed on without a test at the call.
    QualityEvaluation::addBirthToRow(t, birth(2014, Alive, 1), 0, 1.0);
    for (const auto& row : t)
        for (double v : row) EXPECT_EQ(v, 0.0);
    // Valid rows are 0 to 26. The two calls take the first value outside on each side.
    EXPECT_THROW(QualityEvaluation::addBirthToRow(t, birth(2014, Alive, 1), -1, 1.0), std::out_of_range);
    EXPECT_THROW(QualityEvaluation::addBirthToRow(t, birth(2014, Alive, 1), 27, 1.0), std::out_of_range);
}

}  // namespace
