// How saved results name the factor: batch runs of a generated survey, read back from the
// saved files. A missing label never becomes data.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "../output/ReadBack.h"
#include "app/BatchStatus.h"
#include "app/SettingsStore.h"
#include "app/Workflow.h"
#include "output/SaveDispatch.h"
#include "surveygen.h"

using namespace kestrum;
using namespace kestrum::app;

namespace {

struct QuietView : SilentView {
    std::vector<std::string> messages;
    void message(const std::string& text) override { messages.push_back(text); }
};

struct NoStore : SettingsStore {
    void loadSettings(RunSettings& cs) override { cs.defaultPeriod = 5; }
    void writeLatestFileSaved(const std::string&) override {}
};

}  // namespace

// A text file has no variable labels: "Variable label is missing" went into the name of the
// files a save makes in the window ("... YBS v025Variable label is missing.XLSX"). The factor's
// name is its label there.
TEST(FactorLabels, FileNamesOfAFactorWithoutLabelHoldItsNameAlone) {
    surveygen::SurveySpec design;
    design.seed = 28;
    design.clusters = 20;
    design.strata = 4;
    design.birthsPerCluster = 60;
    readback::TempDir dir;
    const std::string csv = dir.file("births data.csv");
    surveygen::writeCsv(surveygen::generateSurvey(design), csv);
    const std::vector<std::string> args{
        "--Savfile:" + csv, "--Outfile:" + dir.file("births.xlsx"), "--Analysis:FBH", "--Weight:v005",
        "--Stratum:v022", "--Cluster:v021", "--DateInt:v008", "--DateBirth:b3", "--ChildAlive:b5", "--AgeDeath:b7",
        "--Period:5", "--Time:BEF", "--Factor:v025", "--PrintTypes:12", "--SurveyCountry:Zedland",
        "--SurveyYear:2015"};
    RunState state;
    QuietView view;
    NoStore store;
    Workflow roads(state, view, store, "");
    ASSERT_EQ(roads.start(args), BatchSaved) << (view.messages.empty() ? "" : view.messages.back());
    EXPECT_EQ(state.settings.subGroupVarLabel, "v025");

    // The window's saves: one workbook of every sheet, then one workbook per sheet.
    RunSettings& cs = state.settings;
    cs.fileFromCMDline = false;
    cs.saveFolder = dir.file("window");
    std::filesystem::create_directories(cs.saveFolder);
    for (bool oneWorkbook : {true, false}) {
        SCOPED_TRACE(oneWorkbook ? "one workbook" : "a workbook per sheet");
        cs.multisheet = oneWorkbook;
        ASSERT_EQ(output::saveResults(state, {}), output::SaveOutcome::Saved);
        ASSERT_FALSE(cs.filesWritten.empty());
        for (const std::string& name : cs.filesWritten) {
            const std::string file = std::filesystem::path(name).filename().string();
            EXPECT_EQ(file.find("label is missing"), std::string::npos) << file;
            EXPECT_EQ(file.substr(file.size() - 10), " v025.XLSX") << file;
            readback::XlsxPackage pkg(name);
            EXPECT_TRUE(pkg.ok()) << name;
        }
    }
}
