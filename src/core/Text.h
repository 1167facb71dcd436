// Text helpers shared by every layer: trimming, ASCII and locale case, printf-style messages
// with whole numbers, the tokens of a list of numbers, and the labels and names the sheets use.
// The trimming and case helpers differ on purpose, each keeping what its callers have always
// done: which bytes count as blanks, and whether the C library's locale may change a letter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrum {

/// Appends the UTF-8 bytes of one code point (below 0x110000) to out.
inline void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

/// text without leading and trailing spaces (' ' only; a tab is kept).
std::string trimSpaces(std::string_view text);
/// text without leading and trailing spaces and tabs.
std::string trimSpacesAndTabs(std::string_view text);
/// text without leading and trailing spaces, tabs, carriage returns and line feeds.
std::string trimWhitespace(std::string_view text);
/// text without leading and trailing bytes 0..32 (blanks and every control character). A view
/// into text, as the number parsers call it once per field: keep text alive while it is used.
std::string_view trimBlanksAndControls(std::string_view text);

/// a..z to A..Z; every other byte as it is, whatever the locale.
std::string toUpperAscii(std::string_view text);
/// A..Z to a..z; every other byte as it is, whatever the locale.
std::string toLowerAscii(std::string_view text);
/// Each byte through std::toupper: ASCII letters in the C and UTF-8 locales, but a single-byte
/// locale (Latin-1) raises its accented letters too.
std::string toUpperInLocale(std::string_view text);

/// pattern with up to three %d filled from a, b, c (arguments the pattern does not use are
/// ignored), at any length.
std::string formatInts(const char* pattern, int a, int b = 0, int c = 0);

/// Takes the first blank-separated token off text; 0 when it is not a number (the token is
/// removed all the same, so a caller taking tokens until the text is empty always ends).
int popInteger(std::string& text);
/// A variable name from a label: spaces trimmed, inner spaces as '_', and "V_" before a
/// leading digit ("2nd wave" gives "V_2nd_wave").
std::string makeVariableName(const std::string& text);
/// The label of age group index (kind 1: "15-19" ... "45-49", "25-34") or marriage-duration
/// group (kind 2: "0-4" ... "20-24", "10-19"); "" for kind 0; std::out_of_range otherwise.
std::string ageGroupLabel(int index, int kind);
/// "1.50,2.00,0.25": values 0..lastIndex formatted with width and precision, without blanks.
std::string formatValueList(const std::vector<double>& values, int width, int precision, int lastIndex);

}  // namespace kestrum
