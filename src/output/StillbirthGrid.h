// The fetal-loss table of one interval length, as the window shows it in a grid; the
// still-birth sheets follow its column order. Reads the settings and the period results only.
#pragma once

#include <string>
#include <vector>

#include "core/TextGrid.h"
#include "core/RunSettings.h"
#include "core/PeriodResults.h"

namespace kestrum::output {

/// The still-birth result codes of the six summary columns, in column order (43, 44, 45, 42, 46, 47).
extern const int SBSummaryCodes[6];
/// The lead columns of the still-birth tables (0 period, 1 measure, 2 factor) for cs.reportSB.
std::vector<int> sbLeadColumns(const RunSettings& cs);
void setGridMeasureHeading(TextGrid& grid, const std::string& text, int column, int row);
void prepareStillbirthGrid(TextGrid& grid, const RunSettings& cs);
/// The fetal-loss table of one interval length into grid.
void fillStillbirthGrid(TextGrid& grid, const std::vector<PeriodEstimate>& list, const RunSettings& cs);

}  // namespace kestrum::output
