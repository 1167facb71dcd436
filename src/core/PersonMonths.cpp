/*
 * Pure arithmetic on the arguments, with no state kept between calls.
 */
#include "PersonMonths.h"

#include <cmath>

namespace kestrum {

double probabilityFromRate(int segment, double rate) {
    const double n = segment < 60 ? 1 : 12;
    return n * rate / (1 + n * rate / 2);
}

double ageAtDeathInMonths(double value, bool dayData) {
    if (!dayData) return value;
    const double months = std::trunc(value);
    // For 3.15 the fraction gives 15 days, about 0.49 of a month; rounding removes the binary
    // error the subtraction leaves.
    return months + std::round((value - months) * 100) / (365.25 / 12);
}

double survivalProduct(int from, int to, const std::array<double, 75>& survival) {
    double p = survival.at(static_cast<std::size_t>(from));
    for (int j = from + 1; j <= to; ++j) p *= survival.at(static_cast<std::size_t>(j));
    return p;
}

}  // namespace kestrum
