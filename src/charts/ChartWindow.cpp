// The chart window's frame: the look routines every chart uses, the chart control (one chart or
// four stacked inner charts), the chart buttons and option controls writing settings,
// and saving, copying and printing the chart. The charts themselves are in QualityCharts.cpp.
#include "ChartWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <stdexcept>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QIcon>
#include <QImageWriter>
#include <QPixmap>
#include <QLegend>
#include <QLegendMarker>
#include <QFontMetrics>
#include <QMessageBox>
#include <QMimeData>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPolygonF>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QResizeEvent>
#include <QScatterSeries>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSvgGenerator>
#include <QToolButton>
#include <QToolTip>
#include <QCursor>
#include <QChart>
#include <QValueAxis>
#include <QXYSeries>

#include "ui_ChartWindow.h"
#include "charts/ReferenceCountry.h"

namespace kestrum::charts {

// ---------------------------------------------------------------------------------------------
// Look routines

namespace charting {

QColor ownColour() { return {255, 0, 0}; }
// The green is paler when otherRegion is true, so points of another region stay in the same hue
// family but recede; dhsColour does the same with its blue.
QColor igmeColour(bool otherRegion) { return otherRegion ? QColor(155, 217, 161) : QColor(84, 163, 49); }
QColor dhsColour(bool otherRegion) { return otherRegion ? QColor(132, 187, 253) : QColor(51, 74, 227); }
QColor hmdColour() { return {189, 189, 189}; }

// Source numbers count from 1. Zero and negative numbers are raised to 1 and take the first
// colour, and past twenty the palette starts again: 21 gives (21 - 1) % 20 = 0, the first colour
// once more, so the index can't leave the table.
QColor sourceColour(int n) {
    static const QColor colours[20] = {
        {0, 0, 128},    {36, 99, 154},   {0, 128, 128},   {144, 153, 70},  {117, 0, 0},
        {49, 130, 245}, {25, 225, 255},  {69, 239, 191},  {75, 180, 60},   {244, 212, 66},
        {216, 99, 67},  {180, 30, 145},  {230, 50, 240},  {169, 169, 169}, {212, 190, 250},
        {177, 216, 255}, {200, 250, 255}, {195, 255, 170}, {255, 190, 220}, {75, 25, 230}};
    const int i = ((std::max(n, 1) - 1) % 20);
    return colours[i];
}

// The comparison ignores case, but the cut is by length, so the rest keeps its own spelling. The
// result is limited to 100 characters when the prefix is empty or was removed; a text that doesn't
// begin with the prefix comes back whole. A blank after the prefix is not removed.
QString stripLeadingText(const QString& prefix, const QString& text) {
    if (prefix.isEmpty()) return text.left(100);
    if (text.left(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0) return text.mid(prefix.size(), 100);
    return text;
}

// Rounds up to a multiple of 25 below 100 and of 50 from 100 on: 60 gives 75, 99 gives 100, 101
// gives 150. A value already on a multiple stays as it is, so a point with that value touches the
// top of the axis, and 0 gives 0.
double roundAxisMaximum(double x) {
    if (x < 100) return std::ceil(x / 25) * 25;
    return std::ceil(x / 50) * 50;
}

// The bounds are exclusive: a rate of exactly 0.1 or a share of exactly 100 percent is left out,
// and so is an infinite share.
bool isPlottableNeoShare(double imr, double percent) {
    // Comparisons with a NaN are false, so an undefined share (zero denominator) is never drawn.
    return imr > 0.1 && percent > 0.1 && percent < 100;
}

// Both ends belong to the slice, so it holds last - first + 1 values: first 2 and last 5 divide
// the sum by 4. The range must hold at least one value, and an index outside the vector throws
// from at().
double meanOfSlice(const std::vector<double>& values, int first, int last) {
    double sum = 0;
    for (int i = first; i <= last; ++i) sum += values.at(static_cast<std::size_t>(i));
    return sum / (last - first + 1);
}

// Returns pairs of position and mean, only for positions whose whole window lies inside the data;
// nothing is averaged over a shortened window. With six values, n = 4 gives points at 3, 4 and 5,
// while n = 5 gives points at 2 and 3. A window of 2 or less means no smoothing, and a window
// longer than the data also gives no points.
std::vector<std::pair<int, double>> runningMeanPoints(const std::vector<double>& values, int n) {
    std::vector<std::pair<int, double>> points;
    if (n <= 2) return points;
    const int count = static_cast<int>(values.size());
    for (int p = 0; p < count; ++p) {
        // Even windows end at their position, so the last year before the survey is always
        // the last point; odd windows are centred.
        const int first = (n % 2 == 0) ? p - n + 1 : p - (n - 1) / 2;
        const int last = (n % 2 == 0) ? p : p + (n - 1) / 2;
        if (first < 0 || last >= count) continue;
        points.emplace_back(p, meanOfSlice(values, first, last));
    }
    return points;
}

// The setting alone is not enough: without a country code, or with one made of blanks, there is
// nothing to tell the country's other surveys by, so they count as switched off.
bool showOtherSurveys(const RunSettings& cs) {
    return cs.showOtherSurvey && !QString::fromStdString(cs.curCountryCode).trimmed().isEmpty();
}

// The fallback is returned just for a value that none of the cases names. None is a case of its
// own and gives no pointer at all, not the fallback.
PointerStyle markerStyleForCode(EstimateType code, PointerStyle def) {
    switch (code) {
        case EstimateType::Hmis: return PointerStyle::Star;
        case EstimateType::Others: return PointerStyle::DiagCross;
        case EstimateType::PopulationBased: return PointerStyle::Cross;
        case EstimateType::FullPregnancyHistory: return PointerStyle::LeftTriangle;
        case EstimateType::ReproductiveCalendar: return PointerStyle::RightTriangle;
        case EstimateType::FullBirthHistories: return PointerStyle::Triangle;
        case EstimateType::HouseholdDeaths: return PointerStyle::Rectangle;
        case EstimateType::SiblingHistories: return PointerStyle::Hexagon;
        case EstimateType::SummaryBirthHistories: return PointerStyle::Circle;
        case EstimateType::VitalRegistration: return PointerStyle::DownTriangle;
        case EstimateType::None: return PointerStyle::None;
    }
    return def;
}

// Starts by clearing the title and both properties, so a chart with titles switched off carries
// empty ones rather than none. The plain title is also kept in kestrumTitle, because setChartNotes
// later replaces the visible title with rich text; notes must therefore be set after the title.
void setChartTitle(QChart* chart, const QString& name, const RunSettings& cs) {
    chart->setTitle(QString());
    chart->setProperty("kestrumTitle", QString());
    chart->setProperty("kestrumNotes", QStringList());
    if (!cs.qcUseTitles) return;
    const QString country = QString::fromStdString(cs.currentCountry);
    // The joined text begins with the country by its making, so the country is cut off again and
    // the survey label remains, with its leading blank and at most 100 characters. The chart's own
    // name follows after a comma.
    chart->setTitle(stripLeadingText(country, country + " " + QString::fromStdString(cs.currentSurveyLabel)) +
                    ", " + name);
    QFont font = chart->titleFont();
    font.setPointSize(12);
    chart->setTitleFont(font);
    chart->setTitleBrush(Qt::black);
    chart->setProperty("kestrumTitle", chart->title());
}

// The notes go into the chart's title as smaller grey lines, since the title is the text area the
// chart lays out above its plot. The first line is taken from kestrumTitle and not from the
// visible title, so a second call does not stack notes on notes. Without a title the notes stand
// alone.
void setChartNotes(QChart* chart, const QStringList& notes) {
    chart->setProperty("kestrumNotes", notes);
    if (notes.isEmpty()) return;
    const QString title = chart->property("kestrumTitle").toString();
    QStringList lines;
    // The joined text is read as HTML, so a title or note with an ampersand or an angle bracket
    // must be escaped or part of it would vanish.
    if (!title.isEmpty()) lines << title.toHtmlEscaped();
    for (const QString& note : notes)
        lines << QString("<span style=\"font-size:9pt; color:#505050\">%1</span>").arg(note.toHtmlEscaped());
    chart->setTitle(lines.join("<br>"));
}

QStringList chartNotes(const QChart* chart) { return chart->property("kestrumNotes").toStringList(); }

// Gives the first axis of the wanted direction, or null when the chart has none yet or that axis
// is not a value axis; callers must test for null. Any side other than the bottom is looked up as
// vertical.
static QValueAxis* axisOf(QChart* chart, Qt::Alignment side) {
    const auto axes = chart->axes(side == Qt::AlignBottom ? Qt::Horizontal : Qt::Vertical);
    return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.first());
}

// Creates the two axes, so it must run once for a chart and before addSeries, which attaches a
// series to the axes present at that moment. A second call would add another pair of axes beside
// the first.
void basicFormat(QChart* chart, const QString& xtitle, const QString& ytitle) {
    chart->setBackgroundBrush(Qt::white);
    chart->setBackgroundRoundness(0);
    chart->setDropShadowEnabled(false);
    chart->setPlotAreaBackgroundVisible(false);
    chart->setAnimationOptions(QChart::NoAnimation);
    const std::pair<Qt::Alignment, QString> sides[] = {{Qt::AlignBottom, xtitle}, {Qt::AlignLeft, ytitle}};
    for (const auto& [side, title] : sides) {
        auto* axis = new QValueAxis(chart);
        axis->setTitleText(title);
        axis->setMinorTickCount(0);
        axis->setGridLineVisible(false);
        axis->setMinorGridLineVisible(false);
        axis->setLabelFormat("%.4g");
        chart->addAxis(axis, side);
    }
}

// Call it after the ticks are set, because the label format depends on them. With dynamic ticks
// closer than 1 apart, such as 0.25, the labels keep the "%.4g" of basicFormat; otherwise a format
// with a point gives two decimals and one without gives whole numbers.
void formatBottomAxisAndLegend(QChart* chart, const QString& format) {
    if (QValueAxis* bottom = axisOf(chart, Qt::AlignBottom)) {
        // "###" and "####" show whole numbers, unless the steps are finer (a chart without data
        // runs from 0 to 1): "0 0 0 1 1" would read as nonsense.
        const bool fineSteps = bottom->tickType() == QValueAxis::TicksDynamic && bottom->tickInterval() < 1;
        if (!fineSteps) bottom->setLabelFormat(format.contains('.') ? "%.2f" : "%.0f");
    }
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->setBackgroundVisible(false);
    // Each entry drawn as its series is: a short piece of the line in its pen (solid, dashed,
    // dotted) or the series' own pointer, so that lines of one colour can be told apart.
    chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
}

// Estimates the row's length as each name's width plus two font heights and 8 pixels for its
// marker and gaps. With a font height of 16, three names 100 pixels wide need 3 x (100 + 32 + 8) =
// 420 pixels, so the row stays at the bottom from a width of 460. The move goes one way: a legend
// already at the right is left there until something aligns it to the bottom again.
void fitLegend(QChart* chart, int width) {
    QLegend* legend = chart->legend();
    if (legend->alignment() != Qt::AlignBottom) return;
    // The legend at the bottom is one row, and the chart pack cuts every name short when the
    // row is too long; then the names are listed at the right instead, one a line.
    const QFontMetrics metrics(legend->font());
    int needed = 0;
    for (QLegendMarker* marker : legend->markers())
        if (!marker->label().isEmpty()) needed += metrics.horizontalAdvance(marker->label()) + 2 * metrics.height() + 8;
    if (needed > width - 40) legend->setAlignment(Qt::AlignRight);
}

// Draws the pointer on a transparent square that becomes the series' marker. Size 4 gives a square
// of 9 pixels, with shapes running from 0.5 to 8 around a middle of 4.5. The minimum of 3 keeps a
// picture to draw on even for size 0, and the style None gives that picture empty.
QImage pointerImage(PointerStyle style, const QColor& colour, int size, bool filled) {
    // The chart pack's pointer size is a half-width; the picture is 2 x size + 1 wide.
    const int side = std::max(2 * size + 1, 3);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (style == PointerStyle::None) return image;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QColor border = colour;
    p.setPen(QPen(border, 1));
    p.setBrush(filled ? QBrush(colour) : Qt::NoBrush);
    const double m = 0.5, s = side - 1.0, c = side / 2.0;
    QPolygonF poly;
    switch (style) {
        case PointerStyle::Circle: p.drawEllipse(QRectF(m, m, s - m, s - m)); break;
        case PointerStyle::Rectangle: p.drawRect(QRectF(m, m, s - m, s - m)); break;
        case PointerStyle::Triangle: poly << QPointF(c, m) << QPointF(s, s) << QPointF(m, s); break;
        case PointerStyle::DownTriangle: poly << QPointF(m, m) << QPointF(s, m) << QPointF(c, s); break;
        case PointerStyle::LeftTriangle: poly << QPointF(m, c) << QPointF(s, m) << QPointF(s, s); break;
        case PointerStyle::RightTriangle: poly << QPointF(m, m) << QPointF(s, c) << QPointF(m, s); break;
        case PointerStyle::Hexagon:
            for (int k = 0; k < 6; ++k) {
                const double a = M_PI / 3 * k;
                poly << QPointF(c + (c - m) * std::cos(a), c + (c - m) * std::sin(a));
            }
            break;
        // Ten corners 36 degrees apart, beginning at the top, alternate between the outer radius
        // and 45 percent of it, which makes five points. At size 4 the radii are 4 and 1.8.
        case PointerStyle::Star:
            for (int k = 0; k < 10; ++k) {
                const double a = -M_PI / 2 + M_PI / 5 * k;
                const double r = (k % 2 == 0) ? c - m : (c - m) * 0.45;
                poly << QPointF(c + r * std::cos(a), c + r * std::sin(a));
            }
            break;
        // The two crosses are strokes, not areas: they use a thicker pen, look the same filled or
        // hollow, and leave poly empty so that no polygon is drawn after the switch.
        case PointerStyle::Cross:
            p.setPen(QPen(colour, 1.5));
            p.drawLine(QPointF(c, m), QPointF(c, s));
            p.drawLine(QPointF(m, c), QPointF(s, c));
            break;
        case PointerStyle::DiagCross:
            p.setPen(QPen(colour, 1.5));
            p.drawLine(QPointF(m, m), QPointF(s, s));
            p.drawLine(QPointF(s, m), QPointF(m, s));
            break;
        case PointerStyle::None: break;
    }
    if (!poly.isEmpty()) p.drawPolygon(poly);
    return image;
}

// Transparency is a percentage, 0 for solid and 100 for invisible: 30 gives an alpha of 0.7.
// Values beyond that range are clamped, and an alpha the colour already had is replaced.
static QColor withTransparency(QColor colour, int transparency) {
    colour.setAlphaF(std::clamp(1.0 - transparency / 100.0, 0.0, 1.0));
    return colour;
}

// The marker size repeats the formula of pointerImage so that the picture is shown at its own
// width, 9 pixels for size 4; change both together, or the pointer is scaled and blurs. Style and
// filling are kept as properties because they can't be read back from the picture.
static void setPointerPicture(QXYSeries* series, PointerStyle style, const QColor& colour, int size, bool filled) {
    series->setProperty("kestrumPointer", static_cast<int>(style));
    series->setProperty("kestrumPointerFilled", filled);
    series->setMarkerSize(std::max(2 * size + 1, 3));
    series->setLightMarker(pointerImage(style, colour, size, filled));
}

void stylePointSeries(QXYSeries* series, PointerStyle style, const QColor& colour, int size, int transparency) {
    const QColor c = withTransparency(colour, transparency);
    series->setColor(c);
    // A scatter series draws its marker's border in a colour of its own, which would otherwise
    // keep its former value; a line series has no such border, hence the cast.
    if (auto* scatter = qobject_cast<QScatterSeries*>(series)) scatter->setBorderColor(c);
    setPointerPicture(series, style, c, size, true);
}

void styleLineSeries(QXYSeries* series, Qt::PenStyle penStyle, const QColor& colour, int width) {
    QPen pen(colour);
    pen.setStyle(penStyle);
    pen.setWidth(width);
    series->setPen(pen);
}

void styleLinePointSeries(QXYSeries* series, const QColor& colour, int transparency, bool hollow,
                          Qt::PenStyle penStyle, int width, PointerStyle style) {
    const QColor c = withTransparency(colour, transparency);
    // Hollow wins over the pen style asked for: the line is dashed and its pointers are outlines,
    // whatever penStyle says. Line and pointers share one colour with the same transparency.
    styleLineSeries(series, hollow ? Qt::DashLine : penStyle, c, width);
    series->setPointsVisible(true);
    // Pointers of the line series are drawn at the pack's default half-width of 4.
    setPointerPicture(series, style, c, 4, !hollow);
}

// The order matters: a series must belong to the chart before it can be attached to an axis, and
// the axes must already exist from basicFormat, since a series without axes is not scaled to them.
void addSeries(QChart* chart, QXYSeries* series) {
    chart->addSeries(series);
    for (QAbstractAxis* axis : chart->axes()) series->attachAxis(axis);
    // The marks tip: the point's label, or its value when it has none.
    QObject::connect(series, &QXYSeries::hovered, series, [series](const QPointF& point, bool state) {
        if (!state) {
            QToolTip::hideText();
            return;
        }
        // The hover reports a position and not an index, so the nearest point is looked for. The
        // distance is in axis units, not pixels, so the axis with the larger numbers weighs more.
        // On a tie the earlier point wins.
        const QList<QPointF> points = series->points();
        int best = -1;
        double bestDistance = 0;
        for (int i = 0; i < points.size(); ++i) {
            const double d = std::hypot(points[i].x() - point.x(), points[i].y() - point.y());
            if (best < 0 || d < bestDistance) best = i, bestDistance = d;
        }
        if (best < 0) return;
        const QStringList labels = pointLabels(series);
        const QString text = best < labels.size() && !labels[best].isEmpty()
                                 ? labels[best]
                                 : QString::number(points[best].y(), 'g', 6);
        QToolTip::showText(QCursor::pos(), text);
    });
}

void markNamedLine(QXYSeries* line) { line->setProperty("kestrumNamedLine", true); }

// Shows each named line's name at one of its points. Lines are taken in the order they were added
// and earlier ones keep their place, so a later line gives way. Positions are in pixels of the
// present layout, which is why placeCharts calls this again after every change of geometry.
void placeLineNames(QChart* chart) {
    if (chart == nullptr) return;
    // A new geometry reaches the plot area only when the layout has run. Without this the names
    // would be tested against the plot of the former size.
    if (QGraphicsLayout* layout = chart->layout()) layout->activate();
    const QRectF plot = chart->plotArea().adjusted(2, 2, -2, -2);
    std::vector<QRectF> placed;
    for (QAbstractSeries* s : chart->series()) {
        auto* line = qobject_cast<QXYSeries*>(s);
        if (!line || !line->property("kestrumNamedLine").toBool() || line->count() == 0) continue;
        const QFontMetricsF metrics(line->pointLabelsFont());
        // The label format is measured as it stands, so the line's name must be written there
        // literally; a placeholder would be measured as its own characters.
        const double width = metrics.horizontalAdvance(line->pointLabelsFormat());
        // The chart pack writes a point's label centred above it, its baseline half the pen
        // width and two pixels over the point.
        const double lift = line->pen().widthF() / 2 + 2;
        auto nameRect = [&](int i) {
            const QPointF p = chart->mapToPosition(line->at(i), line);
            return QRectF(p.x() - width / 2, p.y() - lift - metrics.ascent(), width, metrics.height());
        };
        int chosen = -1, inside = -1;
        // Searches from the last point backwards, so a name sits as far along its line as it fits.
        // The first point whose name lies inside the plot and clear of the names already placed,
        // with a small margin, is chosen; the first that is merely inside is remembered for the
        // case that all places collide.
        for (int i = line->count() - 1; i >= 0 && chosen < 0; --i) {
            const QRectF r = nameRect(i);
            if (!plot.contains(r)) continue;
            if (inside < 0) inside = i;
            if (std::none_of(placed.begin(), placed.end(), [&](const QRectF& q) { return q.intersects(r.adjusted(-2, -1, 2, 1)); }))
                chosen = i;
        }
        // With no free place an overlapping name is preferred to none. If no point has room for
        // the name inside the plot, chosen stays -1 and the loop below hides the label at every
        // point.
        if (chosen < 0) chosen = inside;
        // Visibility is set for all points and not just the chosen one, because the choice of an
        // earlier layout is still stored on the series and would show the name twice.
        for (int i = 0; i < line->count(); ++i)
            line->setPointConfiguration(i, QXYSeries::PointConfiguration::LabelVisibility, i == chosen);
        if (chosen >= 0) placed.push_back(nameRect(chosen));
    }
}

void setPointLabels(QXYSeries* series, const QStringList& labels) { series->setProperty("kestrumLabels", labels); }

// A series that was never given labels yields an empty list, and a list may be shorter than its
// series, so an index must be tested against the size before use.
QStringList pointLabels(const QXYSeries* series) { return series->property("kestrumLabels").toStringList(); }

// Labels are matched to points by index. Points added without a label are first made up for with
// empty ones: after two plain points, adding one labelled "A" gives "", "", "A", and the hover tip
// finds "A" at index 2.
void addLabelledPoint(QXYSeries* series, double x, double y, const QString& label) {
    QStringList labels = pointLabels(series);
    while (labels.size() < series->count()) labels << QString();
    series->append(x, y);
    labels << label;
    setPointLabels(series, labels);
}

}  // namespace charting

// ---------------------------------------------------------------------------------------------
// Chart control

namespace {

/// The pictures of the tool buttons: a small drawing of each chart, and of printing, copying
/// and saving.
QIcon buttonGlyph(const QString& which) {
    // The drawing is picked by the button's caption, so a renamed button loses its picture; an
    // unknown caption gets just the two axis lines. Coordinates run downward from the top left
    // corner, with the horizontal axis at 21.
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor red(220, 0, 0), blue(36, 99, 154), grey(110, 110, 110);
    p.setPen(QPen(grey, 1));
    if (which != "Print" && which != "Copy" && which != "Save") {
        p.drawLine(3, 21, 22, 21);
        p.drawLine(3, 21, 3, 2);
    }
    auto line = [&p](const QColor& c, std::initializer_list<QPointF> points, double width = 1.6) {
        p.setPen(QPen(c, width));
        p.drawPolyline(QPolygonF(QList<QPointF>(points)));
    };
    auto dot = [&p](const QColor& c, double x, double y) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(x, y), 1.8, 1.8);
    };
    auto bars = [&p](const QColor& c, std::initializer_list<int> heights) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // Bars are 3 pixels wide and 1 apart, starting at 5, 9, 13, 17 and 21, so five of them
        // fill the width. Each stands on the axis because its top is 21 minus its height.
        int x = 5;
        for (int h : heights) p.drawRect(QRect(x, 21 - h, 3, h)), x += 4;
    };
    if (which == "LifeTable") {
        line(blue, {{4, 20}, {10, 17}, {16, 11}, {22, 3}});
        dot(red, 9, 12), dot(red, 14, 14), dot(red, 18, 6);
    } else if (which == "Death in days") {
        bars(blue, {16, 6, 4, 3, 2});
    } else if (which == "Death in months") {
        bars(blue, {12, 5, 6, 3, 8});
    } else if (which == "Sex ratio at birth") {
        line(QColor(0, 0, 255), {{4, 12}, {22, 12}}, 1);
        line(red, {{4, 10}, {8, 6}, {12, 13}, {16, 8}, {21, 11}});
    } else if (which == "NMR vs IMR" || which == "Early NMR vs NMR") {
        line(red, {{5, 8}, {11, 12}, {16, 10}, {21, 15}});
        dot(red, 5, 8), dot(red, 11, 12), dot(red, 16, 10), dot(red, 21, 15);
    } else if (which == "IMR" || which == "U5MR") {
        line(grey, {{4, 5}, {12, 10}, {22, 16}}, 2.2);
        line(red, {{8, 10}, {14, 9}, {20, 15}});
    } else if (which == "Print") {
        p.setPen(QPen(grey, 1.4));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 3, 10, 7));
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(QRectF(3, 9, 18, 9));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 15, 10, 6));
    } else if (which == "Copy") {
        p.setPen(QPen(grey, 1.4));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4, 3, 11, 14));
        p.drawRect(QRectF(9, 7, 11, 14));
    } else if (which == "Save") {
        p.setPen(QPen(grey, 1.4));
        p.setBrush(QColor(210, 225, 245));
        p.drawRect(QRectF(3, 3, 18, 18));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 3, 10, 6));
        p.drawRect(QRectF(6, 13, 12, 8));
    }
    return QIcon(pixmap);
}

// The chart area of the designed window (client 1015 x 671 below a toolbar of 89 pixels).
constexpr QSize kDesignedChartArea(1015, 582);
}  // namespace

// The scene is a child of the view and goes with it. Scroll bars stay off because the scene is
// kept as large as the viewport; a bar would shrink the viewport and so trigger a new layout.
ChartCanvas::ChartCanvas(QWidget* parent) : QGraphicsView(parent), scene_(new QGraphicsScene(this)) {
    setScene(scene_);
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBackgroundBrush(Qt::white);
}

ChartCanvas::~ChartCanvas() = default;

// Clearing the scene deletes the charts with their series, so pointers kept from an earlier
// drawing are invalid from here on. The list of inner charts is emptied and the master replaced
// before placeCharts runs, since it would otherwise touch deleted charts. The scene owns the chart
// returned; callers must not delete it.
QChart* ChartCanvas::resetChart() {
    scene_->clear();  // deletes the charts and their series
    inner_.clear();
    master_ = new QChart();
    ++draws_;
    scene_->addItem(master_);
    placeCharts(pictureSize());
    return master_;
}

// Belongs after resetChart, which would delete the inner chart again. Each addition lays out all
// of them anew, as the height of one depends on their number.
QChart* ChartCanvas::addInnerChart(const QString& name) {
    auto* chart = new QChart();
    chart->setObjectName(name);
    scene_->addItem(chart);
    inner_.push_back(chart);
    placeCharts(pictureSize());
    return chart;
}

// A chart can be drawn before the window is first shown, as showQualityChart does, when the
// viewport does not have its real size yet. Below 200 x 150 the designed size is used, so layout
// and exported pictures don't depend on that early size.
QSize ChartCanvas::pictureSize() const {
    const QSize size = viewport()->size();
    if (size.width() < 200 || size.height() < 150) return kDesignedChartArea;
    return size;
}

void ChartCanvas::placeCharts(const QSizeF& size) {
    scene_->setSceneRect(QRectF(QPointF(0, 0), size));
    if (master_) {
        master_->setGeometry(QRectF(QPointF(0, 0), size));
        // The names of lines stay inside the plot at every size.
        charting::placeLineNames(master_);
    }
    // The inner charts are stacked below the master chart's title.
    const int count = static_cast<int>(inner_.size());
    if (count == 0) return;
    // The top 50 pixels stay free for the master's title. At 1015 x 582 four charts get floor(532
    // / 4) = 133 pixels each, with tops at 50, 183, 316 and 449; rounding down keeps the last one
    // inside the scene.
    const double height = std::floor((size.height() - 50) / count);
    for (int i = 0; i < count; ++i)
        inner_[static_cast<std::size_t>(i)]->setGeometry(QRectF(5, i * height + 50, size.width() - 20, height));
}

void ChartCanvas::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    placeCharts(pictureSize());
}

// The scene keeps its proportions, so a target of another shape is not filled by it; painting the
// whole target white first leaves the strips beside it blank and not transparent or black.
void ChartCanvas::renderChart(QPainter* painter, const QRectF& target) {
    painter->fillRect(target, Qt::white);
    scene_->render(painter, target, scene_->sceneRect(), Qt::KeepAspectRatio);
}

// An invalid size stands for the size on screen. For another size the charts are laid out anew,
// not stretched, so text keeps its proportions, and afterwards they are put back for the screen.
QImage ChartCanvas::toImage(QSize size) {
    const QSize shown = pictureSize();
    if (!size.isValid()) size = shown;
    if (size != shown) placeCharts(size);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the charts are moved back and before the image
        // is handed out.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderChart(&painter, QRectF(QPointF(0, 0), size));
    }
    if (size != shown) placeCharts(shown);
    return image;
}

// ---------------------------------------------------------------------------------------------
// The window

ChartWindow::ChartWindow(RunState& state, QWidget* parent)
    : QDialog(parent),
      state_(state),
      ui_(new Ui::ChartWindow),
      canvas_(nullptr),
      referenceWorkbook_(&theReferenceWorkbook()),
      database_(&qualityDataModule()),
      tables_(&theQualityTables()) {
    // The designed controls exist only from here on; everything below reaches them through ui_.
    // The canvas goes into the designed host widget, which owns it.
    ui_->setupUi(this);
    canvas_ = new ChartCanvas(ui_->ChartHost);
    ui_->ChartHostLayout->addWidget(canvas_);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    programFolder_ = QCoreApplication::applicationDirPath().toStdString();

    // Long captions break at a blank so that the buttons stay narrow; the texts are the captions.
    for (QToolButton* button : {ui_->LTableButton, ui_->DeathDaysButton, ui_->DeathMonthsButton, ui_->SexRatioButton,
                                ui_->NMRvsIMRbutton, ui_->ENMRvsNMRButton, ui_->IMRButton, ui_->U5MRGraphButton,
                                ui_->PrintButton, ui_->CopyButton, ui_->SaveGraphButton}) {
        // The caption is taken before a line break goes into the text, because buttonGlyph and
        // screen readers need it in its original form.
        const QString caption = button->text();
        button->setAccessibleName(caption);
        button->setIcon(buttonGlyph(caption));
        button->setIconSize(QSize(24, 24));
        // Breaks at the blank nearest to the middle. "Death in months" has 15 characters and a
        // middle of 7; its blanks are at 5 and 8, so it becomes "Death in" over "months". A
        // caption of up to 9 characters, or one without a blank, stays on one line.
        if (caption.size() > 9) {
            const int middle = static_cast<int>(caption.size()) / 2;
            int at = -1;
            for (int i = 0; i < caption.size(); ++i)
                if (caption[i] == ' ' && (at < 0 || std::abs(i - middle) < std::abs(at - middle))) at = i;
            if (at > 0) button->setText(caption.left(at) + "\n" + caption.mid(at + 1));
        }
    }
    // Print is known by its picture; every chart button keeps its caption.
    ui_->PrintButton->setToolButtonStyle(Qt::ToolButtonIconOnly);

    const std::pair<QToolButton*, QualityChartKind> chartButtons[] = {
        {ui_->LTableButton, LifeTableChart},     {ui_->DeathDaysButton, AgeAtDeathByDayChart}, {ui_->DeathMonthsButton, AgeAtDeathByMonthChart},
        {ui_->SexRatioButton, SexRatioChart},  {ui_->NMRvsIMRbutton, NeonatalInfantChart},       {ui_->ENMRvsNMRButton, EarlyNeonatalChart},
        {ui_->IMRButton, InfantMortalityChart},            {ui_->U5MRGraphButton, UnderFiveMortalityChart}};
    for (const auto& [button, type] : chartButtons) {
        const QualityChartKind which = type;
        connect(button, &QToolButton::clicked, this, [this, which] { chartButtonClick(which); });
    }
    connect(ui_->PrintButton, &QToolButton::clicked, this, &ChartWindow::printButtonClick);
    connect(ui_->CopyButton, &QToolButton::clicked, this, &ChartWindow::copyButtonClick);
    connect(ui_->SaveGraphButton, &QToolButton::clicked, this, &ChartWindow::saveButtonClick);
    // Each box carries a pointer to the setting it stands for, so one handler serves them all, and
    // formActivate reads the same pairs. A new box needs its entry in optionBoxes and, to be shown
    // and moved, in optionControl.
    for (const auto& box : optionBoxes())
        connect(box.first, &QCheckBox::toggled, this,
                [this, setting = box.second](bool checked) { optionBoxToggled(setting, checked); });
    connect(ui_->RunningMeanEdit, &QSpinBox::valueChanged, this, &ChartWindow::runningMeanEditChange);
    connect(ui_->LoessAlphaEdit, &QDoubleSpinBox::valueChanged, this, &ChartWindow::loessAlphaEditChange);
    connect(ui_->LoessDegreeEdit, &QSpinBox::valueChanged, this, &ChartWindow::loessDegreeEditChange);
    connect(ui_->RegionClassComboBox, &QComboBox::currentIndexChanged, this, &ChartWindow::regionClassComboBoxChange);
    // Must come after setupUi and before the first showOptions, since it records the designed
    // positions of the controls.
    formCreate();
}

// Frees just the structure of pointers; the controls are children of the window and are deleted by
// it. The workbook, database and tables are not owned and stay.
ChartWindow::~ChartWindow() { delete ui_; }

std::array<std::pair<QCheckBox*, bool RunSettings::*>, 7> ChartWindow::optionBoxes() const {
    return {{{ui_->OtherSurveyCB, &RunSettings::showOtherSurvey},
             {ui_->ShowDHSCB, &RunSettings::showDHS},
             {ui_->ShowHMDCB, &RunSettings::showHMD},
             {ui_->ShowIGMECB, &RunSettings::showIgme},
             {ui_->ShowRegionCheckBox, &RunSettings::markRegion},
             {ui_->CBShowMean, &RunSettings::qcSRAverage},
             {ui_->LoessCB, &RunSettings::qcSRLoess}}};
}

// This order is the numbering that topLeft, showOptions and placeControls share, so an insertion
// shifts all of them. The slot must be from 0 to 10; it is not checked.
QWidget* ChartWindow::optionControl(int slot) const {
    QWidget* const controls[11] = {ui_->OtherSurveyCB,      ui_->ShowDHSCB,          ui_->ShowHMDCB,
                                   ui_->ShowIGMECB,         ui_->ShowRegionCheckBox, ui_->RegionClassComboBox,
                                   ui_->CBShowMean,         ui_->RunningMeanBox,     ui_->LoessCB,
                                   ui_->LoessAlphaBox,      ui_->LoessDegreeBox};
    return controls[slot];
}

// Records where each control was designed to be; these places are the slots that placeControls
// later fills. It must not run again once controls have been moved, or the moved positions would
// become the slots.
void ChartWindow::formCreate() {
    for (int slot = 0; slot < 11; ++slot) topLeft[static_cast<std::size_t>(slot)] = optionControl(slot)->pos();
    allOptionsInvisible();
}

void ChartWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimized window is
    // restored. The controls then already hold the settings, so they are loaded only when the
    // program itself shows the window.
    if (!event->spontaneous()) formActivate();
}

void ChartWindow::formActivate() {
    // The controls take the settings without their change handlers: the chart on show was drawn
    // from these same settings, so nothing needs redrawing.
    const RunSettings& cs = state_.settings;
    // The charts of ages at death in days have nothing to draw without day-level data.
    ui_->DeathDaysButton->setEnabled(state_.diagnostics.hasDayData);
    ui_->ENMRvsNMRButton->setEnabled(state_.diagnostics.hasDayData);
    for (const auto& [box, setting] : optionBoxes()) {
        const QSignalBlocker blocker(box);
        box->setChecked(cs.*setting);
    }
    {
        const QSignalBlocker b1(ui_->RegionClassComboBox), b2(ui_->RunningMeanEdit), b3(ui_->LoessAlphaEdit),
            b4(ui_->LoessDegreeEdit);
        // The list's position is the numeric value of the classification, and
        // regionClassComboBoxChange casts it back, so the entries must stay in the order of the
        // enumeration.
        ui_->RegionClassComboBox->setCurrentIndex(static_cast<int>(cs.regionType));
        ui_->RunningMeanEdit->setValue(cs.qcSRRunmean);
        ui_->LoessAlphaEdit->setValue(cs.qcSRLoessAlpha);
        ui_->LoessDegreeEdit->setValue(cs.qcSRLoessDegree);
    }
    showOptions(currentGraphType);
}

void ChartWindow::allOptionsInvisible() {
    for (int slot = 0; slot < 11; ++slot) optionControl(slot)->setVisible(false);
}

// The lists are in slot order and what they leave out is false. Charts not named here, those of
// ages at death and of the infant and under-five comparison, take no options and hide all
// controls.
void ChartWindow::showOptions(QualityChartKind ChartType) {
    // Slots: 0 other surveys, 1 DHS, 2 HMD, 3 IGME, 4 mark region, 5 region class, 6..10 smoothing.
    std::array<bool, 11> shown{};
    switch (ChartType) {
        case LifeTableChart: shown = {true, true, true, true, true, true}; break;
        case NeonatalInfantChart: shown = {true, true, false, true, true, true}; break;
        case EarlyNeonatalChart: shown = {true, false, false, true, true, true}; break;
        case SexRatioChart: shown = {true, false, false, true, false, false, true, true, true, true, true}; break;
        default: break;
    }
    for (int slot = 0; slot < 11; ++slot) optionControl(slot)->setVisible(shown[static_cast<std::size_t>(slot)]);
    // The shown controls also move into their slots at once: left in their designed places,
    // "Show IGME" and the running mean of the sex-ratio chart would lie on top of each other.
    placeControls(ChartType);
}

void ChartWindow::placeControls(QualityChartKind ChartType) {
    // The first number is the control and the second the designed place it goes to. The neonatal
    // chart has no HMD box, so place(3, 2) moves IGME up into its gap; the early neonatal chart
    // lacks DHS too and puts IGME at 1. Each case must place all controls its chart shows, as they
    // may still stand where another chart put them.
    auto place = [this](int control, int slot) { optionControl(control)->move(topLeft[static_cast<std::size_t>(slot)]); };
    switch (ChartType) {
        case LifeTableChart:
            for (int i = 0; i < 6; ++i) place(i, i);
            break;
        case NeonatalInfantChart:
            place(0, 0), place(1, 1), place(3, 2), place(4, 4), place(5, 5);
            ui_->RegionClassComboBox->setVisible(true);
            break;
        case EarlyNeonatalChart:
            place(0, 0), place(3, 1), place(4, 4), place(5, 5);
            ui_->RegionClassComboBox->setVisible(true);
            break;
        case SexRatioChart:
            place(0, 0), place(3, 1);
            for (int i = 6; i <= 10; ++i) place(i, i);
            break;
        default: break;
    }
}

template <class F>
bool ChartWindow::guarded(F&& draw) {
    // An exception must not travel through Qt's event loop, so a failed drawing ends here as a
    // message and false. The callers assign currentGraphType from the drawing's return value, so
    // after a failure it still names the chart drawn before.
    try {
        draw();
        return true;
    } catch (const std::exception& e) {
        showMessage(QString::fromUtf8(e.what()));
    }
    return false;
}

// The lists are indexed by period length in years, and an interval beyond them throws from at(),
// which guarded turns into a message. When the wanted list is empty the nearest filled one is used
// and intervalNote_ says so; finishChart puts that note under the chart and clears it. If all are
// empty, the empty list is returned with its own note.
const std::vector<PeriodEstimate>& ChartWindow::qualityResults() {
    const auto& lists = state_.periodResultLists;
    const int wanted = state_.settings.qcInterval;
    intervalNote_.clear();
    const std::vector<PeriodEstimate>& quality = lists.at(wanted);
    if (!quality.empty()) return quality;
    // Zero means none found yet, so the search starts at 1. With 5 wanted and lists for 3 and 10
    // filled, 3 is nearer by 2 against 5. On a tie, such as 3 and 7, the shorter period stays
    // because only a strictly smaller distance replaces it.
    int nearest = 0;
    for (int i = 1; i < static_cast<int>(lists.size()); ++i)
        if (!lists[static_cast<std::size_t>(i)].empty() && (nearest == 0 || std::abs(i - wanted) < std::abs(nearest - wanted)))
            nearest = i;
    if (nearest == 0) {
        intervalNote_ = QString("No estimates to draw: this chart needs the %1-year periods of the quality interval, "
                                "which this run did not estimate")
                            .arg(wanted);
        return quality;
    }
    intervalNote_ = QString("Drawn from the %1-year periods: this run did not estimate %2-year periods, the quality interval")
                        .arg(nearest)
                        .arg(wanted);
    return lists[static_cast<std::size_t>(nearest)];
}

// Needs no window, so a caller can decide beforehand whether a chart makes sense for the run. The
// test for day-level data matches the one in prepareChart, which also tells the user; keep the two
// in step.
bool qualityChartApplies(QualityChartKind which, const AnalysisSettings& cs, const SurveyFacts& survey) {
    // Ages at death in days come only with day-level data; without them the two charts are empty.
    if ((which == AgeAtDeathByDayChart || which == EarlyNeonatalChart) && !survey.hasDayData) return false;
    return cs.analysisToDo == FBH;
}

// Draws the chart and reports whether that succeeded; it neither opens the window nor touches the
// option controls, which is left to the callers. The two checks come first so that a chart without
// its data leaves the one on show untouched.
bool ChartWindow::prepareChart(QualityChartKind which) {
    const RunSettings& cs = state_.settings;
    if (which == AgeAtDeathByDayChart && !state_.diagnostics.hasDayData) {
        showMessage("Age at death in days is not in the data file");
        return false;
    }
    if (which == EarlyNeonatalChart && !state_.diagnostics.hasDayData) {
        showMessage("No early neonatal mortality estimates available");
        return false;
    }
    QualityTables& tables = *tables_;
    return guarded([&] {
        switch (which) {
            case LifeTableChart: currentGraphType = drawLTgraph(qualityResults(), cs); break;
            case AgeAtDeathByDayChart:
                QualityEvaluation::tabulateAgeAtDeath(state_, tables);
                currentGraphType = drawDeathDistribution(tables.deathDaysTable, cs);
                break;
            case AgeAtDeathByMonthChart:
                QualityEvaluation::tabulateAgeAtDeath(state_, tables);
                currentGraphType = drawDeathDistribution(tables.deathMonthsTable, cs);
                break;
            case SexRatioChart:
                // The births are tabulated afresh for a newly requested chart. Later changes of
                // options redraw from this same table without counting again.
                QualityEvaluation::tabulateSexRatioAtBirth(state_, tables);
                currentGraphType = drawSexRatio(tables.calendarBirthsTable, cs);
                break;
            case NeonatalInfantChart: currentGraphType = drawNMRvsIMRGraph(qualityResults(), cs); break;
            case EarlyNeonatalChart: currentGraphType = drawENMRvsNMRGraph(qualityResults(), cs); break;
            case InfantMortalityChart:
            case UnderFiveMortalityChart: currentGraphType = drawCompareGraph(which, qualityResults(), cs); break;
        }
    });
}

// Draws before opening, so no empty window appears when the chart can't be made. When the window
// shows, formActivate picks the controls by the currentGraphType set here. The call returns true
// only after the user has closed the window.
bool ChartWindow::showQualityChart(QualityChartKind which) {
    if (!prepareChart(which)) return false;
    showModal();
    return true;
}

int ChartWindow::showModal() { return exec(); }

void ChartWindow::chartButtonClick(QualityChartKind which) {
    // After a failure the controls are left alone, so they still fit the last chart that was
    // drawn.
    if (prepareChart(which)) showOptions(currentGraphType);
}

void ChartWindow::optionBoxToggled(bool RunSettings::*setting, bool checked) {
    state_.settings.*setting = checked;
    redrawAfterOption(false);
}

// The smoothing controls pass true, which redraws the sex-ratio chart whatever chart was last on
// show; the check boxes pass false and redraw the current one. Chart types without options fall to
// the default and are not redrawn.
void ChartWindow::redrawAfterOption(bool sexRatioOnly) {
    const RunSettings& cs = state_.settings;
    QualityTables& tables = *tables_;
    const QualityChartKind type = sexRatioOnly ? SexRatioChart : currentGraphType;
    guarded([&] {
        switch (type) {
            case LifeTableChart: currentGraphType = drawLTgraph(qualityResults(), cs); break;
            case NeonatalInfantChart: currentGraphType = drawNMRvsIMRGraph(qualityResults(), cs); break;
            case EarlyNeonatalChart: currentGraphType = drawENMRvsNMRGraph(qualityResults(), cs); break;
            case SexRatioChart:
                // From the table of the last tabulation; before any there is nothing to redraw.
                if (tables.sexRatioYears) currentGraphType = drawSexRatio(tables.calendarBirthsTable, cs);
                break;
            default: break;
        }
    });
    // Runs after a failed drawing too; currentGraphType is then unchanged, and the controls simply
    // go to the places they already had.
    placeControls(currentGraphType);
}

void ChartWindow::runningMeanEditChange(int value) {
    state_.settings.qcSRRunmean = value;
    redrawAfterOption(true);
}

void ChartWindow::loessAlphaEditChange(double value) {
    state_.settings.qcSRLoessAlpha = value;
    redrawAfterOption(true);
}

void ChartWindow::loessDegreeEditChange(int value) {
    state_.settings.qcSRLoessDegree = value;
    redrawAfterOption(true);
}

void ChartWindow::regionClassComboBoxChange(int index) {
    // The box reports -1 when it has no selection, for instance while it is being emptied; that is
    // no classification and must not reach the setting.
    if (index < 0) return;
    state_.settings.regionType = static_cast<RegionClassification>(index);
}

// --- pictures, clipboard, printer ------------------------------------------------------------

namespace {
// Indexed by PictureKind. The filters in chooseSaveFile follow the same order, so a new kind has
// to be added at the same place in the enumeration, here and there.
const char* const kExtensions[] = {".bmp", ".jpg", ".svg", ".png", ".pdf"};
}

// The extension always follows the chosen kind: "run.v2/chart.png" saved as PDF becomes
// "run.v2/chart.pdf", where the dot in the folder doesn't count, and ".hidden" as a bitmap becomes
// ".hidden.bmp". Whatever follows the last dot is replaced, so "survey.2014" as PNG becomes
// "survey.png".
QString ChartWindow::forceExtension(const QString& name, PictureKind kind) {
    // The extension runs from the last dot of the file's own name; a leading dot (a hidden file)
    // starts no extension.
    const QString fileName = QFileInfo(name).fileName();
    const qsizetype dot = fileName.lastIndexOf('.');
    QString stem = name;
    if (dot > 0) stem.chop(fileName.size() - dot);
    return stem + kExtensions[static_cast<int>(kind)];
}

// Failures leave as exceptions with the file name and the reason, for the caller to show. The
// three pixel formats go through toImage; SVG and PDF are painted straight from the scene and so
// stay sharp at any scale.
void ChartWindow::saveChart(const QString& file, PictureKind kind) {
    if (!canvas_->chart()) throw std::runtime_error("There is no chart to save");
    const QSize size = canvas_->pictureSize();
    auto fail = [&file](const QString& why) {
        throw std::runtime_error(QString("Cannot write %1: %2").arg(file, why).toStdString());
    };
    switch (kind) {
        case PictureKind::Bitmap:
        case PictureKind::Png:
        case PictureKind::Jpeg: {
            // The format is named outright, so the writer does not have to infer it from the file
            // name.
            QImageWriter writer(file, kind == PictureKind::Bitmap ? "bmp" : kind == PictureKind::Png ? "png" : "jpeg");
            QImage image = canvas_->toImage(size);
            if (kind == PictureKind::Jpeg) {
                // The chart's JPEG: colour, 24 bits, quality 50, progressive, best quality.
                image = image.convertToFormat(QImage::Format_RGB888);
                writer.setQuality(50);
                writer.setProgressiveScanWrite(true);
                writer.setOptimizedWrite(true);
            } else if (kind == PictureKind::Bitmap) {
                image = image.convertToFormat(QImage::Format_RGB888);
            }
            if (!writer.write(image)) fail(writer.errorString());
            break;
        }
        case PictureKind::Svg: {
            QSvgGenerator svg;
            svg.setFileName(file);
            svg.setSize(size);
            svg.setViewBox(QRect(QPoint(0, 0), size));
            // The title as written, without the notes the chart shows under it.
            const QVariant plain = canvas_->chart()->property("kestrumTitle");
            // The property is missing only if setChartTitle never ran on the chart; then the
            // visible title serves. With titles switched off it is present but empty, and so is
            // the title in the file.
            svg.setTitle(plain.isValid() ? plain.toString() : canvas_->chart()->title());
            QPainter painter;
            if (!painter.begin(&svg)) fail("the file cannot be opened");
            canvas_->renderChart(&painter, QRectF(QPointF(0, 0), size));
            painter.end();
            if (!QFileInfo::exists(file)) fail("the file cannot be opened");
            break;
        }
        case PictureKind::Pdf: {
            QPdfWriter pdf(file);
            pdf.setPageSize(QPageSize(QSizeF(size), QPageSize::Point));
            pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
            // At 72 dots an inch one unit of the painter is one point, so a picture of 1015 x 582
            // fills a page of 1015 x 582 points exactly. Another resolution would need a larger
            // target rectangle.
            pdf.setResolution(72);
            QPainter painter;
            if (!painter.begin(&pdf)) fail("the file cannot be opened");
            canvas_->renderChart(&painter, QRectF(QPointF(0, 0), size));
            painter.end();
            break;
        }
    }
}

std::optional<std::pair<QString, PictureKind>> ChartWindow::chooseSaveFile() {
    const QStringList filters = {"Images (*.bmp)", "Images(*.jpg)", "Images (*.svg)", "Images (*.png)", "Images(*.pdf)"};
    QString chosen;
    const QString file = QFileDialog::getSaveFileName(this, QString(), QString(), filters.join(";;"), &chosen,
                                                      QFileDialog::DontConfirmOverwrite);
    if (file.isEmpty()) return std::nullopt;
    // The filter's position is the picture kind. A filter the dialog reports in other words is not
    // found, gives -1 and is taken as 0, the bitmap.
    const auto index = std::max<qsizetype>(filters.indexOf(chosen), 0);
    return std::make_pair(file, static_cast<PictureKind>(index));
}

void ChartWindow::saveButtonClick() {
    const auto choice = chooseSaveFile();
    if (!choice || choice->first.trimmed().isEmpty()) return;
    const QString file = forceExtension(choice->first, choice->second);
    try {
        saveChart(file, choice->second);
    } catch (const std::exception& e) {
        showMessage(QString::fromUtf8(e.what()));
    }
}

// Offers the picture in two forms at once, pixels and SVG, so the program that pastes can take the
// one it understands. Without a chart the clipboard keeps what it had.
void ChartWindow::copyChart() {
    if (!canvas_->chart()) return;
    auto* data = new QMimeData;
    data->setImageData(canvas_->toImage());
    QByteArray svgBytes;
    QBuffer buffer(&svgBytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    const QSize size = canvas_->pictureSize();
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    {
        // The generator writes the document out when painting ends, so the painter must be gone
        // before svgBytes is read below; otherwise the bytes would be incomplete.
        QPainter painter(&svg);
        canvas_->renderChart(&painter, QRectF(QPointF(0, 0), size));
    }
    data->setData("image/svg+xml", svgBytes);
    // The clipboard takes ownership of the data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(data);
}

void ChartWindow::copyButtonClick() { copyChart(); }

void ChartWindow::printChart(QPrinter* printer) {
    if (!canvas_->chart()) return;
    QPainter painter;
    if (!painter.begin(printer)) throw std::runtime_error("The printer cannot be opened");
    // The printable area in the printer's own dots. The target begins at 0, 0 because the
    // painter's origin already lies at the corner inside the margins; adding the page's offset
    // would shift the chart twice.
    const QRectF page = printer->pageLayout().paintRectPixels(printer->resolution());
    canvas_->renderChart(&painter, QRectF(QPointF(0, 0), page.size()));
    painter.end();
}

void ChartWindow::runPrintPreview() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintPreviewDialog preview(&printer, this);
    // The preview asks for painting again whenever its page setup changes, and once more to print,
    // so printChart must be repeatable. The exception is caught here because it must not pass
    // through the dialog's own code.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) {
        try {
            printChart(p);
        } catch (const std::exception& e) {
            showMessage(QString::fromUtf8(e.what()));
        }
    });
    preview.exec();
}

void ChartWindow::printButtonClick() {
    if (!canvas_->chart()) return;
    runPrintPreview();
    canvas_->viewport()->update();
}

void ChartWindow::showMessage(const QString& text) { QMessageBox::information(this, windowTitle(), text); }

void ChartWindow::logLine(const QString&) {}

void ChartWindow::logOnce(const QString& text) {
    // The insertion succeeds only for a text not seen before, so redrawing a chart does not fill
    // the log with the same line.
    if (logged_.insert(text).second) logLine(text);
}

// The name is returned even when nothing matched, so callers get whatever the matching gives for
// that case. The log line is written only when the survey names a country, since a blank name has
// nothing to report.
std::string ChartWindow::comparisonCountry(const RunSettings& cs) {
    const ReferenceCountry match = matchReferenceCountry(referenceWorkbook(), cs.currentCountry, cs.curCountryCode);
    if (!match.matched && !QString::fromStdString(cs.currentCountry).trimmed().isEmpty())
        logOnce(QString("The country \"%1\" matches no country of the comparison data, by code or by name")
                    .arg(QString::fromStdString(cs.currentCountry)));
    return match.name;
}

void ChartWindow::setProgramFolder(const std::string& folder) { programFolder_ = folder; }

// The window keeps the pointer without owning it, as it does in setDatabase and setQualityTables.
// It is used without a test for null, so it must be valid and outlive the window.
void ChartWindow::setReferenceWorkbook(ReferenceWorkbook* book) { referenceWorkbook_ = book; }

void ChartWindow::setReferenceWorkbookOpener(ReferenceWorkbookOpener open) { openReferenceWorkbook_ = std::move(open); }

void ChartWindow::setDatabase(ComparisonDatabase* database) { database_ = database; }

void ChartWindow::setQualityTables(QualityTables* tables) { tables_ = tables; }

const ReferenceWorkbook& ChartWindow::referenceWorkbook() {
    // Opens the workbook at its first use, so the folder and the opener must be set before that. A
    // book that has a file name but is not open is left alone, so one that failed and kept its
    // name isn't tried again at each chart; it is only reported.
    if (!referenceWorkbook_->isOpen() && referenceWorkbook_->fileName().empty() && openReferenceWorkbook_)
        openReferenceWorkbook_(*referenceWorkbook_, programFolder_ + "/cdata");
    if (!referenceWorkbook_->isOpen())
        noteFileProblem("The reference workbook could not be read: " + QString::fromStdString(referenceWorkbook_->errorText()));
    return *referenceWorkbook_;
}

// The problem goes two ways: into the gaps, from which finishChart writes it under the chart, and
// into the log, once. The test keeps several lookups during one drawing from repeating the note.
void ChartWindow::noteFileProblem(const QString& text) {
    if (!gaps_.files.contains(text)) gaps_.files << text;
    logOnce(text);
}

void ChartWindow::needSheet(const ReferenceWorkbook& book, const char* name) {
    // A workbook that is not open is passed over here, because referenceWorkbook() has already
    // noted that, and a complaint about each sheet would only repeat it.
    if (book.isOpen() && book.sheet(name) == nullptr)
        noteFileProblem(QString("The reference workbook %1 has no sheet \"%2\"")
                            .arg(QString::fromStdString(book.fileName()), QString::fromLatin1(name)));
}

// The last step of a drawing, after the series have their points and the gaps are known. Named
// series that stayed empty are removed, as each would leave a legend entry for something not on
// the chart; unnamed ones stay.
void ChartWindow::finishChart(QChart* chart, const RunSettings& cs) {
    for (QAbstractSeries* s : chart->series()) {
        auto* xy = qobject_cast<QXYSeries*>(s);
        if (xy && !xy->name().isEmpty() && xy->count() == 0) {
            // Removing a series hands it back to the caller, so it has to be deleted here. The
            // loop runs over a copy of the list, so taking series out of the chart doesn't disturb
            // it.
            chart->removeSeries(xy);
            delete xy;
        }
    }
    QStringList notes;
    if (!intervalNote_.isEmpty()) notes << intervalNote_;
    // Cleared once used, so a note about the periods doesn't turn up under the next chart, which
    // may not use period estimates.
    intervalNote_.clear();
    notes << gaps_.files;
    const QString country = QString::fromStdString(cs.currentCountry).trimmed();
    if (!gaps_.forCountry.isEmpty())
        notes << QString("No comparison data for %1: %2").arg(country.isEmpty() ? "the survey's country" : country,
                                                              gaps_.forCountry.join(", "));
    if (!gaps_.anywhere.isEmpty()) notes << "No rows in the comparison data: " + gaps_.anywhere.join(", ");
    charting::setChartNotes(chart, notes);
}

ComparisonDatabase& ChartWindow::Database() {
    // The folder is filled in at first use and not in the constructor, so one set through
    // setProgramFolder in between is respected. A database that already has a folder keeps it.
    if (database_->cdataFolder().empty()) database_->setCdataFolder(programFolder_ + "/cdata");
    return *database_;
}

}  // namespace kestrum::charts
