// Case records and variable lists: value runs, the per-record random number, the interview sum,
// the weights a run can sum.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/Records.h"

using namespace kestrum;

TEST(Records, VariableListItemCountsTheRunOfValues) {
    FileVariable a("v190", "Wealth", false, 0, 0, 0, 0, {{1, "a"}, {2, "b"}, {3, "c"}, {5, "e"}});
    EXPECT_EQ(a.numValues, 3);
    EXPECT_EQ(a.valList.size(), 4u);
    FileVariable b("x", "", false, 0, 0, 0, 0, {{2, "b"}, {1, "a"}});
    EXPECT_EQ(b.numValues, 1);
}

TEST(Records, ChildRecordsDifferOnlyInTheirRandomNumber) {
    CaseRecord a(1.5, 0, 1386, 7, 2, 1300, 1, -99, 86, 0, 0, 0, 0, 0, 2, 0.5, 1300, -99);
    CaseRecord b(1.5, 0, 1386, 7, 2, 1300, 1, -99, 86, 0, 0, 0, 0, 0, 2, 0.5, 1300, -99);
    EXPECT_EQ(a.weight, b.weight);
    EXPECT_EQ(a.getCategory(), 2);
    EXPECT_NE(a.random, b.random);
    EXPECT_GE(a.random, 0);
    EXPECT_LE(a.random, 2147483646);
}

TEST(Records, SumOfInterviewDatesDoesNotOverflow) {
    // Two million interview dates of about 1400 pass the 32-bit range.
    FileDiagnostics dg;
    for (int i = 0; i < 2000000; ++i) dg.sumTofs += 1400;
    EXPECT_EQ(dg.sumTofs, 2800000000LL);
}

TEST(Records, WeightsThatCannotBeSummedAreNamed) {
    // Weights near the largest double used to overflow every sum of the run: each estimate and
    // SE came out 9999 with exit 0. A weight that is not a number (an SPSS file can hold one)
    // is refused too.
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* label;
        std::vector<double> weights;
        const char* reason;  // part of the reason, empty when the weights can be used
    } rows[] = {
        {"ordinary weights", {1057703, 987654, 1200000}, ""},
        {"large weights with room to spare", {1e300, 1e300, 1e300}, ""},
        {"a sum that overflows", {1.7e308, 1.7e308}, "their sum is too large to compute with"},
        {"a sum too near the largest double", {1e306, 1e306}, "their sum is too large to compute with"},
        {"an infinite weight", {1, inf, 1}, "1 accepted record(s) have a weight that is not a finite number"},
        {"a weight that is not a number", {std::nan(""), 2}, "1 accepted record(s) have a weight that is not a finite number"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::vector<CaseRecord> records;
        for (double w : row.weights) records.emplace_back(w, w, 1386, 1, 1, 1370, 1, -99, 16, 0, 0, 0, 0, 0, 0, 0, 1370, -99);
        const std::string reason = unusableWeightsReason(records);
        if (*row.reason == '\0') {
            EXPECT_EQ(reason, "");
        } else {
            EXPECT_EQ(reason.rfind("The weights cannot be used: ", 0), 0u) << reason;
            EXPECT_NE(reason.find(row.reason), std::string::npos) << reason;
        }
    }
}

TEST(Records, StillBirthGestationsThatCannotBeWeeks) {
    // Gestation in months (b7 = 8) was read as week 8: every still-birth rate was 0 and no
    // line said why.
    struct Loss {
        int outcome, gestation;
    };
    struct Row {
        const char* label;
        std::vector<Loss> losses;
        bool refused;
        int lowest, highest;
    } rows[] = {
        {"weeks", {{StillBirth, 30}, {StillBirth, 38}, {Miscarriage, 12}}, false, 0, 0},
        {"months", {{StillBirth, 8}, {StillBirth, 9}, {StillBirth, 7}}, true, 7, 9},
        {"months, some unknown", {{StillBirth, -99}, {StillBirth, 8}, {StillBirth, -1}}, true, 8, 8},
        {"one still birth of 20 weeks among short ones", {{StillBirth, 5}, {StillBirth, 20}}, false, 0, 0},
        {"short still births beside long miscarriages", {{StillBirth, 9}, {Miscarriage, 21}, {Abortion, 24}}, true, 9, 9},
        {"only early losses in weeks", {{Miscarriage, 12}, {Abortion, 8}}, false, 0, 0},
        {"no gestation known", {{StillBirth, -99}}, false, 0, 0},
        {"no loss", {}, false, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::vector<CaseRecord> records;
        // Live births with long ages at death take no part.
        records.emplace_back(1.0, 0, 1386, 1, 1, 1300, Dead, 30, -99, 0, 0, 0, 0, 0, 1, 0, 1300, 30);
        for (const Loss& l : row.losses)
            records.emplace_back(1.0, 0, 1386, 1, 1, 1300, l.outcome, l.gestation, -99, 0, 0, 0, 0, 0, 1, 0, 1300, -99);
        const auto range = stillBirthGestationsNotInWeeks(records);
        ASSERT_EQ(range.has_value(), row.refused);
        if (range) {
            EXPECT_EQ(range->lowest, row.lowest);
            EXPECT_EQ(range->highest, row.highest);
        }
    }
}
