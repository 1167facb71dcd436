// The optimal-results sheet: one row per window of every optimal-period summary of the last
// full-birth-history run, in the order the summaries were made.
#include "SheetWriters.h"
#include "core/CenturyMonth.h"
#include "core/CheckedInt.h"
#include "core/DirectRun.h"

namespace kestrum::output {

namespace {

const char* const kMeasureLabels[26] = {"Ref.",     "Neonatal", "Post neo natal", "1q0",     "2q0",      "3q0",
                                        "4q0",      "5q0",      "4q1",            "Early Neo", "Late Neo", "5q5",
                                        "10q5",     "5q15",     "3q15",           "15q5",    "GRNeo",    "GR1q0",
                                        "GR5q0",    "GR4q1",    "GRENMR",         "GRLNMR",  "NMR/IMR",  "NMR/U5MR",
                                        "IMR/U5MR", "ENMR/NMR"};

}  // namespace

void writeToSheet(const OptimalSummary& results, Workbook& book, int& Row, const RunSettings& cs, const FileDiagnostics& dg) {
    Sheet& s = book.lastSheet();
    // Before the survey the search counts its windows back from the last interview year, but
    // they centre on the mean interview: their years are counted back from its year.
    const int shift = cs.periodsBeforeSurvey ? meanInterviewYear(dg) - dg.lastSurveyYear : 0;
    for (std::size_t i = 0; i < results.optResultList.size(); ++i) {
        const OptimalWindow& r = results.optResultList[i];
        const int index = static_cast<int>(i);
        int col = -1;
        s.setText(Row, checkedIncrement(col), cs.currentCountry);
        s.setText(Row, checkedIncrement(col), cs.curCountryCode);
        s.setText(Row, checkedIncrement(col), cs.currentSurveyLabel);
        s.setNumber(Row, checkedIncrement(col), dg.decimalYearTimeofSurvey);
        s.setNumber(Row, checkedIncrement(col), decimalYearOfCenturyMonth(dg.firstSurveyDate));
        s.setNumber(Row, checkedIncrement(col), decimalYearOfCenturyMonth(dg.lastSurveyDate));
        const int measure = results.measure;
        s.setText(Row, checkedIncrement(col), measure >= 0 && measure < 26 ? kMeasureLabels[measure] : "");
        s.setText(Row, checkedIncrement(col), cs.returnValueLabel(results.varValue));
        s.setText(Row, checkedIncrement(col), yearRangeText(r.yearFrom + shift, r.yearTo + shift));
        s.setNumber(Row, checkedIncrement(col), r.timeref);
        s.setInteger(Row, checkedIncrement(col), r.interval);
        s.setNumber(Row, checkedIncrement(col), results.getEstimate(index, Scale::Plain, true));
        s.setNumber(Row, checkedIncrement(col), results.getSE(index, Scale::Plain, true));
        if (cs.logMeasures) {
            s.setNumber(Row, checkedIncrement(col), results.getEstimate(index, Scale::Log, true));
            s.setNumber(Row, checkedIncrement(col), results.getSE(index, Scale::Log, true));
        }
        ++Row;
    }
}

void writeOptimalSheet(Workbook& book, const RunState& state) {
    static const char* const headers[15] = {"Country", "ISO",      "Label",    "SurveyDate", "SurveyStart",
                                            "SurveyEnd", "Measure", "Category", "Year",       "Reference",
                                            "Interval", "Estimate", "SE",       "Estimate(Log)", "SE(Log)"};
    const RunSettings& cs = state.settings;
    Sheet& s = book.lastSheet();
    const int columns = cs.logMeasures ? 15 : 13;
    for (int c = 0; c < columns; ++c) s.setText(0, c, headers[c]);
    s.freezePanes(1, 3);
    int row = 1;
    const std::size_t slots = std::min<std::size_t>(20, state.optimalResults.size());
    for (std::size_t i = 0; i < slots; ++i) writeToSheet(state.optimalResults[i], book, row, cs, state.diagnostics);
    // The number format of columns "Category" to "interval", over the rows written: a whole
    // column of formatted empty cells would fill the file with a million blank rows.
    CellFormat number;
    number.numberFormat = "###.##";
    s.applyFormat({0, 7, row - 1, 10}, number);
}

}  // namespace kestrum::output
