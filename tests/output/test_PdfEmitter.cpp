// The PDF emitter, on the offscreen platform a batch run uses, read back from the file: its own
// structure (a PDF, how many pages) and its text through pdftotext (poppler-utils, installed by
// tools/setup.sh), page by page: titles, merged headings, numbers in their sheet's formats,
// header rows repeated after a page break, the frozen columns at the start of every band of a
// wide sheet, bar-chart pictures; and the save dispatch writing the "pdf" output type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include <QGuiApplication>

#include "DiskSpace.h"
#include "ResultsFixture.h"
#include "TempFolder.h"
#include "output/Emitters.h"
#include "output/SaveDispatch.h"
#include "output/SheetWriters.h"

using namespace kestrum;
using namespace kestrum::output;
using testfiles::TempDir;

namespace {

/// Number of pages as the PDF's page tree gives them; -1 when it is not a PDF.
int pageCount(const std::string& path) {
    const std::string bytes = testfiles::fileBytes(path);
    if (bytes.rfind("%PDF-", 0) != 0 || bytes.find("%%EOF") == std::string::npos) return -1;
    std::smatch m;
    if (!std::regex_search(bytes, m, std::regex("/Type\\s*/Pages[^>]*/Count\\s+(\\d+)"))) return -1;
    return std::stoi(m[1]);
}

/// The text of one page (1-based) as pdftotext reads it, in reading order.
std::string pageText(const std::string& path, int page) {
    const std::string command = "pdftotext -q -layout -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" +
                                path + "' -";
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

bool hasPdfToText() { return std::system("pdftotext -v > /dev/null 2>&1") == 0; }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

/// A presentation-like table: title, a merged heading over Est./SE, one-decimal numbers and a
/// rule under the headings; `periods` rows of data and a bar chart over a data area.
void tableSheet(Sheet& s, int periods, bool chart) {
    s.setText(1, 0, "Child mortality measures by period, Zedland 2015");
    CellFormat bold;
    bold.bold = true;
    s.applyFormat({1, 0, 1, 0}, bold);
    s.setText(3, 1, "Under 5 mortality rate");
    s.merge({3, 1, 3, 2});
    s.setText(4, 0, "Period");
    s.setText(4, 1, "Est.");
    s.setText(4, 2, "SE");
    CellFormat heading;
    heading.wrap = true;
    heading.hAlign = HAlign::Center;
    heading.borderBottom = BorderStyle::Thin;
    s.applyFormat({3, 0, 4, 2}, heading);
    for (int p = 0; p < periods; ++p) {
        s.setText(5 + p, 0, "Period " + std::to_string(p + 1));
        s.setNumber(5 + p, 1, 100 + p + 0.04);
        s.setNumber(5 + p, 2, 1.26);
    }
    CellFormat oneDecimal;
    oneDecimal.numberFormat = "#0.0";
    s.applyFormat({5, 1, 4 + periods, 2}, oneDecimal);
    if (!chart) return;
    s.setText(0, 26, "Chart series");
    for (int p = 0; p < periods; ++p) {
        s.setText(1 + p, 25, "Bar " + std::to_string(p + 1));
        s.setNumber(1 + p, 26, 10.0 * (p + 1));
    }
    BarChart c;
    c.titleCell = std::pair{1, 0};
    c.categories = {1, 25, periods, 25};
    BarChart::Series series;
    series.values = {1, 26, periods, 26};
    series.nameCell = std::pair{0, 26};
    c.series.push_back(series);
    c.axisMin = 0;
    c.axisMax = 10.0 * periods;
    c.axisNumberFormat = "###";
    c.placement = {periods + 8, 0, periods + 23, 11};
    s.addBarChart(c);
}

}  // namespace

TEST(PdfEmitter, SheetsBecomePagesWithTheirTitlesFormatsAndCharts) {
    if (!hasPdfToText()) GTEST_FAIL() << "pdftotext (poppler-utils, tools/setup.sh) is needed to read the PDF";
    TempDir dir;
    Workbook book;
    tableSheet(book.addSheet("Pres_FBH_Main_Int_5"), 3, true);
    Sheet& doc = book.addSheet("Documentation");
    doc.setText(0, 0, "Kestrum analysis of zedland.csv");
    const std::string path = dir.file("book.pdf");
    std::vector<std::string> log;
    writePdf(book, path, log);
    ASSERT_EQ(pageCount(path), 2);

    const std::string first = pageText(path, 1);
    EXPECT_TRUE(contains(first, "Child mortality measures by period, Zedland 2015")) << first;
    // The merged heading wraps over its two columns.
    EXPECT_TRUE(std::regex_search(first, std::regex("Under 5 mortality\\s+rate"))) << first;
    // Numbers as the sheet's format shows them: 100.04 at one decimal.
    EXPECT_TRUE(contains(first, "100.0")) << first;
    EXPECT_TRUE(contains(first, "1.3")) << first;
    EXPECT_FALSE(contains(first, "100.04")) << first;
    // The chart's picture: its axis labels in the axis format and its legend; the data area it
    // reads is not printed as cells, so its category labels appear once, under the bars.
    EXPECT_TRUE(contains(first, "Chart series")) << first;
    EXPECT_TRUE(contains(first, "30")) << first;
    EXPECT_EQ(std::regex_search(first, std::regex("Bar 1[\\s\\S]*Bar 1")), false) << first;
    EXPECT_TRUE(contains(first, "Pres_FBH_Main_Int_5")) << first;
    EXPECT_TRUE(contains(first, "Page 1 of 2")) << first;

    const std::string second = pageText(path, 2);
    EXPECT_TRUE(contains(second, "Kestrum analysis of zedland.csv")) << second;
    EXPECT_TRUE(contains(second, "Documentation")) << second;
    EXPECT_TRUE(contains(second, "Page 2 of 2")) << second;
}

TEST(PdfEmitter, PageBreaksRepeatTheHeaderRowsAndFrozenColumns) {
    if (!hasPdfToText()) GTEST_FAIL() << "pdftotext (poppler-utils, tools/setup.sh) is needed to read the PDF";
    struct Row {
        const char* label;
        bool frozen;        // a raw-like sheet with frozen panes, else a table with headings
        const char* header; // a text of the header rows
    } rows[] = {
        {"table headings", false, "Under 5 mortality"},
        {"frozen rows and columns", true, "Lead header"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TempDir dir;
        Workbook book;
        Sheet& s = book.addSheet("Long");
        if (row.frozen) {
            // 60 columns: wider than a page even shrunk, so the sheet is split into bands.
            s.setText(0, 0, "Lead header");
            for (int c = 1; c < 60; ++c) s.setText(0, c, "Col" + std::to_string(c));
            for (int r = 1; r <= 80; ++r) {
                s.setText(r, 0, "Case " + std::to_string(r));
                for (int c = 1; c < 60; ++c) s.setNumber(r, c, r * 1000 + c);
            }
            s.freezePanes(1, 1);
        } else {
            tableSheet(s, 80, false);
        }
        const std::string path = dir.file("long.pdf");
        std::vector<std::string> log;
        writePdf(book, path, log);
        const int pages = pageCount(path);
        ASSERT_GE(pages, row.frozen ? 4 : 2);
        for (int p = 1; p <= pages; ++p) {
            SCOPED_TRACE("page " + std::to_string(p));
            const std::string text = pageText(path, p);
            EXPECT_TRUE(contains(text, row.header)) << text;
            if (row.frozen) {
                EXPECT_TRUE(std::regex_search(text, std::regex("Case \\d+"))) << text;
            }
        }
        // Every data row is printed once per band, none is lost at a break.
        std::string all;
        for (int p = 1; p <= pages; ++p) all += pageText(path, p);
        const std::string lastRow = row.frozen ? "Case 80" : "Period 80";
        EXPECT_TRUE(contains(all, lastRow + " ")) << all.substr(all.size() - std::min<std::size_t>(all.size(), 2000));
        if (row.frozen) {
            EXPECT_TRUE(contains(all, "Col59"));
            EXPECT_TRUE(contains(all, "80059"));
        }
    }
}

TEST(PdfEmitter, TheSaveWritesThePdfOutputType) {
    if (!hasPdfToText()) GTEST_FAIL() << "pdftotext (poppler-utils, tools/setup.sh) is needed to read the PDF";
    TempDir dir;
    RunState state = kestrum::testing::surveyWithResults({5}, 2);
    RunSettings& cs = state.settings;
    cs.saveFolder = dir.file("");
    cs.multisheet = true;
    cs.defaultSaveType = PdfOutput;
    cs.makeExcelGraphsInPresentation = true;
    cs.printFormats = {};
    cs.printFormats.include(PresentationSheets);
    cs.printFormats.include(RawSheets);
    cs.repfilename = "zedland.csv";
    std::vector<std::string> log;
    ASSERT_EQ(saveResults(state, [&log](const std::string& l) { log.push_back(l); }), SaveOutcome::Saved);
    ASSERT_EQ(cs.filesWritten.size(), 1u);
    const std::string file = cs.filesWritten[0];
    EXPECT_EQ(file.substr(file.size() - 4), ".pdf");
    EXPECT_NE(std::find(log.begin(), log.end(), "  Written " + file), log.end());
    const int pages = pageCount(file);
    ASSERT_GE(pages, 3);  // two presentation sheets and the raw sheet
    std::string all;
    for (int p = 1; p <= pages; ++p) all += pageText(file, p);
    EXPECT_TRUE(contains(all, "Child mortality measures by Residence and period, Sample 2015")) << all;
    EXPECT_TRUE(contains(all, "Neonatal mortality rate")) << all;
    char estimate[32];
    std::snprintf(estimate, sizeof estimate, "%.1f", state.periodResultLists[5][0].getEstimate(Q5q0, 0, Scale::Plain, true));
    EXPECT_TRUE(contains(all, estimate)) << estimate;
    EXPECT_TRUE(contains(all, "Raw_")) << all;
}

// A PDF written half-way (a full disk) once replaced the earlier one with a broken file.
TEST(PdfEmitter, AWriteThatFailsLeavesTheEarlierFileAsItWas) {
    TempDir dir;
    RunState state = kestrum::testing::surveyWithResults({5}, 2);
    Workbook book;
    book.addSheet("Raw");
    writeRawSheet(book, state);
    const std::string path = dir.file("results.pdf");
    std::ofstream(path) << "earlier results";
    std::vector<std::string> log;
    {
        const DiskSpaceLeft full(2048);
        EXPECT_THROW(writePdf(book, path, log), WriteError);
    }
    EXPECT_EQ(testfiles::fileBytes(path), "earlier results");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "a temporary file was left";
    writePdf(book, path, log);
    EXPECT_GE(pageCount(path), 1);
    // The document is titled after its own name, not after the temporary file it was written to.
    const std::string info = "pdfinfo '" + path + "' 2>/dev/null | grep -q '^Title: *results$'";
    EXPECT_EQ(std::system(info.c_str()), 0);
    // Made by this program, with its version.
    const std::string creator = "pdfinfo '" + path + "' 2>/dev/null | grep -Eq '^Creator: *Kestrum [0-9]+[.][0-9]+[.][0-9]+$'";
    EXPECT_EQ(std::system(creator.c_str()), 0);
}

namespace {

/// A page rendered by pdftoppm as an RGB raster; empty when it cannot be read.
struct PageImage {
    int width = 0, height = 0;
    std::string rgb;
    bool is(int x, int y, unsigned r, unsigned g, unsigned b) const {
        const std::size_t i = 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x));
        auto near = [](unsigned char v, unsigned want) { return std::abs(static_cast<int>(v) - static_cast<int>(want)) <= 12; };
        return near(static_cast<unsigned char>(rgb[i]), r) && near(static_cast<unsigned char>(rgb[i + 1]), g) &&
               near(static_cast<unsigned char>(rgb[i + 2]), b);
    }
};

PageImage renderPage(const std::string& pdf, int page, const std::string& prefix) {
    const std::string command = "pdftoppm -r 100 -singlefile -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                " '" + pdf + "' '" + prefix + "' 2>/dev/null";
    PageImage out;
    if (std::system(command.c_str()) != 0) return out;
    std::ifstream in(prefix + ".ppm", std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> out.width >> out.height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255) return {};
    out.rgb.resize(3 * static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    in.read(out.rgb.data(), static_cast<std::streamsize>(out.rgb.size()));
    return in ? out : PageImage{};
}

/// Bounding boxes of the 4-connected areas of one colour, left to right.
struct Box {
    int left, top, right, bottom;
};
std::vector<Box> areasOf(const PageImage& img, unsigned r, unsigned g, unsigned b) {
    std::vector<char> seen(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height), 0);
    std::vector<Box> boxes;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            auto at = [&](int px, int py) { return static_cast<std::size_t>(py) * static_cast<std::size_t>(img.width) + static_cast<std::size_t>(px); };
            if (seen[at(x, y)] || !img.is(x, y, r, g, b)) continue;
            Box box{x, y, x, y};
            std::vector<std::pair<int, int>> stack{{x, y}};
            seen[at(x, y)] = 1;
            while (!stack.empty()) {
                const auto [px, py] = stack.back();
                stack.pop_back();
                box = {std::min(box.left, px), std::min(box.top, py), std::max(box.right, px), std::max(box.bottom, py)};
                for (const auto& [nx, ny] : {std::pair{px + 1, py}, {px - 1, py}, {px, py + 1}, {px, py - 1}})
                    if (nx >= 0 && ny >= 0 && nx < img.width && ny < img.height && !seen[at(nx, ny)] && img.is(nx, ny, r, g, b)) {
                        seen[at(nx, ny)] = 1;
                        stack.push_back({nx, ny});
                    }
            }
            boxes.push_back(box);
        }
    std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.left < b.left; });
    return boxes;
}

/// The text of every page.
std::vector<std::string> allPages(const std::string& path) {
    std::vector<std::string> pages;
    for (int p = 1, n = pageCount(path); p <= n; ++p) pages.push_back(pageText(path, p));
    return pages;
}

/// Indirect tables as the summary presentation lays them: per family a title in the label
/// column, group headings merged over Est./SE/Year under a rule, seven age groups and a note;
/// one measure's tables at column 1, the other's fourteen columns to the right, each family 16
/// rows below the last.
void sideBySideTables(Sheet& s, int families) {
    for (int t : {1, 15})
        for (int f = 0; f < families; ++f) {
            const int h = 5 + 16 * f;
            const std::string table = (t == 1 ? "Infant" : "Under 5") + std::string(" mortality by age group of woman and sex, family ");
            s.setText(h - 4, t - 1, table + std::to_string(f + 1) + ", Zedland 2015 Indirect");
            CellFormat bold;
            bold.bold = true;
            s.applyFormat({h - 4, t - 1, h - 4, t - 1}, bold);
            s.setText(h - 2, t - 1, "Age group");
            s.merge({h - 2, t - 1, h - 1, t - 1});
            const char* const groups[3] = {"Total", "Boys", "Girls"};
            for (int k = 0; k < 3; ++k) {
                s.setText(h - 2, t + 3 * k, groups[k]);
                s.merge({h - 2, t + 3 * k, h - 2, t + 3 * k + 2});
                s.setText(h - 1, t + 3 * k, "Est.");
                s.setText(h - 1, t + 3 * k + 1, "SE");
                s.setText(h - 1, t + 3 * k + 2, "Year");
            }
            CellFormat rule;
            rule.borderBottom = BorderStyle::Thin;
            s.applyFormat({h - 2, t - 1, h - 1, t + 8}, rule);
            for (int g = 0; g < 7; ++g) {
                s.setText(h + g, t - 1, std::to_string(15 + 5 * g) + "-" + std::to_string(19 + 5 * g));
                for (int c = 0; c < 9; ++c) s.setNumber(h + g, t + c, c % 3 == 2 ? 2014.5 - g : 100 + 10 * g + c);
            }
            CellFormat oneDecimal;
            oneDecimal.numberFormat = "#0.0";
            s.applyFormat({h, t, h + 6, t + 8}, oneDecimal);
            s.setColumnWidth(t - 1, 10);
            s.setText(h + 8, t - 1, "Note: family " + std::to_string(f + 1) + (t == 1 ? " infant" : " under 5"));
        }
}

/// A still-birth table: the title, the row labels Period, Measure and Factor, summary measures,
/// a gap column and then weekly measures, each heading merged over its Est. and SE; every
/// estimate of week w is 1000 + w and its standard error 2000 + w.
void weeklyTable(Sheet& s) {
    s.setText(0, 0, "Still births by Residence and period, Zedland 2015");
    const char* const labels[3] = {"Period", "Measure", "Factor"};
    for (int c = 0; c < 3; ++c) s.setText(3, c, labels[c]);
    std::vector<std::pair<std::string, int>> pairs;  // heading, first column
    int col = 3;
    for (const char* summary : {"22+", "28+", "Missing"}) {
        pairs.push_back({summary, col});
        col += 2;
    }
    ++col;  // the gap before the weeks
    for (int w = 41; w >= 20; --w) {
        pairs.push_back({"Week " + std::to_string(w), col});
        col += 2;
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto& [heading, c] = pairs[i];
        s.setText(2, c, heading);
        s.merge({2, c, 2, c + 1});
        s.setText(3, c, "Est.");
        s.setText(3, c + 1, "SE");
        const int key = i < 3 ? 50 + static_cast<int>(i) : 41 - static_cast<int>(i - 3);
        for (int r = 4; r < 16; ++r) {
            s.setNumber(r, c, 1000 + key);
            s.setNumber(r, c + 1, 2000 + key);
        }
    }
    CellFormat rule;
    rule.borderBottom = BorderStyle::Thin;
    s.applyFormat({2, 0, 3, col - 1}, rule);
    CellFormat oneDecimal;
    oneDecimal.numberFormat = "#0.0";
    s.applyFormat({4, 3, 15, col - 1}, oneDecimal);
    for (int r = 4; r < 16; ++r) {
        s.setText(r, 0, std::to_string(5 * (r - 4)) + "-" + std::to_string(5 * (r - 4) + 4));
        s.setText(r, 1, "Stillbirth");
        s.setText(r, 2, r % 2 ? "Total" : "Urban");
    }
}

}  // namespace

// The bars of a chart of logs (all below 0) once hung down from 0, so the highest infant
// mortality had the shortest bar. They rise from the axis minimum: one baseline, and the
// taller bar for the higher rate.
TEST(PdfEmitter, BarsOfLogsRiseFromTheAxisMinimum) {
    if (std::system("pdftoppm -v > /dev/null 2>&1") != 0) GTEST_FAIL() << "pdftoppm (poppler-utils, tools/setup.sh) is needed";
    TempDir dir;
    RunState state = kestrum::testing::surveyWithResults({5}, 0, [](RunSettings& cs) { cs.logMeasures = true; });
    RunSettings& cs = state.settings;
    cs.saveFolder = dir.file("");
    cs.multisheet = true;
    cs.defaultSaveType = PdfOutput;
    cs.makeExcelGraphsInPresentation = true;
    cs.printFormats = {};
    cs.printFormats.include(PresentationSheets);
    cs.repfilename = "zedland.csv";
    ASSERT_EQ(saveResults(state, {}), SaveOutcome::Saved);
    ASSERT_EQ(cs.filesWritten.size(), 1u);
    ASSERT_EQ(pageCount(cs.filesWritten[0]), 1);
    const PageImage page = renderPage(cs.filesWritten[0], 1, dir.file("page"));
    ASSERT_GT(page.width, 0);
    // The second series (infant mortality) is drawn in orange; the lowest orange area is its
    // swatch in the legend.
    std::vector<Box> bars = areasOf(page, 0xED, 0x7D, 0x31);
    ASSERT_FALSE(bars.empty());
    bars.erase(std::max_element(bars.begin(), bars.end(), [](const Box& a, const Box& b) { return a.top < b.top; }));
    const auto& list = state.periodResultLists[5];
    ASSERT_EQ(bars.size(), list.size());
    std::size_t highest = 0, lowest = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE("period " + list[i].yearString);
        const double x = list[i].getEstimate(Q1q0, 0, Scale::Log, true);
        ASSERT_LT(x, 0);
        if (x > list[highest].getEstimate(Q1q0, 0, Scale::Log, true)) highest = i;
        if (x < list[lowest].getEstimate(Q1q0, 0, Scale::Log, true)) lowest = i;
        EXPECT_NEAR(bars[i].bottom, bars[0].bottom, 1);
    }
    ASSERT_NE(highest, lowest);
    EXPECT_GT(bars[highest].bottom - bars[highest].top, bars[lowest].bottom - bars[lowest].top);
}

// The right-hand table of a summary presentation was cut at the page edge, its title ending in
// "...Zedla", and its other columns came back pages later without title or age groups; the
// first family's title and headings stood over the other families' tables on every page.
TEST(PdfEmitter, TablesSideBySidePrintWholeWithTheirTitles) {
    if (!hasPdfToText()) GTEST_FAIL() << "pdftotext (poppler-utils, tools/setup.sh) is needed to read the PDF";
    TempDir dir;
    Workbook book;
    sideBySideTables(book.addSheet("Presentation_Simple_S_AOW"), 4);
    const std::string path = dir.file("tables.pdf");
    std::vector<std::string> log;
    writePdf(book, path, log);
    const std::vector<std::string> pages = allPages(path);
    ASSERT_GE(pages.size(), 2u);
    // (No "fi" in the texts: pdftotext reads the ligature as one character.)
    for (const char* table : {"Infant", "Under 5"})
        for (int f = 1; f <= 4; ++f) {
            const std::string head = std::string(table) + " mortality by age group of woman and sex, family " + std::to_string(f);
            const std::string title = head + ", Zedland 2015 Indirect";
            const std::string note = "Note: family " + std::to_string(f) + (table[0] == 'I' ? " infant" : " under 5");
            SCOPED_TRACE(title);
            int shown = 0;
            for (const std::string& page : pages) {
                // A title is printed whole, with its table's headings, age groups and note.
                EXPECT_EQ(contains(page, head + ","), contains(page, title)) << page;
                if (!contains(page, title)) continue;
                ++shown;
                for (const char* part : {"Age group", "Girls", "15-19", "45-49", note.c_str()})
                    EXPECT_TRUE(contains(page, part)) << part << "\n" << page;
            }
            EXPECT_EQ(shown, 1);
        }
}

// A still-birth week's estimate and its standard error fell on different pages, and the pages
// of the later weeks had neither the title nor the period, measure and factor of their rows.
TEST(PdfEmitter, EstimatesStayWithTheirStandardErrorsAndRowLabels) {
    if (!hasPdfToText()) GTEST_FAIL() << "pdftotext (poppler-utils, tools/setup.sh) is needed to read the PDF";
    TempDir dir;
    Workbook book;
    weeklyTable(book.addSheet("Pres_SB_Main_Int_5"));
    const std::string path = dir.file("weeks.pdf");
    std::vector<std::string> log;
    writePdf(book, path, log);
    const std::vector<std::string> pages = allPages(path);
    ASSERT_GE(pages.size(), 2u);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        const std::string& page = pages[p];
        for (const char* part : {"Still births by Residence and period, Zedland 2015", "Period", "Factor", "25-29", "Stillbirth"})
            EXPECT_TRUE(contains(page, part)) << part << "\n" << page;
        for (int key = 20; key <= 52; ++key) {
            SCOPED_TRACE(key);
            EXPECT_EQ(contains(page, std::to_string(1000 + key) + ".0"), contains(page, std::to_string(2000 + key) + ".0"));
        }
    }
}

// The database layout spread its rows over pages of indicators and pages of estimates, and four
// pages of columns that hold nothing below their headings; the optimal sheet printed "2015." and
// "1.". A listing leaves out its empty columns, every band shows what tells its rows apart, an
// estimate and its standard error share a page, and whole numbers have no decimal point.
TEST(PdfEmitter, ListingsPrintTheirRowsWhole) {
    if (!hasPdfToText()) GTEST_FAIL() << "pdftotext (poppler-utils, tools/setup.sh) is needed to read the PDF";
    TempDir dir;
    RunState state = kestrum::testing::surveyWithResults({5}, 2);
    Workbook book;
    book.addSheet("CME_SimpleFBH_TSS");
    writeDatabaseLayoutSheet(book, state);
    Sheet& years = book.addSheet("Optimal_SimpleFBH_TSS");
    years.setText(0, 0, "Category");
    years.setText(0, 1, "Reference");
    years.setText(0, 2, "Interval");
    const double reference[3][2] = {{2015, 1}, {2012.5, 2}, {0.25, 5}};
    for (int r = 0; r < 3; ++r) {
        years.setText(r + 1, 0, "Row " + std::to_string(r + 1));
        years.setNumber(r + 1, 1, reference[r][0]);
        years.setNumber(r + 1, 2, reference[r][1]);
    }
    CellFormat hashes;
    hashes.numberFormat = "###.##";
    years.applyFormat({1, 1, 3, 2}, hashes);
    years.freezePanes(1, 1);
    const std::string path = dir.file("listing.pdf");
    std::vector<std::string> log;
    writePdf(book, path, log);
    const std::vector<std::string> pages = allPages(path);
    ASSERT_GE(pages.size(), 3u);
    int withEstimates = 0;
    for (std::size_t p = 0; p + 1 < pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        const std::string& page = pages[p];
        for (const char* part : {"Indicator", "Variable", "Value", "Neonatal Mortality Rate", "Urban"})
            EXPECT_TRUE(contains(page, part)) << part << "\n" << page;
        for (const char* empty : {"Model Life Table", "Adjustment", "Exclusion Outlier", "Notes"})
            EXPECT_FALSE(contains(page, empty)) << empty << "\n" << page;
        const bool estimates = std::regex_search(page, std::regex("Estimates\\s+Standard Error of Estimates"));
        EXPECT_EQ(estimates, contains(page, "Standard Error")) << page;
        if (estimates) {
            ++withEstimates;
            EXPECT_TRUE(contains(page, "Year From")) << page;
        }
    }
    EXPECT_GE(withEstimates, 1);
    const std::string& last = pages.back();
    EXPECT_TRUE(std::regex_search(last, std::regex("Row 1\\s+2015\\s+1\\s"))) << last;
    EXPECT_TRUE(std::regex_search(last, std::regex("Row 2\\s+2012\\.5\\s+2\\s"))) << last;
    EXPECT_TRUE(std::regex_search(last, std::regex("Row 3\\s+\\.25\\s+5\\s"))) << last;
}

int main(int argc, char** argv) {
    // Discovery runs this binary at build time without a display: gtest first, offscreen Qt.
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
