// The names of result files and sheets: the sheet name of every output kind, the file names
// of a save (labels from the data made safe and cut short) and the folder a save goes to.
#include <gtest/gtest.h>

#include <filesystem>

#include "ResultsFixture.h"
#include "TempFolder.h"
#include "output/OutputNames.h"
#include "output/SaveDispatch.h"
#include "output/TextCodec.h"

using namespace kestrum;
using namespace kestrum::output;
using kestrum::testing::surveyWithResults;

TEST(OutputNames, SheetNames) {
    RunSettings cs;
    cs.periodsBeforeSurvey = true;
    EXPECT_EQ(outputSheetName(3, "", cs), "Raw_SimpleFBH_TSS");
    EXPECT_EQ(outputSheetName(4, "", cs), "CEBCS_Table");
    EXPECT_EQ(outputSheetName(6, "", cs), "_SimpleFBH_TSS");
    cs.calculationType = RatioCalculation;
    cs.periodsBeforeSurvey = false;
    EXPECT_EQ(outputSheetName(2, "", cs), "CME_RatioFBH_CY");
    cs.calculationType = WealthCalculation;
    cs.analysisToDo = TSFB;
    EXPECT_EQ(outputSheetName(1, "", cs), "Presentation_Inequity_S_TSFB");
    EXPECT_EQ(outputSheetName(1, "Pres", cs), "Pres_Inequity_S_TSFB");
    for (int kind = 0; kind <= 7; ++kind)
        for (auto calc : {SimpleCalculation, RatioCalculation, WealthCalculation})
            for (auto analysis : {FBH, AOW, TSFB}) {
                cs.calculationType = calc;
                cs.analysisToDo = analysis;
                EXPECT_LE(outputSheetName(kind, "", cs).size(), 28u);
            }
}

TEST(OutputNames, FileNames) {
    RunSettings cs;
    cs.currentSurveyLabel = "  Survey2014 ";
    cs.periodsBeforeSurvey = true;
    cs.subGroupVarName = "SEX";
    cs.subGroupVarLabel = "Sex of child";
    // No output folder and no data file: the folder the program runs in, named in full.
    const std::string here = std::filesystem::current_path().string() + "/";
    EXPECT_EQ(outputFileName("", cs, false, 3, "XLSX"), here + "Survey2014Raw_SimpleFBH_TSS FBH DHS YBS SEXSex of child.XLSX");
    EXPECT_EQ(outputFileName("", cs, true, 3, "XLSX"), here + "Survey2014_Multiple FBH DHS YBS SEXSex of child.XLSX");
    EXPECT_EQ(outputFileName("given.xlsx", cs, true, 3, "XLSX"), "given.xlsx");
    struct Row {
        const char* name;
        const char* label;
        const char* factorPart;
    } rows[] = {
        {"WIND", "Generated wealth index", "WINDGenerated wealth index"},
        {"sex", "SEX", "sex"},
        {"REGIONS", "Region", "REGIONS"},
        {"", "", "NoFactor"},
        {"V0/25", "a..b\\c", "V0_25a_b_c"},  // labels from the data never leave the folder
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        cs.subGroupVarName = row.name;
        cs.subGroupVarLabel = row.label;
        const std::string name = outputFileName("", cs, false, 2, "XLSX");
        EXPECT_EQ(name.substr(name.rfind(' ') == std::string::npos ? 0 : name.find("YBS ") + 4),
                  std::string(row.factorPart) + ".XLSX");
    }
    cs.currentSurveyLabel = "../up/../../x";
    cs.saveFolder = "/tmp/out";
    cs.subGroupVarName.clear();
    EXPECT_EQ(outputFileName("", cs, false, 7, "R"), "/tmp/out/__up_____xLagrange5q0_SimpleFBH_TSS FBH DHS YBS NoFactor.R");
}

// A 300-character factor label from a label file went into the R script's name: too long for
// any file system, the save stopped with no reason given. Labels are cut to a length that
// leaves every name of the save within 255 bytes, at a character boundary.
TEST(OutputNames, LongLabelsAreCutToANameEveryFileSystemTakes) {
    const std::string e = "\xC3\xA9";  // é, two bytes
    std::string accents;
    for (int i = 0; i < 150; ++i) accents += e;
    struct Row {
        const char* label;
        std::string survey, name, varLabel;
    } rows[] = {
        {"a long factor label", "Zedland 2015 5 ", "REGION", std::string(300, 'r')},
        {"a long factor label of two-byte characters", "Zedland 2015 5 ", "REG", accents},
        {"a long factor name", "Zedland 2015 5 ", std::string(300, 'N'), "label"},
        {"a long survey label", std::string(300, 's'), "REGION", "Region"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunState state = surveyWithResults({5});
        RunSettings& cs = state.settings;
        testfiles::TempDir dir;
        cs.saveFolder = dir.path();
        cs.currentSurveyLabel = row.survey;
        cs.subGroupVarName = row.name;
        cs.subGroupVarLabel = row.varLabel;
        cs.defaultSaveType = CsvOutput;  // the longest names: the workbook's and the sheet's
        cs.produceSB = true;
        cs.printFormats = {};
        for (auto k : {PresentationSheets, DatabaseLayoutSheets, RawSheets, DocumentationSheets, LagrangeRScript}) cs.printFormats.include(k);
        ASSERT_EQ(saveResults(state, {}), SaveOutcome::Saved);
        std::vector<std::string> names = cs.filesWritten;
        names.push_back(cs.rFilename);
        for (const std::string& n : names) {
            const std::string file = std::filesystem::path(n).filename().string();
            EXPECT_LE(file.size(), 255u) << file;
            EXPECT_EQ(text::validUtf8(file), file);
            EXPECT_TRUE(std::filesystem::exists(n)) << n;
        }
    }
}

// Saves go to the output folder setting, else beside the data file (also after the open moved
// its name to repfilename), always as an absolute folder.
TEST(OutputNames, OutputFolderIsTheSettingElseTheDataFilesFolder) {
    const std::string here = std::filesystem::current_path().string();
    struct Row {
        const char* label;
        const char* saveFolder;
        const char* current;
        const char* rep;
        std::string want;
    } rows[] = {
        {"setting", "/data/out", "/surveys/zz.csv", "", "/data/out/"},
        {"setting with its slash", "/data/out/", "", "", "/data/out/"},
        {"relative setting", "out", "", "", here + "/out/"},
        {"data file being opened", "", "/surveys/zz.csv", "/old/yy.csv", "/surveys/"},
        {"data file opened before", "", "", "/surveys/a/../zz.csv", "/surveys/"},
        {"data file in the running folder", "", "zz.csv", "", here + "/"},
        {"relative data file", "", "sub/zz.csv", "", here + "/sub/"},
        {"nothing", "", "", "", here + "/"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunSettings cs;
        cs.saveFolder = row.saveFolder;
        cs.currentfileName = row.current;
        cs.repfilename = row.rep;
        EXPECT_EQ(outputFolder(cs), row.want);
    }
}
