// Multipliers k(i), q(x) and time locations t(x) of the indirect method, by age of woman and by
// time since first birth: the worked values the method's documentation gives, the markers for
// missing inputs, and the two United Nations Manual X examples (Panama 1976, Bangladesh 1974),
// from the counts to the matched 5q0, against the results the u5mr R package's README publishes.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/Coefficients.h"
#include "core/ModelTables.h"

using namespace kestrum;
using namespace kestrum::Coefficients;

namespace {

// The tests fill grids with -7, which none of the expected results equals, so a cell still at -7
// was never written, while 0 and 9999 show that a function stored its result for missing input.
AgeFamilyGrid filled(long double v) {
    AgeFamilyGrid g;
    for (auto& row : g) row.fill(v);
    return g;
}

// Gives every age group the same proportion dead, so within a family the values of q differ
// between groups only through the multiplier k(i).
AgeGroupValues allD(long double v) {
    AgeGroupValues d;
    d.fill(v);
    return d;
}

}  // namespace

TEST(MultipliersByAge, WorkedValuesOfTheFirstAgeGroup) {
    // Hand computations: North k = 1.1119 - 2.9287·0.3 + 0.8507·0.5 = 0.65864;
    // LatinAmerican k = 0.6892 - 1.6937·0.3 + 0.6464·0.5 + 0.0106·27 = 0.79049.
    AgeFamilyGrid q = filled(-7), t = filled(-7);
    // Has to start as false: multipliersByAge raises the flag but does not lower it again.
    bool err = false;
    multipliersByAge(q, allD(0.05L), 0.3L, 0.5L, MeanAgeOfChildbearing, err);
    timeLocationByAge(t, 0.3L, 0.5L);
    EXPECT_NEAR(static_cast<double>(q[0][North]), 0.032932, 1e-12);
    // Since q = k·D, dividing by the proportion dead gives back the multiplier: 0.032932 / 0.05 =
    // 0.65864.
    EXPECT_NEAR(static_cast<double>(q[0][North] / 0.05L), 0.65864, 1e-12);
    // The time location takes the same two ratios but no proportion dead: 1.0921 + 5.4732·0.3 -
    // 1.9672·0.5 = 1.0921 + 1.64196 - 0.9836 = 1.75046.
    EXPECT_NEAR(static_cast<double>(t[0][North]), 1.75046, 1e-12);
    EXPECT_NEAR(static_cast<double>(q[0][LatinAmerican]), 0.0395245, 1e-12);
    EXPECT_NEAR(static_cast<double>(q[0][LatinAmerican] / 0.05L), 0.79049, 1e-12);
    EXPECT_FALSE(err);
}

TEST(MultipliersByAge, TellingRowsOfTheCoefficientTables) {
    // Rows 15-19 and 45-49 as published (Manual X tables 47-48; Palloni-Heligman), with
    // Trussell's West 15-19 time coefficient b = 5.5628.
    struct Row {
        ModelFamily f;
        int i;
        // The order is that of the formula: constant, factor of X1, factor of X2, and for k also
        // the factor of the mean age of childbearing. That fourth factor is 0 for North, South,
        // East and West, whose multipliers therefore do not depend on the mean age.
        long double k[4], t[3];
    };
    // Each of the nine families appears twice, with its first age group (0) and its last (6), so a
    // table shifted by a row or with families swapped does not pass.
    const Row rows[] = {
        {LatinAmerican, 0, {0.6892L, -1.6937L, 0.6464L, 0.0106L}, {1.1703L, 0.5129L, -0.3850L}},
        {LatinAmerican, 6, {0.5326L, 0.0052L, 0.0256L, 0.0168L}, {6.9351L, -19.3871L, 23.4007L}},
        {Chilean, 0, {0.8274L, -1.5854L, 0.5949L, 0.0097L}, {1.3092L, 1.9474L, -0.7982L}},
        {Chilean, 6, {0.5615L, 0.0040L, 0.0073L, 0.0159L}, {7.4495L, -19.0513L, 23.0529L}},
        {SouthAsian, 0, {0.6749L, -1.7580L, 0.6805L, 0.0109L}, {1.1922L, 0.7940L, -0.5425L}},
        {SouthAsian, 6, {0.6952L, 0.0018L, 0.0306L, 0.0109L}, {6.4885L, -22.2001L, 26.4911L}},
        {FarEast, 0, {0.7194L, -1.3143L, 0.5432L, 0.0093L}, {1.2779L, 1.5714L, -0.6994L}},
        {FarEast, 6, {0.3071L, 0.0111L, 0.0129L, 0.0251L}, {7.6383L, -15.5739L, 19.7669L}},
        {General, 0, {0.7210L, -1.4686L, 0.5746L, 0.0095L}, {1.2136L, 0.9740L, -0.5247L}},
        {General, 6, {0.4760L, 0.0071L, 0.0246L, 0.0189L}, {7.1425L, -18.3021L, 22.4168L}},
        {North, 0, {1.1119L, -2.9287L, 0.8507L, 0}, {1.0921L, 5.4732L, -1.9672L}},
        {North, 6, {1.1772L, 0.3486L, -0.4624L, 0}, {6.9650L, -13.9160L, 19.9542L}},
        {South, 0, {1.0819L, -3.0005L, 0.8689L, 0}, {1.0900L, 5.4443L, -1.9721L}},
        {South, 6, {1.1307L, 0.2596L, -0.3538L, 0}, {7.1796L, -15.3880L, 21.7892L}},
        {East, 0, {1.1461L, -2.2536L, 0.6259L, 0}, {1.0959L, 5.5864L, -1.9949L}},
        {East, 6, {1.1201L, 0.2362L, -0.3268L, 0}, {7.3657L, -15.8083L, 22.3005L}},
        {West, 0, {1.1415L, -2.7070L, 0.7663L, 0}, {1.0970L, 5.5628L, -1.9956L}},
        {West, 6, {1.1639L, 0.3190L, -0.4435L, 0}, {7.5242L, -14.2013L, 20.0162L}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "family " << int(r.f) << " group " << r.i);
        // The comparison is exact, so the expected literals need their L suffix: where long double
        // is wider than double, a plain 0.6892 is a different number.
        for (int c = 0; c < 4; ++c) EXPECT_EQ(AgeMultiplierCoefficients[r.f][r.i][c], r.k[c]) << "k " << c;
        // The two tables are indexed differently: multipliers by family, group, coefficient, but
        // times by coefficient, family, group.
        for (int c = 0; c < 3; ++c) EXPECT_EQ(AgeTimeCoefficients[c][r.f][r.i], r.t[c]) << "t " << c;
    }
}

TEST(MultipliersByAge, MissingRatiosAndZeroProportions) {
    struct Case {
        const char* label;
        long double X1, X2;
        long double D;
        // Two separate expectations, because a zero proportion dead clears only q, while a missing
        // ratio clears q and also puts the 9999 marker in the time.
        bool qZero, tMissing;
    };
    // With X1 = 998.9 the proportion dead is 0, so q is 0 whatever so large a ratio does to k, and
    // the time alone shows that the value was taken as a ratio. In the 1e-16 row an exact 0 is
    // expected, not a tiny product k·D.
    const Case cases[] = {
        {"X1 = 9999: no children ever born in the first group", 9999, 0.5L, 0.05L, true, true},
        {"X2 = 999 is missing too", 0.3L, 999, 0.05L, true, true},
        {"X1 just below the marker is a ratio", 998.9L, 0.5L, 0.0L, true, false},
        {"D = 0: no dead children, time still located", 0.3L, 0.5L, 0.0L, true, false},
        {"D = 1e-16 counts as zero", 0.3L, 0.5L, 1e-16L, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Fresh grids for each case, so that a 0 or 9999 left by the case before cannot pass for a
        // result of this one.
        AgeFamilyGrid q = filled(-7), t = filled(-7);
        bool err = false;
        multipliersByAge(q, allD(c.D), c.X1, c.X2, MeanAgeOfChildbearing, err);
        timeLocationByAge(t, c.X1, c.X2);
        for (int i = 0; i < NumAgeGroups; ++i)
            for (int f = 0; f < NumFamilies; ++f) {
                if (c.qZero) {
                    EXPECT_EQ(q[i][f], 0) << i << "," << f;
                }
                if (c.tMissing) {
                    EXPECT_EQ(t[i][f], 9999) << i << "," << f;
                } else {
                    EXPECT_NE(t[i][f], 9999) << i << "," << f;
                }
            }
        // Missing ratios and zero proportions are ordinary input: q becomes 0 without raising the
        // error flag, which a negative multiplier does raise.
        EXPECT_FALSE(err);
    }
    // Zero only where D(i) is zero: the other groups are estimated.
    AgeFamilyGrid q = filled(-7);
    bool err = false;
    AgeGroupValues d = allD(0.1L);
    // Index 2 is the third age group, women aged 25-29; its neighbours 1 and 3 keep D = 0.1 and
    // must still get a positive q.
    d[2] = 0;
    multipliersByAge(q, d, 0.3L, 0.5L, MeanAgeOfChildbearing, err);
    EXPECT_EQ(q[2][West], 0);
    EXPECT_GT(q[1][West], 0);
    EXPECT_GT(q[3][West], 0);
}

TEST(MultipliersByAge, NegativeMultiplierIsClearedAndFlagged) {
    // North 15-19 with X1 = 1, X2 = 0: k = 1.1119 - 2.9287 < 0.
    AgeFamilyGrid q = filled(-7);
    bool err = false;
    multipliersByAge(q, allD(0.1L), 1.0L, 0.0L, MeanAgeOfChildbearing, err);
    // Without the clearing, q would be (1.1119 - 2.9287)·0.1 = -0.18168. Finding 0 and not -7
    // shows that the cell was written.
    EXPECT_EQ(q[0][North], 0);
    EXPECT_TRUE(err);
    // The flag stays set: a later call with good values does not clear it.
    multipliersByAge(q, allD(0.1L), 0.3L, 0.5L, MeanAgeOfChildbearing, err);
    // One flag can thus gather errors over several calls; a caller who wants the answer for a
    // single call must set it to false first.
    EXPECT_TRUE(err);
}

TEST(MultipliersByDuration, CoaleDemenyColumnsOnly) {
    // Hand computation, North 0-4: (1.1980 - 0.1266·0.3 + 0.0038·0.5)·0.05 = 1.16192·0.05 = 0.058096;
    // t = 1.71 + 1.07·0.3 - 0.35·0.5 = 1.856. West 20-24: t = -2.97 - 5.80·0.3 + 26.65·0.5 = 8.615.
    AgeFamilyGrid q = filled(-7), t = filled(-7);
    multipliersByDuration(q, allD(0.05L), 0.3L, 0.5L);
    timeLocationByDuration(t, 0.3L, 0.5L);
    EXPECT_NEAR(static_cast<double>(q[0][North]), 0.058096, 1e-12);
    EXPECT_NEAR(static_cast<double>(t[0][North]), 1.856, 1e-12);
    EXPECT_NEAR(static_cast<double>(t[4][West]), 8.615, 1e-12);
    // The loop relies on the order of ModelFamily: the families before North have no coefficients
    // by duration, and their columns must keep the fill value in every row.
    for (int g = 0; g < NumAgeGroups; ++g)
        for (int f = 0; f < North; ++f) {
            EXPECT_EQ(q[g][f], -7) << g << "," << f;
            EXPECT_EQ(t[g][f], -7) << g << "," << f;
        }
    // Rows beyond the five duration groups are not written either.
    EXPECT_EQ(q[5][West], -7);
    EXPECT_EQ(t[6][North], -7);
}

TEST(MultipliersByDuration, MarkersAndNegativeValues) {
    AgeFamilyGrid q = filled(-7), t = filled(-7);
    // A marker in X1 alone is enough, although X2 = 0.5 is a valid ratio, because both ratios
    // enter each formula.
    multipliersByDuration(q, allD(0.05L), 9999, 0.5L);
    timeLocationByDuration(t, 9999, 0.5L);
    // Only the duration rows and the columns North to West are checked, since the functions leave
    // all other cells at -7.
    for (int g = 0; g < NumDurationGroups; ++g)
        for (int f = North; f <= West; ++f) {
            EXPECT_EQ(q[g][f], 0);
            EXPECT_EQ(t[g][f], 9999);
        }
    // A negative q by duration is kept: South 20-24, X1 = 0, X2 = 2: 1.5269 - 0.9174·2 < 0.
    multipliersByDuration(q, allD(0.1L), 0.0L, 2.0L);
    // Worked out: 1.5269 - 1.8348 = -0.3079, times 0.1 gives -0.03079. There is no error flag in
    // this function, so the sign of q is the caller's only signal.
    EXPECT_NEAR(static_cast<double>(q[4][South]), (1.5269 - 2 * 0.9174) * 0.1, 1e-12);
    EXPECT_LT(q[4][South], 0);
}

// ---------------------------------------------------------------------------------------------
// The classic examples of United Nations (1983), Manual X, chapter III: Panama 1976 (model West)
// and Bangladesh 1974 (model South). Expected k(i), q(x) and t(x) are the printed results of the
// u5mr R package's README (myominnoo/u5mr, "u5mr_trussell" examples), an implementation
// independent of this one, given there to 7 significant digits, and its 5q0 from the
// Coale-Demeny tables (the same Guide tables as OlderTables). One 5q0 differs on purpose:
// Bangladesh both sexes 20-24 brackets q(2) = 0.2025674 with South both level 12, whose q(2)
// u5mr's copy has as 0.21022, a transposition of the published 0.20122 (PROVENANCE section B).
// With levels 11 (q(2) 0.21822, q(5) 0.26849) and 12 (0.20122, 0.24592) the hand interpolation
// gives 0.2477089 (u5mr: 0.2393985).

namespace {

struct SbhRow {
    long double women, born, dead;
};

// Finds columns by header name, so their order in the file is free. A file that cannot be opened,
// or that holds only a header, gives an empty list; a missing column, a short or blank line or a
// cell that is not a number throws.
std::vector<SbhRow> readSbh(const std::string& file, const std::string& bornCol, const std::string& deadCol) {
    std::ifstream in(std::string(KESTRUM_SHARED_DIR) + "/data/external/sbh-aggregated/" + file);
    std::vector<SbhRow> out;
    if (!in) return out;
    // Cuts at every comma, even inside quotes, so fields must not contain any. Enclosing quotes
    // are dropped, which turns "women" in quotes into the bare name used for the lookup.
    auto split = [](const std::string& line) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string x; std::getline(ss, x, ',');) {
            if (!x.empty() && x.front() == '"') x = x.substr(1, x.size() - 2);
            f.push_back(x);
        }
        return f;
    };
    std::string line;
    // The header must be consumed before the loop below, which would otherwise try to convert
    // column names to numbers.
    std::getline(in, line);
    const auto header = split(line);
    std::map<std::string, std::size_t> col;
    for (std::size_t i = 0; i < header.size(); ++i) col[header[i]] = i;
    while (std::getline(in, line)) {
        const auto f = split(line);
        out.push_back({std::stold(f.at(col.at("women"))), std::stold(f.at(col.at(bornCol))),
                       std::stold(f.at(col.at(deadCol)))});
    }
    return out;
}

struct Example {
    const char* label;
    const char* file;
    const char* born;
    const char* dead;
    ModelFamily family;
    // Indexed by age group, 0 for 15-19 up to 6 for 45-49. At index 3 q and q5 are equal in each
    // example, because women aged 30-34 give q(5) directly and matching has nothing to convert.
    double k[7], q[7], t[7], q5[7];
};

const Example Examples[] = {
    {"Bangladesh 1974, both sexes, South", "bangladesh.csv", "child_born", "child_dead", South,
     {0.9170244, 0.9954643, 0.9906944, 1.0075009, 1.0293505, 1.0094877, 0.9972749},
     {0.1701195, 0.2025674, 0.2113089, 0.2298787, 0.2468466, 0.2660245, 0.2829853},
     {1.179512, 2.573340, 4.591300, 6.972056, 9.601908, 12.426746, 15.521768},
     {0.2936809, 0.2477089, 0.2298161, 0.2298787, 0.2291742, 0.2373407, 0.2391827}},
    {"Bangladesh 1974, male, South", "bangladesh.csv", "male_born", "male_dead", South,
     {0.9105728, 0.9956980, 0.9923244, 1.0092759, 1.0311249, 1.0111377, 0.9987376},
     {0.1786314, 0.2104482, 0.2222541, 0.2379408, 0.2530437, 0.2674528, 0.2771057},
     {1.192502, 2.579408, 4.579127, 6.935584, 9.538031, 12.341232, 15.432413},
     {0.3006920, 0.2555678, 0.2412141, 0.2379408, 0.2356174, 0.2400522, 0.2361607}},
    {"Bangladesh 1974, female, South", "bangladesh.csv", "female_born", "female_dead", South,
     {0.9238170, 0.9952065, 0.9889674, 1.0056231, 1.0274741, 1.0077431, 0.9957282},
     {0.1609429, 0.1943172, 0.1997415, 0.2213302, 0.2400790, 0.2644352, 0.2898532},
     {1.165826, 2.566995, 4.604250, 7.010693, 9.669503, 12.517197, 15.616267},
     {0.2857318, 0.2394660, 0.2177052, 0.2213302, 0.2221657, 0.2342938, 0.2425051}},
    {"Panama 1976, both sexes, West", "panama.csv", "child_born", "child_dead", West,
     {1.0664294, 1.0404542, 0.9937778, 1.0041775, 1.0221369, 1.0099799, 1.0021669},
     {0.07658380, 0.05137070, 0.06517946, 0.07178590, 0.09670918, 0.10881831, 0.13087434},
     {1.048001, 2.364852, 4.314966, 6.636520, 9.194406, 11.924192, 14.855814},
     {0.10681851, 0.05824125, 0.07022363, 0.07178590, 0.08856392, 0.09364872, 0.10329620}},
    {"Panama 1976, male, West", "panama.csv", "male_born", "male_dead", West,
     {1.1028540, 1.0394544, 0.9850075, 0.9938784, 1.0109014, 0.9983923, 0.9908787},
     {0.09521042, 0.05799854, 0.07073958, 0.07573630, 0.10214683, 0.12014862, 0.13078712},
     {0.9648135, 2.3270195, 4.3919097, 6.8621158, 9.5808416, 12.4282225, 15.3637414},
     {0.13193006, 0.06559956, 0.07600789, 0.07573630, 0.09378708, 0.10404412, 0.10386235}},
    {"Panama 1976, female, West", "panama.csv", "female_born", "female_dead", West,
     {1.027639, 1.041099, 1.002714, 1.014781, 1.033741, 1.021957, 1.013832},
     {0.05893272, 0.04403690, 0.05943267, 0.06758414, 0.09082286, 0.09647958, 0.13093046},
     {1.136167, 2.407031, 4.238697, 6.406109, 8.796807, 11.404035, 14.331051},
     {0.08250300, 0.05003973, 0.06427108, 0.06758414, 0.08287914, 0.08246445, 0.10226980}},
};

}  // namespace

TEST(IndirectEstimates, ManualXExamplesAgreeWithPublishedResults) {
    for (const Example& ex : Examples) {
        SCOPED_TRACE(ex.label);
        const auto rows = readSbh(ex.file, ex.born, ex.dead);
        // The skip leaves the whole test, so the first file without rows also ends the examples
        // that would follow it.
        if (rows.empty()) GTEST_SKIP() << "no " << ex.file << " under " << KESTRUM_SHARED_DIR;
        // Must stop the test before the loop below, which reads rows 0 to 6 unchecked.
        ASSERT_EQ(rows.size(), 7u);
        AgeGroupValues D{}, P{};
        for (int i = 0; i < 7; ++i) {
            D[i] = rows[i].dead / rows[i].born;
            P[i] = rows[i].born / rows[i].women;
        }
        AgeFamilyGrid q = filled(-7), t = filled(-7);
        bool err = false;
        // D is dead per child born and P is children born per woman, so the two ratios compare the
        // mean parity of 15-19 with 20-24, and of 20-24 with 25-29. The same pair must go to the
        // time location.
        multipliersByAge(q, D, P[0] / P[1], P[1] / P[2], MeanAgeOfChildbearing, err);
        timeLocationByAge(t, P[0] / P[1], P[1] / P[2]);
        EXPECT_FALSE(err);
        AgeFamilyGrid q5 = filled(-7), q1 = filled(-7);
        // The sex code comes from the column name: 1 for male, 2 for female, 0 for anything else.
        // A renamed column in Examples would quietly select both sexes.
        const int sex = std::string(ex.born) == "male_born" ? 1 : std::string(ex.born) == "female_born" ? 2 : 0;
        // Matching reads the q just estimated, so it has to follow multipliersByAge. For
        // Bangladesh, both sexes, 20-24: (0.21822 - 0.2025674) / (0.21822 - 0.20122) = 0.92074 of
        // the way from level 11 to 12, hence 5q0 = 0.26849 - 0.92074·(0.26849 - 0.24592) =
        // 0.2477089.
        matchLifeTables(q, q5, q1, true, sex, 2);
        for (int i = 0; i < 7; ++i) {
            SCOPED_TRACE(::testing::Message() << "age group " << i);
            const double k = static_cast<double>(q[i][ex.family] / D[i]);
            // Tolerances are relative because the expected values run from about 0.04 to above 15
            // and are printed to a fixed number of significant digits.
            EXPECT_NEAR(k, ex.k[i], 2e-6 * ex.k[i]);
            EXPECT_NEAR(static_cast<double>(q[i][ex.family]), ex.q[i], 2e-6 * ex.q[i]);
            EXPECT_NEAR(static_cast<double>(t[i][ex.family]), ex.t[i], 2e-6 * ex.t[i]);
            EXPECT_NEAR(static_cast<double>(q5[i][ex.family]), ex.q5[i], 3e-6 * ex.q5[i]);
        }
    }
}
