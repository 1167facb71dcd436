// Case records and variable lists: value runs, the per-record random number, the interview sum.
#include <gtest/gtest.h>

#include "core/records.h"

using namespace kestrum;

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
