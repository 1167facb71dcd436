// The direct presentation sheets: per interval length a main table (neonatal, infant,
// under-five and child mortality) and, with day-level data, an early table, each for the whole
// sample and by factor value, with merged headings, one-decimal estimates, borders, small
// italic notes and, on request, bar charts; then the still-birth sheets, or for a summary birth
// history the indirect sheet. Reads periodResultLists and the settings; writes the model only.
#include "PresentationSheets.h"

#include <cstdio>
#include <ctime>

#include "SheetCells.h"

namespace kestrum::output {

namespace {

constexpr int kHeadingRow = 3;

struct TableKind {
    MortalityMeasure measures[4];
    const char* headings[4];
};

const TableKind kMain{{Neonatal, Q1q0, Q5q0, Q4q1},
                      {"Neonatal mortality rate", "Infant mortality rate", "Under 5 mortality rate",
                       "Child mortality rate"}};
const TableKind kEarly{{EarlyNeonatalRate, LateNeonatalRate, Neonatal, Q1q0},
                       {"Early neonatal mortality rate", "Late neonatal mortality rate", "Neonatal Mortality rate",
                        "Infant mortality rate"}};

/// Where the parts of one direct table stand (0-based rows and columns).
struct Geometry {
    int c;  // first estimate column
    int b;  // first data row
    int v;  // blocks
    int n;  // periods
    int lastRow() const { return b + v * (n + 1) - 2; }
    int notesRow() const { return b + v * (n + 1); }
};

Geometry geometryOf(bool factorSheet, const RunSettings& cs, std::size_t periods) {
    return factorSheet ? Geometry{2, 6, cs.maxValueLabels + 1, static_cast<int>(periods)}
                       : Geometry{1, 5, 1, static_cast<int>(periods)};
}

/// What a title or heading adds in a run on the log or logit scale: its numbers are logs, and
/// the bar charts take their titles and series names from here.
std::string scaleSuffix(const RunSettings& cs) {
    if (!cs.logMeasures) return "";
    return cs.logitMeasures ? " (logit scale)" : " (log scale)";
}

void writePresentationHeadings(Workbook& book, int c, int r, const TableKind& kind, const RunSettings& cs) {
    Sheet& s = book.lastSheet();
    s.setText(r + 1, c - 1, "Period");
    for (int k = 0; k < 4; ++k) {
        s.setText(r, c + 2 * k, kind.headings[k] + scaleSuffix(cs));
        s.merge({r, c + 2 * k, r, c + 2 * k + 1});
        s.setText(r + 1, c + 2 * k, "Est.");
        s.setText(r + 1, c + 2 * k + 1, "SE");
    }
    CellFormat f;
    f.wrap = true;
    f.hAlign = HAlign::Center;
    s.applyFormat({r, c, r + 1, c + 7}, f);
    s.setRowHeight(r, 30);
}

void writePresentationRows(Workbook& book, const TableKind& kind, int value, const RunSettings& cs,
                           const std::vector<PeriodEstimate>& list, int first, int c) {
    Sheet& s = book.lastSheet();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const PeriodEstimate& p = list[i];
        const int row = first + static_cast<int>(i);
        s.setText(row, c - 1, p.yearString);
        for (int k = 0; k < 4; ++k) {
            s.setNumber(row, c + 2 * k, p.getEstimate(kind.measures[k], value, shownScale(cs), true));
            s.setNumber(row, c + 2 * k + 1, p.getSE(kind.measures[k], value, shownScale(cs), true));
        }
    }
    const int last = first + static_cast<int>(list.size()) - 1;
    formatEstimateColumns(book, c, first, c + 7, last);
    // Logs of probabilities lie between about -6 and 0: one decimal would hide most of their
    // differences, and their standard errors round to 0.0.
    if (cs.logMeasures) {
        CellFormat logs;
        logs.numberFormat = "#0.000";
        s.applyFormat({first, c, last, c + 7}, logs);
    }
}

/// The notes below a table; the date of the analysis comes from the caller.
void writePresentationNotes(Workbook& book, const RunSettings& cs, const FileDiagnostics& dg, int interval, int N, int c, const std::string& today) {
    Sheet& s = book.lastSheet();
    std::vector<std::string> lines;
    lines.push_back("Note: Estimation interval: " + std::to_string(interval) + " years. " + cs.periodTypeString() +
                    ". " + cs.estimationTypeString() + ". " + cs.varianceTypeString() + ". ");
    // Without this line a log value reads like a rate per 1000.
    if (cs.logitMeasures)
        lines.push_back("Logit scale: estimates and standard errors are logits, ln(q/(1-q)), of the probabilities, "
                        "not rates per 1000.");
    else if (cs.logMeasures)
        lines.push_back("Log scale: estimates and standard errors are natural logarithms of the probabilities, "
                        "not rates per 1000.");
    if (dg.hasDayData) {
        if (cs.neonatalType == DhsNeonatal)
            lines.push_back("Estimation of neonatal rates is consistent with DHS estimate of the neonatal mortality rate.");
        else
            lines.push_back(std::string("Estimation of neonatal rates follows cohort approach. ") +
                            (cs.neonatalSpan ? "Neonatal mortality rate consistent with DHS operational definition (< 1 month)"
                                              : "Neonatal mortality consistent with WHO definition (<28 days) "));
    }
    lines.push_back("Number of births = " + std::to_string(dg.numCases) + ", number of deaths = " +
                    std::to_string(dg.numDeaths) + ".");
    lines.push_back("Date: " + today + ". File: " + cs.repfilename);
    for (std::size_t i = 0; i < lines.size(); ++i) s.setText(N + static_cast<int>(i), 0, lines[i]);
    CellFormat f;
    f.hAlign = HAlign::Left;
    f.fontSize = 8;
    f.italic = true;
    s.applyFormat({N, 0, N + static_cast<int>(lines.size()) - 1, c - 1}, f);
    for (int r = N; r < N + 3; ++r) s.setRowHeight(r, 11);
}

void drawPresentationBorders(Workbook& book, bool factorSheet, int c, int lastRow, int headingRow) {
    // The same three rules as the still-birth tables, over the estimate block and its label columns.
    drawSBTableBorders(book, factorSheet ? c - 2 : c - 1, headingRow, c + 7, lastRow);
}

void writeDirectSheet(Workbook& book, const RunState& state, bool factorSheet, const std::vector<PeriodEstimate>& list,
                      const TableKind& kind, const std::string& title, const std::string& today) {
    const RunSettings& cs = state.settings;
    const Geometry g = geometryOf(factorSheet, cs, list.size());
    Sheet& s = book.lastSheet();
    s.setText(1, 0, title);
    CellFormat bold;
    bold.bold = true;
    s.applyFormat({1, 0, 1, 0}, bold);
    writePresentationHeadings(book, g.c, kHeadingRow, kind, cs);
    if (!factorSheet) {
        writePresentationRows(book, kind, 0, cs, list, g.b, g.c);
    } else {
        for (int k = 0; k < g.v; ++k) {
            const int first = g.b + k * (g.n + 1);
            s.setText(first - 1, 0, cs.returnValueLabel(k));
            writePresentationRows(book, kind, k, cs, list, first, g.c);
        }
    }
    writePresentationNotes(book, cs, state.diagnostics, list.at(0).interval, g.notesRow(), g.c, today);
    drawPresentationBorders(book, factorSheet, g.c, g.lastRow(), kHeadingRow);
    if (cs.makeExcelGraphsInPresentation)
        addPresentationBarCharts(book, book.sheetCount() - 1, 0, cs, !factorSheet, 16, 12,
                                               g.notesRow() + 6);
}

std::string titlePrefix(bool factorSheet, const RunSettings& cs) {
    return factorSheet ? cs.subGroupVarLabel + " and " : std::string();
}

}  // namespace

std::string shortDateToday() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char buf[64];
    if (std::strftime(buf, sizeof buf, "%x", &t) == 0) return "";
    return buf;
}

void writePresentationMainSheet(Workbook& book, const RunState& state, bool factorSheet,
                                const std::vector<PeriodEstimate>& list, const std::string& today) {
    const RunSettings& cs = state.settings;
    writeDirectSheet(book, state, factorSheet, list, kMain,
                     "Child mortality measures" + scaleSuffix(cs) + " by " + titlePrefix(factorSheet, cs) + "period, " +
                         cs.currentSurveyLabel + " ",
                     today);
}

void writePresentationEarlySheet(Workbook& book, const RunState& state, bool factorSheet,
                                 const std::vector<PeriodEstimate>& list, const std::string& today) {
    const RunSettings& cs = state.settings;
    writeDirectSheet(book, state, factorSheet, list, kEarly,
                     "Early child mortality measures" + scaleSuffix(cs) + " by " + titlePrefix(factorSheet, cs) + "period, " +
                         cs.currentSurveyLabel,
                     today);
}

void savePresentation(Workbook& book, const RunState& state, const std::string& today, const LogSink& log) {
    const RunSettings& cs = state.settings;
    if (cs.analysisToDo == FBH) {
        auto tables = [&](const char* base, auto write) {
            for (int L : cs.periods.members()) {
                if (L < 1 || L > 10) continue;
                const std::vector<PeriodEstimate>& list = state.periodResultLists[static_cast<std::size_t>(L)];
                // A table without periods has nothing to show and no interval for its notes.
                if (list.empty()) {
                    if (log) log("  Interval " + std::to_string(L) + " has no periods; its " + base + " presentation sheets are left out");
                    continue;
                }
                char name[64];
                std::snprintf(name, sizeof name, "Pres_FBH_%s_Int_%d", base, L);
                book.lastSheet().setName(name);
                write(false, list);
                book.addSheet();
                if (cs.hasFactor()) {
                    book.lastSheet().setName(std::string(name) + "_" + cs.subGroupVarName);
                    write(true, list);
                    book.addSheet();
                }
            }
        };
        tables("Main", [&](bool f, const std::vector<PeriodEstimate>& l) {
            writePresentationMainSheet(book, state, f, l, today);
        });
        if (state.diagnostics.hasDayData)
            tables("Early", [&](bool f, const std::vector<PeriodEstimate>& l) {
                writePresentationEarlySheet(book, state, f, l, today);
            });
        if (estimatesStillBirths(cs, state.diagnostics))
            writePresentationStillbirthSheets(book, cs, state.diagnostics, state.periodResultLists, today, log);
    } else {
        writePresentationChildrenEverBornSheet(book, state, today);
        book.addSheet();
    }
    // The last sheet is the empty one left by the last table, or the dispatch's own sheet when
    // no table was written.
    book.deleteSheet(book.sheetCount() - 1);
}

}  // namespace kestrum::output
