// The wealth groups of births: whether the factor holds wealth scores or group codes, the
// n-tiles the program cuts from scores (weighted, among the births exposed in the period), the
// recode that collapses them into fewer groups, and the labels of the generated groups.
// Reads and fills the settings and the records of the run state.
#pragma once

#include <vector>

#include "RunSettings.h"
#include "Records.h"

namespace kestrum {

struct RunState;

/// True when a factor value is a wealth score, not a group code: it has a fraction above 0.001,
/// or it is negative (the DHS score is also given as a whole number, the score x 100,000).
/// Pass values that are not missing.
bool isWealthScore(double value);
/// hasWealth := the factor is mapped; decimalWealth := the factor is mapped and a record
/// with a score (hasScore) holds a wealth score. Whole codes, however large, are group codes.
void detectDecimalWealth(RunSettings& cs, const std::vector<CaseRecord>& records);
/// The groups the n generated n-tiles form. groupOf[g], for n-tile g = 1..n (entry 0 unused),
/// is its group, numbered 1.. over the groups that exist after "Collapse wealth groups" (0 when
/// the recode gives it none); codes[k] is the recode value of group k + 1. Without collapsing,
/// the n-tiles themselves.
struct WealthGroupMap {
    std::vector<int> groupOf;
    std::vector<int> codes;
};
WealthGroupMap generatedWealthGroups(const RunSettings& cs, int n);
/// One group "Ntile c" per group of generatedWealthGroups(numCreatedWealthGroups), c its code,
/// named "WIND", "Generated wealth index": the inequity measures compare the first and last of
/// the groups that exist.
void makeNtileLabels(RunSettings& cs);
/// Cuts the births with a score exposed in the period into n groups of equal full-sample
/// weight by their wealth score and writes their group (generatedWealthGroups) into factor;
/// other records get 0. Ties keep file order.
void assignWealthNtiles(RunState& state, int year, int interval, int periodsToDo, bool dhsYears, int n);
/// The same for one window: calendar months from calendarL, or (dhs) the width months that end
/// offsetMonths before each record's interview.
void assignWealthNtilesInWindow(RunState& state, bool dhs, int calendarL, int offsetMonths, int width, int n);
/// True when the record gives exposure to one of the under-five segments in [L, U).
bool isBirthInPeriodSegments(const CaseRecord& rec, int L, int U, int tof);
/// recodeWealth[g] when isWealthRecoded and 1 <= g <= 10, else g.
int recodeWealthGroup(const RunSettings& cs, int g);

}  // namespace kestrum
