#include "PeriodGrids.h"

#include <charconv>
#include <cmath>

#include "core/FactorNames.h"

namespace kestrum::app {

const char* const MeasureLongNames[16] = {"",
                                          "Neonatal mortality rate",
                                          "Post neonatal mortality rate",
                                          "Infant mortality rate (IMR, 1q0)",
                                          "2q0",
                                          "3q0",
                                          "4q0",
                                          "U5MR (5q0)",
                                          "Child mortality rate (4q1)",
                                          "Early neonatal",
                                          "Late neonatal",
                                          "5q5",
                                          "10q5",
                                          "5q15",
                                          "3q15",
                                          "15q5"};
const char* const RatioLongNames[11] = {"",
                                        "Gender Ratio Neonatal MR",
                                        "Gender Ratio 1q0",
                                        "Gender ratio 5q0",
                                        "Gender Ratio 4q1",
                                        "Gender Ratio ENMR",
                                        "Gender Ratio LNMR",
                                        "NMR/IMR",
                                        "NMR/U5MR",
                                        "IMR/U5MR",
                                        "ENMR/NMR"};
const char* const InequityLongNames[7] = {"",          "Range",             "Standardized range",
                                          "Lowest/Highest", "Attributable risk", "Attributable risk perenctage",
                                          "Concentration Index"};

std::string gridNumber(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    return ec == std::errc() ? std::string(buf, end) : "";
}

namespace {

/// The measures whose inequity rows are shown.
std::vector<int> inequityMeasures(const RunSettings& cs) {
    if (cs.wealthOnly5q0) return {Q5q0};
    std::vector<int> set;
    for (int k = 1; k <= 10; ++k) set.push_back(k);
    return set;
}

/// Early and late neonatal rates, and the ratios built on them, need ages at death in days;
/// without them nothing computes them and their cells stay empty (a log of their 0 would show
/// as the missing marker).
bool needsDays(MortalityMeasure m) { return m == EarlyNeonatalRate || m == LateNeonatalRate || m == GRENMR || m == GRLNMR || m == ENMRNMR; }

/// The row label of ratio q (1..10): a ratio of two groups of a factor other than the sexes
/// is named for its groups ("Ratio urban/rural 5q0"), never as a gender ratio.
std::string ratioRowLabel(const RunSettings& cs, int q) {
    static const char* const compared[7] = {"", "Neonatal MR", "1q0", "5q0", "4q1", "ENMR", "LNMR"};
    if (q <= 6 && namesRatiosByGroups(cs)) return "Ratio " + ratioGroupsLabel(cs) + " " + compared[q];
    return RatioLongNames[q];
}

/// What the second heading row says of the measure rows: log scaling shows logs (or logits).
const char* scaleNote(const RunSettings& cs) {
    if (!cs.logMeasures) return "";
    return cs.logitMeasures ? "Logit transformed" : "Log transformed";
}

/// The ratio and inequity rows show their plain values also in a log run: under the heading's
/// "Log transformed" their captions say so.
std::string plainScaleCaption(const std::string& caption, const RunSettings& cs) {
    return cs.logMeasures ? caption + " (real scale)" : caption;
}

}  // namespace

TextGrid showPeriodResults(const std::vector<PeriodEstimate>& List, const RunSettings& cs, const SurveyFacts& survey) {
    const int K = cs.outputFivePlus ? 15 : 10;
    const int V = cs.maxValueLabels;
    const int n = static_cast<int>(List.size());
    const int D = (V + 1) * K + 2;

    TextGrid Grid;
    Grid.setFixed(2, 1);
    Grid.setColumnWidth(0, cs.calculationType == WealthCalculation ? 400 : 200);
    int rows = (V + 1) * 15 + 3;
    if (cs.calculationType == RatioCalculation) rows += 10;
    if (cs.calculationType == WealthCalculation) rows += 75;
    Grid.resize(rows, 2 * n + 1);

    // Headings: the latest period leftmost.
    auto columnOf = [n](int item) { return 1 + 2 * (n - 1 - item); };
    for (int i = 0; i < n; ++i) {
        const int c = columnOf(i);
        Grid.setCell(0, c, List[static_cast<std::size_t>(i)].yearString);
        Grid.merge(0, c, 1, 2);
        Grid.setCell(1, c, "Estimate");
        Grid.setCell(1, c + 1, "SE");
    }

    // Row labels.
    if (cs.directEstimationType == DhsEstimation) Grid.setCell(0, 0, "DHS type estimation");
    if (cs.directEstimationType == TfdeEstimation) Grid.setCell(0, 0, "TfDE type estimation");
    Grid.setCell(1, 0, scaleNote(cs));
    Grid.setCell(2, 0, "Time reference");
    for (int m = 1; m <= K; ++m) {
        Grid.setCell(m + 2, 0, std::string("Total: ") + MeasureLongNames[m]);
        for (int j = 1; j <= V; ++j)
            Grid.setCell(m + 2 + j * K, 0, groupLabel(cs, j) + ": " + MeasureLongNames[m]);
    }
    const std::vector<int> set = inequityMeasures(cs);
    if (cs.calculationType == RatioCalculation)
        for (int q = 1; q <= 10; ++q) Grid.setCell(D + q, 0, plainScaleCaption(ratioRowLabel(cs, q), cs));
    // The rows run inequity by inequity, one row per measure, for labels and values alike.
    if (cs.calculationType == WealthCalculation) {
        int row = D;
        for (int q = 1; q <= 5; ++q)
            for (int k : set)
                Grid.setCell(++row, 0, plainScaleCaption(std::string(MeasureLongNames[k]) + ": " + InequityLongNames[q], cs));
    }

    // Values.
    for (int i = 0; i < n; ++i) {
        const PeriodEstimate& r = List[static_cast<std::size_t>(i)];
        const int c = columnOf(i);
        Grid.setCell(2, c, gridNumber(r.reference));
        for (int m = 1; m <= K; ++m)
            for (int v = 0; v <= V; ++v) {
                const auto mm = static_cast<MortalityMeasure>(m);
                if (needsDays(mm) && !survey.hasDayData) continue;
                Grid.setCell(m + 2 + v * K, c, gridNumber(r.getEstimate(mm, v, shownScale(cs), true)));
                Grid.setCell(m + 2 + v * K, c + 1, gridNumber(r.getSE(mm, v, shownScale(cs), true)));
            }
        if (cs.calculationType == RatioCalculation)
            for (int q = 0; q < 10; ++q) {
                if (needsDays(static_cast<MortalityMeasure>(GRNeo + q)) && !survey.hasDayData) continue;
                Grid.setCell(D + 1 + q, c, gridNumber(r.sr[static_cast<std::size_t>(q)]));
                Grid.setCell(D + 1 + q, c + 1, gridNumber(r.sdSr[static_cast<std::size_t>(q)]));
            }
        if (cs.calculationType == WealthCalculation) {
            int row = D;
            for (int q = LowHiDiff; q <= ARPercent; ++q)
                for (int k : set) {
                    ++row;
                    const auto qq = static_cast<WealthMeasure>(q);
                    const auto kk = static_cast<MortalityMeasure>(k);
                    Grid.setCell(row, c, gridNumber(r.getEstimate(qq, kk, true)));
                    Grid.setCell(row, c + 1, gridNumber(r.getSE(qq, kk, true)));
                }
        }
    }
    return Grid;
}

}  // namespace kestrum::app
