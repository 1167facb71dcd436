// The fetal-loss table of one interval length: for every period, outcome type and factor value
// the six summary measures and, for the complete report kinds, the rate of every week of
// gestation from 41 down to 1. The window shows it; the still-birth sheets share its order.
#include "StillbirthGrid.h"

#include <cstdio>

namespace kestrum::output {

namespace {

// Fills a text grid with two heading rows and then one row per period, outcome type and factor
// value. fillStillbirthGrid first has prepareStillbirthGrid clear the grid and set its width, then
// fits the row count to the data. The headings take their offset from sbLeadColumns, while the
// data rows and the width work theirs out from the same settings, so a change to the lead columns
// has to be made in all three places.
const char* const kLeadNames[3] = {"Period", "Measure", "Factor"};
const char* const kTypeNames[3] = {"Stillbirth", "Miscarriage", "Termination"};
const char* const kSummaryHeadings[6] = {"22+", "28+", "22-27", "Missing", "SB/NMR", "SB/ENMR"};

bool weekly(const RunSettings& cs) { return cs.reportSB == StillbirthReportAll || cs.reportSB == OnlyStillbirthReportAll; }
int outcomeTypes(const RunSettings& cs) {
    return cs.reportSB == OnlyStillbirthReportAll || cs.reportSB == OnlyStillbirthReportSummary ? 1 : 3;
}

std::string number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

}  // namespace

// In step with kSummaryHeadings by index. The codes lie above 41 because getStillbirths takes them
// in the same argument as the weeks 1 to 41.
const int SBSummaryCodes[6] = {43, 44, 45, 42, 46, 47};

// The numbers index kLeadNames. The result is empty when no still-birth report is chosen, and the
// factor comes last, only when there are value labels.
std::vector<int> sbLeadColumns(const RunSettings& cs) {
    std::vector<int> lead;
    if (cs.reportSB == StillbirthReportAll || cs.reportSB == StillbirthReportSummary) lead = {0, 1};
    else if (cs.reportSB == OnlyStillbirthReportAll || cs.reportSB == OnlyStillbirthReportSummary) lead = {0};
    else return lead;
    if (cs.maxValueLabels != 0) lead.push_back(2);
    return lead;
}

void setGridMeasureHeading(TextGrid& grid, const std::string& text, int column, int row) {
    grid.merge(row, column, 1, 2);
    grid.setCell(row, column, text);
    grid.setCell(row + 1, column, "Est.");
    grid.setCell(row + 1, column + 1, "SE");
}

void prepareStillbirthGrid(TextGrid& grid, const RunSettings& cs) {
    grid.clear();
    int columns = 0;
    switch (cs.reportSB) {
        // 2 lead columns, 6 summary pairs (12), 1 spacer and 41 weekly pairs (82) make 97; the
        // summary kind stops after 2 + 12 = 14. The kinds with one outcome type have no measure
        // column, hence one less.
        case StillbirthReportAll: columns = 97; break;
        case StillbirthReportSummary: columns = 14; break;
        case OnlyStillbirthReportAll: columns = 96; break;
        case OnlyStillbirthReportSummary: columns = 13; break;
        default: break;
    }
    if (columns && cs.maxValueLabels > 0) ++columns;
    grid.resize(100, columns);
}

void fillStillbirthGrid(TextGrid& grid, const std::vector<PeriodEstimate>& list, const RunSettings& cs) {
    prepareStillbirthGrid(grid, cs);
    if (cs.reportSB == NoStillbirthReport) return;
    // The table ends with its last data row: two heading rows and one row per period, outcome
    // type and factor value.
    const int rows = 2 + static_cast<int>(list.size()) * outcomeTypes(cs) * (cs.maxValueLabels + 1);
    // Replaces the provisional 100 rows: 2 periods, 3 outcome types and maxValueLabels 4 give 2 +
    // 2 * 3 * 5 = 32.
    grid.resize(rows, grid.colCount());
    grid.setFixed(2, 0);
    const std::vector<int> lead = sbLeadColumns(cs);
    int L = 0;
    for (int member : lead) {
        grid.setCell(1, L, kLeadNames[member]);
        grid.setColumnWidth(L, 100);
        ++L;
    }
    for (int i = 0; i < 6; ++i) setGridMeasureHeading(grid, kSummaryHeadings[i], L + 2 * i, 0);
    if (weekly(cs)) {
        // The narrow column after the 12 summary columns stays empty and sets the weeks apart,
        // which is why they start at L + 13.
        grid.setColumnWidth(L + 12, 5);
        for (int w = 41; w >= 1; --w)
            setGridMeasureHeading(grid, "Week " + std::to_string(w), L + 13 + 2 * (41 - w), 0);
    }
    int r = 2;
    for (const PeriodEstimate& result : list)
        for (int t = 0; t < outcomeTypes(cs); ++t)
            for (int j = 0; j <= cs.maxValueLabels; ++j) {
                grid.setCell(r, 0, result.yearString);
                // First measure column of the row; it must equal L above, or the values slip out
                // from under their headings.
                int b;
                if (outcomeTypes(cs) == 3) {
                    grid.setCell(r, 1, kTypeNames[t]);
                    if (cs.maxValueLabels != 0) grid.setCell(r, 2, cs.returnValueLabel(j));
                    b = cs.maxValueLabels != 0 ? 3 : 2;
                } else {
                    if (cs.maxValueLabels != 0) grid.setCell(r, 1, cs.returnValueLabel(j));
                    b = cs.maxValueLabels != 0 ? 2 : 1;
                }
                for (int i = 0; i < 6; ++i) {
                    const PeriodStillbirths sb = result.getStillbirths(SBSummaryCodes[i], t, j, true);
                    grid.setCell(r, b + 2 * i, number(sb.estimate));
                    grid.setCell(r, b + 2 * i + 1, number(sb.SE));
                }
                if (weekly(cs))
                    for (int w = 41; w >= 1; --w) {
                        // The week itself is the code. Week 41 lands at b + 13 and b + 14, week 1
                        // at b + 93 and b + 94.
                        const PeriodStillbirths sb = result.getStillbirths(w, t, j, true);
                        grid.setCell(r, b + 13 + 2 * (41 - w), number(sb.estimate));
                        grid.setCell(r, b + 14 + 2 * (41 - w), number(sb.SE));
                    }
                ++r;
            }
}

}  // namespace kestrum::output
