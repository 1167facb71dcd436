// The indirect presentation sheet of a summary birth history: per measure (infant mortality
// when asked, then under-five mortality) and per life-table family a table by age group of
// woman or time since first birth, for the total and, with sex in the data, for boys and girls,
// each with estimate, standard error and the year the estimate refers to. The infant and
// under-five tables stand side by side, the families one below the other. Reads the full-sample
// indirect estimates and their standard errors through IndirectEstimator::getIndirectEstimate.
#include "PresentationSheets.h"

#include "OutputNames.h"
#include "SheetCells.h"
#include "SheetWriters.h"

namespace kestrum::output {

namespace {

/// The shape of the sheet for the settings of the run.
struct IndirectLayout {
    bool byAge;
    int G;        // last group index
    int D;        // rows per family block
    bool bySex;   // Total, Boys and Girls
    int d;        // table width including the group column
    int a;        // 1 with the averaged row

    explicit IndirectLayout(const RunSettings& cs)
        : byAge(cs.analysisToDo == AOW),
          G(byAge ? 6 : 4),
          D((byAge ? 16 : 14) + (cs.exportAverage ? 1 : 0)),
          bySex(cs.cebsisGenderLess == BothSexes),
          d(bySex ? 10 : 4),
          a(cs.exportAverage ? 1 : 0) {}
};

void writeCEBCSPresentationHeadings(Workbook& book, int t, int r, const RunSettings& cs, const IndirectLayout& lay) {
    static const char* const groups[3] = {"Total", "Boys", "Girls"};
    Sheet& s = book.lastSheet();
    const int columnGroups = lay.bySex ? 3 : 1;
    for (int k = 0; k < columnGroups; ++k) {
        s.setText(r, t + 3 * k, groups[k]);
        s.merge({r, t + 3 * k, r, t + 3 * k + 2});
        s.setText(r + 1, t + 3 * k, "Est.");
        s.setText(r + 1, t + 3 * k + 1, "SE");
        s.setText(r + 1, t + 3 * k + 2, "Year");
    }
    s.setText(r, t - 1, lay.byAge ? "Age group of woman" : "Time since first birth");
    s.merge({r, t - 1, r + 1, t - 1});
    CellFormat f;
    f.wrap = true;
    f.hAlign = HAlign::Center;
    s.applyFormat({r, t, r + 1, t + 3 * columnGroups - 1}, f);
    s.applyFormat({r, t - 1, r + 1, t - 1}, f);
    const AnalysisKind kind = lay.byAge ? AOW : TSFB;
    for (int g = 0; g <= lay.G; ++g) {
        s.setText(r + 2 + g, t - 1, IndirectEstimator::groupLabel(g, kind));
    }
    if (cs.exportAverage) {
        s.setText(r + 3 + lay.G, t - 1, IndirectEstimator::groupLabel(lay.G + 1, kind));
    }
}

void writeCEBCSPresentationColumn(Workbook& book, const RunState& state, int column, int s0, MortalityMeasure measure,
                                  ModelFamily family, int G, int h) {
    const RunSettings& cs = state.settings;
    const double surveyDate = state.diagnostics.decimalYearTimeofSurvey;
    Sheet& s = book.lastSheet();
    auto put = [&](int row, const IndirectEstimator::IndirectResult& r) {
        s.setNumber(row, s0, scaleIndirect(measure, cs.logMeasures, r.estimate));
        s.setNumber(row, s0 + 1, scaleIndirectSE(measure, cs.logMeasures, r.se));
        s.setNumber(row, s0 + 2, r.time);
    };
    for (int i = 0; i <= G; ++i) {
        put(h + i, IndirectEstimator::getIndirectEstimate(state.indirect, surveyDate, i, false, family, measure, column));
    }
    if (cs.exportAverage) {
        put(h + G + 1, IndirectEstimator::getIndirectEstimate(state.indirect, surveyDate, 0, true, family, measure, column));
    }
}

void writeCEBCSPresentationNotes(Workbook& book, const RunSettings& cs, const FileDiagnostics& dg, ModelFamily family, int row, int t,
                                 const std::string& today) {
    Sheet& s = book.lastSheet();
    s.setText(row, t - 1,
              "Note: " + cs.analysisTypeString() + ". Life table family: " + familyName(family) + ",  " +
                  cs.lifeTableTypeString() + ". " + cs.varianceTypeString() + ".");
    s.setText(row + 1, t - 1, "Number of women = " + std::to_string(dg.numCases));
    s.setText(row + 2, t - 1, "Date: " + today + ". File: " + cs.repfilename);
    CellFormat f;
    f.hAlign = HAlign::Left;
    f.fontSize = 8;
    f.italic = true;
    s.applyFormat({row, t - 1, row + 2, t - 1}, f);
    for (int r = row; r <= row + 2; ++r) s.setRowHeight(r, 11);
}

void drawCEBCSPresentationBorders(Workbook& book, int t, int lastColumn, int lastRow, int headingRow) {
    Sheet& s = book.lastSheet();
    CellFormat top;
    top.borderTop = BorderStyle::Medium;
    s.applyFormat({headingRow, t - 1, headingRow, lastColumn}, top);
    CellFormat thin;
    thin.borderBottom = BorderStyle::Thin;
    s.applyFormat({headingRow, t - 1, headingRow + 1, lastColumn}, thin);
    CellFormat bottom;
    bottom.borderBottom = BorderStyle::Medium;
    s.applyFormat({lastRow, t - 1, lastRow, lastColumn}, bottom);
}

}  // namespace

void writePresentationChildrenEverBornSheet(Workbook& book, const RunState& state, const std::string& today) {
    const RunSettings& cs = state.settings;
    const IndirectLayout lay(cs);
    std::vector<MortalityMeasure> measures;
    if (cs.exportIMRIndirect) measures.push_back(Q1q0);
    measures.push_back(Q5q0);
    std::vector<ModelFamily> families;
    if (cs.exportAllFamilies) {
        // By time since first birth only the Coale-Demeny families are computed.
        for (int f = lay.byAge ? LatinAmerican : North; f <= West; ++f) families.push_back(static_cast<ModelFamily>(f));
    } else {
        families.push_back(cs.DefaultFamily);
    }
    const std::string groupText =
        std::string(lay.byAge ? "age group of woman" : "time since first birth") + (lay.bySex ? " and gender" : "");
    Sheet& s = book.lastSheet();
    for (std::size_t mi = 0; mi < measures.size(); ++mi) {
        const MortalityMeasure m = measures[mi];
        const int t = mi == 0 ? 1 : 1 + lay.d + 4;
        const std::string title = m == Q1q0 ? "Infant mortality rate (IMR, 1q0)" : "U5MR (5q0)";
        for (std::size_t j = 0; j < families.size(); ++j) {
            const ModelFamily f = families[j];
            const int H = 5 + static_cast<int>(j) * lay.D;
            s.setText(H - 4, t - 1,
                      title + " by " + groupText + ", " + familyName(f) +
                          (f == cs.DefaultFamily ? "(standard)" : "") + ", " + cs.currentSurveyLabel);
            CellFormat bold;
            bold.bold = true;
            s.applyFormat({H - 4, t - 1, H - 4, t - 1}, bold);
            writeCEBCSPresentationHeadings(book, t, H - 2, cs, lay);
            writeCEBCSPresentationColumn(book, state, 0, t, m, f, lay.G, H);
            if (lay.bySex) {
                writeCEBCSPresentationColumn(book, state, 1, t + 3, m, f, lay.G, H);
                writeCEBCSPresentationColumn(book, state, 2, t + 6, m, f, lay.G, H);
            }
            // One number format over all column groups: formatted group by group, the year
            // column of each group would take the right alignment meant for the label column.
            formatEstimateColumns(book, t, H, t + lay.d - 2, H + lay.G + lay.a);
            writeCEBCSPresentationNotes(book, cs, state.diagnostics, f, H + lay.G + lay.a + 2, t, today);
            drawCEBCSPresentationBorders(book, t, t + lay.d - 2, H + lay.G + lay.a, H - 2);
        }
    }
}

}  // namespace kestrum::output
