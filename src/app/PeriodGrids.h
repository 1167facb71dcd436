// The direct result grid of one interval length as the main window shows it: a pair of columns
// (estimate, standard error) per period, one row per measure and factor value, then the ratio
// or wealth-inequity rows. Fills a TextGrid; the window copies it into its widget. No Qt.
#pragma once

#include <string>
#include <vector>

#include "core/TextGrid.h"
#include "core/RunSettings.h"
#include "core/PeriodResults.h"

namespace kestrum::app {

extern const char* const MeasureLongNames[16];   // 1..15
extern const char* const RatioLongNames[11];     // 1..10
extern const char* const InequityLongNames[7];   // 1..6

/// The grid of the periods of one interval length. The second heading row of the label
/// column says when the measure rows hold logs or logits; the rates and ratios that need ages
/// at death in days stay empty without them.
TextGrid showPeriodResults(const std::vector<PeriodEstimate>& List, const RunSettings& cs, const SurveyFacts& survey);

/// The result value as the grids show it ("%.2f").
std::string gridNumber(double value);

}  // namespace kestrum::app
