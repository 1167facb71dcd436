// The full-birth-history run without its window: for every chosen interval length the period
// lists, the estimator on the full sample and once per deleted cluster, and the standard errors
// into PeriodResultLists. The main window and the batch road drive it and show its progress.
// Also the small rules the run shares with its neighbours (start year, reference time) and the
// survey dates the reading report derives. No Qt, no I/O.
#pragma once

#include <functional>

#include "controlset.h"
#include "records.h"

namespace kestrum {

struct RunState;

/// First year of the earliest period of an interval length (years before the survey, or
/// calendar years).
int PeriodStartYear(bool DHSYears, bool IncludeFirstYear, int FirstYear, int LastYear,
                    int MinorYear, int Interval, int EndYear);
/// Calendar year of the mean interview date (DateOfSurvey).
int MeanInterviewYear(const controlset& cs);
/// Offset from a period's first year to its reference time, in years: the middle of its
/// calendar years, or, before the survey (where the latest period's year is LastSurveyYear),
/// the mean interview date less half an interval.
double PeriodReferenceTime(const controlset& cs, int Interval, bool Calendar);
/// Last calendar year of the run's periods.
int RunLastYear(const controlset& cs, const DataDiag& dg);
/// preplicw := pweight for every record.
void ResetReplicateFields(RunState& state);
/// The survey dates and counts of the settings that the runs use, from the diagnostics and
/// the cluster list of the file just read: mean interview date, survey month and decimal date,
/// first and last survey years, earliest birth year, case, strata and cluster counts.
void DeriveSurveyDates(RunState& state);

/// Called as the work of an interval goes on, often enough for a window to stay responsive:
/// steps done out of the interval's steps. Each period counts one step per replicate estimate
/// (full sample and one per cluster entry) and as many again for its standard errors; done
/// never exceeds total and the last call has done == total.
using ReplicateProgress = std::function<void(int interval, int done, int total)>;

/// How the replicates are computed: from per-cluster sums of one pass per period (the program's
/// way), or by a full pass per replicate after setting the replicate weights (the reference the
/// tests compare with).
enum class ReplicateMethod { ClusterSums, PlainLoop };

/// One interval length: period lists, full sample, one replicate per cluster entry, standard
/// errors into state.PeriodResultLists[Interval]. Interval must be 1, 2, 3, 4, 5 or 10.
void RunDirectInterval(RunState& state, int Interval, const ReplicateProgress& progress = {},
                       ReplicateMethod method = ReplicateMethod::ClusterSums);
/// Every standard interval length of GlobalControlSet.Periods, shortest first.
void RunDirect(RunState& state, const ReplicateProgress& progress = {},
               ReplicateMethod method = ReplicateMethod::ClusterSums);

}  // namespace kestrum
