// Matching each q(x) to the 5q0 and 1q0 of a model life table family: the UN 2011 tables, the
// older (UN 1982 and Coale-Demeny) tables and the Brass logit system, by age and by time since
// first birth, with every marker value. Expected values are read off the tables of ../shared/data
// (the rows quoted next to each case) or are the method's own worked example.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/Coefficients.h"
#include "core/ModelTables.h"

using namespace kestrum;
using namespace kestrum::Coefficients;

namespace {

constexpr int UN2011 = 0, Logit = 1, Older = 2;

AgeFamilyGrid filled(long double v) {
    AgeFamilyGrid g;
    for (auto& row : g) row.fill(v);
    return g;
}

struct Matched {
    AgeFamilyGrid q5 = filled(-7), q1 = filled(-7);
};

/// Matches a grid holding x in cell [group][family] (every other cell missing).
Matched match(int matchType, bool byAge, int sex, int group, ModelFamily f, long double x) {
    AgeFamilyGrid q = filled(9999);
    q[group][f] = x;
    Matched m;
    matchLifeTables(q, m.q5, m.q1, byAge, sex, matchType);
    return m;
}

struct Case {
    const char* label;
    int matchType;
    bool byAge;
    int sex;
    int group;
    ModelFamily family;
    long double x;
    long double q5, q1;
};

void runCases(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->label);
        const Matched m = match(c->matchType, c->byAge, c->sex, c->group, c->family, c->x);
        EXPECT_NEAR(static_cast<double>(m.q5[c->group][c->family]), static_cast<double>(c->q5), 1e-9) << "5q0";
        EXPECT_NEAR(static_cast<double>(m.q1[c->group][c->family]), static_cast<double>(c->q1), 1e-9) << "1q0";
    }
}

// Published rows used below (q1, q2, q3, q4, q5, q10 of un_emlt2011_single_age_1y_qx_derived.csv):
//   CD_West both e0 60: 0.0701712 0.0826059 0.0893759 0.0938959 0.0972112 0.1062420
//   CD_West both e0 61: 0.0656461 0.0768063 0.0829120 0.0870073 0.0900329 0.0983946
//   CD_West both e0 100: 0.0004176 0.0004471 0.0004620 0.0004768 0.0004917 0.0005266
//   UN_Latin_American both e0 20: q1 0.2765973 q2 0.3894361 q5 0.5142215
//   UN_Latin_American both e0 21: q1 0.2693120 q2 0.3786876 q5 0.4998905
//   CD_West male e0 60: q1 0.06902 q2 0.07944 q5 0.09206; female: q1 0.07138 q2 0.08593 q5 0.10262
constexpr long double latamExtrapolatedF = (0.40L - 0.3894361L) / (0.3786876L - 0.3894361L);

}  // namespace

TEST(MatchLifeTables, UN2011ByAge) {
    const Case cases[] = {
        {"q(2) equal to the e0 60 row gives that row", UN2011, true, 0, 1, West, 0.0826059L, 0.0972112L, 0.0701712L},
        {"q(2) half-way between e0 60 and 61", UN2011, true, 0, 1, West, (0.0826059L + 0.0768063L) / 2,
         (0.0972112L + 0.0900329L) / 2, (0.0701712L + 0.0656461L) / 2},
        {"q(2) above level 1 extrapolates from the first two rows", UN2011, true, 0, 1, LatinAmerican, 0.40L,
         0.5142215L + latamExtrapolatedF * (0.4998905L - 0.5142215L),
         0.2765973L + latamExtrapolatedF * (0.2693120L - 0.2765973L)},
        {"30-34 keeps its own q(5) as 5q0", UN2011, true, 0, 3, West, 0.0972112L, 0.0972112L, 0.0701712L},
        {"15-19 keeps its own q(1) as 1q0", UN2011, true, 0, 0, West, 0.0701712L, 0.0972112L, 0.0701712L},
        {"zero: 5q0 unmatched, 15-19 1q0 stays 0", UN2011, true, 0, 0, West, 0, 1.0L, 0},
        {"zero in 20-24: both unmatched", UN2011, true, 0, 1, West, 0, 1.0L, 1.0L},
        {"zero in 30-34: both unmatched", UN2011, true, 0, 3, West, 0, 1.0L, 1.0L},
        {"1e-17 counts as zero", UN2011, true, 0, 2, North, 1e-17L, 1.0L, 1.0L},
        {"missing (999) is unmatched", UN2011, true, 0, 3, West, 999, 1.0L, 1.0L},
        {"missing in 15-19 is unmatched for 1q0 too", UN2011, true, 0, 0, West, 9999, 1.0L, 1.0L},
        {"below every level is unmatched", UN2011, true, 0, 1, West, 0.0001L, 1.0L, 1.0L},
        {"boys use the male tables", UN2011, true, 1, 1, West, 0.07944L, 0.09206L, 0.06902L},
        {"girls use the female tables", UN2011, true, 2, 1, West, 0.08593L, 0.10262L, 0.07138L},
        {"a factor column uses both sexes", UN2011, true, 5, 1, West, 0.0826059L, 0.0972112L, 0.0701712L},
    };
    runCases(std::begin(cases), std::end(cases));
}

TEST(MatchLifeTables, UN2011ByDuration) {
    const Case cases[] = {
        {"0-4 is matched on q(2)", UN2011, false, 0, 0, West, 0.0826059L, 0.0972112L, 0.0701712L},
        {"20-24 is matched on q(10)", UN2011, false, 0, 4, West, 0.1062420L, 0.0972112L, 0.0701712L},
        {"5-9 keeps its q(5); 1q0 from the q(5) column", UN2011, false, 0, 1, West, 0.0972112L, 0.0972112L,
         0.0701712L},
        {"10-14 the same", UN2011, false, 0, 2, West, 0.0972112L, 0.0972112L, 0.0701712L},
        {"15-19 the same", UN2011, false, 0, 3, West, 0.0972112L, 0.0972112L, 0.0701712L},
        {"half-way between e0 60 and 61 on q(2)", UN2011, false, 0, 0, West, (0.0826059L + 0.0768063L) / 2,
         (0.0972112L + 0.0900329L) / 2, (0.0701712L + 0.0656461L) / 2},
        {"zero is a failure", UN2011, false, 0, 0, West, 0, 9999, 9999},
        {"zero in 5-9 too", UN2011, false, 0, 1, West, 0, 9999, 9999},
        {"missing is a failure", UN2011, false, 0, 2, West, 1000, 9999, 9999},
        {"negative: 5q0 failure, 1q0 below the table", UN2011, false, 0, 0, West, -0.01L, 9999, -1000},
        {"below the lowest-mortality level", UN2011, false, 0, 0, West, 0.0001L, -1000, -1000},
        {"equal to the last usable row gives that row", UN2011, false, 0, 0, West, 0.0004471L, 0.0004917L,
         0.0004176L},
        {"girls use the female tables", UN2011, false, 2, 0, West, 0.08593L, 0.10262L, 0.07138L},
    };
    runCases(std::begin(cases), std::end(cases));
}

TEST(MatchLifeTables, ByDurationLeavesTheUNFamiliesAlone) {
    for (int matchType : {UN2011, Logit, Older}) {
        SCOPED_TRACE(matchType);
        AgeFamilyGrid q = filled(0.1L);
        Matched m;
        matchLifeTables(q, m.q5, m.q1, false, 0, matchType);
        for (int g = 0; g < NumAgeGroups; ++g) {
            for (int f = 0; f < North; ++f) {
                EXPECT_EQ(m.q5[g][f], -7) << g << "," << f;
                EXPECT_EQ(m.q1[g][f], -7) << g << "," << f;
            }
        }
        EXPECT_EQ(m.q5[5][West], -7);  // only the five duration groups are written
        EXPECT_NE(m.q5[0][West], -7);
    }
}

TEST(MatchLifeTables, OlderTables) {
    // Coale-Demeny North, both sexes (coale_demeny_regional_qx.csv):
    //   level 1: q1 0.34608 q2 0.42815 q5 0.54455; level 2: q1 0.31620 q2 0.39420 q5 0.50481;
    //   level 25: q1 0.00922 q2 0.00958 q5 0.01037 (the last of its 25 levels).
    // UN 1982 (un1982_mlt_derived.csv; q1 q2 q3 q5 q10 of the row):
    //   UN_Latin_American both e0 35: 0.1863437 0.2545976 0.2916439 0.3305763 0.3655463
    //   UN_Latin_American both e0 36: 0.1813168 0.2470563 0.2826900 0.3201810 0.3539944
    //   UN_Latin_American both e0 74: 0.0313159 0.0358100 0.0380610 0.0404783 0.0430298
    //   UN_Latin_American both e0 75: 0.0284534 0.0323005 0.0342329 0.0363115 0.0385037
    //   UN_General female e0 60: q1 0.07312 q5 0.10808 q10 0.11807
    //   UN_South_Asian male e0 50: q1 0.13968 q5 0.22007
    const Case cases[] = {
        {"q(2) equal to level 2", Older, true, 0, 1, North, 0.39420L, 0.50481L, 0.31620L},
        {"q(2) half-way between levels 1 and 2", Older, true, 0, 1, North, (0.42815L + 0.39420L) / 2,
         (0.54455L + 0.50481L) / 2, (0.34608L + 0.31620L) / 2},
        // Rows 26..41 of a Coale-Demeny family are empty: scanning them would match 0.
        {"below level 25 by age is unmatched, not read off the empty rows", Older, true, 0, 1, North,
         0.00958L / 2, 1.0L, 1.0L},
        {"below level 25 by duration", Older, false, 0, 0, North, 0.00958L / 2, -1000, -1000},
        {"equal to level 25 by duration", Older, false, 0, 0, North, 0.00958L, 0.01037L, 0.00922L},
        {"zero by age", Older, true, 0, 1, North, 0, 1.0L, 1.0L},
        {"zero by duration", Older, false, 0, 0, North, 0, 9999, 9999},
        {"UN family, q(2) half-way between e0 35 and 36", Older, true, 0, 1, LatinAmerican, (0.2545976L + 0.2470563L) / 2,
         (0.3305763L + 0.3201810L) / 2, (0.1863437L + 0.1813168L) / 2},
        // The UN families have 41 levels: e0 74 and 75 are rows 40 and 41.
        {"UN family, q(3) half-way between e0 74 and 75", Older, true, 0, 2, LatinAmerican, (0.0380610L + 0.0342329L) / 2,
         (0.0404783L + 0.0363115L) / 2, (0.0313159L + 0.0284534L) / 2},
        {"UN family, below e0 75 is unmatched", Older, true, 0, 1, LatinAmerican, 0.0323005L / 2, 1.0L, 1.0L},
        {"UN family, girls use the female tables", Older, true, 2, 4, General, 0.11807L, 0.10808L, 0.07312L},
        {"UN family, 30-34 keeps its own q(5); boys use the male tables", Older, true, 1, 3, SouthAsian, 0.22007L,
         0.22007L, 0.13968L},
        {"UN family, 15-19 keeps its own q(1)", Older, true, 2, 0, General, 0.07312L, 0.10808L, 0.07312L},
    };
    runCases(std::begin(cases), std::end(cases));
}

TEST(MatchLifeTables, Logit) {
    // Worked example: West, both sexes, 20-24, x = 0.1: Y = -1.098612, alpha = 0.100770,
    // z = -2.027098, 5q0 = 0.116387. Boys and girls: the same with the male (Y(2) -1.221554,
    // Y(5) -1.144384) and female (Y(2) -1.176951, Y(5) -1.084244) standards of West.
    // 1q0 of 20-24: z = 2·(alpha + Y(1)) with Y(1) = -1.292008: 0.0845187 (hand computation).
    const long double west2 = 1 / (1 + std::exp(2 * 1.199382L));  // the standard's own q(2)
    const Case cases[] = {
        {"worked example", Logit, true, 0, 1, West, 0.1L, 0.1163870L, 0.0845187L},
        {"boys use the male standard", Logit, true, 1, 1, West, 0.1L, 0.1147733L, -1},
        {"girls use the female standard", Logit, true, 2, 1, West, 0.1L, 0.1179685L, -1},
        {"a factor column uses both sexes", Logit, true, 3, 1, West, 0.1L, 0.1163870L, 0.0845187L},
        {"the standard's own q(2) gives its q(5) and q(1)", Logit, true, 0, 1, West, west2,
         1 / (1 + std::exp(2 * 1.114319L)), 1 / (1 + std::exp(2 * 1.292008L))},
        {"30-34 keeps its own q(5)", Logit, true, 0, 3, West, 0.1L, 0.1L, -1},
        {"15-19 keeps its own q(1)", Logit, true, 0, 0, West, 0.1L, -1, 0.1L},
        {"zero is unmatched, even in 15-19", Logit, true, 0, 0, West, 0, 1.0L, 1.0L},
        {"zero in 30-34 is unmatched", Logit, true, 0, 3, West, 0, 1.0L, 1.0L},
        {"missing is unmatched", Logit, true, 0, 2, LatinAmerican, 999, 1.0L, 1.0L},
        {"at or above 1 the logit is undefined: unmatched", Logit, true, 0, 2, LatinAmerican, 1.0L, 1.0L, 1.0L},
        {"duration 0-4 is matched on Y(2)", Logit, false, 0, 0, West, 0.1L, 0.1163870L, 0.0845187L},
        {"duration 10-14 keeps its own q(5)", Logit, false, 0, 2, West, 0.1L, 0.1L, -1},
        {"duration zero is unmatched", Logit, false, 0, 4, West, 0, 1.0L, 1.0L},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Matched m = match(c.matchType, c.byAge, c.sex, c.group, c.family, c.x);
        if (c.q5 != -1) {
            EXPECT_NEAR(static_cast<double>(m.q5[c.group][c.family]), static_cast<double>(c.q5), 5e-7);
        }
        if (c.q1 != -1) {
            EXPECT_NEAR(static_cast<double>(m.q1[c.group][c.family]), static_cast<double>(c.q1), 5e-7);
        }
    }
}

TEST(MatchLifeTables, AnInputOfZeroByAgeAndByDuration) {
    // Every group at once: by age 1.0 everywhere except 1q0 of 15-19 with the model tables (0);
    // by duration 9999 with the model tables.
    for (int matchType : {UN2011, Older}) {
        SCOPED_TRACE(matchType);
        AgeFamilyGrid q = filled(0);
        Matched m;
        matchLifeTables(q, m.q5, m.q1, true, 0, matchType);
        for (int i = 0; i < NumAgeGroups; ++i)
            for (int f = 0; f < NumFamilies; ++f) {
                EXPECT_EQ(m.q5[i][f], 1.0L) << i << "," << f;
                EXPECT_EQ(m.q1[i][f], i == 0 ? 0.0L : 1.0L) << i << "," << f;
            }
        matchLifeTables(q, m.q5, m.q1, false, 0, matchType);
        for (int g = 0; g < NumDurationGroups; ++g)
            for (int f = North; f <= West; ++f) {
                EXPECT_EQ(m.q5[g][f], 9999) << g << "," << f;
                EXPECT_EQ(m.q1[g][f], 9999) << g << "," << f;
            }
    }
}

TEST(MatchLifeTables, UnknownMatchTypeWritesNothing) {
    AgeFamilyGrid q = filled(0.1L);
    Matched m;
    matchLifeTables(q, m.q5, m.q1, true, 0, 3);
    EXPECT_EQ(m.q5[0][0], -7);
    EXPECT_EQ(m.q1[6][8], -7);
}

TEST(Interpolate, LinearAndItsMarkers) {
    struct Row {
        const char* label;
        long double x, x0, x1, y0, y1, expected;
    };
    const Row rows[] = {
        {"a quarter of the way", 0.25L, 0, 1, 10, 14, 11},
        {"at x0", 2, 2, 4, 5, 9, 5},
        {"extrapolation beyond x0", 1, 2, 4, 5, 9, 3},
        {"falling x", 0.15L, 0.2L, 0.1L, 0.3L, 0.1L, 0.2L},
        {"equal levels: arithmetic error", 0.5L, 0.3L, 0.3L, 1, 2, 9911},
        {"missing input", 999, 0, 1, 0, 1, 99112},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        EXPECT_NEAR(static_cast<double>(interpolate(r.x, r.x0, r.x1, r.y0, r.y1)), static_cast<double>(r.expected),
                    1e-15);
    }
}

TEST(ColumnsOfGroups, DurationAndLogitColumns) {
    const int duration[] = {ColQ2, ColQ5, ColQ5, ColQ5, ColQ10};
    for (int g = 0; g < NumDurationGroups; ++g) EXPECT_EQ(durationColumn(g), duration[g]) << g;
    const int logitAge[] = {1, 2, 3, 5, 6, 7, 8};
    for (int i = 0; i < NumAgeGroups; ++i) EXPECT_EQ(logitColumn(i, true), logitAge[i]) << i;
    const int logitDuration[] = {2, 5, 5, 5, 6};
    for (int g = 0; g < NumDurationGroups; ++g) EXPECT_EQ(logitColumn(g, false), logitDuration[g]) << g;
    EXPECT_THROW(logitColumn(7, true), std::out_of_range);
    // Sexes: the model tables are both, female, male; the logit standards both, male, female.
    EXPECT_EQ(modelTableSex(1), 2);
    EXPECT_EQ(modelTableSex(2), 1);
    EXPECT_EQ(modelTableSex(0), 0);
    EXPECT_EQ(modelTableSex(4), 0);
    EXPECT_EQ(logitStandardSex(1), 1);
    EXPECT_EQ(logitStandardSex(2), 2);
    EXPECT_EQ(logitStandardSex(3), 0);
}
