// The direct presentation sheets saved as XLSX and read back from the file: sheet order, the
// title, merged headings, estimate blocks by factor value, number formats, borders, notes and
// row heights; the bar charts' parts (series, ranges, axis, anchors); and the period order of
// the chart data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ReadBack.h"
#include "ResultsFixture.h"
#include "XlsxLook.h"
#include "output/PresentationSheets.h"
#include "output/SaveDispatch.h"

using namespace kestrum;
using namespace kestrum::output;
using kestrum::testing::surveyWithResults;
using readback::ref;

namespace {

/// The presentation output of a run, saved in one workbook in dir.
std::string savePresentation(RunState& state, const readback::TempDir& dir, OutputFileKind format = XlsxOutput,
                             std::vector<std::string>* log = nullptr) {
    // The settings are changed in the caller's state and stay changed afterwards. Only the fields
    // set here are overwritten, so a flag a test sets before the call, such as
    // makeExcelGraphsInPresentation, still reaches the save.
    RunSettings& cs = state.settings;
    cs.saveFolder = dir.file("");
    cs.multisheet = true;
    cs.defaultSaveType = format;
    cs.printFormats = {};
    cs.printFormats.include(PresentationSheets);
    cs.repfilename = "zedland.csv";
    // EXPECT and not ASSERT, because a fatal gtest assertion needs a function that returns void,
    // and this one returns the path. The log lines are collected only when the caller passes a
    // vector; with a null pointer they are dropped.
    EXPECT_EQ(saveResults(state, [log](const std::string& l) { if (log) log->push_back(l); }), SaveOutcome::Saved);
    // A CSV save writes a file per sheet.
    if (format != CsvOutput) {
        EXPECT_EQ(cs.filesWritten.size(), 1u);
    }
    // A CSV save yields several files and only the first path comes back; for the other formats it
    // is the single workbook. An empty string means that nothing was written.
    return cs.filesWritten.empty() ? "" : cs.filesWritten[0];
}

// A missing or empty cell gives -12345, a value far from what the tests expect, so the comparison
// fails with a readable message instead of std::stod throwing on an empty string. Text that is not
// a number would still throw.
double cellNumber(const std::map<std::string, readback::XlsxCell>& cells, const std::string& r) {
    const auto it = cells.find(r);
    return it == cells.end() || it->second.value.empty() ? -12345 : std::stod(it->second.value);
}

// A missing cell and an empty one both read as an empty string, so the tests that need a cell to
// be absent ask cells.count() instead.
std::string cellText(const std::map<std::string, readback::XlsxCell>& cells, const std::string& r) {
    const auto it = cells.find(r);
    return it == cells.end() ? "" : it->second.value;
}

}  // namespace

// The interval lengths go in as 5, 1 and the sheets come out as 1, 5. Main sheets come before
// Early ones, and each plain sheet is followed directly by its factor sheet. The Early sheets
// appear here because hasDayData is set; the tests below that leave it alone get Main sheets only.
TEST(PresentationSheets, SheetOrderWithFactorAndDayLevelData) {
    readback::TempDir dir;
    RunState state = surveyWithResults({5, 1}, 2);
    state.diagnostics.hasDayData = true;
    readback::XlsxPackage pkg(savePresentation(state, dir));
    ASSERT_TRUE(pkg.ok());
    EXPECT_EQ(readback::xlsxSheetNames(pkg),
              (std::vector<std::string>{"Pres_FBH_Main_Int_1", "Pres_FBH_Main_Int_1_V025", "Pres_FBH_Main_Int_5",
                                        "Pres_FBH_Main_Int_5_V025", "Pres_FBH_Early_Int_1", "Pres_FBH_Early_Int_1_V025",
                                        "Pres_FBH_Early_Int_5", "Pres_FBH_Early_Int_5_V025"}));
    // Sheets are counted from 1 in the order of the names above, so 5 is Pres_FBH_Early_Int_1. The
    // result lists are indexed by interval length, so periodResultLists[1] holds the one-year
    // periods, not the second list.
    const auto early = readback::xlsxCells(pkg, 5);
    EXPECT_EQ(cellText(early, "A2"), "Early child mortality measures by period, Sample 2015");
    EXPECT_EQ(cellText(early, "B4"), "Early neonatal mortality rate");
    EXPECT_EQ(cellText(early, "F4"), "Neonatal Mortality rate");
    // Row 6 is the first period. Estimates and standard errors alternate from column B on, so B6
    // is the first measure's estimate and I6, eight columns after A, is the fourth measure's
    // standard error.
    EXPECT_NEAR(cellNumber(early, "B6"), state.periodResultLists[1][0].getEstimate(EarlyNeonatalRate, 0, Scale::Plain, true), 1e-9);
    EXPECT_NEAR(cellNumber(early, "I6"), state.periodResultLists[1][0].getSE(Q1q0, 0, Scale::Plain, true), 1e-9);
}

TEST(PresentationSheets, PlainMainSheetLayout) {
    readback::TempDir dir;
    RunState state = surveyWithResults({5});
    // These counts are set by hand after the run so that the births and deaths line among the
    // notes has a known text to compare with.
    state.diagnostics.numCases = 400;
    state.diagnostics.numDeaths = 45;
    const std::string file = savePresentation(state, dir);
    readback::XlsxPackage pkg(file);
    ASSERT_EQ(readback::xlsxSheetNames(pkg), std::vector<std::string>{"Pres_FBH_Main_Int_5"});
    const auto cells = readback::xlsxCells(pkg, 1);
    const readback::SheetLook look(pkg, 1);
    const auto& list = state.periodResultLists[5];
    const int n = static_cast<int>(list.size());
    // With a single period the first and last table rows would be the same, and the checks that
    // step through the rows or look for the bottom border would prove little.
    ASSERT_GE(n, 2);

    EXPECT_EQ(cellText(cells, "A2"), "Child mortality measures by period, Sample 2015 ");
    EXPECT_TRUE(look.cell("A2").bold);
    const char* headings[4] = {"Neonatal mortality rate", "Infant mortality rate", "Under 5 mortality rate",
                               "Child mortality rate"};
    const char* merges[4] = {"B4:C4", "D4:E4", "F4:G4", "H4:I4"};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(headings[k]);
        // ref() takes a row and a column counted from 0: ref(3, 1) is B4. Each measure takes two
        // columns, so measure k has its estimate in column 1 + 2k and its standard error in 2 +
        // 2k; for k = 3 these are H and I, as in the merge H4:I4.
        EXPECT_EQ(cellText(cells, ref(3, 1 + 2 * k)), headings[k]);
        EXPECT_TRUE(look.merged(merges[k]));
        EXPECT_EQ(cellText(cells, ref(4, 1 + 2 * k)), "Est.");
        EXPECT_EQ(cellText(cells, ref(4, 2 + 2 * k)), "SE");
        EXPECT_TRUE(look.cell(ref(3, 1 + 2 * k)).wrap);
        EXPECT_EQ(look.cell(ref(4, 2 + 2 * k)).hAlign, "center");
    }
    // The four heading pairs are the only merged ranges, so the title in A2 must not be merged.
    EXPECT_EQ(look.merges().size(), 4u);
    EXPECT_EQ(cellText(cells, "A5"), "Period");
    // The look counts rows from 1, unlike ref(): height(4) is the heading row that ref() calls 3.
    // The notes loop below therefore asks for height(r + 1).
    EXPECT_DOUBLE_EQ(look.height(4), 30);

    const MortalityMeasure measures[4] = {Neonatal, Q1q0, Q5q0, Q4q1};
    for (int p = 0; p < n; ++p) {
        SCOPED_TRACE("period " + std::to_string(p));
        EXPECT_EQ(cellText(cells, ref(5 + p, 0)), list[static_cast<std::size_t>(p)].yearString);
        EXPECT_EQ(look.cell(ref(5 + p, 0)).hAlign, "right");
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(cellNumber(cells, ref(5 + p, 1 + 2 * k)),
                        list[static_cast<std::size_t>(p)].getEstimate(measures[k], 0, Scale::Plain, true), 1e-9);
            EXPECT_NEAR(cellNumber(cells, ref(5 + p, 2 + 2 * k)),
                        list[static_cast<std::size_t>(p)].getSE(measures[k], 0, Scale::Plain, true), 1e-9);
            EXPECT_EQ(look.cell(ref(5 + p, 1 + 2 * k)).numberFormat, "#0.0");
            EXPECT_EQ(look.cell(ref(5 + p, 2 + 2 * k)).hAlign, "center");
        }
    }
    // The stored width includes cell padding. With digits 7 pixels wide and 5 pixels of padding,
    // 10 characters give (10 * 7 + 5) / 7 = 10.714, cut down to a multiple of 1/256: 2742 / 256 =
    // 10.7109375.
    EXPECT_NEAR(look.width(1), 10.7109375, 1e-9);  // 10 characters as Excel stores them

    // Borders from column A to I: medium over the headings, thin under both heading rows,
    // medium under the last period.
    for (int c = 0; c <= 8; ++c) {
        SCOPED_TRACE("column " + std::to_string(c));
        EXPECT_EQ(look.cell(ref(3, c)).borderTop, "medium");
        EXPECT_EQ(look.cell(ref(3, c)).borderBottom, "thin");
        EXPECT_EQ(look.cell(ref(4, c)).borderBottom, "thin");
        // The periods fill rows 5 to 4 + n counted from 0, so 4 + n is the last of them. With 3
        // periods they are rows 5, 6 and 7.
        EXPECT_EQ(look.cell(ref(4 + n, c)).borderBottom, "medium");
    }
    // Column J is the first one outside the table, so the border must stop before it.
    EXPECT_EQ(look.cell(ref(3, 9)).borderTop, "");

    // One empty row, then three note rows without day-level data.
    const int N = 5 + n + 1;
    // The empty row must have no cell at all in column A, not just an empty text. With 3 periods
    // the table ends at row 7, row 8 is empty and the notes start at N = 9.
    EXPECT_FALSE(cells.count(ref(N - 1, 0)));
    EXPECT_EQ(cellText(cells, ref(N, 0)),
              "Note: Estimation interval: 5 years. Periods are based in years before the survey. DHS type synthetic "
              "cohort. Stratified variance estimation. ");
    EXPECT_EQ(cellText(cells, ref(N + 1, 0)), "Number of births = 400, number of deaths = 45.");
    // The save puts in its own date, which changes from run to run, so only the start of the line
    // and the file name are compared. rfind(text, 0) == 0 is true just when the string begins with
    // that text.
    EXPECT_EQ(cellText(cells, ref(N + 2, 0)).rfind("Date: ", 0), 0u);
    EXPECT_NE(cellText(cells, ref(N + 2, 0)).find(". File: zedland.csv"), std::string::npos);
    EXPECT_FALSE(cells.count(ref(N + 3, 0)));
    for (int r = N; r < N + 3; ++r) {
        EXPECT_TRUE(look.cell(ref(r, 0)).italic);
        EXPECT_DOUBLE_EQ(look.cell(ref(r, 0)).size, 8);
        EXPECT_EQ(look.cell(ref(r, 0)).hAlign, "left");
        EXPECT_DOUBLE_EQ(look.height(r + 1), 11);
    }
}

TEST(PresentationSheets, FactorSheetHasOneBlockPerValue) {
    readback::TempDir dir;
    // Two factor values give three blocks, since the total comes first. The sheet also gains a
    // column: block labels stand in A and period labels in B, so the measures start at C and the
    // first period moves down one row.
    RunState state = surveyWithResults({5}, 2);
    readback::XlsxPackage pkg(savePresentation(state, dir));
    ASSERT_EQ(readback::xlsxSheetNames(pkg),
              (std::vector<std::string>{"Pres_FBH_Main_Int_5", "Pres_FBH_Main_Int_5_V025"}));
    const auto cells = readback::xlsxCells(pkg, 2);
    const readback::SheetLook look(pkg, 2);
    const auto& list = state.periodResultLists[5];
    const int n = static_cast<int>(list.size());

    EXPECT_EQ(cellText(cells, "A2"), "Child mortality measures by Residence and period, Sample 2015 ");
    EXPECT_EQ(cellText(cells, "B5"), "Period");
    EXPECT_EQ(cellText(cells, "C4"), "Neonatal mortality rate");
    EXPECT_TRUE(look.merged("C4:D4"));
    const char* labels[3] = {"Total", "Urban", "Rural"};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(labels[k]);
        // A block is one label row followed by n period rows, hence the step of n + 1. With 3
        // periods the labels stand in rows 5, 9 and 13 counted from 0, and the first periods in
        // rows 6, 10 and 14.
        const int first = 6 + k * (n + 1);
        EXPECT_EQ(cellText(cells, ref(first - 1, 0)), labels[k]);
        for (int p = 0; p < n; ++p) {
            const PeriodEstimate& r = list[static_cast<std::size_t>(p)];
            EXPECT_EQ(cellText(cells, ref(first + p, 1)), r.yearString);
            // The block number k is also the index of the factor value in the results, with 0 for
            // the total. If the blocks were written in another order than the results hold them,
            // the labels and the numbers would no longer agree.
            EXPECT_NEAR(cellNumber(cells, ref(first + p, 2)), r.getEstimate(Neonatal, k, Scale::Plain, true), 1e-9);
            // Column 7 is the standard error of the third measure: 2 + 2 * 2 + 1. Column 9 below
            // is the last column of the table, the fourth measure's standard error.
            EXPECT_NEAR(cellNumber(cells, ref(first + p, 7)), r.getSE(Q5q0, k, Scale::Plain, true), 1e-9);
            EXPECT_EQ(look.cell(ref(first + p, 9)).numberFormat, "#0.0");
        }
    }
    // The borders reach the block-label column A; the last table row is the last Rural period.
    const int last = 6 + 3 * (n + 1) - 2;
    // With 3 periods last is 6 + 3 * 4 - 2 = 16, the third period of the block that starts at row
    // 14.
    EXPECT_EQ(look.cell("A4").borderTop, "medium");
    EXPECT_EQ(look.cell(ref(last, 0)).borderBottom, "medium");
    EXPECT_EQ(look.cell(ref(last, 9)).borderBottom, "medium");
    // The last Urban period, one block higher, has no line under it: the medium border closes the
    // whole table, not each block.
    EXPECT_EQ(look.cell(ref(last - n - 1, 9)).borderBottom, "");
    // One row is left empty between the table and the notes, as on the plain sheet.
    EXPECT_EQ(cellText(cells, ref(last + 2, 0)).rfind("Note: Estimation interval: 5 years.", 0), 0u);
    // The notes cover columns A and B.
    EXPECT_TRUE(look.cell(ref(last + 2, 1)).italic);
}

TEST(PresentationSheets, NotesFollowTheNeonatalSettings) {
    struct Row {
        const char* label;
        bool dayData;
        NeonatalMethod type;
        bool span;
        const char* second;  // the second note line; empty when there are three lines
    } rows[] = {
        {"no day-level data", false, CohortNeonatal, false, ""},
        {"DHS neonatal", true, DhsNeonatal, false,
         "Estimation of neonatal rates is consistent with DHS estimate of the neonatal mortality rate."},
        {"cohort, WHO definition", true, CohortNeonatal, false,
         "Estimation of neonatal rates follows cohort approach. Neonatal mortality consistent with WHO definition "
         "(<28 days) "},
        {"cohort, DHS span", true, CohortNeonatal, true,
         "Estimation of neonatal rates follows cohort approach. Neonatal mortality rate consistent with DHS "
         "operational definition (< 1 month)"},
    };
    // One run serves all the rows. Each row sets the three inputs of the note again before it
    // writes, so nothing carries over from the row before, and the estimates need not be
    // recomputed because only the notes are compared.
    RunState state = surveyWithResults({5});
    const int n = static_cast<int>(state.periodResultLists[5].size());
    const int N = 5 + n + 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunSettings& cs = state.settings;
        state.diagnostics.hasDayData = row.dayData;
        cs.neonatalType = row.type;
        cs.neonatalSpan = row.span;
        // The sheet is written straight into a workbook in memory, without a save. The date is
        // then an argument, so the last note line can be compared in full, which the saved file
        // does not allow.
        Workbook book;
        book.addSheet("Presentation");
        writePresentationMainSheet(book, state, false, state.periodResultLists[5], "15/12/2026");
        const Sheet& s = book.sheet(0);
        // The sentence on the neonatal method goes in as the second note line and pushes the later
        // ones down: the date line stands at N + 2 without it and at N + 3 with it. The row after
        // the date line must stay empty in both cases.
        const int lines = *row.second ? 4 : 3;
        if (*row.second) {
            EXPECT_EQ(s.cell(N + 1, 0).text, row.second);
        }
        EXPECT_EQ(s.cell(N + lines - 1, 0).text, "Date: 15/12/2026. File: " + cs.repfilename);
        EXPECT_EQ(s.cell(N + lines, 0).kind, CellKind::Empty);
        EXPECT_TRUE(s.formatAt(N + lines - 1, 0).italic.value_or(false));
        // Only the first three note rows are made low.
        EXPECT_EQ(s.rowHeight(N + 2), std::optional<double>(11));
        // Row N + 3 keeps its default height even when it holds the date line as a fourth note.
        // Sheet::rowHeight counts rows from 0, like Sheet::cell, whereas the height read back from
        // a file counts from 1.
        EXPECT_EQ(s.rowHeight(N + 3), std::nullopt);
    }
}

TEST(PresentationSheets, IntervalWithoutPeriodsIsLeftOut) {
    // A short history may give no period of some length: the save goes on without that sheet.
    readback::TempDir dir;
    RunState state = surveyWithResults({1, 5}, 2);
    // The interval is still selected in the settings and only its list of periods is emptied,
    // which is the state the writer has to cope with. Both of its sheets, plain and by factor,
    // must be missing from the file.
    state.periodResultLists[1].clear();
    std::vector<std::string> log;
    readback::XlsxPackage pkg(savePresentation(state, dir, XlsxOutput, &log));
    EXPECT_EQ(readback::xlsxSheetNames(pkg),
              (std::vector<std::string>{"Pres_FBH_Main_Int_5", "Pres_FBH_Main_Int_5_V025"}));
    // The log line is compared in full, so its wording and the two leading spaces are part of what
    // is checked.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        return l == "  Interval 1 has no periods; its Main presentation sheets are left out";
    }));

    // With no period at all the dispatch's sheet goes too, and the next output follows.
    state.periodResultLists[5].clear();
    // From here on the overload that takes a workbook is called directly, not the helper at the
    // top. The sheet added beforehand under its own name finds no period to show, so it must be
    // removed again, which leaves a count of 0.
    RunSettings& cs = state.settings;
    cs.printFormats.include(DocumentationSheets);
    Workbook book;
    book.addSheet("Presentation_SimpleFBH_TSS");
    savePresentation(book, state, "today", {});
    EXPECT_EQ(book.sheetCount(), 0);
}

// ---------------------------------------------------------------- bar charts

namespace {

// The nodes are handles into doc and hold no data of their own. They are valid only as long as the
// document lives, which is why both are kept in one struct.
struct ChartPart {
    pugi::xml_document doc;
    pugi::xml_node chart, bar, catAx, valAx;
};

// The document has to be loaded before the nodes are looked up, because assigning it replaces the
// tree they point into. The prefix is part of each name, as pugixml does not resolve namespaces. A
// missing element gives a null node whose texts and attributes read as empty, so a later
// comparison fails without a crash.
void readChart(const readback::XlsxPackage& pkg, int number, ChartPart& out) {
    out.doc = pkg.xml("xl/charts/chart" + std::to_string(number) + ".xml");
    out.chart = out.doc.child("c:chartSpace").child("c:chart");
    out.bar = out.chart.child("c:plotArea").child("c:barChart");
    out.catAx = out.chart.child("c:plotArea").child("c:catAx");
    out.valAx = out.chart.child("c:plotArea").child("c:valAx");
}

/// The chart anchors of a drawing part, in order.
struct Anchors {
    pugi::xml_document doc;
    std::vector<pugi::xml_node> list;
    // Anchors are kept in document order, and the tests rely on it: entry m is taken to be chart m
    // of that sheet.
    Anchors(const readback::XlsxPackage& pkg, int drawing) {
        doc.reset(pkg.xml("xl/drawings/drawing" + std::to_string(drawing) + ".xml"));
        for (auto a : doc.child("xdr:wsDr").children("xdr:twoCellAnchor")) list.push_back(a);
    }
};

// The part named by end is the upper left corner (xdr:from) or the lower right one (xdr:to), and
// what picks its column, row or offset. Columns and rows in an anchor count from 0. An element
// that is missing reads as an empty text, on which std::stoi throws, so the test fails there.
int anchorAt(pugi::xml_node a, const char* end, const char* what) {
    return std::stoi(a.child(end).child_value(what));
}

}  // namespace

TEST(PresentationCharts, OneChartOfTheFourMeasuresWithoutFactor) {
    readback::TempDir dir;
    RunState state = surveyWithResults({5});
    state.settings.makeExcelGraphsInPresentation = true;
    readback::XlsxPackage pkg(savePresentation(state, dir));
    const auto& list = state.periodResultLists[5];
    const int n = static_cast<int>(list.size());
    // chart1 must exist and chart2 must not: without a factor the four measures share one chart as
    // its four series.
    ASSERT_TRUE(pkg.has("xl/charts/chart1.xml"));
    EXPECT_FALSE(pkg.has("xl/charts/chart2.xml"));
    ChartPart c;
    readChart(pkg, 1, c);
    EXPECT_STREQ(c.bar.child("c:barDir").attribute("val").value(), "col");
    std::vector<pugi::xml_node> series;
    for (auto s : c.bar.children("c:ser")) series.push_back(s);
    ASSERT_EQ(series.size(), 4u);
    // Row 1 holds the series names and rows 2 to n + 1 the periods, counted from 1 as in the file.
    // With 3 periods the first series is $AA$2:$AA$4 and its labels are $Z$2:$Z$4, to the right of
    // the table.
    const std::string last = std::to_string(n + 1);
    const char* columns[4] = {"AA", "AB", "AC", "AD"};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(columns[k]);
        const auto s = series[static_cast<std::size_t>(k)];
        EXPECT_EQ(std::string(s.child("c:tx").child("c:strRef").child_value("c:f")),
                  std::string("Pres_FBH_Main_Int_5!$") + columns[k] + "$1");
        EXPECT_EQ(std::string(s.child("c:val").child("c:numRef").child_value("c:f")),
                  std::string("Pres_FBH_Main_Int_5!$") + columns[k] + "$2:$" + columns[k] + "$" + last);
        EXPECT_EQ(std::string(s.child("c:cat").child("c:strRef").child_value("c:f")),
                  "Pres_FBH_Main_Int_5!$Z$2:$Z$" + last);
    }
    EXPECT_STREQ(c.chart.child("c:title").child("c:tx").child("c:strRef").child_value("c:f"), "Pres_FBH_Main_Int_5!$A$2");
    EXPECT_STREQ(c.chart.child("c:legend").child("c:legendPos").attribute("val").value(), "b");
    // The axis has its own number format. With sourceLinked at 0 it does not take over the
    // one-decimal format of the cells.
    EXPECT_STREQ(c.valAx.child("c:numFmt").attribute("formatCode").value(), "###");
    EXPECT_STREQ(c.valAx.child("c:numFmt").attribute("sourceLinked").value(), "0");
    EXPECT_TRUE(c.valAx.child("c:majorGridlines").empty());
    EXPECT_DOUBLE_EQ(c.valAx.child("c:scaling").child("c:min").attribute("val").as_double(), 0);
    // The expected maximum runs over all periods and the four measures, because they share one
    // axis. It is used as it is, without rounding up to an even step.
    double maximum = 0;
    for (const PeriodEstimate& r : list)
        for (MortalityMeasure m : {Neonatal, Q1q0, Q5q0, Q4q1}) maximum = std::max(maximum, r.getEstimate(m, 0, Scale::Plain, true));
    EXPECT_NEAR(c.valAx.child("c:scaling").child("c:max").attribute("val").as_double(), maximum, 1e-9);

    // The data area holds the headings, the labels and the estimates.
    const auto cells = readback::xlsxCells(pkg, 1);
    EXPECT_EQ(cellText(cells, "AA1"), "Neonatal mortality rate");
    EXPECT_EQ(cellText(cells, "AD1"), "Child mortality rate");
    EXPECT_EQ(cellText(cells, "Z2"), list[0].yearString);
    // Row n counted from 0 is the last data row, and column 28 is AC, the third measure.
    EXPECT_NEAR(cellNumber(cells, ref(n, 28)), list.back().getEstimate(Q5q0, 0, Scale::Plain, true), 1e-9);

    // Anchored 6 rows below the notes, 12 columns wide and 16 rows high.
    const int top = 5 + n + 1 + 6;
    // Worked through with 3 periods: the notes start at row 9, so top is 15 and the chart reaches
    // from row 15 to row 31. The six rows count from the first note line. A row offset of 0 at the
    // lower end means the chart stops exactly at the upper edge of that row.
    const Anchors drawing(pkg, 1);
    const auto& a = drawing.list;
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(anchorAt(a[0], "xdr:from", "xdr:col"), 0);
    EXPECT_EQ(anchorAt(a[0], "xdr:from", "xdr:row"), top);
    EXPECT_EQ(anchorAt(a[0], "xdr:to", "xdr:col"), 12);
    EXPECT_EQ(anchorAt(a[0], "xdr:to", "xdr:row"), top + 16);
    EXPECT_EQ(anchorAt(a[0], "xdr:to", "xdr:rowOff"), 0);
}

TEST(PresentationCharts, OneChartPerMeasureWithFactor) {
    readback::TempDir dir;
    RunState state = surveyWithResults({5}, 2);
    state.settings.makeExcelGraphsInPresentation = true;
    readback::XlsxPackage pkg(savePresentation(state, dir));
    const auto& list = state.periodResultLists[5];
    const int n = static_cast<int>(list.size());
    // One chart on the plain sheet, four on the factor sheet.
    ASSERT_TRUE(pkg.has("xl/charts/chart5.xml"));
    EXPECT_FALSE(pkg.has("xl/charts/chart6.xml"));
    const auto cells = readback::xlsxCells(pkg, 2);
    const std::string sheet = "Pres_FBH_Main_Int_5_V025";
    const MortalityMeasure measures[4] = {Neonatal, Q1q0, Q5q0, Q4q1};
    const Anchors drawing(pkg, 2);
    const auto& a = drawing.list;
    ASSERT_EQ(a.size(), 4u);
    const int top = 6 + 3 * (n + 1) + 6;
    for (int m = 0; m < 4; ++m) {
        SCOPED_TRACE("measure " + std::to_string(m));
        // The data of each measure takes a title row, a row of series names, n period rows and an
        // empty row, n + 3 in all. With 3 periods the blocks start at rows 0, 6, 12 and 18 counted
        // from 0. For m = 1 the title is $Y$7, the first name $AA$8 and its values $AA$9:$AA$11.
        const int R = m * (n + 3);
        ChartPart c;
        readChart(pkg, 2 + m, c);
        std::vector<pugi::xml_node> series;
        for (auto s : c.bar.children("c:ser")) series.push_back(s);
        ASSERT_EQ(series.size(), 3u);
        EXPECT_EQ(std::string(c.chart.child("c:title").child("c:tx").child("c:strRef").child_value("c:f")),
                  sheet + "!" + "$Y$" + std::to_string(R + 1));
        // The title cell in column Y repeats the measure's heading from the table, so both must
        // read the same.
        EXPECT_EQ(cellText(cells, ref(R, 24)), cellText(cells, ref(3, 2 + 2 * m)));
        double maximum = 0;
        const char* columns[3] = {"AA", "AB", "AC"};
        for (int v = 0; v < 3; ++v) {
            const auto s = series[static_cast<std::size_t>(v)];
            EXPECT_EQ(std::string(s.child("c:tx").child("c:strRef").child_value("c:f")),
                      sheet + "!$" + columns[v] + "$" + std::to_string(R + 2));
            EXPECT_EQ(std::string(s.child("c:val").child("c:numRef").child_value("c:f")),
                      sheet + "!$" + columns[v] + "$" + std::to_string(R + 3) + ":$" + columns[v] + "$" +
                          std::to_string(R + 2 + n));
            // The labels of the first block serve every chart.
            EXPECT_EQ(std::string(s.child("c:cat").child("c:strRef").child_value("c:f")),
                      sheet + "!$Z$3:$Z$" + std::to_string(n + 2));
            for (int p = 0; p < n; ++p) {
                const double x = list[static_cast<std::size_t>(p)].getEstimate(measures[m], v, Scale::Plain, true);
                EXPECT_NEAR(cellNumber(cells, ref(R + 2 + p, 26 + v)), x, 1e-9);
                // The maximum starts again at 0 for each measure and covers its three series, so a
                // chart with small rates is not scaled by the under-five rates of another.
                maximum = std::max(maximum, x);
            }
        }
        EXPECT_EQ(cellText(cells, ref(R + 1, 26)), "Total");
        EXPECT_EQ(cellText(cells, ref(R + 1, 28)), "Rural");
        EXPECT_NEAR(c.valAx.child("c:scaling").child("c:max").attribute("val").as_double(), maximum, 1e-9);
        // Two charts side by side in bands of 16 rows.
        EXPECT_EQ(anchorAt(a[static_cast<std::size_t>(m)], "xdr:from", "xdr:col"), 12 * (m % 2));
        // For m = 3 the chart is the right one of the second band: it starts at column 12 and row
        // top + 16 and ends at column 24 and row top + 32.
        EXPECT_EQ(anchorAt(a[static_cast<std::size_t>(m)], "xdr:from", "xdr:row"), top + 16 * (m / 2));
        EXPECT_EQ(anchorAt(a[static_cast<std::size_t>(m)], "xdr:to", "xdr:col"), 12 + 12 * (m % 2));
        EXPECT_EQ(anchorAt(a[static_cast<std::size_t>(m)], "xdr:to", "xdr:row"), top + 16 + 16 * (m / 2));
    }
}

TEST(PresentationCharts, InvertedPeriodsAreListedOldestFirst) {
    struct Row {
        const char* label;
        std::vector<std::string> stored;    // the table's labels, newest first
        std::vector<std::string> expected;  // the chart data
        bool invert;
    } rows[] = {
        {"calendar years", {"2010-2014", "2005-2009", "2000-2004"}, {"2000-2004", "2005-2009", "2010-2014"}, true},
        {"not inverted", {"2010-2014", "2005-2009", "2000-2004"}, {"2010-2014", "2005-2009", "2000-2004"}, false},
        // Compared by their first year: a text comparison would put 10-14 before 5-9.
        {"years before the survey", {"10-14", "5-9", "0-4"}, {"0-4", "5-9", "10-14"}, true},
        {"one period", {"2010-2014"}, {"2010-2014"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunSettings cs;
        // Only the order of the periods is under test, so default settings with this one flag are
        // enough.
        cs.invertPeriods = row.invert;
        Workbook book;
        Sheet& s = book.addSheet("Pres");
        // The chart writer is given the workbook and the settings but no results, so it has to
        // read the table from the sheet. The cells must therefore stand where the real table has
        // them: title in row 1, headings in row 3, periods from row 5, then an empty row and the
        // notes.
        s.setText(1, 0, "Title");
        for (int k = 0; k < 4; ++k) s.setText(3, 1 + 2 * k, "M" + std::to_string(k));
        for (std::size_t p = 0; p < row.stored.size(); ++p) {
            s.setText(5 + static_cast<int>(p), 0, row.stored[p]);
            // Each number tells where it came from: the tens give the measure and the units the
            // stored row. The fourth measure of the third period is 40 + 2 = 42. The standard
            // error columns stay empty.
            for (int k = 0; k < 4; ++k) s.setNumber(5 + static_cast<int>(p), 1 + 2 * k, 10.0 * (k + 1) + static_cast<double>(p));
        }
        s.setText(5 + static_cast<int>(row.stored.size()) + 1, 0, "Note: the notes");
        addPresentationBarCharts(book, 0, 0, cs, true, 16, 12, 20);
        ASSERT_EQ(s.charts().size(), 1u);
        const int n = static_cast<int>(row.expected.size());
        // Ranges count from 0 and include both ends. With 3 periods the labels are rows 1 to 3 of
        // column 25, which is Z.
        EXPECT_EQ(s.charts()[0].categories, (Range{1, 25, n, 25}));
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(s.cell(1 + i, 25).text, row.expected[static_cast<std::size_t>(i)]);
            // The values move with their label.
            const auto stored = std::find(row.stored.begin(), row.stored.end(), row.expected[static_cast<std::size_t>(i)]);
            // The expected value is found through the place of the label in the stored order. For
            // the calendar years the first chart row is 2000-2004, stored at place 2, so column 29
            // (AD) must show 42. Sorting the labels without their values would leave 40 there.
            EXPECT_DOUBLE_EQ(s.cell(1 + i, 29).number, 40.0 + static_cast<double>(stored - row.stored.begin()));
        }
        // The data ends after the last period; neither the empty row nor the note below the table
        // may be taken for another one.
        EXPECT_EQ(s.cell(1 + n, 25).kind, CellKind::Empty);
        // The table keeps its order.
        EXPECT_EQ(s.cell(5, 0).text, row.stored[0]);
        // Reordering does not change the maximum: with 3 periods it is 42, and with one it is 40.
        EXPECT_EQ(s.charts()[0].axisMax, std::optional<double>(40.0 + n - 1));
    }
}

TEST(PresentationCharts, MissingEstimatesDoNotStretchTheAxis) {
    // A period without exposure shows the missing marker 9999 in the table; taken as a height it
    // would raise the axis to 9999 and flatten every real bar.
    struct Row {
        const char* label;
        bool withoutFactor;
        double marker;
    } rows[] = {
        {"no factor, missing", true, NoValue},
        {"no factor, undefined", true, UndefinedRatio},
        {"factor, missing", false, NoValue},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunSettings cs;
        // The number of factor values must fit the blocks built below: one value gives two blocks,
        // the total and Urban, and 0 gives a table without blocks.
        cs.maxValueLabels = row.withoutFactor ? 0 : 1;
        cs.thisValueList.push_back({"1", 1, "Urban", false});
        Workbook book;
        Sheet& s = book.addSheet("Pres");
        s.setText(1, 0, "Title");
        // With a factor, column A is kept for the block labels, so the periods move to column 1,
        // the measures start at column 2 and the first period is in row 6. Without one they are at
        // 0, 1 and 5.
        const int labelCol = row.withoutFactor ? 0 : 1, c = labelCol + 1, first = row.withoutFactor ? 5 : 6;
        for (int k = 0; k < 4; ++k) s.setText(3, c + 2 * k, "M" + std::to_string(k));
        const int blocks = row.withoutFactor ? 1 : 2;
        for (int v = 0; v < blocks; ++v)
            for (int p = 0; p < 2; ++p) {
                // Two periods and a label row make a step of 3 between blocks: the factor rows are
                // 6 and 7 for the total and 9 and 10 for Urban. The values differ by measure and
                // by block, which makes the maximum of each chart predictable.
                const int r = first + v * 3 + p;
                s.setText(r, labelCol, p == 0 ? "0-4" : "5-9");
                for (int k = 0; k < 4; ++k) s.setNumber(r, c + 2 * k, 20.0 + k + v);
            }
        // The older period of the last block has no first measure.
        const int markerRow = first + (blocks - 1) * 3 + 1;
        // This overwrites a real number written by the loop above: row 6 without a factor, row 10
        // with one.
        s.setNumber(markerRow, c, row.marker);
        addPresentationBarCharts(book, 0, 0, cs, row.withoutFactor, 16, 12, 30);
        ASSERT_FALSE(s.charts().empty());
        const BarChart& chart = s.charts()[0];
        // Without a factor the chart holds the four measures, and the largest remaining value is
        // 20 + 3 = 23. With one, the first chart holds only the first measure, and the largest is
        // Urban's 20 + 1 = 21.
        EXPECT_EQ(chart.axisMax, std::optional<double>(row.withoutFactor ? 23.0 : 21.0));
        // No bar for the missing value: its data cell stays empty.
        const std::pair<int, int> data = row.withoutFactor ? std::pair{2, 26} : std::pair{3, 27};
        // Without a factor the second period is in row 2 of the chart data and the first measure
        // in column 26. With a factor a title row comes on top and Urban is the second series,
        // which gives row 3 and column 27. The cell above holds the first period and must keep its
        // number.
        EXPECT_EQ(s.cell(data.first, data.second).kind, CellKind::Empty);
        EXPECT_DOUBLE_EQ(s.cell(data.first - 1, data.second).number, row.withoutFactor ? 20.0 : 21.0);
        // The table itself keeps the marker.
        EXPECT_DOUBLE_EQ(s.cell(markerRow, c).number, row.marker);
    }
}

TEST(PresentationCharts, OtherFormatsLeaveChartsOutWithOneLogLine) {
    for (OutputFileKind format : {XlsOutput, CsvOutput}) {
        SCOPED_TRACE(format == XlsOutput ? "xls" : "csv");
        readback::TempDir dir;
        // Two intervals and a factor make several sheets that would each carry charts, so a
        // message written per sheet would show up as a count above 1.
        RunState state = surveyWithResults({1, 5}, 2);
        state.settings.makeExcelGraphsInPresentation = true;
        std::vector<std::string> log;
        const std::string file = savePresentation(state, dir, format, &log);
        EXPECT_TRUE(std::filesystem::exists(file));
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string& l) { return l.find("charts") != std::string::npos; }),
                  1);
    }
}

TEST(PresentationCharts, ReferencesFollowTheSheetNameAsWritten) {
    // A long factor name makes a sheet name past the 31 characters a workbook allows; the name
    // is shortened when written, and the charts must point at the shortened name.
    readback::TempDir dir;
    RunState state = surveyWithResults({5}, 2);
    RunSettings& cs = state.settings;
    // The full name would be 48 characters long: 20 for Pres_FBH_Main_Int_5_ and 28 for the factor
    // name.
    cs.subGroupVarName = "HouseholdResidenceTypeRecode";
    cs.makeExcelGraphsInPresentation = true;
    readback::XlsxPackage pkg(savePresentation(state, dir));
    const std::vector<std::string> names = readback::xlsxSheetNames(pkg);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_LE(names[1].size(), 31u);
    // The prefix compared here has 29 characters, so it fits into the 31 allowed and leaves the
    // last two open, however the name is made unique or cut.
    EXPECT_EQ(names[1].rfind("Pres_FBH_Main_Int_5_Household", 0), 0u);
    ChartPart c;
    // chart2 is the first chart of the factor sheet, whose title cell is Y1. Its reference must
    // use the name read back from the workbook; a reference to the longer name would point at a
    // sheet that does not exist.
    readChart(pkg, 2, c);
    const std::string title = c.chart.child("c:title").child("c:tx").child("c:strRef").child_value("c:f");
    EXPECT_EQ(title, names[1] + "!$Y$1");
}

TEST(PresentationCharts, LogScaleTablesAndChartsShowTheLogs) {
    // Logs of probabilities are all below 0: an axis from 0 to the largest value (0) shows no
    // bar, and one decimal hides them. Bars hung from 0 would give the highest mortality the
    // shortest bar, so they rise from the axis minimum; and the titles, headings and series
    // names say which scale they show. Both scales, with and without a factor.
    struct Row {
        const char* label;
        bool logit;
        int factorValues;
        const char* note;
        const char* scale;
    } rows[] = {
        {"log, no factor", false, 0, "Log scale: estimates and standard errors are natural logarithms of the probabilities, not rates per 1000.",
         " (log scale)"},
        {"logit, factor", true, 2, "Logit scale: estimates and standard errors are logits, ln(q/(1-q)), of the probabilities, not rates per 1000.",
         " (logit scale)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        readback::TempDir dir;
        RunState state = surveyWithResults({5}, row.factorValues);
        RunSettings& cs = state.settings;
        // The fixture has already computed results, so the run is repeated after the two scale
        // flags are set; without runDirect the estimates would not follow them. With both flags
        // on, the results are logits, and they are still read through Scale::Log.
        cs.logMeasures = true;
        cs.logitMeasures = row.logit;
        runDirect(state);
        cs.makeExcelGraphsInPresentation = true;
        readback::XlsxPackage pkg(savePresentation(state, dir));
        ASSERT_TRUE(pkg.ok());
        const auto& list = state.periodResultLists[5];
        const int n = static_cast<int>(list.size());
        const int sheet = row.factorValues ? 2 : 1;
        const auto cells = readback::xlsxCells(pkg, sheet);
        const readback::SheetLook look(pkg, sheet);
        const int c = row.factorValues ? 2 : 1, first = row.factorValues ? 6 : 5;

        // The table: logs at three decimals, and a note line that says so.
        const double logNmr = list[0].getEstimate(Neonatal, 0, Scale::Log, true);
        // A value of 0 or above would make the checks of the format and the axis below
        // meaningless, so the test stops here in that case.
        ASSERT_LT(logNmr, 0);
        EXPECT_NEAR(cellNumber(cells, ref(first, c)), logNmr, 1e-9);
        EXPECT_EQ(look.cell(ref(first, c)).numberFormat, "#0.000");
        // The last cell of the first block, the fourth measure's standard error, shows that the
        // three decimals reach the whole width and are not given to the estimates alone.
        EXPECT_EQ(look.cell(ref(first + n - 1, c + 7)).numberFormat, "#0.000");
        const int blocks = row.factorValues + 1;
        // The same formula serves both layouts. With 3 periods the notes start at 5 + 1 * 4 = 9
        // without a factor and at 6 + 3 * 4 = 18 with two values.
        const int N = first + blocks * (n + 1);
        EXPECT_EQ(cellText(cells, ref(N, 0)).rfind("Note: Estimation interval: 5 years.", 0), 0u);
        EXPECT_EQ(cellText(cells, ref(N + 1, 0)), row.note);
        const std::string scale = row.scale;
        EXPECT_EQ(cellText(cells, "A2"), "Child mortality measures" + scale + " by " +
                                             (row.factorValues ? "Residence and " : "") + "period, Sample 2015 ");
        const char* headings[4] = {"Neonatal mortality rate", "Infant mortality rate", "Under 5 mortality rate",
                                   "Child mortality rate"};
        for (int k = 0; k < 4; ++k) EXPECT_EQ(cellText(cells, ref(3, c + 2 * k)), headings[k] + scale);

        // Every chart's axis reaches from below the smallest log to 0, so every bar shows.
        const int charts = row.factorValues ? 4 : 1;
        const int firstChart = row.factorValues ? 2 : 1;
        const MortalityMeasure measures[4] = {Neonatal, Q1q0, Q5q0, Q4q1};
        for (int k = 0; k < charts; ++k) {
            SCOPED_TRACE("chart " + std::to_string(k));
            ChartPart part;
            readChart(pkg, firstChart + k, part);
            const auto scaling = part.valAx.child("c:scaling");
            double smallest = 0;
            for (const PeriodEstimate& r : list)
                for (int m = 0; m < 4; ++m) {
                    // With a factor, chart k shows measure k alone, so the other measures must not
                    // lower its expected minimum. Without one the single chart holds all four.
                    if (row.factorValues && m != k) continue;
                    for (int v = 0; v < blocks; ++v) {
                        const double x = r.getEstimate(measures[m], v, Scale::Log, true);
                        // A missing or undefined estimate is a marker and not a logarithm; it gets
                        // no bar and so has no part in the axis range.
                        if (!isMarker(x)) smallest = std::min(smallest, x);
                    }
                }
            ASSERT_LT(smallest, 0);
            // The minimum is rounded down to a whole number. If the smallest log were -3.5, the
            // axis would run from -4 to 0 and that bar would be half a unit high.
            EXPECT_DOUBLE_EQ(scaling.child("c:min").attribute("val").as_double(), std::floor(smallest));
            EXPECT_DOUBLE_EQ(scaling.child("c:max").attribute("val").as_double(), 0);
            // The whole-number format of the plain rates would round the labels of an axis only a
            // few units long, showing -3.5 as -4.
            EXPECT_STREQ(part.valAx.child("c:numFmt").attribute("formatCode").value(), "0.0");
            // The category axis, where the bars start, crosses the value axis at its minimum.
            ASSERT_FALSE(part.catAx.child("c:crossesAt").empty());
            EXPECT_DOUBLE_EQ(part.catAx.child("c:crossesAt").attribute("val").as_double(), std::floor(smallest));
            // Its title, the sheet's title without a factor and the measure's heading with one,
            // and its series names say the scale.
            auto cellOf = [&](pugi::xml_node strRef) {
                // Turns a reference such as Sheet!$Y$1 into Y1 and looks it up among the cells of
                // the sheet under test. The sheet name is dropped without being compared, and only
                // references to a single cell can be resolved this way.
                std::string f = strRef.child_value("c:f");
                f = f.substr(f.find('!') + 1);
                f.erase(std::remove(f.begin(), f.end(), '$'), f.end());
                return cellText(cells, f);
            };
            const std::string title = cellOf(part.chart.child("c:title").child("c:tx").child("c:strRef"));
            EXPECT_EQ(title, row.factorValues ? headings[k] + scale : cellText(cells, "A2"));
            if (!row.factorValues) {
                // With a factor the series are named after its values, such as Urban, and the
                // scale stands in the chart title only, so the names are checked just for the
                // chart without a factor.
                for (auto ser : part.bar.children("c:ser"))
                    EXPECT_NE(cellOf(ser.child("c:tx").child("c:strRef")).find(scale), std::string::npos);
            }
        }
    }
}
