// The optimal-period summaries of a full-birth-history run: which measures and groups are
// summarised, their grids (the summary tabs) and the estimate and 95% limits drawn on the
// summary charts. No Qt: charts go through MainView.
#pragma once

#include <functional>
#include <string>

#include "MainView.h"
#include "core/OptimalPeriods.h"
#include "core/RunState.h"

namespace kestrum::app {

/// Short measure names of the grids and status texts, indexed by MortalityMeasure.
extern const char* const MeasureShortNames[26];

/// The grid of one summary: "Year", "Reference", "interval", the measure, "SE" (and the log
/// columns), one row per window, most recent first.
TextGrid fillOptimalGrid(const OptimalSummary& slot, MortalityMeasure measure, bool logColumns, int lastYear,
                         bool DHSYears);

/// The summary pages' texts for the factor of cs: the sexes (or a run without two groups) keep
/// the pages' texts by sex ("5q0 by gender", "5q0 male"); any other factor is named by its
/// label and its groups ("5q0 by Type of place of residence", "5q0 urban", "Ratio urban/rural 5q0").
SummaryCaptions summaryCaptions(const RunSettings& cs);

/// Every summary the settings ask for, into state.optimalResults and state.summaryGrids, shown
/// through the view. progress, when given, gets the years searched and the span of each search
/// as it goes, from 0 as a search starts (the caller shows it, with the status of the search,
/// and lets the window answer).
void optimalSummaries(RunState& state, MainView& view, int lastYear,
                      const std::function<void(int done, int span)>& progress = {});

}  // namespace kestrum::app
