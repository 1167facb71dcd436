// The indirect presentation sheet on the estimates of a small summary birth history run by the
// core: where the tables of each measure and family stand, their titles, headings, groups,
// estimates, notes and borders, for both classifications, with and without sex in the data;
// and the sheet saved as XLSX through the save dispatch.
#include <gtest/gtest.h>

#include "ReadBack.h"
#include "XlsxLook.h"
#include "output/PresentationSheets.h"
#include "output/SaveDispatch.h"
#include "output/SheetWriters.h"

using namespace kestrum;
using namespace kestrum::output;
using readback::ref;

namespace {

/// women in six clusters of two strata: per group and cluster eight women with a few children
/// each, some dead; the run of the core fills the full-sample estimates and standard errors.
RunState indirectRun(AnalysisKind kind, TotalOrGender sex = BothSexes) {
    RunState state;
    RunSettings& cs = state.settings;
    cs.analysisToDo = kind;
    cs.cebsIsAge = kind == AOW;
    cs.cebsisGenderLess = sex;
    cs.stratifiedVariance = true;
    cs.DefaultFamily = West;
    cs.currentSurveyLabel = "Zedland 2015";
    cs.repfilename = "women.csv";
    state.diagnostics.numCases = 0;
    // Groups are numbered from 1 here, up to 7 by age of woman and up to 5 by duration, while
    // expected() and the sheet checks count them from 0.
    const int groups = kind == AOW ? 7 : 5;
    std::vector<CaseRecord> women;
    for (int c = 1; c <= 6; ++c)
        for (int g = 1; g <= groups; ++g)
            for (int k = 0; k < 8; ++k) {
                // The remainders spread births over groups, women and clusters, so the clusters
                // differ, as a variance between them needs. For g = 3, k = 2, c = 1 this gives 1 +
                // 1 = 2 sons and 0 + 1 = 1 daughter. birthsBoys adds one more son, so deadBoys, at
                // most 1, cannot exceed it.
                const int sons = (g + k) % 4 + g / 2, daughters = (g + 2 * k + c) % 4 + g / 2;
                // The group number goes into womanAge for both kinds of run; c % 2 puts clusters
                // 1, 3 and 5 in stratum 2 and the others in stratum 1.
                women.emplace_back(CaseRecord{.weight = 1 + 0.05 * k,
                                              .interviewDate = 1386,
                                              .cluster = c,
                                              .stratum = 1 + c % 2,
                                              .womanAge = g,
                                              .deadBoys = (k + c) % 5 == 0 ? 1 : 0,
                                              .deadGirls = (k + g) % 6 == 0 ? 1 : 0,
                                              .birthsBoys = sons + 1,
                                              .birthsGirls = daughters});
                ++state.diagnostics.numCases;
            }
    state.diagnostics.decimalYearTimeofSurvey = 2015.5;
    // The order matters: clusters and strata are moved into the state, the adjustment then works
    // on those lists, and only afterwards are the replicates run on them.
    IndirectEstimator::ClusterAggregation built = IndirectEstimator::buildClusterAggregates(women, cs, state.diagnostics);
    state.clusterAggregateList = std::move(built.clusters);
    state.stratumList = std::move(built.strata);
    IndirectEstimator::adjustClusterAggregates(state.clusterAggregateList, state.stratumList);
    state.indirect = IndirectEstimator::runCEBCSReplicates(state.clusterAggregateList,
                                                           static_cast<int>(state.stratumList.size()), cs);
    return state;
}

// Figures as the sheet should show them: estimate and se already scaled for the measure, time as
// the estimator returns it.
struct Expected {
    double estimate, se, time;
};

Expected expected(const RunState& state, int group, bool average, ModelFamily f, MortalityMeasure m, int column) {
    // The expected figures come from the estimator itself, so these tests check where and in which
    // scale a figure stands, not how it was estimated. Column 0 is the total, 1 boys and 2 girls;
    // for an averaged figure the caller passes group 0.
    const IndirectEstimator::IndirectResult r = IndirectEstimator::getIndirectEstimate(
        state.indirect, state.diagnostics.decimalYearTimeofSurvey, group, average, f, m, column);
    const bool log = state.settings.logMeasures;
    return {scaleIndirect(m, log, r.estimate), scaleIndirectSE(m, log, r.se), r.time};
}

}  // namespace

TEST(IndirectPresentation, AgeOfWomanBySexOneFamily) {
    RunState state = indirectRun(AOW);
    const RunSettings& cs = state.settings;
    Workbook book;
    book.addSheet("Presentation_Simple_S_AOW");
    writePresentationChildrenEverBornSheet(book, state, "15/12/2026");
    const Sheet& s = book.sheet(0);

    // Rows and columns are counted from 0, so (1, 0) is A2 in the saved file.
    EXPECT_EQ(s.cell(1, 0).text, "U5MR (5q0) by age group of woman and gender, C-D West(standard), Zedland 2015");
    EXPECT_TRUE(s.formatAt(1, 0).bold.value_or(false));
    // Headings in rows 4 and 5 (1-based), the groups in rows 6 to 12.
    EXPECT_EQ(s.cell(3, 0).text, "Age group of woman");
    const char* groups[3] = {"Total", "Boys", "Girls"};
    // Each sex takes three columns from 1 + 3k on: Total 1 to 3, Boys 4 to 6, Girls 7 to 9. Its
    // name stands in the first of them, the one that a merge shows.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(s.cell(3, 1 + 3 * k).text, groups[k]);
        EXPECT_EQ(s.cell(4, 1 + 3 * k).text, "Est.");
        EXPECT_EQ(s.cell(4, 2 + 3 * k).text, "SE");
        EXPECT_EQ(s.cell(4, 3 + 3 * k).text, "Year");
    }
    // A range is first row, first column, last row, last column, so {3, 0, 4, 0} is A4:A5. The
    // search ignores the order of the merges, and the size check rules out further ones.
    const std::vector<Range> merges{{3, 1, 3, 3}, {3, 4, 3, 6}, {3, 7, 3, 9}, {3, 0, 4, 0}};
    for (const Range& m : merges) EXPECT_NE(std::find(s.merges().begin(), s.merges().end(), m), s.merges().end());
    EXPECT_EQ(s.merges().size(), merges.size());
    EXPECT_TRUE(s.formatAt(3, 0).wrap.value_or(false));
    EXPECT_EQ(s.formatAt(4, 9).hAlign, std::optional(HAlign::Center));

    const char* labels[7] = {"15-19", "20-24", "25-29", "30-34", "35-39", "40-44", "45-49"};
    for (int g = 0; g < 7; ++g) {
        SCOPED_TRACE(labels[g]);
        EXPECT_EQ(s.cell(5 + g, 0).text, labels[g]);
        for (int c = 0; c < 3; ++c) {
            const Expected e = expected(state, g, false, West, Q5q0, c);
            EXPECT_DOUBLE_EQ(s.cell(5 + g, 1 + 3 * c).number, e.estimate);
            EXPECT_DOUBLE_EQ(s.cell(5 + g, 2 + 3 * c).number, e.se);
            EXPECT_DOUBLE_EQ(s.cell(5 + g, 3 + 3 * c).number, e.time);
        }
        EXPECT_EQ(s.formatAt(5 + g, 1).numberFormat, std::optional<std::string>("#0.0"));
        EXPECT_EQ(s.formatAt(5 + g, 0).hAlign, std::optional(HAlign::Right));
        // The year columns are centred like the estimates, not right-aligned like the labels.
        for (int c = 3; c <= 9; c += 3) EXPECT_EQ(s.formatAt(5 + g, c).hAlign, std::optional(HAlign::Center));
    }
    EXPECT_EQ(s.columnWidth(0), std::optional<double>(10));
    EXPECT_EQ(s.columnWidth(3), std::nullopt);
    // A real estimate per 1000, dated before the survey.
    EXPECT_GT(s.cell(7, 1).number, 1);
    // Row 7 is group 2, ages 25-29. These bounds do not rest on expected(), so they catch an error
    // common to both sides, such as a rate left as a proportion below 1.
    EXPECT_LT(s.cell(7, 1).number, 1000);
    EXPECT_LT(s.cell(7, 3).number, 2015.5);
    EXPECT_EQ(s.cell(12, 0).kind, CellKind::Empty);

    // Notes in rows 14 to 16 (1-based).
    EXPECT_EQ(s.cell(13, 0).text,
              "Note: Classification by age of woman. Life table family: C-D West,  " + cs.lifeTableTypeString() +
                  ". Stratified variance estimation.");
    // indirectRun counts 6 clusters x 7 groups x 8 women = 336 for this classification.
    EXPECT_EQ(s.cell(14, 0).text, "Number of women = " + std::to_string(state.diagnostics.numCases));
    EXPECT_EQ(s.cell(15, 0).text, "Date: 15/12/2026. File: women.csv");
    EXPECT_EQ(s.rowHeight(15), std::optional<double>(11));
    EXPECT_TRUE(s.formatAt(15, 0).italic.value_or(false));
    EXPECT_EQ(s.lastRow(), 15);
    EXPECT_EQ(s.lastCol(), 9);

    // Borders over columns A to J.
    EXPECT_EQ(s.formatAt(3, 0).borderTop, std::optional(BorderStyle::Medium));
    EXPECT_EQ(s.formatAt(4, 9).borderBottom, std::optional(BorderStyle::Thin));
    EXPECT_EQ(s.formatAt(11, 9).borderBottom, std::optional(BorderStyle::Medium));
    // Column 10 lies just outside the table, so the closing line has to stop before it.
    EXPECT_EQ(s.formatAt(11, 10).borderBottom, std::nullopt);
}

TEST(IndirectPresentation, WhereTheTablesStand) {
    struct Row {
        const char* label;
        AnalysisKind kind;
        TotalOrGender sex;
        bool allFamilies, average, infant;
        std::vector<std::string> families;  // title family parts, in order
        // Seven age groups need 16 rows and five durations two fewer, 14; an averaged row adds
        // one, giving 17 and 15.
        int D;                              // rows from one family's table to the next
        // An infant table on the left has its data in columns 1 to 9. The under-five labels then
        // stand in column 14 and the data run from 15 to 15 + 8 = 23.
        int t2;                             // first data column of the under-five tables
        int lastCol;
    } rows[] = {
        {"no sex in the data", AOW, TotalInBoys, false, false, false, {"C-D West(standard)"}, 16, 1, 3},
        {"durations, all families", TSFB, BothSexes, true, false, false,
         {"C-D North", "C-D South", "C-D East", "C-D West(standard)"}, 14, 1, 9},
        {"durations, all families, averages", TSFB, BothSexes, true, true, false,
         {"C-D North", "C-D South", "C-D East", "C-D West(standard)"}, 15, 1, 9},
        {"infant and under-five side by side", AOW, BothSexes, false, false, true, {"C-D West(standard)"}, 16, 15, 23},
        {"ages, all nine families", AOW, TotalInGirls, true, true, false,
         {"UN Latin American", "UN Chile", "UN South Asian", "UN Far East", "UN General", "C-D North", "C-D South",
          "C-D East", "C-D West(standard)"},
         17, 1, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunState state = indirectRun(row.kind, row.sex);
        RunSettings& cs = state.settings;
        // Set after the run, so these switches steer the sheet writer here and not the estimation.
        cs.exportAllFamilies = row.allFamilies;
        cs.exportAverage = row.average;
        cs.exportIMRIndirect = row.infant;
        Workbook book;
        book.addSheet("Presentation");
        writePresentationChildrenEverBornSheet(book, state, "today");
        const Sheet& s = book.sheet(0);
        const int G = row.kind == AOW ? 6 : 4;
        const std::string groupText = std::string(row.kind == AOW ? "age group of woman" : "time since first birth") +
                                      (row.sex == BothSexes ? " and gender" : "");
        std::vector<std::pair<int, MortalityMeasure>> tables{{row.t2, Q5q0}};
        if (row.infant) tables.insert(tables.begin(), {1, Q1q0});
        for (const auto& [t, m] : tables) {
            const std::string title = m == Q1q0 ? "Infant mortality rate (IMR, 1q0)" : "U5MR (5q0)";
            for (std::size_t j = 0; j < row.families.size(); ++j) {
                SCOPED_TRACE(row.families[j] + " " + title);
                // H is the first group row of family j, four rows below its title. With D = 14 the
                // second family has H = 19 and its title in row 15.
                const int H = 5 + static_cast<int>(j) * row.D;
                EXPECT_EQ(s.cell(H - 4, t - 1).text, title + " by " + groupText + ", " + row.families[j] + ", Zedland 2015");
                EXPECT_EQ(s.cell(H - 2, t).text, "Total");
                EXPECT_EQ(s.cell(H - 2, t + 3).text, row.sex == BothSexes ? "Boys" : "");
                EXPECT_EQ(s.cell(H, t - 1).text, row.kind == AOW ? "15-19" : "0-4");
                // The cast needs the enum to follow the order of the titles: all families start at
                // 0 by age and at North by duration, and a single family is West. In the
                // nine-family case j = 8 must therefore land on West.
                const ModelFamily f = static_cast<ModelFamily>((row.kind == AOW && row.allFamilies ? 0 : row.allFamilies ? North : West) +
                                                           static_cast<int>(j));
                const Expected e = expected(state, G, false, f, m, 0);
                EXPECT_DOUBLE_EQ(s.cell(H + G, t).number, e.estimate);
                EXPECT_DOUBLE_EQ(s.cell(H + G, t + 2).number, e.time);
                // An averaged row pushes the closing border and the note down by one.
                const int a = row.average ? 1 : 0;
                if (row.average) {
                    EXPECT_EQ(s.cell(H + G + 1, t - 1).text, row.kind == AOW ? "25-34" : "10-19");
                    EXPECT_DOUBLE_EQ(s.cell(H + G + 1, t).number, expected(state, 0, true, f, m, 0).estimate);
                }
                EXPECT_EQ(s.formatAt(H + G + a, t - 1).borderBottom, std::optional(BorderStyle::Medium));
                EXPECT_EQ(s.cell(H + G + a + 2, t - 1).text.rfind("Note: ", 0), 0u);
            }
        }
        EXPECT_EQ(s.lastCol(), row.lastCol);
    }
}

TEST(IndirectPresentation, SavedAsTheSummaryPresentationSheet) {
    RunState state = indirectRun(AOW);
    RunSettings& cs = state.settings;
    cs.canSave = true;
    readback::TempDir dir;
    cs.saveFolder = dir.file("");
    cs.multisheet = true;
    // Emptying the set first drops any default choice, so the workbook holds just the two kinds
    // included next.
    cs.printFormats = {};
    cs.printFormats.include(PresentationSheets);
    cs.printFormats.include(DocumentationSheets);
    // A failed save ends the test here, because the next line needs a written file. cs refers to
    // the settings inside the state, so the file list filled by the save is visible through it.
    ASSERT_EQ(saveResults(state, {}), SaveOutcome::Saved);
    readback::XlsxPackage pkg(cs.filesWritten.at(0));
    ASSERT_EQ(readback::xlsxSheetNames(pkg), (std::vector<std::string>{"Presentation_Simple_S_AOW", "Documentation"}));
    // Sheets are numbered from 1 when read back, but from 0 in Workbook::sheet.
    const auto cells = readback::xlsxCells(pkg, 1);
    const readback::SheetLook look(pkg, 1);
    EXPECT_EQ(cells.at("A4").value, "Age group of woman");
    EXPECT_TRUE(look.merged("A4:A5"));
    EXPECT_TRUE(look.merged("B4:D4"));
    EXPECT_TRUE(look.merged("H4:J4"));
    EXPECT_EQ(cells.at("A12").value, "45-49");
    // E8 is row 7, column 4 counted from 0: group 2, first column of the Boys block.
    EXPECT_NEAR(std::stod(cells.at("E8").value), expected(state, 2, false, West, Q5q0, 1).estimate, 1e-9);
    EXPECT_EQ(look.cell("E8").numberFormat, "#0.0");
    EXPECT_EQ(look.cell("J12").borderBottom, "medium");
    EXPECT_EQ(look.cell("A4").borderTop, "medium");
    EXPECT_TRUE(look.cell("A2").bold);
    EXPECT_TRUE(look.cell("A14").italic);
    EXPECT_DOUBLE_EQ(look.cell("A14").size, 8);
    // Heights go by the row number of the saved file here, so 14 is the first note, which is row
    // 13 in the workbook tests.
    EXPECT_DOUBLE_EQ(look.height(14), 11);
}
