#include "PeriodLists.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "CenturyMonth.h"
#include "CheckedInt.h"

namespace kestrum {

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

void createPeriodLists(int interval, const RunSettings& cs, ReplicateLists& lists) {
    lists.clear();
    if (firstStandardInterval(cs.periods) == 0 && !cs.optimal)
        throw std::runtime_error("You must supply estimation intervals or optimal estimation or both");
    const double c = std::trunc(static_cast<double>(cs.lastSurveyYear - cs.firstbirthyear) / interval);
    lists.resize(static_cast<std::size_t>(std::max(0.0, c)) + 1);
}

PeriodBounds periodBounds(int start, int endYear, int interval, const FileDiagnostics& dg, bool dhsYears,
                          bool includeFirstYear) {
    PeriodBounds b;
    const int lastYear = yearOfCenturyMonth(dg.lastSurveyDate);
    const int firstYear = yearOfCenturyMonth(dg.firstSurveyDate);
    b.firstYear = start;
    b.span = checkedSub(endYear, start);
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
