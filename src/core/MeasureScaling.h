// How a measure is shown: probabilities per 1000, differences per 1000 or per 100, ratios as
// they are, and the marker values (9999, 99999) never scaled, so a marker is never read as an
// estimate. Also the guarded quotient the inequity measures are built from.
#pragma once

#include "Measures.h"

namespace kestrum {

/// Probabilities per 1000 (9999 above 1, -1 when negative or not a number), LowHiDif x 1000,
/// LowHiDifSt and ARP x 100, the rest unchanged; unscaled returns the value as it is. The
/// markers 9999 and 99999 are never scaled; the inequity measures keep their sign (a negative
/// range or attributable risk is a value), and one that is not a number is 9999.
double scaleMeasure(MortalityMeasure m, bool unscaled, double x);
/// True when x is not >= 0 (negative or not a number).
bool isNegative(double x);
/// numerator / denominator, or def when |denominator| <= 1e-16.
long double safeDivide(long double numerator, long double denominator, long double def);

}  // namespace kestrum
