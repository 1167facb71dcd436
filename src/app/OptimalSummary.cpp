/*
 * Runs one optimal-period search for each measure and group the settings call for, and turns each
 * result into a text grid and, for some, a chart line. optimalSummaries lists the wanted summaries
 * as a table of rows, sends the captions to the view, then takes the rows in order: search, fill
 * the grid, show it, draw the chart, store the result. The name strings tie the parts together,
 * since a row's grid name is both its key in the run state and the name given to the view.
 */
#include "OptimalSummary.h"

#include "PeriodGrids.h"
#include "core/CenturyMonth.h"
#include "core/FactorNames.h"
#include "core/MeasureScaling.h"

namespace kestrum::app {

// The order must follow the numeric values of MortalityMeasure, because the grids and the status
// text index the table with the measure itself: 5q0 is entry 7.
const char* const MeasureShortNames[26] = {
    "Ref.",  "Neonatal", "Post neo natal", "1q0",    "2q0",    "3q0",      "4q0",      "5q0",      "4q1",
    "Early Neo", "Late Neo", "5q5",      "10q5",   "5q15",   "3q15",     "15q5",     "GRNeo",    "GR1q0",
    "GR5q0", "GR4q1",    "GRENMR",         "GRLNMR", "NMR/IMR", "NMR/U5MR", "IMR/U5MR", "ENMR/NMR"};

TextGrid fillOptimalGrid(const OptimalSummary& slot, MortalityMeasure measure, bool logColumns, int lastYear,
                         bool DHSYears) {
    // Row 0 holds the headings, so window k goes to row k + 1. An empty result list gives a grid
    // of headings alone.
    const int n = static_cast<int>(slot.optResultList.size());
    TextGrid grid(n + 1, logColumns ? 7 : 5);
    grid.setFixed(1, 0);
    grid.setCell(0, 0, "Year");
    grid.setCell(0, 1, "Reference");
    grid.setCell(0, 2, "Interval");
    grid.setCell(0, 3, MeasureShortNames[measure]);
    grid.setCell(0, 4, "SE");
    if (logColumns) {
        grid.setCell(0, 5, std::string("ln") + MeasureShortNames[measure]);
        grid.setCell(0, 6, "lnSE");
    }
    for (int k = 0; k < n; ++k) {
        const OptimalWindow& r = slot.optResultList[static_cast<std::size_t>(k)];
        // With DHSYears the bounds count years back from lastYear, so subtracting swaps the two
        // ends: yearFrom 0 and yearTo 4 with lastYear 2015 give the range 2011 to 2015. Otherwise
        // the bounds are already calendar years.
        grid.setCell(k + 1, 0, DHSYears ? yearRangeText(lastYear - r.yearTo, lastYear - r.yearFrom)
                                        : yearRangeText(r.yearFrom, r.yearTo));
        grid.setCell(k + 1, 1, gridNumber(r.timeref));
        grid.setCell(k + 1, 2, std::to_string(r.interval));
        // The estimate and its standard error pass through the same scaling, which keeps the two
        // columns in one unit. The log columns below are written as the search left them.
        grid.setCell(k + 1, 3, gridNumber(scaleMeasure(measure, false, r.ratio)));
        grid.setCell(k + 1, 4, gridNumber(scaleMeasure(measure, false, r.sd)));
        if (logColumns) {
            grid.setCell(k + 1, 5, gridNumber(r.logratio));
            grid.setCell(k + 1, 6, gridNumber(r.logsd));
        }
    }
    return grid;
}

SummaryCaptions summaryCaptions(const RunSettings& cs) {
    SummaryCaptions c;
    // Both branches must set all five texts, because the shared list at the end builds its
    // captions from them.
    std::string by, chartsBy, first, second, ratio;
    if (namesRatiosByGroups(cs)) {
        by = chartsBy = factorLabel(cs);
        first = groupLabel(cs, 1);
        second = groupLabel(cs, 2);
        ratio = "Ratio " + ratioGroupsLabel(cs);
        c.texts.push_back({"GRSummary", "Ratios " + ratioGroupsLabel(cs)});
        c.firstGroup = first;
        c.secondGroup = second;
    } else {
        // Labels that name the sexes name the groups' sex, in whichever order they come.
        const bool female1 = factorGroupsAreSexes(cs) && sexOfLabel(groupLabel(cs, 1)) == LabelSex::Female;
        by = "gender";
        // Only in this branch do the two wordings differ: the tabs say "by gender" and the charts
        // "by sex".
        chartsBy = "sex";
        // The texts follow the order of the groups, so if group 1 is labelled female, first
        // becomes "female" and the titles of group 1 say so.
        first = female1 ? "female" : "male";
        second = female1 ? "male" : "female";
        ratio = "Gender ratio";
        c.texts.push_back({"GRSummary", "Gender Ratios"});
        c.firstGroup = female1 ? "Female" : "Male";
        c.secondGroup = female1 ? "Male" : "Female";
    }
    // Keys with Boys in them take the text of group 1 and keys with Girls that of group 2,
    // whatever the groups are. This matches the group numbers in the row table of
    // optimalSummaries.
    c.texts.insert(c.texts.end(), {{"TabSummary3Male", "5q0 by " + by},
                                   {"TabSummary4Fem", "1q0 by " + by},
                                   {"BoysSummary5q0gridTitle", "5q0 " + first},
                                   {"GirlsSummary5q0gridTitle", "5q0 " + second},
                                   {"SummaryBoys1q0GridTitle", "1q0 " + first},
                                   {"SummaryGirls1q0GridTitle", "1q0 " + second},
                                   {"GrSummaryGridNeoTitle", ratio + " neonatal"},
                                   {"GrSummaryGrid1q0Title", ratio + " 1q0"},
                                   {"GrSummaryGrid5q0Title", ratio + " 5q0"},
                                   {"GrSummaryGrid4q1Title", ratio + " 4q1"},
                                   {"SEGridENMRBoysTitle", "Early neonatal, " + first},
                                   {"SEGridENMRGirlsTitle", "Early neonatal, " + second},
                                   {"GrSummaryGridENMRTitle", ratio + " early neonatal"},
                                   {"Gender5q0Chart", "Under-five mortality (5q0) by " + chartsBy},
                                   {"Gender1q0Chart", "Infant mortality (1q0) by " + chartsBy}});
    return c;
}

namespace {

// One search and where its outcome goes. The group number is handed to the search, while
// statusGroup only chooses the words of the status text.
struct SummaryRow {
    MortalityMeasure measure;
    int group;
    int statusGroup;  // -1: no group text
    const char* grid;
    // Must not be null, since the loop reads its first character to decide whether to draw.
    const char* chart;  // empty: not drawn
    // In the row table Male marks group 1 and Female group 2, also when the factor is not the
    // sexes.
    SummaryChartLine::Sex sex;
};

}  // namespace

// Results are appended to state.optimalResults in row order, while a grid replaces an earlier one
// of the same name.
void optimalSummaries(RunState& state, MainView& view, int lastYear,
                      const std::function<void(int done, int span)>& progress) {
    RunSettings& cs = state.settings;
    const bool factor = cs.hasFactor();
    const bool ratios = cs.calculationType == RatioCalculation;
    const bool dayData = state.diagnostics.hasDayData || state.diagnostics.hasFractionalBirthDates;
    using S = SummaryChartLine::Sex;
    // These two totals are computed in every run; the blocks below add to them. With a factor,
    // ratios and day data together there are 18 rows, and so 18 searches.
    std::vector<SummaryRow> rows = {{Q5q0, 0, 0, "SummaryGrid5q0", "Chart5q0", S::Both},
                                    {Q1q0, 0, 0, "SummaryGrid1q0", "Chart1q0", S::Both}};
    if (factor) {
        rows.push_back({Q5q0, 1, 1, "BoysSummary5q0grid", "Gender5q0Chart", S::Male});
        rows.push_back({Q5q0, 2, 2, "GirlsSummary5q0grid", "Gender5q0Chart", S::Female});
        rows.push_back({Q1q0, 1, 1, "SummaryBoys1q0Grid", "Gender1q0Chart", S::Male});
        rows.push_back({Q1q0, 2, 2, "SummaryGirls1q0Grid", "Gender1q0Chart", S::Female});
    }
    if (ratios && factor) {
        rows.push_back({GRNeo, 0, -1, "GrSummaryGridNeo", "", S::Both});
        rows.push_back({GR1q0, 0, -1, "GrSummaryGrid1q0", "", S::Both});
        rows.push_back({GR5q0, 0, -1, "GrSummaryGrid5q0", "", S::Both});
        rows.push_back({GR4q1, 0, -1, "GrSummaryGrid4q1", "", S::Both});
    }
    // These ratios compare two rates of the total, so unlike the block above they need no factor.
    if (ratios) {
        rows.push_back({NeoIMR, 0, -1, "NMRtoIMRGrid", "", S::Both});
        rows.push_back({NeoU5R, 0, -1, "NMRtoU5MRGrid", "", S::Both});
        rows.push_back({IMRU5MR, 0, -1, "IMRtoU5MRGrid", "", S::Both});
    }
    if (dayData) {
        rows.push_back({EarlyNeonatalRate, 0, 0, "SEGridENMRTotal", "", S::Both});
        if (ratios && factor) {
            rows.push_back({EarlyNeonatalRate, 1, 1, "SEGridENMRBoys", "", S::Both});
            rows.push_back({EarlyNeonatalRate, 2, 2, "SEGridENMRGirls", "", S::Both});
            rows.push_back({GRENMR, 0, 0, "GrSummaryGridENMR", "", S::Both});
        }
        rows.push_back({ENMRNMR, 0, 0, "ENMRtoNMRGrid", "", S::Both});
    }

    // Shown before the first search, so that the pages have their titles by the time their grids
    // arrive.
    view.showSummaryCaptions(summaryCaptions(cs));
    const bool logColumns = cs.logitMeasures || cs.logMeasures;
    for (const SummaryRow& row : rows) {
        std::string groupText;
        // Group numbers start at 1 and the value list at 0, so group 2 reads element 1. A group
        // beyond the list leaves the status without a group name.
        if (row.statusGroup == 0) groupText = " Total";
        else if (row.statusGroup > 0 && row.statusGroup <= static_cast<int>(cs.thisValueList.size()))
            groupText = " " + cs.thisValueList[static_cast<std::size_t>(row.statusGroup - 1)].valueString;
        // The window shows this status at the first progress call of the search.
        view.setStatus(std::string("Computing optimal periods ") + MeasureShortNames[row.measure] + groupText);
        OptimalSummary slot =
            computeOptimalPeriods(cs, state.diagnostics, state.records, state.clusterStrata, cs.periodsBeforeSurvey,
                                  row.measure, NoInequity, row.group, lastYear, OptimalSpan, cs.logMeasures, progress);
        // The search and the grid must get the same periodsBeforeSurvey, as it decides how the
        // year bounds are read. The reference is to the grid kept in the state, which is also the
        // one shown.
        TextGrid& grid = state.summaryGrids[row.grid] =
            fillOptimalGrid(slot, row.measure, logColumns, lastYear, cs.periodsBeforeSurvey);
        view.showSummaryGrid(row.grid, grid);
        if (*row.chart) {
            SummaryChartLine line;
            line.sex = row.sex;
            for (const OptimalWindow& r : slot.optResultList) {
                // A window without a standard error has no band to draw.
                if (isMarker(r.sd)) {
                    // The point still joins the estimate line. The limits are skipped, so lower
                    // and upper can be shorter than estimate and must not be paired with it by
                    // index.
                    line.estimate.push_back({r.timeref, 1000 * r.ratio});
                    continue;
                }
                // Limits are per 1000: a ratio of 0.05 with an SE of 0.004 gives 50 - 7.84 = 42.16
                // and 50 + 7.84 = 57.84.
                line.lower.push_back({r.timeref, 1000 * r.ratio - 1.96 * 1000 * r.sd});
                line.upper.push_back({r.timeref, 1000 * r.ratio + 1.96 * 1000 * r.sd});
                line.estimate.push_back({r.timeref, 1000 * r.ratio});
            }
            view.showSummaryChart(row.chart, line);
        }
        // Moved last, because the grid and the chart line above still read the slot.
        state.optimalResults.push_back(std::move(slot));
    }
}

}  // namespace kestrum::app
