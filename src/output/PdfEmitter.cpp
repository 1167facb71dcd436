// The PDF emitter: every sheet of the workbook model printed as pages of one PDF through
// QPdfWriter and QPainter (Qt GUI, no widgets; it runs on the offscreen platform of a batch).
//
// Each sheet is laid out as a spreadsheet program prints it: A4 landscape, cells with their
// number formats (a whole number without the bare decimal point a "###.##" format leaves),
// fonts, alignment, fills and borders, merged cells as one cell, texts running on into empty
// cells to their right, wrapped texts making their row as high as they need. A sheet wider than
// a page is shrunk down to kMinScale and then split into bands of columns. Tables standing side
// by side go to bands whole; a table or listing wider than a band is split between columns that
// belong apart (never inside a merged heading, never between an estimate and its standard
// error), and every further band starts with the columns that label its rows. A listing's
// columns with nothing below their headings are left out. Down the page, tables standing one
// below the other are kept on one page where they fit, and a table that runs on starts each
// page with its title and heading rows (the frozen rows of a listing). Bar charts are drawn as
// pictures after the cells; the columns that only hold their data are left out of the printed
// cells, since the picture shows them. A footer names the sheet and the page. This unit is a
// library of its own, which writePdf loads at the first PDF.
#include "Emitters.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "EmitterSupport.h"
#include "PdfEmitterEntry.h"
#include "core/ProgramVersion.h"

namespace kestrum::output {

namespace {

using detail::FormatTable;
using detail::PlacedCell;

// Page geometry in points (A4 landscape) and the device resolution: 10 units per point.
constexpr double kPageWidth = 841.89, kPageHeight = 595.28, kMargin = 30, kFooterHeight = 16;
constexpr int kResolution = 720;
constexpr double kUnit = kResolution / 72.0;
constexpr double kMinScale = 0.7;
// DejaVu Sans is wider than the spreadsheet fonts the sizes are meant for; at this share of
// their size its digits take about the room the column widths were chosen for.
constexpr double kFontShare = 0.85;
constexpr double kDefaultFontSize = 11, kDefaultColumnWidth = 8.43, kDefaultRowHeight = 15;
constexpr double kCellPadding = 2;  // points left and right of a cell's text
constexpr double kChartGap = 12;

const char* const kFontFamily = "DejaVu Sans";

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QColor rgb(std::uint32_t c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

QFont fontOf(const CellFormat& f, double scale) {
    QFont font(f.fontName ? qs(*f.fontName) : QString(kFontFamily));
    font.setFamilies({font.family(), kFontFamily});
    font.setPointSizeF(f.fontSize.value_or(kDefaultFontSize) * kFontShare * scale);
    font.setBold(f.bold.value_or(false));
    font.setItalic(f.italic.value_or(false));
    font.setUnderline(f.underline.value_or(false));
    return font;
}

/// A number as its format shows it on paper. A format such as "###.##" leaves a bare decimal
/// point after a whole number ("2015.", "1."), which reads as a misprint; it is dropped.
std::string printedNumber(double value, const std::string& format) {
    std::string text = formatNumber(value, format);
    if (!text.empty() && text.back() == '.' && std::isfinite(value) && value == std::trunc(value) &&
        (text.size() == 1 || std::isdigit(static_cast<unsigned char>(text[text.size() - 2])))) {
        text.pop_back();
        if (text.empty()) text = "0";
    }
    return text;
}

/// What a cell shows: its text or its number in the cell's number format.
QString shownText(const Cell& cell, const CellFormat& f) {
    switch (cell.kind) {
        case CellKind::Empty: return {};
        case CellKind::Text: return qs(cell.text);
        case CellKind::Integer:
        case CellKind::Number: return qs(printedNumber(cell.number, f.numberFormat.value_or("General")));
    }
    return {};
}

bool isNumberCell(const Cell& c) { return c.kind == CellKind::Integer || c.kind == CellKind::Number; }

/// Whether a cell puts anything on paper (an empty text does not).
bool showsSomething(const Cell& c) { return isNumberCell(c) || (c.kind == CellKind::Text && !c.text.empty()); }

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

/// Whether a column heading names the standard error of the column before it: "SE", the
/// other heading with "SE" before or after it ("SE_Total_U5MR", "Week22PSE"), or a "Standard
/// error" heading.
bool headsStandardErrorOf(const std::string& heading, const std::string& before) {
    const std::string h = upper(heading), b = upper(before);
    if (h == "SE" || h.rfind("STANDARD ERROR", 0) == 0) return true;
    if (b.empty()) return false;
    return h == "SE_" + b || h == "SE " + b || h == b + "SE" || h == b + "_SE" || h == b + " SE";
}

/// A sheet laid out for printing: the columns and rows it prints with their sizes in points
/// at scale 1, its tables down the page, the bands of columns and the scale.
struct SheetPlan {
    const Sheet* sheet = nullptr;
    std::map<std::pair<int, int>, int> formatOf;  // cell -> format id
    std::vector<int> columns;                     // printed columns, in order
    std::set<int> gaps;                           // printed columns that show nothing (between tables)
    std::map<int, double> width;                  // points, by column
    std::vector<double> height;                   // points, by row 0..lastRow
    int lastRow = -1;
    /// Rows first..last: a table with its title, headings and notes (a whole listing). Its rows
    /// first .. headerEnd-1 start every further page it runs on to.
    struct RowUnit {
        int first = 0, last = -1, headerEnd = 0;
    };
    std::vector<RowUnit> units;
    double scale = 1;
    std::vector<std::vector<int>> bands;          // columns of each band, in print order
    struct Page {
        int band = 0;
        std::vector<int> rows;                    // in print order
        std::vector<const BarChart*> charts;      // pictures on this page, below its rows
    };
    std::vector<Page> pages;
};

class PdfWriter {
public:
    /// The book for `path`, written into `file` (the temporary file that stands for it).
    PdfWriter(const Workbook& book, const std::string& path, const std::string& file, std::vector<std::string>& log)
        : book_(book), path_(path), file_(file), log_(log) {}

    void write() {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            throw WriteError(path_, "PDF output needs the program's graphics system, which is not running");
        // A file of our own: QPdfWriter says nothing of a write that fails (a full disk), the
        // file does.
        QFile out(qs(file_));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw WriteError(path_, out.errorString().toStdString());
        QPdfWriter pdf(&out);
        pdf.setResolution(kResolution);
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(0, 0, 0, 0),
                                      QPageLayout::Point));
        pdf.setTitle(QFileInfo(qs(path_)).completeBaseName());
        pdf.setCreator(QString::fromStdString("Kestrum " + programVersion()));
        device_ = &pdf;

        std::vector<SheetPlan> plans;
        for (int i = 0; i < book_.sheetCount(); ++i) plans.push_back(plan(book_.sheet(i)));
        int total = 0;
        for (const SheetPlan& p : plans) total += static_cast<int>(p.pages.size());

        QPainter painter;
        if (!painter.begin(&pdf)) throw WriteError(path_, "the file cannot be opened for writing");
        painter_ = &painter;
        int number = 0;
        if (plans.empty()) {
            log_.push_back("The workbook had no sheets; an empty page was written to " + path_);
        }
        for (const SheetPlan& p : plans)
            for (const SheetPlan::Page& page : p.pages) {
                if (number > 0) pdf.newPage();
                drawPage(p, page);
                drawFooter(p.sheet->name(), ++number, total);
            }
        if (!painter.end()) throw WriteError(path_, "writing the file failed");
        out.close();
        if (out.error() != QFileDevice::NoError) throw WriteError(path_, out.errorString().toStdString());
        if (QFileInfo(qs(file_)).size() == 0) throw WriteError(path_, "writing the file failed");
    }

private:
    static double usableWidth() { return kPageWidth - 2 * kMargin; }
    static double usableHeight() { return kPageHeight - 2 * kMargin - kFooterHeight; }

    /// Points of a width in characters: as many digits of the default font, and the padding.
    double columnPoints(double characters) const {
        const QFontMetricsF m(fontOf(CellFormat{}, 1), device_);
        return characters * m.horizontalAdvance('0') / kUnit + 2 * kCellPadding;
    }

    /// Whether a cell belongs to the data of a chart: inside the rectangle around the chart's
    /// categories, values and series names (which holds the labels of every block), or its title.
    static bool feedsChart(const Sheet& sheet, int row, int col) {
        for (const BarChart& c : sheet.charts()) {
            if (c.titleCell == std::pair{row, col}) return true;
            Range box = c.categories;
            auto add = [&box](const Range& r) {
                box = {std::min(box.row1, r.row1), std::min(box.col1, r.col1), std::max(box.row2, r.row2),
                       std::max(box.col2, r.col2)};
            };
            for (const BarChart::Series& s : c.series) {
                add(s.values);
                if (s.nameCell) add({s.nameCell->first, s.nameCell->second, s.nameCell->first, s.nameCell->second});
            }
            if (box.contains(row, col)) return true;
        }
        return false;
    }

    SheetPlan plan(const Sheet& sheet) {
        SheetPlan p;
        p.sheet = &sheet;
        const std::vector<PlacedCell> placed = detail::placeCells(sheet, formats_);

        // A column whose every cell feeds a chart is shown by the chart's picture.
        std::map<int, bool> onlyChartData;
        for (const PlacedCell& c : placed) {
            auto [it, added] = onlyChartData.emplace(c.col, true);
            if (it->second && !feedsChart(sheet, c.row, c.col)) it->second = false;
        }
        int lastCol = -1;
        for (const PlacedCell& c : placed) {
            if (onlyChartData[c.col]) continue;
            p.formatOf[{c.row, c.col}] = c.formatId;
            p.lastRow = std::max(p.lastRow, c.row);
            lastCol = std::max(lastCol, c.col);
        }
        for (const Range& m : sheet.merges())
            if (!onlyChartData[m.col1]) {
                p.lastRow = std::max(p.lastRow, m.row2);
                lastCol = std::max(lastCol, m.col2);
            }

        // A listing (a sheet with frozen heading rows) prints no column that has nothing below
        // its heading; a column of a table sheet that shows nothing at all is a gap between tables.
        const int frozenRows = sheet.frozen().first;
        const bool listing = frozenRows > 0;
        std::set<int> shown, shownBelowHeadings;
        for (const auto& [pos, cell] : sheet.cells())
            if (showsSomething(cell) && p.formatOf.count(pos)) {
                shown.insert(pos.second);
                if (pos.first >= frozenRows) shownBelowHeadings.insert(pos.second);
            }
        for (const Range& m : sheet.merges())
            if (!onlyChartData[m.col1])
                for (int c = m.col1; c <= m.col2; ++c) shown.insert(c);
        for (int c = 0; c <= lastCol; ++c) {
            const auto it = onlyChartData.find(c);
            if (it != onlyChartData.end() && it->second) continue;
            if (listing && !shownBelowHeadings.empty() && !shownBelowHeadings.count(c)) continue;
            p.columns.push_back(c);
            if (!shown.count(c)) p.gaps.insert(c);
            p.width[c] = columnPoints(sheet.columnWidth(c).value_or(kDefaultColumnWidth));
        }
        for (int r = 0; r <= p.lastRow; ++r) p.height.push_back(sheet.rowHeight(r).value_or(kDefaultRowHeight));
        widenToFit(p);
        growWrappedRows(p);

        // A sheet that fits the page shrunk fits it so; one that is split into bands anyway is
        // printed as large as its widest table allows.
        double total = 0, block = 0, widest = 0;
        for (int c : p.columns) {
            total += p.width[c];
            block = p.gaps.count(c) ? 0 : block + p.width[c];
            widest = std::max(widest, block);
        }
        double scale = total > 0 ? usableWidth() / total : 1;
        if (scale < kMinScale && !listing && widest > 0) scale = usableWidth() / widest;
        p.scale = std::clamp(scale, kMinScale, 1.0);
        makeUnits(p, listing ? std::min(frozenRows, p.lastRow + 1) : -1);
        makeBands(p, listing);
        makePages(p);
        return p;
    }

    /// Whether row r shows anything in the printed columns, and whether it shows a number.
    static std::pair<bool, bool> rowShows(const SheetPlan& p, int r) {
        bool any = false, number = false;
        const Sheet& s = *p.sheet;
        for (int c : p.columns) {
            const Cell& cell = s.cell(r, c);
            if (showsSomething(cell) && p.formatOf.count({r, c})) {
                any = true;
                number = number || isNumberCell(cell);
            }
        }
        if (!any)
            for (const Range& m : s.merges())
                if (m.row1 == r && std::binary_search(p.columns.begin(), p.columns.end(), m.col1)) any = true;
        return {any, number};
    }

    /// The tables down the sheet. A listing is one, headed by its frozen rows (`listingHeader`;
    /// -1 for a table sheet). On a table sheet the runs of rows between empty rows are blocks; a
    /// table starts at a block without numbers followed by one with numbers (its title), or at a
    /// block of numbers right after another, and takes the rows up to the next table. Its
    /// heading rows are those above its first number, down to the last with a rule under it.
    void makeUnits(SheetPlan& p, int listingHeader) const {
        if (p.lastRow < 0) return;
        auto capped = [&](SheetPlan::RowUnit u) {
            double h = 0;
            for (int r = u.first; r < u.headerEnd; ++r) h += p.height[static_cast<std::size_t>(r)];
            // Headings that would fill most of a page are printed once, like any other rows.
            if (h * p.scale > usableHeight() / 3) u.headerEnd = u.first;
            return u;
        };
        if (listingHeader >= 0) {
            p.units.push_back(capped({0, p.lastRow, listingHeader}));
            return;
        }
        struct Block {
            int first, last;
            bool numbers;
        };
        std::vector<Block> blocks;
        for (int r = 0; r <= p.lastRow; ++r) {
            const auto [any, number] = rowShows(p, r);
            if (!any) continue;
            if (!blocks.empty() && blocks.back().last == r - 1) {
                blocks.back().last = r;
                blocks.back().numbers = blocks.back().numbers || number;
            } else {
                blocks.push_back({r, r, number});
            }
        }
        std::vector<int> starts;
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            const bool title = !blocks[b].numbers && b + 1 < blocks.size() && blocks[b + 1].numbers;
            const bool nextTable = blocks[b].numbers && b > 0 && blocks[b - 1].numbers;
            if (b == 0) starts.push_back(0);
            else if (title || nextTable) starts.push_back(blocks[b].first);
        }
        if (starts.empty()) starts.push_back(0);
        for (std::size_t u = 0; u < starts.size(); ++u) {
            SheetPlan::RowUnit unit{starts[u], u + 1 < starts.size() ? starts[u + 1] - 1 : p.lastRow, starts[u]};
            int firstNumber = -1;
            for (int r = unit.first; r <= unit.last && firstNumber < 0; ++r)
                if (rowShows(p, r).second) firstNumber = r;
            int ruled = -1;
            for (const auto& [pos, id] : p.formatOf)
                if (pos.first >= unit.first && pos.first < firstNumber &&
                    std::binary_search(p.columns.begin(), p.columns.end(), pos.second) &&
                    formats_.at(id).borderBottom.value_or(BorderStyle::None) != BorderStyle::None)
                    ruled = std::max(ruled, pos.first);
            unit.headerEnd = ruled >= 0 ? ruled + 1 : firstNumber >= 0 ? firstNumber : unit.first;
            p.units.push_back(capped(unit));
        }
    }


    /// Paper has no cell to click for the rest of a number or a heading: a column grows to show
    /// its numbers whole, and texts that cannot run on into an empty neighbour up to a limit.
    void widenToFit(SheetPlan& p) {
        const Sheet& s = *p.sheet;
        const double textLimit = columnPoints(30);
        std::map<int, QFontMetricsF> metrics;
        for (const auto& [pos, id] : p.formatOf) {
            const Cell& cell = s.cell(pos.first, pos.second);
            if (cell.kind == CellKind::Empty || mergeAt(s, pos.first, pos.second)) continue;
            const CellFormat& f = formats_.at(id);
            double limit = 1e9;
            if (cell.kind == CellKind::Text) {
                if (f.wrap.value_or(false)) continue;
                const auto next = std::upper_bound(p.columns.begin(), p.columns.end(), pos.second);
                // A listing's heading is shown whole: its band may end after it, and a white
                // heading on a coloured fill cannot run on into the white page.
                const bool heading = pos.first < s.frozen().first;
                if (!heading && (next == p.columns.end() || s.cell(pos.first, *next).kind == CellKind::Empty)) continue;
                limit = textLimit;
            }
            auto m = metrics.find(id);
            if (m == metrics.end()) m = metrics.emplace(id, QFontMetricsF(fontOf(f, 1), device_)).first;
            const double need = m->second.horizontalAdvance(shownText(cell, f)) / kUnit + 2 * kCellPadding + 1;
            double& w = p.width[pos.second];
            w = std::max(w, std::min(need, limit));
        }
    }

    /// Rows of wrapped texts grow to show every line (a merge over one row included).
    void growWrappedRows(SheetPlan& p) {
        const Sheet& s = *p.sheet;
        for (const auto& [pos, id] : p.formatOf) {
            const CellFormat& f = formats_.at(id);
            const Cell& cell = s.cell(pos.first, pos.second);
            if (!f.wrap.value_or(false) || cell.kind != CellKind::Text) continue;
            const Range* merge = mergeAt(s, pos.first, pos.second);
            if (merge && (merge->row1 != merge->row2 || merge->row1 != pos.first || merge->col1 != pos.second)) continue;
            double w = 0;
            for (int c = merge ? merge->col1 : pos.second; c <= (merge ? merge->col2 : pos.second); ++c)
                w += p.width.count(c) ? p.width[c] : 0;
            const QFontMetricsF m(fontOf(f, 1), device_);
            const QRectF need = m.boundingRect(QRectF(0, 0, (w - 2 * kCellPadding) * kUnit, 1e6),
                                               Qt::TextWordWrap, shownText(cell, f));
            double& h = p.height[static_cast<std::size_t>(pos.first)];
            h = std::max(h, need.height() / kUnit + 2);
        }
    }

    /// Whether columns a and b (b printed right after a) must stay on one band: a merged
    /// heading spans both, or b holds the standard error of a's estimate.
    bool belongTogether(const SheetPlan& p, int a, int b) const {
        const Sheet& s = *p.sheet;
        for (const Range& m : s.merges())
            if (m.col1 <= a && m.col2 >= b) return true;
        for (const SheetPlan::RowUnit& u : p.units)
            for (int r = u.first; r < u.headerEnd; ++r) {
                const Cell& heading = s.cell(r, b);
                if (heading.kind == CellKind::Text && !heading.text.empty() &&
                    headsStandardErrorOf(heading.text, s.cell(r, a).kind == CellKind::Text ? s.cell(r, a).text : ""))
                    return true;
            }
        return false;
    }

    /// The columns that label the rows of a block, which a further band of it repeats: for a
    /// listing, the frozen columns and the sheet's print-title columns; for a table, its
    /// print-title columns, else the columns before its first merged heading, else its first.
    std::vector<int> rowLabels(const SheetPlan& p, const std::vector<int>& block, bool listing) const {
        const Sheet& s = *p.sheet;
        std::vector<int> labels;
        auto isTitle = [&](int c) {
            const auto& t = s.printTitleColumns();
            return std::find(t.begin(), t.end(), c) != t.end();
        };
        for (int c : block)
            if (isTitle(c) || (listing && c < s.frozen().second)) labels.push_back(c);
        if (listing || !labels.empty()) return labels;
        int firstMerged = block.back() + 1;
        for (const Range& m : s.merges())
            if (m.col1 < m.col2 && m.col2 >= block.front() && m.col1 <= block.back())
                firstMerged = std::min(firstMerged, std::max(m.col1, block.front()));
        for (int c : block)
            if (c < firstMerged) labels.push_back(c);
        if (labels.empty()) labels.push_back(block.front());
        return labels;
    }

    /// Bands of columns. Blocks (a listing, or the tables between gap columns) go to bands
    /// whole while they fit; a block wider than a band is cut between columns that do not
    /// belong together, and each further piece starts with its row labels.
    void makeBands(SheetPlan& p, bool listing) const {
        const double room = usableWidth() / p.scale;
        auto widthOf = [&p](const std::vector<int>& cols) {
            double w = 0;
            for (int c : cols) w += p.width.at(c);
            return w;
        };
        struct Block {
            std::vector<int> gapBefore, columns;
        };
        std::vector<Block> blocks;
        std::vector<int> gap;
        for (int c : p.columns) {
            if (p.gaps.count(c)) {
                gap.push_back(c);
                continue;
            }
            if (blocks.empty() || !gap.empty()) blocks.push_back({gap, {}});
            gap.clear();
            blocks.back().columns.push_back(c);
        }

        // A block whose first column has no text below its headings goes on with the table to
        // its left (the weekly columns after a gap), whose row labels it takes.
        auto isHeading = [&p](int r) {
            for (const SheetPlan::RowUnit& u : p.units)
                if (r >= u.first && r < u.headerEnd) return true;
            return false;
        };
        std::vector<std::vector<int>> labelsOf;
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            bool rowsNamed = k == 0 || listing;
            for (int r = 0; r <= p.lastRow && !rowsNamed; ++r) {
                const Cell& c = p.sheet->cell(r, blocks[k].columns.front());
                rowsNamed = c.kind == CellKind::Text && !c.text.empty() && !isHeading(r);
            }
            std::vector<int> labels = rowsNamed ? rowLabels(p, blocks[k].columns, listing) : labelsOf.back();
            labelsOf.push_back(labels);
        }

        std::vector<int> band;
        double used = 0;
        bool own = false;  // the band holds more than repeated labels
        auto flush = [&] {
            if (!band.empty()) p.bands.push_back(band);
            band.clear();
            used = 0;
            own = false;
        };
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            const Block& block = blocks[k];
            std::vector<int> labels = labelsOf[k];
            // Labels wider than half a page are printed once, in the first band.
            if (widthOf(labels) > room / 2) labels.clear();
            // A new band for the first piece of a block repeats the labels that stand before it.
            auto startBand = [&](int before) {
                flush();
                for (int c : labels)
                    if (c < before) {
                        band.push_back(c);
                        used += p.width.at(c);
                    }
            };
            const double w = widthOf(block.columns), gw = widthOf(block.gapBefore);
            if (!band.empty() && used + gw + w <= room) {
                band.insert(band.end(), block.gapBefore.begin(), block.gapBefore.end());
                band.insert(band.end(), block.columns.begin(), block.columns.end());
                used += gw + w;
                own = true;
                continue;
            }
            startBand(block.columns.front());
            if (used + w <= room) {
                band.insert(band.end(), block.columns.begin(), block.columns.end());
                used += w;
                own = true;
                continue;
            }
            std::vector<std::vector<int>> groups;
            for (std::size_t i = 0; i < block.columns.size(); ++i) {
                if (i == 0 || !belongTogether(p, block.columns[i - 1], block.columns[i])) groups.emplace_back();
                groups.back().push_back(block.columns[i]);
            }
            for (const std::vector<int>& g : groups) {
                const double gw2 = widthOf(g);
                if (own && used + gw2 > room) startBand(g.front());
                band.insert(band.end(), g.begin(), g.end());
                used += gw2;
                own = true;
            }
        }
        flush();
        if (p.bands.empty()) p.bands.emplace_back();
    }

    double chartHeight(const Sheet& s, const BarChart& c) const {
        double h = 0;
        for (int r = c.placement.row1; r <= c.placement.row2; ++r) h += s.rowHeight(r).value_or(kDefaultRowHeight);
        return std::min(h, usableHeight());
    }

    void makePages(SheetPlan& p) const {
        const double room = usableHeight() / p.scale;
        auto heightOf = [&p](int first, int last) {
            double h = 0;
            for (int r = first; r <= last; ++r) h += p.height[static_cast<std::size_t>(r)];
            return h;
        };
        for (std::size_t b = 0; b < p.bands.size(); ++b) {
            SheetPlan::Page page{static_cast<int>(b), {}, {}};
            double used = 0;
            auto newPage = [&] {
                p.pages.push_back(page);
                page = {static_cast<int>(b), {}, {}};
                used = 0;
            };
            for (const SheetPlan::RowUnit& u : p.units) {
                // A table that fits a page is not split over two.
                const double uh = heightOf(u.first, u.last);
                if (!page.rows.empty() && used + uh > room && uh <= room) newPage();
                for (int r = u.first; r <= u.last; ++r) {
                    const double h = p.height[static_cast<std::size_t>(r)];
                    if (!page.rows.empty() && used + h > room) {
                        if (!rowShows(p, r).first) continue;  // no empty row at the top of a page
                        newPage();
                        if (r >= u.headerEnd)
                            for (int hr = u.first; hr < u.headerEnd; ++hr) {
                                page.rows.push_back(hr);
                                used += p.height[static_cast<std::size_t>(hr)];
                            }
                    }
                    page.rows.push_back(r);
                    used += h;
                }
            }
            p.pages.push_back(page);
        }
        // The charts follow the cells: beside each other while they fit the width, below each
        // other while they fit the height, then on new pages.
        double usedHeight = 0;
        for (int r : p.pages.back().rows) usedHeight += p.height[static_cast<std::size_t>(r)] * p.scale;
        if (p.pages.back().rows.empty()) usedHeight = -kChartGap;
        double lineWidth = usableWidth() + 1, lineHeight = 0;
        for (const BarChart& c : p.sheet->charts()) {
            if (c.series.empty()) continue;
            const double w = chartWidth(c), h = chartHeight(*p.sheet, c);
            if (lineWidth + kChartGap + w > usableWidth()) {
                usedHeight += lineHeight + kChartGap;
                lineWidth = -kChartGap;
                lineHeight = 0;
                if (usedHeight + h > usableHeight()) {
                    p.pages.push_back({static_cast<int>(p.bands.size()) - 1, {}, {}});
                    usedHeight = 0;
                }
            }
            p.pages.back().charts.push_back(&c);
            lineWidth += kChartGap + w;
            lineHeight = std::max(lineHeight, h);
        }
        if (p.pages.empty()) p.pages.push_back({});
    }

    /// A chart is as wide as the columns it covers, but two charts side by side share a page.
    double chartWidth(const BarChart& c) const {
        const double w = columnPoints(kDefaultColumnWidth) * (c.placement.col2 - c.placement.col1 + 1);
        return std::min(w, (usableWidth() - kChartGap) / 2);
    }

    static const Range* mergeAt(const Sheet& s, int row, int col) {
        for (const Range& m : s.merges())
            if (m.contains(row, col)) return &m;
        return nullptr;
    }

    const CellFormat& formatAt(const SheetPlan& p, int row, int col) const {
        const auto it = p.formatOf.find({row, col});
        return formats_.at(it == p.formatOf.end() ? 0 : it->second);
    }

    void drawPage(const SheetPlan& p, const SheetPlan::Page& page) {
        const Sheet& s = *p.sheet;
        const double k = kUnit * p.scale;
        const std::vector<int>& band = p.bands.at(static_cast<std::size_t>(page.band));
        std::map<int, double> x, y;
        double at = kMargin * kUnit;
        for (int c : band) {
            x[c] = at;
            at += p.width.at(c) * k;
        }
        at = kMargin * kUnit;
        for (int r : page.rows) {
            y[r] = at;
            at += p.height[static_cast<std::size_t>(r)] * k;
        }
        const double bottom = at;
        auto cellRect = [&](int r, int c) {
            return QRectF(x.at(c), y.at(r), p.width.at(c) * k, p.height[static_cast<std::size_t>(r)] * k);
        };
        // The rectangle of a merge over the rows and columns shown on this page.
        auto mergeRect = [&](const Range& m) {
            QRectF rect;
            for (int r : page.rows)
                for (int c : band)
                    if (m.contains(r, c)) rect = rect.united(cellRect(r, c));
            return rect;
        };

        // Fills first, so that texts running on and borders lie over them.
        for (int r : page.rows)
            for (int c : band) {
                const CellFormat& f = formatAt(p, r, c);
                if (f.fillColor) painter_->fillRect(cellRect(r, c), rgb(*f.fillColor));
            }
        for (int r : page.rows)
            for (int c : band) {
                const Cell& cell = s.cell(r, c);
                const Range* merge = mergeAt(s, r, c);
                if (merge) {
                    // Drawn once, at the first cell of the merge this page shows.
                    const QRectF rect = mergeRect(*merge);
                    if (std::abs(rect.left() - x.at(c)) > 1e-6 || std::abs(rect.top() - y.at(r)) > 1e-6) continue;
                    const Cell& tl = s.cell(merge->row1, merge->col1);
                    drawText(tl, formatAt(p, merge->row1, merge->col1), rect, rect, p.scale);
                    continue;
                }
                if (cell.kind == CellKind::Empty) continue;
                const CellFormat& f = formatAt(p, r, c);
                QRectF rect = cellRect(r, c), room = rect;
                // A text that does not wrap runs on into the empty cells to its right.
                const HAlign h = f.hAlign.value_or(HAlign::General);
                if (cell.kind == CellKind::Text && !f.wrap.value_or(false) && (h == HAlign::General || h == HAlign::Left)) {
                    auto it = std::find(band.begin(), band.end(), c);
                    for (++it; it != band.end(); ++it) {
                        if (s.cell(r, *it).kind != CellKind::Empty || mergeAt(s, r, *it)) break;
                        room.setRight(cellRect(r, *it).right());
                    }
                    if (it == band.end()) room.setRight((kPageWidth - kMargin) * kUnit);
                }
                drawText(cell, f, rect, room, p.scale);
            }
        // Data listings (the sheets with frozen panes) have no rules of their own; faint lines
        // keep a long row readable across the page.
        if (s.frozen() != std::pair<int, int>{0, 0} && !page.rows.empty() && !band.empty()) {
            QPen grid(QColor(0xD0, 0xD0, 0xD0));
            grid.setWidthF(0.25 * kUnit);
            painter_->setPen(grid);
            const QRectF all = cellRect(page.rows.front(), band.front()).united(cellRect(page.rows.back(), band.back()));
            for (int r : page.rows) painter_->drawLine(cellRect(r, band.front()).bottomLeft(), QPointF(all.right(), cellRect(r, band.front()).bottom()));
            for (int c : band) painter_->drawLine(cellRect(page.rows.front(), c).topRight(), QPointF(cellRect(page.rows.front(), c).right(), all.bottom()));
            painter_->drawLine(all.topLeft(), all.topRight());
            painter_->drawLine(all.topLeft(), all.bottomLeft());
        }
        for (int r : page.rows)
            for (int c : band) drawBorders(formatAt(p, r, c), cellRect(r, c), p.scale);

        // Charts below the cells, in rows of pictures.
        double cy = page.rows.empty() ? kMargin * kUnit : bottom + kChartGap * kUnit;
        double cx = kMargin * kUnit, lineHeight = 0;
        for (const BarChart* c : page.charts) {
            const double w = chartWidth(*c) * kUnit, h = chartHeight(s, *c) * kUnit;
            if (cx > kMargin * kUnit && cx + w > (kPageWidth - kMargin) * kUnit) {
                cx = kMargin * kUnit;
                cy += lineHeight + kChartGap * kUnit;
                lineHeight = 0;
            }
            drawBarChart(s, *c, QRectF(cx, cy, w, h));
            cx += w + kChartGap * kUnit;
            lineHeight = std::max(lineHeight, h);
        }
        if (page.rows.empty() && page.charts.empty() && s.cells().empty()) {
            painter_->setFont(fontOf(CellFormat{}, 1));
            painter_->setPen(Qt::black);
            painter_->drawText(QPointF(kMargin * kUnit, (kMargin + 12) * kUnit), "This sheet is empty.");
        }
    }

    /// A cell's text in rect, aligned as its format says; `room` is where it may show (wider
    /// than rect for a text that runs on).
    void drawText(const Cell& cell, const CellFormat& f, const QRectF& rect, const QRectF& room, double scale) {
        const QString text = shownText(cell, f);
        if (text.isEmpty()) return;
        const double pad = kCellPadding * kUnit * scale;
        int flags = 0;
        switch (f.hAlign.value_or(HAlign::General)) {
            case HAlign::General: flags |= isNumberCell(cell) ? Qt::AlignRight : Qt::AlignLeft; break;
            case HAlign::Left: flags |= Qt::AlignLeft; break;
            case HAlign::Center: flags |= Qt::AlignHCenter; break;
            case HAlign::Right: flags |= Qt::AlignRight; break;
        }
        switch (f.vAlign.value_or(VAlign::Bottom)) {
            case VAlign::Bottom: flags |= Qt::AlignBottom; break;
            case VAlign::Center: flags |= Qt::AlignVCenter; break;
            case VAlign::Top: flags |= Qt::AlignTop; break;
        }
        if (f.wrap.value_or(false)) flags |= Qt::TextWordWrap;
        QRectF box = rect.adjusted(pad, pad / 2, -pad, -pad / 2);
        if (room.right() > rect.right()) box.setRight(room.right() - pad);
        painter_->save();
        painter_->setClipRect(room);
        painter_->setFont(fontOf(f, scale));
        painter_->setPen(f.fontColor ? rgb(*f.fontColor) : QColor(Qt::black));
        painter_->drawText(box, flags, text);
        painter_->restore();
    }

    void drawBorders(const CellFormat& f, const QRectF& r, double scale) {
        auto line = [&](std::optional<BorderStyle> b, QPointF from, QPointF to, QPointF inward) {
            if (!b || *b == BorderStyle::None) return;
            const double widths[] = {0, 0.5, 1.0, 1.5, 0.5};
            QPen pen(Qt::black);
            pen.setWidthF(widths[static_cast<int>(*b)] * kUnit * scale);
            painter_->setPen(pen);
            painter_->drawLine(from, to);
            if (*b == BorderStyle::Double) {
                const QPointF step = inward * (1.2 * kUnit * scale);
                painter_->drawLine(from + step, to + step);
            }
        };
        line(f.borderTop, r.topLeft(), r.topRight(), {0, 1});
        line(f.borderBottom, r.bottomLeft(), r.bottomRight(), {0, -1});
        line(f.borderLeft, r.topLeft(), r.bottomLeft(), {1, 0});
        line(f.borderRight, r.topRight(), r.bottomRight(), {-1, 0});
    }

    QString cellShown(const Sheet& s, int row, int col) const {
        const Cell& c = s.cell(row, col);
        return shownText(c, s.formatAt(row, col));
    }

    /// A column chart in rect: title, value axis with its limits and number format, bars of
    /// every series per category, legend below. An empty data cell gets no bar.
    void drawBarChart(const Sheet& s, const BarChart& chart, const QRectF& rect) {
        static const QColor palette[] = {QColor(0x44, 0x72, 0xC4), QColor(0xED, 0x7D, 0x31), QColor(0xA5, 0xA5, 0xA5),
                                         QColor(0xFF, 0xC0, 0x00), QColor(0x5B, 0x9B, 0xD5), QColor(0x70, 0xAD, 0x47)};
        QPainter& g = *painter_;
        g.save();
        g.setClipRect(rect.adjusted(-kUnit, -kUnit, kUnit, kUnit));
        QPen frame(QColor(0xBF, 0xBF, 0xBF));
        frame.setWidthF(0.5 * kUnit);
        g.setPen(frame);
        g.drawRect(rect);

        auto valuesOf = [&](const Range& r) {
            std::vector<const Cell*> out;
            for (int row = r.row1; row <= r.row2; ++row)
                for (int col = r.col1; col <= r.col2; ++col) out.push_back(&s.cell(row, col));
            return out;
        };
        std::vector<QString> categories;
        for (int row = chart.categories.row1; row <= chart.categories.row2; ++row)
            for (int col = chart.categories.col1; col <= chart.categories.col2; ++col)
                categories.push_back(cellShown(s, row, col));
        std::vector<std::vector<const Cell*>> series;
        std::vector<QString> names;
        double low = 0, high = 0;
        for (const BarChart::Series& ser : chart.series) {
            series.push_back(valuesOf(ser.values));
            names.push_back(ser.nameCell ? cellShown(s, ser.nameCell->first, ser.nameCell->second) : qs(ser.name));
            for (const Cell* c : series.back())
                if (isNumberCell(*c) && std::isfinite(c->number)) {
                    low = std::min(low, c->number);
                    high = std::max(high, c->number);
                }
        }
        std::size_t count = categories.size();
        for (const auto& v : series) count = std::max(count, v.size());
        low = chart.axisMin.value_or(low);
        high = chart.axisMax.value_or(high);
        if (!(high > low)) high = low + 1;

        const double pad = 6 * kUnit;
        QRectF area = rect.adjusted(pad, pad, -pad, -pad);
        const QString title = chart.titleCell ? cellShown(s, chart.titleCell->first, chart.titleCell->second) : qs(chart.title);
        if (!title.trimmed().isEmpty()) {
            CellFormat tf;
            tf.fontSize = chart.titleFontSize;
            tf.bold = true;
            g.setFont(fontOf(tf, 1));
            g.setPen(Qt::black);
            const QRectF box = g.boundingRect(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, title);
            g.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, title);
            area.setTop(box.bottom() + pad);
        }
        CellFormat small;
        small.fontSize = 8;
        const QFont font = fontOf(small, 1);
        g.setFont(font);
        const QFontMetricsF m(font, device_);

        // Legend: swatches and names at the bottom, in as many centred rows as the names need
        // (long series names would otherwise run past the chart's frame).
        if (chart.legendAtBottom && !names.empty()) {
            const double sw = m.height() * 0.7, gap = m.height() * 0.6;
            auto entryWidth = [&](std::size_t i) { return sw + gap / 2 + m.horizontalAdvance(names[i]) + gap; };
            std::vector<std::pair<std::size_t, std::size_t>> lines;  // first entry and end of each row
            for (std::size_t i = 0; i < names.size();) {
                std::size_t end = i + 1;
                double width = entryWidth(i);
                while (end < names.size() && width + entryWidth(end) <= area.width()) width += entryWidth(end++);
                lines.push_back({i, end});
                i = end;
            }
            double ly = area.bottom() - m.height() * static_cast<double>(lines.size());
            area.setBottom(ly - pad / 2);
            for (const auto& [from, end] : lines) {
                double total = 0;
                for (std::size_t i = from; i < end; ++i) total += entryWidth(i);
                double lx = area.center().x() - total / 2;
                for (std::size_t i = from; i < end; ++i) {
                    g.fillRect(QRectF(lx, ly + (m.height() - sw) / 2, sw, sw), palette[i % 6]);
                    lx += sw + gap / 2;
                    g.setPen(Qt::black);
                    g.drawText(QRectF(lx, ly, m.horizontalAdvance(names[i]) + 1, m.height()),
                               Qt::AlignLeft | Qt::AlignVCenter, names[i]);
                    lx += m.horizontalAdvance(names[i]) + gap;
                }
                ly += m.height();
            }
        }

        // value axis ticks at a round step, labelled in the axis number format.
        const double raw = (high - low) / 5;
        const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
        double step = magnitude;
        for (double f : {1.0, 2.0, 2.5, 5.0, 10.0})
            if (f * magnitude >= raw) {
                step = f * magnitude;
                break;
            }
        const std::string format = chart.axisNumberFormat.empty() ? "General" : chart.axisNumberFormat;
        std::vector<std::pair<double, QString>> ticks;
        for (double t = std::ceil(low / step - 1e-9) * step; t <= high + step * 1e-9; t += step)
            ticks.push_back({t, qs(formatNumber(std::abs(t) < step * 1e-9 ? 0 : t, format))});
        double labelWidth = 0;
        for (const auto& t : ticks) labelWidth = std::max(labelWidth, m.horizontalAdvance(t.second));

        // Category labels below the plot, turned upright when they do not fit side by side.
        double catWidth = 0;
        for (const QString& c : categories) catWidth = std::max(catWidth, m.horizontalAdvance(c));
        // Half a label's height above the plot keeps the top tick's label clear of the title.
        QRectF plot = area.adjusted(labelWidth + pad / 2, m.height() / 2, 0, 0);
        const double slot = count ? plot.width() / static_cast<double>(count) : plot.width();
        const bool upright = catWidth > slot * 0.95;
        plot.setBottom(area.bottom() - (upright ? catWidth : m.height()) - pad / 3);
        if (plot.height() <= 0 || plot.width() <= 0) {
            g.restore();
            return;
        }
        auto yOf = [&](double v) { return plot.bottom() - (std::clamp(v, low, high) - low) / (high - low) * plot.height(); };

        g.setPen(Qt::black);
        for (const auto& [t, label] : ticks) {
            const double ty = yOf(t);
            g.drawText(QRectF(area.left(), ty - m.height() / 2, labelWidth, m.height()), Qt::AlignRight | Qt::AlignVCenter, label);
            if (chart.majorGridlines) {
                QPen grid(QColor(0xD9, 0xD9, 0xD9));
                grid.setWidthF(0.5 * kUnit);
                g.setPen(grid);
                g.drawLine(QPointF(plot.left(), ty), QPointF(plot.right(), ty));
                g.setPen(Qt::black);
            }
        }
        const double base = yOf(chart.barsFromAxisMin ? low : std::clamp(0.0, low, high));
        const double groupWidth = slot * 0.6;
        const double barWidth = series.empty() ? 0 : groupWidth / static_cast<double>(series.size());
        for (std::size_t i = 0; i < count; ++i) {
            const double left = plot.left() + slot * static_cast<double>(i) + (slot - groupWidth) / 2;
            for (std::size_t k = 0; k < series.size(); ++k) {
                if (i >= series[k].size()) continue;
                const Cell& c = *series[k][i];
                if (!isNumberCell(c) || !std::isfinite(c.number)) continue;
                const double top = yOf(c.number);
                g.fillRect(QRectF(QPointF(left + barWidth * static_cast<double>(k), std::min(top, base)),
                                  QPointF(left + barWidth * static_cast<double>(k + 1), std::max(top, base))),
                           palette[k % 6]);
            }
            if (i < categories.size()) {
                g.setPen(Qt::black);
                const double cx = plot.left() + slot * (static_cast<double>(i) + 0.5);
                if (upright) {
                    g.save();
                    g.translate(cx, plot.bottom() + pad / 3);
                    g.rotate(-90);
                    g.drawText(QRectF(-catWidth, -m.height() / 2, catWidth, m.height()), Qt::AlignRight | Qt::AlignVCenter,
                               categories[i]);
                    g.restore();
                } else {
                    g.drawText(QRectF(cx - slot / 2, plot.bottom() + pad / 3, slot, m.height()), Qt::AlignHCenter | Qt::AlignTop,
                               categories[i]);
                }
            }
        }
        QPen axis(QColor(0x80, 0x80, 0x80));
        axis.setWidthF(0.75 * kUnit);
        g.setPen(axis);
        g.drawLine(QPointF(plot.left(), base), QPointF(plot.right(), base));
        g.drawLine(QPointF(plot.left(), plot.top()), QPointF(plot.left(), plot.bottom()));
        g.restore();
    }

    void drawFooter(const std::string& sheetName, int number, int total) {
        CellFormat f;
        f.fontSize = 8;
        painter_->setFont(fontOf(f, 1));
        painter_->setPen(QColor(0x59, 0x59, 0x59));
        const QRectF box(kMargin * kUnit, (kPageHeight - kMargin - kFooterHeight / 2) * kUnit, usableWidth() * kUnit,
                         kFooterHeight * kUnit);
        painter_->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, qs(sheetName));
        painter_->drawText(box, Qt::AlignRight | Qt::AlignVCenter,
                           QString("Page %1 of %2").arg(number).arg(total));
    }

    const Workbook& book_;
    const std::string& path_;
    const std::string& file_;
    std::vector<std::string>& log_;
    FormatTable formats_;
    QPaintDevice* device_ = nullptr;
    QPainter* painter_ = nullptr;
};

}  // namespace

}  // namespace kestrum::output

void kestrumWritePdf(const kestrum::output::Workbook& book, const std::string& path, const std::string& file,
                     std::vector<std::string>& log) {
    using kestrum::output::PdfWriter;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        PdfWriter(book, path, file, log).write();
        return;
    }
    if (QCoreApplication::instance() != nullptr)
        throw kestrum::output::WriteError(path, "a PDF needs Qt's GUI application, and this program runs without it");
    // A batch run has no application object; fonts and painting need one, and the offscreen
    // platform needs no display (the option wins over QT_QPA_PLATFORM).
    static char name[] = "kestrum", option[] = "-platform", platform[] = "offscreen";
    static char* argv[] = {name, option, platform, nullptr};
    int argc = 3;
    QGuiApplication app(argc, argv);
    PdfWriter(book, path, file, log).write();
}
