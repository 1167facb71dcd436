// The interval lengths a run estimates and the periods each one covers: which lengths were
// chosen, the period lists the estimator fills (one list of replicate results per period) and
// the first year, count and back count of the periods between the earliest birth and the survey.
#pragma once

#include "AnalysisSettings.h"
#include "PeriodResults.h"
#include "Records.h"

namespace kestrum {

/// 0 for no member, else the smallest member below 20, or 20 when every member is 20 or more.
int shortestPeriod(const PeriodSettings& periods);
/// The smallest member that is also one of 1, 2, 3, 4, 5, 10; 0 when there is none.
int firstStandardInterval(const PeriodSettings& periods);
/// First year of the earliest period of an interval length (years before the survey, or
/// calendar years).
int periodStartYear(bool yearsBeforeSurvey, bool includeFirstYear, int firstYear, int lastYear,
                    int MinorYear, int interval, int endYear);
/// Last calendar year of the run's periods.
int runLastYear(const AnalysisSettings& cs, const FileDiagnostics& dg);
/// Fresh lists 0..c, c = trunc((lastSurveyYear - firstbirthyear) / interval) (at least list 0).
/// Throws std::runtime_error "You must supply estimation intervals or optimal estimation or
/// both" when no standard interval is chosen and optimal is off. The estimator adds lists
/// when a short birth history needs more.
ReplicateLists createPeriodLists(int interval, const AnalysisSettings& cs, const SurveyFacts& survey);

struct PeriodBounds {
    int firstYear = 0;
    int span = 0;
    int count = 0;
    int backCount = 0;
    int surveyMonth = 0;
};
/// First year, number of periods and the back count of the earliest period (see the direct
/// estimator). All dates come from dg; std::overflow_error where the years wrap.
PeriodBounds periodBounds(int start, int endYear, int interval, const FileDiagnostics& dg, bool dhsYears,
                          bool includeFirstYear);

}  // namespace kestrum
