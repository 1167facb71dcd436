#include "PeriodLists.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "CenturyMonth.h"
#include "CheckedInt.h"

namespace kestrum {

int shortestPeriod(const tPeriods& periods) {
    if (periods.empty()) return 0;
    for (int m = 0; m < 20; ++m)
        if (periods.has(m)) return m;
    return 20;
}

int firstStandardInterval(const tPeriods& periods) {
    for (int m : {1, 2, 3, 4, 5, 10})
        if (periods.has(m)) return m;
    return 0;
}

void createPeriodLists(int interval, const controlset& cs, tDyntlist& lists) {
    lists.clear();
    if (firstStandardInterval(cs.Periods) == 0 && !cs.bOptimal)
        throw std::runtime_error("You must supply estimation intervals or optimal estimation or both");
    const double c = std::trunc(static_cast<double>(cs.LastSurveyYear - cs.Firstbirthyear) / interval);
    lists.resize(static_cast<std::size_t>(std::max(0.0, c)) + 1);
}

PeriodBounds periodBounds(int start, int endYear, int interval, const DataDiag& dg, bool dhsYears,
                          bool includeFirstYear) {
    PeriodBounds b;
    const int lastYear = yearOfCenturyMonth(dg.LastSurveyDate);
    const int firstYear = yearOfCenturyMonth(dg.FirstSurveyDate);
    b.firstYear = start;
    b.span = checkedSub(endYear, start);
    b.count = checkedAdd(checkedSub(dhsYears ? lastYear : endYear, start) / interval, 1);
    b.surveyMonth = monthOfCenturyMonth(dg.LastSurveyDate);
    if (dhsYears)
        b.backCount = b.count;
    else if (includeFirstYear && firstYear != lastYear)
        b.backCount = checkedAdd(checkedSub(firstYear, start) / interval, 1);
    else
        b.backCount = checkedAdd(checkedSub(checkedSub(firstYear, start), 1) / interval, 1);
    return b;
}

}  // namespace kestrum
