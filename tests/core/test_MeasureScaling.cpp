// The scaling of a measure for output: per 1000 or 100, markers kept, signs of the inequity
// measures.
#include <gtest/gtest.h>

#include <cmath>

#include "core/MeasureScaling.h"

using namespace kestrum;

TEST(Output, ScaleMeasure) {
    struct Row {
        MortalityMeasure m;
        double x, expected;
    } rows[] = {
        {Q5q0, 0.0853, 85.3},   {Q1q0, 1.2, 9999},    {Q1q0, -0.01, -1},
        {LowHiDif, -0.02, -20}, {ARP, 0.25, 25},      {GRNeo, 1.3, 1.3},
        {LowHiDifSt, 0.5, 50},  {LowHiRatio, -2, -2}, {AttrRisk, 0.03, 0.03},
        {None, 7, 7},           {GR5q0, -3, -1},
        // Markers are never scaled; a negative attributable risk (percentage) is a value.
        {LowHiDif, 9999, 9999}, {LowHiDifSt, 9999, 9999}, {ARP, 9999, 9999},
        {GR5q0, 99999, 99999},  {AttrRisk, -0.04, -0.04}, {ARP, -0.25, -25},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m);
        EXPECT_NEAR(scaleMeasure(row.m, false, row.x), row.expected, 1e-9);
    }
    // A not-a-number probability is caught as negative first.
    EXPECT_EQ(scaleMeasure(Q1q0, false, std::nan("")), -1);
    EXPECT_EQ(scaleMeasure(Q5q0, true, 0.0853), 0.0853);
}
