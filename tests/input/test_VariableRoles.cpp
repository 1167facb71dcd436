// Roles of the file's variables: automatic placement by name and soundex, the command-line
// mapping, and the analysis kinds that sets of mapped roles allow.
#include <gtest/gtest.h>

#include "input/VariableRoles.h"

using namespace kestrum;
using namespace kestrum::input;

namespace {

// Each column differs only in its name. The false third argument is the flag that the Words
// columns further down set to true, so these columns do not count as text. The order of the names
// is the column order, which the placement and matching tests depend on.
std::vector<FileVariable> variables(std::initializer_list<const char*> names) {
    std::vector<FileVariable> v;
    for (const char* n : names) v.emplace_back(n, "", false, 1, -99, -99, -99, std::vector<std::pair<int, std::string>>{});
    return v;
}

// Takes role numbers counted from 1 and fills the slot one lower: roles({1, 4}) sets slots 0 and 3
// and leaves the rest NotMapped. A role of 0 would become a huge index after the cast.
RoleColumns roles(std::initializer_list<int> mapped) {
    RoleColumns t;
    t.fill(NotMapped);
    for (int r : mapped) t[static_cast<std::size_t>(r - 1)] = r;
    return t;
}

}  // namespace

// Ashcraft shows that h does not part two letters of one code: s and c give a single 2, then r and
// f give 61. In Tymczak c and z merge, but the vowel before k lets 2 count again, hence T522. An
// empty name has an empty code, not a padded one.
TEST(VariableRoles, Soundex) {
    struct Row {
        const char* name;
        const char* code;
    } rows[] = {{"WGT", "W230"}, {"WEIGHT", "W230"}, {"STRAT", "S363"}, {"STRATUM", "S363"}, {"SEXO", "S200"},
                {"SEX", "S200"}, {"", ""},        {"Ashcraft", "A261"}, {"Tymczak", "T522"}};
    for (const Row& row : rows) EXPECT_EQ(soundex(row.name), row.code) << row.name;
}

TEST(VariableRoles, PlacementByName) {
    auto slots = placeVariables(variables({"V005", "V021", "V022", "V008", "B3", "B5", "B7", "B4"}));
    // Slots follow the roles, not the file: V021 comes before V022 in the input but lands after
    // it. Roles without a column hold an empty string.
    const std::array<std::string, NumVariableRoles> expected = {"V005", "V022", "V021", "V008", "B3", "B5", "B7", "",
                                                                "",     "",     "",     "",     "",   "",   "B4"};
    EXPECT_EQ(slots, expected);
    // soundex places abbreviations; the later of two candidates wins.
    slots = placeVariables(variables({"WGT", "STRAT", "CLUSTR", "V005", "WEIGHT"}));
    // WGT, V005 and WEIGHT all compete for this role, and the last in file order takes it.
    EXPECT_EQ(slots[roleWeight], "WEIGHT");
    EXPECT_EQ(slots[roleStratum], "STRAT");
    EXPECT_EQ(slots[roleCluster], "CLUSTR");
    EXPECT_EQ(slots[roleCurrentAge], "");
}

TEST(VariableRoles, PlacementPrefersAColumnWhoseCasesHoldNumbers) {
    // Labels exported as words ("yes"/"no" under b5) give every case a missing status; the
    // codes of the same variable, or another candidate with numbers, take the role instead.
    enum Kind { Codes, Words, Blank };
    struct Var {
        const char* name;
        Kind kind;
    };
    struct Row {
        const char* label;
        // In file order, which decides between equals.
        std::vector<Var> vars;
        int role;
        const char* placed;
    } rows[] = {
        {"words give way to their coded twin", {{"b5", Words}, {"b4", Words}, {"b5_code", Codes}}, roleAlive, "b5_code"},
        {"the twin may come first", {{"B4_code", Codes}, {"b4", Words}}, roleFactor, "B4_code"},
        {"a blank column gives way too", {{"b7", Blank}, {"b7_code", Codes}}, roleAgeAtDeath, "b7_code"},
        {"the last of two twins", {{"b5", Words}, {"b5_a", Codes}, {"b5_b", Codes}}, roleAlive, "b5_b"},
        {"a twin without numbers does not", {{"b5", Words}, {"b5_code", Blank}}, roleAlive, "b5"},
        {"a name that only begins alike is no twin", {{"b5", Words}, {"b5code", Codes}, {"b50_x", Codes}}, roleAlive, "b5"},
        {"codes keep their place before words", {{"V005", Codes}, {"WEIGHT", Words}}, roleWeight, "V005"},
        {"later codes replace earlier words", {{"V005", Words}, {"WEIGHT", Codes}}, roleWeight, "WEIGHT"},
        {"the later of two with codes", {{"V005", Codes}, {"WEIGHT", Codes}}, roleWeight, "WEIGHT"},
        {"codes already placed stay", {{"b5", Codes}, {"b5_code", Codes}}, roleAlive, "b5"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::vector<FileVariable> vars;
        for (const Var& v : row.vars) {
            vars.emplace_back(v.name, "", v.kind == Words, 1, -99, -99, -99, std::vector<std::pair<int, std::string>>{});
            // Blank leaves both this and the text flag false, so it differs from Words yet loses
            // to Codes in the same way.
            vars.back().holdsNumbers = v.kind == Codes;
        }
        // A twin is the placed name, an underscore and more, with case ignored. It steps in only
        // when the placed column lacks numbers, whereas a later candidate by name also replaces
        // one that has them.
        EXPECT_EQ(placeVariables(vars)[static_cast<std::size_t>(row.role)], row.placed);
    }
}

TEST(VariableRoles, CommandLineNames) {
    RoleVariableNames names;
    names[roleWeight] = "V005";
    names[roleFactor] = "B4_CODE";
    names[roleCluster] = "NOSUCH";
    const RoleColumns t = matchNamesToTranslation(names, variables({"caseid", "v005", "b4_code", "V005"}));
    // Columns count from 0 and case is ignored, so v005 at 1 wins over the exact V005 at 3: the
    // first match is kept here, unlike in placement.
    EXPECT_EQ(t[roleWeight], 1);
    EXPECT_EQ(t[roleFactor], 2);
    // An unknown name gives the same result as a role left unnamed.
    EXPECT_EQ(t[roleCluster], NotMapped);
    EXPECT_EQ(t[roleStratum], NotMapped);
}

TEST(VariableRoles, AnalysisKinds) {
    struct Row {
        const char* label;
        RoleColumns mapped;
        // Empty when the roles allow no analysis.
        std::optional<AnalysisKind> analysis;
        std::optional<TotalOrGender> genderless;
    } rows[] = {
        {"full birth history", roles({1, 2, 3, 4, 5, 6, 7}), FBH, std::nullopt},
        {"full and summary roles", roles({1, 2, 3, 4, 5, 6, 7, 9, 11, 12, 13, 14}), FBH, std::nullopt},
        {"age of woman, boys' columns", roles({1, 2, 3, 4, 9, 11, 13}), AOW, TotalInBoys},
        {"age of woman, both sexes", roles({1, 2, 3, 4, 9, 11, 12, 13, 14}), AOW, BothSexes},
        {"time since first birth, girls' columns", roles({1, 2, 3, 4, 10, 12, 14}), TSFB, TotalInGirls},
        {"no interview date", roles({1, 2, 3, 5, 6, 7}), std::nullopt, std::nullopt},
        {"sample roles only", roles({1, 2, 3, 4}), std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const auto a = analysisForRoles(row.mapped);
        // Stops the test on a mismatch, so past the next line both optionals hold a value and can
        // be dereferenced.
        ASSERT_EQ(a.has_value(), row.analysis.has_value());
        if (!a) continue;
        EXPECT_EQ(a->analysis, *row.analysis);
        // Compared as optionals, so a full birth history must also leave this empty.
        EXPECT_EQ(a->genderless, row.genderless);
    }
}
