// The full-birth-history run without its window: for every chosen interval length the period
// lists, the estimator on the full sample and once per deleted cluster, and the standard errors
// into periodResultLists. The main window and the batch road drive it and show its progress.
// Also the survey dates the reading report derives. The one unit of the direct side that takes the
// run state whole: the estimators below it take what they read. No Qt, no I/O.
#pragma once

#include <functional>

#include "Clusters.h"
#include "PeriodLists.h"
#include "PeriodResults.h"
#include "RunSettings.h"
#include "Records.h"

namespace kestrum {

struct RunState;

/// replicateWeight := weight for every record.
void resetReplicateFields(RunState& state);
/// The survey dates and counts of the settings that the runs use, from the diagnostics and
/// the cluster list of the file just read: mean interview date, survey month and decimal date,
/// first and last survey years, earliest birth year, case, strata and cluster counts.
void deriveSurveyDates(RunState& state);

/// Called as the work of an interval goes on, often enough for a window to stay responsive:
/// steps done out of the interval's steps. Each period counts one step per replicate estimate
/// (full sample and one per cluster entry) and as many again for its standard errors; done
/// never exceeds total and the last call has done == total.
using ReplicateProgress = std::function<void(int interval, int done, int total)>;

/// One interval length: period lists, full sample, one replicate per cluster entry, standard
/// errors into state.periodResultLists[interval]. interval must be 1, 2, 3, 4, 5 or 10.
void runDirectInterval(RunState& state, int interval, const ReplicateProgress& progress = {},
                       ReplicateMethod method = ReplicateMethod::ClusterSums);
/// Every standard interval length of settings.periods, shortest first.
void runDirect(RunState& state, const ReplicateProgress& progress = {},
               ReplicateMethod method = ReplicateMethod::ClusterSums);

}  // namespace kestrum
