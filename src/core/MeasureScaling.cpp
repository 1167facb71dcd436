#include "MeasureScaling.h"

#include <cmath>

namespace kestrum {

double scaleMeasure(MortalityMeasure m, bool unscaled, double x) {
    if (unscaled) return x;
    // A marker scaled would read as an estimate (9999 as a range of 9,999,000).
    if (isMarker(x)) return x;
    // The inequity measures are differences and quotients of differences: below 0 is a value.
    const bool signedMeasure = m == LowHiDif || m == LowHiDifSt || m == LowHiRatio || m == AttrRisk || m == ARP;
    if (!(x >= 0) && !signedMeasure) return -1;
    if (!std::isfinite(x)) return NoValue;
    if (isProbability(m) && x > 1) return NoValue;
    if (isProbability(m) || m == LowHiDif) return x * 1000;
    if (m == LowHiDifSt || m == ARP) return x * 100;
    return x;
}

bool isNegative(double x) { return !(x >= 0); }

long double safeDivide(long double numerator, long double denominator, long double def) {
    return std::fabs(denominator) <= 1e-16L ? def : numerator / denominator;
}

}  // namespace kestrum
