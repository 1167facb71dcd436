// The three emitters, each checked by an independent reader of its output: the XLSX parts parsed
// with libzip and pugixml, XLS files read back with freexl, CSV by its exact bytes. Also what
// each format cannot hold (log lines) and files that cannot be written (WriteError).
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>

#include "DiskSpace.h"
#include "ReadBack.h"
#include "output/Emitters.h"

using namespace kestrum::output;
using namespace readback;

namespace {

bool logHas(const std::vector<std::string>& log, const std::string& part) {
    for (const std::string& line : log)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

int logCount(const std::vector<std::string>& log, const std::string& part) {
    int n = 0;
    for (const std::string& line : log)
        if (line.find(part) != std::string::npos) ++n;
    return n;
}

CellFormat estimateFormat() {
    CellFormat f;
    f.numberFormat = "#0.0";
    f.hAlign = HAlign::Center;
    return f;
}

CellFormat titleFormat() {
    CellFormat f;
    f.bold = true;
    f.hAlign = HAlign::Center;
    f.fillColor = 0x4F81BD;
    f.fontColor = 0xFFFFFF;
    f.borderBottom = BorderStyle::Double;
    return f;
}

/// A small results workbook: a merged title, labels with non-ASCII text, estimates under a
/// number format (with a formatted empty cell below them), a missing value, panes and sizes;
/// a second sheet with a space in its name and a bar chart; a third whose name is not valid.
Workbook resultsBook() {
    Workbook book;
    Sheet& s = book.addSheet("Results");
    s.setText(0, 0, "Descriptive – statistics ø");
    s.merge({0, 0, 0, 3});
    s.applyFormat({0, 0, 0, 3}, titleFormat());
    s.setText(1, 0, "Period");
    s.setText(1, 1, "Est.");
    s.setText(2, 0, "2005–2009");
    s.setNumber(2, 1, 12.345);
    s.setText(2, 2, "say \"hi\"");
    s.setInteger(3, 1, 42);
    s.setNumber(4, 1, std::numeric_limits<double>::quiet_NaN());
    s.applyFormat({2, 1, 5, 1}, estimateFormat());
    s.applyFormat({2, 3, 3, 3}, estimateFormat());  // an equal format laid separately
    s.setColumnWidth(0, 12);
    s.setRowHeight(0, 30);
    s.freezePanes(2, 1);

    Sheet& c = book.addSheet("Second sheet");
    c.setText(0, 0, "Mortality by period");
    const char* periods[] = {"2000-2004", "2005-2009", "2010-2014"};
    for (int i = 0; i < 3; ++i) {
        c.setText(1 + i, 0, periods[i]);
        c.setNumber(1 + i, 1, 30.0 + i);
    }
    c.applyFormat({1, 1, 3, 1}, estimateFormat());
    BarChart chart;
    chart.titleCell = std::pair{0, 0};
    chart.categories = {1, 0, 3, 0};
    chart.series.push_back({"NMR", {1, 1, 3, 1}});
    chart.axisMin = 0;
    chart.axisMax = 50;
    chart.axisNumberFormat = "###";
    chart.majorGridlines = false;
    chart.placement = {5, 0, 20, 11};  // 12 default columns, 16 default rows
    c.addBarChart(chart);

    book.addSheet("bad:name").setText(0, 0, "x");
    return book;
}

// ---------------------------------------------------------------- XLSX

TEST(XlsxEmitter, WorkbookReadsBackFromItsParts) {
    TempDir dir;
    const std::string path = dir.file("results.xlsx");
    std::vector<std::string> log;
    writeXlsx(resultsBook(), path, log);

    XlsxPackage pkg(path);
    ASSERT_TRUE(pkg.ok());
    EXPECT_EQ(xlsxSheetNames(pkg), (std::vector<std::string>{"Results", "Second sheet", "bad_name"}));
    EXPECT_TRUE(logHas(log, "\"bad:name\" was written as \"bad_name\""));

    const auto cells = xlsxCells(pkg, 1);
    struct Row {
        const char* ref;
        const char* type;
        const char* value;
    };
    const Row rows[] = {
        {"A1", "s", "Descriptive – statistics ø"},
        {"A3", "s", "2005–2009"},
        {"B3", "", "12.345"},
        {"C3", "s", "say \"hi\""},
        {"B4", "", "42"},
        {"B5", "s", "NaN"},  // Excel has no not-a-number value
        {"B6", "", ""},      // empty, but it carries the estimate format
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ref);
        const auto it = cells.find(r.ref);
        ASSERT_NE(it, cells.end());
        EXPECT_EQ(it->second.type, r.type);
        EXPECT_EQ(it->second.value, r.value);
    }
    // One style per distinct effective format: the estimate cells share one, the merged title
    // (its blanks included) has another.
    const int estimate = cells.at("B3").style;
    EXPECT_NE(estimate, 0);
    for (const char* ref : {"B4", "B5", "B6", "D3", "D4"}) EXPECT_EQ(cells.at(ref).style, estimate) << ref;
    EXPECT_NE(cells.at("A1").style, estimate);
    EXPECT_EQ(cells.at("D1").style, cells.at("A1").style);
    EXPECT_EQ(cells.at("A2").style, 0);

    const auto styles = pkg.xml("xl/styles.xml");
    EXPECT_EQ(styles.child("styleSheet").child("cellXfs").attribute("count").as_int(), 3);
    bool hasEstimateCode = false;
    for (auto nf : styles.child("styleSheet").child("numFmts").children("numFmt"))
        if (std::string(nf.attribute("formatCode").value()) == "#0.0") hasEstimateCode = true;
    EXPECT_TRUE(hasEstimateCode);

    const auto sheet = pkg.xml("xl/worksheets/sheet1.xml");
    const auto ws = sheet.child("worksheet");
    EXPECT_STREQ(ws.child("mergeCells").child("mergeCell").attribute("ref").value(), "A1:D1");
    const auto pane = ws.child("sheetViews").child("sheetView").child("pane");
    EXPECT_STREQ(pane.attribute("xSplit").value(), "1");
    EXPECT_STREQ(pane.attribute("ySplit").value(), "2");
    EXPECT_STREQ(pane.attribute("topLeftCell").value(), "B3");
    EXPECT_STREQ(pane.attribute("state").value(), "frozen");
    const auto col = ws.child("cols").child("col");
    EXPECT_STREQ(col.attribute("min").value(), "1");
    EXPECT_STREQ(col.attribute("max").value(), "1");
    EXPECT_DOUBLE_EQ(col.attribute("width").as_double(), 12.7109375);  // Excel stores 12 so
    const auto row1 = ws.child("sheetData").find_child_by_attribute("row", "r", "1");
    EXPECT_DOUBLE_EQ(row1.attribute("ht").as_double(), 30);
    EXPECT_STREQ(row1.attribute("customHeight").value(), "1");
}

TEST(XlsxEmitter, BarChartIsAColumnChartOverTheSheetRanges) {
    TempDir dir;
    const std::string path = dir.file("chart.xlsx");
    std::vector<std::string> log;
    writeXlsx(resultsBook(), path, log);
    XlsxPackage pkg(path);
    ASSERT_TRUE(pkg.has("xl/charts/chart1.xml"));
    EXPECT_FALSE(pkg.has("xl/charts/chart2.xml"));

    const auto doc = pkg.xml("xl/charts/chart1.xml");
    const auto chart = doc.child("c:chartSpace").child("c:chart");
    const auto plot = chart.child("c:plotArea");
    EXPECT_STREQ(plot.child("c:barChart").child("c:barDir").attribute("val").value(), "col");
    const auto ser = plot.child("c:barChart").child("c:ser");
    EXPECT_STREQ(ser.child("c:val").child("c:numRef").child_value("c:f"), "'Second sheet'!$B$2:$B$4");
    EXPECT_STREQ(ser.child("c:cat").child("c:strRef").child_value("c:f"), "'Second sheet'!$A$2:$A$4");
    EXPECT_STREQ(ser.child("c:tx").child("c:v").child_value(), "NMR");
    EXPECT_STREQ(chart.child("c:title").child("c:tx").child("c:strRef").child_value("c:f"), "'Second sheet'!$A$1");
    const auto valAx = plot.child("c:valAx");
    EXPECT_STREQ(valAx.child("c:scaling").child("c:min").attribute("val").value(), "0");
    EXPECT_STREQ(valAx.child("c:scaling").child("c:max").attribute("val").value(), "50");
    EXPECT_STREQ(valAx.child("c:numFmt").attribute("formatCode").value(), "###");
    EXPECT_TRUE(valAx.child("c:majorGridlines").empty());
    EXPECT_STREQ(chart.child("c:legend").child("c:legendPos").attribute("val").value(), "b");

    // Placed over exactly its cells: from A6 to the start of M22.
    const auto drawing = pkg.xml("xl/drawings/drawing1.xml");
    const auto anchor = drawing.child("xdr:wsDr").child("xdr:twoCellAnchor");
    EXPECT_STREQ(anchor.child("xdr:from").child_value("xdr:col"), "0");
    EXPECT_STREQ(anchor.child("xdr:from").child_value("xdr:row"), "5");
    EXPECT_STREQ(anchor.child("xdr:to").child_value("xdr:col"), "12");
    EXPECT_STREQ(anchor.child("xdr:to").child_value("xdr:colOff"), "0");
    EXPECT_STREQ(anchor.child("xdr:to").child_value("xdr:row"), "21");
    EXPECT_STREQ(anchor.child("xdr:to").child_value("xdr:rowOff"), "0");
}

TEST(XlsxEmitter, WorkbookWithoutSheetsGetsOneEmptySheet) {
    TempDir dir;
    const std::string path = dir.file("empty.xlsx");
    std::vector<std::string> log;
    writeXlsx(Workbook{}, path, log);
    XlsxPackage pkg(path);
    EXPECT_EQ(xlsxSheetNames(pkg), std::vector<std::string>{"Sheet1"});
    EXPECT_EQ(logCount(log, "no sheets"), 1);
}

// The document properties named "Microsoft Excel" as the application that made the workbook.
// They name this program and its version, and leave out the AppVersion that Excel checks against
// its own version form; the package stays whole and its sheets read back.
TEST(XlsxEmitter, PropertiesNameThisProgramAndItsVersion) {
    TempDir dir;
    const std::string path = dir.file("made.xlsx");
    Workbook book;
    book.addSheet("Raw").setNumber(0, 0, 1.5);
    book.addSheet("Documentation").setText(0, 0, "Documentation");
    std::vector<std::string> log;
    writeXlsx(book, path, log);
    XlsxPackage pkg(path);
    ASSERT_TRUE(pkg.ok());
    const auto app = pkg.xml("docProps/app.xml");
    const auto properties = app.child("Properties");
    ASSERT_TRUE(properties) << pkg.text("docProps/app.xml");
    EXPECT_STREQ(properties.child("Application").text().get(), "Kestrum " KESTRUM_VERSION);
    EXPECT_FALSE(properties.child("AppVersion"));
    EXPECT_EQ(pkg.text("docProps/app.xml").find("Microsoft"), std::string::npos);
    EXPECT_EQ(properties.child("TitlesOfParts").child("vt:vector").attribute("size").as_int(), 2);
    EXPECT_EQ(xlsxSheetNames(pkg), (std::vector<std::string>{"Raw", "Documentation"}));
    EXPECT_EQ(xlsxCells(pkg, 1).at("A1").value, "1.5");
    int err = 0;
    zip_t* checked = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    EXPECT_NE(checked, nullptr) << "the package is damaged: libzip error " << err;
    if (checked) zip_discard(checked);
}

TEST(XlsxEmitter, DuplicateAndLongNamesAreMadeUnique) {
    TempDir dir;
    const std::string path = dir.file("names.xlsx");
    Workbook book;
    book.addSheet("Data");
    book.addSheet("DATA");
    book.addSheet(std::string(40, 'n'));
    std::vector<std::string> log;
    writeXlsx(book, path, log);
    XlsxPackage pkg(path);
    EXPECT_EQ(xlsxSheetNames(pkg), (std::vector<std::string>{"Data", "DATA (2)", std::string(31, 'n')}));
    EXPECT_EQ(book.sheet(1).name(), "DATA");  // the model keeps its names
}

// ---------------------------------------------------------------- XLS

TEST(XlsEmitter, FreexlReadsCellsSheetsAndTexts) {
    TempDir dir;
    const std::string path = dir.file("results.xls");
    Workbook book = resultsBook();
    Sheet& s = book.sheet(0);
    s.setInteger(6, 1, -7);
    s.setInteger(7, 1, 1000000000000LL);  // too large for an RK integer
    s.setText(8, 0, "");
    std::vector<std::string> log;
    writeXls(book, path, log);

    const XlsBook x = readXls(path);
    ASSERT_TRUE(x.opened) << "freexl_open returned " << x.openResult;
    ASSERT_EQ(x.sheets.size(), 3u);
    EXPECT_EQ(x.sheets[0].name, "Results");
    EXPECT_EQ(x.sheets[1].name, "Second sheet");
    EXPECT_EQ(x.sheets[2].name, "bad_name");

    const auto& cells = x.sheets[0].cells;
    auto at = [&](unsigned r, unsigned c) {
        const auto it = cells.find({r, c});
        return it == cells.end() ? XlsCell{} : it->second;
    };
    struct TextRow {
        unsigned r, c;
        const char* text;
    };
    for (const TextRow& t : {TextRow{0, 0, "Descriptive – statistics ø"}, TextRow{2, 0, "2005–2009"},
                             TextRow{2, 2, "say \"hi\""}, TextRow{4, 1, "NaN"}, TextRow{1, 1, "Est."}}) {
        SCOPED_TRACE(t.text);
        EXPECT_EQ(at(t.r, t.c).type, FREEXL_CELL_SST_TEXT);
        EXPECT_EQ(at(t.r, t.c).text, t.text);
    }
    EXPECT_EQ(at(2, 1).type, FREEXL_CELL_DOUBLE);
    EXPECT_DOUBLE_EQ(at(2, 1).doubleValue, 12.345);
    EXPECT_EQ(at(3, 1).type, FREEXL_CELL_INT);
    EXPECT_EQ(at(3, 1).intValue, 42);
    EXPECT_EQ(at(6, 1).type, FREEXL_CELL_INT);
    EXPECT_EQ(at(6, 1).intValue, -7);
    EXPECT_EQ(at(7, 1).type, FREEXL_CELL_DOUBLE);
    EXPECT_DOUBLE_EQ(at(7, 1).doubleValue, 1e12);
    EXPECT_EQ(at(8, 0).type, FREEXL_CELL_NULL);  // Excel holds no empty text: an empty cell
    EXPECT_EQ(at(5, 1).type, FREEXL_CELL_NULL);  // the formatted empty cell reads as empty
    EXPECT_EQ(x.sheets[0].rows, 9u);
    EXPECT_EQ(x.sheets[0].cols, 4u);  // the merged title's formatted blanks reach column D

    EXPECT_DOUBLE_EQ(x.sheets[1].cells.at({2, 1}).doubleValue, 31);
    EXPECT_EQ(x.sheets[2].cells.at({0, 0}).text, "x");
    // 15 style XFs and the default cell XF, then one per distinct format (title, estimate).
    EXPECT_EQ(x.xfCount, 18u);
}

TEST(XlsEmitter, ManySharedStringsContinueOverRecords) {
    // More than 8,224 bytes of strings, and single strings longer than what is left of a
    // record in both the one-byte and the two-byte form, split over CONTINUE records. freexl
    // 1.0.6 completes a split string from the next record only, so no string here spans three.
    // Rows 0 and 1 of column 1 hold the second and fourth strings of the table.
    TempDir dir;
    const std::string path = dir.file("strings.xls");
    Workbook book;
    Sheet& s = book.addSheet("Strings");
    std::vector<std::string> expected;
    for (int i = 0; i < 3000; ++i) {
        expected.push_back(i % 3 == 0 ? "Zeile " + std::to_string(i) + " – ø" : "row " + std::to_string(i) + " æ");
        s.setText(i, 0, expected.back());
    }
    std::string wide;
    for (int i = 0; i < 5000; ++i) wide += "–";
    wide += "end";
    const std::string narrow = std::string(12000, 'n') + "ø";
    s.setText(0, 1, wide);
    s.setText(1, 1, narrow);
    s.setText(2, 1, "row 1 æ");  // a repeat of an earlier text
    std::vector<std::string> log;
    writeXls(book, path, log);

    const XlsBook x = readXls(path);
    ASSERT_TRUE(x.opened) << "freexl_open returned " << x.openResult;
    ASSERT_EQ(x.sheets.size(), 1u);
    const auto& cells = x.sheets[0].cells;
    for (int i = 0; i < 3000; ++i) {
        const auto it = cells.find({static_cast<unsigned>(i), 0u});
        ASSERT_NE(it, cells.end()) << "row " << i;
        ASSERT_EQ(it->second.text, expected[static_cast<std::size_t>(i)]) << "row " << i;
    }
    EXPECT_EQ(cells.at({0, 1}).text, wide);
    EXPECT_EQ(cells.at({1, 1}).text, narrow);
    EXPECT_EQ(cells.at({2, 1}).text, "row 1 æ");
    EXPECT_EQ(x.stringCount, 3002u);  // distinct strings
}

TEST(XlsEmitter, SheetsPastTheFormatLimitsAreRefusedByName) {
    struct Row {
        const char* label;
        int row, col;
        const char* why;
    };
    const Row rows[] = {
        {"a cell in column 301", 0, 300, "301 columns"},
        {"a cell in row 70,001", 70000, 0, "70001 rows"},
        {"a format reaching column 257", -1, 256, "257 columns"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        TempDir dir;
        const std::string path = dir.file("wide.xls");
        Workbook book;
        book.addSheet("Narrow").setNumber(0, 0, 1);
        Sheet& wide = book.addSheet("Raw wide");
        wide.setNumber(0, 0, 2);
        if (r.row >= 0) wide.setNumber(r.row, r.col, 3);
        else wide.applyFormat({0, 0, 0, r.col}, estimateFormat());
        book.addSheet("Third").setNumber(0, 0, 4);
        std::vector<std::string> log;
        writeXls(book, path, log);

        EXPECT_EQ(logCount(log, "\"Raw wide\" was not written"), 1);
        EXPECT_TRUE(logHas(log, r.why));
        const XlsBook x = readXls(path);
        ASSERT_TRUE(x.opened);
        ASSERT_EQ(x.sheets.size(), 2u);
        EXPECT_EQ(x.sheets[0].name, "Narrow");
        EXPECT_EQ(x.sheets[1].name, "Third");
        EXPECT_DOUBLE_EQ(x.sheets[1].cells.at({0, 0}).doubleValue, 4);
    }
}

TEST(XlsEmitter, BarChartsLeftOutWithOneLogLine) {
    TempDir dir;
    const std::string path = dir.file("charts.xls");
    Workbook book = resultsBook();
    BarChart extra = book.sheet(1).charts().front();
    book.sheet(1).addBarChart(extra);
    book.sheet(0).addBarChart(extra);
    std::vector<std::string> log;
    writeXls(book, path, log);
    EXPECT_EQ(logCount(log, "Bar charts are not written in the xls format"), 1);
    EXPECT_TRUE(logHas(log, "3 charts"));
    const XlsBook x = readXls(path);  // freexl reads no file that holds a chart
    ASSERT_TRUE(x.opened);
    EXPECT_EQ(x.sheets.size(), 3u);
}

TEST(XlsEmitter, WorkbookWithoutSheetsGetsOneEmptySheet) {
    TempDir dir;
    const std::string path = dir.file("empty.xls");
    std::vector<std::string> log;
    writeXls(Workbook{}, path, log);
    EXPECT_EQ(logCount(log, "no sheets"), 1);
    const XlsBook x = readXls(path);
    ASSERT_TRUE(x.opened);
    ASSERT_EQ(x.sheets.size(), 1u);
    EXPECT_EQ(x.sheets[0].name, "Sheet1");
    EXPECT_TRUE(x.sheets[0].cells.empty());
}

// ---------------------------------------------------------------- CSV

TEST(CsvEmitter, ExactBytes) {
    TempDir dir;
    const std::string path = dir.file("first.csv");
    Workbook book;
    Sheet& s = book.addSheet("First");
    // Used area B2:E5: the first row and column of the sheet are empty and left out.
    s.setText(1, 1, "He said \"hi\"");
    s.setNumber(1, 2, 12.345);
    s.setInteger(2, 1, 7);
    s.setText(2, 3, "ø–");
    s.setNumber(2, 4, std::numeric_limits<double>::quiet_NaN());
    s.setNumber(4, 1, 0);
    s.setText(4, 2, "a,b\nc");
    s.setNumber(4, 4, 12.5);
    CellFormat estimate;
    estimate.numberFormat = "#0.0";
    s.applyFormat({1, 2, 1, 2}, estimate);
    CellFormat blankZero;
    blankZero.numberFormat = "###";
    s.applyFormat({4, 1, 4, 1}, blankZero);
    CellFormat hashes;
    hashes.numberFormat = "###.##";
    s.applyFormat({4, 4, 4, 4}, hashes);
    book.addSheet("Second").setText(0, 0, "not in the file");

    std::vector<std::string> log;
    writeCsv(book, 0, path, log);
    // Numbers are written as the cells hold them, whatever their display format: a CSV reader
    // gets the data, not the rounding ("#0.0") or the blank zero ("###") of the sheet.
    EXPECT_EQ(fileBytes(path),
              "\"He said \"\"hi\"\"\",12.345\r\n"
              "7,,\"ø–\",NaN\r\n"
              "\r\n"
              "0,\"a,b\nc\",,12.5\r\n");

    writeCsv(book, 1, path, log);
    EXPECT_EQ(fileBytes(path), "\"not in the file\"\r\n");
}

TEST(CsvEmitter, TrailingEmptyFieldsAndEmptyBooks) {
    TempDir dir;
    const std::string path = dir.file("trail.csv");
    Workbook book;
    Sheet& s = book.addSheet("S");
    s.setText(0, 0, "a");
    s.setText(0, 3, "d");
    s.setText(1, 0, "b");
    s.setNumber(1, 3, 0);  // shows nothing under "###", but is data in a CSV file
    CellFormat blankZero;
    blankZero.numberFormat = "###";
    s.applyFormat({1, 3, 1, 3}, blankZero);
    s.setText(2, 1, "");   // an empty text is still a text
    std::vector<std::string> log;
    writeCsv(book, 0, path, log);
    EXPECT_EQ(fileBytes(path), "\"a\",,,\"d\"\r\n\"b\",,,0\r\n,\"\"\r\n");

    writeCsv(Workbook{}, 0, path, log);
    EXPECT_EQ(fileBytes(path), "");
    EXPECT_EQ(logCount(log, "no sheets"), 1);
    EXPECT_THROW(writeCsv(book, 3, path, log), std::out_of_range);
}

TEST(CsvEmitter, EverySheetInAFileNamedAfterTheWorkbookAndTheSheet) {
    // Sheet names may hold what a file name must not, and may differ in case alone, which a
    // Windows or macOS folder does not tell apart.
    TempDir dir;
    Workbook book;
    book.addSheet("Raw").setText(0, 0, "first");
    book.addSheet("a\"b<c>|d..e.").setText(0, 0, "second");
    book.addSheet("RAW").setNumber(0, 0, 3);
    std::vector<std::string> log;
    const std::vector<std::string> written = writeCsvSheets(book, dir.file("Book.CSV"), log);
    const std::vector<std::string> expected = {dir.file("Book Raw.csv"), dir.file("Book a_b_c__d_e.csv"),
                                               dir.file("Book RAW (2).csv")};
    EXPECT_EQ(written, expected);
    EXPECT_EQ(fileBytes(expected[0]), "\"first\"\r\n");
    EXPECT_EQ(fileBytes(expected[1]), "\"second\"\r\n");
    EXPECT_EQ(fileBytes(expected[2]), "3\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

// ---------------------------------------------------------------- all emitters

TEST(Emitters, UnwritablePathGivesWriteErrorNamingTheFile) {
    using Emit = std::function<void(const Workbook&, const std::string&, std::vector<std::string>&)>;
    struct Row {
        const char* label;
        Emit emit;
        const char* file;
    };
    const Row rows[] = {
        {"xlsx", [](const Workbook& b, const std::string& p, std::vector<std::string>& l) { writeXlsx(b, p, l); },
         "out.xlsx"},
        {"xls", [](const Workbook& b, const std::string& p, std::vector<std::string>& l) { writeXls(b, p, l); },
         "out.xls"},
        {"csv", [](const Workbook& b, const std::string& p, std::vector<std::string>& l) { writeCsv(b, 0, p, l); },
         "out.csv"},
    };
    const Workbook book = resultsBook();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        TempDir dir;
        const std::string path = dir.file(std::string("no such folder/") + r.file);
        std::vector<std::string> log;
        try {
            r.emit(book, path, log);
            ADD_FAILURE() << "no WriteError";
        } catch (const WriteError& e) {
            EXPECT_EQ(e.file(), path);
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
            EXPECT_GT(std::string(e.what()).size(), path.size() + 2) << "the reason is missing";
        }
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// A save that failed half-way (a full disk) once left a truncated file where the earlier
// workbook had been. Each file is written beside its target and replaces it only when complete.
TEST(Emitters, AWriteThatFailsLeavesTheEarlierFileAsItWas) {
    Workbook book;
    for (const char* name : {"Small", "Large"}) {
        Sheet& s = book.addSheet(name);
        const int rows = std::string(name) == "Small" ? 1 : 4000;
        for (int r = 0; r < rows; ++r)
            s.setText(r, 0, "row " + std::to_string(r) + " of a sheet larger than the space left on the disk");
    }
    using Emit = std::function<std::vector<std::string>(const std::string&, std::vector<std::string>&)>;
    struct Row {
        const char* label;
        Emit emit;
        const char* file;
        std::vector<std::string> earlier;  // the files of an earlier save at the same name
    } rows[] = {
        {"xlsx", [&](const std::string& p, std::vector<std::string>& l) { writeXlsx(book, p, l); return std::vector<std::string>{p}; },
         "out.xlsx", {"out.xlsx"}},
        {"xls", [&](const std::string& p, std::vector<std::string>& l) { writeXls(book, p, l); return std::vector<std::string>{p}; },
         "out.xls", {"out.xls"}},
        // The small sheet's file would be complete: the set is still all or none.
        {"csv", [&](const std::string& p, std::vector<std::string>& l) { return writeCsvSheets(book, p, l); }, "out.csv",
         {"out Small.csv", "out Large.csv"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        TempDir dir;
        for (const std::string& f : r.earlier) std::ofstream(dir.file(f)) << "earlier " << f;
        std::vector<std::string> log;
        {
            const DiskSpaceLeft full(2048);
            try {
                r.emit(dir.file(r.file), log);
                ADD_FAILURE() << "no WriteError";
            } catch (const WriteError& e) {
                // The system's reason, not only the library's.
                EXPECT_NE(std::string(e.what()).find(std::strerror(EFBIG)), std::string::npos) << e.what();
            }
        }
        for (const std::string& f : r.earlier) EXPECT_TRUE(fileBytes(dir.file(f)) == "earlier " + f) << f;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
                  static_cast<std::ptrdiff_t>(r.earlier.size())) << "a temporary file was left";
        // Without the limit the same write replaces the earlier files.
        const std::vector<std::string> written = r.emit(dir.file(r.file), log);
        for (const std::string& w : written) EXPECT_NE(fileBytes(w).rfind("earlier", 0), 0u) << w;
    }
}

}  // namespace
