// Default model life table families: the family rule on the texts of mlt.csv, the reader's
// strict ";" split with quotes and its skipping of headers and damaged lines, and the shipped
// cdata/mlt.csv, which must give every country of the country table its intended family.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/Coefficients.h"
#include "core/Countries.h"

using namespace kestrum;
using namespace kestrum::Coefficients;

namespace {

/// A folder holding cdata/mlt.csv with the given text, removed at the end of the test.
class MltFolder {
public:
    explicit MltFolder(const std::string& text) {
        dir_ = std::filesystem::temp_directory_path() /
               ("kestrum_mlt_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_ / "cdata");
        std::ofstream(dir_ / "cdata" / "mlt.csv", std::ios::binary) << text;
    }
    ~MltFolder() { std::filesystem::remove_all(dir_); }
    std::string path() const { return dir_.string(); }

private:
    std::filesystem::path dir_;
};

}  // namespace

TEST(FamilyFromText, RemovalsAndFirstLetter) {
    struct Case {
        const char* text;
        ModelFamily family;
    };
    const Case cases[] = {
        {"UN South Asian", SouthAsian},           // SOUTHASIAN, 10 characters
        {"C-D South", South},                     // SOUTH, 5 characters
        {"Coale-Demeny West", West},
        {"UN Chilean", Chilean},
        {"United Nations Far Eastern", FarEast},
        {"CD North", North},
        {"Undefined", LatinAmerican},                     // DEFINED: unrecognised first letter
        {"South", South},
        {"SouthAsian", SouthAsian},
        {"South-Asian", SouthAsian},
        {"Coale-Demeny South", South},
        {"Coale Demeny East", East},
        {"coale-demeny north", North},
        {"UN Latin American", LatinAmerican},
        {"UN General", General},
        {"un far eastern", FarEast},
        {"", LatinAmerican},
        {"UN", LatinAmerican},                            // empty after cleaning
        {"Xyz", LatinAmerican},
        {"UN UN General", LatinAmerican},                 // only the first "UN" goes: UNGENERAL
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        EXPECT_EQ(familyFromText(c.text), c.family);
        EXPECT_EQ(CountryFamily("XXX", c.text, 1).DefaultFamily(), c.family);
    }
}

TEST(LoadDefaultFamilies, SplitsStrictlyAndSkipsBadLines) {
    const MltFolder folder(
        "country;m49;iso3;family\n"                       // a header: field 1 is not a number
        "free text;4;AFG;UN South Asian\n"
        "\"Kenya; the republic\";\"404\";\"KEN\";\"Coale-Demeny North\"\n"
        "Cote d\"\"Ivoire;384;CIV;C-D South\r\n"          // a CRLF line; quotes inside a field
        "\n"
        "too;short;line\n"
        "Chile;152;CHL;UN Chilean;extra;fields\n"
        "bad number;4x;BAD;UN General\n"
        "Brazil; 76 ;BRA ;UN Latin American\n"              // blanks around the number; code kept as written
        "Afghanistan again;4;AFG;C-D South\n");
    std::vector<CountryFamily> list;
    list.emplace_back("OLD", "West", 1);  // the list is appended to, not cleared
    ASSERT_TRUE(loadDefaultFamilies(list, folder.path()));
    struct Want {
        const char* code;
        int m49;
        ModelFamily family;
    };
    const Want want[] = {{"OLD", 1, West},      {"AFG", 4, SouthAsian},  {"KEN", 404, North},
                         {"CIV", 384, South},   {"CHL", 152, Chilean},     {"BRA ", 76, LatinAmerican},
                         {"AFG", 4, South}};
    ASSERT_EQ(list.size(), std::size(want));
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].countrycode(), want[i].code);
        EXPECT_EQ(list[i].m49(), want[i].m49);
        EXPECT_EQ(list[i].DefaultFamily(), want[i].family);
    }
}

TEST(LoadDefaultFamilies, QuotedFieldsGiveTheSameRecord) {
    const MltFolder folder("x;8;ALB;UN General\n\"x\";\"8\";\"ALB\";\"UN General\"\n\xEF\xBB\xBFy;8;ALB;UN General\n");
    std::vector<CountryFamily> list;
    ASSERT_TRUE(loadDefaultFamilies(list, folder.path() + "/"));  // a trailing separator is fine
    ASSERT_EQ(list.size(), 3u);
    for (const auto& m : list) {
        EXPECT_EQ(m.countrycode(), "ALB");
        EXPECT_EQ(m.m49(), 8);
        EXPECT_EQ(m.DefaultFamily(), General);
    }
}

TEST(LoadDefaultFamilies, MissingFileLeavesTheListAsItWas) {
    std::vector<CountryFamily> list;
    list.emplace_back("OLD", "West", 1);
    EXPECT_FALSE(loadDefaultFamilies(list, "/nonexistent/kestrum"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].countrycode(), "OLD");
}

// ---------------------------------------------------------------------------------------------
// The shipped file.

namespace {

// The seven family texts the file may use, and the family each must give.
const std::map<std::string, ModelFamily> IntendedFamily = {
    {"UN Latin American", LatinAmerican}, {"UN Chilean", Chilean},         {"UN South Asian", SouthAsian},
    {"UN Far Eastern", FarEast},  {"UN General", General},       {"Coale-Demeny North", North},
    {"Coale-Demeny West", West},
};

std::vector<std::vector<std::string>> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> out;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string x; std::getline(ss, x, ';');) f.push_back(x);
        out.push_back(f);
    }
    return out;
}

}  // namespace

TEST(ShippedMlt, EveryCountryHasItsIntendedFamily) {
    std::vector<CountryFamily> list;
    ASSERT_TRUE(loadDefaultFamilies(list, KESTRUM_SOURCE_DIR));
    const auto lines = readLines(std::string(KESTRUM_SOURCE_DIR) + "/cdata/mlt.csv");
    ASSERT_EQ(lines.size(), 239u);  // one per country: DR Congo's two rows are one country
    ASSERT_EQ(list.size(), lines.size());

    std::map<std::string, const CountryRow*> byIso3;
    for (const CountryRow& row : CountryTable) byIso3.emplace(std::string(row.ISO3), &row);
    std::set<std::string> seen;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& f = lines[i];
        ASSERT_EQ(f.size(), 4u) << "line " << i + 1;
        SCOPED_TRACE(f[0]);
        const auto intended = IntendedFamily.find(f[3]);
        ASSERT_NE(intended, IntendedFamily.end()) << "family text " << f[3];
        EXPECT_EQ(list[i].DefaultFamily(), intended->second);
        EXPECT_EQ(list[i].countrycode(), f[2]);
        const auto row = byIso3.find(f[2]);
        ASSERT_NE(row, byIso3.end());
        EXPECT_EQ(list[i].m49(), row->second->M49);
        EXPECT_TRUE(seen.insert(f[2]).second) << "twice";
    }
    EXPECT_EQ(seen.size(), byIso3.size());  // every country of the table has a line
}

TEST(ShippedMlt, RegionRule) {
    // The rule of cdata/README.md on countries of each UN M49 region (and the exceptions).
    const std::map<std::string, ModelFamily> expected = {
        {"BRA", LatinAmerican},   {"HTI", LatinAmerican},      {"MEX", LatinAmerican},     {"CHL", Chilean},     {"IND", SouthAsian},
        {"IRN", SouthAsian}, {"AFG", SouthAsian}, {"CHN", FarEast}, {"IDN", FarEast},  {"PRK", FarEast},
        {"TLS", FarEast}, {"EGY", General},    {"SDN", General},   {"TUR", General},   {"YEM", General},
        {"CYP", General}, {"KEN", North},      {"NGA", North},     {"COD", North},     {"MRT", North},
        {"REU", North},   {"FRA", West},       {"USA", West},      {"AUS", West},      {"PNG", West},
        {"KAZ", West},    {"UZB", West},       {"RUS", West},      {"ATA", West},      {"SCG", West},
    };
    std::vector<CountryFamily> list;
    ASSERT_TRUE(loadDefaultFamilies(list, KESTRUM_SOURCE_DIR));
    std::map<std::string, ModelFamily> got;
    for (const auto& m : list) got[m.countrycode()] = m.DefaultFamily();
    for (const auto& [iso3, family] : expected) {
        SCOPED_TRACE(iso3);
        ASSERT_TRUE(got.count(iso3));
        EXPECT_EQ(got[iso3], family);
    }
}

TEST(ShippedMlt, CopiedBesideTheProgram) {
    // The build copies cdata/ next to the folder of the kestrum executable.
    std::ifstream built(std::string(KESTRUM_BINARY_DIR) + "/src/app/cdata/mlt.csv");
    std::ifstream source(std::string(KESTRUM_SOURCE_DIR) + "/cdata/mlt.csv");
    ASSERT_TRUE(built.good());
    std::stringstream a, b;
    a << built.rdbuf();
    b << source.rdbuf();
    EXPECT_EQ(a.str(), b.str());
}
