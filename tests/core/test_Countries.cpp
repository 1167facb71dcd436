// The country table and its lookups: the telling rows and key exceptions, the order the halving
// search relies on, the names users type (case, blanks, hyphens, full stops, accents), and codes
// checked against ISO 3166-1.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/Countries.h"

using namespace kestrum;
using namespace kestrum::Countries;

// Walks the whole table once. Besides checking each row's form, it counts the rows whose key
// differs from their normalised display name, so a mistyped key or a new exception shows up here.
TEST(CountryTable, SizeOrderAndKeys) {
    // The assertion ends this test at once when the size differs, before the loop and the count of
    // exceptions. Adding or removing a row means changing this number and also the 0-based
    // positions listed in TellingRows.
    ASSERT_EQ(CountryTableSize, 240);
    // Keys ascend (ordinal); the key is the normalised display name except in four rows.
    const std::set<std::string> otherKeys = {"COCOSISLAND", "CONGODEMOCRATICREPUBLIC", "CONGOREPUBLIC", "DRC"};
    int exceptions = 0;
    for (int r = 0; r < CountryTableSize; ++r) {
        const CountryRow& row = CountryTable[r];
        SCOPED_TRACE(std::string(row.name));
        if (r > 0) {
            // Equal neighbours are allowed because the two Korea rows share the key KOREA. A key
            // out of order could make a halving search turn the wrong way and miss a row that
            // exists.
            EXPECT_LE(CountryTable[r - 1].key, row.key);
        }
        // Normalising works in place, so it needs a copy of the name. For example, "Cocos Islands"
        // becomes COCOSISLANDS, which is not the row's key COCOSISLAND, and the row counts as an
        // exception.
        std::string normalised(row.name);
        normalizeCountryName(normalised);
        if (normalised != row.key) {
            ++exceptions;
            EXPECT_TRUE(otherKeys.count(std::string(row.key)));
        }
        EXPECT_EQ(row.ISO2.size(), 2u);
        EXPECT_EQ(row.ISO3.size(), 3u);
        for (char c : std::string(row.ISO2) + std::string(row.ISO3)) EXPECT_TRUE(c >= 'A' && c <= 'Z');
        // M49 codes have at most three digits. They are held here as numbers, so leading zeros are
        // gone: Afghanistan is 4, not 004.
        EXPECT_GT(row.M49, 0);
        EXPECT_LT(row.M49, 1000);
    }
    // The set only says which keys may differ; the count also fails when one of the four
    // exceptions disappears.
    EXPECT_EQ(exceptions, 4);
}

// Pins rows by position. Positions 49 and 62 hold one country under two keys with identical codes,
// while 113 and 114 hold two countries under one key and name, told apart only by their codes.
TEST(CountryTable, TellingRows) {
    struct Row {
        int index;  // 0-based position in the table
        const char *name, *key, *iso2, *iso3;
        int m49;
    };
    const Row rows[] = {
        {0, "Afghanistan", "AFGHANISTAN", "AF", "AFG", 4},
        {46, "Cocos Islands", "COCOSISLAND", "CC", "CCK", 166},
        {49, "Democratic Republic of Congo", "CONGODEMOCRATICREPUBLIC", "CD", "COD", 180},
        {50, "Republic of Congo", "CONGOREPUBLIC", "CG", "COG", 178},
        {62, "Democratic Republic of Congo", "DRC", "CD", "COD", 180},
        {113, "Korea", "KOREA", "KP", "PRK", 408},
        {114, "Korea", "KOREA", "KR", "KOR", 410},
        {239, "Zimbabwe", "ZIMBABWE", "ZW", "ZWE", 716},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        const CountryRow& row = CountryTable[r.index];
        EXPECT_EQ(row.name, r.name);
        EXPECT_EQ(row.key, r.key);
        EXPECT_EQ(row.ISO2, r.iso2);
        EXPECT_EQ(row.ISO3, r.iso3);
        EXPECT_EQ(row.M49, r.m49);
    }
}

TEST(CountryTable, CodesAgreeWithISO3166) {
    // Rows whose codes do not come from the WPP list, or that it spells another way; the
    // withdrawn codes of two rows are kept.
    struct Row {
        // The M49 code is text here because the lookup returns its code as a string, without
        // padding: Antarctica gives "10".
        const char *name, *iso2, *iso3, *m49;
    };
    const Row rows[] = {
        {"Netherlands Antilles", "AN", "ANT", "530"},
        {"Serbia and Montenegro", "CS", "SCG", "891"},
        {"Namibia", "NA", "NAM", "516"},
        {"Antarctica", "AQ", "ATA", "10"},
        {"Bouvet Island", "BV", "BVT", "74"},
        {"Pitcairn Island", "PN", "PCN", "612"},
        {"Svalbard", "SJ", "SJM", "744"},
        {"United States Minor Outlying Islands", "UM", "UMI", "581"},
        {"Cote DIvoire", "CI", "CIV", "384"},
        {"Swaziland", "SZ", "SWZ", "748"},
        {"Macedonia", "MK", "MKD", "807"},
        {"Palestinian Territory", "PS", "PSE", "275"},
        {"Taiwan", "TW", "TWN", "158"},
        {"Sudan", "SD", "SDN", "729"},
        {"Cape Verde", "CV", "CPV", "132"},
        {"Czech Republic", "CZ", "CZE", "203"},
        {"Faeroe Islands", "FO", "FRO", "234"},
        {"Guadaloupe", "GP", "GLP", "312"},
        {"US Virgin Islands", "VI", "VIR", "850"},
        {"Viet Nam", "VN", "VNM", "704"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const CountryMatch m2 = countryISO2FromName(r.name);
        // A name that is not found ends the test here, so the later rows of the list go unchecked
        // until it is mended.
        ASSERT_NE(m2.row, nullptr);
        EXPECT_EQ(m2.code, r.iso2);
        EXPECT_EQ(countryISO3FromName(r.name).code, r.iso3);
        EXPECT_EQ(countryM49FromName(r.name).code, r.m49);
    }
    // One row per country except the second key of DR Congo.
    std::set<std::string> iso3;
    for (const CountryRow& row : CountryTable) iso3.insert(std::string(row.ISO3));
    // 240 rows less the repeated COD leave 239 distinct codes. PRK and KOR count separately
    // although they share a name.
    EXPECT_EQ(iso3.size(), 239u);
    // These names must not fall back on a longer or shorter entry: "Serbia" does not find "Serbia
    // and Montenegro", and "South Sudan" does not find "Sudan".
    for (const char* absent : {"Serbia", "Montenegro", "South Sudan", "Kosovo"}) {
        EXPECT_EQ(countryISO3FromName(absent).row, nullptr) << absent;
    }
}

TEST(CountryLookup, NamesAsTyped) {
    struct Case {
        const char* typed;
        const char* name;  // after the lookup; nullptr: not found, name unchanged
        const char *iso2, *iso3, *m49;
    };
    // A typed name must normalise to exactly a key. "Saint Lucia" gives SAINTLUCIA, not STLUCIA,
    // and the apostrophe in "Cote d'Ivoire" stays. Even a display name can fail: "Democratic
    // Republic of Congo" is no key, though DRC leads to it.
    const Case cases[] = {
        {"kenya", "Kenya", "KE", "KEN", "404"},
        {"KENYA", "Kenya", "KE", "KEN", "404"},
        {"Ken ya", "Kenya", "KE", "KEN", "404"},
        {"Ken-ya.", "Kenya", "KE", "KEN", "404"},
        {"St Lucia", "St. Lucia", "LC", "LCA", "662"},
        {"St. Lucia", "St. Lucia", "LC", "LCA", "662"},
        {"Saint Lucia", nullptr, "", "", ""},
        {"DRC", "Democratic Republic of Congo", "CD", "COD", "180"},
        {"Congo Democratic Republic", "Democratic Republic of Congo", "CD", "COD", "180"},
        {"Democratic Republic of Congo", nullptr, "", "", ""},
        {"Congo, Democratic Republic", nullptr, "", "", ""},  // commas stay in the key
        {"Korea", "Korea", "KP", "PRK", "408"},
        {"Afghanistan", "Afghanistan", "AF", "AFG", "4"},
        {"Cocos Island", "Cocos Islands", "CC", "CCK", "166"},
        {"guinea-bissau", "Guinea-Bissau", "GW", "GNB", "624"},
        {"", nullptr, "", "", ""},
        {"C\xC3\xB4te DIvoire", nullptr, "", "", ""},  // an accented o (UTF-8) stays in the key
        {"Cote d'Ivoire", nullptr, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.typed + "'");
        // The three lookups share one signature, so a function pointer lets the same assertions
        // run on each and shows that they agree on the row and name.
        struct Lookup {
            const char* what;
            CountryMatch (*fn)(const std::string&);
            const char* expected;
        };
        const Lookup lookups[] = {{"ISO2", countryISO2FromName, c.iso2},
                                  {"ISO3", countryISO3FromName, c.iso3},
                                  {"M49", countryM49FromName, c.m49}};
        for (const Lookup& l : lookups) {
            SCOPED_TRACE(l.what);
            const CountryMatch match = l.fn(c.typed);
            const CountryRow* row = match.row;
            EXPECT_EQ(match.code, l.expected);
            // A hit replaces the typed text with the display name, so "Ken-ya." comes back as
            // "Kenya"; a miss hands the text back unchanged, with an empty code.
            EXPECT_EQ(match.name, c.name ? c.name : c.typed);
            EXPECT_EQ(row != nullptr, c.name != nullptr);
            if (row) {
                EXPECT_EQ(row->ISO3, c.iso3);  // the row carries every code
            }
        }
    }
}

TEST(CountryLookup, EveryRowIsFoundByItsOwnKeyButTheSecondKorea) {
    for (int r = 0; r < CountryTableSize; ++r) {
        const CountryRow& row = CountryTable[r];
        SCOPED_TRACE(std::string(row.key) + " " + std::string(row.ISO3));
        const CountryRow* found = findCountry(std::string(row.key));
        ASSERT_NE(found, nullptr);
        // Both Korea rows have the key KOREA, and the search must settle on the first, PRK. The
        // second row can therefore not be reached by name.
        if (row.ISO3 == "KOR") {
            EXPECT_EQ(found->ISO3, "PRK");
        } else {
            // Comparing addresses rather than codes proves that each of the two COD rows is found
            // by its own key.
            EXPECT_EQ(found, &row);
        }
    }
}

TEST(NormalizeCountryName, RemovesBlanksHyphensStopsAndUpperCases) {
    struct Case {
        const char *in, *out;
    };
    // Only blanks, hyphens and full stops go; commas and digits stay. Upper-casing touches ASCII
    // letters alone, so the two UTF-8 bytes of the accented e come through unaltered.
    const Case cases[] = {
        {"St. Kitts and Nevis", "STKITTSANDNEVIS"},
        {" Timor-Leste ", "TIMORLESTE"},
        {"a.b-c d", "ABCD"},
        {"Congo, Rep.", "CONGO,REP"},
        {"caf\xC3\xA9", "CAF\xC3\xA9"},
        {"Area 51", "AREA51"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::string s = c.in;
        normalizeCountryName(s);
        EXPECT_EQ(s, c.out);
    }
}
