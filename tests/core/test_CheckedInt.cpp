// Checked integer helpers: a counter that would wrap throws.
#include <gtest/gtest.h>

#include <climits>

#include "core/CheckedInt.h"

using namespace kestrum;

TEST(Output, CountersRaiseOnOverflow) {
    int column = 5;
    EXPECT_EQ(checkedIncrement(column), 6);
    EXPECT_EQ(column, 6);
    int row = INT_MAX;
    EXPECT_THROW(checkedIncrement(row), std::overflow_error);
}
