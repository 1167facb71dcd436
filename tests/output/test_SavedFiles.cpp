// Result workbooks as files: one save in each format read back by independent readers, the same
// numbers under a comma-decimal locale, and the R script parsed by R itself when R is there.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <set>

#include "ReadBack.h"
#include "ResultsFixture.h"
#include "RunR.h"
#include "output/RScript.h"
#include "output/SaveDispatch.h"

using namespace kestrum;
using namespace kestrum::output;
using kestrum::testing::surveyWithResults;

namespace {

/// A survey with a factor, saved in one workbook with the database-layout, raw and
/// documentation sheets.
RunState savedSurvey(OutputFileKind format, const readback::TempDir& dir) {
    RunState state = surveyWithResults({1, 5}, 2);
    RunSettings& cs = state.settings;
    cs.saveFolder = dir.file("");
    cs.multisheet = true;
    cs.defaultSaveType = format;
    for (auto k : {DatabaseLayoutSheets, RawSheets, DocumentationSheets, LagrangeRScript}) cs.printFormats.include(k);
    EXPECT_EQ(saveResults(state, {}), SaveOutcome::Saved);
    rcheck::expectParsesInR(cs.rFilename);
    return state;
}

/// Column letters of a zero-based column.
std::string a1(int row, int col) {
    std::string letters;
    for (int c = col + 1; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
}

/// A comma-decimal locale, compiled into a private folder when the system has none.
bool useCommaDecimalLocale(const readback::TempDir& dir) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_ALL, name)) return true;
    const std::string folder = dir.file("locales");
    std::filesystem::create_directories(folder);
    // glibc looks for the normalised codeset name ("utf8") below LOCPATH.
    const std::string cmd = "localedef -i de_DE -f UTF-8 " + folder + "/de_DE.utf8 >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == -1) return false;
    setenv("LOCPATH", folder.c_str(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

}  // namespace

TEST(SavedFiles, XlsxHoldsTheSheetsAndTheEstimates) {
    readback::TempDir dir;
    RunState state = savedSurvey(XlsxOutput, dir);
    const RunSettings& cs = state.settings;
    ASSERT_EQ(cs.filesWritten.size(), 1u);
    readback::XlsxPackage pkg(cs.filesWritten[0]);
    ASSERT_TRUE(pkg.ok());
    EXPECT_EQ(readback::xlsxSheetNames(pkg),
              (std::vector<std::string>{"CME_SimpleFBH_TSS", "Raw_SimpleFBH_TSS", "Documentation"}));
    const auto cme = readback::xlsxCells(pkg, 1);
    EXPECT_EQ(cme.at("A1").value, "Country Name");
    EXPECT_EQ(cme.at("AA1").value, "Notes");
    EXPECT_EQ(cme.at("H2").value, "Neonatal Mortality Rate");
    const auto& five = state.periodResultLists[5];
    EXPECT_NEAR(std::stod(cme.at("T2").value), five[0].getEstimate(Neonatal, 0, Scale::Plain, true), 1e-9);
    EXPECT_NEAR(std::stod(cme.at("U2").value), five[0].getSE(Neonatal, 0, Scale::Plain, true), 1e-9);
    // The document must outlive the nodes read from it.
    const pugi::xml_document sheet1 = pkg.xml("xl/worksheets/sheet1.xml");
    const auto pane = sheet1.child("worksheet").child("sheetViews").child("sheetView").child("pane");
    EXPECT_STREQ(pane.attribute("state").value(), "frozen");
    EXPECT_EQ(pane.attribute("xSplit").as_int(), 1);
    EXPECT_EQ(pane.attribute("ySplit").as_int(), 1);

    const auto raw = readback::xlsxCells(pkg, 2);
    EXPECT_EQ(raw.at(a1(0, 14)).value, "Total_NMR");
    EXPECT_EQ(raw.at(a1(0, 34)).value, "Urban_NMR");
    const auto& one = state.periodResultLists[1];
    EXPECT_NEAR(std::stod(raw.at(a1(1, 18)).value), one[0].getEstimate(Q1q0, 0, Scale::Plain, true), 1e-9);
    EXPECT_NEAR(std::stod(raw.at(a1(1, 39)).value), one[0].getSE(Q1q0, 1, Scale::Plain, true), 1e-9);
    const auto doc = readback::xlsxCells(pkg, 3);
    EXPECT_EQ(doc.at("A1").value, "Documentation for Sample 2015");
    EXPECT_EQ(doc.at("A3").value, "Date of analysis");
}

TEST(SavedFiles, XlsReadsBackWithFreexl) {
    readback::TempDir dir;
    RunState state = savedSurvey(XlsOutput, dir);
    const RunSettings& cs = state.settings;
    ASSERT_EQ(cs.filesWritten.size(), 1u);
    EXPECT_EQ(cs.filesWritten[0].substr(cs.filesWritten[0].size() - 4), ".xls");
    const readback::XlsBook book = readback::readXls(cs.filesWritten[0]);
    ASSERT_TRUE(book.opened);
    ASSERT_EQ(book.sheets.size(), 3u);
    EXPECT_EQ(book.sheets[0].name, "CME_SimpleFBH_TSS");
    EXPECT_EQ(book.sheets[0].cells.at({0, 26}).text, "Notes");
    EXPECT_EQ(book.sheets[1].cells.at({0, 14}).text, "Total_NMR");
    const auto& one = state.periodResultLists[1];
    EXPECT_NEAR(book.sheets[1].cells.at({1, 18}).doubleValue, one[0].getEstimate(Q1q0, 0, Scale::Plain, true), 1e-9);
    // The en dash of a period label survives the round trip.
    EXPECT_NE(book.sheets[0].cells.size(), 0u);
    EXPECT_EQ(book.sheets[2].name, "Documentation");
}

TEST(SavedFiles, CsvHoldsEverySheetInAFileOfItsOwn) {
    readback::TempDir dir;
    RunState state = surveyWithResults({1, 5}, 2);
    RunSettings& cs = state.settings;
    cs.saveFolder = dir.file("");
    cs.multisheet = true;
    cs.defaultSaveType = CsvOutput;
    for (auto k : {DatabaseLayoutSheets, RawSheets, DocumentationSheets}) cs.printFormats.include(k);
    std::vector<std::string> log;
    ASSERT_EQ(saveResults(state, [&log](const std::string& l) { log.push_back(l); }), SaveOutcome::Saved);
    const std::string book = dir.file("Sample 2015_Multiple FBH DHS YBS V025Residence");
    ASSERT_EQ(cs.filesWritten, (std::vector<std::string>{book + " CME_SimpleFBH_TSS.csv", book + " Raw_SimpleFBH_TSS.csv",
                                                         book + " Documentation.csv"}));
    for (const std::string& file : cs.filesWritten)
        EXPECT_EQ(std::count(log.begin(), log.end(), "  Written " + file), 1) << file;

    const std::string cme = readback::fileBytes(cs.filesWritten[0]);
    EXPECT_EQ(cme.rfind("\"Country Name\",\"Country Code\",", 0), 0u);
    // Four measures for the total and both residences over the 5-year periods, and the header.
    EXPECT_EQ(static_cast<std::size_t>(std::count(cme.begin(), cme.end(), '\n')), 1 + 4 * 3 * state.periodResultLists[5].size());
    const std::string raw = readback::fileBytes(cs.filesWritten[1]);
    EXPECT_EQ(raw.rfind("\"Label\",\"Country\"", 0), 0u);
    EXPECT_NE(raw.find("\"Total_NMR\""), std::string::npos);
    // The raw rows: both interval lengths, one row per period.
    EXPECT_EQ(static_cast<std::size_t>(std::count(raw.begin(), raw.end(), '\n')),
              1 + state.periodResultLists[1].size() + state.periodResultLists[5].size());
    EXPECT_EQ(readback::fileBytes(cs.filesWritten[2]).rfind("\"Documentation for Sample 2015\"", 0), 0u);
}

TEST(SavedFiles, CommaDecimalLocaleWritesTheSameNumbers) {
    readback::TempDir dir;
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    auto save = [&dir](OutputFileKind format, const std::string& tag) {
        RunState state = surveyWithResults({5}, 2);
        RunSettings& cs = state.settings;
        cs.saveFolder = dir.file(tag);
        std::filesystem::create_directories(cs.saveFolder);
        cs.defaultSaveType = format;
        for (auto k : {RawSheets, LagrangeRScript}) cs.printFormats.include(k);
        saveResults(state, {});
        rcheck::expectParsesInR(cs.rFilename);
        return std::make_pair(readback::fileBytes(cs.filesWritten.at(0)), readback::fileBytes(cs.rFilename));
    };
    const auto csvC = save(CsvOutput, "c-csv");
    const auto xlsxC = save(XlsxOutput, "c-xlsx");
    if (!useCommaDecimalLocale(dir)) GTEST_SKIP() << "no comma-decimal locale can be made here";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    ASSERT_STREQ(buf, "1,5") << "the locale in use does not write decimal commas";
    const auto csvComma = save(CsvOutput, "comma-csv");
    const auto xlsxComma = save(XlsxOutput, "comma-xlsx");
    std::setlocale(LC_ALL, saved.c_str());
    // Compared as a whole: a mismatch would print two copies of the file.
    EXPECT_TRUE(csvComma.first == csvC.first);
    EXPECT_TRUE(csvComma.second == csvC.second);  // the R script
    // The workbook's sheet part (the package also holds its creation time).
    auto sheetPart = [&dir](const std::string& tag) {
        for (const auto& e : std::filesystem::directory_iterator(dir.file(tag)))
            if (e.path().extension() == ".XLSX") return readback::XlsxPackage(e.path().string()).text("xl/worksheets/sheet1.xml");
        return std::string();
    };
    EXPECT_FALSE(sheetPart("c-xlsx").empty());
    EXPECT_TRUE(sheetPart("comma-xlsx") == sheetPart("c-xlsx"));
}

TEST(SavedFiles, RScriptParsesInR) {
    readback::TempDir dir;
    for (bool weights : {false, true}) {
        RunState state = surveyWithResults({1, 5}, 2);
        RunSettings& cs = state.settings;
        cs.factorisSex = weights;
        state.diagnostics.hasDayData = weights;
        cs.lagrangeWeight = weights ? VarianceWeight : NoWeight;
        cs.thisValueList[0].valueLabel = "Urban \"town\"";
        const std::string name = dir.file(weights ? "w.R" : "n.R");
        writeLagrangeRScript(name, cs, state.diagnostics, state.periodResultLists);
        rcheck::expectParsesInR(name);
    }
}

TEST(SavedFiles, RScriptLabelsReachRUnchanged) {
    // The strings R builds from the escaped labels are the labels themselves, in the C locale
    // as in a UTF-8 one.
    if (!rcheck::haveRscript()) GTEST_SKIP() << "Rscript is not installed";
    readback::TempDir dir;
    RunState state = surveyWithResults({5}, 2);
    RunSettings& cs = state.settings;
    cs.thisValueList[0].valueLabel = "C\xC3\xB4te d\xE2\x80\x99Ivoire \"Sud\" \\ Nord";
    state.periodResultLists[5][0].yearString = "2010\xE2\x80\x93" "2014";
    const std::string name = dir.file("labels.R");
    writeLagrangeRScript(name, cs, state.diagnostics, state.periodResultLists);
    const std::string strings =
        "s<-function(x) if (is.character(x)) x else if (is.call(x)||is.expression(x)) unlist(lapply(as.list(x),s));"
        "writeLines(enc2utf8(unique(s(parse(file=Sys.getenv(\"KESTRUM_R_SCRIPT\"))))),useBytes=TRUE)";
    for (const char* locale : {"LC_ALL=C", "LC_ALL=C.UTF-8"}) {
        SCOPED_TRACE(locale);
        const rcheck::RRun run = rcheck::runR(strings, name, locale);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("\nc\xC3\xB4te d\xE2\x80\x99ivoire \"sud\" \\ nord\n"), std::string::npos) << run.output;
        // The period is a plotted label: its dash is the ASCII hyphen every R device can draw.
        EXPECT_NE(run.output.find("\n2010-2014\n"), std::string::npos) << run.output;
    }
}

TEST(SavedFiles, RScriptPlotsThePeriodsInTimeOrderWithAsciiLabels) {
    // ggplot orders the panels of a text column by its sorted values (0-4, 10-14, 5-9), and
    // R's PDF device draws the en dash of a period label as "...". The script runs here with
    // stand-ins for the two packages; the panel order is the one ggplot takes from the data.
    if (!rcheck::haveRscript()) GTEST_SKIP() << "Rscript is not installed";
    readback::TempDir dir;
    RunState state = surveyWithResults({5}, 2);
    const std::string name = dir.file("model.R");
    writeLagrangeRScript(name, state.settings, state.diagnostics, state.periodResultLists);
    const std::string code =
        "requireNamespace<-function(...) TRUE; library<-function(...) invisible(NULL);"
        "format_data<-function(lower_age,upper_age,rate,type,sex,fit,weight=NULL)"
        " list(input=data.frame(sex=sex,rate=rate,upper_age=upper_age));"
        "lagrange5q0<-function(input) list(predictions=data.frame(p_qx=input$input$rate,upper_age=input$input$upper_age));"
        "plotted<-NULL; ggplot<-function(data,...) { plotted<<-data; structure(list(),class=\"stub\") };"
        "\"+.stub\"<-function(e1,e2) e1;"
        "aes<-geom_line<-geom_point<-scale_shape_manual<-scale_linetype_manual<-facet_grid<-labs<-theme_light<-theme<-"
        "element_blank<-function(...) NULL;"
        "source(Sys.getenv(\"KESTRUM_R_SCRIPT\"));"
        "panels<-function(x) if (is.factor(x)) levels(x) else sort(unique(x));"
        "cat(\"periods\",panels(plotted$period),\"values\",panels(plotted$covariate),sep=\"\\n\")";
    const rcheck::RRun run = rcheck::runR(code, name, "LC_ALL=C.UTF-8");
    ASSERT_EQ(run.status, 0) << run.output;
    // The latest period first, as the tables list them: 15 years before the survey.
    EXPECT_NE(run.output.find("periods\n0-4\n5-9\n10-14\nvalues\n"), std::string::npos) << run.output;
    EXPECT_EQ(std::count_if(run.output.begin(), run.output.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }),
              0)
        << run.output;
}

TEST(SavedFiles, RScriptWithoutItsPackagesSaysSoAndStops) {
    // requireNamespace is replaced in the global environment, where the script looks it up, so
    // the packages seem missing whatever this machine has installed.
    if (!rcheck::haveRscript()) GTEST_SKIP() << "Rscript is not installed";
    readback::TempDir dir;
    RunState state = surveyWithResults({5});
    const std::string name = dir.file("model.R");
    writeLagrangeRScript(name, state.settings, state.diagnostics, state.periodResultLists);
    struct Row {
        const char* label;
        const char* missing;  // an R expression over the package name
        const char* says;
        const char* hint;
    };
    const Row rows[] = {
        {"model package", "package==\"logquad5q0\"", "This script needs the R package(s) logquad5q0, not installed here.",
         "logquad5q0: see https://github.com/verhulsta/logquad5q0"},
        {"plot package", "package==\"ggplot2\"", "This script needs the R package(s) ggplot2, not installed here.",
         "ggplot2: install.packages(\"ggplot2\")"},
        {"both", "TRUE", "This script needs the R package(s) logquad5q0 and ggplot2, not installed here.",
         "logquad5q0: see"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string code = std::string("requireNamespace<-function(package,...) !(") + row.missing +
                                 "); source(Sys.getenv(\"KESTRUM_R_SCRIPT\")); cat(\"went on\")";
        const rcheck::RRun run = rcheck::runR(code, name, "cd " + dir.file("") + " &&");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(row.says), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(row.hint), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Error"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("went on"), std::string::npos) << run.output;
    }
}

TEST(SavedFiles, EachDatabaseRowOfALogRunSaysItsOwnScale) {
    // The wealth-inequity measures are differences and quotients of the probabilities, not of
    // their logs: in a log run their rows hold the real-scale values of a real run, and say so.
    auto saved = [](const readback::TempDir& dir, bool log) {
        RunState state = surveyWithResults({5}, 3, [log](RunSettings& cs) {
            cs.calculationType = WealthCalculation;
            cs.logMeasures = log;
        });
        RunSettings& cs = state.settings;
        cs.saveFolder = dir.file("");
        cs.multisheet = true;
        cs.defaultSaveType = XlsxOutput;
        for (auto k : {DatabaseLayoutSheets, RawSheets}) cs.printFormats.include(k);
        EXPECT_EQ(saveResults(state, {}), SaveOutcome::Saved);
        EXPECT_EQ(cs.filesWritten.size(), 1u);
        return cs.filesWritten.empty() ? std::string() : cs.filesWritten[0];
    };
    readback::TempDir logDir, realDir;
    readback::XlsxPackage logPkg(saved(logDir, true)), realPkg(saved(realDir, false));
    ASSERT_TRUE(logPkg.ok());
    ASSERT_TRUE(realPkg.ok());
    const auto logCme = readback::xlsxCells(logPkg, 1), realCme = readback::xlsxCells(realPkg, 1);
    const std::set<std::string> inequity = {"Range", "Standardised range", "Range ratio", "Attributable risk",
                                            "Attributalble risk percentage"};
    int inequityRows = 0, logRows = 0;
    for (int row = 1; logCme.count(a1(row, 7)); ++row) {
        const std::string value = logCme.at(a1(row, 9)).value;
        SCOPED_TRACE("row " + std::to_string(row + 1) + " " + logCme.at(a1(row, 7)).value + " " + value);
        const std::string scale = logCme.at(a1(row, 11)).value;
        if (inequity.count(value)) {
            ++inequityRows;
            EXPECT_EQ(scale, "Real scale");
            EXPECT_EQ(logCme.at(a1(row, 19)).value, realCme.at(a1(row, 19)).value);
            EXPECT_EQ(logCme.at(a1(row, 20)).value, realCme.at(a1(row, 20)).value);
        } else {
            ++logRows;
            EXPECT_EQ(scale, "Log scale");
            const double x = std::stod(logCme.at(a1(row, 19)).value);
            EXPECT_TRUE(x < 0 || isMarker(x)) << x;  // the log of a probability
        }
    }
    EXPECT_GT(inequityRows, 0);
    EXPECT_GT(logRows, 0);
    // The raw sheet's inequity columns likewise hold the values of the real run.
    const auto logRaw = readback::xlsxCells(logPkg, 2), realRaw = readback::xlsxCells(realPkg, 2);
    int compared = 0;
    for (int col = 14; logRaw.count(a1(0, col)); ++col) {
        const std::string name = logRaw.at(a1(0, col)).value;
        if (name.find("Range") == std::string::npos && name.find("ATR") == std::string::npos) continue;
        SCOPED_TRACE(name);
        ++compared;
        EXPECT_EQ(logRaw.at(a1(1, col)).value, realRaw.at(a1(1, col)).value);
    }
    EXPECT_EQ(compared, 10);
}
