// Integrity of the compiled model life tables and coefficient tables against what is known of
// them from outside: the logit standards (published Y(x) at e0 = 60), the life expectancies of
// Coale-Demeny level 1, published cells of ../shared/data (corrected cells included), cells of
// its reconstructed tables, and the shape every life table has (q rising with age, falling with
// the level).
#include <gtest/gtest.h>

#include <cmath>

#include "core/ModelTables.h"
#include "core/RunSettings.h"

using namespace kestrum;

namespace {

const char* const FamilyNames[] = {"latam", "chile", "SouthAsian", "FarEast", "General",
                                   "north", "south", "east",       "west"};
const char* const ModelSexNames[] = {"both", "female", "male"};

double qOfY(long double Y) { return static_cast<double>(1 / (1 + std::exp(-2 * Y))); }

struct Cell {
    const char* label;
    long double value, expected;
};

/// Every cell equals the value of its source CSV: the tables are written from the source text.
template <std::size_t N>
void expectCells(const Cell (&cells)[N]) {
    for (const Cell& c : cells) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.value, c.expected);
    }
}

}  // namespace

TEST(ModelTables, UN2011LevelFortyOneIsTheLogitStandard) {
    // The standards' Y(1), Y(5), Y(10), Y(15), Y(20) are those of the e0 = 60 row. The tables'
    // q have 5 decimals (female, male), so Y may differ by up to about 4e-5; q agrees to 1e-5.
    // For the UN families Y(2), Y(3), Y(4) come from the same row as well (to 2e-5 in q: the
    // female and male single-age q(2..4) miss them by up to 1.7e-5).
    const int logitSexOfModelSex[] = {0, 2, 1};
    for (int s = 0; s < NumModelSexes; ++s)
        for (int f = 0; f < NumFamilies; ++f) {
            SCOPED_TRACE(::testing::Message() << ModelSexNames[s] << " " << FamilyNames[f]);
            const auto& row = UN2011Tables[s][f][40];
            const auto& S = LogitStandards[logitSexOfModelSex[s]][f];
            ASSERT_EQ(row[colUN2011E0], 60);
            ASSERT_EQ(S[0], logitSexOfModelSex[s]);
            ASSERT_EQ(S[9], f + 1);
            const struct { int col, y; } pairs[] = {{ColQ1, 1}, {ColQ5, 5}, {ColQ10, 6}, {ColQ15, 7}, {ColQ20, 8}};
            for (const auto& p : pairs) {
                EXPECT_NEAR(static_cast<double>(row[p.col]), qOfY(S[p.y]), 1e-5) << "column " << p.col;
                const long double Y = 0.5L * std::log(row[p.col] / (1 - row[p.col]));
                EXPECT_NEAR(static_cast<double>(Y), static_cast<double>(S[p.y]), 4e-5) << "column " << p.col;
            }
            if (f < North) {
                EXPECT_NEAR(static_cast<double>(row[ColQ2]), qOfY(S[2]), 2e-5);
                EXPECT_NEAR(static_cast<double>(row[ColQ3]), qOfY(S[3]), 2e-5);
                EXPECT_NEAR(static_cast<double>(row[ColQ4]), qOfY(S[4]), 2e-5);
            }
        }
}

TEST(ModelTables, CoaleDemenyLevelOneLifeExpectancy) {
    // North level 1: 18.8 both sexes, 20.0 female, 17.6 male; female e0 is 20 + 2.5·(level - 1).
    EXPECT_EQ(OlderTables[0][North][0][colOlderE0], 18.8L);
    EXPECT_EQ(OlderTables[1][North][0][colOlderE0], 20.0L);
    EXPECT_EQ(OlderTables[2][North][0][colOlderE0], 17.6L);
    for (int f = North; f <= West; ++f)
        for (int l = 0; l < CoaleDemenyLevels; ++l)
            EXPECT_NEAR(static_cast<double>(OlderTables[1][f][l][colOlderE0]), 20.0 + 2.5 * l, 1e-9)
                << FamilyNames[f] << " level " << l + 1;
}

TEST(ModelTables, PublishedCells) {
    const Cell cells[] = {
        {"UN 2011 west both e0 60 q(1)", UN2011Tables[0][West][40][ColQ1], 0.0701712L},
        {"UN 2011 latam female e0 20 q(20)", UN2011Tables[1][LatinAmerican][0][ColQ20], 0.62008L},
        {"UN 2011 latam both e0 20 q(2)", UN2011Tables[0][LatinAmerican][0][ColQ2], 0.3894361L},
        {"UN 2011 latam both e0 21 q(2) (interpolated)", UN2011Tables[0][LatinAmerican][1][ColQ2], 0.3786876L},
        {"UN 2011 latam both e0 100 q(4)", UN2011Tables[0][LatinAmerican][80][ColQ4], 0.0008295L},
        {"UN 2011 west male e0 60 q(5)", UN2011Tables[2][West][40][ColQ5], 0.09206L},
        {"UN 2011 west female e0 60 q(5)", UN2011Tables[1][West][40][ColQ5], 0.10262L},
        {"Coale-Demeny north both level 1 q(1)", OlderTables[0][North][0][ColQ1], 0.34608L},
        {"Coale-Demeny north male level 1 q(20)", OlderTables[2][North][0][ColQ20], 0.66959L},
        {"Coale-Demeny north both level 25 q(5)", OlderTables[0][North][24][ColQ5], 0.01037L},
        // Transcription errors of the machine-readable copy, corrected (PROVENANCE section B).
        {"Coale-Demeny west female level 1 q(20), corrected", OlderTables[1][West][0][ColQ20], 0.62057L},
        {"Coale-Demeny west female level 22 q(2), corrected", OlderTables[1][West][21][ColQ2], 0.02470L},
        {"Coale-Demeny south both level 12 q(2), corrected", OlderTables[0][South][11][ColQ2], 0.20122L},
        {"Coale-Demeny south male level 14 q(5), corrected", OlderTables[2][South][13][ColQ5], 0.21009L},
    };
    expectCells(cells);
}

TEST(ModelTables, ReconstructedCells) {
    // Rows of un1982_mlt_derived.csv (family, sex, e0) and coale_demeny_q4_derived.csv (family,
    // sex, level): the first and last levels, each sex, and the q(4) column stored last.
    const Cell cells[] = {
        {"UN 1982 latam both e0 35 q(1)", OlderTables[0][LatinAmerican][0][ColQ1], 0.1863437L},
        {"UN 1982 latam both e0 35 q(4)", OlderTables[0][LatinAmerican][0][ColQ4], 0.3148427L},
        {"UN 1982 latam both e0 75 q(2)", OlderTables[0][LatinAmerican][40][ColQ2], 0.0323005L},
        {"UN 1982 latam both e0 75 q(20)", OlderTables[0][LatinAmerican][40][ColQ20], 0.0416971L},
        {"UN 1982 South Asian male e0 50 q(5)", OlderTables[2][SouthAsian][15][ColQ5], 0.22007L},
        {"UN 1982 South Asian male e0 50 q(4)", OlderTables[2][SouthAsian][15][ColQ4], 0.21223L},
        {"UN 1982 General female e0 61 q(20)", OlderTables[1][General][26][ColQ20], 0.12525L},
        {"UN 1982 General female e0 61 e0", OlderTables[1][General][26][colOlderE0], 61},
        {"Coale-Demeny west female level 12 q(4)", OlderTables[1][West][11][ColQ4], 0.19571L},
        {"Coale-Demeny west male level 12 q(4)", OlderTables[2][West][11][ColQ4], 0.21836L},
        {"Coale-Demeny west both level 12 q(4)", OlderTables[0][West][11][ColQ4], 0.20731L},
        {"Coale-Demeny north both level 1 q(4)", OlderTables[0][North][0][ColQ4], 0.51649L},
    };
    expectCells(cells);
}

TEST(ModelTables, LayoutColumnsAndEmptyRows) {
    for (int s = 0; s < NumModelSexes; ++s)
        for (int f = 0; f < NumFamilies; ++f) {
            SCOPED_TRACE(::testing::Message() << ModelSexNames[s] << " " << FamilyNames[f]);
            for (int l = 0; l < UN2011Levels; ++l) {
                EXPECT_EQ(UN2011Tables[s][f][l][colUN2011Level], l + 1);
                EXPECT_EQ(UN2011Tables[s][f][l][colUN2011E0], 20 + l);
                EXPECT_EQ(UN2011Tables[s][f][l][colUN2011Family], f + 1);
            }
            // The UN 1982 families fill all 41 rows (e0 35 .. 75), the Coale-Demeny ones 25.
            const int used = f < North ? OlderLevels : CoaleDemenyLevels;
            for (int l = 0; l < OlderLevels; ++l) {
                EXPECT_EQ(OlderTables[s][f][l][colOlderLevel], l + 1);
                if (f < North) {
                    EXPECT_EQ(OlderTables[s][f][l][colOlderE0], 35 + l);
                }
                if (l < used) {
                    EXPECT_GT(OlderTables[s][f][l][ColQ4], 0) << l;
                } else {
                    for (int c = 0; c < colOlderLevel; ++c) EXPECT_EQ(OlderTables[s][f][l][c], 0) << l << "," << c;
                }
            }
        }
}

TEST(ModelTables, MortalityRisesWithAgeAndFallsWithTheLevel) {
    // q(1) <= q(2) <= q(3) <= q(4) <= q(5) <= q(10) <= q(15) <= q(20) in every row (ties only from
    // the integer l(x) near e0 100), and every column strictly falls from one level to the next.
    const int byAge[] = {ColQ1, ColQ2, ColQ3, ColQ4, ColQ5, ColQ10, ColQ15, ColQ20};
    for (int s = 0; s < NumModelSexes; ++s)
        for (int f = 0; f < NumFamilies; ++f) {
            SCOPED_TRACE(::testing::Message() << ModelSexNames[s] << " " << FamilyNames[f]);
            for (int l = 0; l < UN2011Levels; ++l) {
                const auto& r = UN2011Tables[s][f][l];
                for (int a = 1; a < 8; ++a) EXPECT_LE(r[byAge[a - 1]], r[byAge[a]]) << "e0 " << 20 + l;
                if (l > 0) {
                    for (int c : byAge) EXPECT_LT(r[c], UN2011Tables[s][f][l - 1][c]) << "e0 " << 20 + l;
                }
            }
            for (int l = 0; l < (f < North ? OlderLevels : CoaleDemenyLevels); ++l) {
                const auto& r = OlderTables[s][f][l];
                for (int a = 1; a < 8; ++a) EXPECT_LT(r[byAge[a - 1]], r[byAge[a]]) << "row " << l + 1;
                if (l > 0) {
                    for (int c : byAge) EXPECT_LT(r[c], OlderTables[s][f][l - 1][c]) << "row " << l + 1;
                }
            }
        }
}

TEST(ModelTables, BothSexesCombineFemaleAndMaleAtSRB105) {
    // Both sexes = (female + 1.05·male)/2.05 at the same level: in the UN 2011 and UN 1982 tables
    // (derived so, 7 decimals), in the Coale-Demeny tables of the Guide (published so) and their
    // q(4) (derived so; both 5-decimal rounding).
    for (int f = 0; f < NumFamilies; ++f)
        for (int c = ColQ1; c <= ColQ4; ++c) {
            for (int l = 0; l < UN2011Levels; l += 10) {
                const long double expected = (UN2011Tables[1][f][l][c] + 1.05L * UN2011Tables[2][f][l][c]) / 2.05L;
                EXPECT_NEAR(static_cast<double>(UN2011Tables[0][f][l][c]), static_cast<double>(expected), 1e-7)
                    << FamilyNames[f] << " e0 " << 20 + l << " col " << c;
            }
            const bool un1982 = f < North;
            for (int l = 0; l < (un1982 ? OlderLevels : CoaleDemenyLevels); ++l) {
                const long double expected = (OlderTables[1][f][l][c] + 1.05L * OlderTables[2][f][l][c]) / 2.05L;
                EXPECT_NEAR(static_cast<double>(OlderTables[0][f][l][c]), static_cast<double>(expected),
                            un1982 ? 1e-7 : 1.6e-4)
                    << FamilyNames[f] << " row " << l + 1 << " col " << c;
            }
        }
}

TEST(CoefficientTables, DurationTablesCorners) {
    // Corners of the published tables by time since first birth ([North, South, East, West]).
    EXPECT_EQ(DurationMultiplierCoefficients[0][0][0], 1.1980L);
    EXPECT_EQ(DurationMultiplierCoefficients[3][2][4], -0.7454L);
    EXPECT_EQ(DurationMultiplierCoefficients[2][1][2], 0.0005L);
    EXPECT_EQ(DurationTimeCoefficients[0][2][4], 28.94L);
    EXPECT_EQ(DurationTimeCoefficients[1][2][1], -0.01L);
    EXPECT_EQ(DurationTimeCoefficients[3][0][0], 1.70L);
}
