// The wealth groups of births: whether the factor holds wealth scores or group codes, the
// n-tiles the program cuts from scores (weighted, among the births exposed in the period), the
// recode that collapses them into fewer groups, and the labels of the generated groups.
// Reads and fills the settings and the records it is given.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "AnalysisSettings.h"
#include "Records.h"

namespace kestrum {

/// The largest group code of a factor. Every code from 1 up to the largest is a column of
/// every replicate's result tables and 30 columns of the raw sheet (an xlsx sheet holds 16,384),
/// so a larger whole code is an identifier, or a score whose file has no negative value; a
/// state, region or stratum code stays well below it.
inline constexpr int MaxFactorValues = 255;

/// True when a factor value looks like a wealth score, not a group code: it has a fraction
/// above 0.001, or it is negative (the DHS score is also given as a whole number, the score x
/// 100,000). Pass values that are not missing. One value decides nothing: FactorValueTally.
bool isWealthScore(double value);

/// What a factor holds, decided from all its values, so that one damaged value cannot turn
/// the sex of the child into wealth quintiles: wealth scores when at least a tenth of the values
/// look like scores (isWealthScore), or when it has more different whole values than a factor
/// can have groups (MaxFactorValues); else group codes, among which a score-like value is a
/// damaged one. A real score is far past both bounds: most of its values have decimals, or
/// about half of them are negative, or nearly every household has a value of its own.
class FactorValueTally {
public:
    /// A value that is not missing.
    void add(double value);
    bool holdsScores() const;
    /// One line for the log: the kind decided for the factor named, and why.
    std::string verdict(const std::string& factorName) const;
    long values() const { return values_; }
    long scoreLike() const { return scoreLike_; }

private:
    long values_ = 0, scoreLike_ = 0;
    std::unordered_set<int> wholeValues_;  // kept up to one past MaxFactorValues
};

/// hasWealth := the factor is mapped; decimalWealth := the factor is mapped and the values of
/// the records with one (hasScore) make it a factor of scores (FactorValueTally).
void detectDecimalWealth(SurveyFacts& survey, const AnalysisSettings& cs, const CaseRecords& records);
/// The groups the n generated n-tiles form. groupOf[g], for n-tile g = 1..n (entry 0 unused),
/// is its group, numbered 1.. over the groups that exist after "Collapse wealth groups" (0 when
/// the recode gives it none); codes[k] is the recode value of group k + 1. Without collapsing,
/// the n-tiles themselves.
struct WealthGroupMap {
    std::vector<int> groupOf;
    std::vector<int> codes;
};
WealthGroupMap generatedWealthGroups(const AnalysisSettings& cs, int n);
/// One group "Ntile c" per group of generatedWealthGroups(numCreatedWealthGroups), c its code,
/// named "WIND", "Generated wealth index": the inequity measures compare the first and last of
/// the groups that exist.
void makeNtileLabels(AnalysisSettings& cs);
/// Cuts the births with a score exposed in the period into n groups of equal full-sample
/// weight by their wealth score and writes their group (generatedWealthGroups) into factor;
/// other records get 0. Ties keep file order.
void assignWealthNtiles(CaseRecords& records, const AnalysisSettings& cs, int year, int interval, int periodsToDo,
                        bool dhsYears, int n);
/// The same for one window: calendar months from calendarL, or (dhs) the width months that end
/// offsetMonths before each record's interview.
void assignWealthNtilesInWindow(CaseRecords& records, const AnalysisSettings& cs, bool dhs, int calendarL, int offsetMonths,
                                int width, int n);
/// True when the record gives exposure to one of the under-five segments in [L, U).
bool isBirthInPeriodSegments(const CaseRecord& rec, int L, int U, int interviewDate);
bool isBirthInPeriodSegments(const CompactRecord& rec, int L, int U, int interviewDate);
/// recodeWealth[g] when isWealthRecoded and 1 <= g <= 10, else g.
int recodeWealthGroup(const AnalysisSettings& cs, int g);

}  // namespace kestrum
