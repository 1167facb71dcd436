// Shared routines of the estimation core: resetting the run state, century-month dates, the
// choice of interval lengths, period lists and bounds, output scaling, labels and number
// lists, safe division, and the wealth groups of births. They hold no state of their own.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "controlset.h"
#include "measures.h"
#include "periodresults.h"
#include "records.h"

namespace kestrum {

struct RunState;

namespace commonStuff {

// --- run state -------------------------------------------------------------------------------

/// Sets all 15 roles of cs.varTranslation to 9999 (not mapped).
void ResetVarTranslation(controlset& cs);
/// Resets the fields of the settings and diagnostics that every read starts from and empties
/// MessageList; leaves Cases, StopProcessing, the survey averages, bHasPregnancy and the
/// per-role counters as they were.
void ResetRunState(RunState& state);
/// Adds 1 and returns the new value; std::overflow_error at the largest Integer.
int IncCol(int& column);
int IncRow(int& row);

// --- checked integer arithmetic ------------------------------------------------------------

/// Integer arithmetic that raises std::overflow_error instead of wrapping.
int CheckedAdd(int a, int b);
int CheckedSub(int a, int b);
int CheckedMul(int a, int b);

// --- dates -----------------------------------------------------------------------------------
// A century-month code counts months from December 1899: January 1900 is 1.

int CMCToYear(int cmc);
int CMCToMonth(int cmc);
/// The middle of the month: year + month/12 - 1/24.
double CMCToDecimalYear(int cmc);
/// "2015.6" for June 2015.
std::string CMCToText(int cmc);
/// The single year when equal, else "from–to" with an en dash.
std::string YearRangeText(int from, int to);

// --- interval lengths and period lists -----------------------------------------------------

/// 0 for no member, else the smallest member below 20, or 20 when every member is 20 or more.
int ShortestPeriod(const tPeriods& periods);
/// The smallest member that is also one of 1, 2, 3, 4, 5, 10; 0 when there is none.
int FirstStandardInterval(const tPeriods& periods);
void FreePeriodLists(tDyntlist& lists);
/// Fresh lists 0..c, c = trunc((LastSurveyYear - Firstbirthyear) / Interval) (at least list 0).
/// Throws std::runtime_error "You must supply estimation intervals or optimal estimation or
/// both" when no standard interval is chosen and bOptimal is off. The estimator adds lists
/// when a short birth history needs more.
void CreatePeriodLists(int Interval, const controlset& cs, tDyntlist& lists);

struct PeriodBoundsResult {
    int firstYear = 0;
    int span = 0;
    int count = 0;
    int backCount = 0;
    int surveyMonth = 0;
};
/// First year, number of periods and the back count of the earliest period (see the direct
/// estimator). All dates come from dg.
PeriodBoundsResult PeriodBounds(int start, int endyear, int Interval, const DataDiag& dg,
                                bool DHSYears, bool IncludeFirstYear);

// --- output scaling, labels, lists ---------------------------------------------------------

/// Probabilities per 1000 (9999 above 1, -1 when negative or not a number), LowHiDif x 1000,
/// LowHiDifSt and ARP x 100, the rest unchanged; unscaled returns the value as it is. The
/// markers 9999 and 99999 are never scaled; the inequity measures keep their sign (a negative
/// range or attributable risk is a value), and one that is not a number is 9999.
double ScaleMeasure(tmortalitymeasure m, bool unscaled, double x);
int OutputFormatsToMask(const tPrintFormats& formats);
/// Takes the first blank-separated token off text; 0 when it is not a number (the token is
/// removed all the same, so a caller taking tokens until the text is empty always ends).
int PopInteger(std::string& text);
std::string MakeVarName(const std::string& text);
std::string AgeGroupLabel(int index, int kind);
/// "1.50,2.00,0.25": values 0..lastIndex formatted with width and precision, without blanks.
std::string FormatValueList(const std::vector<double>& values, int width, int precision, int lastIndex);
/// True when x is not >= 0 (negative or not a number).
bool IsNegative(double x);
void ResetCurrentFile(controlset& cs);
/// Floating-point exceptions stay masked in this program (the IEEE default); nothing to do
/// beyond making sure no trap is enabled.
void MaskFloatExceptions();

// --- person-month method and smoothing ------------------------------------------------------

/// Probability of dying in a person-month segment from its death rate per month:
/// n·rate / (1 + n·rate/2), n the segment's width (1 month for 0..59, 12 for 60..74).
double QFromRate(int segment, double rate);
/// Age at death in months from the value read: in day data (dayData) the hundredths are days
/// (0.20 = 20 days, 3.15 = three months and 15 days), turned into months of 365.25/12 days;
/// otherwise the value is months already.
double AgeAtDeathInMonths(double value, bool dayData);
/// Product of survival[from..to], both ends included.
double SurvivalProduct(int from, int to, const std::array<double, 75>& survival);
/// For every x_i the weighted mean of all y_j with weights exp(-d/(2h²)),
/// d = Σ_{k=1..degree+1} |x_i - x_j|^k. h must be positive (std::invalid_argument otherwise).
void KernelSmooth(const std::vector<double>& x, const std::vector<double>& y, std::vector<double>& result,
                  int degree, double h);

// --- division helpers ----------------------------------------------------------------------

/// numerator / denominator, or def when |denominator| <= 1e-16.
long double SafeDiv(long double numerator, long double denominator, long double def);
/// numerator / denominator when |denominator| > 1e-16 and both are below limit, else def.
long double SafeRatioBelow(long double numerator, long double denominator, long double limit,
                           long double def);

// --- wealth groups of births ----------------------------------------------------------------

/// True when a factor value is a wealth score, not a group code: it has a fraction above 0.001,
/// or it is negative (the DHS score is also given as a whole number, the score x 100,000).
/// Pass values that are not missing.
bool IsWealthScore(double value);
/// bHasWealth := the factor is mapped; bDecimalWealth := the factor is mapped and a record
/// with a score (hasScore) holds a wealth score. Whole codes, however large, are group codes.
void DetectDecimalWealth(controlset& cs, const std::vector<child>& records);
/// The groups the n generated n-tiles form. groupOf[g], for n-tile g = 1..n (entry 0 unused),
/// is its group, numbered 1.. over the groups that exist after "Collapse wealth groups" (0 when
/// the recode gives it none); codes[k] is the recode value of group k + 1. Without collapsing,
/// the n-tiles themselves.
struct WealthGroupMap {
    std::vector<int> groupOf;
    std::vector<int> codes;
};
WealthGroupMap GeneratedWealthGroups(const controlset& cs, int n);
/// One group "Ntile c" per group of GeneratedWealthGroups(numCreatedWealthGroups), c its code,
/// named "WIND", "Generated wealth index": the inequity measures compare the first and last of
/// the groups that exist.
void MakeNtileLabels(controlset& cs);
/// Cuts the births with a score exposed in the period into n groups of equal full-sample
/// weight by their wealth score and writes their group (GeneratedWealthGroups) into pfactor;
/// other records get 0. Ties keep file order.
void AssignWealthNtiles(RunState& state, int year, int Interval, int periodsToDo, bool DHSYears, int n);
/// The same for one window: calendar months from calendarL, or (dhs) the width months that end
/// offsetMonths before each record's interview.
void AssignWealthNtilesInWindow(RunState& state, bool dhs, int calendarL, int offsetMonths, int width, int n);
/// True when the record gives exposure to one of the under-five segments in [L, U).
bool BirthInPeriodSegments(const child& rec, int L, int U, int tof);
/// RecodeWealth[g] when bRecodeWealth and 1 <= g <= 10, else g.
int RecodeWealthGroup(const controlset& cs, int g);

}  // namespace commonStuff

}  // namespace kestrum
