// Bar charts below a direct presentation table. The charts do not point into the formatted
// table: its labels and estimates are first copied into a plain data area from column Y on, and
// the chart descriptors refer to that area. The XLSX emitter draws them as native charts.
#include "PresentationSheets.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <numeric>

#include "core/Text.h"

namespace kestrum::output {

namespace {

constexpr int kBlockLabelColumn = 24;  // Y
constexpr int kLabelColumn = 25;       // Z
constexpr int kFirstValueColumn = 26;  // AA

bool isBlank(const Cell& c) { return c.kind == CellKind::Empty || (c.kind == CellKind::Text && trimSpacesAndTabs(c.text).empty()); }

void copyCell(Sheet& s, int fromRow, int fromCol, int toRow, int toCol) {
    const Cell c = s.cell(fromRow, fromCol);
    switch (c.kind) {
        case CellKind::Empty: s.clearCell(toRow, toCol); break;
        case CellKind::Text: s.setText(toRow, toCol, c.text); break;
        case CellKind::Integer: s.setInteger(toRow, toCol, static_cast<long long>(c.number)); break;
        case CellKind::Number: s.setNumber(toRow, toCol, c.number); break;
    }
}

/// A period label's first year ("2005–2009" gives 2005; "10–14" gives 10).
bool leadingNumber(const std::string& label, long& out) {
    const std::string t = trimSpacesAndTabs(label);
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return ec == std::errc() && end != t.data();
}

bool lessNoCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) < std::tolower(y);
    });
}

/// The order in which the n periods go into the data area: as in the table, or with
/// "invert periods" in ascending order of their labels. Labels are compared by their first
/// year, so that "5–9" comes before "10–14"; a text comparison would put "10–14" between
/// "0–4" and "5–9".
std::vector<int> periodOrder(const Sheet& s, int firstRow, int labelCol, int n, bool ascending) {
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    if (!ascending) return order;
    auto label = [&](int p) {
        const Cell& c = s.cell(firstRow + p, labelCol);
        return c.kind == CellKind::Text ? c.text : formatNumber(c.number, "General");
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        long na = 0, nb = 0;
        const bool ha = leadingNumber(label(a), na), hb = leadingNumber(label(b), nb);
        if (ha && hb && na != nb) return na < nb;
        if (ha != hb) return ha;  // labels that start with a year before the others
        return lessNoCase(label(a), label(b));
    });
    return order;
}

/// The value axis reaches from 0 to the largest value; values below 0 (logs of probabilities)
/// take it down to the whole number at or below the smallest. Bars of logs rise from the axis
/// minimum: hung from 0, the highest mortality would get the shortest bar. Logs differ in the
/// first decimal, which the whole-number format "###" would not show.
BarChart chartFrame(double minimum, double maximum, bool logScale) {
    BarChart chart;
    chart.axisNumberFormat = logScale ? "0.0" : "###";
    chart.majorGridlines = false;
    chart.axisMin = minimum < 0 ? std::floor(minimum) : 0;
    chart.axisMax = maximum;
    chart.barsFromAxisMin = logScale;
    chart.legendAtBottom = true;
    chart.titleFontSize = 11;
    return chart;
}

Range placementOf(int k, int offset, int top, int width, int height) {
    const int col = offset + width * (k % 2), row = top + height * (k / 2);
    // The chart spans `width` columns and `height` rows: it ends where column col + width and
    // row row + height begin.
    return {row, col, row + height - 1, col + width - 1};
}

}  // namespace

void addPresentationBarCharts(Workbook& book, int sheetIndex, int columnOffset, const RunSettings& cs,
                              bool withoutFactor, int height, int width, int topRow) {
    Sheet& s = book.sheet(sheetIndex);
    const int labelCol = withoutFactor ? 0 : 1;
    const int firstRow = withoutFactor ? 5 : 6;
    int n = 1;  // the first data row always counts
    while (!isBlank(s.cell(firstRow + n, labelCol))) ++n;
    const std::vector<int> order = periodOrder(s, firstRow, labelCol, n, cs.invertPeriods);
    // A missing or undefined estimate (a marker) is no height: its data cell stays empty, so it
    // gets no bar, and it does not raise the axis to 9999 over the real bars.
    auto put = [&s](int row, int col, double x, double& minimum, double& maximum) {
        if (isMarker(x) || !std::isfinite(x)) {
            s.clearCell(row, col);
            return;
        }
        s.setNumber(row, col, x);
        minimum = std::min(minimum, x);
        maximum = std::max(maximum, x);
    };

    if (withoutFactor) {
        double minimum = 0, maximum = 0;
        for (int m = 0; m < 4; ++m) copyCell(s, 3, 1 + 2 * m, 0, kFirstValueColumn + m);
        for (int i = 0; i < n; ++i) {
            const int from = firstRow + order[static_cast<std::size_t>(i)];
            copyCell(s, from, 0, 1 + i, kLabelColumn);
            for (int m = 0; m < 4; ++m) {
                put(1 + i, kFirstValueColumn + m, s.cell(from, 1 + 2 * m).number, minimum, maximum);
            }
        }
        BarChart chart = chartFrame(minimum, maximum, cs.logMeasures);
        chart.categories = {1, kLabelColumn, n, kLabelColumn};
        for (int m = 0; m < 4; ++m) {
            BarChart::Series series;
            series.values = {1, kFirstValueColumn + m, n, kFirstValueColumn + m};
            series.nameCell = std::pair{0, kFirstValueColumn + m};
            chart.series.push_back(series);
        }
        chart.titleCell = std::pair{1, 0};  // the table's title
        chart.placement = placementOf(0, columnOffset, topRow, width, height);
        s.addBarChart(chart);
        return;
    }

    for (int m = 0; m < 4; ++m) {
        const int R = m * (n + 3);
        double minimum = 0, maximum = 0;
        copyCell(s, 3, 2 + 2 * m, R, kBlockLabelColumn);
        CellFormat noWrap;
        noWrap.wrap = false;
        s.applyFormat({R, kBlockLabelColumn, R, kBlockLabelColumn}, noWrap);
        // Series are named by the factor's value labels: fixed names "Boys" and "Girls" would
        // misname the groups of any factor other than sex, and there are none beyond three values.
        for (int v = 0; v <= cs.maxValueLabels; ++v) s.setText(R + 1, kFirstValueColumn + v, cs.returnValueLabel(v));
        for (int i = 0; i < n; ++i) {
            const int p = order[static_cast<std::size_t>(i)];
            copyCell(s, firstRow + p, 1, R + 2 + i, kLabelColumn);
            for (int v = 0; v <= cs.maxValueLabels; ++v) {
                put(R + 2 + i, kFirstValueColumn + v, s.cell(firstRow + v * (n + 1) + p, 2 + 2 * m).number, minimum,
                    maximum);
            }
        }
        BarChart chart = chartFrame(minimum, maximum, cs.logMeasures);
        // The labels of the first block serve all four charts.
        chart.categories = {2, kLabelColumn, n + 1, kLabelColumn};
        for (int v = 0; v <= cs.maxValueLabels; ++v) {
            BarChart::Series series;
            series.values = {R + 2, kFirstValueColumn + v, R + 1 + n, kFirstValueColumn + v};
            series.nameCell = std::pair{R + 1, kFirstValueColumn + v};
            chart.series.push_back(series);
        }
        chart.titleCell = std::pair{R, kBlockLabelColumn};
        chart.placement = placementOf(m, columnOffset, topRow, width, height);
        s.addBarChart(chart);
    }
}

}  // namespace kestrum::output
