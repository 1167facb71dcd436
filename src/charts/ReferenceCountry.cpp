// Country names of surveys are typed by hand or taken from file labels, in any case, with or
// without accents and apostrophes, while the reference data use one fixed name per country.
#include "ReferenceCountry.h"

#include <cctype>
#include <charconv>

#include "core/Countries.h"
#include "core/Text.h"

namespace kestrum::charts {

namespace {

/// The base letters of U+00C0..U+00FF (Latin-1 Supplement letters); 0 for the two signs there.
constexpr const char* Latin1Base[64] = {
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",   // C0-CF
    "d", "n", "o", "o", "o", "o", "o", nullptr, "o", "u", "u", "u", "u", "y", "th", "ss",  // D0-DF
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",   // E0-EF
    "d", "n", "o", "o", "o", "o", "o", nullptr, "o", "u", "u", "u", "u", "y", "th", "y"};  // F0-FF

// Only a code whose every character is consumed as a number counts as M49, so "008" parses to 8
// and compares with row.M49, while "4A" stops at the letter and compares with the letter codes. A
// blank code gives nullptr.
const CountryRow* rowOfCode(const std::string& code) {
    const std::string_view c = trimBlanksAndControls(code);
    if (c.empty()) return nullptr;
    const std::string upper = toUpperInLocale(c);
    int m49 = -1;
    const auto [end, ec] = std::from_chars(upper.data(), upper.data() + upper.size(), m49);
    const bool numeric = ec == std::errc() && end == upper.data() + upper.size();
    for (const CountryRow& row : CountryTable) {
        if (numeric ? row.M49 == m49 : (upper == row.ISO3 || upper == row.ISO2)) return &row;
    }
    return nullptr;
}

}  // namespace

// "Côte d'Ivoire" becomes "cotedivoire" from either encoding: ô is C3 B4 in UTF-8 and F4 in
// Latin-1, and both reach code 0xF4, entry 52 of Latin1Base. The result can be empty, which
// callers must not treat as a match.
std::string foldCountryName(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto b = static_cast<unsigned char>(name[i]);
        if (b < 0x80) {
            if (std::isalnum(b)) out += static_cast<char>(std::tolower(b));
            continue;
        }
        unsigned code = 0;
        // The UTF-8 pair is tested before the single byte, or the C3 that starts it would be
        // folded as a Latin-1 letter of its own.
        if ((b == 0xC3) && i + 1 < name.size() && (static_cast<unsigned char>(name[i + 1]) & 0xC0) == 0x80) {
            code = 0xC0 + (static_cast<unsigned char>(name[i + 1]) - 0x80);  // UTF-8 U+00C0..U+00FF
            ++i;
        } else if (b >= 0xC0 && !(i + 1 < name.size() && (static_cast<unsigned char>(name[i + 1]) & 0xC0) == 0x80)) {
            // Taken only when no continuation byte follows; otherwise the byte starts some other
            // UTF-8 character, which is dropped whole.
            code = b;  // a Latin-1 byte
        } else {
            // Any other character: its continuation bytes are skipped with it.
            while (i + 1 < name.size() && (static_cast<unsigned char>(name[i + 1]) & 0xC0) == 0x80) ++i;
            continue;
        }
        // Both paths leave code in 0xC0..0xFF, so the index stays within the 64 entries.
        if (const char* base = Latin1Base[code - 0xC0]) out += base;
    }
    return out;
}

// The name outranks the code: code is consulted only after both name searches fail, so a stale
// code cannot override a recognised name.
std::string surveyCountryIso3(const std::string& country, const std::string& code) {
    if (const CountryRow* row = Countries::findCountry(country)) return std::string(row->ISO3);
    const std::string folded = foldCountryName(country);
    if (!folded.empty())
        for (const CountryRow& row : CountryTable)
            if (foldCountryName(row.name) == folded || foldCountryName(row.key) == folded) return std::string(row.ISO3);
    if (const CountryRow* row = rowOfCode(code)) return std::string(row->ISO3);
    return {};
}

ReferenceCountry matchReferenceCountry(const ReferenceWorkbook& book, const std::string& country, const std::string& code) {
    const std::string iso3 = surveyCountryIso3(country, code);
    const ReferenceSheet* cls = book.sheet("Classification");
    // Without the sheet only the ISO3 code can match; a country that has none comes back as typed,
    // with matched false.
    if (cls == nullptr) {
        for (const CountryRow& row : CountryTable)
            if (!iso3.empty() && row.ISO3 == iso3) return {std::string(row.name), true};
        return {country, false};
    }
    // Both searches start at row 1, so row 0 is never a candidate.
    const int rows = cls->rowCount();
    if (!iso3.empty())
        for (int r = 1; r < rows; ++r)
            if (trimBlanksAndControls(cls->text(r, 1)) == iso3) return {std::string(trimBlanksAndControls(cls->text(r, 0))), true};
    // Also reached when an ISO3 code was found but no row of the sheet carries it. The returned
    // text is the sheet's own spelling, not the survey's.
    const std::string folded = foldCountryName(country);
    if (!folded.empty())
        for (int r = 1; r < rows; ++r)
            if (foldCountryName(cls->text(r, 0)) == folded) return {std::string(trimBlanksAndControls(cls->text(r, 0))), true};
    return {country, false};
}

}  // namespace kestrum::charts
