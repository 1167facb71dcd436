// The indirect results as the main window shows them: the children-ever-born grid's headings and
// the three result grids of one life-table family (5q0 and 1q0 with standard errors and dates by
// group of women, sex ratios, factor values, wealth inequity). Reads the full sample and the
// standard errors in RunState; fills TextGrid tables for the window. No Qt.
#pragma once

#include "MainView.h"
#include "core/RunState.h"

namespace kestrum::app {

/// 1 for ratios and inequity measures (m > 15) or on the log scale, else 1000 (per mille).
double displayScaleFactor(MortalityMeasure m, const RunSettings& cs);
/// value x factor when value < 10 or not a number, else 9999 (a missing result).
double scaledOrMissing(double value, double factor);

/// Headings of the children-ever-born grid: the sex blocks in row 0, "Women (weighted)" (on
/// the sample's scale, so short enough to keep the table's columns in its narrow page), "CEB",
/// "CS", "CD" in row 1, "Age" or "TSFB" and the group labels in column 0.
TextGrid cebsGridHeadings(bool byAge);

/// The three result grids of family LTFamily from item 0 of indirect.replicates and their
/// standard errors (indirect.se); the sex blocks are hidden for data without sex breakdown, the factor
/// page only exists with factor values, the inequity page only with wealth calculation. An
/// equivalent marker (unmatched, missing) is shown as 9999.
IndirectResultGrids indirectReportSE(ModelFamily LTFamily, const RunState& state);

}  // namespace kestrum::app
