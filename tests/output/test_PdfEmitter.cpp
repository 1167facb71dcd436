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
    std::snprintf(estimate, sizeof estimate, "%.1f", state.periodResultLists[5][0].getEstimate(Q5q0, 0, false, true));
    EXPECT_TRUE(contains(all, estimate)) << estimate;
    EXPECT_TRUE(contains(all, "Raw_")) << all;
}

// A PDF written half-way (a full disk) once replaced the earlier one with a broken file.
TEST(PdfEmitter, AWriteThatFailsLeavesTheEarlierFileAsItWas) {
    TempDir dir;
    RunState state = kestrum::testing::surveyWithResults({5}, 2);
    Workbook book;
    book.addSheet("Raw");
    writeRawSheet(book, state, {});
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
        const double x = list[i].getEstimate(Q1q0, 0, true, true);
        ASSERT_LT(x, 0);
        if (x > list[highest].getEstimate(Q1q0, 0, true, true)) highest = i;
        if (x < list[lowest].getEstimate(Q1q0, 0, true, true)) lowest = i;
        EXPECT_NEAR(bars[i].bottom, bars[0].bottom, 1);
    }
    ASSERT_NE(highest, lowest);
    EXPECT_GT(bars[highest].bottom - bars[highest].top, bars[lowest].bottom - bars[lowest].top);
}

int main(int argc, char** argv) {
    // Discovery runs this binary at build time without a display: gtest first, offscreen Qt.
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
