// The still-birth presentation sheets: lead columns, headings and the weekly part by report
// kind, the data rows in the order of the fetal-loss table, borders, number format, notes and
// sheet names; one saved as XLSX and read back for its merges and borders.
#include <gtest/gtest.h>

#include "ResultsFixture.h"

#include "ReadBack.h"
#include "XlsxLook.h"
#include "output/Emitters.h"
#include "output/PresentationSheets.h"

using namespace kestrum;
using namespace kestrum::output;
using readback::ref;

namespace {

/// n periods whose still-birth rates say where they came from: code c, type t, value j of
/// period p has the fraction (c + 100 t + 1000 j + 10000 p) / 1e6 (shown per 1000).
std::vector<PeriodEstimate> sbPeriods(int n, const RunSettings& cs, int interval = 5) {
    std::vector<PeriodEstimate> list;
    // Slot 0 of the value dimension is the total, so a factor with 2 values needs 3 slots and a
    // run without a factor needs 1.
    const int v1 = cs.maxValueLabels + 1;
    for (int p = 0; p < n; ++p) {
        StillbirthTable sb(NumStillBirthRows, v1, NumOutcomeTypes), se(NumStillBirthRows, v1, NumOutcomeTypes);
        // The codes start at 1. Row 0 is not filled here, and no check reads it.
        for (int c = 1; c < NumStillBirthRows; ++c)
            for (int j = 0; j < v1; ++j)
                for (int t = 0; t < NumOutcomeTypes; ++t) {
                    // The offsets keep the parts apart in the digits: code 43, type 1, value 2,
                    // period 1 gives 43 + 100 + 2000 + 10000 = 12143, a fraction of 0.012143,
                    // shown as 12.143. A cell filled from the wrong slot therefore shows which
                    // slot it took.
                    sb(c, j, t) = (c + 100 * t + 1000 * j + 10000 * p) / 1e6;
                    se(c, j, t) = 0.0005;
                }
        // Each further period steps back by one interval: 2010, 2005 for five years, and 2010,
        // 2008, 2006 for two.
        list.push_back(kestrum::testing::stillBirthPeriod(2010 - interval * p, interval, v1, sb, se));
    }
    return list;
}

// Settings for a still-birth run; factorValues 0 means no factor. The label rule names value 1
// Male and any other Female, so it suits at most two values.
RunSettings sbSettings(StillbirthReport kind, int factorValues) {
    RunSettings cs;
    cs.produceSB = true;
    cs.reportSB = kind;
    cs.maxValueLabels = factorValues;
    // The list holds the real values without the total, so value v sits at index v - 1 here but in
    // slot v of the result tables.
    for (int v = 1; v <= factorValues; ++v) cs.thisValueList.push_back({std::to_string(v), v, v == 1 ? "Male" : "Female", false});
    cs.subGroupVarLabel = factorValues ? "Sex" : "";
    cs.currentSurveyLabel = "Xyz 2010";
    cs.repfilename = "xyz.sav";
    return cs;
}

}  // namespace

// Writes one sheet per report kind from the same two periods and checks it cell by cell. The
// expected positions follow from b and d of each row, so a change of layout should start with
// those two numbers.
TEST(PresentationStillbirthSheet, LayoutByReportKind) {
    struct Row {
        const char* label;
        StillbirthReport kind;
        int factorValues;
        // b is the number of lead columns and so the index of the first estimate; d is the last
        // column of the table. A summary has six pairs after the lead columns, d = b + 11; the
        // complete report adds a spacer and 41 weekly pairs, d = b + 12 + 82 = b + 94.
        int b, d;
        // Must hold b entries, as the heading loop reads one for each lead column.
        std::vector<std::string> lead;
        // Outcome types with rows of their own: three, or still births alone. With one type the
        // Measure column is left out too.
        int types;
    } rows[] = {
        {"complete, no factor", StillbirthReportAll, 0, 2, 96, {"Period", "Measure"}, 3},
        {"summary with a factor", StillbirthReportSummary, 2, 3, 14, {"Period", "Measure", "Factor"}, 3},
        {"still births only, complete, factor", OnlyStillbirthReportAll, 2, 2, 96, {"Period", "Factor"}, 1},
        {"still births only, summary", OnlyStillbirthReportSummary, 0, 1, 12, {"Period"}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const RunSettings cs = sbSettings(row.kind, row.factorValues);
        FileDiagnostics dg;
        dg.numCases = 812;
        dg.numStillBirths = 17;
        const auto list = sbPeriods(2, cs);
        Workbook book;
        book.addSheet("SB");
        writePresentationStillbirthSheet(book, list, cs, dg, "15.12.2026");
        const Sheet& s = book.sheet(0);
        EXPECT_EQ(sbLeadColumnCount(cs), row.b);

        EXPECT_EQ(s.cell(0, 0).text, row.factorValues ? "Stillbirth measures by Sex and period, Xyz 2010 "
                                                       : "Stillbirth measures by period, Xyz 2010 ");
        EXPECT_TRUE(s.formatAt(0, 0).bold.value_or(false));
        for (int c = 0; c < row.b; ++c) {
            EXPECT_EQ(s.cell(3, c).text, row.lead[static_cast<std::size_t>(c)]);
            // The last lead column, next to the figures, is the narrow one. With a single lead
            // column that is Period itself.
            EXPECT_EQ(s.columnWidth(c), std::optional<double>(c == row.b - 1 ? 10 : 15));
        }
        const char* headings[6] = {"22+", "28+", "22-27", "Missing", "SB/NMR", "SB/ENMR"};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(s.cell(2, row.b + 2 * i).text, headings[i]);
            EXPECT_EQ(s.cell(3, row.b + 2 * i).text, "Est.");
            EXPECT_EQ(s.cell(3, row.b + 2 * i + 1).text, "SE");
        }
        const auto& merges = s.merges();
        // Each heading spans its Est. and SE columns. The first merge is looked up by position;
        // the counts below cover the others.
        EXPECT_NE(std::find(merges.begin(), merges.end(), Range{2, row.b, 2, row.b + 1}), merges.end());
        const bool weekly = row.d == row.b + 94;
        if (weekly) {
            EXPECT_EQ(s.columnWidth(row.b + 12), std::optional<double>(3));
            EXPECT_EQ(s.cell(2, row.b + 12).kind, CellKind::Empty);
            // The weeks run downwards from left to right, 41 first and 1 last, each as a pair of
            // columns.
            EXPECT_EQ(s.cell(2, row.b + 13).text, "Week 41");
            // Column d holds the SE of week 1, so its heading starts one column before.
            EXPECT_EQ(s.cell(2, row.d - 1).text, "Week 1");
            EXPECT_EQ(merges.size(), 6u + 41u);
        } else {
            EXPECT_EQ(merges.size(), 6u);
            EXPECT_EQ(s.cell(2, row.b + 12).kind, CellKind::Empty);
        }

        // Rows: per period, type and value; the total first within each type.
        const int perPeriod = row.types * (row.factorValues + 1);
        // Data start in row 4. Three types with a two-value factor give 3 * 3 = 9 rows per period,
        // so two periods end in row 4 + 18 - 1 = 21.
        const int lastRow = 4 + 2 * perPeriod - 1;
        int r = 4;
        for (int p = 0; p < 2; ++p)
            for (int t = 0; t < row.types; ++t)
                for (int j = 0; j <= row.factorValues; ++j, ++r) {
                    // The period label is repeated in each row, not just in the first row of its
                    // period.
                    EXPECT_EQ(s.cell(r, 0).text, list[static_cast<std::size_t>(p)].yearString);
                    if (row.types == 3) {
                        EXPECT_EQ(s.cell(r, 1).text, t == 0 ? "Stillbirth" : t == 1 ? "Miscarriage" : "Termination");
                    }
                    if (row.factorValues) {
                        EXPECT_EQ(s.cell(r, row.b - 1).text, j == 0 ? "Total" : j == 1 ? "Male" : "Female");
                    }
                    // "22+" is code 43 per 1000; "missing" code 42; week 41 after the spacer.
                    const double tag = 100 * t + 1000 * j + 10000 * p;
                    // The fraction over 1e6 is shown per 1000, so the expected value is the code
                    // plus tag over 1000.
                    EXPECT_NEAR(s.cell(r, row.b).number, (43 + tag) / 1000, 1e-9);
                    // The constant SE of 0.0005 is scaled like the estimate, to 0.5.
                    EXPECT_NEAR(s.cell(r, row.b + 1).number, 0.5, 1e-9);
                    // "Missing" is the fourth heading, so its estimate stands 2 * 3 = 6 columns
                    // after the first.
                    EXPECT_NEAR(s.cell(r, row.b + 6).number, (42 + tag) / 1000, 1e-9);
                    if (weekly) {
                        EXPECT_NEAR(s.cell(r, row.b + 13).number, (41 + tag) / 1000, 1e-9);
                        EXPECT_NEAR(s.cell(r, row.d - 1).number, (1 + tag) / 1000, 1e-9);
                    }
                }
        EXPECT_EQ(s.lastCol(), row.d);
        // Borders and number format to the last column of the table.
        EXPECT_EQ(s.formatAt(2, row.d).borderTop, std::optional(BorderStyle::Medium));
        EXPECT_EQ(s.formatAt(3, row.d).borderBottom, std::optional(BorderStyle::Thin));
        EXPECT_EQ(s.formatAt(lastRow, 0).borderBottom, std::optional(BorderStyle::Medium));
        // One column past the table has no border, so the border range ends exactly at d.
        EXPECT_EQ(s.formatAt(lastRow, row.d + 1).borderBottom, std::nullopt);
        EXPECT_EQ(s.formatAt(4, row.d).numberFormat, std::optional<std::string>("#0.0"));
        EXPECT_EQ(s.formatAt(4, row.b - 1).hAlign, std::optional(HAlign::Right));
        // One empty row, then three notes.
        EXPECT_EQ(s.cell(lastRow + 1, 0).kind, CellKind::Empty);
        EXPECT_EQ(s.cell(lastRow + 2, 0).text,
                  "Note: Estimation interval: 5 years. Periods are based in calendar years. DHS type synthetic "
                  "cohort. Stratfication not used for variance estimates ");
        EXPECT_EQ(s.cell(lastRow + 3, 0).text, "Number of births = 812, number of stillbirths = 17");
        EXPECT_EQ(s.cell(lastRow + 4, 0).text, "Date: 15.12.2026. File: xyz.sav");
        EXPECT_EQ(s.lastRow(), lastRow + 4);
        for (int n = lastRow + 2; n <= lastRow + 4; ++n) {
            EXPECT_EQ(s.rowHeight(n), std::optional<double>(11));
            EXPECT_EQ(s.formatAt(n, 0).fontSize, std::optional<double>(8));
            EXPECT_TRUE(s.formatAt(n, 0).italic.value_or(false));
        }
    }
}

// The settings name the intervals as 5, 2, but the sheets come in ascending order of length, each
// with its own list of periods and its own interval in the note.
TEST(PresentationStillbirthSheet, OneSheetPerIntervalAndSavedLook) {
    RunSettings cs = sbSettings(OnlyStillbirthReportSummary, 0);
    cs.periods = {5, 2};
    FileDiagnostics dg;
    // Indexed by interval length in years, so the lists go into slots 2 and 5 and the others stay
    // empty.
    std::array<std::vector<PeriodEstimate>, 11> results;
    results[2] = sbPeriods(3, cs, 2);
    results[5] = sbPeriods(3, cs, 5);
    Workbook book;
    book.addSheet("Presentation");
    writePresentationStillbirthSheets(book, cs, dg, results, "today", {});
    ASSERT_EQ(book.sheetCount(), 3);
    EXPECT_EQ(book.sheet(0).name(), "Pres_SB_Main_Int_2");
    EXPECT_EQ(book.sheet(1).name(), "Pres_SB_Main_Int_5");
    // The writer leaves an empty sheet at the end; it is deleted below before the book is saved.
    EXPECT_TRUE(book.sheet(2).cells().empty());
    // Three periods, one type, no factor: data rows 4 to 6, notes in rows 8 to 10.
    const Sheet& two = book.sheet(0);
    EXPECT_EQ(two.cell(6, 0).text, results[2][2].yearString);
    // rfind with start 0 and result 0 tests for a prefix.
    EXPECT_EQ(two.cell(8, 0).text.rfind("Note: Estimation interval: 2 years.", 0), 0u);
    EXPECT_EQ(two.lastRow(), 10);

    // The same sheets as a file: merges, borders and formats as another reader sees them.
    book.deleteSheet(2);
    readback::TempDir dir;
    std::vector<std::string> log;
    writeXlsx(book, dir.file("sb.xlsx"), log);
    readback::XlsxPackage pkg(dir.file("sb.xlsx"));
    const readback::SheetLook look(pkg, 2);
    const auto cells = readback::xlsxCells(pkg, 2);
    EXPECT_EQ(cells.at("B3").value, "22+");
    EXPECT_TRUE(look.merged("B3:C3"));
    // With one lead column the sixth pair is in columns 11 and 12 counted from zero, which are L
    // and M in the file. Rows shift by one as well: index 6, the last data row, is row 7.
    EXPECT_TRUE(look.merged("L3:M3"));
    EXPECT_TRUE(look.cell("B3").wrap);
    EXPECT_EQ(look.cell("C4").hAlign, "center");
    EXPECT_EQ(look.cell("M3").borderTop, "medium");
    EXPECT_EQ(look.cell("A4").borderBottom, "thin");
    EXPECT_EQ(look.cell("M7").borderBottom, "medium");
    EXPECT_EQ(look.cell("B5").numberFormat, "#0.0");
    EXPECT_EQ(look.cell("A5").hAlign, "right");
    EXPECT_TRUE(look.cell("A1").bold);
    EXPECT_TRUE(look.cell("A9").italic);
    EXPECT_DOUBLE_EQ(look.height(9), 11);
}

// A whole presentation save puts the mortality sheets first, the main one and the one for factor
// b4, and the still-birth sheet after them. The count of three also shows that no empty sheet is
// left over.
TEST(PresentationStillbirthSheet, FollowTheMortalitySheetsOfTheSave) {
    RunSettings cs = sbSettings(StillbirthReportSummary, 2);
    cs.periods = {5};
    cs.varTranslation[roleFactor] = 14;
    cs.subGroupVarName = "b4";
    RunState state;
    state.settings = cs;
    state.diagnostics.hasUsablePregnancies = true;
    state.periodResultLists[5] = sbPeriods(2, cs);
    Workbook book;
    book.addSheet("Presentation_SimpleFBH_TSS");
    savePresentation(book, state, "today", {});
    ASSERT_EQ(book.sheetCount(), 3);
    EXPECT_EQ(book.sheet(0).name(), "Pres_FBH_Main_Int_5");
    EXPECT_EQ(book.sheet(1).name(), "Pres_FBH_Main_Int_5_b4");
    EXPECT_EQ(book.sheet(2).name(), "Pres_SB_Main_Int_5");
    // The summary with a factor has three lead columns, Period, Measure and Factor, so the first
    // heading is in column 3.
    EXPECT_EQ(book.sheet(2).cell(2, 3).text, "22+");
}
