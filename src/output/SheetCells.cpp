// Cell-writing helpers the sheet writers share: the one-decimal estimate block of the
// presentation tables and the fourteen lead columns of every raw sheet.
#include "SheetCells.h"

#include "OutputNames.h"
#include "core/Text.h"

namespace kestrum::output {

void formatEstimateColumns(Workbook& book, int col1, int row1, int col2, int row2) {
    Sheet& s = book.lastSheet();
    CellFormat block;
    block.numberFormat = "#0.0";
    block.hAlign = HAlign::Center;
    s.applyFormat({row1, col1, row2, col2}, block);
    if (col1 >= 1) {
        CellFormat left;
        left.hAlign = HAlign::Right;
        s.applyFormat({row1, col1 - 1, row2, col1 - 1}, left);
        s.setColumnWidth(col1 - 1, 10);
    }
}

int writeRawHeaderStart(Workbook& book) {
    static const char* const headers[14] = {"Label",   "Country",  "ISO",          "Year",      "Survey type",
                                            "TypeEstimate", "Interval", "Cases", "Clusters", "Cases per cluster",
                                            "NumDeaths", "SurveyDate", "Lifetable", "Group"};
    Sheet& s = book.lastSheet();
    s.freezePanes(1, 3);
    // Year, Interval, Lifetable and Group tell the rows apart on a printed page.
    s.setPrintTitleColumns({3, 6, 12, 13});
    for (int c = 0; c < 14; ++c) s.setText(0, c, headers[c]);
    return 13;
}

void writeRawRowStart(Workbook& book, int row, int& column, const RunSettings& cs, const FileDiagnostics& dg, int family,
                      int group) {
    Sheet& s = book.lastSheet();
    column = -1;
    s.setText(row, ++column, cs.currentSurveyLabel);
    s.setText(row, ++column, cs.currentCountry);
    s.setText(row, ++column, cs.curCountryCode);
    ++column;  // the period's reference year, the caller's
    s.setText(row, ++column, cs.surveyType);
    s.setText(row, ++column, cs.analysisToDo == FBH ? "Direct" : cs.analysisToDo == AOW ? "Summary AoW" : "Summary TSFB");
    ++column;  // the period length, the caller's
    // The cases the estimates rest on, as the presentation and documentation sheets give them:
    // the file's rejected records (dg.cases counts them) are in no estimate.
    s.setNumber(row, ++column, dg.numCases);
    s.setNumber(row, ++column, dg.numClusters);
    ++column;
    if (dg.numClusters > 0) s.setNumber(row, column, static_cast<double>(dg.numCases) / dg.numClusters);
    s.setNumber(row, ++column, dg.numDeaths);
    s.setNumber(row, ++column, dg.decimalYearTimeofSurvey);
    ++column;
    if (cs.analysisToDo != FBH) s.setText(row, column, familyName(family));
    ++column;
    if (cs.analysisToDo != FBH) s.setText(row, column, ageGroupLabel(group, cs.cebsIsAge ? 1 : 2));
}

}  // namespace kestrum::output
