// Kernel smoothing of a series, as the quality charts draw the sex ratio at birth by year: each
// point becomes a weighted mean of all points, the weights falling with the distance in x.
#pragma once

#include <vector>

namespace kestrum {

/// For every x_i the weighted mean of all y_j with weights exp(-d/(2h²)),
/// d = Σ_{k=1..degree+1} |x_i - x_j|^k. h must be positive and y at least as long as x
/// (std::invalid_argument otherwise).
std::vector<double> kernelSmooth(const std::vector<double>& x, const std::vector<double>& y, int degree,
                                 double h);

}  // namespace kestrum
