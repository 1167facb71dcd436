// The indirect result grids of the main window and the children-ever-born grid's headings:
// values per mille (or unscaled on the log scale) with two decimals, ratios with four, dates with two.
#include "IndirectGrids.h"

#include <charconv>
#include <cmath>

#include "core/FactorNames.h"
#include "core/Text.h"
#include "output/OutputNames.h"

namespace kestrum::app {

namespace {

// NaN and infinities get fixed spellings. Other values print in fixed notation without regard to
// locale, so 61.5 with two decimals gives "61.50". A value too long for the buffer gives an empty
// cell.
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
    // The replicate list must not be empty, since front() is taken here; indirectReportSE checks
    // that first. The report keeps references into state, so state must outlive it.
    IndirectReport(ModelFamily F, const RunState& state)
        : F_(F),
          cs_(state.settings),
          E_(state.indirect.replicates.front()),
          state_(state),
          D_(state.diagnostics.decimalYearTimeofSurvey),
          byAge_(cs_.cebsIsAge),
          lastGroup_(byAge_ ? 6 : 4),
          averageRow_(byAge_ ? 9 : 7) {}

    // The loop runs one past the last group so that the average row is labelled too: by age, g = 7
    // lands in row 9, and by duration, g = 5 lands in row 7, both equal to averageRow_.
    void groupLabels(TextGrid& grid) const {
        grid.setCell(1, 0, byAge_ ? "Age group" : "TSFB");
        for (int g = 0; g <= lastGroup_ + 1; ++g) grid.setCell(g + 2, 0, ageGroupLabel(g, byAge_ ? 1 : 2));
    }

    static void blockHeader(TextGrid& grid, int col, const std::string& title, const std::string& measureLabel) {
        grid.setCell(0, col, title);
        grid.merge(0, col, 1, 3);
        grid.setCell(1, col, measureLabel);
        grid.setCell(1, col + 1, "SE " + measureLabel);
        grid.setCell(1, col + 2, "Time");
    }

    /// Group rows and the average row of one column of 5q0 or 1q0, then a narrow separator.
    void Block(TextGrid& grid, int col, int group, bool fiveq0) const {
        // The factor is looked up for 5q0 and serves 1q0 as well, so both are shown on the same
        // scale.
        const double s = displayScaleFactor(Q5q0, cs_);
        const auto c = static_cast<std::size_t>(group), f = static_cast<std::size_t>(F_);
        // Estimates and standard errors share one index order: group of women, family, then age or
        // duration group. The averages drop the last index.
        const ReplicateFamilyAgeValues& est = fiveq0 ? E_.q5Estimates() : E_.q1Estimates();
        const ReplicateFamilyAgeValues& se = fiveq0 ? state_.indirect.se.q5 : state_.indirect.se.q1;
        const FamilyAverages& avr = fiveq0 ? E_.averageQ5() : E_.averageQ1();
        const FamilyAverages& seAvr = fiveq0 ? state_.indirect.se.averageQ5 : state_.indirect.se.averageQ1;
        const auto& T = E_.timeLocations().at(c).at(f);
        for (int g = 0; g <= lastGroup_; ++g) {
            const auto gc = static_cast<std::size_t>(g);
            // Only the estimate is tested for an equivalent marker; its standard error goes
            // through the size test of scaledOrMissing alone.
            row(grid, col, g + 2, equivalent(est.at(c).at(f).at(gc), s), scaledOrMissing(value(se.at(c).at(f).at(gc)), s),
                IndirectEstimator::referenceDate(D_, T[gc]), s);
        }
        // The average has no time location of its own, so its date is worked out from those of
        // groups 2 and 3.
        row(grid, col, averageRow_, equivalent(avr.at(c).at(f), s), scaledOrMissing(value(seAvr.at(c).at(f)), s),
            IndirectEstimator::referenceDate(D_, T[2], T[3]), s);
        // A block takes three columns and this separator: one starting at column 1 fills 1 to 3,
        // narrows 4, and the next starts at 5.
        grid.setColumnWidth(col + 3, 6);
    }

    /// One inequity measure of the whole sample, dated like the total.
    void inequityBlock(TextGrid& grid, int col, InequityIndex Which, double factor) const {
        // The inequity arrays are indexed by family, group and measure, with no group of women, so
        // the dates come from group 0, the total.
        const auto f = static_cast<std::size_t>(F_), k = static_cast<std::size_t>(Which);
        const auto& T = E_.timeLocations().at(0).at(f);
        for (int g = 0; g <= lastGroup_; ++g) {
            const auto gc = static_cast<std::size_t>(g);
            row(grid, col, g + 2, scaledOrMissing(value(E_.inequity()[f][gc][k]), factor),
                scaledOrMissing(value(state_.indirect.se.inequity[f][gc][k]), factor), IndirectEstimator::referenceDate(D_, T[gc]),
                factor);
        }
        row(grid, col, averageRow_, scaledOrMissing(value(E_.ineqAverage()[f][k]), factor),
            scaledOrMissing(value(state_.indirect.se.inequityAverage[f][k]), factor), IndirectEstimator::referenceDate(D_, T[2], T[3]), factor);
        grid.setColumnWidth(col + 3, 6);
    }

private:
    static double value(long double x) { return static_cast<double>(x); }

    /// An equivalent that is a marker is missing, never a scaled number.
    static double equivalent(long double x, double s) {
        // The marker test has to come before scaling, because a marker below 10 would pass
        // scaledOrMissing and be multiplied like a real estimate.
        return isEquivalentMarker(x) ? static_cast<double>(IndirectMissing) : scaledOrMissing(value(x), s);
    }

    static void row(TextGrid& grid, int col, int r, double estimate, double se, double date, double factor) {
        // Factors of 1000 and 100 give two decimals. A factor of 1 gives four, for ratios and for
        // estimates on the log scale alike.
        const int decimals = factor > 1 ? 2 : 4;
        grid.setCell(r, col, number(estimate, decimals));
        grid.setCell(r, col + 1, number(se, decimals));
        grid.setCell(r, col + 2, number(date, 2));
    }

    ModelFamily F_;
    const RunSettings& cs_;
    const ReplicateEstimatesFromAggregates& E_;
    const RunState& state_;
    double D_;
    // Must stay declared before lastGroup_ and averageRow_, which are initialised from it in
    // declaration order.
    bool byAge_;
    // Index of the last group, inclusive: seven groups by age, five by duration.
    int lastGroup_;
    int averageRow_;
};

}  // namespace

double displayScaleFactor(MortalityMeasure m, const RunSettings& cs) { return m > 15 || cs.logMeasures ? 1 : 1000; }

double scaledOrMissing(double value, double factor) {
    // The limit applies to the unscaled value: 0.0615 with factor 1000 gives 61.5, while 12 gives
    // 9999. NaN fails the comparison, so it is let through separately and shows as "NaN" rather
    // than as missing.
    return value < 10 || std::isnan(value) ? value * factor : static_cast<double>(IndirectMissing);
}

TextGrid cebsGridHeadings(bool byAge) {
    TextGrid grid;
    const char* const blocks[3] = {"Total", "Boys", "Girls"};
    for (int b = 0; b < 3; ++b) {
        // Blocks are three columns wide with no separator: Total starts at column 2, Boys at 5 and
        // Girls at 8.
        grid.setCell(0, 2 + 3 * b, blocks[b]);
        grid.merge(0, 2 + 3 * b, 1, 3);
        grid.setCell(1, 2 + 3 * b, "CEB");
        grid.setCell(1, 3 + 3 * b, "CS");
        grid.setCell(1, 4 + 3 * b, "CD");
    }
    grid.setCell(1, 1, "Women (weighted)");
    grid.setCell(1, 0, byAge ? "Age" : "TSFB");
    const int groups = byAge ? NumAgeGroups : NumDurationGroups;
    for (int g = 0; g < groups; ++g) grid.setCell(g + 2, 0, ageGroupLabel(g, byAge ? 1 : 2));
    grid.setFixed(2, 1);
    return grid;
}

IndirectResultGrids indirectReportSE(ModelFamily LTFamily, const RunState& state) {
    IndirectResultGrids grids;
    // Without replicates the grids stay empty and both optional pages stay hidden.
    if (state.indirect.replicates.empty()) return grids;
    const RunSettings& cs = state.settings;
    const IndirectReport report(LTFamily, state);
    // Two heading rows, seven or five groups and the average row; this must agree with
    // averageRow_, the last row written.
    const int rows = cs.cebsIsAge ? 10 : 8;

    TextGrid& g1 = grids.SEGrid1;
    g1.resize(rows, 32);
    g1.setFixed(2, 1);
    report.groupLabels(g1);
    IndirectReport::blockHeader(g1, 1, "Total", "5q0");
    report.Block(g1, 1, 0, true);
    IndirectReport::blockHeader(g1, 17, "Total", "1q0");
    report.Block(g1, 17, 0, false);
    // Group 0 is the total, 1 boys and 2 girls. The 5q0 blocks and the sex ratio take columns 1 to
    // 16, the 1q0 blocks 17 to 28.
    if (cs.cebsisGenderLess == BothSexes) {
        IndirectReport::blockHeader(g1, 5, "Boys", "5q0");
        report.Block(g1, 5, 1, true);
        IndirectReport::blockHeader(g1, 9, "Girls", "5q0");
        report.Block(g1, 9, 2, true);
        IndirectReport::blockHeader(g1, 13, "Sex Ratio", "SR");
        report.inequityBlock(g1, 13, InequityIndex::SexRatio, 1);
        IndirectReport::blockHeader(g1, 21, "Boys", "1q0");
        report.Block(g1, 21, 1, false);
        IndirectReport::blockHeader(g1, 25, "Girls", "1q0");
        report.Block(g1, 25, 2, false);
    } else {
        // Data without sex keep their totals under one sex: no sex blocks.
        for (int c = 5; c <= 16; ++c) g1.setColumnHidden(c, true);
        // The ranges include the separators, so only the two Total blocks, at columns 1 to 4 and
        // 17 to 20, stay visible.
        for (int c = 21; c <= 28; ++c) g1.setColumnHidden(c, true);
    }

    const int V = cs.maxValueLabels;
    grids.factorPageVisible = V > 0;
    if (V > 0) {
        grids.factorPageCaption = output::familyName(LTFamily) + " - Factor: " + factorNameAndLabel(cs);
        TextGrid& g2 = grids.SEGrid2;
        // One label column and two runs of V blocks fit in this width: with V = 3 there are 26
        // columns, 5q0 in 1 to 12 and 1q0 in 13 to 24.
        g2.resize(rows, (4 * V + 1) * 2);
        g2.setFixed(2, 1);
        report.groupLabels(g2);
        for (int j = 1; j <= V; ++j) {
            const std::string label = cs.returnValueLabel(j);
            IndirectReport::blockHeader(g2, 4 * (j - 1) + 1, label, "5q0");
            // Factor value j is stored as group j + 2, after the total, boys and girls.
            report.Block(g2, 4 * (j - 1) + 1, j + 2, true);
        }
        for (int j = 1; j <= V; ++j) {
            const std::string label = cs.returnValueLabel(j);
            IndirectReport::blockHeader(g2, 4 * V + 4 * (j - 1) + 1, label, "1q0");
            report.Block(g2, 4 * V + 4 * (j - 1) + 1, j + 2, false);
        }
    }

    grids.inequityPageVisible = cs.calculationType == WealthCalculation;
    if (!grids.inequityPageVisible) return grids;
    TextGrid& g3 = grids.SEGrid3;
    g3.resize(rows, 25);
    g3.setFixed(2, 1);
    report.groupLabels(g3);
    struct Block {
        int col;
        const char *title, *label;
        InequityIndex which;
        double factor;
    };
    // Each factor is set here, not by displayScaleFactor, and also decides the decimals: an ARP of
    // 0.25 shows as 25.00, a range ratio of 1.5 as 1.5000.
    const Block blocks[] = {{1, "Range", "5q0", InequityIndex::Range, 1000},
                            {5, "StRange", "StRange", InequityIndex::StandardisedRange, 1},
                            {9, "Range ratio", "RR", InequityIndex::RangeRatio, 1},
                            {13, "Attr.Risk", "5q0", InequityIndex::AttributableRisk, 1000},
                            {17, "ARP", "%", InequityIndex::AttributableRiskPercentage, 100}};
    for (const Block& b : blocks) {
        IndirectReport::blockHeader(g3, b.col, b.title, b.label);
        report.inequityBlock(g3, b.col, b.which, b.factor);
    }
    return grids;
}

}  // namespace kestrum::app
