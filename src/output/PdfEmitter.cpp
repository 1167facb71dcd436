// The PDF emitter: every sheet of the workbook model printed as pages of one PDF through
// QPdfWriter and QPainter (Qt GUI, no widgets; it runs on the offscreen platform of a batch).
//
// Each sheet is laid out as a spreadsheet program prints it: A4 landscape, cells with their
// number formats, fonts, alignment, fills and borders, merged cells as one cell, texts running
// on into empty cells to their right, wrapped texts making their row as high as they need. A
// sheet wider than a page is shrunk down to kMinScale and then split into bands of columns;
// the frozen columns start every band, and the header rows (the frozen rows, or the title and
// heading rows above a table's first number) start every page. Bar charts are drawn as pictures
// after the cells; the columns that only hold their data are left out of the printed cells,
// since the picture shows them. A footer names the sheet and the page. This unit is a library of
// its own, which writePdf loads at the first PDF.
#include "Emitters.h"

#include <algorithm>
#include <cmath>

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

#ifndef KESTRUM_VERSION
#define KESTRUM_VERSION "0.0.0"
#endif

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

/// What a cell shows: its text or its number in the cell's number format.
QString shownText(const Cell& cell, const CellFormat& f) {
    switch (cell.kind) {
        case CellKind::Empty: return {};
        case CellKind::Text: return qs(cell.text);
        case CellKind::Integer:
        case CellKind::Number: return qs(formatNumber(cell.number, f.numberFormat.value_or("General")));
    }
    return {};
}

bool isNumberCell(const Cell& c) { return c.kind == CellKind::Integer || c.kind == CellKind::Number; }

/// A sheet laid out for printing: the columns and rows it prints with their sizes in points
/// at scale 1, the header rows and frozen columns, the bands of columns and the scale.
struct SheetPlan {
    const Sheet* sheet = nullptr;
    std::map<std::pair<int, int>, int> formatOf;  // cell -> format id
    std::vector<int> columns;                     // printed columns, in order
    std::map<int, double> width;                  // points, by column
    std::vector<double> height;                   // points, by row 0..lastRow
    int lastRow = -1;
    int headerRows = 0;                           // rows 0 .. headerRows-1 start every page
    int frozenColumns = 0;
    double scale = 1;
    std::vector<std::vector<int>> bands;          // columns of each band
    struct Page {
        int band = 0;
        std::vector<int> rows;                    // header rows, then body rows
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
        pdf.setCreator("Kestrum " KESTRUM_VERSION);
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
        for (int c = 0; c <= lastCol; ++c) {
            const auto it = onlyChartData.find(c);
            if (it != onlyChartData.end() && it->second) continue;
            p.columns.push_back(c);
            p.width[c] = columnPoints(sheet.columnWidth(c).value_or(kDefaultColumnWidth));
        }
        for (int r = 0; r <= p.lastRow; ++r) p.height.push_back(sheet.rowHeight(r).value_or(kDefaultRowHeight));
        widenToFit(p);
        growWrappedRows(p);

        // Header rows: the frozen rows; else the rows above the first number, down to the last
        // of them that has a rule under it (the headings, not a first block's label).
        p.frozenColumns = std::min(sheet.frozen().second, lastCol + 1);
        p.headerRows = sheet.frozen().first;
        if (p.headerRows == 0) {
            int firstNumber = -1;
            for (const auto& [pos, cell] : sheet.cells())
                if (isNumberCell(cell) && p.formatOf.count(pos)) {
                    firstNumber = pos.first;
                    break;
                }
            int ruled = -1;
            for (const auto& [pos, id] : p.formatOf)
                if (pos.first < firstNumber && formats_.at(id).borderBottom.value_or(BorderStyle::None) != BorderStyle::None)
                    ruled = pos.first;
            p.headerRows = ruled >= 0 ? ruled + 1 : std::max(firstNumber, 0);
        }
        p.headerRows = std::min(p.headerRows, p.lastRow + 1);

        double total = 0;
        for (int c : p.columns) total += p.width[c];
        p.scale = total > 0 ? std::clamp(usableWidth() / total, kMinScale, 1.0) : 1;
        makeBands(p);
        double headerHeight = 0;
        for (int r = 0; r < p.headerRows; ++r) headerHeight += p.height[static_cast<std::size_t>(r)];
        // Headers that would fill most of a page are printed once, like any other rows.
        if (headerHeight * p.scale > usableHeight() / 3) p.headerRows = 0;
        makePages(p);
        return p;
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
                if (next == p.columns.end() || s.cell(pos.first, *next).kind == CellKind::Empty) continue;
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

    void makeBands(SheetPlan& p) const {
        const double room = usableWidth() / p.scale;
        std::vector<int> frozen, rest;
        for (int c : p.columns) (c < p.frozenColumns ? frozen : rest).push_back(c);
        double frozenWidth = 0;
        for (int c : frozen) frozenWidth += p.width.at(c);
        // Frozen columns wider than half a page are printed once, in the first band.
        if (frozenWidth > room / 2) {
            rest = p.columns;
            frozen.clear();
            frozenWidth = 0;
        }
        std::vector<int> band = frozen;
        double used = frozenWidth;
        for (int c : rest) {
            if (band.size() > frozen.size() && used + p.width.at(c) > room) {
                p.bands.push_back(band);
                band = frozen;
                used = frozenWidth;
            }
            band.push_back(c);
            used += p.width.at(c);
        }
        if (band.size() > frozen.size() || p.bands.empty()) p.bands.push_back(band);
    }

    double chartHeight(const Sheet& s, const BarChart& c) const {
        double h = 0;
        for (int r = c.placement.row1; r <= c.placement.row2; ++r) h += s.rowHeight(r).value_or(kDefaultRowHeight);
        return std::min(h, usableHeight());
    }

    void makePages(SheetPlan& p) const {
        const double room = usableHeight() / p.scale;
        double header = 0;
        for (int r = 0; r < p.headerRows; ++r) header += p.height[static_cast<std::size_t>(r)];
        for (std::size_t b = 0; b < p.bands.size(); ++b) {
            SheetPlan::Page page{static_cast<int>(b), {}, {}};
            double used = 0;
            auto startPage = [&] {
                page.rows.clear();
                for (int r = 0; r < p.headerRows; ++r) page.rows.push_back(r);
                used = header;
            };
            startPage();
            for (int r = p.headerRows; r <= p.lastRow; ++r) {
                const double h = p.height[static_cast<std::size_t>(r)];
                if (used + h > room && static_cast<int>(page.rows.size()) > p.headerRows) {
                    p.pages.push_back(page);
                    startPage();
                }
                page.rows.push_back(r);
                used += h;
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
