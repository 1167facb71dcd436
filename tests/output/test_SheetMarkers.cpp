// Markers and values without a number in the result sheets: each sheet saved in the three
// formats and read back, so that a reader finds a marker as the marker, a number never scaled
// into a plausible estimate, and never a text where a number belongs.
#include <gtest/gtest.h>

#include <cmath>

#include "ResultsFixture.h"
#include "SheetReadBack.h"
#include "output/Emitters.h"
#include "output/PresentationSheets.h"
#include "output/SheetWriters.h"
#include "output/StillbirthGrid.h"

using namespace kestrum;
using namespace kestrum::output;
using readback::SavedFormat;
using readback::SavedSheet;

namespace {

constexpr SavedFormat kFormats[] = {SavedFormat::Xlsx, SavedFormat::Xls, SavedFormat::Csv};

/// Sheet `sheet` of book as another program reads it after a save in format.
SavedSheet savedSheet(const Workbook& book, int sheet, SavedFormat format, const readback::TempDir& dir) {
    std::vector<std::string> log;
    const std::string path = dir.file("book" + std::to_string(sheet) + "." + readback::formatName(format));
    switch (format) {
        case SavedFormat::Xlsx: writeXlsx(book, path, log); break;
        case SavedFormat::Xls: writeXls(book, path, log); break;
        case SavedFormat::Csv: writeCsv(book, sheet, path, log); break;
    }
    return readback::readSavedSheet(format, path, format == SavedFormat::Csv ? 0 : sheet);
}

std::string textAt(const SavedSheet& s, int row, int col) {
    auto it = s.find({row, col});
    return it == s.end() ? "" : it->second.text;
}

/// The column whose text in row headerRow is name (-1 when there is none).
int columnOf(const SavedSheet& s, int headerRow, const std::string& name) {
    for (const auto& [pos, cell] : s)
        if (pos.first == headerRow && !cell.isNumber && cell.text == name) return pos.second;
    return -1;
}

/// The first row at or below firstRow whose texts in the given columns are the given texts.
int rowOf(const SavedSheet& s, int firstRow, const std::vector<std::pair<int, std::string>>& keys) {
    int last = 0;
    for (const auto& entry : s) last = std::max(last, entry.first.first);
    for (int r = firstRow; r <= last; ++r) {
        bool all = true;
        for (const auto& [col, text] : keys) all = all && textAt(s, r, col) == text;
        if (all) return r;
    }
    return -1;
}

/// The cell must be a number; its value, or not-a-number when it is not.
double numberAt(const SavedSheet& s, int row, int col) {
    auto it = s.find({row, col});
    if (it == s.end() || !it->second.isNumber) {
        ADD_FAILURE() << "row " << row << ", column " << col << " holds no number: \""
                      << (it == s.end() ? "" : it->second.text) << "\"";
        return std::nan("");
    }
    return it->second.number;
}

}  // namespace

TEST(SheetMarkers, StillBirthMeasuresWithoutAValueAreTheMissingMarker) {
    // A group without births in a period (0/0), a group in one cluster only (its replicate
    // without that cluster has no births) and a ratio over a neonatal rate of 0 have no value:
    // the sheets and the grid show the missing marker 9999 as a number, never NaN or Inf.
    const RunState state = kestrum::testing::pregnancyHistoryWithResults();
    const RunSettings& cs = state.settings;
    const auto& list = state.periodResultLists[5];
    ASSERT_GE(list.size(), 2u);
    const std::string latest = list[0].yearString, earlier = list[1].yearString;

    Workbook book;
    book.addSheet();
    writeRawStillbirthSummary(book, cs, state.diagnostics, state.periodResultLists);
    book.addSheet();
    writePresentationStillbirthSheets(book, cs, state.diagnostics, state.periodResultLists, "15.12.2026", {});
    book.deleteSheet(book.sheetCount() - 1);
    ASSERT_EQ(book.sheetCount(), 2);

    struct Layout {
        const char* label;
        int sheet, headerRow, firstDataRow, firstNumberColumn;
        int period, measure, factor;  // lead columns
        int rate, ratioNMR, ratioENMR;  // estimate columns of 22+, SB/NMR, SB/ENMR
    } layouts[] = {
        {"raw still-birth sheet", 0, 0, 1, 17, 14, 15, 16, 17, 25, 27},
        {"still-birth presentation sheet", 1, 3, 4, 3, 0, 1, 2, 3, 11, 13},
    };
    readback::TempDir dir;
    for (SavedFormat format : kFormats)
        for (const Layout& l : layouts) {
            SCOPED_TRACE(std::string(readback::formatName(format)) + ", " + l.label);
            const SavedSheet s = savedSheet(book, l.sheet, format, dir);
            int values = 0, missing = 0;
            for (const auto& [pos, cell] : s) {
                if (pos.first < l.firstDataRow || pos.second < l.firstNumberColumn) continue;
                ++values;
                EXPECT_TRUE(cell.isNumber) << "row " << pos.first << ", column " << pos.second << ": " << cell.text;
                if (cell.isNumber && cell.number == 9999) ++missing;
            }
            EXPECT_GT(values, 0);
            EXPECT_GT(missing, 0);

            const int noBirths = rowOf(s, l.firstDataRow, {{l.period, earlier}, {l.measure, "Stillbirth"}, {l.factor, "Rural"}});
            ASSERT_GE(noBirths, 0);
            EXPECT_EQ(numberAt(s, noBirths, l.rate), 9999);
            EXPECT_EQ(numberAt(s, noBirths, l.rate + 1), 9999);

            const int oneCluster = rowOf(s, l.firstDataRow, {{l.period, latest}, {l.measure, "Stillbirth"}, {l.factor, "Rural"}});
            ASSERT_GE(oneCluster, 0);
            const double rate = numberAt(s, oneCluster, l.rate);
            EXPECT_GT(rate, 0);
            EXPECT_LT(rate, 1000);
            EXPECT_EQ(numberAt(s, oneCluster, l.rate + 1), 9999);

            const int total = rowOf(s, l.firstDataRow, {{l.period, latest}, {l.measure, "Stillbirth"}, {l.factor, "Total"}});
            ASSERT_GE(total, 0);
            EXPECT_EQ(numberAt(s, total, l.ratioNMR), 9999);
            EXPECT_EQ(numberAt(s, total, l.ratioENMR), 9999);
        }

    TextGrid grid;
    fillStillbirthGrid(grid, list, cs);
    for (int r = 2; r < grid.rowCount(); ++r)
        for (int c = 3; c < grid.colCount(); ++c) {
            const std::string& t = grid.cell(r, c);
            EXPECT_TRUE(t.empty() || t.find_first_not_of("0123456789.-") == std::string::npos)
                << "grid row " << r << ", column " << c << ": " << t;
        }
    int noBirths = -1;
    for (int r = 2; r < grid.rowCount() && noBirths < 0; ++r)
        if (grid.cell(r, 0) == earlier && grid.cell(r, 1) == "Stillbirth" && grid.cell(r, 2) == "Rural") noBirths = r;
    ASSERT_GE(noBirths, 0);
    EXPECT_EQ(grid.cell(noBirths, 3), "9999.00");
}

namespace {

/// An age-of-woman wealth run of the default family West, by hand: 5q0 of column c and group g
/// is 0.04 + 0.01 c + 0.001 g, so the highest wealth group (column 4) has the highest
/// mortality and the attributable risk (total minus highest) is negative; the highest group of
/// women 45-49 has no match (1.0), so its range and quotients have no value (9999). The
/// standard errors are 0.002, except the markers of the estimator: 995 (a standard error that
/// could not be had) for the total of women 15-19 and for the attributable risk of 15-19, 9991
/// (an unusable estimate) for the total of women 20-24, 9999 for the range of 45-49.
RunState ageOfWomanWealthRun() {
    RunState state;
    RunSettings& cs = state.settings;
    cs.analysisToDo = AOW;
    cs.cebsIsAge = true;
    cs.calculationType = WealthCalculation;
    cs.maxValueLabels = 2;
    cs.thisValueList = {{"1", 1, "Poorer", false}, {"2", 2, "Richer", false}};
    cs.subGroupVarLabel = "Wealth";
    cs.DefaultFamily = West;
    state.diagnostics.decimalYearTimeofSurvey = 2015.5;
    state.diagnostics.firstSurveyDate = state.diagnostics.lastSurveyDate = 1386;
    FamilyAgeValues zero{};
    ReplicateFamilyAgeValues Q5(5, zero), T = Q5;
    for (std::size_t c = 0; c < 5; ++c)
        for (auto& family : Q5[c])
            for (std::size_t g = 0; g < NumAgeGroups; ++g) family[g] = 0.04L + 0.01L * c + 0.001L * g;
    for (auto& column : T)
        for (auto& family : column)
            for (std::size_t g = 0; g < NumAgeGroups; ++g) family[g] = 1.0L + static_cast<long double>(g);
    for (auto& family : Q5[4]) family[6] = IndirectNoMatch;
    state.indirect.replicates.emplace_back(Q5, Q5, Q5, T, true, false, 2, cs);
    FamilyAgeValues se{};
    for (auto& family : se) family.fill(0.002L);
    state.indirect.se.q5.assign(5, se);
    state.indirect.se.q5[0][West][0] = IndirectFailedSE;
    state.indirect.se.q5[0][West][1] = IndirectBadEstimate;
    state.indirect.se.q1 = state.indirect.se.q5;
    std::array<long double, NumFamilies> average{};
    average.fill(0.003L);
    state.indirect.se.averageQ5.assign(5, average);
    state.indirect.se.averageQ1 = state.indirect.se.averageQ5;
    for (auto& family : state.indirect.se.inequity)
        for (auto& group : family) group.fill(0.002L);
    state.indirect.se.inequity[West][6][static_cast<std::size_t>(InequityIndex::Range)] = IndirectMissing;
    state.indirect.se.inequity[West][0][static_cast<std::size_t>(InequityIndex::AttributableRisk)] = IndirectFailedSE;
    for (auto& family : state.indirect.se.inequityAverage) family.fill(0.002L);
    return state;
}

}  // namespace

TEST(SheetMarkers, IndirectMarkersAreNeverScaled) {
    // Markers written as markers: 995 and 9991 stay themselves (not the 9999 of a probability
    // above 1), 9999 of an inequity measure is not scaled into a range of 9,999,000 or a
    // standardised range of 999,900, and a negative attributable risk is its value, not -1.
    const RunState state = ageOfWomanWealthRun();
    Workbook book;
    book.addSheet("Raw");
    writeRawSheet(book, state);
    book.addSheet("CME");
    writeDatabaseLayoutSheet(book, state);
    const double attrRisk = 0.04 - 0.08;  // total minus the highest group, women 15-19
    struct Row {
        const char* label;
        const char* rawColumn;   // raw sheet: the column's header
        const char* variable;    // database-layout sheet: Variable and the value's column
        const char* value;
        int valueColumn;         // 19 estimate, 20 standard error
        const char* group;
        double expected;
    } rows[] = {
        {"SE that could not be had", "SE_Total_U5MR", "Wealth", "Total", 20, "15-19", 995},
        {"SE of an unusable estimate", "SE_Total_U5MR", "Wealth", "Total", 20, "20-24", 9991},
        {"a genuine SE per 1000", "SE_Total_U5MR", "Wealth", "Total", 20, "25-29", 2},
        {"an unmatched 5q0", "Richer_U5MR", "Wealth", "Richer", 19, "45-49", 9999},
        {"range without a value", "Range", "Range", "Total", 19, "45-49", 9999},
        {"its standard error", "SE_Range", "Range", "Total", 20, "45-49", 9999},
        {"standardised range without a value", "SRange", "StRange", "Total", 19, "45-49", 9999},
        {"negative range per 1000", "Range", "Range", "Total", 19, "15-19", 1000 * (0.07 - 0.08)},
        {"negative attributable risk", "ATR", "AttrRisk", "Total", 19, "15-19", attrRisk},
        {"its failed standard error", "SE_ATR", "AttrRisk", "Total", 20, "15-19", 995},
        {"negative attributable risk percentage", "ATRP", "ARP", "Total", 19, "15-19", 100 * attrRisk / 0.04},
    };
    readback::TempDir dir;
    for (SavedFormat format : kFormats) {
        SCOPED_TRACE(readback::formatName(format));
        const SavedSheet raw = savedSheet(book, 0, format, dir);
        const SavedSheet cme = savedSheet(book, 1, format, dir);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.label);
            const int rawRow = rowOf(raw, 1, {{13, row.group}});
            const int rawColumn = columnOf(raw, 0, row.rawColumn);
            ASSERT_GE(rawRow, 0);
            ASSERT_GE(rawColumn, 0);
            EXPECT_NEAR(numberAt(raw, rawRow, rawColumn), row.expected, 1e-9);
            const int cmeRow = rowOf(cme, 1, {{8, row.variable}, {9, row.value}, {13, row.group}});
            ASSERT_GE(cmeRow, 0);
            EXPECT_NEAR(numberAt(cme, cmeRow, row.valueColumn), row.expected, 1e-9);
        }
    }
}

TEST(SheetMarkers, DirectInequityMarkersAreNeverScaled) {
    // A standardised range over a total of 0 has no value (9999) and its standard error failed
    // (1000 and up): per 100 they read as 999,900 and 100,000; a negative range is its value.
    RunState state = kestrum::testing::surveyWithResults({5}, 2);
    state.settings.calculationType = WealthCalculation;
    PeriodEstimate& latest = state.periodResultLists[5].at(0);
    for (MortalityMeasure m : {Q1q0, Q5q0}) {
        const auto i = static_cast<std::size_t>(m - 1);
        latest.inequity_[LowHiDiffSt][i] = NoValue;
        latest.seInequity[LowHiDiffSt][i] = 1000.25;
        latest.inequity_[LowHiDiff][i] = -0.012;
        latest.seInequity[LowHiDiff][i] = 0.004;
        latest.inequity_[ARPercent][i] = -0.25;
    }
    Workbook book;
    book.addSheet("Raw");
    writeRawSheet(book, state);
    book.addSheet("CME");
    writeDatabaseLayoutSheet(book, state);
    struct Row {
        const char* label;
        const char* rawColumn;
        const char* value;   // database-layout sheet: the under-five row of this value
        int valueColumn;
        double expected;
    } rows[] = {
        {"standardised range without a value", "SRange", "Standardised range", 19, 9999},
        {"its failed standard error", "SE_SRange", "Standardised range", 20, 1000.25},
        {"negative range per 1000", "Range", "Range", 19, -12},
        {"its standard error per 1000", "SE_Range", "Range", 20, 4},
        {"negative attributable risk percentage", "ATRP", "Attributalble risk percentage", 19, -25},
    };
    readback::TempDir dir;
    for (SavedFormat format : kFormats) {
        SCOPED_TRACE(readback::formatName(format));
        const SavedSheet raw = savedSheet(book, 0, format, dir);
        const SavedSheet cme = savedSheet(book, 1, format, dir);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.label);
            const int rawColumn = columnOf(raw, 0, row.rawColumn);
            ASSERT_GE(rawColumn, 0);
            EXPECT_NEAR(numberAt(raw, 1, rawColumn), row.expected, 1e-9);
            const int cmeRow = rowOf(cme, 1, {{7, "Under-five Mortality Rate"}, {9, row.value}});
            ASSERT_GE(cmeRow, 0);
            EXPECT_NEAR(numberAt(cme, cmeRow, row.valueColumn), row.expected, 1e-9);
        }
    }
}

TEST(SheetMarkers, DirectMeasuresWithoutDaysAreTheMissingMarker) {
    // Without ages in days the early and late neonatal rates are not computed: the raw sheet
    // used to write them as 0 with SE 0 (9999 with SE 1000 on the log scale).
    for (bool log : {false, true}) {
        SCOPED_TRACE(log ? "log scale" : "real scale");
        const RunState state =
            kestrum::testing::surveyWithResults({5}, 2, [log](RunSettings& cs) { cs.logMeasures = log; });
        Workbook book;
        book.addSheet("Raw");
        writeRawSheet(book, state);
        readback::TempDir dir;
        for (SavedFormat format : kFormats) {
            SCOPED_TRACE(readback::formatName(format));
            const SavedSheet raw = savedSheet(book, 0, format, dir);
            for (const char* column : {"Total_ENMR", "SE_Total_ENMR", "Total_LNMR", "SE_Total_LNMR", "Rural_ENMR",
                                       "SE_Rural_LNMR"}) {
                const int c = columnOf(raw, 0, column);
                ASSERT_GE(c, 0) << column;
                EXPECT_EQ(numberAt(raw, 1, c), 9999) << column;
            }
            const int nmr = columnOf(raw, 0, "SE_Total_NMR");
            ASSERT_GE(nmr, 0);
            EXPECT_LT(numberAt(raw, 1, nmr), FailedSE);
        }
    }
}
