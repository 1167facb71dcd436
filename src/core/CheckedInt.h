// Integer arithmetic that throws std::overflow_error ("Integer overflow") instead of wrapping:
// the year and month sums of the estimators and the running row and column of a sheet, where
// a wrapped value would be read as a real one.
#pragma once

namespace kestrum {

int checkedAdd(int a, int b);
int checkedSub(int a, int b);
int checkedMul(int a, int b);
/// Adds 1 to value and returns the new value; std::overflow_error at the largest int.
int checkedIncrement(int& value);

}  // namespace kestrum
