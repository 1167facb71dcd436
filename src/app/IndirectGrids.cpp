// The indirect result grids of the main window and the children-ever-born grid's headings:
// values per mille (or unscaled on the log scale) with two decimals, ratios with four, dates with two.
#include "IndirectGrids.h"

#include <charconv>
#include <cmath>

#include "core/Text.h"
#include "output/OutputNames.h"

namespace kestrum::app {

namespace {

std::string number(double value, int decimals) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(buf, end) : "";
}

/// Writes one report; the arrays are those of the full sample and its standard errors.
class IndirectReport {
public:
    IndirectReport(Tfamilies F, const RunState& state)
        : F_(F),
          cs_(state.GlobalControlSet),
          E_(state.ReplicateEstimateList.front()),
          state_(state),
          D_(state.GlobalDataDiag.DecimalYearTimeofSurvey),
          byAge_(cs_.CEBSIsAge),
          lastGroup_(byAge_ ? 6 : 4),
          averageRow_(byAge_ ? 9 : 7) {}

    void GroupLabels(TextGrid& grid) const {
        grid.setCell(1, 0, byAge_ ? "Age group" : "TSFB");
        for (int g = 0; g <= lastGroup_ + 1; ++g) grid.setCell(g + 2, 0, ageGroupLabel(g, byAge_ ? 1 : 2));
    }

    static void BlockHeader(TextGrid& grid, int Col, const std::string& Title, const std::string& MeasureLabel) {
        grid.setCell(0, Col, Title);
        grid.merge(0, Col, 1, 3);
        grid.setCell(1, Col, MeasureLabel);
        grid.setCell(1, Col + 1, "SE " + MeasureLabel);
        grid.setCell(1, Col + 2, "Time");
    }

    /// Group rows and the average row of one column of 5q0 or 1q0, then a narrow separator.
    void Block(TextGrid& grid, int Col, int Group, bool fiveq0) const {
        const double s = DisplayScaleFactor(m5q0, cs_);
        const auto c = static_cast<std::size_t>(Group), f = static_cast<std::size_t>(F_);
        const tAggEstimates& est = fiveq0 ? E_.Q5Estimates() : E_.Q1Estimates();
        const tAggEstimates& se = fiveq0 ? state_.IndirectSEq5 : state_.IndirectSEq1;
        const tAggAverage& avr = fiveq0 ? E_.AverageQ5() : E_.AverageQ1();
        const tAggAverage& seAvr = fiveq0 ? state_.IndirectSEAvrq5 : state_.IndirectSEAvrq1;
        const auto& T = E_.TimeLocations().at(c).at(f);
        for (int g = 0; g <= lastGroup_; ++g) {
            const auto gc = static_cast<std::size_t>(g);
            row(grid, Col, g + 2, equivalent(est.at(c).at(f).at(gc), s), ScaledOrMissing(value(se.at(c).at(f).at(gc)), s),
                CEBSData::ReferenceDate(D_, T[gc]), s);
        }
        row(grid, Col, averageRow_, equivalent(avr.at(c).at(f), s), ScaledOrMissing(value(seAvr.at(c).at(f)), s),
            CEBSData::ReferenceDate(D_, T[2], T[3]), s);
        grid.setColumnWidth(Col + 3, 6);
    }

    /// One inequity measure of the whole sample, dated like the total.
    void InequityBlock(TextGrid& grid, int Col, tIneq Which, double Factor) const {
        const auto f = static_cast<std::size_t>(F_), k = static_cast<std::size_t>(Which);
        const auto& T = E_.TimeLocations().at(0).at(f);
        for (int g = 0; g <= lastGroup_; ++g) {
            const auto gc = static_cast<std::size_t>(g);
            row(grid, Col, g + 2, ScaledOrMissing(value(E_.Inequity()[f][gc][k]), Factor),
                ScaledOrMissing(value(state_.IndirectSEIneq[f][gc][k]), Factor), CEBSData::ReferenceDate(D_, T[gc]),
                Factor);
        }
        row(grid, Col, averageRow_, ScaledOrMissing(value(E_.IneqAverage()[f][k]), Factor),
            ScaledOrMissing(value(state_.IndirectSEInA[f][k]), Factor), CEBSData::ReferenceDate(D_, T[2], T[3]), Factor);
        grid.setColumnWidth(Col + 3, 6);
    }

private:
    static double value(long double x) { return static_cast<double>(x); }

    /// An equivalent that is a marker is missing, never a scaled number.
    static double equivalent(long double x, double s) {
        return isEquivalentMarker(x) ? static_cast<double>(IndirectMissing) : ScaledOrMissing(value(x), s);
    }

    static void row(TextGrid& grid, int Col, int r, double estimate, double se, double date, double factor) {
        const int decimals = factor > 1 ? 2 : 4;
        grid.setCell(r, Col, number(estimate, decimals));
        grid.setCell(r, Col + 1, number(se, decimals));
        grid.setCell(r, Col + 2, number(date, 2));
    }

    Tfamilies F_;
    const controlset& cs_;
    const ReplicateEstimatesFromAggregates& E_;
    const RunState& state_;
    double D_;
    bool byAge_;
    int lastGroup_;
    int averageRow_;
};

}  // namespace

double DisplayScaleFactor(tmortalitymeasure m, const controlset& cs) { return m > 15 || cs.bLogMeasures ? 1 : 1000; }

double ScaledOrMissing(double Value, double Factor) {
    return Value < 10 || std::isnan(Value) ? Value * Factor : static_cast<double>(IndirectMissing);
}

void CEBSGridHeadings(TextGrid& grid, bool byAge) {
    const char* const blocks[3] = {"Total", "Boys", "Girls"};
    for (int b = 0; b < 3; ++b) {
        grid.setCell(0, 2 + 3 * b, blocks[b]);
        grid.merge(0, 2 + 3 * b, 1, 3);
        grid.setCell(1, 2 + 3 * b, "CEB");
        grid.setCell(1, 3 + 3 * b, "CS");
        grid.setCell(1, 4 + 3 * b, "CD");
    }
    grid.setCell(1, 1, "#");
    grid.setCell(1, 0, byAge ? "Age" : "TSFB");
    const int groups = byAge ? NumAgeGroups : NumDurationGroups;
    for (int g = 0; g < groups; ++g) grid.setCell(g + 2, 0, ageGroupLabel(g, byAge ? 1 : 2));
    grid.setFixed(2, 1);
}

void IndirecReportSE(Tfamilies LTFamily, const RunState& state, IndirectResultGrids& grids) {
    grids = IndirectResultGrids{};
    if (state.ReplicateEstimateList.empty()) return;
    const controlset& cs = state.GlobalControlSet;
    const IndirectReport report(LTFamily, state);
    const int rows = cs.CEBSIsAge ? 10 : 8;

    TextGrid& g1 = grids.SEGrid1;
    g1.resize(rows, 32);
    g1.setFixed(2, 1);
    report.GroupLabels(g1);
    IndirectReport::BlockHeader(g1, 1, "Total", "5q0");
    report.Block(g1, 1, 0, true);
    IndirectReport::BlockHeader(g1, 17, "Total", "1q0");
    report.Block(g1, 17, 0, false);
    if (cs.CEBSISGenderLess == tBoth) {
        IndirectReport::BlockHeader(g1, 5, "Boys", "5q0");
        report.Block(g1, 5, 1, true);
        IndirectReport::BlockHeader(g1, 9, "Girls", "5q0");
        report.Block(g1, 9, 2, true);
        IndirectReport::BlockHeader(g1, 13, "Sex Ratio", "SR");
        report.InequityBlock(g1, 13, tIneq::sexRatio, 1);
        IndirectReport::BlockHeader(g1, 21, "Boys", "1q0");
        report.Block(g1, 21, 1, false);
        IndirectReport::BlockHeader(g1, 25, "Girls", "1q0");
        report.Block(g1, 25, 2, false);
    } else {
        // Data without sex keep their totals under one sex: no sex blocks.
        for (int c = 5; c <= 16; ++c) g1.setColumnHidden(c, true);
        for (int c = 21; c <= 28; ++c) g1.setColumnHidden(c, true);
    }

    const int V = cs.MaxValueLabels;
    grids.factorPageVisible = V > 0;
    if (V > 0) {
        grids.factorPageCaption = output::familyName(LTFamily) + " - Factor: " + cs.sSubGroupVarName + " " +
                                  cs.sSubGroupVarLabel;
        TextGrid& g2 = grids.SEGrid2;
        g2.resize(rows, (4 * V + 1) * 2);
        g2.setFixed(2, 1);
        report.GroupLabels(g2);
        for (int j = 1; j <= V; ++j) {
            const std::string label = cs.ReturnValueLabel(j);
            IndirectReport::BlockHeader(g2, 4 * (j - 1) + 1, label, "5q0");
            report.Block(g2, 4 * (j - 1) + 1, j + 2, true);
        }
        for (int j = 1; j <= V; ++j) {
            const std::string label = cs.ReturnValueLabel(j);
            IndirectReport::BlockHeader(g2, 4 * V + 4 * (j - 1) + 1, label, "1q0");
            report.Block(g2, 4 * V + 4 * (j - 1) + 1, j + 2, false);
        }
    }

    grids.inequityPageVisible = cs.CalculationType == WealthCalculation;
    if (!grids.inequityPageVisible) return;
    TextGrid& g3 = grids.SEGrid3;
    g3.resize(rows, 25);
    g3.setFixed(2, 1);
    report.GroupLabels(g3);
    struct Block {
        int col;
        const char *title, *label;
        tIneq which;
        double factor;
    };
    const Block blocks[] = {{1, "Range", "5q0", tIneq::LoHi, 1000},
                            {5, "StRange", "StRange", tIneq::LoHiSt, 1},
                            {9, "Range ratio", "RR", tIneq::LoHiRatio, 1},
                            {13, "Attr.Risk", "5q0", tIneq::AttrRisk, 1000},
                            {17, "ARP", "%", tIneq::ARP, 100}};
    for (const Block& b : blocks) {
        IndirectReport::BlockHeader(g3, b.col, b.title, b.label);
        report.InequityBlock(g3, b.col, b.which, b.factor);
    }
}

}  // namespace kestrum::app
