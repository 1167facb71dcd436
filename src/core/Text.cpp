#include "Text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace kestrum {

namespace {

std::string trimOf(std::string_view text, std::string_view blanks) {
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return "";
    return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

}  // namespace

std::string trimSpaces(std::string_view text) { return trimOf(text, " "); }

std::string trimSpacesAndTabs(std::string_view text) { return trimOf(text, " \t"); }

std::string trimWhitespace(std::string_view text) { return trimOf(text, " \t\r\n"); }

std::string_view trimBlanksAndControls(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
    return text.substr(b, e - b);
}

std::string toUpperAscii(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return out;
}

std::string toLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

std::string toUpperInLocale(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

std::string formatInts(const char* pattern, int a, int b, int c) {
    char buf[256];
    const int n = std::snprintf(buf, sizeof buf, pattern, a, b, c);
    if (n < 0) throw std::runtime_error(std::string("cannot format \"") + pattern + "\"");
    if (static_cast<std::size_t>(n) < sizeof buf) return std::string(buf, static_cast<std::size_t>(n));
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), pattern, a, b, c);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

int popInteger(std::string& text) {
    std::string token;
    const std::size_t blank = text.find(' ');
    if (blank != std::string::npos) {
        token = text.substr(0, blank);
        text.erase(0, blank + 1);
    } else {
        token = std::move(text);
        text.clear();
    }
    int value = 0;
    const char* first = token.data();
    const char* last = first + token.size();
    if (first != last && *first == '+') ++first;
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last || first == last) return 0;
    return value;
}

std::string makeVariableName(const std::string& text) {
    std::string name = trimSpaces(text);
    if (name.empty()) return "";
    if (name[0] >= '0' && name[0] <= '9') name = "V_" + name;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

std::string ageGroupLabel(int index, int kind) {
    static const char* const byAge[8] = {"15-19", "20-24", "25-29", "30-34",
                                         "35-39", "40-44", "45-49", "25-34"};
    static const char* const byDuration[6] = {"0-4", "5-9", "10-14", "15-19", "20-24", "10-19"};
    if (kind == 0) return "";
    if (kind == 1 && index >= 0 && index < 8) return byAge[index];
    if (kind == 2 && index >= 0 && index < 6) return byDuration[index];
    throw std::out_of_range("age group label " + std::to_string(index) + " of kind " + std::to_string(kind));
}

std::string formatValueList(const std::vector<double>& values, int width, int precision, int lastIndex) {
    // The padding of the width is trimmed away again, so only the precision shows; to_chars
    // keeps the decimal point whatever the user's locale.
    (void)width;
    std::string out;
    for (int i = 0; i <= lastIndex; ++i) {
        char buf[512];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, values.at(static_cast<std::size_t>(i)),
                                       std::chars_format::fixed, precision);
        if (ec != std::errc()) throw std::range_error("number too long for the value list");
        out.append(buf, end);
        if (i < lastIndex) out += ',';
    }
    return out;
}

}  // namespace kestrum
