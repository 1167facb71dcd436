// Result files: names of files and sheets, the database-layout, raw and documentation sheets,
// the R script and the save dispatch, on results of small fixtures run through the estimator.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>

#include "DiskSpace.h"
#include "TempFolder.h"
#include "ResultsFixture.h"
#include "RunR.h"
#include "output/SaveAndPrint.h"
#include "output/TextCodec.h"

using namespace kestrum;
using namespace kestrum::output;
using kestrum::testing::birth;
using kestrum::testing::prepareDirectRun;
using kestrum::testing::surveyWithResults;
using testfiles::folderFiles;

namespace {

// Texts of one row from fromCol to toCol, both included.
std::vector<std::string> rowTexts(const Sheet& s, int row, int fromCol, int toCol) {
    std::vector<std::string> t;
    for (int c = fromCol; c <= toCol; ++c) t.push_back(s.cell(row, c).text);
    return t;
}

// A new folder for one test, deleted with its contents when the object goes out of scope, also
// when a failed ASSERT leaves the test early. Keep it a single local object: a copy would delete
// the same folder a second time.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // The process id keeps test programs running side by side apart; the counter does the same
        // for several folders within one process.
        path = std::filesystem::temp_directory_path() / ("kestrum_save_" + std::to_string(::getpid()) + "_" +
                                                         std::to_string(counter()++));
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    static int& counter() {
        static int n = 0;
        return n;
    }
};

// The bytes of a file, read in binary mode so that CR LF and any byte-order mark reach the checks
// unchanged. A file that cannot be opened gives an empty string.
std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

// A sheet name is built from the output kind, the calculation, the analysis and the time
// reference. The name has to stay short because it goes into workbooks and, for some formats, into
// file names.
TEST(OutputNames, SheetNames) {
    controlset cs;
    cs.LastYearDHS = true;
    EXPECT_EQ(SaveAndPrint::OutputSheetName(3, "", cs), "Raw_SimpleFBH_TSS");
    // Kind 4 has a fixed name that takes nothing from the settings.
    EXPECT_EQ(SaveAndPrint::OutputSheetName(4, "", cs), "CEBCS_Table");
    // Kind 6 has no word of its own, so the name begins with the underscore.
    EXPECT_EQ(SaveAndPrint::OutputSheetName(6, "", cs), "_SimpleFBH_TSS");
    cs.CalculationType = RatioCalculation;
    cs.LastYearDHS = false;
    EXPECT_EQ(SaveAndPrint::OutputSheetName(2, "", cs), "CME_RatioFBH_CY");
    cs.CalculationType = WealthCalculation;
    cs.AnalysisToDo = TSFB;
    // For this calculation and analysis the name carries no TSS or CY ending.
    EXPECT_EQ(SaveAndPrint::OutputSheetName(1, "", cs), "Presentation_Inequity_S_TSFB");
    // A given prefix takes the place of the word for the kind; the rest of the name stays.
    EXPECT_EQ(SaveAndPrint::OutputSheetName(1, "Pres", cs), "Pres_Inequity_S_TSFB");
    for (int kind = 0; kind <= 7; ++kind)
        for (auto calc : {SimpleCalculation, RatioCalculation, WealthCalculation})
            for (auto analysis : {FBH, AOW, TSFB}) {
                cs.CalculationType = calc;
                cs.AnalysisToDo = analysis;
                // Excel allows 31 characters in a sheet name, so 28 leaves three spare.
                // "Presentation_Inequity_S_TSFB" above reaches exactly 28.
                EXPECT_LE(SaveAndPrint::OutputSheetName(kind, "", cs).size(), 28u);
            }
}

// A file name is the folder, the trimmed survey label, the sheet name for the kind, the analysis
// and time reference, and the factor. A name that is given replaces all of this.
TEST(OutputNames, FileNames) {
    controlset cs;
    cs.currentSurveyLabel = "  Survey2014 ";
    cs.LastYearDHS = true;
    cs.sSubGroupVarName = "SEX";
    cs.sSubGroupVarLabel = "Sex of child";
    // No output folder and no data file: the folder the program runs in, named in full.
    const std::string here = std::filesystem::current_path().string() + "/";
    EXPECT_EQ(SaveAndPrint::OutputFileName("", cs, false, 3, "XLSX"), here + "Survey2014Raw_SimpleFBH_TSS FBH DHS YBS SEXSex of child.XLSX");
    // With the third argument true, "_Multiple" stands where the name of the single sheet would
    // be; the kind no longer matters.
    EXPECT_EQ(SaveAndPrint::OutputFileName("", cs, true, 3, "XLSX"), here + "Survey2014_Multiple FBH DHS YBS SEXSex of child.XLSX");
    // A given name comes back as it is, without a folder or a change of extension.
    EXPECT_EQ(SaveAndPrint::OutputFileName("given.xlsx", cs, true, 3, "XLSX"), "given.xlsx");
    struct Row {
        const char* name;
        const char* label;
        // What should follow "YBS " in the name. Variable name and label are joined without a
        // space, but a label that repeats the name, or its beginning, in any case is dropped:
        // "REGIONS" with "Region" stays "REGIONS".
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
        cs.sSubGroupVarName = row.name;
        cs.sSubGroupVarLabel = row.label;
        const std::string name = SaveAndPrint::OutputFileName("", cs, false, 2, "XLSX");
        // Compares from four characters after the start of "YBS ", which is where the factor part
        // begins; the folder and the survey label before it are not looked at here.
        EXPECT_EQ(name.substr(name.rfind(' ') == std::string::npos ? 0 : name.find("YBS ") + 4),
                  std::string(row.factorPart) + ".XLSX");
    }
    // Each slash and each pair of dots becomes one underscore: "../" gives two, "up" stays, and
    // "/../../" gives five before the x.
    cs.currentSurveyLabel = "../up/../../x";
    cs.SaveFolder = "/tmp/out";
    // The label of the last row above is still set, so the cleared name alone is enough for
    // "NoFactor".
    cs.sSubGroupVarName.clear();
    EXPECT_EQ(SaveAndPrint::OutputFileName("", cs, false, 7, "R"), "/tmp/out/__up_____xLagrange5q0_SimpleFBH_TSS FBH DHS YBS NoFactor.R");
}

// A 300-character factor label from a label file went into the R script's name: too long for
// any file system, the save stopped with no reason given. Labels are cut to a length that
// leaves every name of the save within 255 bytes, at a character boundary.
TEST(OutputNames, LongLabelsAreCutToANameEveryFileSystemTakes) {
    const std::string e = "\xC3\xA9";  // é, two bytes
    std::string accents;
    // 150 characters of two bytes make 300 bytes, so a limit counted in characters would let this
    // label through.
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
        controlset& cs = state.GlobalControlSet;
        TempDir dir;
        cs.SaveFolder = dir.path.string();
        cs.currentSurveyLabel = row.survey;
        cs.sSubGroupVarName = row.name;
        cs.sSubGroupVarLabel = row.varLabel;
        // A csv name holds both the workbook's name and the sheet's, so the label has to be cut
        // short enough for the two together.
        cs.DefaultSaveType = ofCSV;  // the longest names: the workbook's and the sheet's
        cs.bProduceSB = true;
        cs.PrintFormats = {};
        for (auto k : {prPresentation, prCMEINFO, prRaw, prDocumentation, prLagrange5q0}) cs.PrintFormats.include(k);
        ASSERT_EQ(SaveResults(state, {}), SaveOutcome::Saved);
        std::vector<std::string> names = cs.FilesWritten;
        // The R script is not listed in FilesWritten, so its name is added by hand to be checked
        // as well.
        names.push_back(cs.RFilename);
        for (const std::string& n : names) {
            const std::string file = std::filesystem::path(n).filename().string();
            // size() counts bytes, which is what the limit of 255 is about. It applies to the last
            // part of the path, hence filename().
            EXPECT_LE(file.size(), 255u) << file;
            // A cut in the middle of é would leave a lone 0xC3 byte, and the cleaned text would
            // differ from the name.
            EXPECT_EQ(text::validUtf8(file), file);
            EXPECT_TRUE(std::filesystem::exists(n)) << n;
        }
    }
}

// Saves go to the output folder setting, else beside the data file (also after the open moved
// its name to repfilename), always as an absolute folder.
TEST(OutputNames, OutputFolderIsTheSettingElseTheDataFilesFolder) {
    const std::string here = std::filesystem::current_path().string();
    // The cases go down the order of precedence: the folder setting, the file being opened, the
    // file opened before, the running folder. Whatever is chosen comes back absolute, with "a/.."
    // resolved and one slash at the end.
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
        controlset cs;
        cs.SaveFolder = row.saveFolder;
        cs.currentfileName = row.current;
        cs.repfilename = row.rep;
        EXPECT_EQ(SaveAndPrint::OutputFolder(cs), row.want);
    }
}

// The rows are grouped by indicator and, within it, by period, with the figures taken from the
// same getters the results offer.
TEST(CMESheet, SimpleRunWithoutFactor) {
    RunState state = surveyWithResults({5});
    Workbook book;
    book.addSheet("CME");
    SaveCMENew(book, state, {});
    const Sheet& s = book.sheet(0);
    EXPECT_EQ(s.cell(0, 0).text, "Country Name");
    EXPECT_EQ(s.cell(0, 26).text, "Notes");
    EXPECT_EQ(s.formatAt(0, 25).fillColor, 0x0000FFu);
    EXPECT_FALSE(s.formatAt(0, 26).fillColor.has_value());
    const auto& results = state.PeriodResultLists[5];
    const int periods = static_cast<int>(results.size());
    // With one period the order of indicators and periods could not be told apart.
    ASSERT_GE(periods, 2);
    EXPECT_EQ(s.lastRow(), 4 * periods);
    const char* indicators[] = {"Neonatal Mortality Rate", "Infant Mortality Rate", "Under-five Mortality Rate",
                                "Child Mortality Rate"};
    // In the order of the indicator names above; the two arrays are read with the same index.
    const tmortalitymeasure measures[] = {Neonatal, m1q0, m5q0, m4q1};
    for (int m = 0; m < 4; ++m)
        for (int p = 0; p < periods; ++p) {
            // Row 0 is the heading. With 3 periods, the second period of the third indicator is in
            // row 1 + 2 * 3 + 1 = 8.
            const int row = 1 + m * periods + p;
            SCOPED_TRACE(row);
            EXPECT_EQ(s.cell(row, 7).text, indicators[m]);
            EXPECT_EQ(s.cell(row, 9).text, "Total");
            EXPECT_EQ(s.cell(row, 10).text, "Direct (5 year)");
            EXPECT_EQ(s.cell(row, 2).text, "Demographic and Health Survey");
            EXPECT_EQ(s.cell(row, 4).text, "2015.12");
            EXPECT_EQ(s.cell(row, 14).kind, CellKind::Integer);
            EXPECT_EQ(s.cell(row, 17).number, 5);
            // Value 0 is the total. The sheet must show what the getter returns with these same
            // flags, with no rounding of its own.
            EXPECT_DOUBLE_EQ(s.cell(row, 19).number, results[p].GetEstimate(measures[m], 0, false, true));
            EXPECT_DOUBLE_EQ(s.cell(row, 20).number, results[p].Get_SE(measures[m], 0, false, true));
        }
    EXPECT_EQ(s.frozen(), std::make_pair(1, 1));
}

TEST(CMESheet, FactorValuesAndOptimalRows) {
    RunState state = surveyWithResults({5}, 2);
    const int periods = static_cast<int>(state.PeriodResultLists[5].size());
    // Stands in for the grid of optimal estimates: column 0 is the period, 1 the reference date, 3
    // the estimate and 4 its standard error. Row 4 is left empty on purpose, as it ends the
    // reading.
    TextGrid grid;
    grid.setCell(0, 0, "Period");
    grid.setCell(1, 0, "2005\u20132009");
    grid.setCell(1, 1, "2007.5");
    grid.setCell(1, 3, "81.2");
    grid.setCell(1, 4, "6.1");
    grid.setCell(2, 0, "2009");
    grid.setCell(2, 1, "2009.5");
    grid.setCell(2, 3, "70");
    grid.setCell(2, 4, "9.5");
    grid.setCell(3, 0, "about 2010");  // not a year: left out with a log line
    grid.setCell(3, 1, "2010.5");
    grid.setCell(3, 3, "70");
    grid.setCell(3, 4, "9.5");
    grid.setCell(5, 0, "2012");  // after the first empty row: not read
    state.SummaryGrids["SummaryGrid5q0"] = grid;
    state.GlobalControlSet.LastYearDHS = false;  // the grid's periods are calendar years
    std::vector<std::string> log;
    Workbook book;
    book.addSheet("CME");
    SaveCMENew(book, state, [&](const std::string& l) { log.push_back(l); });
    const Sheet& s = book.sheet(0);
    // Four measures, each for Total, Urban and Rural, then two optimal rows.
    const int direct = 4 * 3 * periods;
    EXPECT_EQ(s.lastRow(), direct + 2);
    // Within an indicator, all periods of the total come first, then all periods of the first
    // factor value.
    EXPECT_EQ(s.cell(1 + periods, 9).text, "Urban");
    EXPECT_EQ(s.cell(1, 8).text, "Residence");
    // The optimal rows are for the total and carry "Gender", although the direct rows of this run
    // are by residence.
    EXPECT_EQ(rowTexts(s, direct + 1, 8, 10), (std::vector<std::string>{"Gender", "Total", "Direct (Various periods)"}));
    EXPECT_EQ(s.cell(direct + 1, 15).number, 2005);
    EXPECT_EQ(s.cell(direct + 1, 16).number, 2009);
    // Both end years count: 2009 - 2005 + 1 = 5. The single year in the next row gives 1.
    EXPECT_EQ(s.cell(direct + 1, 17).number, 5);
    EXPECT_DOUBLE_EQ(s.cell(direct + 1, 19).number, 81.2);
    EXPECT_EQ(s.cell(direct + 2, 17).number, 1);
    // Just the unreadable period is logged. The row for 2012 causes no line, because the reading
    // has stopped at the empty row before it.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("about 2010"), std::string::npos);

    // With this setting the direct rows are left out, and the two optimal rows follow the heading
    // at once.
    state.GlobalControlSet.bOnlyOptToCME = true;
    Workbook only;
    only.addSheet("CME");
    SaveCMENew(only, state, {});
    EXPECT_EQ(only.sheet(0).lastRow(), 2);
}

// The name is trimmed and then compared with its case, so "mics" is not recognised and comes back
// unchanged. The second argument counts when the first is empty; with both empty the result is the
// Demographic and Health Survey.
TEST(CMESheet, SurveyTypeNames) {
    EXPECT_EQ(SurveyTypeFullName(" MICS ", ""), "Multiple Indicator Cluster Survey");
    EXPECT_EQ(SurveyTypeFullName("mics", ""), "mics");
    EXPECT_EQ(SurveyTypeFullName("", ""), "Demographic and Health Survey");
    EXPECT_EQ(SurveyTypeFullName("WFS", ""), "World Fertility Survey");
    EXPECT_EQ(SurveyTypeFullName("", "MICS"), "Multiple Indicator Cluster Survey");
    EXPECT_EQ(CMEIndicatorName(ARP), "Attributalble risk percentage");
}

TEST(RawSheet, ColumnsAndRows) {
    RunState state = surveyWithResults({1, 5});
    Workbook book;
    book.addSheet("Raw");
    SaveRaw(book, state, {});
    const Sheet& s = book.sheet(0);
    // Fourteen lead columns, then ten measures with an estimate and an SE each, so the last index
    // is 33.
    EXPECT_EQ(s.lastCol(), 14 + 20 - 1);
    EXPECT_EQ(rowTexts(s, 0, 0, 3), (std::vector<std::string>{"Label", "Country", "ISO", "Year"}));
    EXPECT_EQ(rowTexts(s, 0, 14, 17), (std::vector<std::string>{"Total_NMR", "SE_Total_NMR", "Total_PNMR", "SE_Total_PNMR"}));
    EXPECT_EQ(s.cell(0, 33).text, "SE_Total_LNMR");
    const auto& one = state.PeriodResultLists[1];
    const auto& five = state.PeriodResultLists[5];
    EXPECT_EQ(s.lastRow(), static_cast<int>(one.size() + five.size()));
    // Interval lengths ascending, periods in list order.
    EXPECT_EQ(s.cell(1, 6).number, 1);
    // The five-year rows follow all one-year rows; the heading in row 0 accounts for the + 1.
    EXPECT_EQ(s.cell(static_cast<int>(one.size()) + 1, 6).number, 5);
    EXPECT_DOUBLE_EQ(s.cell(1, 3).number, one[0].pReference);
    // 1q0 is the third measure, after NMR and PNMR, so its estimate is in column 14 + 2 * 2 = 18.
    EXPECT_DOUBLE_EQ(s.cell(1, 18).number, one[0].GetEstimate(m1q0, 0, false, true));
    EXPECT_EQ(s.cell(1, 5).text, "Direct");
    EXPECT_DOUBLE_EQ(s.cell(1, 8).number, state.GlobalDataDiag.iNUmClusters);
    EXPECT_EQ(s.frozen(), std::make_pair(1, 3));

    RunState byResidence = surveyWithResults({5}, 2);
    // A ratio run adds a further block of 20 columns after the blocks for Total, Urban and Rural.
    // The blocks start at 14, 34, 54 and 74, and the last column is 93.
    byResidence.GlobalControlSet.CalculationType = RatioCalculation;
    Workbook wide;
    wide.addSheet("Raw");
    SaveRaw(wide, byResidence, {});
    EXPECT_EQ(wide.sheet(0).cell(0, 34).text, "Urban_NMR");
    EXPECT_EQ(wide.sheet(0).cell(0, 54).text, "Rural_NMR");
    EXPECT_EQ(wide.sheet(0).cell(0, 74).text, "NMRGR");
    EXPECT_EQ(wide.sheet(0).lastCol(), 14 + 60 + 20 - 1);
}

// Cases per cluster has no value without clusters, so the cell stays empty instead of showing a
// zero or the result of a division by zero. The cells after it keep their columns.
TEST(RawSheet, NoClustersLeavesCasesPerClusterEmpty) {
    Workbook book;
    book.addSheet("Raw");
    controlset cs;
    DataDiag dg;
    dg.Cases = 10;
    dg.iNumDeaths = 2;
    dg.DecimalYearTimeofSurvey = 2015.5;
    int col = 0;
    // col is passed by reference and moves on with each cell, skipped ones included. It ends at
    // 13, the column where the caller goes on writing.
    SaveAndPrint::WriteRawRowStart(book, 1, col, cs, dg, 0, 0);
    EXPECT_EQ(col, 13);
    EXPECT_EQ(book.sheet(0).cell(1, 9).kind, CellKind::Empty);
    EXPECT_EQ(book.sheet(0).cell(1, 10).number, 2);
    EXPECT_EQ(book.sheet(0).cell(1, 11).number, 2015.5);
}

TEST(DocumentationSheet, DayDataFactorAndCounts) {
    controlset cs;
    cs.currentSurveyLabel = "Xyz 2010";
    cs.bIsDHSextra = true;
    cs.NeonatalType = neoCohort;
    cs.sSubGroupVarName = "V025";
    cs.sSubGroupVarLabel = "Residence";
    cs.MaxValueLabels = 2;
    cs.ThisValueList = {{"1", 1, "Urban", false}, {"2", 2, "Rural", false}};
    DataDiag dg;
    // Months counted from the start of 1900: 1386 = 115 * 12 + 6 is June 2015, written "2015.6",
    // and 1390 is October, "2015.10".
    dg.FirstSurveyDate = 1386;
    dg.LastSurveyDate = 1390;
    dg.ErrorsFound = 3;
    // Slot 0 counts the records with an unusable weight; it gives the "Weight" line at the end of
    // the sheet.
    dg.NumErrorsFound[0] = 3;
    Workbook book;
    // The writer takes over this sheet and gives it its own name.
    book.addSheet("x");
    SaveAndPrint::WriteDocumentation(book, cs, dg, "Tuesday, December 15, 2026");
    const Sheet& s = book.sheet(0);
    EXPECT_EQ(s.name(), "Documentation");
    EXPECT_EQ(s.cell(0, 0).text, "Documentation for Xyz 2010");
    EXPECT_EQ(s.columnWidth(0), 45);
    std::vector<std::pair<std::string, std::string>> lines;
    // Collects the texts alone, so a cell holding a number shows up as an empty string in the list
    // below. The counts are checked separately after the comparison.
    for (int r = 2; r <= s.lastRow(); ++r) lines.push_back({s.cell(r, 0).text, s.cell(r, 1).text});
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Date of analysis", "Tuesday, December 15, 2026"},
        {"Filename", ""},
        {"Survey type", ""},
        {"Start date of Survey", "2015.6"},
        {"End date of Survey", "2015.10"},
        {"Note", ""},
        {"Type of analysis", "Full birth history"},
        {"Method of calculation of direct estimates", "DHS type synthetic cohort"},
        {"Type of time reference", "Periods are based in calendar years"},
        {"Method of variance calculation", "Stratfication not used for variance estimates"},
        {"Strata", ""},
        {"Clusters", ""},
        {"Cases", ""},
        {"", ""},
        {"The file has day level data for early child deaths", ""},
        {"Estimation of neonatal rates follows cohort approach", ""},
        {"Neonatal mortality consistent with WHO definition (<28 days)", ""},
        {"", ""},
        {"", ""},
        {"Factor", "V025 Residence"},
        {"", "1 Urban"},
        {"", "2 Rural"},
        {"", ""},
        {"Errors that lead to unusable records", ""},
        {"Weight", ""},
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(s.cell(14, 1).kind, CellKind::Integer);  // the cases count
    // "Weight" is entry 24 of the list, counted from zero, and the list starts in row 2, so its
    // count is in row 26.
    EXPECT_EQ(s.cell(26, 1).number, 3);
}

/// Lines of the fixed head: the citation, the check of the packages and the function that
/// collects the results.
constexpr std::size_t kRHead = 30;

TEST(RScript, TwoPeriodsWithoutWeights) {
    RunState state = surveyWithResults({5});
    controlset& cs = state.GlobalControlSet;
    cs.LagrangeMatch = tMatch5q0;
    cs.LagrangeWeight = tNoneW;
    const auto lines = SaveAndPrint::LagrangeRScriptLines(cs, state.PeriodResultLists);
    const std::size_t periods = state.PeriodResultLists[5].size();
    // After the fixed head each period has a block of 15 lines, and 11 lines for the plot close
    // the script. The offsets from kRHead below point into the first of these blocks.
    EXPECT_EQ(lines.size(), kRHead + 15 * periods + 11);
    EXPECT_EQ(lines[0], "# This file contains code needed to use output from Kestrum with the life table method described in");
    EXPECT_EQ(lines[kRHead], "#");
    EXPECT_EQ(lines[kRHead + 1], "# Interval : 5");
    EXPECT_EQ(lines[kRHead + 2], "# total");
    EXPECT_EQ(lines[kRHead + 3], "# 0-4");  // the period label "0\u20134", its dash in ASCII
    EXPECT_EQ(lines[kRHead + 7], "     upper_age =c(28,365.25,365.25*2,365.25*3,365.25*4,365.25*5),");
    // 5q0 is the last of the six age groups, so the match is last. No weight line follows, so the
    // line closes the call without a comma; with weights it ends in one.
    EXPECT_EQ(lines[kRHead + 11], "     fit =c(\"min\",\"min\",\"min\",\"min\",\"min\",\"match\")");
    EXPECT_EQ(lines.back(), "  theme_light()+theme(legend.position=\"bottom\",legend.title = element_blank()) ");
    EXPECT_EQ(lines[lines.size() - 3], "  facet_grid(period~covariate)+ ");
    // Rates are fractions with four decimals in the C locale.
    const std::string& rate = lines[kRHead + 8];
    ASSERT_EQ(rate.rfind("     rate=c(", 0), 0u);
    // The prefix is 12 characters long. From there on only digits and separators may come until
    // the closing bracket, which is the last character but one, before the comma.
    EXPECT_EQ(rate.find_first_not_of("0123456789.,-", 12), rate.size() - 2);
}

TEST(RScript, WeightsAndTheMatchedGroup) {
    RunState state = surveyWithResults({5});
    controlset& cs = state.GlobalControlSet;
    cs.LagrangeWeight = tPeriodW;
    cs.LagrangeMatch = tMatch5q0;
    auto lines = SaveAndPrint::LagrangeRScriptLines(cs, state.PeriodResultLists);
    EXPECT_EQ(lines[kRHead + 11], "     fit =c(\"min\",\"min\",\"min\",\"min\",\"min\",\"match\"),");
    // Writes the weights with the seven decimals of the script, so that the lines can be compared
    // as text.
    auto fixed7 = [](double x) {
        char b[32];
        std::snprintf(b, sizeof b, "%.7f", x);
        return std::string(b);
    };
    // The period weights are the upper ages in days over their sum, without the matched group: 28
    // + 365.25 + 730.5 + 1095.75 + 1461 = 3680.5. The first weight is 28 / 3680.5 = 0.0076077, and
    // the matched group gets NA.
    const double sum = 28 + 365.25 + 730.5 + 1095.75 + 1461;
    EXPECT_EQ(lines[kRHead + 12], "     weight =c(" + fixed7(28 / sum) + "," + fixed7(365.25 / sum) + "," + fixed7(730.5 / sum) + "," +
                             fixed7(1095.75 / sum) + "," + fixed7(1461 / sum) + ",NA)");

    // Day data, inverse variance, matched on 1q0: seven groups, NA third, the rest sum to 1.
    cs.bIsDHSextra = true;
    cs.LagrangeWeight = tVarianceW;
    cs.LagrangeMatch = tMatch1q0;
    lines = SaveAndPrint::LagrangeRScriptLines(cs, state.PeriodResultLists);
    EXPECT_EQ(lines[kRHead + 11], "     fit =c(\"min\",\"min\",\"match\",\"min\",\"min\",\"min\",\"min\"),");
    std::string w = lines[kRHead + 12].substr(std::string("     weight =c(").size());
    // Drops the closing bracket, which would otherwise stay on the last weight.
    w.pop_back();
    std::vector<std::string> parts;
    std::stringstream ss(w);
    for (std::string p; std::getline(ss, p, ',');) parts.push_back(p);
    ASSERT_EQ(parts.size(), 7u);
    EXPECT_EQ(parts[2], "NA");
    double total = 0;
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (i != 2) total += std::stod(parts[i]);
    // Six weights rounded to seven decimals can be off by 3e-7 together, well within the
    // tolerance.
    EXPECT_NEAR(total, 1, 1e-6);
}

TEST(RScript, SexFactorAndSafeLabels) {
    RunState state = surveyWithResults({5}, 2);
    controlset& cs = state.GlobalControlSet;
    cs.bFactorisSex = true;
    cs.ThisValueList[0].ValueLabel = "Boys \"A\"";
    cs.ThisValueList[1].ValueLabel = "Girls";
    const auto lines = SaveAndPrint::LagrangeRScriptLines(cs, state.PeriodResultLists);
    // Three groups, the total and the two sexes, each with a 15-line block for each period.
    EXPECT_EQ(lines.size(), kRHead + 3 * 15 * state.PeriodResultLists[5].size() + 11);
    // The first block is the total, so the first sex starts 15 lines later. The label is put in
    // lower case; its quotes stay bare in this comment line but are escaped in the R string
    // further down.
    EXPECT_EQ(lines[kRHead + 15 + 2], "# boys \"a\"");
    EXPECT_EQ(lines[kRHead + 15 + 10], "     sex = rep(\"male\",6),");
    EXPECT_NE(lines[kRHead + 15 + 14].find("collectResults(input,output,\"boys \\\"a\\\"\","), std::string::npos);
    // With sex as the factor the plot is split by sex instead of by the general covariate column.
    EXPECT_EQ(lines[lines.size() - 3], "  facet_grid(period~sex)+ ");
}

TEST(RScript, FileIsAsciiWithoutByteOrderMarkWithCrLf) {
    // R 4.2 stops at a byte-order mark ("unexpected input"), and reads any byte past ASCII in
    // the locale's encoding; labels from the data and the en dash of period labels are escaped.
    RunState state = surveyWithResults({5}, 2);
    state.GlobalControlSet.ThisValueList[0].ValueLabel = "C\xC3\xB4te d\xE2\x80\x99Ivoire";
    // The literal is split because a hex escape takes all hex digits that follow: in one piece,
    // "\x93" would swallow the 2014.
    state.PeriodResultLists[5][0].pYearString = "2010\xE2\x80\x93" "2014";
    TempDir dir;
    const std::string name = (dir.path / "x.R").string();
    SaveAndPrint::WriteLagrangeRScript(name, state.GlobalControlSet, state.PeriodResultLists);
    const std::string text = readFile(name);
    // Position 0 matters: a byte-order mark would push the text back.
    EXPECT_EQ(text.rfind("# This file", 0), 0u);
    EXPECT_EQ(std::count_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }), 0);
    // In a comment line a character past ASCII is written as <U+00F4>. In a string it becomes an
    // escape that R turns back into the character.
    EXPECT_NE(text.find("# c<U+00F4>te d<U+2019>ivoire\r\n"), std::string::npos);
    EXPECT_NE(text.find("# 2010-2014\r\n"), std::string::npos);
    // The en dash is a plain hyphen in the comment line above, but the string keeps it as an
    // escape, so the plot shows the real dash.
    EXPECT_NE(text.find("\"c\\u00F4te d\\u2019ivoire\",\"2010\\u20132014\""), std::string::npos);
    const auto lines = SaveAndPrint::LagrangeRScriptLines(state.GlobalControlSet, state.PeriodResultLists);
    // As many line ends as lines, so the last line is ended too. The next check adds that there is
    // one CR for each LF.
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), lines.size());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), std::count(text.begin(), text.end(), '\n'));
    rcheck::expectParsesInR(name);
    // The writer does not create a missing folder; it reports the failure.
    EXPECT_THROW(SaveAndPrint::WriteLagrangeRScript((dir.path / "no" / "x.R").string(), state.GlobalControlSet,
                                                    state.PeriodResultLists),
                 WriteError);
}

TEST(RScript, RatesAreProbabilitiesOnEveryScale) {
    // The model reads the rates as probabilities ("qx"): a run on the log or logit scale gives
    // the script of the plain run, weights from the standard errors included.
    auto script = [](bool log, bool logit) {
        // The scale goes in through the fixture's callback, so that the results are made with it,
        // while the weight is set afterwards because it matters to the script alone.
        RunState state = surveyWithResults({5}, 2, [&](controlset& cs) {
            cs.bLogMeasures = log;
            cs.bLogitMeasures = logit;
        });
        controlset& cs = state.GlobalControlSet;
        cs.LagrangeWeight = tVarianceW;
        return SaveAndPrint::LagrangeRScriptLines(cs, state.PeriodResultLists);
    };
    const auto plain = script(false, false);
    const std::string& rate = plain.at(kRHead + 8);
    ASSERT_EQ(rate.rfind("     rate=c(", 0), 0u);
    // The logarithm of a probability is negative, and so is the logit of one below a half, so a
    // minus sign would show a rate left on the run's scale.
    EXPECT_EQ(rate.find('-'), std::string::npos);
    EXPECT_TRUE(script(true, false) == plain);
    EXPECT_TRUE(script(true, true) == plain);
}

// The refusals are tried one on top of the other on the same state, so their order matters. Each
// leaves the settings as they were, and the next step adds what the following refusal needs.
TEST(SaveDispatch, Refusals) {
    RunState state = surveyWithResults({5});
    controlset& cs = state.GlobalControlSet;
    cs.bOKtoSave = false;
    EXPECT_EQ(SaveResults(state, {}), SaveOutcome::NothingToSave);
    cs.bOKtoSave = true;
    cs.PrintFormats = {};
    EXPECT_EQ(SaveResults(state, {}), SaveOutcome::NoOutput);
    // prNone in the set counts as no output, the same as an empty set.
    cs.PrintFormats.include(prNone);
    EXPECT_EQ(SaveResults(state, {}), SaveOutcome::NoOutput);
    // prNone is still in the set. CEBCS is now the one real kind asked for, and by itself it gives
    // this run nothing to write.
    cs.PrintFormats.include(prCEBCS);
    EXPECT_EQ(SaveResults(state, {}), SaveOutcome::CEBCSOnlyForFBH);
    EXPECT_EQ(SaveOutcomeMessage(SaveOutcome::NoOutput), "No output specified - specify output types in options");
}

TEST(SaveDispatch, OneFilePerOutput) {
    RunState state = surveyWithResults({5});
    controlset& cs = state.GlobalControlSet;
    TempDir dir;
    cs.SaveFolder = dir.path.string();
    cs.PrintFormats = {};
    // CEBCS adds no file here: together with the raw results it is passed over, where alone it is
    // refused.
    cs.PrintFormats.include(prCEBCS);
    cs.PrintFormats.include(prRaw);
    cs.PrintFormats.include(prLagrange5q0);
    cs.DefaultSaveType = ofCSV;
    std::vector<std::string> log;
    ASSERT_EQ(SaveResults(state, [&](const std::string& l) { log.push_back(l); }), SaveOutcome::Saved);
    // The R script first, logged but not listed; then the raw workbook alone.
    ASSERT_EQ(cs.FilesWritten.size(), 1u);
    // A csv file is named after the workbook, then a space and the sheet, so the sheet name
    // appears twice.
    EXPECT_NE(cs.FilesWritten[0].find("Raw_SimpleFBH_TSS FBH DHS YBS NoFactor Raw_SimpleFBH_TSS.csv"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(cs.RFilename));
    rcheck::expectParsesInR(cs.RFilename);
    EXPECT_EQ(log.front(), "  Written " + cs.RFilename);
    EXPECT_EQ(log.back(), "  Written " + cs.FilesWritten[0]);
    // The heading line starts at the first byte, with each field in quotes.
    EXPECT_EQ(readFile(cs.FilesWritten[0]).rfind("\"Label\",\"Country\"", 0), 0u);
}

TEST(SaveDispatch, OneWorkbookHoldsTheSheetsInKindOrder) {
    RunState state = surveyWithResults({5});
    controlset& cs = state.GlobalControlSet;
    TempDir dir;
    cs.SaveFolder = dir.path.string();
    cs.bMultisheet = true;
    cs.PrintFormats = {};
    for (auto k : {prDocumentation, prRaw, prCMEINFO}) cs.PrintFormats.include(k);
    cs.DefaultSaveType = ofXLSX;
    ASSERT_EQ(SaveResults(state, {}), SaveOutcome::Saved);
    ASSERT_EQ(cs.FilesWritten.size(), 1u);
    // The name of the workbook is also kept as the run's output file.
    EXPECT_EQ(cs.MICSoutfile, cs.FilesWritten[0]);
    EXPECT_NE(cs.FilesWritten[0].find("Sample 2015_Multiple FBH DHS YBS NoFactor.XLSX"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(cs.FilesWritten[0]));

    // Optimal alone without optimal estimates makes no sheet: the workbook still gets written.
    cs.PrintFormats = {};
    cs.PrintFormats.include(prOptimal);
    ASSERT_EQ(SaveResults(state, {}), SaveOutcome::Saved);
    // The list starts afresh with each save; if it were added to, it would hold two names now.
    EXPECT_EQ(cs.FilesWritten.size(), 1u);
}

// A save that failed once left what it had written before the failure: the R script of this run
// beside the earlier workbook, or the presentation workbook of this run beside the earlier raw
// one. A save writes all its files or none.
TEST(SaveDispatch, AFailedSaveChangesNoFile) {
    struct Row {
        const char* label;
        bool oneWorkbook;
        tOutfile format;
        // Chooses the obstacle: a limit on what can be written, or a folder at the place of the
        // file.
        bool fullDisk;  // else a folder stands where the raw results would go
    } rows[] = {
        {"one workbook, a folder in the way", true, ofXLSX, false},
        {"one workbook, the disk full", true, ofXLSX, true},
        {"a workbook per output, a folder in the way", false, ofXLSX, false},
        {"a workbook per output, the disk full", false, ofXLS, true},
        {"csv files, a folder in the way", false, ofCSV, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunState state = surveyWithResults({5});
        controlset& cs = state.GlobalControlSet;
        TempDir dir;
        cs.SaveFolder = dir.path.string();
        cs.bMultisheet = row.oneWorkbook;
        cs.DefaultSaveType = row.format;
        cs.PrintFormats = {};
        for (auto k : {prCMEINFO, prRaw, prLagrange5q0}) cs.PrintFormats.include(k);
        // An earlier save of the same run, then a change that no file may show.
        ASSERT_EQ(SaveResults(state, {}), SaveOutcome::Saved);
        // A copy, because the failed save below empties the list.
        const std::vector<std::string> earlier = cs.FilesWritten;
        const std::string earlierScript = cs.RFilename;
        ASSERT_EQ(earlier.size(), row.oneWorkbook ? 1u : 2u);
        if (!row.fullDisk) {
            // The raw results are the last file listed. In the one-workbook case this is the
            // workbook itself.
            const std::string raw = earlier.back();
            std::filesystem::remove(raw);
            // A folder of that name cannot be replaced by a file, so the save fails at its last
            // output, when the others are already prepared.
            std::filesystem::create_directory(raw);
        }
        const auto before = folderFiles(dir.path);
        std::vector<std::string> log;
        {
            // The limit holds for this block alone and is lifted before the folder is compared.
            // RLIM_INFINITY leaves writing unrestricted for the cases with a folder in the way.
            const DiskSpaceLeft full(row.fullDisk ? 2048 : RLIM_INFINITY);
            EXPECT_THROW(SaveResults(state, [&](const std::string& l) { log.push_back(l); }), WriteError);
        }
        EXPECT_TRUE(folderFiles(dir.path) == before) << "a file changed or was added";
        // A failed save lists no files, but the script's name still points to the earlier script,
        // which is still there.
        EXPECT_TRUE(cs.FilesWritten.empty());
        EXPECT_EQ(cs.RFilename, earlierScript);
        // "Written" lines may come only once all files are in place, so a failed save logs none.
        for (const std::string& l : log) EXPECT_NE(l.rfind("  Written ", 0), 0u) << l;
    }
}

// The R script was named after the survey alone, so a second survey saved into the same folder
// replaced the first one's script; an output named like the data file received the workbook.
TEST(SaveDispatch, FileNamesFollowTheWorkbookAndSpareTheDataFile) {
    TempDir dir;
    const std::string data = (dir.path / "survey.xlsx").string();
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // saves start.
    std::ofstream(data) << "the survey";
    struct Row {
        const char* label;
        // The extension of the given name is replaced by that of the format unless it already
        // matches, in any case of letters. The script takes the same base name with .R, and csv
        // adds the sheet's name to it.
        std::string given;
        tOutfile format;
        std::vector<std::string> written;
        std::string script;
    } rows[] = {
        {"xlsx", "first.xlsx", ofXLSX, {"first.xlsx"}, "first.R"},
        {"a name in capitals", "SECOND.XLSX", ofXLSX, {"SECOND.XLSX"}, "SECOND.R"},
        {"a document's extension", "report.docx", ofXLSX, {"report.xlsx"}, "report.R"},
        {"no extension", "results", ofXLS, {"results.xls"}, "results.R"},
        {"xls named as xlsx", "old.xlsx", ofXLS, {"old.xls"}, "old.R"},
        {"csv", "tables.csv", ofCSV, {"tables CME_SimpleFBH_TSS.csv"}, "tables.R"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunState state = surveyWithResults({5});
        controlset& cs = state.GlobalControlSet;
        cs.currentfileName = data;
        cs.bFileFromCMDline = true;
        cs.MICSoutfile = (dir.path / row.given).string();
        cs.DefaultSaveType = row.format;
        cs.PrintFormats = {};
        for (auto k : {prCMEINFO, prLagrange5q0}) cs.PrintFormats.include(k);
        ASSERT_EQ(SaveResults(state, {}), SaveOutcome::Saved);
        std::vector<std::string> written;
        for (const std::string& w : row.written) written.push_back((dir.path / w).string());
        EXPECT_EQ(cs.FilesWritten, written);
        EXPECT_EQ(cs.RFilename, (dir.path / row.script).string());
        EXPECT_TRUE(std::filesystem::exists(cs.RFilename));
    }
    // The same file spelled in two ways. The second goes through "/./", so comparing the two names
    // as text would not find that it is the data file.
    for (const std::string& same : {data, (dir.path / "." / "survey.xlsx").string()}) {
        SCOPED_TRACE(same);
        RunState state = surveyWithResults({5});
        controlset& cs = state.GlobalControlSet;
        cs.currentfileName = data;
        cs.bFileFromCMDline = true;
        cs.MICSoutfile = same;
        cs.DefaultSaveType = ofXLSX;
        cs.PrintFormats = {};
        for (auto k : {prCMEINFO, prLagrange5q0}) cs.PrintFormats.include(k);
        const auto before = folderFiles(dir.path);
        // Written as try and catch because the message is checked as well as the type of the
        // exception.
        try {
            SaveResults(state, {});
            ADD_FAILURE() << "the data file was not refused";
        } catch (const WriteError& e) {
            EXPECT_NE(std::string(e.what()).find("this is the data file of the run"), std::string::npos) << e.what();
        }
        // The refusal comes before anything is written, the script included.
        EXPECT_TRUE(folderFiles(dir.path) == before);
    }
}

// The results are set by hand, without a run of the estimator. The sheet lists them slot by slot,
// with one row for each period of a slot.
TEST(OptimalSheet, HeaderAndRowsInSlotOrder) {
    RunState state;
    controlset& cs = state.GlobalControlSet;
    cs.CurrentCountry = "Zedland";
    cs.MaxValueLabels = 1;
    cs.ThisValueList = {{"1", 1, "Boys", false}};
    state.GlobalDataDiag.FirstSurveyDate = state.GlobalDataDiag.LastSurveyDate = 1386;
    // The last argument is the slot: 0 for the total, 1 for the first factor value, which gets its
    // label from entry 0 of ThisValueList.
    TAllOptResults u5(m5q0, NoInequity, 0), boys(m1q0, NoInequity, 1);
    // First year, last year, length in years, reference date, then the estimate and its standard
    // error as fractions.
    u5.pOptResultList.emplace_back(2011, 2015, 5, 2013.5, tOneresult{0.085, 0.006, 0, 0});
    u5.pOptResultList.emplace_back(2010, 2010, 1, 2010.5, tOneresult{0.07, 0.005, 0, 0});
    boys.pOptResultList.emplace_back(2013, 2015, 3, 2014, tOneresult{0.05, 0.004, 0, 0});
    state.OptimalResults = {u5, boys};
    Workbook book;
    book.addSheet("Optimal");
    SaveOptimalSheet(book, state);
    const Sheet& s = book.sheet(0);
    EXPECT_EQ(s.lastCol(), 12);
    EXPECT_EQ(s.cell(0, 12).text, "SE");
    EXPECT_EQ(s.frozen(), std::make_pair(1, 3));
    EXPECT_EQ(s.formatAt(3, 8).numberFormat, "###.##");
    // The number format ends with the last data row, so the row after it has none.
    EXPECT_FALSE(s.formatAt(4, 8).numberFormat.has_value());
    EXPECT_EQ(s.lastRow(), 3);
    EXPECT_EQ(s.cell(1, 0).text, "Zedland");
    EXPECT_EQ(s.cell(1, 6).text, "5q0");
    EXPECT_EQ(s.cell(1, 7).text, "Total");
    EXPECT_EQ(s.cell(1, 8).text, "2011\u20132015");
    EXPECT_EQ(s.cell(1, 10).kind, CellKind::Integer);
    // Estimates are written per 1000: 0.085 gives 85.
    EXPECT_DOUBLE_EQ(s.cell(1, 11).number, 85);
    // A window of one year is written as that year, not as a range.
    EXPECT_EQ(s.cell(2, 8).text, "2010");
    EXPECT_EQ(s.cell(3, 7).text, "Boys");
    EXPECT_EQ(s.cell(3, 6).text, "1q0");

    cs.bLogMeasures = true;
    Workbook logs;
    logs.addSheet("Optimal");
    state.OptimalResults.clear();
    SaveOptimalSheet(logs, state);
    // Measures on the log scale add two columns. Without results the sheet still gets its heading.
    EXPECT_EQ(logs.sheet(0).lastCol(), 14);
    EXPECT_EQ(logs.sheet(0).lastRow(), 0);
}

TEST(OptimalSheet, YearsBeforeTheSurveyCountFromTheMeanInterview) {
    // The search counts its windows back from the last interview year; the year written is
    // counted back from the mean interview, like the windows' reference dates.
    struct Row {
        const char* label;
        bool yearsBefore;
        // The whole years between the last interview year and the year of the mean interview are
        // taken off the window. A mean of 2014 + 10/12 falls in 2014, one year before 2015, so
        // 2011 to 2015 becomes 2010 to 2014. With calendar years nothing is taken off.
        double meanInterview;
        const char* years;
    } rows[] = {
        {"before the survey, mean interview in the last year", true, 2015 + 1 / 12.0, "2011\u20132015"},
        {"before the survey, mean interview before New Year", true, 2014 + 10 / 12.0, "2010\u20132014"},
        {"calendar years", false, 2014 + 10 / 12.0, "2011\u20132015"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunState state;
        controlset& cs = state.GlobalControlSet;
        cs.LastYearDHS = row.yearsBefore;
        cs.LastSurveyYear = 2015;
        cs.DateOfSurvey = row.meanInterview;
        TAllOptResults u5(m5q0, NoInequity, 0);
        // The reference date is the middle of the five-year window, 2.5 years before the mean
        // interview.
        u5.pOptResultList.emplace_back(2011, 2015, 5, row.meanInterview - 2.5, tOneresult{0.085, 0.006, 0, 0});
        state.OptimalResults = {u5};
        Workbook book;
        book.addSheet("Optimal");
        SaveOptimalSheet(book, state);
        EXPECT_EQ(book.sheet(0).cell(1, 8).text, row.years);
    }
}

TEST(CMESheet, YearsBeforeTheSurveyRunOverTheInterval) {
    // Five-year rows before the survey end Interval - 1 years after they start; the optimal rows
    // carry the calendar years the optimal sheet writes for the same window, not years before.
    RunState state = surveyWithResults({5});
    controlset& cs = state.GlobalControlSet;
    ASSERT_TRUE(cs.LastYearDHS);
    // Falls in the year 2015, so the window's years need no shift in either sheet.
    cs.DateOfSurvey = 2015 + 11 / 12.0;
    TextGrid grid;
    grid.setCell(0, 0, "Period");
    // The grid names the period in years before the survey. Its row and the result set below
    // describe one window: the same reference date, and 81.2 per 1000 for 0.0812.
    grid.setCell(1, 0, "0\u20134");
    grid.setCell(1, 1, "2013.4");
    grid.setCell(1, 3, "81.2");
    grid.setCell(1, 4, "6.1");
    state.SummaryGrids["SummaryGrid5q0"] = grid;
    TAllOptResults u5(m5q0, NoInequity, 0);
    u5.pOptResultList.emplace_back(2011, 2015, 5, 2013.4, tOneresult{0.0812, 0.0061, 0, 0});
    state.OptimalResults = {u5};
    Workbook book;
    book.addSheet("CME");
    SaveCMENew(book, state, {});
    book.addSheet("Optimal");
    SaveOptimalSheet(book, state);
    const Sheet& s = book.sheet(0);
    const auto& results = state.PeriodResultLists[5];
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(s.cell(1, 15).number, 0);
    // Starting at 0, five years end at 0 + 5 - 1 = 4.
    EXPECT_EQ(s.cell(1, 16).number, 4);
    EXPECT_EQ(s.cell(1, 17).number, 5);
    const int optimal = s.lastRow();
    EXPECT_EQ(s.cell(optimal, 10).text, "Direct (Various periods)");
    // Not the 0 and 4 of the grid's label, but the calendar years of the matching optimal result,
    // the same as in the optimal sheet.
    EXPECT_EQ(s.cell(optimal, 15).number, 2011);
    EXPECT_EQ(s.cell(optimal, 16).number, 2015);
    EXPECT_EQ(s.cell(optimal, 17).number, 5);
    EXPECT_EQ(book.sheet(1).cell(1, 8).text, "2011\u20132015");
}
