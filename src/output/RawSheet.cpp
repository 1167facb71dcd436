// The raw estimates sheet: one wide row per estimation period with every estimate and its
// standard error in named columns, for further processing. Reads the run state only.
#include "SaveAndPrint.h"
#include "core/commonStuff.h"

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
    for (int v = 1; v <= cs.MaxValueLabels; ++v) p.push_back(commonStuff::MakeVarName(cs.ReturnValueLabel(v)) + "_");
    return p;
}

void rawHeader(Workbook& book, const controlset& cs) {
    Sheet& s = book.lastSheet();
    int col = SaveAndPrint::WriteRawHeaderStart(book);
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
            SaveAndPrint::WriteRawRowStart(book, row, col, cs, state.GlobalDataDiag, 0, 0);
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

}  // namespace

std::string RawShortName(tmortalitymeasure m) { return kShortNames[m]; }

void SaveRaw(Workbook& book, const RunState& state, const LogSink& log) {
    const controlset& cs = state.GlobalControlSet;
    if (cs.AnalysisToDo == FBH) {
        rawHeader(book, cs);
        rawDirectRows(book, state);
    } else {
        SaveAndPrint::WriteRawHeaderStart(book);
        if (log) log("  Indirect rows of the raw sheet are not written: no indirect estimates");
    }
}

}  // namespace kestrum::output
