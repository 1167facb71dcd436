// make_extradata: writes the reference data the quality charts compare with, from the CSV copies
// of published series in ../shared/data (see its PROVENANCE.md) and the model life tables
// compiled into the core: cdata/ExtraData.xlsx (sheets "Classification", "HMD", "DHS", "LTFULL",
// "IGME") and the comparison database cdata/comparison.db (IGME2021, Neonatal, SexRatioEstimates,
// SexRatioSources). The regions of "Classification" and the rows of "HMD" come from the tables
// in ../shared/data/quality (its PROVENANCE.md). Tables without a public source are written with
// their columns and no rows; cdata/README.md says which. Its output is committed, so a build
// needs no ../shared.
//   make_extradata SHARED_DATA_DIR CDATA_DIR
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "shared_csv.h"

#include <sqlite3.h>

#include "core/Countries.h"
#include "core/ModelTables.h"
#include "core/RunSettings.h"
#include "output/Emitters.h"
#include "charts/ComparisonDatabase.h"
#include "output/Workbook.h"

namespace {

using namespace kestrum;
using kestrum::tools::fail;
using kestrum::tools::readCsv;
using kestrum::tools::Row;

double number(const std::string& s, const std::string& what) {
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || end != s.c_str() + s.size()) fail("not a number in " + what + ": \"" + s + "\"");
    return v;
}

/// Country names by M49 code: the program's display name (what the survey label gives as
/// currentCountry), except where two codes share one display name ("Korea"), and for areas the
/// program's table lacks; those take the name of countries_iso3_m49.csv.
struct Country {
    std::string name, iso3, iso2;
    int m49 = 0;
};

std::map<int, Country> countryNames(const std::string& dataDir) {
    std::map<std::string, std::set<int>> codesOfName;
    std::map<int, Country> byCode;
    for (const CountryRow& r : CountryTable) {
        codesOfName[std::string(r.name)].insert(r.M49);
        if (!byCode.count(r.M49)) byCode[r.M49] = {std::string(r.name), std::string(r.ISO3), std::string(r.ISO2), r.M49};
    }
    const auto rows = readCsv(dataDir + "/countries_iso3_m49.csv", {"m49", "iso3", "iso2", "name"});
    for (const Row& r : rows) {
        const int m49 = static_cast<int>(number(r.at("m49"), "countries_iso3_m49.csv"));
        auto it = byCode.find(m49);
        if (it == byCode.end())
            byCode[m49] = {r.at("name"), r.at("iso3"), r.at("iso2"), m49};
        else if (codesOfName[it->second.name].size() > 1)
            it->second.name = r.at("name");
    }
    return byCode;
}

std::string yearText(int year) { return std::to_string(year); }

/// The 37 regions of each country of the UN IGME country table, by ISO3, in the order of the
/// region classifications (the file's columns 7 onward are in that order).
std::map<std::string, std::vector<std::string>> regionsByIso3(const std::string& dataDir) {
    std::vector<std::string> header = {"country_name", "official_name", "iso3", "m49", "unicef_code", "unicef_numeric_code"};
    const std::vector<std::string> classes = {
        "UNICEFProgRegion1", "UNICEFProgRegion2", "UNICEFProgRegion3", "UNICEFProgRegion4", "UNICEFProgRegion5",
        "UNICEFProgRegion6", "WHORegion1", "WBRegion1", "WBRegion2", "WBRegion3", "WBRegion4", "WBRegion5",
        "UNPDRegion1", "UNPDRegion2", "UNPDRegion3", "UNPDRegion4", "UNPDRegion5", "AURegion1", "AURegion2",
        "USAIDcountry", "M49Region1", "M49Region2", "M49Region3", "SDGSimpleRegion1", "SDGSimpleRegion2",
        "SDGSimpleRegion3", "SDGSimpleRegion4", "SDGSimpleRegion5", "SDGRegion1", "SDGRegion2", "SDGRegion3",
        "SDGRegion4", "SDGRegion5", "SDGRegion6", "SDGRegion7", "UNICEFReportRegion1", "UNICEFReportRegion2"};
    if (classes.size() != regionClassNames().size()) fail("the region classifications changed");
    header.insert(header.end(), classes.begin(), classes.end());
    std::map<std::string, std::vector<std::string>> out;
    for (const Row& r : readCsv(dataDir + "/quality/classification_igme_2019.csv", header)) {
        std::vector<std::string>& regions = out[r.at("iso3")];
        for (const std::string& c : classes) regions.push_back(r.at(c));
    }
    return out;
}

/// One Human Mortality Database period: the population's name (the program's for a population
/// with an ISO3 code, the HMD's own label for a part of a country), the period and the rates per
/// 1000.
struct HmdRow {
    std::string country, period;
    double imr = 0, child = 0, u5mr = 0;
};

// --- the comparison database ----------------------------------------------------------------

class Database {
public:
    explicit Database(const std::string& path) : path_(path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            fail(path + ": " + sqlite3_errmsg(db_));
    }
    ~Database() { sqlite3_close(db_); }
    void exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            const std::string why = err != nullptr ? err : "unknown error";
            sqlite3_free(err);
            fail(path_ + ": " + why);
        }
    }
    sqlite3_stmt* prepare(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) fail(path_ + ": " + sqlite3_errmsg(db_));
        return s;
    }
    void run(sqlite3_stmt* s) {
        if (sqlite3_step(s) != SQLITE_DONE) fail(path_ + ": " + sqlite3_errmsg(db_));
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }

private:
    std::string path_;
    sqlite3* db_ = nullptr;
};

void bindText(sqlite3_stmt* s, int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

// The IGME estimates of one country and year: median per indicator.
struct IgmeYear {
    std::map<std::string, double> value;  // "U5MR", "IMR", "NMR"
};
using IgmeSeries = std::map<std::string, std::map<int, IgmeYear>>;  // country name -> year -> values

const std::vector<std::pair<std::string, std::string>> Indicators = {
    {"U5MR", "Under-five mortality rate"}, {"IMR", "Infant mortality rate"}, {"NMR", "Neonatal mortality rate"}};

void writeDatabase(const std::string& path, const IgmeSeries& igme,
                   const std::vector<std::pair<std::string, std::vector<std::pair<int, double>>>>& srb) {
    std::filesystem::remove(path);
    Database db(path);
    db.exec(charts::ComparisonDatabaseSchema);
    db.exec("BEGIN");
    sqlite3_stmt* ins = db.prepare(
        "INSERT INTO IGME2021 VALUES (?1, 'UN IGME estimate', '2020', 'Estimate', 'Estimate', ?2, 'Total', 'Total',"
        " ?3, ?4, ?5, NULL)");
    for (const auto& [country, years] : igme)
        for (const auto& [code, indicator] : Indicators)
            for (const auto& [year, v] : years) {
                const auto it = v.value.find(code);
                if (it == v.value.end()) continue;
                bindText(ins, 1, country);
                bindText(ins, 2, indicator);
                // Calendar-year estimates refer to the middle of their year.
                sqlite3_bind_double(ins, 3, year + 0.5);
                bindText(ins, 4, yearText(year));
                sqlite3_bind_double(ins, 5, it->second);
                db.run(ins);
            }
    sqlite3_finalize(ins);
    ins = db.prepare("INSERT INTO \"SexRatioEstimates\" VALUES (?1, 'Median', ?2, ?3)");
    for (const auto& [country, values] : srb)
        for (const auto& [year, ratio] : values) {
            bindText(ins, 1, country);
            sqlite3_bind_double(ins, 2, year);
            sqlite3_bind_double(ins, 3, ratio);
            db.run(ins);
        }
    sqlite3_finalize(ins);
    db.exec("COMMIT");
    // No indexes: a query scans a few tens of thousands of rows in a millisecond, and the file
    // stays small.
    db.exec("VACUUM");
}

// --- the reference workbook -----------------------------------------------------------------

void headings(output::Sheet& s, const std::vector<std::string>& names) {
    for (std::size_t c = 0; c < names.size(); ++c) s.setText(0, static_cast<int>(c), names[c]);
}

void writeWorkbook(const std::string& path, const std::map<int, Country>& countries,
                   const std::map<std::string, std::vector<std::string>>& regions, const std::vector<HmdRow>& hmd,
                   const IgmeSeries& igme) {
    output::Workbook book;
    book.fileName = path;

    // Classification: sorted by character codes, as the region lookup searches it. Every country
    // keeps its row (the charts find the reference name of a survey's country by its code here);
    // one the UN IGME table lacks has no regions.
    output::Sheet& cls = book.addSheet("Classification");
    std::vector<std::string> head = {"Country", "ISO3", "ISO2", "M49", "", ""};
    for (std::string_view n : regionClassNames()) head.emplace_back(n);
    headings(cls, head);
    std::vector<const Country*> sorted;
    for (const auto& [code, c] : countries) sorted.push_back(&c);
    std::sort(sorted.begin(), sorted.end(), [](const Country* a, const Country* b) { return a->name < b->name; });
    int row = 1;
    for (const Country* c : sorted) {
        cls.setText(row, 0, c->name);
        if (!c->iso3.empty()) cls.setText(row, 1, c->iso3);
        if (!c->iso2.empty()) cls.setText(row, 2, c->iso2);
        cls.setInteger(row, 3, c->m49);
        const auto it = regions.find(c->iso3);
        if (it != regions.end())
            for (std::size_t k = 0; k < it->second.size(); ++k)
                if (!it->second[k].empty()) cls.setText(row, 6 + static_cast<int>(k), it->second[k]);
        ++row;
    }

    // HMD: the label of a point is E + " " + A, so E holds the period ("1950-1954 Sweden").
    output::Sheet& hm = book.addSheet("HMD");
    headings(hm, {"Country", "IMR", "CHILD", "U5MR", "Label"});
    row = 1;
    for (const HmdRow& h : hmd) {
        hm.setText(row, 0, h.country);
        hm.setNumber(row, 1, h.imr);
        hm.setNumber(row, 2, h.child);
        hm.setNumber(row, 3, h.u5mr);
        hm.setText(row, 4, h.period);
        ++row;
    }
    // No public source of the DHS series is at hand: the sheet keeps its columns only.
    headings(book.addSheet("DHS"), {"Country", "Survey", "NEO", "IMR", "CHILD", "U5MR"});

    // LTFULL: the nine families in the order of the life-table chart's legend, each as its UN
    // 2011 both-sexes tables from e0 100 down to 20, per 1000. Each line of the chart names itself
    // at its last point below the axis maximum; running from low to high mortality puts the
    // names where the lines fan out rather than all at the origin.
    output::Sheet& lt = book.addSheet("LTFULL");
    headings(lt, {"Key", "e0", "IMR", "U5MR", "CHILD", "Family"});
    const std::pair<ModelFamily, const char*> order[] = {
        {LatinAmerican, "UN Latin American"}, {Chilean, "UN Chilean"}, {SouthAsian, "UN South Asian"},
        {FarEast, "UN Far Eastern"},  {General, "UN General"}, {West, "Coale-Demeny West"},
        {North, "Coale-Demeny North"}, {East, "Coale-Demeny East"}, {South, "Coale-Demeny South"}};
    row = 1;
    for (int key = 1; key <= 9; ++key) {
        const auto [family, name] = order[key - 1];
        for (int level = UN2011Levels - 1; level >= 0; --level) {
            const auto& t = UN2011Tables[0][family][level];
            const double q1 = static_cast<double>(t[ColQ1]), q5 = static_cast<double>(t[ColQ5]);
            lt.setInteger(row, 0, key);
            lt.setNumber(row, 1, static_cast<double>(t[colUN2011E0]));
            lt.setNumber(row, 2, q1 * 1000);
            lt.setNumber(row, 3, q5 * 1000);
            lt.setNumber(row, 4, (1 - (1 - q5) / (1 - q1)) * 1000);
            lt.setText(row, 5, name);
            ++row;
        }
    }

    // IGME: the published estimates by country and year. They are no survey series, so their
    // method is "estimate" and the readers of full-birth-history surveys pass over them.
    output::Sheet& ig = book.addSheet("IGME");
    headings(ig, {"Country", "SeriesName", "Sex", "WealthQuintile", "Period", "RefDate", "SeriesYear", "SeriesType",
                  "NEO", "IMR", "CHILD", "U5MR", "IncNEO", "IncIMR", "IncCHILD", "IncU5MR", "ObservationStatus",
                  "SeriesMethod"});
    row = 1;
    for (const auto& [country, years] : igme)
        for (const auto& [year, v] : years) {
            ig.setText(row, 0, country);
            ig.setText(row, 1, "UN IGME estimate");
            ig.setText(row, 2, "Total");
            ig.setText(row, 3, "Total");
            ig.setText(row, 4, yearText(year));
            ig.setNumber(row, 5, year + 0.5);
            ig.setText(row, 6, "2020");
            ig.setText(row, 7, "Estimate");
            const auto get = [&](const char* code) {
                const auto it = v.value.find(code);
                return it == v.value.end() ? std::nan("") : it->second;
            };
            const double nmr = get("NMR"), imr = get("IMR"), u5mr = get("U5MR");
            if (!std::isnan(nmr)) ig.setNumber(row, 8, nmr);
            if (!std::isnan(imr)) ig.setNumber(row, 9, imr);
            if (!std::isnan(imr) && !std::isnan(u5mr)) ig.setNumber(row, 10, (1 - (1 - u5mr / 1000) / (1 - imr / 1000)) * 1000);
            if (!std::isnan(u5mr)) ig.setNumber(row, 11, u5mr);
            ig.setText(row, 17, "Estimate");
            ++row;
        }

    std::vector<std::string> log;
    output::writeXlsx(book, path, log);
    for (const std::string& line : log) std::cerr << line << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_extradata SHARED_DATA_DIR CDATA_DIR\n";
        return 1;
    }
    try {
        const std::string dataDir = argv[1], cdata = argv[2];
        const std::map<int, Country> countries = countryNames(dataDir);
        const auto nameOf = [&](const std::string& m49Text, const std::string& file) {
            const int m49 = static_cast<int>(number(m49Text, file));
            const auto it = countries.find(m49);
            if (it == countries.end()) fail(file + ": no country with M49 code " + m49Text);
            return it->second.name;
        };

        IgmeSeries igme;
        for (const Row& r : readCsv(dataDir + "/igme2020_u5mr_imr_nmr.csv",
                                    {"iso3", "m49", "indicator", "year", "median", "lower", "upper"})) {
            const std::string file = "igme2020_u5mr_imr_nmr.csv";
            igme[nameOf(r.at("m49"), file)][static_cast<int>(number(r.at("year"), file))].value[r.at("indicator")] =
                number(r.at("median"), file);
        }

        std::map<std::string, std::vector<std::pair<int, double>>> srbByCountry;
        for (const Row& r : readCsv(dataDir + "/srb_wpp2021_prelim.csv", {"m49", "iso3", "year", "srb"})) {
            const std::string file = "srb_wpp2021_prelim.csv";
            srbByCountry[nameOf(r.at("m49"), file)].emplace_back(static_cast<int>(number(r.at("year"), file)),
                                                                 number(r.at("srb"), file));
        }
        std::vector<std::pair<std::string, std::vector<std::pair<int, double>>>> srb(srbByCountry.begin(),
                                                                                    srbByCountry.end());

        std::map<std::string, std::string> nameOfIso3;
        for (const auto& [code, c] : countries) nameOfIso3.emplace(c.iso3, c.name);
        const auto regions = regionsByIso3(dataDir);
        std::size_t classified = 0;
        for (const auto& [code, c] : countries) classified += regions.count(c.iso3);

        std::vector<HmdRow> hmd;
        for (const Row& r : readCsv(dataDir + "/quality/hmd_5x5_q0_4q1_5q0_both_sexes.csv",
                                    {"hmd_code", "hmd_population", "iso3", "country_name_igme", "period", "period_start",
                                     "period_end", "q0_1", "q1_4", "l1", "l5", "q0_5_from_lx", "imr_per1000",
                                     "cmr_4q1_per1000", "u5mr_per1000", "e0"})) {
            const std::string file = "hmd_5x5_q0_4q1_5q0_both_sexes.csv";
            const auto named = nameOfIso3.find(r.at("iso3"));
            const std::string country = r.at("iso3").empty() || named == nameOfIso3.end() ? r.at("hmd_population") : named->second;
            hmd.push_back({country, r.at("period"), number(r.at("imr_per1000"), file), number(r.at("cmr_4q1_per1000"), file),
                           number(r.at("u5mr_per1000"), file)});
        }

        writeWorkbook(cdata + "/ExtraData.xlsx", countries, regions, hmd, igme);
        writeDatabase(cdata + "/comparison.db", igme, srb);
        std::cout << "wrote " << cdata << "/ExtraData.xlsx and " << cdata << "/comparison.db (" << igme.size()
                  << " countries with IGME estimates, " << srb.size() << " with sex ratios at birth, " << classified
                  << " with regions, " << hmd.size() << " HMD periods)\n";
    } catch (const std::exception& e) {
        std::cerr << "make_extradata: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
