// The optimal-results sheet: one row per window of every optimal-period summary of the last
// full-birth-history run, in the order the summaries were made.
#include "SheetWriters.h"
#include "core/CenturyMonth.h"
#include "core/CheckedInt.h"
#include "core/directrun.h"

namespace kestrum::output {

namespace {

const char* const kMeasureLabels[26] = {"Ref.",     "Neonatal", "Post neo natal", "1q0",     "2q0",      "3q0",
                                        "4q0",      "5q0",      "4q1",            "Early Neo", "Late Neo", "5q5",
                                        "10q5",     "5q15",     "3q15",           "15q5",    "GRNeo",    "GR1q0",
                                        "GR5q0",    "GR4q1",    "GRENMR",         "GRLNMR",  "NMR/IMR",  "NMR/U5MR",
                                        "IMR/U5MR", "ENMR/NMR"};

}  // namespace

void WriteToSheet(const TAllOptResults& results, Workbook& book, int& Row, const controlset& cs, const DataDiag& dg) {
    Sheet& s = book.lastSheet();
    // Before the survey the search counts its windows back from the last interview year, but
    // they centre on the mean interview: their years are counted back from its year.
    const int shift = cs.LastYearDHS ? MeanInterviewYear(cs) - cs.LastSurveyYear : 0;
    for (std::size_t i = 0; i < results.pOptResultList.size(); ++i) {
        const TOptResults& r = results.pOptResultList[i];
        const int index = static_cast<int>(i);
        int col = -1;
        s.setText(Row, checkedIncrement(col), cs.CurrentCountry);
        s.setText(Row, checkedIncrement(col), cs.CurCountryCode);
        s.setText(Row, checkedIncrement(col), cs.currentSurveyLabel);
        s.setNumber(Row, checkedIncrement(col), dg.DecimalYearTimeofSurvey);
        s.setNumber(Row, checkedIncrement(col), decimalYearOfCenturyMonth(dg.FirstSurveyDate));
        s.setNumber(Row, checkedIncrement(col), decimalYearOfCenturyMonth(dg.LastSurveyDate));
        const int measure = results.pMeasure;
        s.setText(Row, checkedIncrement(col), measure >= 0 && measure < 26 ? kMeasureLabels[measure] : "");
        s.setText(Row, checkedIncrement(col), cs.ReturnValueLabel(results.pvarvalue));
        s.setText(Row, checkedIncrement(col), yearRangeText(r.pyearFrom + shift, r.pyearTo + shift));
        s.setNumber(Row, checkedIncrement(col), r.pTimeref);
        s.setInteger(Row, checkedIncrement(col), r.pInterval);
        s.setNumber(Row, checkedIncrement(col), results.GetEstimate(index, false, true));
        s.setNumber(Row, checkedIncrement(col), results.GetSE(index, false, true));
        if (cs.bLogMeasures) {
            s.setNumber(Row, checkedIncrement(col), results.GetEstimate(index, true, true));
            s.setNumber(Row, checkedIncrement(col), results.GetSE(index, true, true));
        }
        ++Row;
    }
}

void SaveOptimalSheet(Workbook& book, const RunState& state) {
    static const char* const headers[15] = {"Country", "ISO",      "Label",    "SurveyDate", "SurveyStart",
                                            "SurveyEnd", "Measure", "Category", "Year",       "Reference",
                                            "Interval", "Estimate", "SE",       "Estimate(Log)", "SE(Log)"};
    const controlset& cs = state.GlobalControlSet;
    Sheet& s = book.lastSheet();
    const int columns = cs.bLogMeasures ? 15 : 13;
    for (int c = 0; c < columns; ++c) s.setText(0, c, headers[c]);
    s.freezePanes(1, 3);
    int row = 1;
    const std::size_t slots = std::min<std::size_t>(20, state.OptimalResults.size());
    for (std::size_t i = 0; i < slots; ++i) WriteToSheet(state.OptimalResults[i], book, row, cs, state.GlobalDataDiag);
    // The number format of columns "Category" to "Interval", over the rows written: a whole
    // column of formatted empty cells would fill the file with a million blank rows.
    CellFormat number;
    number.numberFormat = "###.##";
    s.applyFormat({0, 7, row - 1, 10}, number);
}

}  // namespace kestrum::output
