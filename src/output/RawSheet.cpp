// The raw estimates sheet: one wide row per estimation period (direct estimates) or per
// life-table family and group of women (indirect estimates) with every estimate, its standard
// error and, for indirect estimates, its date in named columns, for further processing. Reads
// the run state only.
#include "SheetCells.h"
#include "SheetWriters.h"
#include "core/Text.h"

namespace kestrum::output {

namespace {

const char* const kShortNames[32] = {
    "None",     "NMR",     "PNMR",     "IMR",       "Twoq0",     "Threeq0",      "Fourq0",        "U5MR",
    "CMR",      "ENMR",    "LNMR",     "Fiveq5",    "Fiveq10",   "Fiveq15",      "Threeq15",      "Fifteenq5",
    "NMRGR",    "IMRGR",   "u5MRGR",   "CMRGR",     "ENMRGR",    "LNMRGR",       "NMR2IMRRatio",  "NMR2U5MRRatio",
    "IMR2U5MRRatio", "ENMR2LNMRRatio", "Range", "SRange", "Rangeratio", "ATR", "ATRP", "ConInd"};

int lastMeasure(const controlset& cs) { return cs.bOutputFivePlus ? m15q5 : mLNMR; }

std::vector<std::string> groupPrefixes(const controlset& cs) {
    std::vector<std::string> p{"Total_"};
    for (int v = 1; v <= cs.MaxValueLabels; ++v) p.push_back(makeVariableName(cs.ReturnValueLabel(v)) + "_");
    return p;
}

void rawHeader(Workbook& book, const controlset& cs) {
    Sheet& s = book.lastSheet();
    int col = writeRawHeaderStart(book);
    auto pair = [&](const std::string& name) {
        s.setText(0, ++col, name);
        s.setText(0, ++col, "SE_" + name);
    };
    for (const std::string& prefix : groupPrefixes(cs))
        for (int m = Neonatal; m <= lastMeasure(cs); ++m) pair(prefix + kShortNames[m]);
    if (cs.CalculationType == RatioCalculation)
        for (int m = GRNeo; m <= ENMRNMR; ++m) pair(kShortNames[m]);
    if (cs.CalculationType == WealthCalculation)
        for (int m = LowHiDif; m <= ARP; ++m) pair(kShortNames[m]);
}

void rawDirectRows(Workbook& book, const RunState& state) {
    const controlset& cs = state.GlobalControlSet;
    Sheet& s = book.lastSheet();
    int row = 0;
    for (int L : cs.Periods.members()) {
        if (L < 1 || L > 10) continue;
        for (const TonePeriodResult& r : state.PeriodResultLists[static_cast<std::size_t>(L)]) {
            ++row;
            int col = 0;
            writeRawRowStart(book, row, col, cs, state.GlobalDataDiag, 0, 0);
            s.setInteger(row, 6, r.pInterval);
            s.setNumber(row, 3, r.pReference);
            for (int v = 0; v <= cs.MaxValueLabels; ++v)
                for (int m = Neonatal; m <= lastMeasure(cs); ++m) {
                    const auto mm = static_cast<tmortalitymeasure>(m);
                    s.setNumber(row, ++col, r.GetEstimate(mm, v, cs.bLogMeasures, true));
                    s.setNumber(row, ++col, r.Get_SE(mm, v, cs.bLogMeasures, true));
                }
            if (cs.CalculationType == RatioCalculation)
                for (int m = GRNeo; m <= ENMRNMR; ++m) {
                    const auto mm = static_cast<tmortalitymeasure>(m);
                    s.setNumber(row, ++col, r.GetEstimate(mm, 0, cs.bLogMeasures, true));
                    s.setNumber(row, ++col, r.Get_SE(mm, 0, cs.bLogMeasures, true));
                }
            if (cs.CalculationType == WealthCalculation)
                for (int k = LowHiDiff; k <= ARPercent; ++k) {
                    const auto kk = static_cast<tWealthMeasures>(k);
                    s.setNumber(row, ++col, r.GetEstimate(kk, m5q0, cs.bLogMeasures, true));
                    s.setNumber(row, ++col, r.Get_SE(kk, m5q0, cs.bLogMeasures, true));
                }
        }
    }
}

std::string indirectPrefix(int column, const controlset& cs) {
    std::string prefix;
    if (column <= 2) GenderLabel(column, prefix);
    else prefix = makeVariableName(cs.ReturnValueLabel(column - 2));
    return prefix + "_";
}

bool notBySex(const controlset& cs) { return cs.CEBSISGenderLess != tBoth; }

void rawIndirectHeader(Workbook& book, const controlset& cs) {
    Sheet& s = book.lastSheet();
    int col = writeRawHeaderStart(book);
    auto triple = [&](const std::string& name) {
        s.setText(0, ++col, name);
        s.setText(0, ++col, "SE_" + name);
        s.setText(0, ++col, "Time_" + name);
    };
    const int columns = cs.MaxValueLabels + 3;
    for (int c = 0; c < columns; ++c)
        if (CEBSData::IsColumnVisible(c, notBySex(cs))) triple(indirectPrefix(c, cs) + "U5MR");
    if (!notBySex(cs)) triple("GRatioU5MR");
    if (cs.ExportIMRIndirect)
        for (int c = 0; c < columns; ++c)
            if (CEBSData::IsColumnVisible(c, notBySex(cs))) triple(indirectPrefix(c, cs) + "IMR");
    if (cs.CalculationType == WealthCalculation)
        for (int m = LowHiDif; m <= ARP; ++m) triple(kShortNames[m]);
}

/// The indirect columns of one row: group g of family f, or the averaged group.
void rawIndirectCells(Sheet& s, int row, int& col, const RunState& state, Tfamilies f, int g, bool average) {
    const controlset& cs = state.GlobalControlSet;
    auto put = [&](const CEBSData::tIndirectResult& r, tmortalitymeasure scaledAs) {
        s.setNumber(row, ++col, ScaleIndirect(scaledAs, cs.bLogMeasures, r.estimate));
        s.setNumber(row, ++col, ScaleIndirectSE(scaledAs, cs.bLogMeasures, r.se));
        s.setNumber(row, ++col, r.time);
    };
    const int columns = cs.MaxValueLabels + 3;
    auto equivalents = [&](tmortalitymeasure m) {
        for (int c = 0; c < columns; ++c) {
            if (!CEBSData::IsColumnVisible(c, notBySex(cs))) continue;
            CEBSData::tIndirectResult r;
            CEBSData::GetIndirectEstimate(state, g, average, f, r, m, c);
            put(r, m);
        }
    };
    equivalents(m5q0);
    if (!notBySex(cs)) {
        CEBSData::tIndirectResult r;
        CEBSData::GetIndirectEstimateByGroup(state, g, tIneq::sexRatio, average, r, f);
        put(r, GR5q0);
    }
    if (cs.ExportIMRIndirect) equivalents(m1q0);
    if (cs.CalculationType == WealthCalculation)
        for (int m = LowHiDif; m <= ARP; ++m) {
            CEBSData::tIndirectResult r;
            CEBSData::GetIndirectEstimateByGroup(state, g, static_cast<tIneq>(m - 24), average, r, f);
            put(r, static_cast<tmortalitymeasure>(m));
        }
}

void rawIndirectRows(Workbook& book, const RunState& state) {
    const controlset& cs = state.GlobalControlSet;
    Sheet& s = book.lastSheet();
    const bool byAge = cs.CEBSIsAge;
    std::vector<Tfamilies> families;
    if (cs.exportAllFamilies)
        for (int f = byAge ? latam : north; f <= west; ++f) families.push_back(static_cast<Tfamilies>(f));
    else
        families.push_back(cs.DefaultFamily);
    const int lastGroup = byAge ? 6 : 4;
    int row = 0;
    for (Tfamilies f : families)
        for (int g = 0; g <= lastGroup; ++g) {
            int col = 0;
            writeRawRowStart(book, ++row, col, cs, state.GlobalDataDiag, f, g);
            rawIndirectCells(s, row, col, state, f, g, false);
        }
    if (cs.ExportAverage) {
        int col = 0;
        writeRawRowStart(book, ++row, col, cs, state.GlobalDataDiag, families.back(), lastGroup + 1);
        rawIndirectCells(s, row, col, state, families.back(), 0, true);
    }
}

}  // namespace

std::string RawShortName(tmortalitymeasure m) { return kShortNames[m]; }

void GenderLabel(int index, std::string& result) {
    static const char* const labels[5] = {"Total", "Male", "Female", "Sex Ratio", "Ratio"};
    if (index >= 0 && index < 5) result = labels[index];
}

void SaveRaw(Workbook& book, const RunState& state, const LogSink& /*log*/) {
    const controlset& cs = state.GlobalControlSet;
    if (cs.AnalysisToDo == FBH) {
        rawHeader(book, cs);
        rawDirectRows(book, state);
    } else {
        rawIndirectHeader(book, cs);
        rawIndirectRows(book, state);
    }
}

}  // namespace kestrum::output
