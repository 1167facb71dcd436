// Wealth groups of births: n-tiles of equal full-sample weight among the births exposed in a
// period, the recode table, the detection of decimal scores and the generated labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/RunState.h"
#include "core/WealthGroups.h"
#include "fixtures.h"

using namespace kestrum;
using kestrum::testing::birth;

namespace {

/// Births of the latest five-year window with the given scores and weights.
RunState birthsWithScores(std::vector<double> scores, std::vector<double> weights) {
    RunState state;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        CaseRecord b = birth(1392, 1370, false, 0, weights[i]);
        b.score = scores[i];
        state.records.push_back(b);
    }
    return state;
}

std::vector<int> groups(const RunState& state) {
    std::vector<int> g;
    for (const CaseRecord& c : state.records) g.push_back(c.factor);
    return g;
}

}  // namespace

TEST(WealthNtiles, EqualWeightsFollowTheScores) {
    RunState state = birthsWithScores({3, 1, 2, 5, 4}, {1, 1, 1, 1, 1});
    assignWealthNtiles(state.records, state.settings, 2015, 5, 1, true, 5);
    EXPECT_EQ(groups(state), (std::vector<int>{3, 1, 2, 5, 4}));
}

TEST(WealthNtiles, GroupRisesAtMostOnePerBirth) {
    // The first birth alone passes the limit 7 of the total 14, so group 1 stays empty.
    RunState state = birthsWithScores({1, 2, 3, 4, 5}, {10, 1, 1, 1, 1});
    assignWealthNtiles(state.records, state.settings, 2015, 5, 1, true, 2);
    EXPECT_EQ(groups(state), (std::vector<int>{2, 2, 2, 2, 2}));
}

TEST(WealthNtiles, TiesKeepFileOrderAndOutsidersGetNoGroup) {
    RunState state = birthsWithScores({2, 2, 2, 2}, {1, 1, 1, 1});
    CaseRecord early = birth(1392, 1000, false, 0);  // born long before the window
    early.factor = 4;
    state.records.push_back(early);
    assignWealthNtiles(state.records, state.settings, 2015, 5, 1, true, 2);
    EXPECT_EQ(groups(state), (std::vector<int>{1, 1, 2, 2, 0}));
    // Calendar windows: none of these births is exposed in 1990-1994.
    assignWealthNtiles(state.records, state.settings, 1990, 5, 1, false, 2);
    EXPECT_EQ(groups(state), (std::vector<int>{0, 0, 0, 0, 0}));
}

TEST(WealthNtiles, RecodedGroups) {
    // Collapsed groups are numbered over those that exist: the inequity measures compare the
    // first and the last, and neither may be a group that the collapse left empty.
    struct Row {
        const char* label;
        std::array<std::int16_t, 10> recode;
        std::vector<int> groups;
        std::vector<std::string> labels;
    } rows[] = {
        {"1-2, 3-4, 5", {1, 1, 2, 2, 3, 0, 0, 0, 0, 0}, {1, 1, 2, 2, 3}, {"Ntile 1", "Ntile 2", "Ntile 3"}},
        {"codes with gaps", {2, 2, 4, 4, 7, 0, 0, 0, 0, 0}, {1, 1, 2, 2, 3}, {"Ntile 2", "Ntile 4", "Ntile 7"}},
        {"the richest in no group", {1, 1, 2, 2, 0, 0, 0, 0, 0, 0}, {1, 1, 2, 2, 0}, {"Ntile 1", "Ntile 2"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunState state = birthsWithScores({1, 2, 3, 4, 5}, {1, 1, 1, 1, 1});
        RunSettings& cs = state.settings;
        cs.isWealthRecoded = true;
        cs.recodeWealth = row.recode;
        cs.numCreatedWealthGroups = 5;
        assignWealthNtiles(state.records, state.settings, 2015, 5, 1, true, 5);
        EXPECT_EQ(groups(state), row.groups);
        makeNtileLabels(cs);
        EXPECT_EQ(cs.maxValueLabels, static_cast<int>(row.labels.size()));
        std::vector<std::string> labels;
        for (int v = 1; v <= cs.maxValueLabels; ++v) labels.push_back(cs.returnValueLabel(v));
        EXPECT_EQ(labels, row.labels);
    }
    RunSettings cs;
    cs.isWealthRecoded = true;
    cs.recodeWealth = {1, 1, 2, 2, 3, 0, 0, 0, 0, 0};
    EXPECT_EQ(recodeWealthGroup(cs, 11), 11);
    cs.isWealthRecoded = false;
    EXPECT_EQ(recodeWealthGroup(cs, 4), 4);
}

TEST(WealthNtiles, DetectDecimalWealth) {
    // Every record counts and none decides alone: a factor holds scores when a tenth of its
    // values have a fraction or are negative, or when it has more different whole values than
    // groups. One such value among twenty codes once made the sex of the child a wealth score.
    // A whole code above ten (strata, states) or a missing value (no score) is no score.
    const double noScore = std::nan("");
    using Changes = std::vector<std::pair<std::size_t, double>>;
    Changes manyWholeValues, tooManyWholeValues;
    for (std::size_t i = 0; i < 255; ++i) manyWholeValues.push_back({i, static_cast<double>(i + 1)});
    tooManyWholeValues = manyWholeValues;
    tooManyWholeValues.push_back({255, 256});
    struct Row {
        const char* label;
        Changes changes;  // of records whose score is 3.0 otherwise
        bool mapped, decimal;
    } rows[] = {
        {"whole scores", {}, true, false},
        {"one fraction among twenty", {{3, 3.25}}, true, false},
        {"two fractions among twenty", {{3, 3.25}, {9, 1.5}}, true, true},
        {"a code above ten", {{3, 12}}, true, false},
        {"one negative whole value among twenty", {{3, -128996}}, true, false},
        {"two negative whole values among twenty", {{3, -128996}, {4, -20000}}, true, true},
        {"fractions within tolerance", {{3, 3.0004}, {4, 2.9996}}, true, false},
        {"a missing value first", {{0, noScore}}, true, false},
        {"fractions past the first sixteen records", {{17, 99.5}, {19, 0.5}}, true, true},
        {"as many different whole values as groups", manyWholeValues, true, false},
        {"more different whole values than groups", tooManyWholeValues, true, true},
        {"no factor", {{3, 3.25}, {9, 1.5}}, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::size_t n = 20;
        for (const auto& [at, score] : row.changes) n = std::max(n, at + 1);
        RunState state = birthsWithScores(std::vector<double>(n, 3.0), std::vector<double>(n, 1));
        for (const auto& [at, score] : row.changes) state.records.setScore(at, score);
        RunSettings& cs = state.settings;
        cs.varTranslation[roleFactor] = row.mapped ? 4 : NotMapped;
        detectDecimalWealth(state.diagnostics, cs, state.records);
        EXPECT_EQ(state.diagnostics.hasWealth, row.mapped);
        EXPECT_EQ(state.diagnostics.decimalWealth, row.decimal);
    }
}

TEST(WealthNtiles, TheFactorsKindIsLoggedWithItsReason) {
    struct Row {
        std::vector<double> values;
        const char* verdict;
    } rows[] = {
        {{1, 2, 2, -20000, 1, 2, 1, 2, 1, 2, 1}, "    Factor b4 read as group codes: 1 of its 11 values has decimals or is negative (a score needs a tenth), and 2 different whole values"},
        {{-12.5, 3.25, 2, 4}, "    Factor v191 read as wealth scores: 2 of its 4 values have decimals or are negative (a tenth or more make a score)"},
        {{}, "    Factor v191 has no value in any case read: no groups"},
    };
    for (const Row& row : rows) {
        FactorValueTally tally;
        for (double v : row.values) tally.add(v);
        const std::string name = std::string(row.verdict).find("b4") != std::string::npos ? "b4" : "v191";
        EXPECT_EQ(tally.verdict(name), row.verdict);
    }
    FactorValueTally ids;
    for (int v = 1000; v < 1300; ++v) ids.add(v);
    EXPECT_TRUE(ids.holdsScores());
    EXPECT_EQ(ids.verdict("hhid"),
              "    Factor hhid read as wealth scores: it has more than 255 different whole values, more than a factor can have groups");
}

TEST(WealthNtiles, BirthsWithoutAScoreAreNotRanked) {
    // A missing score used to enter the ranking (as -99, the poorest of all); now the birth
    // counts for the total only and the others share the groups.
    RunState state = birthsWithScores({2, 1, std::nan(""), 4, 3}, {1, 1, 1, 1, 1});
    assignWealthNtiles(state.records, state.settings, 2015, 5, 1, true, 2);
    EXPECT_EQ(groups(state), (std::vector<int>{1, 1, 0, 2, 2}));
}

TEST(WealthNtiles, GeneratedLabels) {
    RunSettings cs;
    cs.numCreatedWealthGroups = 3;
    makeNtileLabels(cs);
    EXPECT_EQ(cs.maxValueLabels, 3);
    EXPECT_EQ(cs.returnValueLabel(3), "Ntile 3");
    EXPECT_EQ(cs.thisValueList[1].valueString, "2");
    EXPECT_EQ(cs.subGroupVarName, "WIND");
    EXPECT_EQ(cs.subGroupVarLabel, "Generated wealth index");
}

TEST(WealthNtiles, WholeScoresEqualToTheirCodesStayScores) {
    // A record keeps no score of its own where the factor's value is its code; the groups a
    // window gives it must not become its score for the next window.
    RunState state;
    for (int score : {5000, 4000, 3000, 2000, 1000}) {
        CaseRecord b = birth(1392, 1370, false, 0, 1, 1, 1, score);
        b.score = score;
        state.records.push_back(b);
    }
    for (int window = 0; window < 2; ++window) {
        SCOPED_TRACE(window);
        assignWealthNtiles(state.records, state.settings, 2015, 5, 1, true, 5);
        EXPECT_EQ(groups(state), (std::vector<int>{5, 4, 3, 2, 1}));
    }
    for (std::size_t i = 0; i < state.records.size(); ++i) EXPECT_EQ(state.records.score(i), 5000.0 - 1000.0 * i);
}
