// Case records and variable lists: value runs, the interview sum,
// the weights a run can sum, what the run keeps of a case and in how many bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/HugePages.h"
#include "core/Records.h"

using namespace kestrum;

TEST(Records, VariableListItemCountsTheRunOfValues) {
    FileVariable a("v190", "Wealth", false, 0, 0, 0, 0, {{1, "a"}, {2, "b"}, {3, "c"}, {5, "e"}});
    EXPECT_EQ(a.numValues, 3);
    EXPECT_EQ(a.valList.size(), 4u);
    FileVariable b("x", "", false, 0, 0, 0, 0, {{2, "b"}, {1, "a"}});
    EXPECT_EQ(b.numValues, 1);
}

// A file reads the same way every time: nothing of a record is drawn at random.
TEST(Records, RecordsOfTheSameValuesAreTheSame) {
    const CaseRecord a{.weight = 1.5, .interviewDate = 1386, .cluster = 7, .stratum = 2, .dob = 1300, .factor = 2, .outcome = 1,
                       .ageDeath = -99, .score = 0.5, .decimalBirth = 1300, .decimalAgeAtDeath = -99};
    const CaseRecord b{.weight = 1.5, .interviewDate = 1386, .cluster = 7, .stratum = 2, .dob = 1300, .factor = 2, .outcome = 1,
                       .ageDeath = -99, .score = 0.5, .decimalBirth = 1300, .decimalAgeAtDeath = -99};
    EXPECT_EQ(a.weight, b.weight);
    EXPECT_EQ(a.score, b.score);
    EXPECT_EQ(a.decimalBirth, b.decimalBirth);
    EXPECT_EQ(a.getCategory(), 2);
}

TEST(Records, SumOfInterviewDatesDoesNotOverflow) {
    // Two million interview dates of about 1400 pass the 32-bit range.
    FileDiagnostics dg;
    for (int i = 0; i < 2000000; ++i) dg.sumInterviewDates += 1400;
    EXPECT_EQ(dg.sumInterviewDates, 2800000000LL);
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
        for (double w : row.weights)
            records.emplace_back(CaseRecord{.weight = w,
                                            .replicateWeight = w,
                                            .interviewDate = 1386,
                                            .cluster = 1,
                                            .stratum = 1,
                                            .dob = 1370,
                                            .outcome = 1,
                                            .ageDeath = -99,
                                            .decimalBirth = 1370,
                                            .decimalAgeAtDeath = -99});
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
        records.emplace_back(CaseRecord{.weight = 1.0,
                                        .interviewDate = 1386,
                                        .cluster = 1,
                                        .stratum = 1,
                                        .dob = 1300,
                                        .factor = 1,
                                        .outcome = Dead,
                                        .ageDeath = 30,
                                        .decimalBirth = 1300,
                                        .decimalAgeAtDeath = 30});
        for (const Loss& l : row.losses)
            records.emplace_back(CaseRecord{.weight = 1.0,
                                            .interviewDate = 1386,
                                            .cluster = 1,
                                            .stratum = 1,
                                            .dob = 1300,
                                            .factor = 1,
                                            .outcome = l.outcome,
                                            .ageDeath = l.gestation,
                                            .decimalBirth = 1300,
                                            .decimalAgeAtDeath = -99});
        const auto range = stillBirthGestationsNotInWeeks(records);
        ASSERT_EQ(range.has_value(), row.refused);
        if (range) {
            EXPECT_EQ(range->lowest, row.lowest);
            EXPECT_EQ(range->highest, row.highest);
        }
    }
}

namespace {

/// A case as the pipeline makes it: weight, interview, cluster, stratum, birth, outcome, age at
/// death, woman's group and counts, factor, factor value, birth and age at death as read.
CaseRecord readCase(int dob, int alive, int ageDeath, int factor, double score, double decimalBirth, double dayAge,
                    int womanAge = 0, int births = 0) {
    return CaseRecord{.weight = 1.25,
                      .interviewDate = 1400,
                      .cluster = 17,
                      .stratum = 3,
                      .dob = dob,
                      .factor = factor,
                      .outcome = alive,
                      .ageDeath = ageDeath,
                      .womanAge = womanAge,
                      .birthsBoys = births,
                      .score = score,
                      .decimalBirth = decimalBirth,
                      .decimalAgeAtDeath = dayAge};
}

}  // namespace

TEST(CaseRecords, CasesReadBackAsTheyWereRead) {
    // Only what a file needs is kept beside the 32-byte record: a birth history of whole dates
    // and group codes needs nothing more.
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* label;
        CaseRecord c;
        int ageDeath;  // as the record holds it
        std::size_t bytes;
    } rows[] = {
        {"whole dates and a group code", readCase(1300, 0, 14, 3, 3, 1300, 14), 14, 32},
        {"no factor", readCase(1300, 1, -99, 0, 0, 1300, -99), -99, 32},
        {"a missing factor", readCase(1300, 1, -99, -99, NaN, 1300, -99), -99, 32},
        {"a recoded group", readCase(1300, 1, -99, 2, 4, 1300, -99), -99, 40},
        {"a wealth score", readCase(1300, 1, -99, 0, -0.731, 1300, -99), -99, 40},
        {"a score of minus zero", readCase(1300, 1, -99, 0, -0.0, 1300, -99), -99, 40},
        {"a fraction of a month of birth", readCase(1300, 1, -99, 0, 0, 1300.4, -99), -99, 40},
        {"day data", readCase(1300, 0, 0, 0, 0, 1300, 0.07), 0, 40},
        {"an age at death beyond 16 bits", readCase(1300, 0, 70000, 0, 0, 1300, 70000), 32767, 40},
        {"a woman of a summary history", readCase(0, 0, 0, 1, 1, 0, 0, 4, 2), 0, 52},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CaseRecords records;
        records.push_back(readCase(1200, 1, -99, 0, 0, 1200, -99));  // a plain case before it
        records.push_back(row.c);
        EXPECT_EQ(records.bytesPerCase(), row.bytes);
        const CaseRecord plain = records[0], back = records[1];
        EXPECT_EQ(plain.dob, 1200);
        EXPECT_EQ(plain.decimalBirth, 1200.0);
        EXPECT_EQ(plain.score, 0.0);
        EXPECT_EQ(plain.womanAge, 0);
        EXPECT_EQ(back.weight, row.c.weight);
        EXPECT_EQ(back.interviewDate, row.c.interviewDate);
        EXPECT_EQ(back.cluster, row.c.cluster);
        EXPECT_EQ(back.stratum, row.c.stratum);
        EXPECT_EQ(back.dob, row.c.dob);
        EXPECT_EQ(back.outcome, row.c.outcome);
        EXPECT_EQ(back.ageDeath, row.ageDeath);
        EXPECT_EQ(back.factor, row.c.factor);
        EXPECT_EQ(back.womanAge, row.c.womanAge);
        EXPECT_EQ(back.birthsBoys, row.c.birthsBoys);
        EXPECT_EQ(back.decimalBirth, row.c.decimalBirth);
        EXPECT_EQ(back.decimalAgeAtDeath, row.c.decimalAgeAtDeath);
        EXPECT_EQ(std::signbit(back.score), std::signbit(row.c.score));
        if (std::isnan(row.c.score))
            EXPECT_FALSE(records.hasScore(1));
        else
            EXPECT_EQ(back.score, row.c.score);
    }
}

TEST(CaseRecords, DatesOutsideTheCenturyMonthsAreRefused) {
    CaseRecords records;
    EXPECT_THROW(records.push_back(readCase(40000, 1, -99, 0, 0, 40000, -99)), std::out_of_range);
    EXPECT_TRUE(records.empty());
}

TEST(CaseRecords, GrowthPastTheRoomMovesNoRecord) {
    // A file with more cases than its count said goes on in further blocks: the records read so
    // far stay where they are, so no read holds them twice.
    CaseRecords records;
    records.reserve(1000);
    EXPECT_EQ(records.room(), 1000u);
    std::vector<const CompactRecord*> places;
    const std::size_t n = 1000 + 3 * 65536 + 17;
    for (std::size_t i = 0; i < n; ++i) {
        records.push_back(readCase(1 + static_cast<int>(i % 2400), 1, -99, 0, i + 0.5, 1, -99));
        if (i % 997 == 0) places.push_back(&records.record(i));
    }
    ASSERT_EQ(records.size(), n);
    for (std::size_t k = 0; k < places.size(); ++k) {
        const std::size_t i = k * 997;
        EXPECT_EQ(places[k], &records.record(i));
        EXPECT_EQ(records.record(i).dob, 1 + static_cast<int>(i % 2400));
        EXPECT_EQ(records.score(i), i + 0.5);
    }
    std::size_t visited = 0;
    records.forEach([&](const CompactRecord& r, std::size_t i) {
        if (r.dob != 1 + static_cast<int>(i % 2400)) ADD_FAILURE() << "record " << i;
        ++visited;
    });
    EXPECT_EQ(visited, n);
}

TEST(CaseRecords, PagesTakenAheadOfTheRecordsKeepEveryRecord) {
    // The pages of a large room are taken by a second thread while the records are written
    // into it: what it takes is zeroed memory the writer has not reached, never a page written.
    // Stopped part way, as a failed read stops it, or left to run out, the records are as written.
    for (const bool stopEarly : {false, true}) {
        SCOPED_TRACE(stopEarly ? "stopped part way" : "to the end");
        const std::size_t n = 3 * (HugePagesFrom / sizeof(CompactRecord));
        CaseRecords records;
        records.reserve(n);
        PageTaker taker;
        taker.start(records.roomData(), records.room() * sizeof(CompactRecord));
        for (std::size_t i = 0; i < n; ++i) {
            records.push_back(readCase(1 + static_cast<int>(i % 2400), 1, -99, 0, static_cast<double>(i), 1, -99));
            if (i % 256 == 0) taker.reached(i * sizeof(CompactRecord));
            if (stopEarly && i == n / 3) taker.stop();
        }
        taker.stop();
        std::size_t wrong = 0;
        records.forEach([&](const CompactRecord& r, std::size_t i) {
            if (r.dob != 1 + static_cast<int>(i % 2400) || records.score(i) != static_cast<double>(i)) ++wrong;
        });
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(records.size(), n);
    }
}

TEST(CaseRecords, DroppedCasesTakeTheirSideValuesAlong) {
    // Cases left out after the read (scores among group codes) leave no value of theirs behind
    // for the cases after them, across the blocks too.
    CaseRecords records;
    const std::size_t n = 65536 + 100;
    for (std::size_t i = 0; i < n; ++i)
        records.push_back(readCase(1 + static_cast<int>(i % 2400), 0, 0, 1, i + 0.25, 1 + (i % 2400) + 0.5, 0.07));
    records.erase({0, 5, 65535, 65536, n - 1});
    ASSERT_EQ(records.size(), n - 5);
    const std::size_t kept[] = {1, 2, 3, 4, 6, 65534, 65537, n - 2};
    const std::size_t at[] = {0, 1, 2, 3, 4, 65532, 65533, n - 6};
    for (std::size_t k = 0; k < std::size(kept); ++k) {
        SCOPED_TRACE(kept[k]);
        const CaseRecord c = records.at(at[k]);
        EXPECT_EQ(c.dob, 1 + static_cast<int>(kept[k] % 2400));
        EXPECT_EQ(c.score, kept[k] + 0.25);
        EXPECT_EQ(c.decimalBirth, 1 + (kept[k] % 2400) + 0.5);
    }
    EXPECT_THROW(records.at(n - 5), std::out_of_range);
}
