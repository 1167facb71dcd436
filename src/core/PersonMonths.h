// The person-month method's arithmetic: the age at death in months from the value a file
// holds, the probability of dying in an age segment from its death rate, and the product of
// the segments' survival. The estimator sums the exposure and the deaths.
#pragma once

#include <array>

namespace kestrum {

/// Probability of dying in a person-month segment from its death rate per month:
/// n·rate / (1 + n·rate/2), n the segment's width (1 month for 0..59, 12 for 60..74).
double probabilityFromRate(int segment, double rate);
/// Age at death in months from the value read: in day data (dayData) the hundredths are days
/// (0.20 = 20 days, 3.15 = three months and 15 days), turned into months of 365.25/12 days;
/// otherwise the value is months already.
double ageAtDeathInMonths(double value, bool dayData);
/// Product of survival[from..to], both ends included.
double survivalProduct(int from, int to, const std::array<double, 75>& survival);

}  // namespace kestrum
