// The settings record: start values, its text functions, the input kind of a file name and the
// recognition of a sex factor from value labels.
#include <gtest/gtest.h>

#include "core/RunSettings.h"

using namespace kestrum;

namespace {

// Builds settings whose single mapped role is the factor, with one value per label in the order
// given: {"Urban", "Rural"} becomes code 1 for Urban and code 2 for Rural.
RunSettings withFactorLabels(std::initializer_list<const char*> labels) {
    RunSettings cs;
    cs.varTranslation.fill(NotMapped);
    cs.varTranslation[roleFactor] = 3;
    int v = 1;
    // Braces evaluate left to right, so the text code is taken before v++ moves on; with
    // parentheses the order would be open and text and number could differ.
    for (const char* l : labels) cs.thisValueList.push_back({std::to_string(v), v++, l, false});
    cs.maxValueLabels = static_cast<int>(cs.thisValueList.size());
    return cs;
}

}  // namespace

TEST(RunSettings, PrepareControlSetSetsStartValues) {
    RunSettings cs;
    cs.prepareControlSet();
    EXPECT_EQ(cs.topValue, 1);
    EXPECT_EQ(cs.bottomValue, 2);
    EXPECT_EQ(cs.totalValue, 0);
    EXPECT_EQ(cs.maxErrors, 60);
    EXPECT_EQ(cs.maxWarnings, 20);
    EXPECT_EQ(cs.lagrangeMatch, Match5q0);
    EXPECT_EQ(cs.subGroupIndex, -9);
    EXPECT_TRUE(cs.cebsIsAge);
    EXPECT_TRUE(cs.printFormats.empty());
    // The first five groups map to themselves; 0 in the remaining places assigns no group.
    const std::array<std::int16_t, 10> recode = {1, 2, 3, 4, 5, 0, 0, 0, 0, 0};
    EXPECT_EQ(cs.recodeWealth, recode);
}

// The extension is matched without regard to case and sought in the last path component alone: the
// dot in "/data.d/noextension" belongs to a folder, so the kind stays AnyInput.
TEST(RunSettings, FiletypeReadByExtension) {
    struct Row {
        const char* name;
        InputFileKind kind;
    } rows[] = {
        {"/data/survey.Sav", SpssInput},   {"C:\\data\\book.xlsx", ExcelInput}, {"book.XLS", ExcelInput},
        {"list.txt", CsvInput},            {"births.csv", CsvInput},            {"/data/noextension", AnyInput},
        {"/data.d/noextension", AnyInput}, {"compressed.zsav", SpssInput},      {"", AnyInput},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RunSettings cs;
        cs.currentfileName = row.name;
        EXPECT_EQ(cs.filetypeRead(), row.kind);
    }
    RunSettings bad;
    // A known extension does not rescue a name holding a question mark: it throws instead of
    // returning SpssInput.
    bad.currentfileName = "what?.sav";
    EXPECT_THROW(bad.filetypeRead(), std::invalid_argument);
}

// Index 0 is the total and needs no value list; labels count from 1, so with two labels 3 is
// already out of range.
TEST(RunSettings, ReturnValueLabel) {
    RunSettings cs = withFactorLabels({"Urban", "Rural"});
    EXPECT_EQ(cs.returnValueLabel(0), "Total");
    EXPECT_EQ(cs.returnValueLabel(2), "Rural");
    EXPECT_THROW(cs.returnValueLabel(3), std::out_of_range);
    RunSettings empty;
    EXPECT_EQ(empty.returnValueLabel(0), "Total");
}

// One recognised label is enough, as the blank beside "mujeres" shows, but a longer label that
// merely contains a sex word does not count.
TEST(RunSettings, DiscoverIfFactorIsSex) {
    EXPECT_TRUE(withFactorLabels({"Boys", "Girls"}).discoverIfFactorIsSex());
    EXPECT_TRUE(withFactorLabels({"", "mujeres"}).discoverIfFactorIsSex());
    EXPECT_FALSE(withFactorLabels({"Male child", "Female child"}).discoverIfFactorIsSex());
    RunSettings unmapped = withFactorLabels({"Boys", "Girls"});
    unmapped.varTranslation[roleFactor] = NotMapped;
    EXPECT_FALSE(unmapped.discoverIfFactorIsSex());
}

// One record is reused, so each field must be set before its text is asked for; RhsEstimation and
// match type 3 give an empty text.
TEST(RunSettings, TextFunctions) {
    RunSettings cs;
    cs.directEstimationType = RhsEstimation;
    EXPECT_EQ(cs.estimationTypeString(), "");
    cs.directEstimationType = DhsEstimation;
    EXPECT_EQ(cs.estimationTypeString(), "DHS type synthetic cohort");
    cs.ltMatchType = 3;
    EXPECT_EQ(cs.lifeTableTypeString(), "");
    cs.ltMatchType = 0;
    EXPECT_EQ(cs.lifeTableTypeString(), "UN 2011, v1.3");
    cs.stratifiedVariance = false;
    EXPECT_EQ(cs.varianceTypeString(), "Stratfication not used for variance estimates");
    cs.periodsBeforeSurvey = true;
    EXPECT_EQ(cs.periodTypeString(), "Periods are based in years before the survey");
    cs.analysisToDo = AOW;
    EXPECT_EQ(cs.analysisTypeString(), "Classification by age of woman");
}
