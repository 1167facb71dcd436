// The case pipeline: how raw role values are stored, the case checks with their messages and
// counters for the three kinds of analysis, the bookkeeping of accepted cases, and the scratch
// state that only a complete read hands over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "input/CasePipeline.h"

using namespace kestrum;
using namespace kestrum::input;

namespace {

constexpr double M = -99;  // missing

/// A program state whose roles are mapped to consecutive variable indices.
RunState programWithRoles(std::initializer_list<int> roles) {
    RunState state;
    state.settings.prepareControlSet();
    state.settings.spssSystemMissingVal = -999999999.0;
    int index = 0;
    for (int role : roles) state.settings.varTranslation[static_cast<std::size_t>(role - 1)] = index++;
    return state;
}

/// Feeds one case: values for roles in ascending order (roles without a value are skipped).
using CaseValues = std::vector<std::pair<int, double>>;

CaseResult feed(CasePipeline& p, const CaseValues& values, int caseNr) {
    for (auto [role, v] : values) p.storeCaseValue(role, v);
    return p.finishCase(caseNr);
}

const std::initializer_list<int> kBirthRoles = {1, 2, 3, 4, 5, 6, 7, 8};

/// programWithRoles of roles 1 to 8 and 15, whose variables carry the DHS recode names.
RunState programWithDhsNames() {
    RunState state = programWithRoles({1, 2, 3, 4, 5, 6, 7, 8, 15});
    for (const char* name : {"v005", "v022", "v021", "v008", "b3", "b5", "b7", "b8", "b4"})
        state.fileVariables.emplace_back(name, "", false, 1, -99, -99, -99, std::vector<std::pair<int, std::string>>{});
    return state;
}

/// A full-birth-history case with the given weight, status and age at death.
CaseValues birthCase(double weight, double status, double agedeath, double curage = 5) {
    return {{1, weight}, {2, 3}, {3, 17}, {4, 1386}, {5, 1300}, {6, status}, {7, agedeath}, {8, curage}};
}

}  // namespace

TEST(CasePipeline, AnalysisKindFromTheMappedRoles) {
    EXPECT_EQ(programWithRoles({1, 5}).settings.varTranslation[4], 1);
    EXPECT_EQ(analysisFromTranslation(programWithRoles({1, 5, 9}).settings.varTranslation), FBH);
    EXPECT_EQ(analysisFromTranslation(programWithRoles({1, 9, 10}).settings.varTranslation), AOW);
    EXPECT_EQ(analysisFromTranslation(programWithRoles({1, 10}).settings.varTranslation), TSFB);
}

TEST(CasePipeline, FullBirthHistoryChecks) {
    struct Row {
        const char* label;
        double weight, status, agedeath, curage;
        bool periodsBeforeSurvey;
        CaseResult result;
        const char* message;  // empty: none
        int errors, missing, missingDeathAge;
    } rows[] = {
        {"accepted", 1.2, 1, M, 40, false, CaseAccepted, "", 0, 0, 0},
        {"weight exactly 0", 0, 1, M, 40, false, CaseRejected, "Line 7: Missing or negative weight.", 1, 0, 0},
        {"status 5", 1, 5, M, 40, false, CaseRejected,
         "  --> Error: Missing or wrong status (alive/dead) of child. Case: 7, value 5", 1, 0, 0},
        {"status -1", 1, -1, M, 40, false, CaseRejected,
         "  --> Error: Missing or wrong status (alive/dead) of child. Case: 7, value -1", 1, 0, 0},
        {"dead child without age at death", 1, 0, M, M, false, CaseAcceptedWithMissing,
         "  --> Error: Missing age at death for dead child. Case: 7", 0, 1, 1},
        {"dead child without age at death, years before survey", 1, 0, M, M, true, CaseRejected,
         "  --> Error: Missing age at death for dead child. Case: 7", 1, 0, 1},
        {"still birth with its gestation", 1, 2, 30, M, false, CaseAccepted, "", 0, 0, 0},
        {"miscarriage without gestation", 1, 3, M, M, false, CaseAcceptedWithMissing,
         "  --> Error: Missing age at death for miscarriage. Case: 7", 0, 1, 0},
        {"living child without current age", 1, 1, M, M, false, CaseAcceptedWithMissing,
         "  --> Error: Missing current age for living person. Case: 7", 0, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunState program = programWithRoles(kBirthRoles);
        program.settings.periodsBeforeSurvey = row.periodsBeforeSurvey;
        CasePipeline p(program, false);
        EXPECT_EQ(feed(p, birthCase(row.weight, row.status, row.agedeath, row.curage), 7), row.result);
        p.commit(program);
        const FileDiagnostics& dg = program.diagnostics;
        if (*row.message)
            EXPECT_EQ(program.messageList, std::vector<std::string>{row.message});
        else
            EXPECT_TRUE(program.messageList.empty());
        EXPECT_EQ(dg.errorsFound, row.errors);
        EXPECT_EQ(dg.missing, row.missing);
        EXPECT_EQ(dg.numMissingDateDeath, row.missingDeathAge);
        EXPECT_EQ(program.records.size(), row.result == CaseRejected ? 0u : 1u);
        // Only an accepted case opens its cluster: a rejected one must not count in k.
        EXPECT_EQ(program.clusterStrata.numClusters, row.result == CaseRejected ? 0 : 1);
    }
}

TEST(CasePipeline, PregnancyOutcomesAreCounted) {
    RunState program = programWithRoles(kBirthRoles);
    CasePipeline p(program, false);
    feed(p, birthCase(1, 2, 30), 1);
    feed(p, birthCase(1, 3, 12), 2);
    feed(p, birthCase(1, 4, M), 3);
    feed(p, birthCase(1, 0, 5), 4);
    p.commit(program);
    const FileDiagnostics& dg = program.diagnostics;
    EXPECT_TRUE(dg.hasPregnancy);
    EXPECT_EQ(dg.numStillBirths, 1);
    EXPECT_EQ(dg.numMiscarriages, 1);
    EXPECT_EQ(dg.numAbortions, 1);
    EXPECT_EQ(dg.numDeaths, 1);
    EXPECT_EQ(dg.missing, 1);
    EXPECT_EQ(dg.numMissingsFound[6], 1);
}

TEST(CasePipeline, MissingWeightAndMissingFactorCountOnceEach) {
    RunState program = programWithRoles({1, 2, 3, 4, 5, 6, 7, 8, 15});
    CasePipeline p(program, false);
    p.storeCaseValue(15, M);
    EXPECT_EQ(feed(p, birthCase(-999999999.0, 1, M), 4), CaseRejected);
    p.commit(program);
    EXPECT_EQ(program.diagnostics.errorsFound, 1);
    EXPECT_EQ(program.diagnostics.missing, 1);
    EXPECT_EQ(program.diagnostics.numErrorsFound[0], 1);
    EXPECT_EQ(program.diagnostics.numMissingsFound[14], 1);
    EXPECT_EQ(program.messageList.at(1), "Line 4 : Factor variable is missing or has too high value -99");
}

TEST(CasePipeline, FactorValues) {
    const double noScore = std::nan("");
    struct Row {
        const char* label;
        double raw;
        bool spss;
        int maxLabels;
        int factor;
        double score;  // not a number: no score
        bool decimal, message;
    } rows[] = {
        {"whole value within tolerance is recoded", 2.0004, false, 0, 2, 2.0004, false, false},
        {"fraction makes a wealth score", 2.3, false, 0, 2, 2.3, true, false},
        // A missing value is never a score: it used to enter the ranking as the score -99.
        {"missing", M, false, 0, -99, noScore, false, true},
        {"missing in the file's own form", -999999999.0, false, 0, -99, noScore, false, true},
        {"below 1", 0, false, 0, 0, 0, false, true},
        // Whole codes above ten are codes (27 strata, the states of a large country).
        {"a code above ten", 27, false, 0, 27, 27, false, false},
        // Whole scores with negative values, as the DHS score times 100,000.
        {"negative whole score", -128996, false, 0, 0, -128996, true, false},
        {"negative score within tolerance of a whole one", -3.0004, false, 0, 0, -3.0004, true, false},
        {"above the labels of an SPSS factor", 9, true, 3, 9, 9, false, true},
        {"above the labels of a CSV factor", 9, false, 3, 9, 9, false, false},
        {"the largest code the results hold", MaxFactorValues, false, 0, MaxFactorValues, MaxFactorValues, false, false},
        // A code no group can take is a message of its case, never the number of groups.
        {"a code beyond the groups", 20000, false, 0, 20000, 20000, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunState program = programWithRoles({1, 2, 3, 4, 5, 6, 7, 8, 15});
        program.settings.maxValueLabels = row.maxLabels;
        CasePipeline p(program, row.spss);
        p.storeCaseValue(15, row.raw);
        feed(p, birthCase(1, 1, M), 1);
        p.commit(program);
        ASSERT_EQ(program.records.size(), 1u);
        EXPECT_EQ(program.records[0].factor, row.factor);
        if (std::isnan(row.score))
            EXPECT_FALSE(program.records[0].hasScore());
        else
            EXPECT_DOUBLE_EQ(program.records[0].score, row.score);
        EXPECT_EQ(program.diagnostics.decimalWealth, row.decimal);
        EXPECT_EQ(program.diagnostics.missing, row.message ? 1 : 0);
    }
}

TEST(CasePipeline, CodesBeyondTheGroupsAreNoSize) {
    RunState program = programWithRoles({1, 2, 3, 4, 5, 6, 7, 8, 15});
    CasePipeline p(program, false);
    for (double code : {1.0, 20000.0, 3.0, 999999.0}) {
        p.storeCaseValue(15, code);
        feed(p, birthCase(1, 1, M), 1);
    }
    EXPECT_EQ(p.largestFactor(), 3);
    EXPECT_EQ(p.smallestFactor(), 1);
    EXPECT_EQ(p.acceptedCases(), 4);
    EXPECT_EQ(p.diagnostics().numMissingsFound[14], 2);
}

// Dates far outside the surveys' century once became the length of the period lists (a date of
// 999999999 ran out of memory) or went unremarked (100000, the year 10233).
TEST(CasePipeline, DatesOutsideTheCenturyAreCaseErrors) {
    struct Row {
        const char* label;
        double interview, birth;
        const char* message;  // empty: accepted
        int counter;
    } rows[] = {
        {"January 1900 and December 2100", LastPlausibleMonth, FirstPlausibleMonth, "", 0},
        {"interview date of 999999999", 999999999, 1300, "Line 7 : Time of interview is out of range 999999999", 3},
        {"interview in the year 10233", 100000, 1300, "Line 7 : Time of interview is out of range 100000", 3},
        {"interview in January 2101", LastPlausibleMonth + 1, 1300, "Line 7 : Time of interview is out of range 2413", 3},
        {"interview date 0", 0, 1300, "Line 7 : Time of interview is out of range 0", 3},
        {"birth in December 1899", 1386, 0, "  --> Error: Date of birth out of range. Case: 7, value 0", 4},
        {"birth date of 999999999", 1386, 999999999,
         "  --> Error: Date of birth out of range. Case: 7, value 999999999", 4},
        {"birth date -5", 1386, -5, "  --> Error: Date of birth out of range. Case: 7, value -5", 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunState program = programWithRoles(kBirthRoles);
        CasePipeline p(program, false);
        CaseValues values = birthCase(1, 1, M);
        values[3].second = row.interview;
        values[4].second = row.birth;
        const CaseResult result = feed(p, values, 7);
        p.commit(program);
        const FileDiagnostics& dg = program.diagnostics;
        if (*row.message) {
            EXPECT_EQ(result, CaseRejected);
            EXPECT_EQ(program.messageList, std::vector<std::string>{row.message});
            EXPECT_EQ(dg.numErrorsFound.at(static_cast<std::size_t>(row.counter)), 1);
            EXPECT_EQ(dg.lastSurveyDate, 0);
        } else {
            EXPECT_EQ(result, CaseAccepted);
            EXPECT_TRUE(program.messageList.empty());
        }
    }
    // The interview date of a woman is checked too; an unmapped one is no date at all.
    RunState women = programWithRoles({1, 2, 3, 4, 9, 11, 12, 13, 14});
    CasePipeline p(women, false);
    EXPECT_EQ(feed(p, {{1, 1}, {2, 1}, {3, 1}, {4, 100000}, {9, 3}, {11, 0}, {12, 0}, {13, 1}, {14, 1}}, 2), CaseRejected);
    RunState noInterview = programWithRoles({1, 2, 3, 9, 11, 12, 13, 14});
    CasePipeline q(noInterview, false);
    EXPECT_EQ(feed(q, {{1, 1}, {2, 1}, {3, 1}, {9, 3}, {11, 0}, {12, 0}, {13, 1}, {14, 1}}, 2), CaseAccepted);
}

TEST(CasePipeline, ScoresWithdrawTheMessagesOnCodes) {
    // A 0, or a whole value above the labels of an SPSS factor, is outside the groups only
    // while the factor is taken for codes. The first negative score makes it a factor of
    // scores; the missing value stays missing, and a rejected case's score decides nothing.
    RunState program = programWithRoles({1, 2, 3, 4, 5, 6, 7, 8, 15});
    program.settings.maxValueLabels = 0;
    CasePipeline p(program, true);
    const std::pair<double, double> cases[] = {{1, 0}, {1, 354220}, {1, M}, {0, -5}, {1, 12}, {1, -128996}, {1, 0}};
    int n = 0;
    for (auto [weight, factor] : cases) {
        p.storeCaseValue(15, factor);
        feed(p, birthCase(weight, 1, M), ++n);
        if (n == 5) {
            EXPECT_FALSE(p.diagnostics().decimalWealth);
            // 0, 354220 and the missing value; 12 is no value above the labels of a factor
            // without labels.
            EXPECT_EQ(p.diagnostics().missing, 3);
        }
    }
    p.commit(program);
    EXPECT_TRUE(program.diagnostics.decimalWealth);
    EXPECT_EQ(program.messageList, (std::vector<std::string>{"Line 3 : Factor variable is missing or has too high value -99",
                                                             "Line 4: Missing or negative weight."}));
    EXPECT_EQ(program.diagnostics.missing, 1);
    EXPECT_EQ(program.diagnostics.numMissingsFound[14], 1);
    EXPECT_EQ(program.diagnostics.errorsFound, 1);
    std::vector<double> scores;
    for (const CaseRecord& c : program.records) scores.push_back(c.hasScore() ? c.score : 9999);
    EXPECT_EQ(scores, (std::vector<double>{0, 354220, 9999, 12, -128996, 0}));
}

// One b4 of -20000 or 3.5 among 23,666 births turned the sex of the child into generated wealth
// quintiles. The kind of the factor comes from all its values; a value that does not fit it is
// an error of its case, which leaves the records, the counts and the clusters.
TEST(CasePipeline, OneValueDoesNotDecideTheKindOfTheFactor) {
    for (double damaged : {-20000.0, 3.5}) {
        SCOPED_TRACE(damaged);
        RunState program = programWithDhsNames();
        CasePipeline p(program, false);
        p.setRecordPlaces(RecordPlace::TextLine);
        int line = 1;
        const auto add = [&](double weight, double sex, double cluster, double interview, double status) {
            p.storeCaseValue(15, sex);
            CaseValues values = birthCase(weight, status, status == 0 ? 4 : M);
            values[2].second = cluster;
            values[3].second = interview;
            ++line;
            for (auto [role, v] : values) p.storeCaseValue(role, v);
            p.finishCase(line - 2, line);  // as the CSV reader numbers a line
        };
        for (int i = 0; i < 8; ++i) add(1, 1 + i % 2, 17, 1386, 1);
        add(0, 2, 17, 1386, 1);              // line 10: rejected for its weight
        add(1, damaged, 99, 1390, 0);        // line 11: alone in its cluster, a death, the latest interview
        add(0, 1, 17, 1386, 1);              // line 12: rejected for its weight
        for (int i = 0; i < 9; ++i) add(1, 1 + i % 2, 18, 1387, 1);
        EXPECT_EQ(p.acceptedCases(), 18);  // decided only at the end
        p.finishCases();
        EXPECT_FALSE(p.diagnostics().decimalWealth);
        p.commit(program);
        const std::string value = damaged < 0 ? "b4 = -20000" : "b4 = 3.5";
        EXPECT_EQ(program.messageList,
                  (std::vector<std::string>{"Line 8: Missing or negative weight.",
                                            "Line 11 of the file: " + value + " is no group code, and the factor holds group codes",
                                            "Line 10: Missing or negative weight."}));
        const FileDiagnostics& dg = program.diagnostics;
        EXPECT_EQ(dg.errorsFound, 3);
        EXPECT_EQ(dg.numErrorsFound[14], 1);
        EXPECT_EQ(dg.missing, 0);
        EXPECT_EQ(dg.numCases, 17);
        EXPECT_EQ(program.records.size(), 17u);
        EXPECT_EQ(dg.numDeaths, 0);
        EXPECT_EQ(dg.lastSurveyDate, 1387);
        EXPECT_EQ(dg.sumInterviewDates, 8 * 1386 + 9 * 1387);
        EXPECT_EQ(program.clusterStrata.size(), 2);
        for (const CaseRecord& c : program.records) EXPECT_EQ(c.clusterEntry, c.cluster == 17 ? 0 : 1);
        EXPECT_EQ(dg.factorKindNote,
                  "    Factor b4 read as group codes: 1 of its 18 values has decimals or is negative (a score needs a "
                  "tenth), and 2 different whole values");
    }
}

TEST(CasePipeline, WholeFactorNeverInheritsThePreviousScore) {
    // A decimal score, then a whole one: the second case keeps its own value.
    RunState program = programWithRoles({1, 2, 3, 4, 5, 6, 7, 8, 15});
    CasePipeline p(program, false);
    p.storeCaseValue(15, 1.75);
    feed(p, birthCase(1, 1, M), 1);
    p.storeCaseValue(15, 3);
    feed(p, birthCase(1, 1, M), 2);
    p.commit(program);
    EXPECT_DOUBLE_EQ(program.records[0].score, 1.75);
    EXPECT_DOUBLE_EQ(program.records[1].score, 3);
}

TEST(CasePipeline, RecodedFactorAndUnmappedFactor) {
    RunState program = programWithRoles({1, 2, 3, 4, 5, 6, 7, 8, 15});
    program.settings.isWealthRecoded = true;
    program.settings.recodeWealth = {1, 1, 2, 2, 3, 0, 0, 0, 0, 0};
    CasePipeline p(program, false);
    p.storeCaseValue(15, 4);
    feed(p, birthCase(1, 1, M), 1);
    EXPECT_EQ(p.largestFactor(), 2);
    p.commit(program);
    EXPECT_EQ(program.records[0].factor, 2);

    RunState none = programWithRoles(kBirthRoles);
    CasePipeline q(none, false);
    feed(q, birthCase(1, 1, M), 1);
    q.commit(none);
    EXPECT_EQ(none.records[0].factor, 0);
}

TEST(CasePipeline, DayDataAndFractionalBirthDates) {
    RunState program = programWithRoles(kBirthRoles);
    CasePipeline p(program, false);
    p.storeCaseValue(5, 1300.5);
    EXPECT_TRUE(p.diagnostics().hasFractionalBirthDates);
    EXPECT_FALSE(p.diagnostics().hasDayData);
    feed(p, birthCase(1, 0, 0.07), 1);
    EXPECT_TRUE(p.diagnostics().hasDayData);
    p.commit(program);
    EXPECT_EQ(program.records[0].ageDeath, 0);
    EXPECT_DOUBLE_EQ(program.records[0].decimalAgeAtDeath, 0.07);
}

// Such a value once refused the whole file, printed with 300 digits and naming neither line nor
// variable, while 999999999 in the same column was an error of its case.
TEST(CasePipeline, ValueOutsideTheIntegerRangeIsAnErrorOfItsCase) {
    struct Row {
        const char* label;
        int role;
        double raw;
        const char* written;  // as a text file spells it; empty: a number the file holds
        const char* message;
        int counter;
    } rows[] = {
        {"a cluster as a text file spells it", 3, 1e300, "1e300",
         "Case 7: v021 = 1e300 does not fit a whole number (-2147483648 to 2147483647)", 2},
        {"an interview date from a cell", 4, 3e9, "",
         "Case 7: v008 = 3000000000 does not fit a whole number (-2147483648 to 2147483647)", 3},
        {"a negative age at death", 7, -1e12, "",
         "Case 7: b7 = -1000000000000 does not fit a whole number (-2147483648 to 2147483647)", 6},
        {"a current age that is no number", 8, std::nan(""), "",
         "Case 7: b8 = nan does not fit a whole number (-2147483648 to 2147483647)", 7},
        {"an infinite factor", 15, HUGE_VAL, "",
         "Case 7: b4 = inf does not fit a whole number (-2147483648 to 2147483647)", 14},
        {"the largest integer fits", 3, 2147483647.9, "2147483647.9", "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunState program = programWithDhsNames();
        CasePipeline p(program, false);
        p.storeCaseValue(15, 1);
        CaseValues bad = birthCase(1, 0, 4);
        bad.emplace_back(15, 1);
        for (auto& [role, v] : bad)
            if (role == row.role) v = row.raw;
        for (auto [role, v] : bad) p.storeCaseValue(role, v, role == row.role ? row.written : "");
        const CaseResult result = p.finishCase(7);
        // The read goes on: the next case is read as any other.
        p.storeCaseValue(15, 2);
        EXPECT_EQ(feed(p, birthCase(1, 0, 4), 8), CaseAccepted);
        p.commit(program);
        const FileDiagnostics& dg = program.diagnostics;
        if (*row.message == 0) {
            EXPECT_EQ(result, CaseAccepted);
            EXPECT_TRUE(program.messageList.empty());
            EXPECT_EQ(program.records.size(), 2u);
            continue;
        }
        EXPECT_EQ(result, CaseRejected);
        // Its one message: the field's own checks do not call it missing as well.
        EXPECT_EQ(program.messageList, std::vector<std::string>{row.message});
        EXPECT_EQ(dg.errorsFound, 1);
        EXPECT_EQ(dg.missing, 0);
        EXPECT_EQ(dg.numErrorsFound.at(static_cast<std::size_t>(row.counter)), 1);
        EXPECT_EQ(dg.numMissingDateDeath, 0);
        ASSERT_EQ(program.records.size(), 1u);
        EXPECT_EQ(program.records[0].cluster, 17);
        EXPECT_EQ(program.records[0].factor, 2);
    }
}

// A negative age at death, a death after the interview or a birth after it were accepted as
// they stood: all deaths at -3 gave every rate 0 with standard error 0.
TEST(CasePipeline, ImpossibleDatesAndAgesAreErrorsOfTheirCase) {
    struct Row {
        const char* label;
        double status, birth, agedeath, interview;
        const char* message;  // empty: accepted
        int counter;
    } rows[] = {
        {"a death in the month of the interview", 0, 1300, 86, 1386, "", 0},
        {"a death a month after the interview", 0, 1300, 87, 1386,
         "Case 7: death after the interview: b3 = 1300 and b7 = 87 give the month 1387, v008 = 1386", 6},
        {"a negative age at death", 0, 1300, -3, 1386, "Case 7: negative age at death: b7 = -3", 6},
        {"a negative day-level age at death", 0, 1300, -0.25, 1386, "Case 7: negative age at death: b7 = -0.25", 6},
        {"an age at death of 0", 0, 1386, 0, 1386, "", 0},
        {"a birth in the month of the interview", 1, 1386, M, 1386, "", 0},
        {"a birth after the interview", 1, 1389, M, 1386, "Case 7: birth after the interview: b3 = 1389, v008 = 1386", 4},
        // One error for one fault: a death of a birth after the interview is that birth's error.
        {"a death of a birth after the interview", 0, 1389, 2, 1386,
         "Case 7: birth after the interview: b3 = 1389, v008 = 1386", 4},
        {"a still birth after the interview", 2, 1387, 30, 1386,
         "Case 7: birth after the interview: b3 = 1387, v008 = 1386", 4},
        // A gestation below 0 is an unknown gestation; a living child's age at death is not read.
        {"a still birth of negative gestation", 2, 1300, -3, 1386, "", 0},
        {"a living child with a negative age at death", 1, 1300, -3, 1386, "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunState program = programWithDhsNames();
        program.settings.varTranslation[roleFactor] = NotMapped;
        CasePipeline p(program, false);
        CaseValues values = birthCase(1, row.status, row.agedeath);
        values[3].second = row.interview;
        values[4].second = row.birth;
        const CaseResult result = feed(p, values, 7);
        p.commit(program);
        const FileDiagnostics& dg = program.diagnostics;
        if (*row.message == 0) {
            EXPECT_NE(result, CaseRejected);
            EXPECT_TRUE(program.messageList.empty());
            EXPECT_EQ(program.records.size(), 1u);
            continue;
        }
        EXPECT_EQ(result, CaseRejected);
        EXPECT_EQ(program.messageList, std::vector<std::string>{row.message});
        // An error like any other: it counts toward the error limit of the run.
        EXPECT_EQ(dg.errorsFound, 1);
        EXPECT_EQ(dg.numErrorsFound.at(static_cast<std::size_t>(row.counter)), 1);
        EXPECT_TRUE(program.records.empty());
        EXPECT_EQ(dg.numDeaths, 0);
    }
}

TEST(CasePipeline, MessagesNameTheRecordAsTheFileShowsIt) {
    struct Row {
        RecordPlace places;
        const char* message;
    } rows[] = {
        {RecordPlace::TextLine, "Line 12 of the file: negative age at death: b7 = -3"},
        {RecordPlace::SheetRow, "Row 12 of the sheet: negative age at death: b7 = -3"},
        {RecordPlace::SpssCase, "Case 12: negative age at death: b7 = -3"},
    };
    for (const Row& row : rows) {
        RunState program = programWithDhsNames();
        program.settings.varTranslation[roleFactor] = NotMapped;
        CasePipeline p(program, false);
        p.setRecordPlaces(row.places);
        for (auto [role, v] : birthCase(1, 0, -3)) p.storeCaseValue(role, v);
        p.finishCase(10, 12);
        p.commit(program);
        EXPECT_EQ(program.messageList, std::vector<std::string>{row.message});
    }
}

TEST(CasePipeline, SummaryBirthHistoryChecks) {
    const std::initializer_list<int> aowRoles = {1, 2, 3, 4, 9, 11, 12, 13, 14};
    struct Row {
        const char* label;
        bool tsfb;
        double group, deadb, deadg, birthb, birthg;
        TotalOrGender genderless;
        CaseResult result;
        const char* message;
    } rows[] = {
        {"valid woman", false, 3, 0, 1, 2, 2, BothSexes, CaseAccepted, ""},
        {"group 8 by age of woman", false, 8, 0, 0, 1, 1, BothSexes, CaseRejected, "Line 5 : Age of woman is out of range 8"},
        {"group 6 by age of woman", false, 6, 0, 0, 1, 1, BothSexes, CaseAccepted, ""},
        {"group 6 by time since first birth", true, 6, 0, 0, 1, 1, BothSexes, CaseRejected,
         "Line 5 : Age of woman is out of range 6"},
        {"group missing", false, M, 0, 0, 1, 1, BothSexes, CaseRejected, "Line 5 : Age of woman is missing or too high value -99"},
        {"21 dead boys", false, 3, 21, 0, 1, 1, BothSexes, CaseRejected,
         "Line 5: Value for number of dead boys is out of range: 21"},
        {"20 live girls", false, 3, 0, 0, 0, 20, BothSexes, CaseAccepted, ""},
        {"girls missing", false, 3, 0, M, 1, 1, BothSexes, CaseRejected, "Line 5 : Number of dead girls is missing"},
        {"totals in the boys' columns", false, 3, 0, M, 3, M, TotalInBoys, CaseAccepted, ""},
        {"no children by time since first birth", true, 2, 0, 0, 0, 0, BothSexes, CaseRejected, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunState program = programWithRoles(aowRoles);
        if (row.tsfb) {
            auto& t = program.settings.varTranslation;
            t[roleTimeSinceFirstBirth] = t[roleAgeOfWoman];
            t[roleAgeOfWoman] = NotMapped;
        }
        program.settings.cebsisGenderLess = row.genderless;
        CasePipeline p(program, false);
        EXPECT_EQ(p.kind(), row.tsfb ? TSFB : AOW);
        const int groupRole = row.tsfb ? 10 : 9;
        EXPECT_EQ(feed(p, {{1, 1.0}, {2, 1}, {3, 4}, {4, 1386}, {groupRole, row.group}, {11, row.deadb},
                           {12, row.deadg}, {13, row.birthb}, {14, row.birthg}},
                       5),
                  row.result);
        p.commit(program);
        if (*row.message)
            EXPECT_EQ(program.messageList, std::vector<std::string>{row.message});
        else
            EXPECT_TRUE(program.messageList.empty());
    }
}

TEST(CasePipeline, DiagnosticsOfAcceptedCases) {
    RunState program = programWithRoles(kBirthRoles);
    CasePipeline p(program, false);
    const double dates[][2] = {{1400, 1200}, {1401, 1100}, {1399, 1300}};
    int n = 0;
    for (auto [interview, dob] : dates) {
        feed(p, {{1, 1.0}, {2, 1}, {3, 1 + n}, {4, interview}, {5, dob}, {6, 1}, {7, M}, {8, 3}}, n);
        ++n;
    }
    feed(p, {{1, 0.0}, {2, 1}, {3, 9}, {4, 1500}, {5, 900}, {6, 1}, {7, M}, {8, 3}}, n);  // rejected
    p.commit(program);
    const FileDiagnostics& dg = program.diagnostics;
    EXPECT_EQ(dg.numCases, 3);
    EXPECT_EQ(dg.sumInterviewDates, 1400 + 1401 + 1399);
    EXPECT_EQ(dg.firstSurveyDate, 1399);
    EXPECT_EQ(dg.lastSurveyDate, 1401);
    EXPECT_EQ(dg.earliestBirth, 1100);
    EXPECT_EQ(dg.latestBirth, 1300);
    EXPECT_EQ(program.clusterStrata.numClusters, 3);  // the rejected case opened none
    // Every record knows its cluster entry.
    for (std::size_t i = 0; i < program.records.size(); ++i) EXPECT_EQ(program.records[i].clusterEntry, int(i));
}

TEST(CasePipeline, FailedReadLeavesNothingBehind) {
    RunState program = programWithRoles(kBirthRoles);
    program.records.push_back(CaseRecord());  // from an earlier file
    discardFailedRead(program, "survey.csv: cannot be read");
    EXPECT_TRUE(program.records.empty());
    EXPECT_EQ(program.diagnostics.numCases, 0);
    EXPECT_EQ(program.clusterStrata.size(), 0);
    EXPECT_TRUE(program.diagnostics.stopProcessing);
    EXPECT_EQ(program.messageList, std::vector<std::string>{"survey.csv: cannot be read"});

    // A pipeline that is not committed changes nothing in the program.
    RunState untouched = programWithRoles(kBirthRoles);
    {
        CasePipeline p(untouched, false);
        feed(p, birthCase(1, 1, M), 1);
    }
    EXPECT_TRUE(untouched.records.empty());
}

TEST(CasePipeline, RoomForEveryCountedCase) {
    // Room capped at about a million records made a pooled file's records move again and again
    // past that count; a count no memory can hold must still leave the read going.
    struct Row {
        const char* label;
        long cases;
        bool room;  // false: no room is taken, and the cases still fit as they come
    } rows[] = {
        {"a national survey", 150000, true},
        {"one case past a million", (1L << 20) + 1, true},
        {"a pooled file", 3000000, true},
        {"a count no memory holds", std::numeric_limits<long>::max() / 2, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunState program = programWithRoles(kBirthRoles);
        CasePipeline p(program, false);
        p.reserveCases(row.cases);
        if (row.room)
            EXPECT_GE(p.roomForCases(), static_cast<std::size_t>(row.cases));
        else
            EXPECT_LT(p.roomForCases(), static_cast<std::size_t>(row.cases));
        EXPECT_EQ(feed(p, birthCase(1, 1, M), 1), CaseAccepted);
        p.commit(program);
        EXPECT_EQ(program.records.size(), 1u);
    }
}

TEST(CasePipeline, MessagesKeepTheTextsOfAReaderThatReusesItsBytes) {
    // Readers hand over views into their own bytes, which they overwrite once a case is
    // finished: a message made then (a score among codes, known only at the end) must hold the
    // text of its own case, and a value without text must never show the case before it's.
    RunState program = programWithDhsNames();
    CasePipeline p(program, false);
    p.setRecordPlaces(RecordPlace::TextLine);
    std::string bytes;
    const auto add = [&](int line, const std::vector<const char*>& fields) {
        // Roles 1-8 and 15 in order; a null field is a number cell without text (-3).
        static constexpr int roles[] = {1, 2, 3, 4, 5, 6, 7, 8, 15};
        bytes.clear();
        for (const char* f : fields) bytes += f != nullptr ? f : "";
        std::size_t at = 0;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i] == nullptr) {
                p.storeCaseValue(roles[i], -3);
                continue;
            }
            const std::string_view text(bytes.data() + at, std::strlen(fields[i]));
            at += text.size();
            p.storeCaseValue(roles[i], std::stod(std::string(text)), text);
        }
        p.finishCase(line - 1, line);
        std::fill(bytes.begin(), bytes.end(), '#');
    };
    add(2, {"1", "3", "17", "1386", "1300", "1", "-99", "5", "2.75"});
    add(3, {"1", "3", "17", "1386", "1300", "0", "-3.0", "5", "1"});
    add(4, {"1", "3", "17", "1386", "1300", "0", nullptr, "5", "2"});
    for (int line = 5; line < 21; ++line) add(line, {"1", "3", "17", "1386", "1300", "1", "-99", "5", line % 2 ? "1" : "2"});
    p.finishCases();
    p.commit(program);
    EXPECT_EQ(program.messageList,
              (std::vector<std::string>{"Line 2 of the file: b4 = 2.75 is no group code, and the factor holds group codes",
                                        "Line 3 of the file: negative age at death: b7 = -3.0",
                                        "Line 4 of the file: negative age at death: b7 = -3"}));
    EXPECT_EQ(program.records.size(), 16u);
}
