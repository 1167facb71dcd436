// Text helpers: trimming, case, printf-style messages, number tokens, variable names, value
// lists, age-group labels; with them the sign test and the stored mask of the output kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include "core/MeasureScaling.h"
#include "core/Text.h"
#include "core/RunSettings.h"

using namespace kestrum;

TEST(Output, TokensNamesAndLists) {
    std::string text = "12 7 3";
    EXPECT_EQ(popInteger(text), 12);
    EXPECT_EQ(text, "7 3");
    text = "x 7";
    EXPECT_EQ(popInteger(text), 0);
    EXPECT_EQ(text, "7");
    EXPECT_EQ(popInteger(text), 7);
    EXPECT_EQ(text, "");

    EXPECT_EQ(makeVariableName(" 2nd wave "), "V_2nd_wave");
    EXPECT_EQ(makeVariableName("region name"), "region_name");
    EXPECT_EQ(formatValueList({1.5, 2, 0.25}, 8, 2, 2), "1.50,2.00,0.25");
    EXPECT_EQ(ageGroupLabel(7, 1), "25-34");
    EXPECT_EQ(ageGroupLabel(5, 2), "10-19");
    EXPECT_EQ(ageGroupLabel(3, 0), "");
    EXPECT_TRUE(isNegative(std::nan("")));
    EXPECT_FALSE(isNegative(0));

    PrintFormats formats;
    formats.include(RawSheets);
    formats.include(PresentationSheets);
    EXPECT_EQ(outputFormatsMask(formats), 2 + 8);
}

// The trimming and case helpers took over private copies that differ on purpose; each row pins
// what its callers always got.
TEST(Text, TrimmingAndCaseKeepEachCallersBytes) {
    const std::string padded = "\r\n\t x y \t\r\n";
    EXPECT_EQ(trimSpaces(padded), padded);
    EXPECT_EQ(trimSpaces("  x y  "), "x y");
    EXPECT_EQ(trimSpaces("\tx "), "\tx");
    EXPECT_EQ(trimSpacesAndTabs(" \tx y\t "), "x y");
    EXPECT_EQ(trimSpacesAndTabs("\rx\n"), "\rx\n");
    EXPECT_EQ(trimWhitespace(padded), "x y");
    EXPECT_EQ(trimWhitespace("\fx\v"), "\fx\v");
    EXPECT_EQ(trimBlanksAndControls(std::string_view("\0\f x\v\x1f", 6)), "x");
    EXPECT_EQ(trimBlanksAndControls("\x7f x"), "\x7f x");
    for (const char* blank : {"", " ", "\t \r\n"}) {
        SCOPED_TRACE(blank);
        EXPECT_EQ(trimWhitespace(blank), "");
        EXPECT_EQ(trimBlanksAndControls(blank), "");
    }

    EXPECT_EQ(toUpperAscii("abz-\xe9"), "ABZ-\xe9");
    EXPECT_EQ(toLowerAscii("ABZ-\xc9"), "abz-\xc9");
    EXPECT_EQ(toUpperInLocale("v190.sav"), "V190.SAV");
}

TEST(Text, FormatIntsFillsUpToThreeNumbers) {
    EXPECT_EQ(formatInts("Line %d : %d fields found, %d expected", 7, 3, 5), "Line 7 : 3 fields found, 5 expected");
    EXPECT_EQ(formatInts("Line %d: Missing or negative weight.", 12), "Line 12: Missing or negative weight.");
    EXPECT_EQ(formatInts("Week%2d", 3), "Week 3");
    // A message longer than the usual buffer comes out whole.
    const std::string tail(400, 'x');
    EXPECT_EQ(formatInts(("%d " + tail).c_str(), -1), "-1 " + tail);
}
