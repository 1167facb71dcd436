// How saved results name the factor: batch runs of a generated survey by residence and by sex,
// with and without a label file beside the data, read back from the saved workbook. Estimates
// by residence must never be filed under the sexes, and a missing label never becomes data.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <tuple>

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

/// Indicator, Variable and Value of a database-layout row.
using RowKey = std::tuple<std::string, std::string, std::string>;

/// The sheet of a saved workbook as rows of cells by column (A = 0).
std::map<int, std::map<int, std::string>> sheetRows(const readback::XlsxPackage& pkg, const std::string& prefix) {
    const std::vector<std::string> names = readback::xlsxSheetNames(pkg);
    const auto found = std::find_if(names.begin(), names.end(),
                                    [&](const std::string& n) { return n.rfind(prefix, 0) == 0; });
    std::map<int, std::map<int, std::string>> rows;
    if (found == names.end()) return rows;
    for (const auto& [ref, cell] : readback::xlsxCells(pkg, static_cast<int>(found - names.begin()) + 1)) {
        const std::size_t digits = ref.find_first_of("0123456789");
        int col = 0;
        for (std::size_t i = 0; i < digits; ++i) col = col * 26 + (ref[i] - 'A' + 1);
        rows[std::stoi(ref.substr(digits)) - 1][col - 1] = cell.value;
    }
    return rows;
}

/// The distinct (Indicator, Variable, Value) of the rows of one series type, in the order of
/// their first row.
std::vector<RowKey> distinctKeys(const std::map<int, std::map<int, std::string>>& rows, const std::string& seriesType) {
    std::vector<RowKey> keys;
    for (const auto& [r, cells] : rows) {
        if (r == 0 || !cells.count(10) || cells.at(10) != seriesType) continue;
        auto text = [&](int c) { return cells.count(c) ? cells.at(c) : std::string(); };
        const RowKey key{text(7), text(8), text(9)};
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
    return keys;
}

}  // namespace

// The optimal-summary rows of the database layout said Variable "Gender" and Values "Male" and
// "Female", and the ratios were gender ratios, whatever the factor: residence estimates landed
// in a database as estimates by sex. A file without labels filed them under "Variable label is
// missing". The rows now carry the factor's label (its name without one) and its groups'
// labels (their codes without them); only groups labelled as the two sexes keep the sex names.
TEST(FactorLabels, DatabaseLayoutRowsCarryTheFactorAndItsGroups) {
    surveygen::SurveyDesign design;
    design.seed = 28;
    design.clusters = 30;
    design.strata = 6;
    design.birthsPerCluster = 80;
    design.historyYears = 20;
    const surveygen::GeneratedSurvey survey = surveygen::generateSurvey(design);

    const std::string u5 = "Under-five Mortality Rate", imr = "Infant Mortality Rate";
    struct Row {
        const char* label;
        const char* factor;
        const char* labelFile;  // beside the data; empty: none
        std::string variable;   // of the five-year rows
        std::vector<RowKey> summaries;  // the distinct optimal-summary rows, in order
        RowKey fiveYearRatio;           // the five-year rows of the first group ratio
    } rows[] = {
        {"residence with labels", "v025", "[v025]\nLabel=Type of place of residence\n1=Urban\n2=Rural\n",
         "Type of place of residence",
         {{u5, "Type of place of residence", "Total"}, {u5, "Type of place of residence", "Urban"},
          {u5, "Type of place of residence", "Rural"}, {imr, "Type of place of residence", "Total"},
          {imr, "Type of place of residence", "Urban"}, {imr, "Type of place of residence", "Rural"},
          {"Neonatal Mortality Rate ratio", "Type of place of residence", "Urban/Rural"},
          {"Infant Mortality Rate ratio", "Type of place of residence", "Urban/Rural"},
          {"Under-five Mortality Rate ratio", "Type of place of residence", "Urban/Rural"},
          {"Child Mortality Rate ratio", "Type of place of residence", "Urban/Rural"}},
         {"Neonatal Mortality Rate ratio", "Type of place of residence", "Urban/Rural"}},
        {"residence without a label file: its name and codes", "v025", "", "v025",
         {{u5, "v025", "Total"}, {u5, "v025", "1"}, {u5, "v025", "2"}, {imr, "v025", "Total"}, {imr, "v025", "1"},
          {imr, "v025", "2"}, {"Neonatal Mortality Rate ratio", "v025", "1/2"},
          {"Infant Mortality Rate ratio", "v025", "1/2"}, {"Under-five Mortality Rate ratio", "v025", "1/2"},
          {"Child Mortality Rate ratio", "v025", "1/2"}},
         {"Neonatal Mortality Rate ratio", "v025", "1/2"}},
        {"a label file without the factor's label", "v025", "[v025]\n1=Urban\n2=Rural\n", "v025",
         {{u5, "v025", "Total"}, {u5, "v025", "Urban"}, {u5, "v025", "Rural"}, {imr, "v025", "Total"},
          {imr, "v025", "Urban"}, {imr, "v025", "Rural"}, {"Neonatal Mortality Rate ratio", "v025", "Urban/Rural"},
          {"Infant Mortality Rate ratio", "v025", "Urban/Rural"}, {"Under-five Mortality Rate ratio", "v025", "Urban/Rural"},
          {"Child Mortality Rate ratio", "v025", "Urban/Rural"}},
         {"Neonatal Mortality Rate ratio", "v025", "Urban/Rural"}},
        {"sexes labelled in capitals and lower case", "b4", "[b4]\nLabel=Sex of child\n1=BOYS\n2=girls\n", "Sex of child",
         {{u5, "Gender", "Total"}, {u5, "Gender", "Male"}, {u5, "Gender", "Female"}, {imr, "Gender", "Total"},
          {imr, "Gender", "Male"}, {imr, "Gender", "Female"}, {"Neonatal Gender Ratio", "SexRatio", ""},
          {"Infant mortality gender ratio", "SexRatio", ""}, {"Under-five gender ratio", "SexRatio", ""},
          {"Child gender ratio", "SexRatio", ""}},
         {"Neonatal Gender Ratio", "Sex of child", "Total"}},
        // Group 1 of this file is labelled female: its summary is the females' one.
        {"sexes, female first", "b4", "[b4]\nLabel=Sex of child\n1=Female\n2=Male\n", "Sex of child",
         {{u5, "Gender", "Total"}, {u5, "Gender", "Female"}, {u5, "Gender", "Male"}, {imr, "Gender", "Total"},
          {imr, "Gender", "Female"}, {imr, "Gender", "Male"}, {"Neonatal Gender Ratio", "SexRatio", ""},
          {"Infant mortality gender ratio", "SexRatio", ""}, {"Under-five gender ratio", "SexRatio", ""},
          {"Child gender ratio", "SexRatio", ""}},
         {"Neonatal Gender Ratio", "Sex of child", "Total"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        readback::TempDir dir;
        const std::string csv = dir.file("births data.csv");
        surveygen::writeCsv(survey, csv);
        if (*row.labelFile) std::ofstream(dir.file("births data.lbl")) << row.labelFile;
        const std::string out = dir.file("births.xlsx");
        const std::vector<std::string> args{
            "--Savfile:" + csv, "--Outfile:" + out, "--Analysis:FBH", "--Weight:v005", "--Stratum:v022",
            "--Cluster:v021", "--DateInt:v008", "--DateBirth:b3", "--ChildAlive:b5", "--AgeDeath:b7", "--Period:5",
            "--Time:BEF", "--Variance:STR", std::string("--Factor:") + row.factor, "--FactorType:RATIO",
            "--Optimal:YES", "--PrintTypes:6"};
        RunState state;
        QuietView view;
        NoStore store;
        Workflow roads(state, view, store, "");
        ASSERT_EQ(roads.start(args), BatchSaved) << (view.messages.empty() ? "" : view.messages.back());

        readback::XlsxPackage pkg(out);
        ASSERT_TRUE(pkg.ok());
        const auto cme = sheetRows(pkg, "CME");
        ASSERT_FALSE(cme.empty());
        EXPECT_EQ(distinctKeys(cme, "Direct (Various periods)"), row.summaries);
        const std::vector<RowKey> fiveYear = distinctKeys(cme, "Direct (5 year)");
        EXPECT_NE(std::find(fiveYear.begin(), fiveYear.end(), row.fiveYearRatio), fiveYear.end());
        for (const RowKey& key : fiveYear) EXPECT_EQ(std::get<1>(key), row.variable);

        // The presentation sheet by factor names it in its title.
        const auto byFactor = sheetRows(pkg, std::string("Pres_FBH_Main_Int_5_") + row.factor);
        ASSERT_TRUE(byFactor.count(1) && byFactor.at(1).count(0));
        EXPECT_NE(byFactor.at(1).at(0).find("by " + row.variable + " and period"), std::string::npos)
            << byFactor.at(1).at(0);
    }
}

// A text file has no variable labels: "Variable label is missing" went into the name of the
// files a save makes in the window ("... YBS v025Variable label is missing.XLSX"). The factor's
// name is its label there.
TEST(FactorLabels, FileNamesOfAFactorWithoutLabelHoldItsNameAlone) {
    surveygen::SurveyDesign design;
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
