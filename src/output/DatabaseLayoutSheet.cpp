// The database-layout sheet: one self-describing row per estimate in the 27 columns of a
// child-mortality estimates database, from the five-year direct results and the optimal-period
// summaries (full birth histories) or from the indirect estimates of the default life-table
// family (summary birth histories). Reads the run state only.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "OutputNames.h"
#include "SheetWriters.h"
#include "core/CenturyMonth.h"
#include "core/FactorNames.h"
#include "core/MeasureScaling.h"
#include "core/Text.h"
#include "core/DirectRun.h"

namespace kestrum::output {

namespace {

const char* const kHeaders[27] = {
    "Country Name",       "Country Code",   "Series Name",    "Series Year",          "Start date of Survey",
    "End date of Survey", "Average date of Survey", "Indicator", "Variable",          "Value",
    "Series Type",        "Scale",          "Model Life Table", "Age Group of Women", "Series Quantity",
    "Year From",          "Year To",        "Interval",       "Reference Date",       "Estimates",
    "Standard Error of Estimates", "Adjustment", "Inclusion", "Exclusion External Info", "Exclusion Outlier",
    "Exclusion Old Data", "Notes"};

const char* const kIndicatorNames[32] = {
    "None",
    "Neonatal Mortality Rate",
    "Post Neonatal Mortality Rate",
    "Infant Mortality Rate",
    "2q0",
    "3q0",
    "4q0",
    "Under-five Mortality Rate",
    "Child Mortality Rate",
    "Early Neonatal Mortality Rate",
    "Late Neonatal Mortality Rate",
    "5q5",
    "5q10",
    "5q15",
    "3q15",
    "15q5",
    "Neonatal Gender Ratio",
    "Infant mortality gender ratio",
    "Under-five gender ratio",
    "Child gender ratio",
    "Early neonatal gender ratio",
    "Late Neonatal Gender Ratio",
    "Neonatal to Infant mortality ratio",
    "Neonatal to Under-five ratio",
    "Infant to Under-five mortality ratio",
    "Early Neonatal to Neonatal Mortality Ratio",
    "Range",
    "Standardised range",
    "Range ratio",
    "Attributable risk",
    "Attributalble risk percentage",
    "Concentration Index"};

/// The ratios of group 1 over group 2 of a factor other than the child's sex, by the measure
/// they compare ("Under-five Mortality Rate ratio"); the Variable and Value columns say which
/// factor and which two groups.
std::string groupRatioName(MortalityMeasure m) {
    static const MortalityMeasure compared[6] = {Neonatal, Q1q0, Q5q0, Q4q1, EarlyNeonatalRate, LateNeonatalRate};
    return std::string(kIndicatorNames[compared[m - GRNeo]]) + " ratio";
}

bool isGroupRatio(MortalityMeasure m) { return m >= GRNeo && m <= GRLNMR; }

/// x to two decimals, the double nearest the decimal that the summary grids show for it (the
/// exact value rounded half to even, a negative value that rounds to zero kept as -0). The
/// sheet has always written the grids' values, and a sheet compared with the window must
/// agree with it to the digit.
double toHundredths(double x) {
    if (std::isnan(x)) return std::numeric_limits<double>::quiet_NaN();
    // From 2^46 on, a double is closer to its own two-decimal text than to any other double.
    if (std::isinf(x) || std::fabs(x) >= 0x1p46) return x;
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(x), &exponent);
    // |x| = mantissa / 2^shift exactly, and 100 * mantissa < 2^60 fits.
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    const int shift = 53 - exponent;
    const std::uint64_t scaled = 100 * mantissa;
    std::uint64_t hundredths = 0;
    if (shift < 64) {
        hundredths = scaled >> shift;
        const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        if (rest > half || (rest == half && (hundredths & 1) != 0)) ++hundredths;
    }
    // Both exact below 2^53: the division rounds once, as reading the decimal text would.
    return std::copysign(static_cast<double>(hundredths) / 100.0, x);
}

/// Writes the rows of one sheet; the running row is the last row written.
class DatabaseLayoutWriter {
public:
    DatabaseLayoutWriter(Workbook& book, const RunState& state)
        : s_(book.lastSheet()), state_(state), cs_(state.settings) {
        const FileDiagnostics& dg = state.diagnostics;
        fromDate_ = centuryMonthText(dg.firstSurveyDate);
        toDate_ = centuryMonthText(dg.lastSurveyDate);
        averageDate_ = centuryMonthText(dg.cmcAverageTimeOfSurvey);
        seriesYear_ = seriesYearText(dg);
        bySex_ = factorGroupsAreSexes(cs_);
        ratioGroups_ = ratioGroupsLabel(cs_);
        groupRatios_ = namesRatiosByGroups(cs_);
    }

    void header() {
        s_.freezePanes(1, 3);
        // Indicator, Variable, Value, Year From and Year To tell the rows apart on a printed page.
        s_.setPrintTitleColumns({7, 8, 9, 15, 16});
        for (int c = 0; c < 27; ++c) s_.setText(0, c, kHeaders[c]);
        CellFormat blue;
        blue.fillColor = 0x0000FF;
        blue.fontColor = 0xFFFFFF;
        s_.applyFormat({0, 0, 0, 25}, blue);  // "Notes" keeps the plain look
    }

    void directRows() {
        const bool dayData = state_.diagnostics.hasDayData || state_.diagnostics.hasFractionalBirthDates;
        if (!(cs_.onlyOptToCME && !cs_.includeSROpt)) {
            std::vector<MortalityMeasure> measures;
            if (cs_.calculationType == WealthCalculation) {
                measures = {Q1q0, Q5q0};
            } else {
                measures = {Neonatal, Q1q0, Q5q0, Q4q1};
                if (dayData) measures.insert(measures.end(), {EarlyNeonatalRate, LateNeonatalRate});
                if (cs_.calculationType == RatioCalculation) {
                    for (int m = GRNeo; m <= IMRU5MR; ++m) measures.push_back(static_cast<MortalityMeasure>(m));
                    if (dayData) measures.push_back(ENMRNMR);
                }
            }
            for (MortalityMeasure m : measures) {
                resultRows(m, 0, isGroupRatio(m) && groupRatios_ ? ratioGroups_ : "Total", NoInequity);
                // The ratios of two groups and of two measures have one value per period.
                if (!isRatio(m))
                    for (int v = 1; v <= cs_.maxValueLabels; ++v) resultRows(m, v, groupLabel(cs_, v), NoInequity);
                if (cs_.calculationType == WealthCalculation)
                    for (int k = LowHiDiff; k <= ARPercent; ++k)
                        resultRows(m, 0, kIndicatorNames[LowHiDif + k], static_cast<WealthMeasure>(k));
            }
        }
        // A factor other than the sexes files the summaries under its own name and groups.
        const std::string variable = bySex_ ? "Gender" : factorLabel(cs_);
        for (MortalityMeasure m : {Q5q0, Q1q0})
            for (int group = 0; group <= 2; ++group) optimalRows(m, group, variable);
        const std::string ratioVariable = groupRatios_ ? factorLabel(cs_) : "SexRatio";
        const std::string ratioValue = groupRatios_ ? ratioGroups_ : "";
        std::vector<MortalityMeasure> ratios = {GRNeo, GR1q0, GR5q0, GR4q1};
        if (dayData) ratios.push_back(GRENMR);
        for (MortalityMeasure m : ratios) optimalRows(m, 0, ratioVariable, ratioValue);
    }

    /// Under-five rows per column and group (and the averaged group), sex ratios, infant rows
    /// and the wealth-inequity rows of the default family.
    void indirectRows() {
        const bool byAge = cs_.cebsIsAge;
        const int lastGroup = byAge ? 6 : 4;
        const int averaged = byAge ? 7 : 5;
        const ModelFamily F = cs_.DefaultFamily;
        const double surveyDate = state_.diagnostics.decimalYearTimeofSurvey;
        const int columns = cs_.maxValueLabels + 3;
        auto equivalents = [&](MortalityMeasure m) {
            for (int c = 0; c < columns; ++c) {
                const std::string value = IndirectEstimator::factorValueLabel(c, cs_);
                for (int g = 0; g <= lastGroup; ++g) {
                    indirectRow(m, factorLabel(cs_), value, g,
                                IndirectEstimator::getIndirectEstimate(state_.indirect, surveyDate, g, false, F, m, c), m);
                }
                if (cs_.exportAverage) {
                    indirectRow(m, factorLabel(cs_), value, averaged,
                                IndirectEstimator::getIndirectEstimate(state_.indirect, surveyDate, 0, true, F, m, c), m);
                }
            }
        };
        equivalents(Q5q0);
        for (int g = 0; g <= lastGroup; ++g) {
            indirectRow(Q5q0, "SexRatio", "", g,
                        IndirectEstimator::getIndirectEstimateByGroup(state_.indirect, surveyDate, g,
                                                                      InequityIndex::SexRatio, false, F),
                        GR5q0);
        }
        if (cs_.exportIMRIndirect) equivalents(Q1q0);
        if (cs_.calculationType == WealthCalculation) {
            static const char* const names[NumIneq] = {"SexRatio", "ConsIndex", "Range", "StRange",
                                                       "LoHiRatio", "AttrRisk",  "ARP"};
            static const MortalityMeasure scaledAs[NumIneq] = {GR5q0,      ConsIndex, LowHiDif, LowHiDifSt,
                                                                LowHiRatio, AttrRisk,  ARP};
            for (InequityIndex k : {InequityIndex::Range, InequityIndex::StandardisedRange, InequityIndex::RangeRatio, InequityIndex::AttributableRisk, InequityIndex::AttributableRiskPercentage}) {
                const auto ki = static_cast<std::size_t>(k);
                // The averaged group follows the last group: always written for inequity.
                for (int g = 0; g <= averaged; ++g) {
                    indirectRow(Q5q0, names[ki], "Total", g,
                                IndirectEstimator::getIndirectEstimateByGroup(state_.indirect, surveyDate, g, k,
                                                                              g == averaged, F),
                                scaledAs[ki]);
                }
            }
        }
    }

    void finish() { s_.freezePanes(1, 1); }

    static std::string seriesYearText(const FileDiagnostics& dg) {
        const int first = yearOfCenturyMonth(dg.firstSurveyDate), last = yearOfCenturyMonth(dg.lastSurveyDate);
        return first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
    }

private:
    void rowStart(int row, MortalityMeasure m, const std::string& variable, const std::string& value, bool various,
                  bool logScale) {
        s_.setText(row, 0, cs_.currentCountry);
        s_.setText(row, 1, cs_.curCountryCode);
        s_.setText(row, 2, surveyTypeFullName(cs_.surveyType, ""));
        s_.setText(row, 3, seriesYear_);
        s_.setText(row, 4, fromDate_);
        s_.setText(row, 5, toDate_);
        s_.setText(row, 6, averageDate_);
        s_.setText(row, 7, isGroupRatio(m) && groupRatios_ ? groupRatioName(m) : kIndicatorNames[m]);
        s_.setText(row, 8, variable);
        s_.setText(row, 9, value);
        s_.setText(row, 10, various ? "Direct (Various periods)" : "Direct (5 year)");
        s_.setText(row, 11, logScale ? "Log scale" : "Real scale");
    }

    /// One indirect row. The group of women (by age or by time since first birth) goes into
    /// "Age Group of women", the series quantity 1 into its own column, and the years of a
    /// period, which an indirect estimate has not, stay empty.
    void indirectRow(MortalityMeasure indicator, const std::string& variable, const std::string& value, int group,
                     const IndirectEstimator::IndirectResult& r, MortalityMeasure scaledAs) {
        const int row = ++row_;
        rowStart(row, indicator, variable, value, false, (cs_.logMeasures || cs_.logitMeasures) && isLoggedInLogRun(scaledAs));
        s_.setText(row, 10, "Indirect");
        s_.setText(row, 12, familyName(cs_.DefaultFamily));
        s_.setText(row, 13, ageGroupLabel(group, cs_.cebsIsAge ? 1 : 2));
        s_.setInteger(row, 14, 1);
        s_.setText(row, 15, "");
        s_.setText(row, 16, "");
        s_.setText(row, 17, "");
        s_.setNumber(row, 18, r.time);
        const bool unscaled = cs_.logMeasures && isLoggedInLogRun(scaledAs);
        s_.setNumber(row, 19, scaleIndirect(scaledAs, unscaled, r.estimate));
        s_.setNumber(row, 20, scaleIndirectSE(scaledAs, unscaled, r.se));
    }

    void resultRows(MortalityMeasure m, int value, const std::string& valueText, WealthMeasure ineq) {
        for (const PeriodEstimate& r : state_.periodResultLists[5]) {
            const int row = ++row_;
            // Inequity values are differences and quotients of the probabilities themselves.
            rowStart(row, m, factorLabel(cs_), valueText, false, cs_.logMeasures && ineq == NoInequity);
            s_.setText(row, 12, "");
            s_.setText(row, 13, "");
            s_.setInteger(row, 14, 1);
            s_.setInteger(row, 15, r.year);
            s_.setInteger(row, 16, r.lastYear);
            s_.setInteger(row, 17, r.interval);
            s_.setNumber(row, 18, r.reference);
            if (ineq == NoInequity) {
                s_.setNumber(row, 19, r.getEstimate(m, value, shownScale(cs_), true));
                s_.setNumber(row, 20, r.getSE(m, value, shownScale(cs_), true));
            } else {
                s_.setNumber(row, 19, r.getEstimate(ineq, m, true));
                s_.setNumber(row, 20, r.getSE(ineq, m, true));
            }
        }
    }

    /// The Value of the summary rows of a group: "Total", the group's label, or for the sexes
    /// "Male" or "Female" by the sex its label names.
    std::string summaryValue(int group) const {
        if (group == 0) return "Total";
        if (group > static_cast<int>(cs_.thisValueList.size())) return std::to_string(group);
        if (bySex_) return sexOfLabel(groupLabel(cs_, group)) == LabelSex::Male ? "Male" : "Female";
        return groupLabel(cs_, group);
    }

    /// The rows of the optimal summary of m and group, with the values its grid in the window
    /// shows: the reference date, the estimate and its standard error to two decimals.
    void optimalRows(MortalityMeasure m, int group, const std::string& variable) {
        optimalRows(m, group, variable, summaryValue(group));
    }
    void optimalRows(MortalityMeasure m, int group, const std::string& variable, const std::string& value) {
        const auto found = std::find_if(state_.optimalResults.begin(), state_.optimalResults.end(),
                                        [&](const OptimalSummary& summary) {
                                            return summary.measure == m && summary.varValue == group &&
                                                   summary.ineq == NoInequity;
                                        });
        if (found == state_.optimalResults.end()) return;
        for (const OptimalWindow& r : found->optResultList) {
            int first = r.yearFrom, last = r.yearTo;
            if (found->yearsBeforeSurvey) {
                first = found->lastYear - r.yearTo;
                last = found->lastYear - r.yearFrom;
            }
            if (cs_.periodsBeforeSurvey) {
                // The grid counts the window in years before the last survey year; the optimal
                // sheet writes its calendar years, counted from the mean interview's year.
                const int meanYear = meanInterviewYear(state_.diagnostics);
                const int before = first;
                first = meanYear - last;
                last = meanYear - before;
            }
            const int row = ++row_;
            rowStart(row, m, variable, value, true, false);
            s_.setText(row, 12, "");
            s_.setText(row, 13, "");
            s_.setInteger(row, 14, 1);
            s_.setInteger(row, 15, first);
            s_.setInteger(row, 16, last);
            s_.setInteger(row, 17, last - first + 1);
            s_.setNumber(row, 18, toHundredths(r.timeref));
            s_.setNumber(row, 19, toHundredths(scaleMeasure(m, false, r.ratio)));
            s_.setNumber(row, 20, toHundredths(scaleMeasure(m, false, r.sd)));
        }
    }

public:
    static std::string surveyTypeFullName(const std::string& surveyType, const std::string& given) {
        std::string t = trimSpaces(surveyType);
        if (t.empty()) t = given;
        if (t.empty() || t == "DHS") return "Demographic and Health Survey";
        if (t == "MICS") return "Multiple Indicator Cluster Survey";
        if (t == "WFS") return "World Fertility Survey";
        return t;
    }

private:
    Sheet& s_;
    const RunState& state_;
    const RunSettings& cs_;
    std::string fromDate_, toDate_, averageDate_, seriesYear_;
    bool bySex_ = false;
    std::string ratioGroups_;  // "urban/rural"; empty without two groups
    bool groupRatios_ = false;  // ratios named for the factor's groups, not as sex ratios
    int row_ = 0;
};

}  // namespace

std::string cmeIndicatorName(MortalityMeasure m) { return kIndicatorNames[m]; }

double scaleIndirect(MortalityMeasure m, bool unscaled, double x) {
    if ((m == Q5q0 || m == Q1q0) && isEquivalentMarker(x)) return static_cast<double>(IndirectMissing);
    return scaleMeasure(m, unscaled, x);
}

bool isLoggedInLogRun(MortalityMeasure m) { return isProbability(m) || isRatio(m); }

double scaleIndirectSE(MortalityMeasure m, bool unscaled, double se) {
    // Scaled as a probability, 995 and 9991 would all read as the 9999 of a probability above 1.
    if (isStandardErrorMarker(se)) return std::isfinite(se) ? se : static_cast<double>(IndirectMissing);
    return scaleMeasure(m, unscaled, se);
}
std::string surveyTypeFullName(const std::string& surveyType, const std::string& given) {
    return DatabaseLayoutWriter::surveyTypeFullName(surveyType, given);
}

void writeDatabaseLayoutSheet(Workbook& book, const RunState& state) {
    DatabaseLayoutWriter w(book, state);
    w.header();
    if (state.settings.analysisToDo == FBH) w.directRows();
    else w.indirectRows();
    w.finish();
}

}  // namespace kestrum::output
