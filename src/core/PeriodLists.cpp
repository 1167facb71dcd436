/*
 * Turns survey dates and an interval length into a row of equal periods: where the first starts,
 * how many there are and how many result lists they need. The start year is placed a whole number
 * of intervals before the end of the run, and periodBounds counts forward from the start it is
 * given by integer division. Interval lengths must be above zero, since they are used as divisors.
 */
#include "PeriodLists.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "CenturyMonth.h"
#include "CheckedInt.h"

namespace kestrum {

int periodStartYear(bool yearsBeforeSurvey, bool includeFirstYear, int firstYear, int lastYear,
                    int MinorYear, int interval, int endYear) {
    if (yearsBeforeSurvey) {
        const int whole = ((endYear - MinorYear) / interval) * interval;
        // The additions are multiples of the interval, so whole intervals still reach endYear.
        // With endYear 2015, MinorYear 1983 and interval 5, whole is 30 and the start is 1990.
        int e = endYear - whole + interval;
        if (interval == 1) e += 5;
        if (interval == 2) e += 2;
        // A short history starts at its first birth, on a year from which whole intervals reach
        // the survey year: the windows do not depend on it, but the period labels do.
        return e < endYear ? e : endYear - whole;
    }
    // The last calendar year covered, by the same rule as in runLastYear. With A = 2014, an
    // interval of 5 starts in 1990 and one of 4 in 1991, and both end their last period in 2014.
    const int A = (includeFirstYear && firstYear != lastYear) ? firstYear : firstYear - 1;
    if (interval == 1) return MinorYear + 5;
    if (interval >= 2 && interval <= 8) return A - (25 / interval) * interval + 1;
    if (interval == 9 || interval == 10) return A - (30 / interval) * interval + 1;
    throw std::invalid_argument("no calendar start year for an interval of " + std::to_string(interval) + " years");
}

int runLastYear(const AnalysisSettings& cs, const FileDiagnostics& dg) {
    if (cs.periodsBeforeSurvey) return yearOfCenturyMonth(dg.lastSurveyDate);
    // Fieldwork over 2014 and 2015 gives 2014 when the first year is included, else 2013.
    // Fieldwork within 2014 alone gives 2013 either way.
    const int first = yearOfCenturyMonth(dg.firstSurveyDate);
    if (cs.includeFirstYear && first != yearOfCenturyMonth(dg.lastSurveyDate)) return first;
    return first - 1;
}

int shortestPeriod(const PeriodSettings& periods) {
    if (periods.empty()) return 0;
    for (int m = 0; m < 20; ++m)
        if (periods.has(m)) return m;
    return 20;
}

int firstStandardInterval(const PeriodSettings& periods) {
    for (int m : {1, 2, 3, 4, 5, 10})
        if (periods.has(m)) return m;
    return 0;
}

ReplicateLists createPeriodLists(int interval, const AnalysisSettings& cs, const SurveyFacts& survey) {
    // A length such as 7 does not count as standard, so choosing it alone still throws unless
    // optimal is on.
    if (firstStandardInterval(cs.periods) == 0 && !cs.optimal)
        throw std::runtime_error("You must supply estimation intervals or optimal estimation or both");
    // A history of 30 years in intervals of 4 gives c = 7, hence eight lists. A negative
    // difference is raised to 0 below, which leaves list 0.
    const double c = std::trunc(static_cast<double>(survey.lastSurveyYear - survey.firstbirthyear) / interval);
    return ReplicateLists(static_cast<std::size_t>(std::max(0.0, c)) + 1);
}

PeriodBounds periodBounds(int start, int endYear, int interval, const FileDiagnostics& dg, bool dhsYears,
                          bool includeFirstYear) {
    PeriodBounds b;
    const int lastYear = yearOfCenturyMonth(dg.lastSurveyDate);
    const int firstYear = yearOfCenturyMonth(dg.firstSurveyDate);
    b.firstYear = start;
    b.span = checkedSub(endYear, start);
    // The 1 added counts the period that begins at start: 1990 to 2014 by 5 is 24 / 5 + 1 = 5
    // periods.
    b.count = checkedAdd(checkedSub(dhsYears ? lastYear : endYear, start) / interval, 1);
    b.surveyMonth = monthOfCenturyMonth(dg.lastSurveyDate);
    if (dhsYears)
        b.backCount = b.count;
    else if (includeFirstYear && firstYear != lastYear)
        b.backCount = checkedAdd(checkedSub(firstYear, start) / interval, 1);
    else
        b.backCount = checkedAdd(checkedSub(checkedSub(firstYear, start), 1) / interval, 1);
    return b;
}

}  // namespace kestrum
