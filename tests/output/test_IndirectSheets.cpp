// The sheets of a summary birth history: the indirect rows of the database-layout sheet, the
// indirect header and rows of the raw sheet, and the children-ever-born sheet, on hand-made
// full-sample estimates whose values say where they came from (column, group, family).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "ReadBack.h"
#include "output/Emitters.h"
#include "output/SaveDispatch.h"
#include "output/SheetWriters.h"

using namespace kestrum;
using namespace kestrum::output;

namespace {

/// 5q0 of column c, family f, group g: 0.01·(c + 1) + 0.001·g + 0.0001·f; 1q0 half of it;
/// time location 1 + g years; standard errors 0.002 (5q0) and 0.001 (1q0).
long double q5Of(int c, int f, int g) { return 0.01L * (c + 1) + 0.001L * g + 0.0001L * f; }

// Fills one full-sample replicate by hand, without running the estimator. Its columns are total,
// boys, girls and then the factor values, so Urban is column 3. The settings come before the
// replicate because its constructor takes them; a test that later changes what is computed from
// the estimates has to rebuild the replicate.
RunState indirectState(AnalysisKind kind, int factorValues, TotalOrGender sex = BothSexes) {
    RunState state;
    RunSettings& cs = state.settings;
    cs.analysisToDo = kind;
    cs.cebsIsAge = kind == AOW;
    cs.cebsisGenderLess = sex;
    cs.maxValueLabels = factorValues;
    for (int v = 1; v <= factorValues; ++v)
        cs.thisValueList.push_back({std::to_string(v), v, v == 1 ? "Urban" : v == 2 ? "Rural" : "Camp " + std::to_string(v), false});
    cs.subGroupVarLabel = factorValues ? "Residence" : "";
    cs.DefaultFamily = West;
    cs.currentSurveyLabel = "Zedland 2015 Indirect";
    state.diagnostics.decimalYearTimeofSurvey = 2015.5;
    state.diagnostics.firstSurveyDate = state.diagnostics.lastSurveyDate = 1386;
    state.diagnostics.cmcAverageTimeOfSurvey = 1386;
    const int cols = factorValues + 3;
    FamilyAgeValues zero{};
    ReplicateFamilyAgeValues Q5(static_cast<std::size_t>(cols), zero), Q1 = Q5, T = Q5;
    for (int c = 0; c < cols; ++c)
        for (int f = 0; f < NumFamilies; ++f)
            for (int g = 0; g < NumAgeGroups; ++g) {
                auto& q5 = Q5[static_cast<std::size_t>(c)][static_cast<std::size_t>(f)][static_cast<std::size_t>(g)];
                // For the total of West in the first group this is 0.01 + 0 + 0.0008 = 0.0108,
                // shown as 10.8 in a per-mille row.
                q5 = q5Of(c, f, g);
                Q1[static_cast<std::size_t>(c)][static_cast<std::size_t>(f)][static_cast<std::size_t>(g)] = q5 / 2;
                T[static_cast<std::size_t>(c)][static_cast<std::size_t>(f)][static_cast<std::size_t>(g)] = 1 + g;
            }
    // Q5 also serves as the raw estimates. The two flags after the times say whether the
    // classification is by age and whether the values are logged; the number after them counts the
    // factor values.
    state.indirect.replicates.emplace_back(Q5, Q5, Q1, T, cs.cebsIsAge, false, factorValues, cs);
    FamilyAgeValues se5{}, se1{};
    // Single groups get 2 and 1 per mille, the averages below 3 and 1.5, so a row that takes the
    // wrong kind of standard error shows up.
    for (auto& fam : se5) fam.fill(0.002L);
    for (auto& fam : se1) fam.fill(0.001L);
    state.indirect.se.q5.assign(static_cast<std::size_t>(cols), se5);
    state.indirect.se.q1.assign(static_cast<std::size_t>(cols), se1);
    std::array<long double, NumFamilies> a5{}, a1{};
    a5.fill(0.003L);
    a1.fill(0.0015L);
    state.indirect.se.averageQ5.assign(static_cast<std::size_t>(cols), a5);
    state.indirect.se.averageQ1.assign(static_cast<std::size_t>(cols), a1);
    // The sex ratio rows of the age test expect this 0.05 as their standard error, without a
    // factor of 1000.
    for (auto& fam : state.indirect.se.inequity)
        for (auto& grp : fam) grp.fill(0.05L);
    for (auto& fam : state.indirect.se.inequityAverage) fam.fill(0.04L);
    return state;
}

std::string text(const Sheet& s, int r, int c) { return s.cell(r, c).text; }
double number(const Sheet& s, int r, int c) { return s.cell(r, c).number; }

}  // namespace

TEST(IndirectCMERows, BlocksOfAnAgeOfWomanRun) {
    // Three factor values: (3 + 3) x 7 under-five rows, 6 averaged rows, then 7 sex ratios.
    RunState state = indirectState(AOW, 3);
    RunSettings& cs = state.settings;
    cs.exportAverage = true;
    Workbook book;
    book.addSheet("CME");
    writeDatabaseLayoutSheet(book, state);
    const Sheet& s = book.sheet(0);
    // Row 0 is the heading, so the last row index equals the number of data rows, 48 + 7 = 55.
    EXPECT_EQ(s.lastRow(), 6 * 8 + 7);
    EXPECT_EQ(text(s, 0, 13), "Age Group of Women");

    // Row 1: Total, 15-19; row 8: the averaged Total row; row 9: Boys, 15-19.
    struct Row {
        // Column c fills rows 8c + 1 to 8c + 8, with the averaged row last: Urban, column 3,
        // starts at 25, and Camp 3, column 5, has its average in row 48. The sex ratios get no
        // averaged row.
        int row;
        std::string indicator, variable, value, group;
        // Estimates and errors are per mille except for the sex ratios. The average in row 8 is
        // the mean of groups 2 and 3, (0.0128 + 0.0138) / 2 = 0.0133, and its time the mean of 3
        // and 4 years, 3.5.
        double estimate, se, time;
    } rows[] = {
        {1, "Under-five Mortality Rate", "Residence", "Total", "15-19", 1000 * 0.0108, 2, 2015.5 - 1},
        {7, "Under-five Mortality Rate", "Residence", "Total", "45-49", 1000 * 0.0168, 2, 2015.5 - 7},
        {8, "Under-five Mortality Rate", "Residence", "Total", "25-34", 1000 * 0.0133, 3, 2015.5 - 3.5},
        {9, "Under-five Mortality Rate", "Residence", "Boys", "15-19", 1000 * 0.0208, 2, 2015.5 - 1},
        {25, "Under-five Mortality Rate", "Residence", "Urban", "15-19", 1000 * 0.0408, 2, 2015.5 - 1},
        {33, "Under-five Mortality Rate", "Residence", "Rural", "15-19", 1000 * 0.0508, 2, 2015.5 - 1},
        {48, "Under-five Mortality Rate", "Residence", "Camp 3", "25-34", 1000 * 0.0633, 3, 2015.5 - 3.5},
        // Sex ratios boys over girls of the total's time: (0.02 + 0.0008) / (0.03 + 0.0008).
        {49, "Under-five Mortality Rate", "SexRatio", "", "15-19", 0.0208 / 0.0308, 0.05, 2015.5 - 1},
        {55, "Under-five Mortality Rate", "SexRatio", "", "45-49", 0.0268 / 0.0368, 0.05, 2015.5 - 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.row);
        EXPECT_EQ(text(s, row.row, 7), row.indicator);
        EXPECT_EQ(text(s, row.row, 8), row.variable);
        EXPECT_EQ(text(s, row.row, 9), row.value);
        EXPECT_EQ(text(s, row.row, 10), "Indirect");
        EXPECT_EQ(text(s, row.row, 11), "Real scale");
        EXPECT_EQ(text(s, row.row, 12), "C-D West");
        EXPECT_EQ(text(s, row.row, 13), row.group);
        EXPECT_EQ(s.cell(row.row, 14).kind, CellKind::Integer);
        EXPECT_EQ(number(s, row.row, 14), 1);
        EXPECT_EQ(text(s, row.row, 16), "");
        EXPECT_NEAR(number(s, row.row, 18), row.time, 1e-9);
        EXPECT_NEAR(number(s, row.row, 19), row.estimate, 1e-9);
        EXPECT_NEAR(number(s, row.row, 20), row.se, 1e-9);
    }
    EXPECT_EQ(s.frozen(), std::make_pair(1, 1));
}

TEST(IndirectCMERows, InfantWealthAndDurationRows) {
    RunState state = indirectState(TSFB, 2);
    RunSettings& cs = state.settings;
    cs.exportIMRIndirect = true;
    cs.calculationType = WealthCalculation;
    cs.logitMeasures = true;   // the scale column says so; the values stay per mille
    // The inequity measures are computed with the estimates: build the full sample again.
    const ReplicateEstimatesFromAggregates e = state.indirect.replicates[0];
    // e is a copy, so it outlives the clearing and can feed the rebuilt replicate.
    state.indirect.replicates.clear();
    // The two flags are by age and logged, both false for this duration run. cs now carries the
    // wealth calculation, which it did not when indirectState built the first replicate.
    state.indirect.replicates.emplace_back(e.rawEstimates(), e.q5Estimates(), e.q1Estimates(), e.timeLocations(),
                                             false, false, 2, cs);
    Workbook book;
    book.addSheet("CME");
    writeDatabaseLayoutSheet(book, state);
    const Sheet& s = book.sheet(0);
    // 5q0: 5 columns x 5 groups; 5 sex ratios; 1q0: 25; inequity: 5 measures x (5 + 1).
    EXPECT_EQ(s.lastRow(), 25 + 5 + 25 + 30);
    EXPECT_EQ(text(s, 1, 13), "0-4");
    EXPECT_EQ(text(s, 1, 11), "Log scale");
    // Rows 1 to 25 hold 5q0 and 26 to 30 the sex ratios, so the infant rows run from 31 to 55.
    EXPECT_EQ(text(s, 31, 7), "Infant Mortality Rate");
    EXPECT_NEAR(number(s, 31, 19), 1000 * static_cast<double>(q5Of(0, West, 0)) / 2, 1e-9);
    // Range of the first group: Urban minus Rural, 0.04 - 0.05, times 1000 as its measure is.
    EXPECT_EQ(text(s, 56, 8), "Range");
    EXPECT_EQ(text(s, 56, 9), "Total");
    EXPECT_NEAR(number(s, 56, 19), 1000 * -0.01, 1e-9);
    EXPECT_EQ(text(s, 61, 13), "10-19");   // the inequity average is always written
    EXPECT_EQ(text(s, 62, 8), "StRange");
    // StRange is the range over the total as a percentage: -0.01 / 0.0108 x 100, about -92.6.
    EXPECT_NEAR(number(s, 62, 19), 100 * (-0.01 / static_cast<double>(q5Of(0, West, 0))), 1e-9);
    // Each inequity measure takes six rows, five groups and the average, so the fifth starts at 56
    // + 4 x 6 = 80.
    EXPECT_EQ(text(s, 80, 8), "ARP");
}

TEST(IndirectCMERows, UnmatchedEstimatesAreMissing) {
    RunState state = indirectState(AOW, 0);
    RunSettings& cs = state.settings;
    FamilyAgeValues cells{};
    for (auto& fam : cells) fam.fill(1.0L);   // no match anywhere
    // Three columns, for total, boys and girls, agree with the zero factor values given to the
    // constructor.
    ReplicateFamilyAgeValues Q(3, cells);
    state.indirect.replicates.clear();
    state.indirect.replicates.emplace_back(Q, Q, Q, Q, true, false, 0, cs);
    Workbook book;
    book.addSheet("CME");
    writeDatabaseLayoutSheet(book, state);
    EXPECT_EQ(number(book.sheet(0), 1, 19), 9999);
    // Row 22 follows 3 x 7 estimate rows. Dividing the markers would give 1 / 1 = 1, which looks
    // like a real ratio, so they have to be recognised as missing instead.
    EXPECT_EQ(number(book.sheet(0), 22, 19), 9999);   // sex ratio over two markers
}

TEST(IndirectCMERows, InequityRowsOfALogRunAreOnTheRealScale) {
    // A log run logs the 5q0 and 1q0 equivalents and the sex ratios, never the inequity
    // measures built from them: their rows say "Real scale" and hold the real run's numbers,
    // in the database layout and in the raw sheet alike, read back from the saved file.
    auto saved = [](const readback::TempDir& dir, bool log) {
        RunState state = indirectState(AOW, 2);
        RunSettings& cs = state.settings;
        cs.calculationType = WealthCalculation;
        cs.logMeasures = log;
        const ReplicateEstimatesFromAggregates e = state.indirect.replicates[0];
        state.indirect.replicates.clear();
        // The log switch goes both to the settings, which the writers receive, and to this
        // constructor. The estimates in e are on the real scale, because indirectState passes
        // false, so they are not logged twice.
        state.indirect.replicates.emplace_back(e.rawEstimates(), e.q5Estimates(), e.q1Estimates(), e.timeLocations(),
                                                 true, log, 2, cs);
        Workbook book;
        book.addSheet("CME");
        writeDatabaseLayoutSheet(book, state);
        book.addSheet("Raw");
        writeRawSheet(book, state);
        const std::string path = dir.file("indirect.xlsx");
        std::vector<std::string> lines;
        writeXlsx(book, path, lines);
        return path;
    };
    // Both runs write the same file name, so each needs its own folder or the second would
    // overwrite the first.
    readback::TempDir logDir, realDir;
    readback::XlsxPackage logPkg(saved(logDir, true)), realPkg(saved(realDir, false));
    ASSERT_TRUE(logPkg.ok());
    ASSERT_TRUE(realPkg.ok());
    const auto logCme = readback::xlsxCells(logPkg, 1), realCme = readback::xlsxCells(realPkg, 1);
    // SexRatio is not in this set, so its rows are counted with the logged ones.
    const std::set<std::string> inequity = {"Range", "StRange", "LoHiRatio", "AttrRisk", "ARP"};
    int inequityRows = 0, logRows = 0;
    for (int row = 2; logCme.count("H" + std::to_string(row)); ++row) {
        auto at = [&](const auto& cells, const char* col) {
            const auto it = cells.find(col + std::to_string(row));
            return it == cells.end() ? std::string() : it->second.value;
        };
        SCOPED_TRACE("row " + std::to_string(row) + " " + at(logCme, "I") + " " + at(logCme, "J"));
        if (inequity.count(at(logCme, "I"))) {
            ++inequityRows;
            EXPECT_EQ(at(logCme, "L"), "Real scale");
            // The stored text is compared, without a tolerance, so a difference in the last digit
            // fails.
            EXPECT_EQ(at(logCme, "T"), at(realCme, "T"));
            EXPECT_EQ(at(logCme, "U"), at(realCme, "U"));
        } else {
            ++logRows;
            EXPECT_EQ(at(logCme, "L"), "Log scale");
        }
    }
    // The counts show that the loop saw all rows: five measures with seven groups and an average
    // each, then five columns of seven groups plus seven sex ratios. exportAverage is not set, so
    // the logged estimates have no averaged rows.
    EXPECT_EQ(inequityRows, 5 * 8);
    EXPECT_EQ(logRows, 5 * 7 + 7);
    const auto logRaw = readback::xlsxCells(logPkg, 2), realRaw = readback::xlsxCells(realPkg, 2);
    int compared = 0;
    for (const auto& [ref, cell] : logRaw) {
        // Keeps heading cells only: the part from the first digit on must be exactly 1, so AB1
        // passes and A11 does not.
        if (ref.size() < 2 || ref.substr(ref.find_first_of("0123456789")) != "1") continue;
        // Range also finds SRange and Rangeratio, and ATR also finds ATRP, each with its SE_
        // column. GRatioU5MR contains neither, so the sex ratio stays out.
        if (cell.value.find("Range") == std::string::npos && cell.value.find("ATR") == std::string::npos) continue;
        // Without the times, five measures with an estimate and a standard error each leave the
        // ten columns counted below.
        if (cell.value.rfind("Time_", 0) == 0) continue;
        const std::string column = ref.substr(0, ref.size() - 1);
        for (int row = 2; row <= 8; ++row) {
            SCOPED_TRACE(cell.value + " row " + std::to_string(row));
            ++compared;
            EXPECT_EQ(logRaw.at(column + std::to_string(row)).value, realRaw.at(column + std::to_string(row)).value);
        }
    }
    EXPECT_EQ(compared, 10 * 7);
}

TEST(IndirectRawSheet, ColumnsOfSexAndFactorValues) {
    struct Row {
        const char* label;
        TotalOrGender sex;
        bool imr, wealth;
        std::vector<std::string> headers;   // from column 14
    } rows[] = {
        {"by sex with two values", BothSexes, false, false,
         {"Total_U5MR", "SE_Total_U5MR", "Time_Total_U5MR", "Male_U5MR", "SE_Male_U5MR", "Time_Male_U5MR",
          "Female_U5MR", "SE_Female_U5MR", "Time_Female_U5MR", "Urban_U5MR", "SE_Urban_U5MR", "Time_Urban_U5MR",
          "Rural_U5MR", "SE_Rural_U5MR", "Time_Rural_U5MR", "GRatioU5MR", "SE_GRatioU5MR", "Time_GRatioU5MR"}},
        {"without sex, infant rows and wealth", TotalInBoys, true, true,
         {"Total_U5MR", "SE_Total_U5MR", "Time_Total_U5MR", "Urban_U5MR", "SE_Urban_U5MR", "Time_Urban_U5MR",
          "Rural_U5MR", "SE_Rural_U5MR", "Time_Rural_U5MR", "Total_IMR", "SE_Total_IMR", "Time_Total_IMR",
          "Urban_IMR", "SE_Urban_IMR", "Time_Urban_IMR", "Rural_IMR", "SE_Rural_IMR", "Time_Rural_IMR", "Range",
          "SE_Range", "Time_Range", "SRange", "SE_SRange", "Time_SRange", "Rangeratio", "SE_Rangeratio",
          "Time_Rangeratio", "ATR", "SE_ATR", "Time_ATR", "ATRP", "SE_ATRP", "Time_ATRP"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The state holds boys and girls in both cases, so it is the sex setting alone that keeps
        // their columns out of the second one.
        RunState state = indirectState(AOW, 2, row.sex);
        state.settings.exportIMRIndirect = row.imr;
        // The replicate is not rebuilt for the wealth calculation. That is enough here, because
        // the headings and the extent of the rows are checked, not the inequity values.
        state.settings.calculationType = row.wealth ? WealthCalculation : SimpleCalculation;
        Workbook book;
        book.addSheet("Raw");
        writeRawSheet(book, state);
        const Sheet& s = book.sheet(0);
        EXPECT_EQ(text(s, 0, 13), "Group");
        // Headings come in threes, for estimate, standard error and time: six sets end in column
        // 13 + 18 = 31, eleven sets in 13 + 33 = 46.
        ASSERT_EQ(s.lastCol(), 13 + static_cast<int>(row.headers.size()));
        for (std::size_t i = 0; i < row.headers.size(); ++i) EXPECT_EQ(text(s, 0, 14 + static_cast<int>(i)), row.headers[i]);
        // One family, seven groups; every row filled to the last column.
        EXPECT_EQ(s.lastRow(), 7);
        EXPECT_EQ(s.cell(7, s.lastCol()).kind, CellKind::Number);
    }
}

TEST(IndirectRawSheet, FamiliesGroupsAndTheAveragedRow) {
    // time since first birth with every family: the four Coale-Demeny families, five groups
    // each, then the averaged row of West.
    RunState state = indirectState(TSFB, 0);
    RunSettings& cs = state.settings;
    cs.exportAllFamilies = true;
    cs.exportAverage = true;
    Workbook book;
    book.addSheet("Raw");
    writeRawSheet(book, state);
    const Sheet& s = book.sheet(0);
    // Family i, counted from North, has group g in row 1 + 5i + g, so West ends in row 1 + 15 + 4
    // = 20 and the average follows in 21.
    ASSERT_EQ(s.lastRow(), 21);
    EXPECT_EQ(text(s, 1, 12), "C-D North");
    EXPECT_EQ(text(s, 1, 13), "0-4");
    EXPECT_EQ(text(s, 1, 5), "Summary TSFB");
    EXPECT_EQ(s.cell(1, 3).kind, CellKind::Empty);   // no period year
    EXPECT_EQ(text(s, 20, 12), "C-D West");
    EXPECT_EQ(text(s, 20, 13), "20-24");
    EXPECT_EQ(text(s, 21, 12), "C-D West");
    EXPECT_EQ(text(s, 21, 13), "10-19");
    // Total 5q0 of North, 5-9 per mille, its SE and its date.
    EXPECT_NEAR(number(s, 2, 14), 1000 * static_cast<double>(q5Of(0, North, 1)), 1e-9);
    EXPECT_NEAR(number(s, 2, 15), 2, 1e-9);
    EXPECT_NEAR(number(s, 2, 16), 2015.5 - 2, 1e-9);
    // The averaged row: mean of 10-14 and 15-19, and the mean of their dates.
    EXPECT_NEAR(number(s, 21, 14), 1000 * static_cast<double>(q5Of(0, West, 2) + q5Of(0, West, 3)) / 2, 1e-9);
    EXPECT_NEAR(number(s, 21, 15), 3, 1e-9);
    EXPECT_NEAR(number(s, 21, 16), 2015.5 - 3.5, 1e-9);
    // The sex ratio columns follow the three sex columns.
    EXPECT_EQ(text(s, 0, 23), "GRatioU5MR");
    // A ratio of two rates is not multiplied by 1000. Row 3 is group 2, and column 23 is 14 plus
    // three sets of three columns.
    EXPECT_NEAR(number(s, 3, 23), static_cast<double>(q5Of(1, North, 2) / q5Of(2, North, 2)), 1e-12);
}

TEST(ChildrenEverBornSheet, LayoutByAgeAndBySex) {
    // Ten women aged 20-24 (weight 1 each) with 25 children born, 3 of whom died.
    std::vector<CaseRecord> women;
    // Five women have two sons and five have one, 15 in all, and with a daughter each that makes
    // 25 births. Group number 2, counted from 1, is the second group row of the table, row 6.
    for (int i = 0; i < 10; ++i)
        women.push_back(CaseRecord{.weight = 1,
                                   .interviewDate = 1386,
                                   .cluster = 1,
                                   .stratum = 1,
                                   .womanAge = 2,
                                   .deadBoys = i < 3,
                                   .birthsBoys = 1 + (i < 5),
                                   .birthsGirls = 1});
    FileDiagnostics dg;
    RunSettings cs;
    cs.analysisToDo = AOW;
    // Both layouts below use these aggregates. The duration table therefore shows the same women
    // in row 6, where its second duration stands.
    const std::vector<ClusterAggregates> aggregates = IndirectEstimator::buildClusterAggregates(women, cs, dg).clusters;

    struct Row {
        const char* label;
        bool byAge, notGendered;
        // Groups start in row 5, so they end in 5 + 7 - 1 = 11 by age and 5 + 5 - 1 = 9 by
        // duration.
        int lastGroupRow;
        std::string title, lastLabel;
    } rows[] = {
        {"by age with sex", true, false, 11, "Children ever born, children dead by age of woman", "45-49"},
        {"by duration without sex", false, true, 9, "Children ever born, children dead by time since first birth",
         "20-24"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Workbook book;
        book.addSheet("CEBCS_Table");
        saveFile(ChildrenEverBornTable(aggregates, row.byAge), book, "Zedland 2015 Indirect", row.notGendered);
        const Sheet& s = book.sheet(0);
        EXPECT_EQ(text(s, 0, 0), row.title);
        EXPECT_EQ(text(s, 1, 0), "Zedland 2015 Indirect");
        EXPECT_EQ(text(s, 4, 0), "Years");
        EXPECT_EQ(text(s, 5, 0), row.byAge ? "15-19" : "0-4");
        EXPECT_EQ(text(s, row.lastGroupRow, 0), row.lastLabel);
        EXPECT_EQ(s.cell(row.lastGroupRow + 1, 0).kind, CellKind::Empty);
        EXPECT_EQ(text(s, 3, 2), "Total");
        EXPECT_EQ(text(s, 4, 1), "Women");
        EXPECT_EQ(text(s, 4, 2), "Born alive");
        EXPECT_EQ(text(s, 4, 4), "Dead");
        // The group 20-24: 10 women, 2.50 born, 2.20 surviving and 0.30 dead per woman.
        EXPECT_EQ(number(s, 6, 1), 10);
        // The cell's own number format is applied, so value and decimals are checked together: 25
        // / 10, (25 - 3) / 10 and 3 / 10.
        EXPECT_EQ(formatNumber(number(s, 6, 2), *s.formatAt(6, 2).numberFormat), "2.50");
        EXPECT_EQ(formatNumber(number(s, 6, 3), *s.formatAt(6, 3).numberFormat), "2.20");
        EXPECT_EQ(formatNumber(number(s, 6, 4), *s.formatAt(6, 4).numberFormat), "0.30");
        EXPECT_EQ(*s.formatAt(6, 1).numberFormat, "###,###");
        // A group without women has no per-woman values.
        EXPECT_EQ(number(s, 5, 1), 0);
        // The zero count of women is still written, but a mean per woman would divide by it, so
        // that cell stays empty.
        EXPECT_EQ(s.cell(5, 2).kind, CellKind::Empty);
        // Bold set for the title carries over to the column heads.
        EXPECT_EQ(s.formatAt(0, 0).fontSize, 12);
        EXPECT_EQ(s.formatAt(3, 2).bold, true);
        EXPECT_EQ(s.formatAt(3, 2).fontSize, 9);
        EXPECT_EQ(s.formatAt(3, 2).hAlign, HAlign::Center);
        EXPECT_EQ(s.formatAt(6, 0).hAlign, HAlign::Left);
        EXPECT_EQ(s.formatAt(3, 8).borderBottom, BorderStyle::Thin);   // also without sex
        if (row.notGendered) {
            // Columns 5 to 10 belong to boys and girls. The border checked above is still drawn
            // there, but the cells hold no content.
            for (int c = 5; c <= 10; ++c)
                for (int r = 3; r <= 12; ++r) EXPECT_EQ(s.cell(r, c).kind, CellKind::Empty) << r << "," << c;
            EXPECT_EQ(s.merges().size(), 1u);
        } else {
            EXPECT_EQ(text(s, 3, 5), "Boys");
            EXPECT_EQ(text(s, 3, 8), "Girls");
            EXPECT_EQ(text(s, 4, 10), "Dead");
            // Boys: 1.5 sons per woman, 0.3 dead; girls: 1 daughter, none dead.
            EXPECT_NEAR(number(s, 6, 5), 1.5, 1e-12);
            EXPECT_NEAR(number(s, 6, 7), 0.3, 1e-12);
            // Within a sex the order is born, surviving, dead, so column 9 is the surviving girls.
            EXPECT_NEAR(number(s, 6, 9), 1.0, 1e-12);
            EXPECT_EQ(s.merges().size(), 3u);
        }
    }
}

TEST(SaveDispatch, SummaryBirthHistoryWorkbook) {
    RunState state = indirectState(AOW, 0);
    RunSettings& cs = state.settings;
    readback::TempDir dir;
    cs.saveFolder = dir.file("");
    cs.multisheet = true;
    cs.canSave = true;
    for (auto k : {DatabaseLayoutSheets, RawSheets, ChildrenEverBornSheets}) cs.printFormats.include(k);
    ASSERT_EQ(saveResults(state, {}), SaveOutcome::Saved);
    // With multisheet set the three kinds share one workbook, so a single file is expected;
    // stopping here also guards the index on the next line.
    ASSERT_EQ(cs.filesWritten.size(), 1u);
    const readback::XlsxPackage pkg(cs.filesWritten[0]);
    // Without a children-ever-born table its sheet is written empty.
    EXPECT_EQ(readback::xlsxSheetNames(pkg),
              (std::vector<std::string>{"CME_Simple_S_AOW", "Raw_Simple_S_AOW", "CEBCS_Table"}));
}
