// A batch run of a generated pregnancy history with optimal summaries and still births: the
// workbook holds the raw, raw still-birth, optimal and documentation sheets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include <unistd.h>

#include "../output/ReadBack.h"
#include "../output/RunR.h"
#include "../output/SheetReadBack.h"
#include "app/BatchStatus.h"
#include "app/SettingsStore.h"
#include "app/Workflow.h"
#include "surveygen.h"

using namespace kestrum;
using namespace kestrum::app;

namespace {

struct QuietView : SilentView {
    std::vector<std::string> messages, lines;
    int stillBirthGrids = 0;
    bool stillBirthPages = false;  // of the last setTabSheets
    ReadingReportFields report;
    void showReadingReport(const ReadingReportFields& fields) override { report = fields; }
    void message(const std::string& text) override { messages.push_back(text); }
    void log(const std::string& line) override { lines.push_back(line); }
    void showStillbirthGrid(int, const TextGrid&) override { ++stillBirthGrids; }
    void setTabSheets(const PeriodSettings&, bool, bool, bool stillBirths) override { stillBirthPages = stillBirths; }
};

struct NoStore : SettingsStore {
    DirectEstimationKind method = DhsEstimation;
    int isoType = 0;
    void loadSettings(RunSettings& cs) override {
        cs.defaultPeriod = 5;
        cs.directEstimationType = method;
        cs.isoType = isoType;
    }
    void writeLatestFileSaved(const std::string&) override {}
};

/// A generated pregnancy history: live births, still births, miscarriages and abortions.
surveygen::SurveyDesign pregnancyHistory(unsigned seed) {
    surveygen::SurveyDesign design;
    design.seed = seed;
    design.clusters = 40;
    design.strata = 8;
    design.birthsPerCluster = 120;
    design.historyYears = 20;
    design.stillBirthShare = 0.02;
    design.miscarriageShare = 0.05;
    design.abortionShare = 0.02;
    return design;
}

/// A batch run of the survey in csv, saved as out, with the common role options and extra.
int runOnFile(RunState& state, QuietView& view, const std::string& csv, const std::string& out,
              std::vector<std::string> extra, DirectEstimationKind method = DhsEstimation, int isoType = 0) {
    std::vector<std::string> args{"--Savfile:" + csv, "--Outfile:" + out, "--Analysis:FBH",
                                  "--Weight:v005", "--Stratum:v022", "--Cluster:v021", "--DateInt:v008",
                                  "--DateBirth:b3", "--ChildAlive:b5", "--AgeDeath:b7", "--Period:5", "--Time:BEF",
                                  "--Variance:STR"};
    args.insert(args.end(), extra.begin(), extra.end());
    NoStore store;
    store.method = method;
    store.isoType = isoType;
    Workflow roads(state, view, store, "");
    return roads.start(args);
}

/// A batch run of a generated survey written into dir with the common role options and extra.
int runBatch(RunState& state, QuietView& view, const surveygen::SurveyDesign& design, readback::TempDir& dir,
             const std::string& name, std::vector<std::string> extra, DirectEstimationKind method = DhsEstimation,
             const std::string& extension = ".xlsx", int isoType = 0) {
    // A name of its own: an output named like the data file is refused.
    const std::string csv = dir.file(name + " data.csv");
    surveygen::writeCsv(surveygen::generateSurvey(design), csv);
    return runOnFile(state, view, csv, dir.file(name + extension), std::move(extra), method, isoType);
}

/// A small summary birth history by age of woman: three clusters in two strata, six women of
/// every group 1..7 in each, interviewed in June 2015.
std::string womenByAge(const readback::TempDir& dir) {
    const std::string path = dir.file("women data.csv");
    std::ofstream f(path);
    f << "weight,stratum,cluster,interview,group,sonsdead,daughtersdead,sons,daughters\n";
    for (int cluster = 1; cluster <= 3; ++cluster)
        for (int g = 1; g <= 7; ++g)
            for (int k = 0; k < 6; ++k)
                f << 1 + 0.25 * k << "," << (cluster == 3 ? 2 : 1) << "," << cluster << ",1386," << g << ","
                  << (k == 0 && g > 1) + (cluster == 2 && k == 2) << "," << (k == 1 && g > 2) << "," << (g + k) / 2
                  << "," << (g + k + 1) / 2 << "\n";
    return path;
}

/// A small summary birth history by age of woman with survey weights in millions, as DHS files
/// store them: every group counts millions of women, so a number written with grouping
/// separators would show commas.
std::string womenInMillions(readback::TempDir& dir) {
    const std::string path = dir.file("women in millions data.csv");
    std::ofstream f(path);
    f << "weight,stratum,cluster,interview,group,sonsdead,daughtersdead,sons,daughters\n";
    for (int cluster = 1; cluster <= 4; ++cluster)
        for (int g = 1; g <= 7; ++g)
            for (int k = 0; k < 6; ++k)
                f << 1057703 + 250000 * k << "," << (cluster + 1) / 2 << "," << cluster << ",1386," << g << ","
                  << (k == 0 && g > 1) + (cluster == 2 && k == 2) << "," << (k == 1 && g > 2) << "," << (g + k) / 2
                  << "," << (g + k + 1) / 2 << "\n";
    return path;
}

/// The texts of one column of a saved sheet below its header row, by the header's text; a
/// cell the sheet leaves out (an empty text) is "".
std::vector<std::string> savedColumn(const std::map<std::string, readback::XlsxCell>& cells, const std::string& header) {
    std::string letters;
    int lastRow = 0;
    for (const auto& [ref, cell] : cells) {
        const std::size_t digits = ref.find_first_of("0123456789");
        const int row = std::stoi(ref.substr(digits));
        lastRow = std::max(lastRow, row);
        if (row == 1 && cell.value == header) letters = ref.substr(0, digits);
    }
    std::vector<std::string> values;
    if (letters.empty()) return values;
    for (int row = 2; row <= lastRow; ++row) {
        const auto found = cells.find(letters + std::to_string(row));
        values.push_back(found == cells.end() ? "" : found->second.value);
    }
    return values;
}

/// The cells that hold something, moved so that the first row and column that do are 0: a CSV
/// file starts at the used area of its sheet.
readback::SavedSheet usedCells(const readback::SavedSheet& sheet) {
    int row = INT32_MAX, col = INT32_MAX;
    for (const auto& [pos, cell] : sheet)
        if (cell.isNumber || !cell.text.empty()) {
            row = std::min(row, pos.first);
            col = std::min(col, pos.second);
        }
    readback::SavedSheet out;
    for (const auto& [pos, cell] : sheet)
        if (cell.isNumber || !cell.text.empty()) out[{pos.first - row, pos.second - col}] = cell;
    return out;
}

/// 480 births in 8 clusters of 4 strata, the interviews taking the months of fieldwork (century
/// months) in turn, so that each month has the same share and the mean interview is their
/// mean. Births spread over the 15 years before each interview; every ninth child died.
std::string writeFieldwork(const readback::TempDir& dir, const std::vector<int>& fieldwork) {
    const std::string csv = dir.file("fieldwork data.csv");
    std::ofstream out(csv, std::ios::binary);
    out << "v005,v021,v022,v008,b3,b5,b7\n";
    for (int i = 0; i < 480; ++i) {
        const int interview = fieldwork[static_cast<std::size_t>(i) % fieldwork.size()];
        const int cluster = i % 8 + 1, age = 1 + (i * 7) % 180;
        const bool dead = i % 9 == 0;
        out << 1 + (i % 3) * 0.25 << ',' << cluster << ',' << (cluster + 1) / 2 << ',' << interview << ','
            << interview - age << ',' << (dead ? 0 : 1) << ','
            << (dead ? std::to_string(std::min(i % 30, age - 1)) : "") << '\n';
    }
    return csv;
}

/// One sheet of a saved run: sheet index of the workbook, or the file of a CSV save that holds it.
readback::SavedSheet savedSheet(readback::SavedFormat format, const std::string& out, const std::string& sheet,
                                int index) {
    if (format != readback::SavedFormat::Csv) return readback::readSavedSheet(format, out, index);
    return readback::readSavedSheet(format, out.substr(0, out.size() - 4) + " " + sheet + ".csv", 0);
}

}  // namespace

// CSV files once showed numbers as their cells' formats do: "1,958,102" women split one cell
// into three, and "2015." or a rounded estimate lost the value. Every CSV file of a run holds
// the cells of the same run's workbook sheet, each number in full.
TEST(BatchOutputs, CsvSheetsHoldTheWorkbookCellForCell) {
    readback::TempDir dir;
    const std::string births = dir.file("births data.csv");
    surveygen::writeCsv(surveygen::generateSurvey(pregnancyHistory(8)), births);
    const std::string women = womenInMillions(dir);
    struct Run {
        const char* label;
        std::vector<std::string> args;
    } runs[] = {
        {"full birth history",
         {"--Savfile:" + births, "--Analysis:FBH", "--Weight:v005", "--Stratum:v022", "--Cluster:v021",
          "--DateInt:v008", "--DateBirth:b3", "--ChildAlive:b5", "--AgeDeath:b7", "--Period:5", "--Time:BEF",
          "--Variance:STR", "--Factor:b4", "--Optimal:YES", "--Stillbirths:ALL", "--PrintTypes:110"}},
        {"summary by age of woman",
         {"--Savfile:" + women, "--Analysis:AOW", "--Weight:weight", "--Stratum:stratum", "--Cluster:cluster",
          "--DateInt:interview", "--AgeWoman:group", "--DeadBoys:sonsdead", "--DeadGirls:daughtersdead",
          "--LiveBoys:sons", "--LiveGirls:daughters", "--Variance:STR", "--PrintTypes:94", "--SurveyCountry:Zedland",
          "--SurveyYear:2015"}},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.label);
        std::map<std::string, RunState> states;
        for (const char* ext : {".xlsx", ".csv"}) {
            std::vector<std::string> args = run.args;
            args.push_back("--Outfile:" + dir.file(std::string(run.label) + ext));
            QuietView view;
            NoStore store;
            Workflow roads(states[ext], view, store, "");
            ASSERT_EQ(roads.start(args), BatchSaved) << (view.messages.empty() ? "" : view.messages.back());
        }
        const std::string book = states[".xlsx"].settings.filesWritten.at(0);
        const std::vector<std::string>& csvFiles = states[".csv"].settings.filesWritten;
        const std::vector<std::string> sheets = readback::xlsxSheetNames(readback::XlsxPackage(book));
        ASSERT_EQ(csvFiles.size(), sheets.size());
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            SCOPED_TRACE(sheets[i]);
            bool wellFormed = false;
            readback::csvRecords(readback::fileBytes(csvFiles[i]), &wellFormed);
            EXPECT_TRUE(wellFormed) << csvFiles[i];
            const auto xlsx = usedCells(readback::readSavedSheet(readback::SavedFormat::Xlsx, book, static_cast<int>(i)));
            const auto csv = usedCells(readback::readSavedSheet(readback::SavedFormat::Csv, csvFiles[i], 0));
            ASSERT_FALSE(xlsx.empty());
            EXPECT_EQ(csv.size(), xlsx.size());
            int mismatches = 0;
            for (const auto& [pos, cell] : xlsx) {
                const auto it = csv.find(pos);
                const std::string where = readback::formatName(readback::SavedFormat::Csv) + std::string(" row ") +
                                          std::to_string(pos.first) + ", column " + std::to_string(pos.second);
                const bool same = it != csv.end() && it->second.isNumber == cell.isNumber &&
                                  (cell.isNumber ? std::fabs(it->second.number - cell.number) <=
                                                       1e-15 * std::max(1.0, std::fabs(cell.number))
                                                 : it->second.text == cell.text);
                if (!same && ++mismatches <= 5)
                    ADD_FAILURE() << where << ": the workbook holds "
                                  << (cell.isNumber ? std::to_string(cell.number) : "\"" + cell.text + "\"")
                                  << ", the CSV file "
                                  << (it == csv.end() ? std::string("nothing")
                                      : it->second.isNumber ? std::to_string(it->second.number)
                                                            : "\"" + it->second.text + "\"");
            }
            EXPECT_EQ(mismatches, 0);
        }
    }
}

TEST(BatchOutputs, OptimalAndStillBirthSheets) {
    readback::TempDir dir;
    const surveygen::SurveyDesign design = pregnancyHistory(8);
    RunState state;
    QuietView view;
    const int status = runBatch(state, view, design, dir, "pregnancies",
                                {"--Factor:b4", "--PrintTypes:104", "--Optimal:YES", "--Stillbirths:ALL"});
    const std::string out = dir.file("pregnancies.xlsx");
    ASSERT_EQ(status, BatchSaved) << (view.messages.empty() ? "" : view.messages.back());
    EXPECT_TRUE(state.diagnostics.hasPregnancy);
    EXPECT_GT(state.diagnostics.numStillBirths, 0);
    ASSERT_FALSE(state.optimalResults.empty());
    EXPECT_EQ(state.optimalResults.size(), 6u);  // 5q0 and 1q0 for the total and both sexes
    readback::XlsxPackage pkg(out);
    ASSERT_TRUE(pkg.ok());
    EXPECT_EQ(readback::xlsxSheetNames(pkg), (std::vector<std::string>{"Raw_SimpleFBH_TSS", "Raw_SB_Summary_b4",
                                                                      "Optimal_SimpleFBH_TSS", "Documentation"}));
    const auto optimal = readback::xlsxCells(pkg, 3);
    EXPECT_EQ(optimal.at("A1").value, "Country");
    EXPECT_EQ(optimal.at("G2").value, "5q0");
    const auto sb = readback::xlsxCells(pkg, 2);
    EXPECT_EQ(sb.at("O1").value, "Period");
    EXPECT_EQ(sb.at("P2").value, "Stillbirth");
}

TEST(BatchOutputs, PersonMonthsLeaveTheStillBirthOutputsOut) {
    // The person-month method computes no still-birth measure: a pregnancy history run with it
    // shows no fetal-loss grid and writes no still-birth sheet, and the log says so once.
    readback::TempDir dir;
    RunState state;
    QuietView view;
    const int status = runBatch(state, view, pregnancyHistory(8), dir, "months",
                                {"--Factor:b4", "--PrintTypes:10", "--Stillbirths:ALL"}, TfdeEstimation);
    ASSERT_EQ(status, BatchSaved) << (view.messages.empty() ? "" : view.messages.back());
    EXPECT_TRUE(state.diagnostics.hasPregnancy);
    EXPECT_EQ(view.stillBirthGrids, 0);
    EXPECT_FALSE(view.stillBirthPages);
    EXPECT_EQ(std::count(view.lines.begin(), view.lines.end(),
                         "  The person-month method computes no still-birth measures: the still-birth grids and sheets "
                         "are left out"),
              1);
    readback::XlsxPackage pkg(dir.file("months.xlsx"));
    ASSERT_TRUE(pkg.ok());
    const std::vector<std::string> names = readback::xlsxSheetNames(pkg);
    EXPECT_EQ(names.front(), "Pres_FBH_Main_Int_5");
    EXPECT_EQ(names.back(), "Raw_SimpleFBH_TSS");
    for (const std::string& name : names) EXPECT_EQ(name.find("SB"), std::string::npos) << name;
}

TEST(BatchOutputs, RScriptLandsBesideTheWorkbook) {
    readback::TempDir dir;
    surveygen::SurveyDesign design;
    design.seed = 9;
    design.clusters = 30;
    design.strata = 6;
    design.birthsPerCluster = 80;
    RunState state;
    QuietView view;
    const int status = runBatch(state, view, design, dir, "births", {"--PrintTypes:136"});
    const std::string out = dir.file("births.xlsx");
    ASSERT_EQ(status, BatchSaved) << (view.messages.empty() ? "" : view.messages.back());
    const std::filesystem::path script = state.settings.rFilename;
    EXPECT_EQ(script.parent_path(), std::filesystem::path(out).parent_path());
    EXPECT_TRUE(std::filesystem::exists(script)) << script;
    rcheck::expectParsesInR(script.string());
}

TEST(BatchOutputs, OutfileExtensionChoosesTheFormat) {
    // The output type is a window setting that is not stored: the extension is the batch
    // user's only way to choose it.
    surveygen::SurveyDesign design;
    design.seed = 9;
    design.clusters = 30;
    design.strata = 6;
    design.birthsPerCluster = 80;
    {
        readback::TempDir dir;
        RunState state;
        QuietView view;
        ASSERT_EQ(runBatch(state, view, design, dir, "births", {"--PrintTypes:12"}, DhsEstimation, ".XLS"), BatchSaved);
        EXPECT_EQ(state.settings.filesWritten, std::vector<std::string>{dir.file("births.XLS")});
        const readback::XlsBook book = readback::readXls(dir.file("births.XLS"));
        ASSERT_TRUE(book.opened);
        ASSERT_EQ(book.sheets.size(), 2u);
        EXPECT_EQ(book.sheets[1].name, "Raw_SimpleFBH_TSS");
    }
    {
        readback::TempDir dir;
        RunState state;
        QuietView view;
        ASSERT_EQ(runBatch(state, view, design, dir, "births", {"--PrintTypes:12"}, DhsEstimation, ".csv"), BatchSaved);
        const std::vector<std::string> files = {dir.file("births CME_SimpleFBH_TSS.csv"),
                                                dir.file("births Raw_SimpleFBH_TSS.csv")};
        EXPECT_EQ(state.settings.filesWritten, files);
        EXPECT_EQ(readback::fileBytes(files[1]).rfind("\"Label\",\"Country\"", 0), 0u);
        for (const std::string& f : files) EXPECT_NE(std::find(view.lines.begin(), view.lines.end(), "  Written " + f), view.lines.end());
    }
}

TEST(BatchOutputs, CountryNameAndCodeOfTheSurveyLabel) {
    // Only the window looked the country up: a batch run wrote the name as typed and left the
    // database layout's "Country Code" and the raw sheet's "ISO" empty, for direct and indirect
    // rows alike. The code is of the kind the stored settings ask for.
    struct Row {
        const char* label;
        const char* typed;
        int isoType;
        const char* name;
        const char* code;
    } rows[] = {
        {"alpha-3 in lower case", "kenya", 1, "Kenya", "KEN"},
        {"alpha-2 in upper case", "KENYA", 0, "Kenya", "KE"},
        {"numeric", "Kenya", 2, "Kenya", "404"},
        {"a country the table does not hold", "Zedland", 1, "Zedland", ""},
    };
    surveygen::SurveyDesign design;
    design.seed = 9;
    design.clusters = 30;
    design.strata = 6;
    design.birthsPerCluster = 80;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        readback::TempDir dir;
        RunState state;
        QuietView view;
        ASSERT_EQ(runBatch(state, view, design, dir, "births",
                           {"--PrintTypes:12", std::string("--SurveyCountry:") + row.typed, "--SurveyYear:2015"},
                           DhsEstimation, ".xlsx", row.isoType),
                  BatchSaved);
        // Indirect rows: the same lookup on the summary-birth-history road.
        RunState women;
        QuietView womenView;
        NoStore store;
        store.isoType = row.isoType;
        Workflow roads(women, womenView, store, "");
        ASSERT_EQ(roads.start({"--Savfile:" + womenByAge(dir), "--Outfile:" + dir.file("women.xlsx"), "--Analysis:AOW",
                               "--Weight:weight", "--Stratum:stratum", "--Cluster:cluster", "--DateInt:interview",
                               "--AgeWoman:group", "--DeadBoys:sonsdead", "--DeadGirls:daughtersdead", "--LiveBoys:sons",
                               "--LiveGirls:daughters", "--PrintTypes:12", std::string("--SurveyCountry:") + row.typed,
                               "--SurveyYear:2015"}),
                  BatchSaved)
            << (womenView.messages.empty() ? "" : womenView.messages.back());
        for (const char* book : {"births.xlsx", "women.xlsx"}) {
            SCOPED_TRACE(book);
            readback::XlsxPackage pkg(dir.file(book));
            ASSERT_TRUE(pkg.ok());
            const auto layout = readback::xlsxCells(pkg, 1), raw = readback::xlsxCells(pkg, 2);
            const struct {
                const std::map<std::string, readback::XlsxCell>& cells;
                const char *nameHeader, *codeHeader;
            } columns[] = {{layout, "Country Name", "Country Code"}, {raw, "Country", "ISO"}};
            for (const auto& c : columns) {
                const std::vector<std::string> names = savedColumn(c.cells, c.nameHeader),
                                               codes = savedColumn(c.cells, c.codeHeader);
                ASSERT_FALSE(names.empty()) << c.nameHeader;
                EXPECT_EQ(names, std::vector<std::string>(names.size(), row.name)) << c.nameHeader;
                EXPECT_EQ(codes, std::vector<std::string>(names.size(), row.code)) << c.codeHeader;
            }
        }
    }
}

TEST(BatchOutputs, SurveyMonthsHaveTwoDigits) {
    // Fieldwork from June to October 2015 was written "2015.6" to "2015.10", which another
    // program reads as 2015.6 and 2015.1: the end before the start.
    using readback::SavedFormat;
    for (SavedFormat format : {SavedFormat::Xlsx, SavedFormat::Xls, SavedFormat::Csv}) {
        SCOPED_TRACE(readback::formatName(format));
        readback::TempDir dir;
        RunState state;
        QuietView view;
        const std::string out = dir.file(std::string("months.") + readback::formatName(format));
        ASSERT_EQ(runOnFile(state, view, writeFieldwork(dir, {1386, 1387, 1388, 1389, 1390}), out,
                            {"--PrintTypes:68"}),
                  BatchSaved)
            << (view.messages.empty() ? "" : view.messages.back());
        // The window's "Period of survey" and average date.
        EXPECT_EQ(view.report.fromDate, "2015.06");
        EXPECT_EQ(view.report.toDate, "2015.10");
        EXPECT_EQ(view.report.averageDate, "2015.08");

        const readback::SavedSheet layout = savedSheet(format, out, "CME_SimpleFBH_TSS", 0);
        const std::pair<int, const char*> columns[] = {{4, "2015.06"}, {5, "2015.10"}, {6, "2015.08"}};
        for (const auto& [column, text] : columns) {
            ASSERT_TRUE(layout.count({1, column})) << column;
            EXPECT_FALSE(layout.at({1, column}).isNumber) << column;
            EXPECT_EQ(layout.at({1, column}).text, text) << column;
        }
        const readback::SavedSheet documentation = savedSheet(format, out, "Documentation", 1);
        std::map<std::string, std::string> lines;
        for (const auto& [position, cell] : documentation)
            if (position.second == 0 && documentation.count({position.first, 1}))
                lines[cell.text] = documentation.at({position.first, 1}).text;
        EXPECT_EQ(lines["Start date of Survey"], "2015.06");
        EXPECT_EQ(lines["End date of Survey"], "2015.10");
    }
}

TEST(BatchOutputs, ReferenceDatesCentreOnTheMeanInterview) {
    // A period before the survey once referred to the mean interview's month cut back to its
    // start, one to one and a half months early. Its reference date is the mean interview date
    // (each interview in the middle of its month) less half the period; so is a window's. The
    // period limits do not move.
    struct Row {
        const char* label;
        std::vector<int> fieldwork;  // century months, each with the same share of the births
        double meanInterview;        // 1900 + (mean century month - 0.5) / 12
    } rows[] = {
        {"June and July 2015", {1386, 1387}, 2015.5},
        {"December 2014 and January 2015", {1380, 1381}, 2015.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        readback::TempDir dir;
        RunState state;
        QuietView view;
        const std::string out = dir.file("dates.xlsx");
        ASSERT_EQ(runOnFile(state, view, writeFieldwork(dir, row.fieldwork), out, {"--PrintTypes:44", "--Optimal:YES"}),
                  BatchSaved)
            << (view.messages.empty() ? "" : view.messages.back());
        readback::XlsxPackage pkg(out);
        ASSERT_TRUE(pkg.ok());
        ASSERT_EQ(readback::xlsxSheetNames(pkg),
                  (std::vector<std::string>{"CME_SimpleFBH_TSS", "Raw_SimpleFBH_TSS", "Optimal_SimpleFBH_TSS"}));
        const auto layout = readback::xlsxCells(pkg, 1);
        const std::vector<std::string> series = savedColumn(layout, "Series Type"), from = savedColumn(layout, "Year From"),
                                       to = savedColumn(layout, "Year To"), interval = savedColumn(layout, "Interval"),
                                       date = savedColumn(layout, "Reference Date");
        ASSERT_GE(date.size(), 2u);
        // The five-year periods: 0-4 and 5-9 years before the survey.
        for (std::size_t p = 0; p < 2; ++p) {
            ASSERT_EQ(series[p], "Direct (5 year)");
            EXPECT_EQ(from[p], std::to_string(5 * p));
            EXPECT_EQ(to[p], std::to_string(5 * p + 4));
            EXPECT_NEAR(std::stod(date[p]), row.meanInterview - 2.5 - 5.0 * p, 1e-9) << p;
        }
        const std::vector<std::string> raw = savedColumn(readback::xlsxCells(pkg, 2), "Year");
        ASSERT_FALSE(raw.empty());
        EXPECT_NEAR(std::stod(raw[0]), row.meanInterview - 2.5, 1e-9);

        // The latest window of a search ends at the interviews. The database layout gives its
        // date to two decimals.
        const auto optimal = readback::xlsxCells(pkg, 3);
        const std::vector<std::string> reference = savedColumn(optimal, "Reference"),
                                       length = savedColumn(optimal, "Interval");
        ASSERT_FALSE(reference.empty());
        EXPECT_NEAR(std::stod(reference[0]), row.meanInterview - std::stod(length[0]) / 2, 1e-9);
        const auto window = std::find(series.begin(), series.end(), "Direct (Various periods)");
        ASSERT_NE(window, series.end());
        const std::size_t w = static_cast<std::size_t>(window - series.begin());
        EXPECT_NEAR(std::stod(date[w]), row.meanInterview - std::stod(interval[w]) / 2, 0.005 + 1e-9);
    }
}

TEST(BatchOutputs, StillBirthsWithGestationInMonthsAreRefused) {
    // The same pregnancy history with the gestation of every loss in months (weeks / 4.3): it gave
    // its still births with every rate 0 and no warning. The still-birth measures are refused
    // with one line that names the variable and its range; births and deaths estimate as before.
    surveygen::GeneratedSurvey survey = surveygen::generateSurvey(pregnancyHistory(8));
    int lowest = 99, highest = -1;
    for (surveygen::SurveyRecord& r : survey.records) {
        if (r.loss == 0 || r.gestationWeeks < 0) continue;
        r.gestationWeeks = static_cast<int>(r.gestationWeeks / 4.3);
        if (r.loss == StillBirth) {
            lowest = std::min(lowest, r.gestationWeeks);
            highest = std::max(highest, r.gestationWeeks);
        }
    }
    ASSERT_LT(lowest, highest);
    readback::TempDir dir;
    struct Run {
        RunState state;
        QuietView view;
        int status = -1;
    } weeks, months;
    const std::vector<std::string> extra = {"--Factor:b4", "--PrintTypes:72", "--Stillbirths:ALL"};
    weeks.status = runBatch(weeks.state, weeks.view, pregnancyHistory(8), dir, "weeks", extra);
    {
        surveygen::writeCsv(survey, dir.file("months data.csv"));
        std::vector<std::string> args{"--Savfile:" + dir.file("months data.csv"), "--Outfile:" + dir.file("months.xlsx"),
                                      "--Analysis:FBH", "--Weight:v005", "--Stratum:v022", "--Cluster:v021",
                                      "--DateInt:v008", "--DateBirth:b3", "--ChildAlive:b5", "--AgeDeath:b7",
                                      "--Period:5", "--Time:BEF", "--Variance:STR"};
        args.insert(args.end(), extra.begin(), extra.end());
        NoStore store;
        Workflow roads(months.state, months.view, store, "");
        months.status = roads.start(args);
    }
    ASSERT_EQ(weeks.status, BatchSaved);
    ASSERT_EQ(months.status, BatchSaved) << (months.view.messages.empty() ? "" : months.view.messages.back());

    const std::string refusal = "Still-birth measures refused: the gestations of the still births in b7 run from " +
                                std::to_string(lowest) + " to " + std::to_string(highest) +
                                ", none of 20 or more, so they cannot be weeks";
    const auto mentions = [](const std::vector<std::string>& lines, const std::string& text) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_EQ(mentions(months.view.lines, refusal), 1);
    EXPECT_EQ(mentions(weeks.view.lines, "Still-birth measures refused"), 0);
    EXPECT_EQ(months.view.stillBirthGrids, 0);
    EXPECT_FALSE(months.view.stillBirthPages);
    EXPECT_GT(weeks.view.stillBirthGrids, 0);

    readback::XlsxPackage weeksBook(dir.file("weeks.xlsx")), monthsBook(dir.file("months.xlsx"));
    ASSERT_TRUE(weeksBook.ok());
    ASSERT_TRUE(monthsBook.ok());
    EXPECT_EQ(readback::xlsxSheetNames(weeksBook),
              (std::vector<std::string>{"Raw_SimpleFBH_TSS", "Raw_SB_Summary_b4", "Documentation"}));
    EXPECT_EQ(readback::xlsxSheetNames(monthsBook), (std::vector<std::string>{"Raw_SimpleFBH_TSS", "Documentation"}));
    // Every estimate and standard error of the births and deaths stays as it was.
    const auto weeksRaw = readback::xlsxCells(weeksBook, 1), monthsRaw = readback::xlsxCells(monthsBook, 1);
    ASSERT_GT(weeksRaw.size(), 100u);
    for (const auto& [ref, cell] : weeksRaw) {
        const auto other = monthsRaw.find(ref);
        ASSERT_NE(other, monthsRaw.end()) << ref;
        EXPECT_EQ(other->second.value, cell.value) << ref;
    }
    EXPECT_EQ(monthsRaw.size(), weeksRaw.size());
    // The documentation sheet says it below the counts of the losses.
    const auto doc = readback::xlsxCells(monthsBook, 2);
    bool noted = false;
    for (const auto& [ref, cell] : doc) noted = noted || (ref[0] == 'A' && cell.value == refusal);
    EXPECT_TRUE(noted);
}

TEST(BatchOutputs, TheDocumentationSheetAndTheLogSayWhatDecidesTheNumbers) {
    // The same command gave other estimates where another direct method was stored, and neither
    // the sheet nor the log said so; a log run's sheet equalled the real-scale one. Runs of one
    // data file: twice the same, once with the person-month method stored, once on the log scale.
    readback::TempDir dir;
    const std::string data = dir.file("births data.csv");
    surveygen::writeCsv(surveygen::generateSurvey(pregnancyHistory(8)), data);
    struct Run {
        RunState state;
        QuietView view;
        std::vector<std::vector<std::string>> documentation;  // rows of columns A, B, C
    };
    const auto run = [&](Run& r, const std::string& name, DirectEstimationKind method, std::vector<std::string> extra) {
        std::vector<std::string> args{"--Savfile:" + data, "--Outfile:" + dir.file(name + ".xlsx"), "--Analysis:FBH",
                                      "--Weight:v005", "--Stratum:v022", "--Cluster:v021", "--DateInt:v008",
                                      "--DateBirth:b3", "--ChildAlive:b5", "--AgeDeath:b7", "--Period:5", "--Time:BEF",
                                      "--Variance:STR", "--Factor:b4", "--PrintTypes:72"};
        args.insert(args.end(), extra.begin(), extra.end());
        NoStore store;
        store.method = method;
        Workflow roads(r.state, r.view, store, "");
        ASSERT_EQ(roads.start(args), BatchSaved) << (r.view.messages.empty() ? "" : r.view.messages.back());
        readback::XlsxPackage pkg(dir.file(name + ".xlsx"));
        ASSERT_TRUE(pkg.ok());
        const auto cells = readback::xlsxCells(pkg, 2);
        for (int row = 1; row <= 200; ++row) {
            std::vector<std::string> line;
            for (const char* column : {"A", "B", "C"}) {
                const auto c = cells.find(column + std::to_string(row));
                line.push_back(c == cells.end() ? "" : c->second.value);
            }
            r.documentation.push_back(line);
        }
    };
    Run first, again, months, logScale;
    run(first, "first", DhsEstimation, {});
    run(again, "again", DhsEstimation, {});
    run(months, "months", TfdeEstimation, {});
    run(logScale, "log", DhsEstimation, {"--LogTransform:LOG"});
    ASSERT_FALSE(HasFatalFailure());

    // Rows of one run that another run's sheet does not hold in the same place.
    const auto differing = [&first](const Run& other) {
        std::vector<std::vector<std::string>> rows;
        for (std::size_t i = 0; i < first.documentation.size(); ++i)
            if (first.documentation[i] != other.documentation[i] && first.documentation[i][0] != "Date of analysis")
                rows.push_back(other.documentation[i]);
        return rows;
    };
    EXPECT_TRUE(differing(again).empty());
    EXPECT_EQ(differing(logScale), (std::vector<std::vector<std::string>>{{"Scale", "Log scale", ""}}));
    EXPECT_EQ(differing(months),
              (std::vector<std::vector<std::string>>{
                  {"Method of calculation of direct estimates", "Tools for Demographic Estimation type synthetic cohort", ""},
                  {"Direct method", "Person-months (Tools for Demographic Estimation)", "stored setting DirectCalculation"}}));
    const auto has = [&first](const std::vector<std::string>& row) {
        return std::find(first.documentation.begin(), first.documentation.end(), row) != first.documentation.end();
    };
    EXPECT_TRUE(has({"Input file size (bytes)", std::to_string(std::filesystem::file_size(data)), ""}));
    EXPECT_TRUE(has({"Input file", data, ""}));
    EXPECT_TRUE(has({"Factor kind", "Categorical, 2 groups", ""}));
    for (const auto& [role, name] : std::vector<std::pair<std::string, std::string>>{
             {"Weight", "v005"}, {"Stratum", "v022"}, {"Cluster", "v021"}, {"Interview date", "v008"},
             {"Date of birth", "b3"}, {"Alive", "b5"}, {"Age at death", "b7"}, {"Factor", "b4"}})
        EXPECT_TRUE(has({"Variable of the role " + role, name, ""})) << role;

    // The log says it before the file is read.
    const auto& lines = months.view.lines;
    const auto reading = std::find(lines.begin(), lines.end(), "Reading births data.csv");
    const auto method = std::find(lines.begin(), lines.end(),
                                  "  Direct method: Person-months (Tools for Demographic Estimation) (stored setting "
                                  "DirectCalculation)");
    ASSERT_NE(reading, lines.end());
    EXPECT_LT(method, reading);
    EXPECT_NE(std::find(lines.begin(), reading, "  Scale: Real scale"), reading);
    EXPECT_NE(std::find(logScale.view.lines.begin(), logScale.view.lines.end(), "  Scale: Log scale"),
              logScale.view.lines.end());
}
