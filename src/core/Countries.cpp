// Countries: normalising a typed country name and looking it up in CountryTable by halving,
// as the table was always searched (the rows are in CountryTable.cpp, generated from
// ../shared/data/countries_iso3_m49.csv and ISO 3166-1). No Qt, no I/O.
#include "Countries.h"

namespace kestrum {

void normalizeCountryName(std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == ' ' || c == '-' || c == '.') continue;
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    name = std::move(out);
}

namespace Countries {

const CountryRow* findCountry(const std::string& name) {
    std::string key = name;
    normalizeCountryName(key);
    // Rows counted from 1, middle rounded down: this path meets the first of the two KOREA rows.
    int low = 1, high = CountryTableSize;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const CountryRow& row = CountryTable[middle - 1];
        const int c = row.key.compare(key);  // char_traits<char>: ordinal, bytes as unsigned
        if (c == 0) return &row;
        if (c < 0) low = middle + 1;
        else high = middle - 1;
    }
    return nullptr;
}

namespace {

template <typename CodeOf>
CountryMatch lookUp(const std::string& name, CodeOf codeOf) {
    CountryMatch match{findCountry(name), {}, name};
    if (match.row) {
        match.code = codeOf(*match.row);
        match.name = std::string(match.row->name);
    }
    return match;
}

}  // namespace

CountryMatch countryISO2FromName(const std::string& name) {
    return lookUp(name, [](const CountryRow& r) { return std::string(r.ISO2); });
}

CountryMatch countryISO3FromName(const std::string& name) {
    return lookUp(name, [](const CountryRow& r) { return std::string(r.ISO3); });
}

CountryMatch countryM49FromName(const std::string& name) {
    return lookUp(name, [](const CountryRow& r) { return std::to_string(r.M49); });
}

std::optional<CountryMatch> countryCodeOfKind(int isoType, const std::string& name) {
    if (name.empty()) return std::nullopt;
    switch (isoType) {
        case 0: return countryISO2FromName(name);
        case 1: return countryISO3FromName(name);
        case 2: return countryM49FromName(name);
        default: return std::nullopt;
    }
}

}  // namespace Countries

}  // namespace kestrum
