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
const CountryRow* lookUp(std::string& name, std::string& code, CodeOf codeOf) {
    code.clear();
    const CountryRow* row = findCountry(name);
    if (row) {
        code = codeOf(*row);
        name = std::string(row->name);
    }
    return row;
}

}  // namespace

const CountryRow* countryISO2FromName(std::string& name, std::string& code) {
    return lookUp(name, code, [](const CountryRow& r) { return std::string(r.ISO2); });
}

const CountryRow* countryISO3FromName(std::string& name, std::string& code) {
    return lookUp(name, code, [](const CountryRow& r) { return std::string(r.ISO3); });
}

const CountryRow* countryM49FromName(std::string& name, std::string& code) {
    return lookUp(name, code, [](const CountryRow& r) { return std::to_string(r.M49); });
}

bool countryCodeOfKind(int isoType, std::string& name, std::string& code) {
    if (name.empty()) return false;
    switch (isoType) {
        case 0: countryISO2FromName(name, code); return true;
        case 1: countryISO3FromName(name, code); return true;
        case 2: countryM49FromName(name, code); return true;
        default: return false;
    }
}

}  // namespace Countries

}  // namespace kestrum
