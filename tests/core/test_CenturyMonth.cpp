// Century-month codes: year, month, decimal year and label of a code, and year ranges.
#include <gtest/gtest.h>

#include <climits>

#include "core/CenturyMonth.h"

using namespace kestrum;

TEST(Dates, CenturyMonthCodes) {
    struct Row {
        int cmc, year, month;
        const char* text;
    } rows[] = {
        // Months have two digits, so that October follows June as text and as a number.
        {1, 1900, 1, "1900.01"},     {12, 1900, 12, "1900.12"},   {1386, 2015, 6, "2015.06"},
        {1390, 2015, 10, "2015.10"}, {1392, 2015, 12, "2015.12"}, {1393, 2016, 1, "2016.01"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cmc);
        EXPECT_EQ(yearOfCenturyMonth(row.cmc), row.year);
        EXPECT_EQ(monthOfCenturyMonth(row.cmc), row.month);
        EXPECT_EQ(centuryMonthText(row.cmc), row.text);
    }
    EXPECT_NEAR(decimalYearOfCenturyMonth(1), 1900.0417, 1e-4);
    EXPECT_NEAR(decimalYearOfCenturyMonth(1386), 2015.4583, 1e-4);
    EXPECT_THROW(yearOfCenturyMonth(INT_MIN), std::overflow_error);
    EXPECT_EQ(yearRangeText(2010, 2010), "2010");
    EXPECT_EQ(yearRangeText(2010, 2014), "2010\u20132014");
}
