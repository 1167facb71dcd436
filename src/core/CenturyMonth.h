// Century-month codes, the dates of the survey files: months counted from December 1899, so
// January 1900 is 1 and June 2015 is 1386. Births, deaths and interviews are all held this way;
// these turn a code into its calendar year, month, decimal year and label.
#pragma once

#include <string>

namespace kestrum {

/// Calendar year of a century-month code; std::overflow_error for INT_MIN.
int yearOfCenturyMonth(int cmc);
/// Month 1..12 of a century-month code.
int monthOfCenturyMonth(int cmc);
/// The middle of the month: year + month/12 - 1/24.
double decimalYearOfCenturyMonth(int cmc);
/// "2015.06" for June 2015: the month has two digits, so texts sort in time order.
std::string centuryMonthText(int cmc);
/// The single year when equal, else "from–to" with an en dash.
std::string yearRangeText(int from, int to);

}  // namespace kestrum
