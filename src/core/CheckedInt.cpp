/*
 * Each operation asks a compiler builtin whether the exact result fits an int and throws before a
 * wrapped value can be returned.
 */
#include "CheckedInt.h"

#include <stdexcept>

namespace kestrum {

int checkedAdd(int a, int b) {
    int r;
    if (__builtin_add_overflow(a, b, &r)) throw std::overflow_error("Integer overflow");
    return r;
}

int checkedSub(int a, int b) {
    int r;
    if (__builtin_sub_overflow(a, b, &r)) throw std::overflow_error("Integer overflow");
    return r;
}

int checkedMul(int a, int b) {
    int r;
    if (__builtin_mul_overflow(a, b, &r)) throw std::overflow_error("Integer overflow");
    return r;
}

// When checkedAdd throws, the assignment never happens and value keeps its old number.
int checkedIncrement(int& value) { return value = checkedAdd(value, 1); }

}  // namespace kestrum
