/*
 * Splits month codes into year and month by integer division and builds the decimal and text forms
 * from those two parts.
 */
#include "CenturyMonth.h"

#include "CheckedInt.h"

namespace kestrum {

// Subtracting 1 first keeps December in its own year: code 12 gives 11 / 12 = 0, hence 1900, not
// 1901.
int yearOfCenturyMonth(int cmc) { return checkedSub(cmc, 1) / 12 + 1900; }

int monthOfCenturyMonth(int cmc) { return cmc - (yearOfCenturyMonth(cmc) - 1900) * 12; }

double decimalYearOfCenturyMonth(int cmc) {
    // June 2015 gives 2015 + 0.5 - 0.041667 = 2015.4583.
    return yearOfCenturyMonth(cmc) + monthOfCenturyMonth(cmc) / 12.0 - 0.041666666666666666;
}

std::string centuryMonthText(int cmc) {
    // Two-digit months, or October ("2015.10") would sort, and read as a number, before June.
    const int month = monthOfCenturyMonth(cmc);
    return std::to_string(yearOfCenturyMonth(cmc)) + (month >= 0 && month < 10 ? ".0" : ".") + std::to_string(month);
}

std::string yearRangeText(int from, int to) {
    if (from == to) return std::to_string(from);
    return std::to_string(from) + "\u2013" + std::to_string(to);
}

}  // namespace kestrum
