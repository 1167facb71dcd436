// The data-quality charts of the chart window: infant against child mortality over the standard
// life tables, the age-at-death distributions, the sex ratio at birth, the neonatal shares and
// the comparison with other surveys. Each draws the survey's own estimates of the quality
// interval (or the quality tabulations) over the comparison database and the reference workbook.
#include "ChartWindow.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QScatterSeries>
#include <QValueAxis>

#include "core/Smoothing.h"
#include "core/RunSettings.h"
#include "ui_ChartWindow.h"

namespace kestrum::charts {

using namespace charting;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

/// A fixed two-decimal number, as the chart labels show it.
QString f2(double v) { return QString::number(v, 'f', 2); }

/// An own estimate that can be drawn: finite and not one of the missing markers (9999 and up).
bool isDrawable(double v) { return std::isfinite(v) && std::abs(v) < 9998.5; }

// Null when the chart has no horizontal axis; setAxisRange accepts that and does nothing.
QAbstractAxis* bottomAxis(QChart* chart) {
    const auto axes = chart->axes(Qt::Horizontal);
    return axes.isEmpty() ? nullptr : axes.first();
}

QAbstractAxis* leftAxis(QChart* chart) {
    const auto axes = chart->axes(Qt::Vertical);
    return axes.isEmpty() ? nullptr : axes.first();
}

/// A manual axis range with labels at round steps (about `steps` of them). A range without
/// width (no data, or the log values of a log-scale run) is widened so that the axis can still
/// be drawn.
void setAxisRange(QAbstractAxis* axis, double lo, double hi, int steps = 8) {
    if (!axis) return;
    // The extent of a series without points is infinite, and such bounds end up as the range 0 to
    // 1.
    if (!std::isfinite(lo) || !std::isfinite(hi)) lo = 0, hi = 1;
    if (hi <= lo) hi = lo + 1;
    if (auto* log = qobject_cast<QLogValueAxis*>(axis)) {
        // A logarithmic axis cannot show zero or negative values. The two floors differ so that
        // the range keeps a width even when both bounds are at or below zero.
        log->setRange(std::max(lo, 1e-3), std::max(hi, 2e-3));
        return;
    }
    auto* value = qobject_cast<QValueAxis*>(axis);
    // Other axis kinds, such as the bar categories, have no numeric range and are left alone.
    if (!value) return;
    value->setRange(lo, hi);
    // The step is the smallest of 1, 2, 2.5, 5 or 10 times a power of ten that is not below the
    // raw step. For 0 to 110 with 8 steps the raw step is 13.75 and the power 10; 10 is too small,
    // so the step is 20. The raw step lies below ten times the power, so the last factor fits when
    // no other does.
    const double raw = (hi - lo) / steps;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude;
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (m * magnitude >= raw) {
            step = m * magnitude;
            break;
        }
    value->setTickType(QValueAxis::TicksDynamic);
    // Ticks are anchored at the first multiple of the step inside the range: from 1987 with step 5
    // that is 1990. The small 1e-9 keeps a bound that is already a multiple from being pushed up a
    // whole step by rounding.
    value->setTickAnchor(std::ceil(lo / step - 1e-9) * step);
    value->setTickInterval(step);
    // As many decimals as the step needs ("1.0", "1.1" rather than "1", "1.1").
    const int decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 4);
    // For a step of 0.1 the count is 1 and the format becomes "%.1f"; for 20 the count would be
    // negative and is clamped to 0.
    value->setLabelFormat(QString("%.%1f").arg(decimals));
}

// The bounds start reversed, so the first point sets all four. An extent without points can still
// be merged into another with min and max and changes nothing, but it must not be used as a range
// by itself, hence empty().
struct Extent {
    double xmin = std::numeric_limits<double>::infinity();
    double xmax = -std::numeric_limits<double>::infinity();
    double ymin = std::numeric_limits<double>::infinity();
    double ymax = -std::numeric_limits<double>::infinity();
    bool empty() const { return xmin > xmax; }
};

// The order of the arguments matters: std::min and std::max return the first one when the second
// is NaN, so a NaN coordinate leaves the bounds as they are.
Extent extentOf(const QXYSeries* series) {
    Extent e;
    for (const QPointF& p : series->points()) {
        e.xmin = std::min(e.xmin, p.x()), e.xmax = std::max(e.xmax, p.x());
        e.ymin = std::min(e.ymin, p.y()), e.ymax = std::max(e.ymax, p.y());
    }
    return e;
}

// The name is what the legend shows. The series has no parent yet; the caller must add it to a
// chart.
QScatterSeries* newPointSeries(const QString& name) {
    auto* s = new QScatterSeries;
    s->setName(name);
    return s;
}

QLineSeries* newLineSeries(const QString& name) {
    auto* s = new QLineSeries;
    s->setName(name);
    return s;
}

/// The point series of a reference source, optionally split into the survey's region and the
/// other regions.
struct RegionSeries {
    // This series is always present. The second one is null unless regions are marked, and add()
    // uses that null as the sign that no split is wanted.
    QScatterSeries* same = nullptr;
    QScatterSeries* other = nullptr;
    QString region;
    // The index of the region classification in use; region is a name under that same
    // classification, so the two must be set together.
    int classification = 0;

    // regionDiffers must answer exactly 0 for the point to count as the survey's region; any other
    // answer sends it to the other series. The method is const because it changes the series
    // pointed to and not the struct.
    void add(const ReferenceWorkbook& book, const std::string& country, double x, double y, const QString& label) const {
        QScatterSeries* target = same;
        // Without a region of the survey's country no point shares it.
        if (other)
            target = !region.isEmpty() && regionDiffers(book, country, classification, region.toStdString()) == 0
                         ? same
                         : other;
        addLabelledPoint(target, x, y, label);
    }
    bool empty() const { return same->count() == 0 && (!other || other->count() == 0); }
    // Without points this is minus infinity, so the callers can take std::max with it and keep
    // their own value.
    double ymax() const {
        double y = -std::numeric_limits<double>::infinity();
        for (auto* s : {same, other})
            if (s) y = std::max(y, extentOf(s).ymax);
        return y;
    }
};

/// Circles of size 3 at half transparency in the source's colours; with region marking the
/// legends get the region and " other".
RegionSeries makeRegionSeries(QChart* chart, const QString& legend, const QString& otherLegend, bool marked,
                              const QString& region, int classification, const QColor& colour,
                              const QColor& otherColour) {
    // Both series are styled and added to the chart while still empty; the caller fills them
    // through add(). When marking is on but no region was found, the first series stays empty and
    // all points go to the second.
    RegionSeries r;
    r.region = region;
    r.classification = classification;
    r.same = newPointSeries(marked ? legend + " " + region : legend);
    stylePointSeries(r.same, PointerStyle::Circle, colour, 3, 50);
    addSeries(chart, r.same);
    if (marked) {
        r.other = newPointSeries(otherLegend);
        stylePointSeries(r.other, PointerStyle::Circle, otherColour, 3, 50);
        addSeries(chart, r.other);
    }
    return r;
}

QString ownLegend(const RunSettings& cs) {
    const QString country = qs(cs.currentCountry);
    return stripLeadingText(country, country + " " + qs(cs.currentSurveyLabel));
}

/// A total rate per 1000 as the charts draw it: they set the survey's probabilities beside those
/// of other sources, so never the log or logit values the standard errors were computed on.
double chartedRate(const PeriodEstimate& r, MortalityMeasure m) { return r.getEstimate(m, 0, Scale::Plain, true); }

}  // namespace

template <class Query>
auto ChartWindow::fromDatabase(Query&& query) -> decltype(query()) {
    // Only a DatabaseError is caught, and it becomes a note on the chart. The empty result then
    // lets the caller's loop run zero times, so the rest of the chart is still drawn. The result
    // is returned by value, so it can stand directly in a range-for and lives until that loop
    // ends.
    try {
        return query();
    } catch (const DatabaseError& e) {
        noteFileProblem("The comparison database is missing or damaged: " + QString::fromUtf8(e.what()));
    }
    return {};
}

// An empty result means no region to compare with. It arises without a note when marking is off,
// and with a note for the user when it is on but the country has no region in this classification.
QString ChartWindow::surveyRegion(const ReferenceWorkbook& book, const std::string& country, const RunSettings& cs) {
    if (!cs.markRegion) return {};
    const int k = static_cast<int>(cs.regionType);
    const QString region = qs(regionOfCountry(book, country, k));
    // The lookup can answer with the text "country not found", which must not be taken for the
    // name of a region.
    if (!region.isEmpty() && region != "country not found") return region;
    gaps_.forCountry << QString("a region under %1").arg(qs(std::string(regionClassNames()[static_cast<std::size_t>(k)])));
    return {};
}

QChart* ChartWindow::startChart(const QString& caption, const QString& xtitle, const QString& ytitle) {
    // The notes on missing data belong to one chart. They are emptied before anything is drawn, so
    // this call must come before surveyRegion and the reading of the sources, which add to them.
    gaps_ = {};
    QChart* chart = canvas_->resetChart();
    if (!caption.isEmpty()) setWindowTitle(caption);
    basicFormat(chart, xtitle, ytitle);
    return chart;
}

// ---------------------------------------------------------------------------------------------

QualityChartKind ChartWindow::drawLTgraph(const std::vector<PeriodEstimate>& Resultlist, const RunSettings& cs) {
    QChart* chart = startChart("Life table comparison", "IMR", "CMR");
    setChartTitle(chart, "Infant and child mortality comparison to standard life tables", cs);
    const ReferenceWorkbook& book = referenceWorkbook();
    const std::string country = comparisonCountry(cs);

    // The survey's own points are computed first, because they set the horizontal range by which
    // most sources are cut. They are added to the chart last.
    auto* own = newPointSeries(ownLegend(cs));
    stylePointSeries(own, PointerStyle::Circle, ownColour(), 4, 0);
    // A period is drawn only if both rates can be; one missing rate drops the whole point.
    for (const PeriodEstimate& r : Resultlist) {
        const double x = chartedRate(r, Q1q0);
        const double y = chartedRate(r, Q4q1);
        if (isDrawable(x) && isDrawable(y)) addLabelledPoint(own, x, y, qs(r.yearString));
    }
    const Extent ownExtent = extentOf(own);
    // This bound is final. The IGME, HMD, DHS and life-table points must have an infant rate
    // strictly below it, while the vertical maximum goes on growing with the points that are kept.
    const double xmax = roundAxisMaximum(ownExtent.empty() ? 0 : ownExtent.xmax);
    double ymax = ownExtent.empty() ? 0 : ownExtent.ymax;

    const bool marked = cs.markRegion;
    const int k = static_cast<int>(cs.regionType);
    const QString region = surveyRegion(book, country, cs);

    if (cs.showIgme) {
        const RegionSeries igme =
            makeRegionSeries(chart, "All surveys in IGME database", "All surveys in IGME database other", marked, region,
                             k, igmeColour(false), igmeColour(true));
        // The comparison below is false for NaN, so a row without an infant rate is dropped along
        // with those beyond the axis.
        for (const ChildInfantRow& row : fromDatabase([&] { return Database().cmrimrQuery(); }))
            if (row.IMR < xmax)
                igme.add(book, row.Country, row.IMR, row.CMR,
                         QString("%1 %2 %3").arg(qs(row.Country), qs(row.period), qs(row.source)));
        // This tests the drawn points, not the rows read: a source whose points all lie beyond the
        // axis is noted as well.
        if (igme.empty()) gaps_.anywhere << "All surveys in IGME database";
        ymax = std::max(ymax, igme.ymax());
    }
    if (cs.showHMD) {
        needSheet(book, "HMD");
        auto* hmd = newPointSeries("Human mortality database");
        stylePointSeries(hmd, PointerStyle::Circle, hmdColour(), 3, 50);
        addSeries(chart, hmd);
        // The loop has no step of its own: the reader moves row forward and returns an empty value
        // at the end of the sheet, which stops the loop.
        for (int row = 1; const auto rec = readHMDRow(book, row);)
            if (rec->IMR < xmax) addLabelledPoint(hmd, rec->IMR, rec->CHILD, qs(rec->dataLabel));
        if (hmd->count() > 0)
            ymax = std::max(ymax, extentOf(hmd).ymax);
        else
            gaps_.anywhere << "Human mortality database";
    }
    if (cs.showDHS) {
        needSheet(book, "DHS");
        const RegionSeries dhs = makeRegionSeries(chart, "DHS (most recent 5-years before survey)",
                                                  "DHS (most recent 5-years before survey) other", marked, region, k,
                                                  dhsColour(false), dhsColour(true));
        for (int row = 1; const auto rec = readDHSRow(book, row);)
            if (rec->IMR < xmax) dhs.add(book, rec->Country, rec->IMR, rec->CHILD, qs(rec->dataLabel));
        if (dhs.empty()) gaps_.anywhere << "DHS (most recent 5-years before survey)";
        ymax = std::max(ymax, dhs.ymax());
    }

    // The nine standard life tables, keys 1..9 of the reference sheet in this order.
    const std::pair<const char*, QColor> tables[9] = {
        {"UN Latin-American", {227, 206, 166}}, {"UN Chilean", {180, 120, 31}}, {"UN south-Asian", {138, 223, 178}},
        {"UN Far-East", {44, 160, 51}},         {"UN General", {153, 154, 251}}, {"West", {28, 26, 227}},
        {"North", {111, 191, 253}},             {"East", {0, 127, 255}},         {"South", {214, 178, 202}}};
    needSheet(book, "LTFULL");
    // Declared outside the loop over the keys, so that each table goes on reading where the one
    // before stopped. The rows must therefore lie in the order of the keys.
    int ltRow = 1;
    std::vector<QLineSeries*> lifeTables;
    for (int key = 1; key <= 9; ++key) {
        const auto& [name, colour] = tables[key - 1];
        auto* line = newLineSeries(name);
        lifeTables.push_back(line);
        styleLineSeries(line, Qt::SolidLine, colour, 2);
        // Rows beyond the axis are still read, only not drawn. Leaving the loop at the first of
        // them would start the next table in the middle of this one.
        while (const auto rec = readLTFullRow(book, ltRow, key))
            if (rec->IMR < xmax) line->append(rec->IMR, rec->CHILD);
        addSeries(chart, line);
        // One point of the line carries a mark: the line's name, placed once the plot is laid out.
        if (line->count() > 0) {
            // The format holds the bare name and no coordinate placeholder, so the label shows the
            // name instead of numbers. Clipping is off so that the name may run past the plot's
            // edge.
            line->setPointLabelsFormat(name);
            line->setPointLabelsColor(colour.darker(150));
            line->setPointLabelsClipping(false);
            line->setPointLabelsVisible(true);
            markNamedLine(line);
        }
    }

    // A single empty table gives no note; only when all nine have no point in range are they
    // reported.
    if (std::all_of(lifeTables.begin(), lifeTables.end(), [](const QLineSeries* l) { return l->count() == 0; }))
        gaps_.anywhere << "standard life tables";

    if (showOtherSurveys(cs)) {
        needSheet(book, "IGME");
        QScatterSeries* current = nullptr;
        QString previous;
        int colours = 0;
        for (int row = 1; const auto rec = readIGMECountryRow(book, country, row);) {
            const QString label = qs(rec->dataLabel);
            // A new series begins when the label changes, so the rows of one source must follow
            // one another; a source that came back later would get a second series. The null test
            // covers a first row whose label is empty, which equals the initial previous.
            if (!current || label != previous) {
                current = newPointSeries(label);
                stylePointSeries(current, PointerStyle::Triangle, sourceColour(++colours), 3, 20);
                addSeries(chart, current);
                previous = label;
            }
            addLabelledPoint(current, rec->IMR, rec->CHILD, label);
            ymax = std::max(ymax, rec->CHILD);
        }
        // The colour counter also counts the series, so 0 means that no row of this country was
        // read.
        if (colours == 0) gaps_.forCountry << "other surveys";
    }

    // Added last, so the survey's points lie on top of all the others and, with the legend markers
    // reversed below, come first in the legend.
    addSeries(chart, own);
    setAxisRange(bottomAxis(chart), 0, xmax);
    // Room above the highest point, so that its pointer is not cut in half by the plot's edge.
    setAxisRange(leftAxis(chart), 0, ymax * 1.06);
    // A line name stays readable at the right edge unclipped, but one whose point lies above the
    // axis would float over the title: it is clipped with its line.
    for (QLineSeries* line : lifeTables)
        if (line->count() > 0 && line->at(line->count() - 1).y() > ymax) line->setPointLabelsClipping(true);
    // The axis ranges are set by now, so that this works on the final range.
    formatBottomAxisAndLegend(chart, "###");
    chart->legend()->setReverseMarkers(true);
    finishChart(chart, cs);
    fitLegend(chart, canvas_->pictureSize().width());
    // Must follow fitLegend: the names are placed against the plot as laid out, and a change in
    // the legend can move the plot.
    placeLineNames(chart);
    return LifeTableChart;
}

// ---------------------------------------------------------------------------------------------

namespace {

// What differs between the chart by days and the chart by months; all the rest is shared in
// drawDeaths.
struct DeathChartText {
    QString caption, xtitle;
    QualityChartKind type;
};

/// The look of one inner chart of the age-at-death chart.
void formatSubChart(QChart* chart, const QString& xtitle, const QString& ytitle) {
    chart->setBackgroundBrush(Qt::white);
    chart->setBackgroundRoundness(0);
    chart->setDropShadowEnabled(false);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setMargins(QMargins(4, 1, 4, 0));
    QFont title = chart->titleFont();
    title.setPointSize(8);
    title.setBold(true);
    chart->setTitleFont(title);
    chart->setTitleBrush(Qt::black);
    // The only series of an inner chart has no name, so a legend would show an empty entry.
    chart->legend()->hide();
    (void)xtitle;
    (void)ytitle;
}

// Serves both kinds of bottom axis. Only a value axis has minor ticks, hence the cast; a category
// axis skips that line.
void styleSubAxis(QAbstractAxis* axis, const QString& title) {
    QFont font = axis->labelsFont();
    font.setPointSize(7);
    axis->setLabelsFont(font);
    axis->setTitleFont(font);
    axis->setTitleText(title);
    axis->setGridLineVisible(false);
    axis->setMinorGridLineVisible(false);
    if (auto* value = qobject_cast<QValueAxis*>(axis)) value->setMinorTickCount(0);
}

}  // namespace

// Draws four small charts, one for each five-year period, below a common title. N is the stored
// width of a table row and cells the number drawn from it, so cells must not exceed N. The
// pointers in subCharts are replaced by those of the new charts.
template <std::size_t N>
static QualityChartKind drawDeaths(ChartWindow& window, ChartCanvas* canvas, std::array<QChart*, 4>& subCharts,
                             const std::array<std::array<double, N>, 4>& table, int cells,
                             const DeathChartText& text, const RunSettings& cs, int lastSurveyYear) {
    window.setWindowTitle(text.caption);
    const QString ytitle = cs.deathAgesInPercent ? "Percent" : "Frequency";
    QChart* master = canvas->resetChart();
    basicFormat(master, QString(), QString());
    setChartTitle(master, text.caption, cs);
    // The outer chart only carries the title. Its axes and legend are hidden, since the inner
    // charts bring their own axes.
    for (QAbstractAxis* axis : master->axes()) axis->setVisible(false);
    master->legend()->hide();

    // One maximum over all four periods gives them the same vertical scale, so that heights can be
    // compared between the charts. Values that are not finite are passed over.
    double vmax = 0;
    for (const auto& group : table)
        for (int j = 0; j < cells; ++j)
            if (std::isfinite(group[static_cast<std::size_t>(j)])) vmax = std::max(vmax, group[static_cast<std::size_t>(j)]);

    for (int i = 0; i < 4; ++i) {
        QChart* inner = canvas->addInnerChart(QString("chart%1").arg(i));
        subCharts[static_cast<std::size_t>(i)] = inner;
        // Counted back from the last survey year: with 2015 the titles are 2015-2010, 2010-2005,
        // 2005-2000 and 2000-1995.
        inner->setTitle(QString("%1-%2").arg(lastSurveyYear - 5 * i).arg(lastSurveyYear - 5 * (i + 1)));
        formatSubChart(inner, text.xtitle, ytitle);
        const auto& group = table[static_cast<std::size_t>(i)];
        auto* left = new QValueAxis(inner);
        styleSubAxis(left, ytitle);
        inner->addAxis(left, Qt::AlignLeft);
        if (cs.barLine == LineChartLook) {
            auto* line = newLineSeries(QString());
            // In both looks the position on the bottom axis is the index of the cell, that is the
            // age in days or months, starting at 0.
            styleLineSeries(line, Qt::SolidLine, ownColour(), 2);
            for (int j = 0; j < cells; ++j) line->append(j, group[static_cast<std::size_t>(j)]);
            auto* bottom = new QValueAxis(inner);
            styleSubAxis(bottom, text.xtitle);
            bottom->setLabelFormat("%.0f");
            inner->addAxis(bottom, Qt::AlignBottom);
            // The series joins the chart before its axes are attached, since Qt attaches an axis
            // only to a series that is already in the same chart.
            inner->addSeries(line);
            line->attachAxis(bottom);
            line->attachAxis(left);
            // The last cell is cells - 1: for 32 cells the axis runs from 0 to 31, and the step
            // works out as 5, with ticks from 0 to 30.
            setAxisRange(bottom, 0, cells - 1);
        } else {
            auto* bars = new QBarSeries;
            auto* set = new QBarSet(QString());
            QStringList categories;
            // Values and categories are matched by position, so each pass adds exactly one of
            // both.
            for (int j = 0; j < cells; ++j) {
                set->append(group[static_cast<std::size_t>(j)]);
                categories << QString::number(j);
            }
            bars->append(set);
            bars->setLabelsVisible(false);
            bars->setBarWidth(0.7);
            auto* bottom = new QBarCategoryAxis(inner);
            bottom->append(categories);
            styleSubAxis(bottom, text.xtitle);
            inner->addAxis(bottom, Qt::AlignBottom);
            inner->addSeries(bars);
            bars->attachAxis(bottom);
            bars->attachAxis(left);
        }
        // About three steps instead of the usual eight. A maximum of 50 gives a raw step of 16.7
        // and ticks at 0, 20 and 40. Without any deaths the maximum is 0, and setAxisRange widens
        // the range to 0 to 1.
        setAxisRange(left, 0, vmax, 3);
    }
    return text.type;
}

// The overload is chosen by the type of the table. The 32 cells are labelled 0 to 31.
QualityChartKind ChartWindow::drawDeathDistribution(const DeathDayCounts& DeathDays, const RunSettings& cs) {
    return drawDeaths(*this, canvas_, deathSubCharts, DeathDays, 32,
                      {"Distribution of deaths by age at death in days", "Day", AgeAtDeathByDayChart}, cs,
                      state_.diagnostics.lastSurveyYear);
}

// The 24 cells are labelled 0 to 23.
QualityChartKind ChartWindow::drawDeathDistribution(const DeathMonthCounts& DeathMonths, const RunSettings& cs) {
    return drawDeaths(*this, canvas_, deathSubCharts, DeathMonths, 24,
                      {"Distribution of deaths by age at death in months", "Month", AgeAtDeathByMonthChart}, cs,
                      state_.diagnostics.lastSurveyYear);
}

// ---------------------------------------------------------------------------------------------

QualityChartKind ChartWindow::drawSexRatio(const CalendarBirthCounts& CYR, const RunSettings& cs) {
    // This chart does not go through startChart, so the notes of the previous chart are emptied
    // here.
    gaps_ = {};
    QChart* chart = canvas_->resetChart();
    basicFormat(chart, "Year", "Sex ratio at birth");
    if (cs.srPlotAxis == LogAxis) {
        // A log axis whose labels step by about 0.1 around parity (powers of 1.1).
        QAbstractAxis* linear = leftAxis(chart);
        // The swap is done before any series is added, so none is tied to the old axis. The title
        // is read from the old axis first, since it is deleted below.
        auto* log = new QLogValueAxis(chart);
        log->setTitleText(linear->titleText());
        // Ticks fall on the powers of 1.1, so the labels around 1.00 are 0.91, 1.10 and 1.21.
        log->setBase(1.1);
        log->setLabelFormat("%.2f");
        log->setMinorTickCount(0);
        log->setGridLineVisible(false);
        chart->removeAxis(linear);
        // removeAxis hands the axis back to the caller, who has to delete it.
        delete linear;
        chart->addAxis(log, Qt::AlignLeft);
    }
    setChartTitle(chart, "Sex ratio at birth", cs);

    auto* own = newLineSeries(qs(cs.currentSurveyLabel));
    styleLineSeries(own, Qt::SolidLine, ownColour(), 2);
    // The line of equal numbers gets its points only at the end of the method, when the span of
    // years is known.
    auto* parity = newLineSeries(QString());
    styleLineSeries(parity, Qt::DashLine, QColor(0, 0, 255), 1);

    const QualityTables& tables = *tables_;
    // The year for k years back comes from the tabulation's own index if there is one, else by
    // counting: with a last survey year of 2015, k = 1 gives 2014.
    auto yearOf = [&](int k) {
        return tables.sexRatioYears ? tables.sexRatioYears->getYearFromIndex(k) : state_.diagnostics.lastSurveyYear - k;
    };
    // Position 0 is 20 years back, position 19 one year back. A year without girls has no ratio
    // (NaN): it is left out of the line and of the mean, running mean and smooth.
    std::vector<double> years(20), ratios(20);
    // The table is indexed by years back, and the arrays run from old to new: k = 20 goes to
    // position 0 and k = 1 to position 19.
    for (int k = 1; k <= 20; ++k) {
        const double ratio = CYR.at(static_cast<std::size_t>(k)).at(tcSRTotal);
        years[static_cast<std::size_t>(20 - k)] = yearOf(k);
        ratios[static_cast<std::size_t>(20 - k)] = ratio;
    }
    // Two forms are kept on purpose. These lists hold only the years with a ratio, for the mean
    // and the smooth, while ratios keeps its gaps so that a position still stands for a fixed year
    // in the running mean.
    std::vector<double> fx, fy;
    for (std::size_t p = 0; p < 20; ++p) {
        if (!std::isfinite(ratios[p])) continue;
        fx.push_back(years[p]);
        fy.push_back(ratios[p]);
        own->append(years[p], ratios[p]);
    }
    addSeries(chart, own);
    addSeries(chart, parity);
    // The line has no name, so its legend entry is hidden. The marker exists only once the series
    // is in the chart, so this must follow addSeries.
    chart->legend()->markers(parity).first()->setVisible(false);

    // The own years are those the own line has: a year left out for want of a ratio is not one.
    const Extent ownYears = extentOf(own);
    // Without a single ratio the full twenty years serve as the range, so that the other sources
    // can still be drawn.
    double xmin = ownYears.empty() ? years.front() : ownYears.xmin;
    double xmax = ownYears.empty() ? years.back() : ownYears.xmax;
    if (cs.qcSRAverage && !fy.empty()) {
        // Both bounds of the slice are included, hence size - 1; the test above keeps that from
        // becoming -1. The mean needs only two points, being a horizontal line.
        const double m = meanOfSlice(fy, 0, static_cast<int>(fy.size()) - 1);
        auto* mean = newLineSeries("Mean");
        styleLineSeries(mean, Qt::DashDotLine, ownColour(), 1);
        mean->append(xmin, m);
        mean->append(xmax, m);
        addSeries(chart, mean);
    }
    if (cs.qcSRRunmean > 2) {
        auto* running = newLineSeries(QString("%1-year running mean").arg(cs.qcSRRunmean));
        // Each pair holds a position in the twenty years and the mean there. The position is
        // turned back into a year, and positions without a finite mean are left out.
        styleLineSeries(running, Qt::DashLine, ownColour(), 2);
        for (const auto& [p, value] : runningMeanPoints(ratios, cs.qcSRRunmean))
            if (std::isfinite(value)) running->append(years[static_cast<std::size_t>(p)], value);
        addSeries(chart, running);
    }
    const Extent ownExtent = extentOf(own);
    // Only the survey's own ratios set the height: 0.98 to 1.12 gives 0.88 to 1.22. Without any
    // ratio the bounds are infinite, and setAxisRange falls back to 0 to 1.
    setAxisRange(leftAxis(chart), ownExtent.ymin - 0.1, ownExtent.ymax + 0.1);

    // The smooth uses only the years with a ratio and returns its values in their order, so fx[p]
    // is the year of smooth[p].
    if (cs.qcSRLoess && !fx.empty()) {
        const std::vector<double> smooth = kernelSmooth(fx, fy, cs.qcSRLoessDegree, cs.qcSRLoessAlpha);
        auto* loess = newLineSeries(
            QString("Loess smooth, d: %1, span: %2").arg(cs.qcSRLoessDegree).arg(f2(cs.qcSRLoessAlpha)));
        styleLineSeries(loess, Qt::DotLine, ownColour(), 2);
        for (std::size_t p = 0; p < fx.size() && p < smooth.size(); ++p) loess->append(fx[p], smooth[p]);
        addSeries(chart, loess);
    }

    const std::string country = comparisonCountry(cs);
    if (showOtherSurveys(cs)) {
        QLineSeries* current = nullptr;
        QString previous;
        int colours = 0;
        // Only the years of this extent are filled in, so its empty() may be used but its vertical
        // bounds may not.
        Extent others;
        for (const SexRatioSourceRow& row : fromDatabase([&] { return Database().nxQueryCompareOther(country); })) {
            const QString name = qs(row.seriesFullName);
            if (!current || name != previous) {
                current = newLineSeries(name);
                styleLineSeries(current, Qt::SolidLine, sourceColour(++colours), 1);
                addSeries(chart, current);
                previous = name;
            }
            current->append(row.referenceYear, row.observedSRB);
            others.xmin = std::min(others.xmin, row.referenceYear);
            others.xmax = std::max(others.xmax, row.referenceYear);
        }
        // The span of years is widened here, before the published estimates are read, because it
        // then limits that query.
        if (colours > 0)
            xmin = std::min(xmin, others.xmin), xmax = std::max(xmax, others.xmax);
        else
            gaps_.forCountry << "observed sex ratios of other sources";
    }
    if (cs.showIgme) {
        auto* published = newLineSeries("UN Population Division, World Population Prospects 2021");
        styleLineSeries(published, Qt::SolidLine, QColor(0, 100, 0), 2);
        // Both limits already include the years of the other sources, so the published line covers
        // the whole span drawn.
        for (const SexRatioEstimateRow& row : fromDatabase([&] { return Database().nxQuerySRSmooth(country, xmin, xmax); }))
            published->append(row.referenceYear, row.sexRatio);
        addSeries(chart, published);
        if (published->count() == 0) gaps_.forCountry << published->name();
    }

    // The line runs one year past the data on both sides, exactly as wide as the axis set below:
    // data from 1995 to 2014 give 1994 to 2015.
    parity->append(xmin - 1, 1.0);
    parity->append(xmax + 1, 1.0);
    setAxisRange(bottomAxis(chart), xmin - 1, xmax + 1);
    formatBottomAxisAndLegend(chart, "####");
    chart->legend()->show();
    finishChart(chart, cs);
    fitLegend(chart, canvas_->pictureSize().width());
    return SexRatioChart;
}

// ---------------------------------------------------------------------------------------------

QualityChartKind ChartWindow::drawNMRvsIMRGraph(const std::vector<PeriodEstimate>& Resultlist, const RunSettings& cs) {
    QChart* chart = startChart("Neonatal mortality as percentage of Infant mortality", "IMR", "NMR as percentage of IMR");
    setChartTitle(chart, "Neonatal mortality rate as percentage of infant mortality rate, by level of infant mortality rate",
                  cs);
    const ReferenceWorkbook& book = referenceWorkbook();
    const std::string country = comparisonCountry(cs);

    auto* own = newLineSeries(ownLegend(cs));
    styleLinePointSeries(own, ownColour(), 0, false, Qt::SolidLine, 2, PointerStyle::Circle);
    for (const PeriodEstimate& r : Resultlist) {
        // The level needs its own test: if both rates carried the marker 9999, the share would
        // come out as a plausible 100.
        const double level = chartedRate(r, Q1q0);
        // The share is a percentage: a neonatal rate of 20 within an infant rate of 50 gives 40.
        const double share = chartedRate(r, Neonatal) / level * 100;
        if (isDrawable(level) && isPlottableNeoShare(level, share)) addLabelledPoint(own, level, share, qs(r.yearString));
    }
    addSeries(chart, own);
    const Extent ownExtent = extentOf(own);
    double xmax = roundAxisMaximum(ownExtent.empty() ? 0 : ownExtent.xmax);

    // The other surveys come first because they can widen the axis, and the DHS and IGME points
    // further down are cut at the final maximum.
    if (showOtherSurveys(cs)) {
        QLineSeries* current = nullptr;
        QString previous;
        int colours = 0;
        double largest = -std::numeric_limits<double>::infinity();
        for (const NeoIMRRow& row : fromDatabase([&] { return Database().neoIMRQuery(country); })) {
            const QString source = qs(row.source);
            // The series is made before the share is tested, so a source whose shares cannot be
            // plotted still takes a colour and a legend entry, and does not count as missing.
            if (!current || source != previous) {
                current = newLineSeries(source);
                styleLinePointSeries(current, sourceColour(++colours), 0, false, Qt::SolidLine, 2, PointerStyle::Triangle);
                addSeries(chart, current);
                previous = source;
            }
            const double share = row.Neonatal / row.IMR * 100;
            if (!isPlottableNeoShare(row.IMR, share)) continue;
            addLabelledPoint(current, row.IMR, share, QString("%1 %2").arg(source, qs(row.period)));
            largest = std::max(largest, row.IMR);
        }
        if (colours == 0) gaps_.forCountry << "other surveys";
        // With nothing plotted, largest is still minus infinity and the maximum stays. Otherwise
        // it may grow to the largest rate itself, without rounding: 60 and 82.5 give 82.5.
        xmax = std::max(xmax, largest);
    }

    const bool marked = cs.markRegion;
    const int k = static_cast<int>(cs.regionType);
    // Looked up once for both sources below, so that a country without a region is noted only
    // once.
    const QString region = surveyRegion(book, country, cs);
    if (cs.showDHS) {
        needSheet(book, "DHS");
        const RegionSeries dhs = makeRegionSeries(chart, "DHS (most recent 5-years before survey)",
                                                  "DHS (most recent 5-years before survey) other", marked, region, k,
                                                  dhsColour(false), dhsColour(true));
        // The share is computed here from the two rates of the sheet. Both tests must hold: the
        // level inside the axis and the share plottable.
        for (int row = 1; const auto rec = readDHSRow(book, row);) {
            const double share = rec->NEO / rec->IMR * 100;
            if (rec->IMR < xmax && isPlottableNeoShare(rec->IMR, share))
                dhs.add(book, rec->Country, rec->IMR, share, qs(rec->dataLabel));
        }
        if (dhs.empty()) gaps_.anywhere << "DHS (most recent 5-years before survey)";
    }
    if (cs.showIgme) {
        needSheet(book, "IGME");
        // Unlike in the life-table chart, these points come from the reference workbook and not
        // from the database, so no DatabaseError can arise here.
        const RegionSeries igme =
            makeRegionSeries(chart, "All surveys in IGME database", "All surveys in IGME database other", marked, region,
                             k, igmeColour(false), igmeColour(true));
        for (int row = 1; const auto rec = readIGMERow(book, row);) {
            const double share = rec->NEO / rec->IMR * 100;
            if (rec->IMR < xmax && isPlottableNeoShare(rec->IMR, share))
                igme.add(book, rec->Country, rec->IMR, share, qs(rec->dataLabel));
        }
        if (igme.empty()) gaps_.anywhere << "All surveys in IGME database";
    }

    setAxisRange(bottomAxis(chart), 0, xmax);
    // The shares are percentages, so the scale is fixed and charts of different surveys can be
    // compared.
    setAxisRange(leftAxis(chart), 0, 100);
    formatBottomAxisAndLegend(chart, "###");
    finishChart(chart, cs);
    fitLegend(chart, canvas_->pictureSize().width());
    return NeonatalInfantChart;
}

QualityChartKind ChartWindow::drawENMRvsNMRGraph(const std::vector<PeriodEstimate>& Resultlist, const RunSettings& cs) {
    QChart* chart = startChart("Early neonatal and neonatal mortality", "NMR", "ENMR as percentage of NMR");
    setChartTitle(chart,
                  "Early neonatal mortality rate as percentage of neonatal mortality rate, by level of infant mortality rate",
                  cs);
    const ReferenceWorkbook& book = referenceWorkbook();
    const std::string country = comparisonCountry(cs);

    // The line runs through the periods by their reference dates, oldest first, each one
    // marked (its tip names the period): a path through time, since its x is a rate.
    auto* own = newLineSeries(ownLegend(cs));
    styleLinePointSeries(own, ownColour(), 0, false, Qt::SolidLine, 4, PointerStyle::Circle);
    // Pointers are sorted, so the caller's list stays as it is and no estimate is copied. The
    // stable sort keeps periods with equal reference dates in their given order.
    std::vector<const PeriodEstimate*> byDate;
    for (const PeriodEstimate& r : Resultlist) byDate.push_back(&r);
    std::stable_sort(byDate.begin(), byDate.end(),
                     [](const PeriodEstimate* a, const PeriodEstimate* b) { return a->reference < b->reference; });
    for (const PeriodEstimate* r : byDate) {
        // The level is the neonatal rate here, where the neonatal chart uses the infant rate.
        const double level = chartedRate(*r, Neonatal);
        const double share = chartedRate(*r, EarlyNeonatalRate) / level * 100;
        if (isDrawable(level) && isPlottableNeoShare(level, share)) addLabelledPoint(own, level, share, qs(r->yearString));
    }

    const Extent ownExtent = extentOf(own);
    double xmax = roundAxisMaximum(ownExtent.empty() ? 0 : ownExtent.xmax);
    // This axis does not have to start at 0: it begins at the lowest neonatal rate found, and the
    // sources below can move either end.
    double xmin = ownExtent.empty() ? 0 : ownExtent.xmin;
    // The database rows of the period length drawn (the quality interval unless the run lacks it).
    const int interval = Resultlist.empty() ? cs.qcInterval : Resultlist.front().interval;

    // The database points take the neonatal rate as x, like the survey's own points and the
    // bottom axis; their labels still name the infant rate.
    if (cs.showIgme) {
        const bool marked = cs.markRegion;
        const int k = static_cast<int>(cs.regionType);
        const QString region = surveyRegion(book, country, cs);
        const RegionSeries igme =
            makeRegionSeries(chart, marked ? "Surveys in IGME database" : "All surveys in IGME database",
                             "Surveys in IGME database other", marked, region, k, igmeColour(false), igmeColour(true));
        // No cut at the survey's maximum here: all points are kept and the axis is widened to hold
        // them.
        for (const EarlyNeoRow& row : fromDatabase([&] { return Database().nxEarlyNeoAll(interval); })) {
            // The share is NaN when SQLite could not divide, so this row has no position on the
            // chart.
            if (!std::isfinite(row.enPercent)) continue;
            const QString name = qs(row.Country + " " + row.surveyType + " " + row.surveyperiod);
            igme.add(book, row.Country, row.Neonatal, row.enPercent,
                     QString("%1 IMR: %2, Proportion: %3, Year: %4").arg(name, f2(row.IMR), f2(row.enPercent), f2(row.refdate)));
        }
        // The second series is null when regions are not marked, and an empty series has no bounds
        // to offer.
        for (auto* s : {igme.same, igme.other}) {
            if (!s || s->count() == 0) continue;
            const Extent e = extentOf(s);
            xmax = std::max(xmax, e.xmax);
            xmin = std::min(xmin, e.xmin);
        }
        if (igme.empty()) gaps_.anywhere << "All surveys in IGME database";
    }
    if (showOtherSurveys(cs)) {
        std::vector<QLineSeries*> made;
        QString previous;
        int colours = 0;
        for (const EarlyNeoRow& row : fromDatabase([&] { return Database().nxEarlyNeoQuery(country, interval); })) {
            const QString name = qs(row.Country + " " + row.surveyType + " " + row.surveyperiod);
            // The last entry of made is the series being filled, so the list takes the place of a
            // separate pointer, and being empty marks the first row.
            if (made.empty() || name != previous) {
                auto* series = newLineSeries(name);
                styleLinePointSeries(series, sourceColour(++colours), 0, false, Qt::SolidLine, 2, PointerStyle::Triangle);
                addSeries(chart, series);
                made.push_back(series);
                previous = name;
            }
            // The test takes the infant rate as the level, although the point is placed at the
            // neonatal rate.
            if (isPlottableNeoShare(row.IMR, row.enPercent))
                addLabelledPoint(made.back(), row.Neonatal, row.enPercent, QString("%1 %2").arg(name, f2(row.refdate)));
        }
        for (QLineSeries* s : made) {
            if (s->count() == 0) continue;
            const Extent e = extentOf(s);
            xmax = std::max(xmax, e.xmax);
            // Five units of room are left below the lowest point of each survey: with xmin at 16,
            // a survey starting at 18 moves it to 13.
            xmin = std::min(xmin, e.xmin - 5);
        }
        if (made.empty()) gaps_.forCountry << "other surveys";
    }

    setAxisRange(bottomAxis(chart), xmin, xmax);
    setAxisRange(leftAxis(chart), 0, 100);
    formatBottomAxisAndLegend(chart, "###");
    // Added after all the sources, so the survey's path lies on top and leads the reversed legend.
    // Its points already counted in the range, which was set above.
    addSeries(chart, own);
    finishChart(chart, cs);
    // A single series is the survey's own, and a legend for it alone is hidden. This has to wait
    // until all series are in the chart.
    if (chart->series().size() == 1)
        chart->legend()->hide();
    else
        chart->legend()->setReverseMarkers(true);
    fitLegend(chart, canvas_->pictureSize().width());
    return EarlyNeonatalChart;
}

// ---------------------------------------------------------------------------------------------

QualityChartKind ChartWindow::drawCompareGraph(QualityChartKind GraphType, const std::vector<PeriodEstimate>& Resultlist,
                                          const RunSettings& cs) {
    // Any type other than the under-five chart is drawn as the infant chart. The same flag picks
    // the titles, the survey's rate and the database indicator, so that they cannot disagree.
    const bool u5 = GraphType == UnderFiveMortalityChart;
    const QString country = qs(cs.currentCountry);
    // Two names are in use: the survey's country for the titles and legend, and the comparison
    // country for looking up rows.
    const std::string reference = comparisonCountry(cs);
    QChart* chart = startChart(u5 ? "U5MR - other surveys" : "IMR - other surveys", "Year", u5 ? "U5MR" : "IMR");
    setChartTitle(chart,
                  (u5 ? "Under-five mortality rate estimates from other surveys in "
                      : "Infant mortality rate estimates from other surveys in ") +
                      country,
                  cs);

    auto* own = newLineSeries(country + " " + qs(cs.currentSurveyLabel));
    styleLineSeries(own, Qt::SolidLine, ownColour(), 2);
    for (const PeriodEstimate& r : Resultlist) {
        const double y = chartedRate(r, u5 ? Q5q0 : Q1q0);
        // The reference date is the horizontal position, so it must be finite as well as the rate
        // being drawable.
        if (isDrawable(y) && std::isfinite(r.reference)) addLabelledPoint(own, r.reference, y, qs(r.yearString));
    }
    addSeries(chart, own);
    // Starts with the survey's own points and grows with each source. The lower vertical bound is
    // not kept up, because the axis starts at 0.
    Extent range = extentOf(own);

    QLineSeries* current = nullptr;
    QString previous;
    int colours = 0;
    // The last argument leaves out the published estimate, which is read separately below and
    // drawn in its own style.
    for (const IGMESeriesRow& row : fromDatabase([&] { return Database().nxQuery1(reference, u5, false); })) {
        // The country is taken off the front of the series name, and the shortened name decides
        // where a new series begins.
        const QString name = stripLeadingText(qs(reference), qs(row.seriesName));
        if (!current || name != previous) {
            // The look of a series is fixed by its first row.
            const bool excluded = row.observationStatus == "Excluded from IGME";
            current = newLineSeries(name);
            styleLinePointSeries(current, sourceColour(++colours), 0, excluded, Qt::SolidLine, 2,
                                 markerStyleForCode(estimateTypeOf(row.seriesMethod), PointerStyle::Circle));
            addSeries(chart, current);
            previous = name;
        }
        addLabelledPoint(current, row.REF_DATE, row.value, name);
        range.xmin = std::min(range.xmin, row.REF_DATE), range.xmax = std::max(range.xmax, row.REF_DATE);
        range.ymax = std::max(range.ymax, row.value);
    }
    if (colours == 0) gaps_.forCountry << "other surveys";

    auto* published = newLineSeries("UN IGME estimate ");
    styleLineSeries(published, Qt::SolidLine, QColor(128, 128, 128), 3);
    // This query returns a single series, so no change of name has to be watched. It is ordered by
    // date, so the line runs forward in time.
    for (const IGMESeriesRow& row : fromDatabase([&] { return Database().nxQuery1(reference, u5, true); }))
        published->append(row.REF_DATE, row.value);
    addSeries(chart, published);
    if (published->count() == 0) gaps_.forCountry << "UN IGME estimate";
    if (published->count() > 0) {
        const Extent e = extentOf(published);
        range.xmin = std::min(range.xmin, e.xmin), range.xmax = std::max(range.xmax, e.xmax);
        range.ymax = std::max(range.ymax, e.ymax);
    }
    // Only when neither the survey nor the database gave a point: with 2015 as the last survey
    // year the axes then become 2014 to 2016 and 0 to 5. Without this the bounds would be
    // infinite.
    if (range.empty()) range.xmin = range.xmax = state_.diagnostics.lastSurveyYear, range.ymax = 0;

    // Five units of room above the highest rate, and below it one year on either side, keep the
    // outermost points off the edge of the plot.
    setAxisRange(leftAxis(chart), 0, range.ymax + 5);
    setAxisRange(bottomAxis(chart), range.xmin - 1, range.xmax + 1);
    formatBottomAxisAndLegend(chart, "####");
    finishChart(chart, cs);
    fitLegend(chart, canvas_->pictureSize().width());
    return GraphType;
}

}  // namespace kestrum::charts
