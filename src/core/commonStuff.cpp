/*
 * Supplies the helpers of a mortality run: resetting its state, month and period arithmetic,
 * scaling and formatting of results, person-month formulas and the wealth groups of births. Dates
 * are month counts in which 1 is January 1900; PeriodBounds and the wealth windows rest on that
 * count. Integer steps that could overflow go through the Checked functions, which throw instead
 * of wrapping. For wealth, GeneratedWealthGroups serves both MakeNtileLabels and
 * AssignWealthNtilesInWindow, so the labels fit the pfactor values only if both use the same n and
 * recode settings.
 */
#include "commonStuff.h"

#include <algorithm>
#include <cfenv>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <stdexcept>

#include "RunState.h"

namespace kestrum::commonStuff {

// --- run state -------------------------------------------------------------------------------

void ResetVarTranslation(controlset& cs) { cs.varTranslation.fill(NotMapped); }

// Resets counters, flags and messages only. The variable mapping, AllChildren and ClusterStrata
// keep their contents, so a caller that needs them empty must clear them separately.
void ResetRunState(RunState& state) {
    controlset& cs = state.GlobalControlSet;
    DataDiag& dg = state.GlobalDataDiag;
    cs.SRSClusterSize = 40;
    cs.bDecimalWealth = false;
    cs.bHasWealth = false;
    cs.bIsDHSextra = false;
    cs.bIsManualXNew = false;
    cs.Categories[1] = 0;
    cs.Categories[2] = 0;
    dg.Missing = 0;
    dg.iNumMissingDateDeath = 0;
    dg.iNumCases = 0;
    dg.iMaxor = 0;
    dg.iMinor = 2400;  // December 2099, the seed of the earliest-date searches
    dg.FirstSurveyDate = 2400;
    // The latest date starts at the low end, opposite to the earliest date above, so that a real
    // survey month can replace either of them.
    dg.LastSurveyDate = 0;
    dg.iNumStrata = 0;
    dg.iNUmClusters = 0;
    dg.iNumDeaths = 0;
    dg.SkipAndGoToNextFile = false;
    dg.ErrorsFound = 0;
    dg.SumTofs = 0;
    dg.NumStillBirths = 0;
    dg.NumAbortions = 0;
    dg.NumMiscarriages = 0;
    state.MessageList.clear();
    cs.CurrentWarnings = 0;
    ReseedRecordRandom();
}

// Changes the column in place and returns the new value. When CheckedAdd throws, the assignment
// has not happened and the column keeps its old value.
int IncCol(int& column) { return column = CheckedAdd(column, 1); }
int IncRow(int& row) { return row = CheckedAdd(row, 1); }

// --- checked integer arithmetic ------------------------------------------------------------

int CheckedAdd(int a, int b) {
    int r;
    // The builtin does the addition without undefined behaviour and reports whether the result
    // fits in an int; testing a plain a + b afterwards would come too late.
    if (__builtin_add_overflow(a, b, &r)) throw std::overflow_error("Integer overflow");
    return r;
}
int CheckedSub(int a, int b) {
    int r;
    if (__builtin_sub_overflow(a, b, &r)) throw std::overflow_error("Integer overflow");
    return r;
}
int CheckedMul(int a, int b) {
    int r;
    if (__builtin_mul_overflow(a, b, &r)) throw std::overflow_error("Integer overflow");
    return r;
}

// --- dates -----------------------------------------------------------------------------------

int CMCToYear(int cmc) { return CheckedSub(cmc, 1) / 12 + 1900; }

// The year conversion subtracts 1 first so that December stays in its own year: 1332 gives 1331 /
// 12 = 110, hence 2010, and month 1332 - 1320 = 12. Expects cmc >= 1, as 0 would give month 0 of
// 1900.
int CMCToMonth(int cmc) { return cmc - (CMCToYear(cmc) - 1900) * 12; }

double CMCToDecimalYear(int cmc) {
    // The constant is half a month (1/24 of a year), so the result lies in the middle of the
    // month: January 2010 gives about 2010.042.
    return CMCToYear(cmc) + CMCToMonth(cmc) / 12.0 - 0.041666666666666666;
}

std::string CMCToText(int cmc) {
    // The month is not padded: 1321 becomes "2010.1" and 1330 becomes "2010.10", so the text must
    // not be read back as a decimal number.
    return std::to_string(CMCToYear(cmc)) + "." + std::to_string(CMCToMonth(cmc));
}

std::string YearRangeText(int from, int to) {
    if (from == to) return std::to_string(from);
    return std::to_string(from) + "\u2013" + std::to_string(to);
}

// --- interval lengths and period lists -----------------------------------------------------

int ShortestPeriod(const tPeriods& periods) {
    if (periods.empty()) return 0;
    // Tries lengths from short to long. A set that is not empty but holds none of 0 to 19 is taken
    // to hold 20; an empty one has already returned 0.
    for (int m = 0; m < 20; ++m)
        if (periods.has(m)) return m;
    return 20;
}

// Returns the shortest standard interval chosen, or 0 when there is none, which CreatePeriodLists
// takes as "no fixed interval".
int FirstStandardInterval(const tPeriods& periods) {
    for (int m : {1, 2, 3, 4, 5, 10})
        if (periods.has(m)) return m;
    return 0;
}

void FreePeriodLists(tDyntlist& lists) { lists.clear(); }

void CreatePeriodLists(int Interval, const controlset& cs, tDyntlist& lists) {
    // Freed before the check, so the lists are empty, not stale, when the exception leaves.
    FreePeriodLists(lists);
    if (FirstStandardInterval(cs.Periods) == 0 && !cs.bOptimal)
        throw std::runtime_error("You must supply estimation intervals or optimal estimation or both");
    // Years from 1990 to 2015 at interval 10 give 2.5, cut to 2, and so 3 lists. The max below
    // keeps one list even when the last survey year lies before the first birth year.
    const double c = std::trunc(static_cast<double>(cs.LastSurveyYear - cs.Firstbirthyear) / Interval);
    lists.resize(static_cast<std::size_t>(std::max(0.0, c)) + 1);
}

PeriodBoundsResult PeriodBounds(int start, int endyear, int Interval, const DataDiag& dg,
                                bool DHSYears, bool IncludeFirstYear) {
    PeriodBoundsResult b;
    const int lastYear = CMCToYear(dg.LastSurveyDate);
    const int firstYear = CMCToYear(dg.FirstSurveyDate);
    b.firstYear = start;
    b.span = CheckedSub(endyear, start);
    // Both end years count, hence the + 1: from 1990 to 2014 at interval 5 is 24 / 5 = 4, plus 1,
    // so 5 periods. With DHSYears the last survey year replaces endyear. Interval must not be 0,
    // as this is an integer division.
    b.count = CheckedAdd(CheckedSub(DHSYears ? lastYear : endyear, start) / Interval, 1);
    b.surveyMonth = CMCToMonth(dg.LastSurveyDate);
    // Without DHSYears the periods are counted back from the first survey year, which itself
    // counts only if IncludeFirstYear is set and the survey spans two calendar years. For start
    // 1990, surveys in 2015 and 2016 and interval 5 that gives 25 / 5 + 1 = 6, otherwise 24 / 5 +
    // 1 = 5.
    if (DHSYears)
        b.backCount = b.count;
    else if (IncludeFirstYear && firstYear != lastYear)
        b.backCount = CheckedAdd(CheckedSub(firstYear, start) / Interval, 1);
    else
        b.backCount = CheckedAdd(CheckedSub(CheckedSub(firstYear, start), 1) / Interval, 1);
    return b;
}

// --- output scaling, labels, lists ---------------------------------------------------------

double ScaleMeasure(tmortalitymeasure m, bool unscaled, double x) {
    if (unscaled) return x;
    // A marker scaled would read as an estimate (9999 as a range of 9,999,000).
    if (isMarker(x)) return x;
    // The inequity measures are differences and quotients of differences: below 0 is a value.
    const bool signedMeasure = m == LowHiDif || m == LowHiDifSt || m == LowHiRatio || m == AttrRisk || m == ARP;
    // Written as !(x >= 0) so that NaN is caught too and becomes -1. For a signed measure NaN
    // passes here and turns into NoValue at the next test.
    if (!(x >= 0) && !signedMeasure) return -1;
    if (!std::isfinite(x)) return NoValue;
    // Must precede the scaling: the limit of 1 holds for the raw probability, and 0.045 leaves as
    // 45 per thousand.
    if (isProbability(m) && x > 1) return NoValue;
    if (isProbability(m) || m == LowHiDif) return x * 1000;
    if (m == LowHiDifSt || m == ARP) return x * 100;
    return x;
}

int OutputFormatsToMask(const tPrintFormats& formats) { return formats.bits; }

// Cuts the first token off text and returns its number: "12 7" returns 12 and leaves "7". Just one
// blank is removed, so a double blank yields an empty token, and thus 0, on the next call.
int PopInteger(std::string& text) {
    std::string token;
    const std::size_t blank = text.find(' ');
    if (blank != std::string::npos) {
        token = text.substr(0, blank);
        text.erase(0, blank + 1);
    } else {
        token = std::move(text);
        // A moved-from string has unspecified contents; clearing it makes sure the caller sees
        // that nothing is left.
        text.clear();
    }
    int value = 0;
    const char* first = token.data();
    const char* last = first + token.size();
    // from_chars does not accept a leading plus sign, so it is skipped here.
    if (first != last && *first == '+') ++first;
    auto [end, ec] = std::from_chars(first, last, value);
    // The whole token must be a number that fits: "12a", a lone "+" and an overflowing value all
    // give 0, which the caller cannot tell from a real "0".
    if (ec != std::errc() || end != last || first == last) return 0;
    return value;
}

std::string MakeVarName(const std::string& text) {
    const std::size_t b = text.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    std::string name = text.substr(b, text.find_last_not_of(' ') - b + 1);
    // Looks at the first character after trimming, so " 5 yr " becomes "V_5_yr". Text made of
    // blanks has already returned "", which keeps name[0] valid.
    if (name[0] >= '0' && name[0] <= '9') name = "V_" + name;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

std::string AgeGroupLabel(int index, int kind) {
    static const char* const byAge[8] = {"15-19", "20-24", "25-29", "30-34",
                                         "35-39", "40-44", "45-49", "25-34"};
    // In both tables the last label is a wide group that overlaps earlier ones: "25-34" spans
    // indexes 2 and 3 of the ages, "10-19" indexes 2 and 3 of the durations.
    static const char* const byDuration[6] = {"0-4", "5-9", "10-14", "15-19", "20-24", "10-19"};
    if (kind == 0) return "";
    if (kind == 1 && index >= 0 && index < 8) return byAge[index];
    if (kind == 2 && index >= 0 && index < 6) return byDuration[index];
    throw std::out_of_range("age group label " + std::to_string(index) + " of kind " + std::to_string(kind));
}

std::string FormatValueList(const std::vector<double>& values, int width, int precision, int lastIndex) {
    // The padding of the width is trimmed away again, so only the precision shows; to_chars
    // keeps the decimal point whatever the user's locale.
    (void)width;
    std::string out;
    // lastIndex is inclusive, and -1 gives an empty text. An index beyond the values makes at()
    // throw. Values 1.5 and 2 with precision 2 give "1.50,2.00".
    for (int i = 0; i <= lastIndex; ++i) {
        // The largest double has 309 digits before the point, which leaves about 200 characters
        // for decimals; a precision that needs more ends in the range_error.
        char buf[512];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, values.at(static_cast<std::size_t>(i)),
                                       std::chars_format::fixed, precision);
        if (ec != std::errc()) throw std::range_error("number too long for the value list");
        out.append(buf, end);
        if (i < lastIndex) out += ',';
    }
    return out;
}

// NaN counts as negative here, which x < 0 would not give.
bool IsNegative(double x) { return !(x >= 0); }

void ResetCurrentFile(controlset& cs) {
    // The name has to be saved before it is cleared. A second call in a row would overwrite the
    // saved name with the empty one.
    cs.repfilename = cs.currentfileName;
    cs.currentfileName.clear();
    cs.ComesFromRecent = false;
}

// With the traps off, a division by zero or an invalid operation yields infinity or NaN instead of
// a signal, and the run goes on.
void MaskFloatExceptions() { fedisableexcept(FE_ALL_EXCEPT); }

// --- person-month method and smoothing ------------------------------------------------------

double QFromRate(int segment, double rate) {
    // Segments below 60 are one month wide, later ones twelve. The division by 1 + n x rate / 2
    // places deaths at mid-interval on average: a monthly rate of 0.01 at segment 60 gives 0.12 /
    // 1.06 = 0.113.
    const double n = segment < 60 ? 1 : 12;
    return n * rate / (1 + n * rate / 2);
}

double AgeAtDeathInMonths(double value, bool dayData) {
    if (!dayData) return value;
    const double months = std::trunc(value);
    // Day data keep the days in the two decimals: 2.15 is 2 months and 15 days, so 2 + 15 /
    // 30.4375 = 2.493. Rounding is needed because 0.15 x 100 is not exactly 15 in binary.
    return months + std::round((value - months) * 100) / (365.25 / 12);
}

// Multiplies the survival of the segments from and to, both included: 0.9, 0.8 and 0.5 give 0.36.
// When to lies before from, the result is still the survival of from. Indexes outside 0 to 74
// throw.
double SurvivalProduct(int from, int to, const std::array<double, 75>& survival) {
    double p = survival.at(static_cast<std::size_t>(from));
    for (int j = from + 1; j <= to; ++j) p *= survival.at(static_cast<std::size_t>(j));
    return p;
}

void KernelSmooth(const std::vector<double>& x, const std::vector<double>& y, std::vector<double>& result,
                  int degree, double h) {
    // A span of 0 would divide 0 by 0 at the point itself.
    if (!(h > 0)) throw std::invalid_argument("the smoothing span must be positive");
    if (y.size() < x.size()) throw std::invalid_argument("fewer values than positions to smooth");
    const std::size_t n = x.size();
    // This wipes result before x and y are read, so result must not be the same vector as either
    // of them.
    result.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        double weighted = 0, weights = 0;
        for (std::size_t j = 0; j < n; ++j) {
            double d = 0;
            const double dx = std::fabs(x[i] - x[j]);
            for (int k = 1; k <= degree + 1; ++k) d += std::pow(dx, k);
            // The distance is dx + dx^2 and so on up to the power degree + 1: degree 1, dx = 2 and
            // h = 1 give 6 and a weight of exp(-3), about 0.05. The point itself has weight 1, so
            // the sum of weights is not 0 for finite positions.
            const double w = std::exp(-d / (2 * h * h));
            weighted += w * y[j];
            weights += w;
        }
        result[i] = weighted / weights;
    }
}

// --- division helpers ----------------------------------------------------------------------

long double SafeDiv(long double numerator, long double denominator, long double def) {
    // A denominator within 1e-16 of zero, of either sign, gives def instead of a huge quotient.
    return std::fabs(denominator) <= 1e-16L ? def : numerator / denominator;
}

long double SafeRatioBelow(long double numerator, long double denominator, long double limit,
                           long double def) {
    // The limit applies to numerator and denominator, not to the quotient: with limit 100, 50 / 20
    // gives 2.5, but 50 / 100 gives def.
    if (std::fabs(denominator) > 1e-16L && denominator < limit && numerator < limit)
        return numerator / denominator;
    return def;
}

// --- wealth groups of births ----------------------------------------------------------------

bool IsWealthScore(double value) { return std::fabs(value - std::trunc(value)) > 0.001 || value < 0; }

void DetectDecimalWealth(controlset& cs, const std::vector<child>& records) {
    cs.bHasWealth = cs.varTranslation[roleFactor] < NotMapped;
    // Every record counts: a file whose first records are whole, or missing, is no less a
    // file of scores.
    cs.bDecimalWealth = cs.bHasWealth && std::any_of(records.begin(), records.end(), [](const child& c) {
                            // One value such as 2.5 or -3 is enough to decide for scores. Records
                            // without a score are skipped, and without a mapped factor no record
                            // is looked at.
                            return c.hasScore() && IsWealthScore(c.pDwealth);
                        });
}

WealthGroupMap GeneratedWealthGroups(const controlset& cs, int n) {
    WealthGroupMap map;
    // Recode values of 0 or less form no group: recodes 1, 0, 3 for three n-tiles leave codes {1,
    // 3} and groupOf {0, 1, 0, 2}.
    for (int g = 1; g <= n; ++g)
        if (const int code = RecodeWealthGroup(cs, g); code > 0) map.codes.push_back(code);
    std::sort(map.codes.begin(), map.codes.end());
    map.codes.erase(std::unique(map.codes.begin(), map.codes.end()), map.codes.end());
    // Collapsed groups are numbered over those that exist, so that the first and the last
    // group, which the inequity measures compare, are never empty by construction.
    map.groupOf.assign(static_cast<std::size_t>(std::max(n, 1)) + 1, 0);
    for (int g = 1; g <= n; ++g) {
        const auto at = std::find(map.codes.begin(), map.codes.end(), RecodeWealthGroup(cs, g));
        if (at != map.codes.end()) map.groupOf[static_cast<std::size_t>(g)] = static_cast<int>(at - map.codes.begin()) + 1;
    }
    return map;
}

void MakeNtileLabels(controlset& cs) {
    const std::vector<int> codes = GeneratedWealthGroups(cs, cs.numCreatedWealthGroups).codes;
    const int n = static_cast<int>(codes.size());
    cs.ThisValueList.clear();
    // Values run from 1 without gaps, as pfactor does, while the text carries the recode value:
    // codes {1, 3} give value 2 the label "Ntile 3".
    for (int i = 1; i <= n; ++i)
        cs.ThisValueList.push_back(
            {std::to_string(i), i, "Ntile " + std::to_string(codes[static_cast<std::size_t>(i - 1)]), false});
    cs.MaxValueLabels = n;
    cs.MaximumNumericValue = n;
    cs.sSubGroupVarName = "WIND";
    cs.sSubGroupVarLabel = "Generated wealth index";
}

bool BirthInPeriodSegments(const child& rec, int L, int U, int tof) {
    const int dob = rec.pdob;
    const int a = rec.palive == outDead ? rec.pagedeath : tof - dob;
    for (int k = 1; k <= 8; ++k) {
        const int t = SegmentLower[static_cast<std::size_t>(k)];
        const int m = SegmentUpper[static_cast<std::size_t>(k)];
        // The zones join into births from L - m to just before U - t. Reaching age t is required
        // as well, so a child who died at 5 months gives nothing to a segment that starts at 12.
        const bool inZone = (L - t <= dob && dob < U - m) || (L - m <= dob && dob < L - t) ||
                            (U - m <= dob && dob < U - t);
        if (inZone && a >= t) return true;
    }
    return false;
}

int RecodeWealthGroup(const controlset& cs, int g) {
    // N-tile g sits at position g - 1. An n-tile above 10 has no recode entry and keeps its own
    // number even when recoding is on.
    if (cs.bRecodeWealth && g >= 1 && g <= 10) return cs.RecodeWealth[static_cast<std::size_t>(g - 1)];
    return g;
}

void AssignWealthNtiles(RunState& state, int year, int Interval, int periodsToDo, bool DHSYears, int n) {
    const int width = 12 * Interval;
    // The offset skips the later periods, counted back from the interview: 3 periods of 5 years
    // give 60 x 2 = 120 months. It matters only with DHSYears; otherwise the window starts in
    // January of year.
    AssignWealthNtilesInWindow(state, DHSYears, (year - 1900) * 12 + 1, width * (periodsToDo - 1), width, n);
}

void AssignWealthNtilesInWindow(RunState& state, bool dhs, int calendarL, int offsetMonths, int width, int n) {
    struct ABirth {
        int pID;
        double pWeight;
        double pWc;
    };
    const std::vector<int> groupOf = GeneratedWealthGroups(state.GlobalControlSet, n).groupOf;
    std::vector<ABirth> births;
    for (std::size_t i = 0; i < state.AllChildren.size(); ++i) {
        child& rec = state.AllChildren[i];
        // Cleared for every record, so a group from an earlier window cannot survive in a birth
        // outside this one.
        rec.pfactor = 0;
        const int L = dhs ? rec.ptof - offsetMonths - width : calendarL;
        // A birth without a score counts for the total only; it takes no place in the ranking.
        if (rec.hasScore() && BirthInPeriodSegments(rec, L, L + width, rec.ptof))
            births.push_back({static_cast<int>(i), rec.pweight, rec.pDwealth});
    }
    // Ties keep file order, so the groups do not depend on the sort's whims.
    std::stable_sort(births.begin(), births.end(),
                     [](const ABirth& x, const ABirth& y) { return x.pWc < y.pWc; });
    double total = 0;
    for (const ABirth& b : births) total += b.pWeight;
    // Equal shares are of weight, not of births: total weight 12 in 3 groups puts the limits at 4,
    // 8 and 12.
    const double step = total / n;
    double limit = step, running = 0;
    int group = 1;
    for (const ABirth& b : births) {
        running += b.pWeight;
        // The limit moves one step at most per birth, and the birth that passes it goes to the new
        // group. The last group takes whatever remains, so rounding cannot push group beyond n and
        // the lookup in groupOf stays in range.
        if (!(running <= limit) && group < n) {
            limit += step;
            ++group;
        }
        // The births are sorted by score now, so pID leads back to the record's place in the file.
        state.AllChildren[static_cast<std::size_t>(b.pID)].pfactor = groupOf.at(static_cast<std::size_t>(group));
    }
}

}  // namespace kestrum::commonStuff
