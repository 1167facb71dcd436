// Case records and variable lists: value runs, the per-record random number, the interview sum.
#include <gtest/gtest.h>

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
