#include "CenturyMonth.h"

#include "CheckedInt.h"

namespace kestrum {

int yearOfCenturyMonth(int cmc) { return checkedSub(cmc, 1) / 12 + 1900; }

int monthOfCenturyMonth(int cmc) { return cmc - (yearOfCenturyMonth(cmc) - 1900) * 12; }

double decimalYearOfCenturyMonth(int cmc) {
    return yearOfCenturyMonth(cmc) + monthOfCenturyMonth(cmc) / 12.0 - 0.041666666666666666;
}

std::string centuryMonthText(int cmc) {
    return std::to_string(yearOfCenturyMonth(cmc)) + "." + std::to_string(monthOfCenturyMonth(cmc));
}

std::string yearRangeText(int from, int to) {
    if (from == to) return std::to_string(from);
    return std::to_string(from) + "\u2013" + std::to_string(to);
}

}  // namespace kestrum
