// Wealth groups of births: n-tiles of equal full-sample weight among the births exposed in a
// period, the recode table, the detection of decimal scores and the generated labels.
#include <gtest/gtest.h>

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
        state.records.push_back(birth(1392, 1370, false, 0, weights[i]));
        state.records.back().dwealth = scores[i];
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
    assignWealthNtiles(state, 2015, 5, 1, true, 5);
    EXPECT_EQ(groups(state), (std::vector<int>{3, 1, 2, 5, 4}));
}

TEST(WealthNtiles, GroupRisesAtMostOnePerBirth) {
    // The first birth alone passes the limit 7 of the total 14, so group 1 stays empty.
    RunState state = birthsWithScores({1, 2, 3, 4, 5}, {10, 1, 1, 1, 1});
    assignWealthNtiles(state, 2015, 5, 1, true, 2);
    EXPECT_EQ(groups(state), (std::vector<int>{2, 2, 2, 2, 2}));
}

TEST(WealthNtiles, TiesKeepFileOrderAndOutsidersGetNoGroup) {
    RunState state = birthsWithScores({2, 2, 2, 2}, {1, 1, 1, 1});
    state.records.push_back(birth(1392, 1000, false, 0));  // born long before the window
    state.records.back().factor = 4;
    assignWealthNtiles(state, 2015, 5, 1, true, 2);
    EXPECT_EQ(groups(state), (std::vector<int>{1, 1, 2, 2, 0}));
    // Calendar windows: none of these births is exposed in 1990-1994.
    assignWealthNtiles(state, 1990, 5, 1, false, 2);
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
        assignWealthNtiles(state, 2015, 5, 1, true, 5);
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
    // Every record counts, and only a value with a fraction or a negative value is a score: a
    // whole code above ten (strata, states) or a missing value (no score) is none.
    const double noScore = std::nan("");
    struct Row {
        const char* label;
        std::size_t at;
        double score;
        bool mapped, decimal;
    } rows[] = {
        {"whole scores", 3, 3.0, true, false},
        {"a fraction", 3, 3.25, true, true},
        {"a code above ten", 3, 12, true, false},
        {"a negative whole score", 3, -128996, true, true},
        {"fraction within tolerance", 3, 3.0004, true, false},
        {"a missing value first", 0, noScore, true, false},
        {"a fraction past the first sixteen records", 19, 99.5, true, true},
        {"no factor", 3, 3.25, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunState state = birthsWithScores(std::vector<double>(20, 3.0), std::vector<double>(20, 1));
        state.records[row.at].dwealth = row.score;
        RunSettings& cs = state.settings;
        cs.varTranslation[roleFactor] = row.mapped ? 4 : NotMapped;
        detectDecimalWealth(cs, state.records);
        EXPECT_EQ(cs.hasWealth, row.mapped);
        EXPECT_EQ(cs.decimalWealth, row.decimal);
    }
}

TEST(WealthNtiles, BirthsWithoutAScoreAreNotRanked) {
    // A missing score used to enter the ranking (as -99, the poorest of all); now the birth
    // counts for the total only and the others share the groups.
    RunState state = birthsWithScores({2, 1, std::nan(""), 4, 3}, {1, 1, 1, 1, 1});
    assignWealthNtiles(state, 2015, 5, 1, true, 2);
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
