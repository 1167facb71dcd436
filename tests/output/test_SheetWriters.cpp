// The database-layout, raw, documentation and optimal-results sheets, on results of small
// fixtures run through the estimator.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <iterator>
#include <random>

#include "ResultsFixture.h"
#include "output/SheetCells.h"
#include "output/SheetWriters.h"

using namespace kestrum;
using namespace kestrum::output;
using kestrum::testing::birth;
using kestrum::testing::surveyWithResults;

namespace {

// Both column bounds are inclusive, so columns 14 to 17 give four strings. Only the text member is
// read: a cell holding a number can come back as "", so numbers need a check of their own.
std::vector<std::string> rowTexts(const Sheet& s, int row, int fromCol, int toCol) {
    std::vector<std::string> t;
    for (int c = fromCol; c <= toCol; ++c) t.push_back(s.cell(row, c).text);
    return t;
}

/// The two-decimal text of x as the window's summary grids print it, read back.
double gridText(double x) {
    // The largest double takes 309 digits before the point, so with a sign, the point and two
    // decimals the text needs at most 313 characters. It fits in 512, which is why the
    // conversion's error code is not looked at.
    char buf[512];
    const auto printed = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 2);
    double back = 0;
    // to_chars writes no terminating zero, so the end of the text has to come from printed.ptr.
    // The value read back is the double nearest to the printed decimal, which lets callers compare
    // with exact equality.
    std::from_chars(buf, printed.ptr, back);
    return back;
}

}  // namespace

// Pins the row layout of a run without a factor: a header in row 0, then one block of rows for
// each measure, with the periods in list order inside the block.
TEST(DatabaseLayoutSheet, SimpleRunWithoutFactor) {
    RunState state = surveyWithResults({5});
    Workbook book;
    book.addSheet("CME");
    writeDatabaseLayoutSheet(book, state);
    const Sheet& s = book.sheet(0);
    EXPECT_EQ(s.cell(0, 0).text, "Country Name");
    EXPECT_EQ(s.cell(0, 26).text, "Notes");
    EXPECT_EQ(s.formatAt(0, 25).fillColor, 0x0000FFu);
    EXPECT_FALSE(s.formatAt(0, 26).fillColor.has_value());
    const auto& results = state.periodResultLists[5];
    const int periods = static_cast<int>(results.size());
    ASSERT_GE(periods, 2);
    // The header is row 0, so the index of the last row equals the number of data rows: three
    // periods would give 12 rows and a last row of 12.
    EXPECT_EQ(s.lastRow(), 4 * periods);
    const char* indicators[] = {"Neonatal Mortality Rate", "Infant Mortality Rate", "Under-five Mortality Rate",
                                "Child Mortality Rate"};
    // Runs parallel to indicators, and the order is that of the blocks in the sheet. A measure
    // moved in one array must move in the other too.
    const MortalityMeasure measures[] = {Neonatal, Q1q0, Q5q0, Q4q1};
    for (int m = 0; m < 4; ++m)
        for (int p = 0; p < periods; ++p) {
            // With three periods, measure 2 and period 1 land in row 1 + 2 * 3 + 1 = 8.
            const int row = 1 + m * periods + p;
            SCOPED_TRACE(row);
            EXPECT_EQ(s.cell(row, 7).text, indicators[m]);
            EXPECT_EQ(s.cell(row, 9).text, "Total");
            EXPECT_EQ(s.cell(row, 10).text, "Direct (5 year)");
            EXPECT_EQ(s.cell(row, 2).text, "Demographic and Health Survey");
            // The survey date is compared as text in the form year.month. As a number, a tenth
            // month such as 2015.10 would be indistinguishable from 2015.1.
            EXPECT_EQ(s.cell(row, 4).text, "2015.12");
            EXPECT_EQ(s.cell(row, 14).kind, CellKind::Integer);
            EXPECT_EQ(s.cell(row, 17).number, 5);
            // The expected values come from the same result objects the sheet is written from, so
            // this checks that the writer picks the right measure, period and column, not that the
            // estimator is right.
            EXPECT_DOUBLE_EQ(s.cell(row, 19).number, results[p].getEstimate(measures[m], 0, Scale::Plain, true));
            EXPECT_DOUBLE_EQ(s.cell(row, 20).number, results[p].getSE(measures[m], 0, Scale::Plain, true));
        }
    EXPECT_EQ(s.frozen(), std::make_pair(1, 1));
}

TEST(DatabaseLayoutSheet, FactorValuesAndOptimalRows) {
    RunState state = surveyWithResults({5}, 2);
    const int periods = static_cast<int>(state.periodResultLists[5].size());
    // The summary is built by hand, since the writer just reads state.optimalResults and no search
    // has to run. The last argument is the slot: 0 stands for the total, 1 and up for the values
    // of the factor.
    OptimalSummary u5(Q5q0, NoInequity, 0);
    // The arguments are first year, last year, interval length in years, reference date and the
    // estimate with its standard error, both as probabilities.
    u5.optResultList.emplace_back(2005, 2009, 5, 2007.5, EstimateWithSE{0.0812, 0.0061, 0, 0});
    u5.optResultList.emplace_back(2009, 2009, 1, 2009.5, EstimateWithSE{0.070, 0.0095, 0, 0});
    state.optimalResults = {u5};
    state.settings.periodsBeforeSurvey = false;  // the summary's periods are calendar years
    Workbook book;
    book.addSheet("CME");
    writeDatabaseLayoutSheet(book, state);
    const Sheet& s = book.sheet(0);
    // Four measures, each for Total, Urban and Rural, then two optimal rows.
    const int direct = 4 * 3 * periods;
    // With two periods, for example, there are 4 * 3 * 2 = 24 direct rows, and the two optimal
    // windows follow as rows 25 and 26.
    EXPECT_EQ(s.lastRow(), direct + 2);
    // The factor value changes before the measure does: the total takes rows 1 to periods, so
    // Urban of the same measure starts right after it.
    EXPECT_EQ(s.cell(1 + periods, 9).text, "Urban");
    EXPECT_EQ(s.cell(1, 8).text, "Residence");
    // Summaries by residence are filed under residence, not under the sexes.
    EXPECT_EQ(rowTexts(s, direct + 1, 8, 10), (std::vector<std::string>{"Residence", "Total", "Direct (Various periods)"}));
    EXPECT_EQ(s.cell(direct + 1, 15).number, 2005);
    EXPECT_EQ(s.cell(direct + 1, 16).number, 2009);
    EXPECT_EQ(s.cell(direct + 1, 17).number, 5);
    // The window holds the probability 0.0812, while the sheet gives it per 1000, as 81.2.
    EXPECT_DOUBLE_EQ(s.cell(direct + 1, 19).number, 81.2);
    EXPECT_EQ(s.cell(direct + 2, 17).number, 1);

    // With this setting the direct rows are left out although their results are still in state, so
    // only the header and the two windows remain.
    state.settings.onlyOptToCME = true;
    Workbook only;
    only.addSheet("CME");
    writeDatabaseLayoutSheet(only, state);
    EXPECT_EQ(only.sheet(0).lastRow(), 2);
}

TEST(DatabaseLayoutSheet, OptimalRowsCarryTheValuesTheSummaryGridsShow) {
    // The sheet has always written the values of the window's summary grids, to two decimals;
    // a sheet set beside the window must agree with it to the digit.
    struct Row {
        // The first line of values holds what goes into a window, with estimate and standard error
        // as probabilities; the second holds what the sheet must show, with those two per 1000 and
        // all three rounded to two decimals.
        const char* label;
        double reference, estimate, se;  // as the search found them
        double referenceShown, estimateShown, seShown;
    } rows[] = {
        {"exact halves round to even", 2013.125, 0.000375, 0.000125, 2013.12, 0.38, 0.12},
        {"two decimals stay", 2007.5, 0.0812, 0.0061, 2007.5, 81.2, 6.1},
        {"below half a hundredth is 0", 2009.004, 0.0000049, 0, 2009, 0, 0},
    };
    RunState state = surveyWithResults({5});
    // Without the direct rows the optimal rows start at row 1, so window i is found in row i + 1
    // in both loops below.
    state.settings.onlyOptToCME = true;
    state.settings.periodsBeforeSurvey = false;
    OptimalSummary u5(Q5q0, NoInequity, 0);
    // The hand-made windows go in first, so their indexes are the same in rows and in
    // optResultList; the random windows start at index std::size(rows).
    for (const Row& row : rows)
        u5.optResultList.emplace_back(2010, 2014, 5, row.reference, EstimateWithSE{row.estimate, row.se, 0, 0});
    // And a property over many values: each cell is the grid's text read back.
    std::mt19937_64 random(21);
    // The fixed seed repeats the same values from run to run with one standard library. The
    // engine's output is set by the standard but the distribution's algorithm is not, so another
    // library may draw other values; the check below holds for whatever is drawn.
    std::uniform_real_distribution<double> year(1980, 2020), probability(0, 1), error(0, 0.05);
    for (int k = 0; k < 2000; ++k)
        u5.optResultList.emplace_back(2010, 2014, 5, year(random), EstimateWithSE{probability(random), error(random), 0, 0});
    state.optimalResults = {u5};
    Workbook book;
    book.addSheet("CME");
    writeDatabaseLayoutSheet(book, state);
    const Sheet& s = book.sheet(0);
    // Stops the test when rows are missing or surplus, because the loops below rely on each window
    // having its own row.
    ASSERT_EQ(s.lastRow(), static_cast<int>(u5.optResultList.size()));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].label);
        const int r = static_cast<int>(i) + 1;
        // Exact comparison is intended. 2013.125 lies exactly between two hundredths and goes to
        // the even one, 2013.12; per 1000, 0.000375 becomes 0.375 and then 0.38, and 0.000125
        // becomes 0.125 and then 0.12.
        EXPECT_EQ(s.cell(r, 18).number, rows[i].referenceShown);
        EXPECT_EQ(s.cell(r, 19).number, rows[i].estimateShown);
        EXPECT_EQ(s.cell(r, 20).number, rows[i].seShown);
    }
    for (std::size_t i = std::size(rows); i < u5.optResultList.size(); ++i) {
        const OptimalWindow& w = u5.optResultList[i];
        const int r = static_cast<int>(i) + 1;
        // ASSERT ends the test at the first cell that differs, so a wrong rounding rule does not
        // print thousands of failures; the streamed value is the unrounded input that caused it.
        ASSERT_EQ(s.cell(r, 18).number, gridText(w.timeref)) << w.timeref;
        ASSERT_EQ(s.cell(r, 19).number, gridText(1000 * w.ratio)) << w.ratio;
        ASSERT_EQ(s.cell(r, 20).number, gridText(1000 * w.sd)) << w.sd;
    }
}

TEST(DatabaseLayoutSheet, SurveyTypeNames) {
    // Blanks around the type are ignored, but the next case shows that upper and lower case
    // matter: an unrecognised type such as "mics" is returned as it stands.
    EXPECT_EQ(surveyTypeFullName(" MICS ", ""), "Multiple Indicator Cluster Survey");
    EXPECT_EQ(surveyTypeFullName("mics", ""), "mics");
    EXPECT_EQ(surveyTypeFullName("", ""), "Demographic and Health Survey");
    EXPECT_EQ(surveyTypeFullName("WFS", ""), "World Fertility Survey");
    // The second argument decides when the first is empty. With both empty the name falls back to
    // the Demographic and Health Survey.
    EXPECT_EQ(surveyTypeFullName("", "MICS"), "Multiple Indicator Cluster Survey");
    EXPECT_EQ(cmeIndicatorName(ARP), "Attributalble risk percentage");
}

TEST(RawSheet, ColumnsAndRows) {
    RunState state = surveyWithResults({1, 5});
    Workbook book;
    book.addSheet("Raw");
    writeRawSheet(book, state);
    const Sheet& s = book.sheet(0);
    // Columns 0 to 13 describe the row, followed by 20 columns for the total: ten measures, each
    // an estimate with its standard error beside it. The last index is therefore 33.
    EXPECT_EQ(s.lastCol(), 14 + 20 - 1);
    EXPECT_EQ(rowTexts(s, 0, 0, 3), (std::vector<std::string>{"Label", "Country", "ISO", "Year"}));
    EXPECT_EQ(rowTexts(s, 0, 14, 17), (std::vector<std::string>{"Total_NMR", "SE_Total_NMR", "Total_PNMR", "SE_Total_PNMR"}));
    EXPECT_EQ(s.cell(0, 33).text, "SE_Total_LNMR");
    const auto& one = state.periodResultLists[1];
    const auto& five = state.periodResultLists[5];
    EXPECT_EQ(s.lastRow(), static_cast<int>(one.size() + five.size()));
    // interval lengths ascending, periods in list order.
    EXPECT_EQ(s.cell(1, 6).number, 1);
    // The one-year rows fill rows 1 to one.size(), so the first five-year row comes directly after
    // them.
    EXPECT_EQ(s.cell(static_cast<int>(one.size()) + 1, 6).number, 5);
    EXPECT_DOUBLE_EQ(s.cell(1, 3).number, one[0].reference);
    // Infant mortality is the third pair of columns after the lead ones, so its estimate is in
    // column 14 + 2 * 2 = 18.
    EXPECT_DOUBLE_EQ(s.cell(1, 18).number, one[0].getEstimate(Q1q0, 0, Scale::Plain, true));
    EXPECT_EQ(s.cell(1, 5).text, "Direct");
    EXPECT_DOUBLE_EQ(s.cell(1, 8).number, state.diagnostics.numClusters);
    EXPECT_EQ(s.frozen(), std::make_pair(1, 3));

    RunState byResidence = surveyWithResults({5}, 2);
    // The type is changed after the estimator has run, which is enough here because the writer
    // decides its columns from the settings at the time of writing.
    byResidence.settings.calculationType = RatioCalculation;
    Workbook wide;
    wide.addSheet("Raw");
    writeRawSheet(wide, byResidence);
    // Each group takes 20 columns: the total starts at 14, Urban at 34 and Rural at 54. The ratio
    // block starts at 74 and ends at 93.
    EXPECT_EQ(wide.sheet(0).cell(0, 34).text, "Urban_NMR");
    EXPECT_EQ(wide.sheet(0).cell(0, 54).text, "Rural_NMR");
    EXPECT_EQ(wide.sheet(0).cell(0, 74).text, "NMRGR");
    EXPECT_EQ(wide.sheet(0).lastCol(), 14 + 60 + 20 - 1);
}

TEST(RawSheet, NoClustersLeavesCasesPerClusterEmpty) {
    Workbook book;
    book.addSheet("Raw");
    RunSettings cs;
    FileDiagnostics dg;
    dg.casesRead = 10;
    dg.numDeaths = 2;
    dg.decimalYearTimeofSurvey = 2015.5;
    int col = 0;
    // The column is passed by reference and moved on by the call, so the caller can go on writing
    // from where the lead cells end. Here it starts at 0 and comes back as 13.
    writeRawRowStart(book, 1, col, cs, dg, 0, 0);
    EXPECT_EQ(col, 13);
    // numClusters keeps its default here. Cases per cluster would need a division by zero, so the
    // cell stays empty instead of holding an infinite or made-up number.
    EXPECT_EQ(book.sheet(0).cell(1, 9).kind, CellKind::Empty);
    EXPECT_EQ(book.sheet(0).cell(1, 10).number, 2);
    EXPECT_EQ(book.sheet(0).cell(1, 11).number, 2015.5);
}

TEST(RawSheet, CasesAreTheCasesUsed) {
    // The raw sheet counted the file's rejected records too (23,669 against the 23,666 used
    // that the documentation sheet gives).
    FileDiagnostics dg;
    dg.casesRead = 23669;
    dg.numCases = 23666;
    dg.numClusters = 217;
    RunSettings cs;
    Workbook raw;
    raw.addSheet("Raw");
    int col = 0;
    writeRawRowStart(raw, 1, col, cs, dg, 0, 0);
    EXPECT_EQ(raw.sheet(0).cell(1, 7).number, 23666);
    // 23666 / 217 is about 109.06, while the records read would give about 109.07. The literal
    // 23666.0 keeps the division from being cut to the integer 109.
    EXPECT_DOUBLE_EQ(raw.sheet(0).cell(1, 9).number, 23666.0 / 217);
    Workbook doc;
    doc.addSheet("x");
    writeDocumentation(doc, cs, dg, "today");
    const Sheet& s = doc.sheet(0);
    // The row is searched by its label, and the flag makes the test fail when no such row exists;
    // without it the loop would pass without having compared anything.
    bool found = false;
    for (int r = 0; r <= s.lastRow(); ++r)
        if (s.cell(r, 0).text == "Cases") {
            found = true;
            EXPECT_EQ(s.cell(r, 1).number, 23666);
        }
    EXPECT_TRUE(found);
}

TEST(DocumentationSheet, DayDataFactorAndCounts) {
    RunSettings cs;
    cs.currentSurveyLabel = "Xyz 2010";
    cs.neonatalType = CohortNeonatal;
    cs.subGroupVarName = "V025";
    cs.subGroupVarLabel = "Residence";
    cs.maxValueLabels = 2;
    cs.thisValueList = {{"1", 1, "Urban", false}, {"2", 2, "Rural", false}};
    FileDiagnostics dg;
    dg.hasDayData = true;
    // Survey dates are months counted from January 1900 as 1. For 1386, 1385 = 115 * 12 + 5 gives
    // the sixth month of 2015, shown as 2015.06; 1390 gives 2015.10.
    dg.firstSurveyDate = 1386;
    dg.lastSurveyDate = 1390;
    dg.errorsFound = 3;
    dg.numErrorsFound[0] = 3;
    Workbook book;
    book.addSheet("x");
    writeDocumentation(book, cs, dg, "Tuesday, December 15, 2026");
    const Sheet& s = book.sheet(0);
    // The sheet was added as "x", so the writer itself must give it its name.
    EXPECT_EQ(s.name(), "Documentation");
    EXPECT_EQ(s.cell(0, 0).text, "Documentation for Xyz 2010");
    EXPECT_EQ(s.columnWidth(0), 45);
    std::vector<std::pair<std::string, std::string>> lines;
    // Starts below the title, so line i of the list is row i + 2 of the sheet. Numeric cells
    // appear here as "", which is why the type of the cases cell and the error count are checked
    // separately at the end.
    for (int r = 2; r <= s.lastRow(); ++r) lines.push_back({s.cell(r, 0).text, s.cell(r, 1).text});
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Date of analysis", "Tuesday, December 15, 2026"},
        {"Filename", ""},
        {"Survey type", ""},
        {"Start date of Survey", "2015.06"},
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
        {"", ""},
        {"Settings that decide the numbers", ""},
    };
    // The settings that decide the numbers follow (DocumentationSheet.RecordsWhatDecidesTheNumbers).
    ASSERT_GT(lines.size(), expected.size());
    // The size check above has to come first: resize on a shorter list would append empty pairs,
    // and these could pass for the blank lines that are expected.
    lines.resize(expected.size());
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(s.cell(14, 1).kind, CellKind::Integer);  // the cases count
    // The three errors stored at index 0 of numErrorsFound belong to the "Weight" line, which is
    // entry 24 of the list and so row 26.
    EXPECT_EQ(s.cell(26, 1).number, 3);
}

TEST(DocumentationSheet, RecordsWhatDecidesTheNumbers) {
    // The sheet of a log run equalled the real-scale one, and a stored person-month method or
    // presorted clusters changed the estimates without a trace. Each setting that can change a
    // number changes the sheet: its row says the value, and column C names the stored setting
    // when no command-line option sets it.
    struct Row {
        const char* label;
        // Each case changes only the settings and diagnostics it is handed, and lists the rows
        // that must then appear, each as the exact texts of columns A to C. An empty third text
        // means that no stored setting is named.
        std::function<void(RunSettings&, FileDiagnostics&)> change;
        std::vector<std::array<std::string, 3>> rows;  // label, value, stored setting
    } rows[] = {
        {"person-months", [](RunSettings& cs, FileDiagnostics&) { cs.directEstimationType = TfdeEstimation; },
         {{"Direct method", "Person-months (Tools for Demographic Estimation)", "stored setting DirectCalculation"}}},
        {"log scale", [](RunSettings& cs, FileDiagnostics&) { cs.logMeasures = true; }, {{"Scale", "Log scale", ""}}},
        {"logit scale", [](RunSettings& cs, FileDiagnostics&) { cs.logMeasures = cs.logitMeasures = true; },
         {{"Scale", "Logit scale", ""}}},
        {"stratified", [](RunSettings& cs, FileDiagnostics&) { cs.stratifiedVariance = true; },
         {{"Variance", "Stratified", ""}}},
        {"presorted", [](RunSettings& cs, FileDiagnostics&) { cs.presorted = true; },
         {{"Clusters as the file's runs of records (data presorted)", "Yes", "stored setting Presorted"}}},
        {"first year of calendar periods", [](RunSettings& cs, FileDiagnostics&) { cs.includeFirstYear = true; },
         {{"First year of fieldwork in the calendar periods", "Yes", "stored setting IncludeFirstYear"}}},
        {"years before the survey", [](RunSettings& cs, FileDiagnostics&) { cs.periodsBeforeSurvey = true; },
         {{"Time base", "Years before the survey", ""}}},
        {"neonatal as DHS", [](RunSettings& cs, FileDiagnostics&) { cs.neonatalType = DhsNeonatal; },
         {{"Neonatal rates of day data", "As the DHS estimate", "stored setting NeonatalType, NeonatalSpan"}}},
        {"intervals", [](RunSettings& cs, FileDiagnostics&) { cs.periods = PeriodSettings{1, 5, 10}; },
         {{"Interval lengths (years)", "1 5 10", ""}}},
        {"optimal periods",
         [](RunSettings& cs, FileDiagnostics&) {
             cs.optimal = true;
             cs.defaultPeriod = 3;
         },
         {{"Optimal periods", "Yes", ""}, {"Default interval of the optimal periods (years)", "3", "stored setting DefaultPeriod"}}},
        {"ratio of a wealth score",
         [](RunSettings& cs, FileDiagnostics& dg) {
             // The kind of factor depends on the data as well as the settings: decimalWealth in
             // the diagnostics marks a score, and numCreatedWealthGroups gives the number of
             // groups it is ranked into.
             cs.subGroupVarName = "V191";
             cs.calculationType = RatioCalculation;
             dg.decimalWealth = true;
             cs.numCreatedWealthGroups = 4;
         },
         {{"Factor", "V191", ""}, {"Factor type", "Ratio", ""},
          {"Factor kind", "Score, ranked into 4 groups", "stored setting WealthGroups"}}},
        {"collapsed groups",
         [](RunSettings& cs, FileDiagnostics&) {
             cs.subGroupVarName = "V190";
             cs.maxValueLabels = 3;
             cs.isWealthRecoded = true;
             // The position is the old group and the entry the new one: old groups 1 and 2 become
             // 1, group 3 becomes 2, and groups 4 and 5 become 3. The sheet writes this as "1>1
             // 2>1 3>2 4>3 5>3".
             cs.recodeWealth = {1, 1, 2, 3, 3};
         },
         {{"Factor kind", "Categorical, 3 groups", ""},
          {"Wealth groups collapsed", "1>1 2>1 3>2 4>3 5>3", "stored setting CollapseWealth, WealthConversion"}}},
        {"R script",
         [](RunSettings& cs, FileDiagnostics&) {
             cs.printFormats.include(LagrangeRScript);
             cs.lagrangeMatch = Match5q0;
             cs.lagrangeWeight = SEWeight;
         },
         {{"R script: model matched to", "5q0", "stored setting LagrangeMatch"},
          {"R script: weights", "Standard error", "stored setting LagrangeWeight"}}},
        {"summary birth history",
         [](RunSettings& cs, FileDiagnostics&) {
             cs.analysisToDo = AOW;
             cs.ltMatchType = 1;
             cs.DefaultFamily = North;
         },
         {{"Life-table match", "Logit", "stored setting LifeTableMatch"}, {"Life-table family", "C-D North", ""}}},
        {"roles and file",
         [](RunSettings& cs, FileDiagnostics& dg) {
             cs.repfilename = "/data/zz.csv";
             dg.fileBytes = 5254780;
             dg.roleVariables[roleWeight] = "v005";
             dg.roleVariables[roleAgeAtDeath] = "b7";
         },
         {{"Input file", "/data/zz.csv", ""}, {"Input file size (bytes)", "5254780", ""},
          {"Variable of the role Weight", "v005", ""}, {"Variable of the role Age at death", "b7", ""}}},
    };
    // Reads the whole sheet as text, three columns wide. Since numeric cells may have no text, a
    // setting such as the file size must be written as text for its row to be found.
    const auto sheetRows = [](const RunSettings& cs, const FileDiagnostics& dg, const std::string& today) {
        Workbook book;
        book.addSheet("x");
        writeDocumentation(book, cs, dg, today);
        const Sheet& s = book.sheet(0);
        std::vector<std::array<std::string, 3>> out;
        for (int r = 0; r <= s.lastRow(); ++r) out.push_back({s.cell(r, 0).text, s.cell(r, 1).text, s.cell(r, 2).text});
        return out;
    };
    const RunSettings base;
    const FileDiagnostics baseDiagnostics;
    const auto plain = sheetRows(base, baseDiagnostics, "Tuesday, December 15, 2026");
    // Another day gives the same sheet but for its date.
    auto later = sheetRows(base, baseDiagnostics, "Friday, January 1, 2027");
    ASSERT_EQ(later.size(), plain.size());
    EXPECT_EQ(later[2][1], "Friday, January 1, 2027");
    // Row 2 holds the date of analysis. Once it is replaced by the other day's date, the two
    // sheets must agree in every remaining cell read.
    later[2][1] = plain[2][1];
    EXPECT_EQ(later, plain);
    // KESTRUM_VERSION has to be a string literal, as it is joined to "Kestrum " by the compiler.
    const std::array<std::string, 3> program = {"Program", "Kestrum " KESTRUM_VERSION, ""};
    EXPECT_NE(std::find(plain.begin(), plain.end(), program), plain.end());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Fresh copies for each case keep one change from leaking into the next and hiding a
        // setting that leaves no trace.
        RunSettings cs = base;
        FileDiagnostics dg = baseDiagnostics;
        row.change(cs, dg);
        const auto changed = sheetRows(cs, dg, "Tuesday, December 15, 2026");
        EXPECT_NE(changed, plain);
        // The expected rows are searched from this heading on, so a line with the same label
        // higher up, such as "Factor" in the general part, cannot satisfy the check.
        const auto heading = std::find_if(changed.begin(), changed.end(), [](const auto& r) {
            return r[0] == "Settings that decide the numbers";
        });
        ASSERT_NE(heading, changed.end());
        for (const auto& expected : row.rows)
            EXPECT_NE(std::find(heading, changed.end(), expected), changed.end()) << expected[0] << " | " << expected[1];
    }
}

TEST(DocumentationSheet, SaysWhyStandardErrorsAreMissing) {
    // A run whose standard errors could not be computed wrote SE 0 and said nothing; the
    // sheet must give the reason below the counts.
    struct Row {
        const char* label;
        // The counts alone decide the outcome: three clusters in three strata leave one in each,
        // while five clusters in two strata put at least two in one of them. The former matters
        // only for stratified variance; a single cluster is reported even without it.
        int clusters, strata;
        bool stratified;
        const char* reason;  // the line after "Cases", empty for none
    } rows[] = {
        {"one cluster", 1, 1, false,
         "Standard errors cannot be computed: the survey has a single cluster (the jackknife needs two or more); "
         "they are written as missing (9999)"},
        {"a cluster in every stratum", 3, 3, true,
         "Standard errors cannot be computed: no stratum holds two clusters (stratified variance needs two in a "
         "stratum); they are written as missing (9999)"},
        {"a cluster in every stratum, unstratified", 3, 3, false, ""},
        {"a lonely cluster among others", 5, 2, true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunSettings cs;
        cs.stratifiedVariance = row.stratified;
        FileDiagnostics dg;
        dg.numClusters = row.clusters;
        dg.numStrata = row.strata;
        Workbook book;
        book.addSheet("x");
        writeDocumentation(book, cs, dg, "Tuesday, December 15, 2026");
        const Sheet& s = book.sheet(0);
        // Anchors the position: the reason belongs in the row straight after "Cases", and where
        // there is none that row must have no text.
        ASSERT_EQ(s.cell(14, 0).text, "Cases");
        EXPECT_EQ(s.cell(15, 0).text, row.reason);
    }
}

TEST(OptimalSheet, HeaderAndRowsInSlotOrder) {
    RunState state;
    RunSettings& cs = state.settings;
    cs.currentCountry = "Zedland";
    cs.maxValueLabels = 1;
    cs.thisValueList = {{"1", 1, "Boys", false}};
    state.diagnostics.firstSurveyDate = state.diagnostics.lastSurveyDate = 1386;
    // The last argument is the slot again: 0 is written as "Total" and 1 as the first value label,
    // "Boys".
    OptimalSummary u5(Q5q0, NoInequity, 0), boys(Q1q0, NoInequity, 1);
    u5.optResultList.emplace_back(2011, 2015, 5, 2013.5, EstimateWithSE{0.085, 0.006, 0, 0});
    u5.optResultList.emplace_back(2010, 2010, 1, 2010.5, EstimateWithSE{0.07, 0.005, 0, 0});
    boys.optResultList.emplace_back(2013, 2015, 3, 2014, EstimateWithSE{0.05, 0.004, 0, 0});
    state.optimalResults = {u5, boys};
    Workbook book;
    book.addSheet("Optimal");
    writeOptimalSheet(book, state);
    const Sheet& s = book.sheet(0);
    EXPECT_EQ(s.lastCol(), 12);
    EXPECT_EQ(s.cell(0, 12).text, "SE");
    EXPECT_EQ(s.frozen(), std::make_pair(1, 3));
    // The number format reaches down to the last data row, row 3, and stops there; row 4 has none.
    EXPECT_EQ(s.formatAt(3, 8).numberFormat, "###.##");
    EXPECT_FALSE(s.formatAt(4, 8).numberFormat.has_value());
    EXPECT_EQ(s.lastRow(), 3);
    EXPECT_EQ(s.cell(1, 0).text, "Zedland");
    EXPECT_EQ(s.cell(1, 6).text, "5q0");
    EXPECT_EQ(s.cell(1, 7).text, "Total");
    // A window over several years is written with an en dash between the years, while the one-year
    // window in the next row shows its year just once.
    EXPECT_EQ(s.cell(1, 8).text, "2011\u20132015");
    EXPECT_EQ(s.cell(1, 10).kind, CellKind::Integer);
    EXPECT_DOUBLE_EQ(s.cell(1, 11).number, 85);
    EXPECT_EQ(s.cell(2, 8).text, "2010");
    EXPECT_EQ(s.cell(3, 7).text, "Boys");
    EXPECT_EQ(s.cell(3, 6).text, "1q0");

    // cs refers to state.settings, so this change reaches the writer through state.
    cs.logMeasures = true;
    Workbook logs;
    logs.addSheet("Optimal");
    state.optimalResults.clear();
    writeOptimalSheet(logs, state);
    // The log scale adds two columns to the thirteen of the plain sheet. The header is written
    // even when there are no windows, hence a last row of 0.
    EXPECT_EQ(logs.sheet(0).lastCol(), 14);
    EXPECT_EQ(logs.sheet(0).lastRow(), 0);
}

TEST(OptimalSheet, YearsBeforeTheSurveyCountFromTheMeanInterview) {
    // The search counts its windows back from the last interview year; the year written is
    // counted back from the mean interview, like the windows' reference dates.
    struct Row {
        const char* label;
        bool yearsBefore;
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
        RunSettings& cs = state.settings;
        cs.periodsBeforeSurvey = row.yearsBefore;
        state.diagnostics.lastSurveyYear = 2015;
        // For the second case 2014 + 10 / 12.0 falls in 2014, one year before the last interview
        // year, so the window 2011 to 2015 is written as 2010 to 2014. In the first case both
        // years are 2015 and nothing moves; calendar years are left alone.
        state.diagnostics.dateOfSurvey = row.meanInterview;
        OptimalSummary u5(Q5q0, NoInequity, 0);
        u5.optResultList.emplace_back(2011, 2015, 5, row.meanInterview - 2.5, EstimateWithSE{0.085, 0.006, 0, 0});
        state.optimalResults = {u5};
        Workbook book;
        book.addSheet("Optimal");
        writeOptimalSheet(book, state);
        EXPECT_EQ(book.sheet(0).cell(1, 8).text, row.years);
    }
}

TEST(DatabaseLayoutSheet, YearsBeforeTheSurveyRunOverTheInterval) {
    // Five-year rows before the survey end interval - 1 years after they start; the optimal rows
    // carry the calendar years the optimal sheet writes for the same window, not years before.
    RunState state = surveyWithResults({5});
    RunSettings& cs = state.settings;
    // The year columns expected below hold only for periods counted before the survey, so the test
    // stops here if the fixture no longer sets this.
    ASSERT_TRUE(cs.periodsBeforeSurvey);
    state.diagnostics.dateOfSurvey = 2015 + 11 / 12.0;
    OptimalSummary u5(Q5q0, NoInequity, 0);
    u5.optResultList.emplace_back(2011, 2015, 5, 2013.4, EstimateWithSE{0.0812, 0.0061, 0, 0});
    // The search counted the window back from the last interview year: 0-4 years before it.
    u5.yearsBeforeSurvey = true;
    u5.lastYear = 2015;
    state.optimalResults = {u5};
    Workbook book;
    book.addSheet("CME");
    writeDatabaseLayoutSheet(book, state);
    book.addSheet("Optimal");
    writeOptimalSheet(book, state);
    // The reference is taken after both sheets have been added, so it does not depend on whether
    // adding a sheet moves the earlier ones.
    const Sheet& s = book.sheet(0);
    const auto& results = state.periodResultLists[5];
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(s.cell(1, 15).number, 0);
    // The most recent period covers 0 to 4 years before the survey: the end is the start plus the
    // interval minus one, 0 + 5 - 1 = 4.
    EXPECT_EQ(s.cell(1, 16).number, 4);
    EXPECT_EQ(s.cell(1, 17).number, 5);
    // The optimal rows come after the direct ones, so the single window is in the last row
    // whatever the number of periods.
    const int optimal = s.lastRow();
    EXPECT_EQ(s.cell(optimal, 10).text, "Direct (Various periods)");
    EXPECT_EQ(s.cell(optimal, 15).number, 2011);
    EXPECT_EQ(s.cell(optimal, 16).number, 2015);
    EXPECT_EQ(s.cell(optimal, 17).number, 5);
    EXPECT_EQ(book.sheet(1).cell(1, 8).text, "2011\u20132015");
}
