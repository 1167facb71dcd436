// The settings record: start values, its text functions, the input kind of a file name and the
// recognition of a sex factor from value labels.
#include <gtest/gtest.h>

#include "core/controlset.h"

using namespace kestrum;

namespace {

controlset withFactorLabels(std::initializer_list<const char*> labels) {
    controlset cs;
    cs.varTranslation.fill(NotMapped);
    cs.varTranslation[roleFactor] = 3;
    int v = 1;
    for (const char* l : labels) cs.ThisValueList.push_back({std::to_string(v), v++, l, false});
    cs.MaxValueLabels = static_cast<int>(cs.ThisValueList.size());
    return cs;
}

}  // namespace

TEST(controlset, PrepareControlSetSetsStartValues) {
    controlset cs;
    cs.PrepareControlSet();
    EXPECT_EQ(cs.TopValue, 1);
    EXPECT_EQ(cs.BottomValue, 2);
    EXPECT_EQ(cs.TotalValue, 0);
    EXPECT_EQ(cs.MaxErrors, 60);
    EXPECT_EQ(cs.MaxWarnings, 20);
    EXPECT_EQ(cs.MonthOfSurvey, 6);
    EXPECT_EQ(cs.LagrangeMatch, tMatch5q0);
    EXPECT_EQ(cs.iSubGroupIndex, -9);
    EXPECT_TRUE(cs.CEBSIsAge);
    EXPECT_TRUE(cs.PrintFormats.empty());
    const std::array<std::int16_t, 10> recode = {1, 2, 3, 4, 5, 0, 0, 0, 0, 0};
    EXPECT_EQ(cs.RecodeWealth, recode);
}

TEST(controlset, FiletypeReadByExtension) {
    struct Row {
        const char* name;
        tDataIfile kind;
    } rows[] = {
        {"/data/survey.Sav", ifSPSS},   {"C:\\data\\book.xlsx", ifExcel}, {"book.XLS", ifExcel},
        {"list.txt", ifCSV},            {"births.csv", ifCSV},            {"/data/noextension", ifAll},
        {"/data.d/noextension", ifAll}, {"compressed.zsav", ifSPSS},      {"", ifAll},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        controlset cs;
        cs.currentfileName = row.name;
        EXPECT_EQ(cs.FiletypeRead(), row.kind);
    }
    controlset bad;
    bad.currentfileName = "what?.sav";
    EXPECT_THROW(bad.FiletypeRead(), std::invalid_argument);
}

TEST(controlset, ReturnValueLabel) {
    controlset cs = withFactorLabels({"Urban", "Rural"});
    EXPECT_EQ(cs.ReturnValueLabel(0), "Total");
    EXPECT_EQ(cs.ReturnValueLabel(2), "Rural");
    EXPECT_THROW(cs.ReturnValueLabel(3), std::out_of_range);
    controlset empty;
    EXPECT_EQ(empty.ReturnValueLabel(0), "Total");
}

TEST(controlset, DiscoverIfFactorIsSex) {
    EXPECT_TRUE(withFactorLabels({"Boys", "Girls"}).DiscoverIfFactorIsSex());
    EXPECT_TRUE(withFactorLabels({"", "mujeres"}).DiscoverIfFactorIsSex());
    EXPECT_FALSE(withFactorLabels({"Male child", "Female child"}).DiscoverIfFactorIsSex());
    controlset unmapped = withFactorLabels({"Boys", "Girls"});
    unmapped.varTranslation[roleFactor] = NotMapped;
    EXPECT_FALSE(unmapped.DiscoverIfFactorIsSex());
}

TEST(controlset, TextFunctions) {
    controlset cs;
    cs.DirectEstimationType = etRHS;
    EXPECT_EQ(cs.EstimationTypeString(), "");
    cs.DirectEstimationType = etDHS;
    EXPECT_EQ(cs.EstimationTypeString(), "DHS type synthetic cohort");
    cs.LTMatchType = 3;
    EXPECT_EQ(cs.LifeTableTypeString(), "");
    cs.LTMatchType = 0;
    EXPECT_EQ(cs.LifeTableTypeString(), "UN 2011, v1.3");
    cs.StratifiedVariance = false;
    EXPECT_EQ(cs.VarianceTypeString(), "Stratfication not used for variance estimates");
    cs.LastYearDHS = true;
    EXPECT_EQ(cs.PeriodTypeString(), "Periods are based in years before the survey");
    cs.AnalysisToDo = AOW;
    EXPECT_EQ(cs.AnalysisTypeString(), "Classification by age of woman");
}
