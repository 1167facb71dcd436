// The raw estimates sheet: one wide row per estimation period (direct estimates) or per
// life-table family and group of women (indirect estimates) with every estimate, its standard
// error and, for indirect estimates, its date in named columns, for further processing. Reads
// the run state only.
#include "SheetCells.h"
#include "SheetWriters.h"
#include "core/Text.h"

namespace kestrum::output {

namespace {

// Lays out one wide row per direct period or indirect group of women, with titles in row 0 and
// data from row 1 on. writeRawSheet picks the direct or the indirect pair of functions, and each
// pair writes its header before its rows. A title and its value meet by position alone: both sides
// advance a column counter through matching loops under the same settings, so a column added or
// moved in one must change in the other. The title table is indexed by measure number, so its
// order has to follow that enumeration.
const char* const kShortNames[32] = {
    "None",     "NMR",     "PNMR",     "IMR",       "Twoq0",     "Threeq0",      "Fourq0",        "U5MR",
    "CMR",      "ENMR",    "LNMR",     "Fiveq5",    "Fiveq10",   "Fiveq15",      "Threeq15",      "Fifteenq5",
    "NMRGR",    "IMRGR",   "u5MRGR",   "CMRGR",     "ENMRGR",    "LNMRGR",       "NMR2IMRRatio",  "NMR2U5MRRatio",
    "IMR2U5MRRatio", "ENMR2LNMRRatio", "Range", "SRange", "Rangeratio", "ATR", "ATRP", "ConInd"};

// Titles and direct rows both take their loop end from here, which keeps the block of one factor
// value equally wide in both.
int lastMeasure(const RunSettings& cs) { return cs.outputFivePlus ? Q15q5 : LateNeonatalRate; }

// The position in the result is the factor value number, with 0 for the total: two labelled values
// give three prefixes. rawDirectRows counts v in the same order.
std::vector<std::string> groupPrefixes(const RunSettings& cs) {
    std::vector<std::string> p{"Total_"};
    for (int v = 1; v <= cs.maxValueLabels; ++v) p.push_back(makeVariableName(cs.returnValueLabel(v)) + "_");
    return p;
}

void rawHeader(Workbook& book, const RunSettings& cs) {
    Sheet& s = book.lastSheet();
    int col = writeRawHeaderStart(book);
    auto pair = [&](const std::string& name) {
        s.setText(0, ++col, name);
        s.setText(0, ++col, "SE_" + name);
    };
    for (const std::string& prefix : groupPrefixes(cs))
        for (int m = Neonatal; m <= lastMeasure(cs); ++m) pair(prefix + kShortNames[m]);
    if (cs.calculationType == RatioCalculation)
        for (int m = GRNeo; m <= ENMRNMR; ++m) pair(kShortNames[m]);
    if (cs.calculationType == WealthCalculation)
        for (int m = LowHiDif; m <= ARP; ++m) pair(kShortNames[m]);
}

void rawDirectRows(Workbook& book, const RunState& state) {
    const RunSettings& cs = state.settings;
    Sheet& s = book.lastSheet();
    int row = 0;
    for (int L : cs.periods.members()) {
        // The results array has slots 0 to 10 and slot 0 is not read here, so other interval
        // lengths are skipped before they serve as an index.
        if (L < 1 || L > 10) continue;
        for (const PeriodEstimate& r : state.periodResultLists[static_cast<std::size_t>(L)]) {
            ++row;
            int col = 0;
            writeRawRowStart(book, row, col, cs, state.diagnostics, 0, 0);
            // These two cells go to fixed columns and leave col alone. Coming after
            // writeRawRowStart, they replace whatever it put there.
            s.setInteger(row, 6, r.interval);
            s.setNumber(row, 3, r.reference);
            for (int v = 0; v <= cs.maxValueLabels; ++v)
                for (int m = Neonatal; m <= lastMeasure(cs); ++m) {
                    const auto mm = static_cast<MortalityMeasure>(m);
                    s.setNumber(row, ++col, r.getEstimate(mm, v, shownScale(cs), true));
                    s.setNumber(row, ++col, r.getSE(mm, v, shownScale(cs), true));
                }
            if (cs.calculationType == RatioCalculation)
                for (int m = GRNeo; m <= ENMRNMR; ++m) {
                    const auto mm = static_cast<MortalityMeasure>(m);
                    s.setNumber(row, ++col, r.getEstimate(mm, 0, shownScale(cs), true));
                    s.setNumber(row, ++col, r.getSE(mm, 0, shownScale(cs), true));
                }
            // The cells loop over WealthMeasure while rawHeader loops over MortalityMeasure, so
            // the two ranges must keep the same length and order.
            if (cs.calculationType == WealthCalculation)
                for (int k = LowHiDiff; k <= ARPercent; ++k) {
                    const auto kk = static_cast<WealthMeasure>(k);
                    s.setNumber(row, ++col, r.getEstimate(kk, Q5q0, true));
                    s.setNumber(row, ++col, r.getSE(kk, Q5q0, true));
                }
        }
    }
}

// Columns 0 to 2 are total, male and female, and the factor values follow: column 4 takes the
// label of value 2. Hence the loops over maxValueLabels + 3 columns.
std::string indirectPrefix(int column, const RunSettings& cs) {
    return (column <= 2 ? genderLabel(column) : makeVariableName(cs.returnValueLabel(column - 2))) + "_";
}

bool notBySex(const RunSettings& cs) { return cs.cebsisGenderLess != BothSexes; }

// The order is under-five mortality, sex ratio, infant mortality, inequity measures, and
// rawIndirectCells must follow it. A column that isColumnVisible hides leaves no gap, so both
// sides have to ask it with the same arguments.
void rawIndirectHeader(Workbook& book, const RunSettings& cs) {
    Sheet& s = book.lastSheet();
    int col = writeRawHeaderStart(book);
    auto triple = [&](const std::string& name) {
        s.setText(0, ++col, name);
        s.setText(0, ++col, "SE_" + name);
        s.setText(0, ++col, "Time_" + name);
    };
    const int columns = cs.maxValueLabels + 3;
    for (int c = 0; c < columns; ++c)
        if (IndirectEstimator::isColumnVisible(c, notBySex(cs))) triple(indirectPrefix(c, cs) + "U5MR");
    if (!notBySex(cs)) triple("GRatioU5MR");
    if (cs.exportIMRIndirect)
        for (int c = 0; c < columns; ++c)
            if (IndirectEstimator::isColumnVisible(c, notBySex(cs))) triple(indirectPrefix(c, cs) + "IMR");
    if (cs.calculationType == WealthCalculation)
        for (int m = LowHiDif; m <= ARP; ++m) triple(kShortNames[m]);
}

/// The indirect columns of one row: group g of family f, or the averaged group.
void rawIndirectCells(Sheet& s, int row, int& col, const RunState& state, ModelFamily f, int g, bool average) {
    const RunSettings& cs = state.settings;
    const double surveyDate = state.diagnostics.decimalYearTimeofSurvey;
    auto put = [&](const IndirectEstimator::IndirectResult& r, MortalityMeasure scaledAs) {
        // An inequity value stays on the real scale in a log run, so it is scaled as in any run.
        const bool unscaled = cs.logMeasures && isLoggedInLogRun(scaledAs);
        s.setNumber(row, ++col, scaleIndirect(scaledAs, unscaled, r.estimate));
        s.setNumber(row, ++col, scaleIndirectSE(scaledAs, unscaled, r.se));
        s.setNumber(row, ++col, r.time);
    };
    const int columns = cs.maxValueLabels + 3;
    auto equivalents = [&](MortalityMeasure m) {
        for (int c = 0; c < columns; ++c) {
            if (!IndirectEstimator::isColumnVisible(c, notBySex(cs))) continue;
            put(IndirectEstimator::getIndirectEstimate(state.indirect, surveyDate, g, average, f, m, c), m);
        }
    };
    equivalents(Q5q0);
    if (!notBySex(cs)) {
        // GR5q0 only chooses how the ratio is scaled; the value itself comes from the SexRatio
        // index.
        put(IndirectEstimator::getIndirectEstimateByGroup(state.indirect, surveyDate, g, InequityIndex::SexRatio, average, f),
            GR5q0);
    }
    if (cs.exportIMRIndirect) equivalents(Q1q0);
    if (cs.calculationType == WealthCalculation)
        for (int m = LowHiDif; m <= ARP; ++m) {
            // Subtracting 24 turns a measure number into an InequityIndex, so the two enumerations
            // must keep that distance and the same order from LowHiDif to ARP.
            put(IndirectEstimator::getIndirectEstimateByGroup(state.indirect, surveyDate, g,
                                                              static_cast<InequityIndex>(m - 24), average, f),
                static_cast<MortalityMeasure>(m));
        }
}

void rawIndirectRows(Workbook& book, const RunState& state) {
    const RunSettings& cs = state.settings;
    Sheet& s = book.lastSheet();
    const bool byAge = cs.cebsIsAge;
    std::vector<ModelFamily> families;
    if (cs.exportAllFamilies)
        for (int f = byAge ? LatinAmerican : North; f <= West; ++f) families.push_back(static_cast<ModelFamily>(f));
    else
        families.push_back(cs.DefaultFamily);
    const int lastGroup = byAge ? 6 : 4;
    int row = 0;
    for (ModelFamily f : families)
        for (int g = 0; g <= lastGroup; ++g) {
            int col = 0;
            writeRawRowStart(book, ++row, col, cs, state.diagnostics, f, g);
            rawIndirectCells(s, row, col, state, f, g, false);
        }
    // The average is a single row after all groups, under the last family of the list: West when
    // all are exported, otherwise the default. Its group number is one past the last, 7 by age and
    // 5 otherwise, while the cells pass group 0 with the average flag set.
    if (cs.exportAverage) {
        int col = 0;
        writeRawRowStart(book, ++row, col, cs, state.diagnostics, families.back(), lastGroup + 1);
        rawIndirectCells(s, row, col, state, families.back(), 0, true);
    }
}

}  // namespace

std::string rawShortName(MortalityMeasure m) { return kShortNames[m]; }

// An index outside 0 to 4 gives an empty string.
std::string genderLabel(int index) {
    static const char* const labels[5] = {"Total", "Male", "Female", "Sex Ratio", "Ratio"};
    return index >= 0 && index < 5 ? labels[index] : "";
}

void writeRawSheet(Workbook& book, const RunState& state) {
    const RunSettings& cs = state.settings;
    if (cs.analysisToDo == FBH) {
        rawHeader(book, cs);
        rawDirectRows(book, state);
    } else {
        rawIndirectHeader(book, cs);
        rawIndirectRows(book, state);
    }
}

}  // namespace kestrum::output
