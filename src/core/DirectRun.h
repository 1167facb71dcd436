// The full-birth-history run without its window: for every chosen interval length the period
// lists, the estimator on the full sample and once per deleted cluster, and the standard errors
// into periodResultLists. The main window and the batch road drive it and show its progress.
// Also the small rules the run shares with its neighbours (start year, reference time) and the
// survey dates the reading report derives. No Qt, no I/O.
#pragma once

#include <functional>

#include "RunSettings.h"
#include "Records.h"

namespace kestrum {

struct RunState;

/// First year of the earliest period of an interval length (years before the survey, or
/// calendar years).
int periodStartYear(bool DHSYears, bool IncludeFirstYear, int firstYear, int lastYear,
                    int MinorYear, int interval, int EndYear);
/// Calendar year of the mean interview date (dateOfSurvey).
int meanInterviewYear(const RunSettings& cs);
/// Offset from a period's first year to its reference time, in years: the middle of its
/// calendar years, or, before the survey (where the latest period's year is lastSurveyYear),
/// the start of the mean interview's month (dateOfSurvey) less half an interval. The period
/// labels count back from that month; a reference date before the survey adds
/// meanInterviewShift to it.
double periodReferenceTime(const RunSettings& cs, int interval, bool Calendar);
/// meanInterviewDate - dateOfSurvey: from the start of the mean interview's month to the mean
/// interview itself (0 while the mean interview date is not known).
double meanInterviewShift(const RunSettings& cs);
/// Last calendar year of the run's periods.
int runLastYear(const RunSettings& cs, const FileDiagnostics& dg);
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

/// How the replicates are computed: from per-cluster sums of one pass per period (the program's
/// way), or by a full pass per replicate after setting the replicate weights (the reference the
/// tests compare with).
enum class ReplicateMethod { ClusterSums, PlainLoop };

/// One interval length: period lists, full sample, one replicate per cluster entry, standard
/// errors into state.periodResultLists[interval]. interval must be 1, 2, 3, 4, 5 or 10.
void runDirectInterval(RunState& state, int interval, const ReplicateProgress& progress = {},
                       ReplicateMethod method = ReplicateMethod::ClusterSums);
/// Every standard interval length of settings.periods, shortest first.
void runDirect(RunState& state, const ReplicateProgress& progress = {},
               ReplicateMethod method = ReplicateMethod::ClusterSums);

}  // namespace kestrum
