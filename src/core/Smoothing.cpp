#include "Smoothing.h"

#include <cmath>
#include <stdexcept>

namespace kestrum {

std::vector<double> kernelSmooth(const std::vector<double>& x, const std::vector<double>& y, int degree,
                                 double h) {
    // A span of 0 would divide 0 by 0 at the point itself.
    if (!(h > 0)) throw std::invalid_argument("the smoothing span must be positive");
    if (y.size() < x.size()) throw std::invalid_argument("fewer values than positions to smooth");
    const std::size_t n = x.size();
    std::vector<double> result(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        double weighted = 0, weights = 0;
        for (std::size_t j = 0; j < n; ++j) {
            double d = 0;
            const double dx = std::fabs(x[i] - x[j]);
            for (int k = 1; k <= degree + 1; ++k) d += std::pow(dx, k);
            const double w = std::exp(-d / (2 * h * h));
            weighted += w * y[j];
            weights += w;
        }
        result[i] = weighted / weights;
    }
    return result;
}

}  // namespace kestrum
