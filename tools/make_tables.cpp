// make_tables: writes the constant tables compiled into the program from the CSV copies of the
// published tables in ../shared/data and the tables reconstructed there (see its PROVENANCE.md):
// src/core/ModelTables.cpp (Trussell and Palloni-Heligman coefficients, UN 2011, UN 1982 and
// Coale-Demeny model life tables),
// src/core/CountryTable.cpp (country names and ISO 3166-1 / M49 codes) and cdata/mlt.csv (default
// model life table family per country). Its output is committed, so a build needs no ../shared.
//   make_tables SHARED_DATA_DIR SOURCE_DIR
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "shared_csv.h"

namespace {

using kestrum::tools::fail;
using kestrum::tools::readCsv;
using kestrum::tools::Row;

const std::vector<std::string> FamilyIds = {"UN_Latin_American", "UN_Chilean", "UN_South_Asian",
                                            "UN_Far_Eastern",    "UN_General", "CD_North",
                                            "CD_South",          "CD_East",    "CD_West"};
const std::vector<std::string> SexIds = {"both", "female", "male"};
const std::vector<std::string> AgeGroups = {"15-19", "20-24", "25-29", "30-34",
                                            "35-39", "40-44", "45-49"};

int familyIndex(const std::string& id) {
    const auto it = std::find(FamilyIds.begin(), FamilyIds.end(), id);
    if (it == FamilyIds.end()) fail("unknown family " + id);
    return static_cast<int>(it - FamilyIds.begin());
}
int sexIndex(const std::string& id) {
    const auto it = std::find(SexIds.begin(), SexIds.end(), id);
    if (it == SexIds.end()) fail("unknown sex " + id);
    return static_cast<int>(it - SexIds.begin());
}
int ageIndex(const std::string& id) {
    const auto it = std::find(AgeGroups.begin(), AgeGroups.end(), id);
    if (it == AgeGroups.end()) fail("unknown age group " + id);
    return static_cast<int>(it - AgeGroups.begin());
}

/// A published number as a long double literal, written from its source text so that no
/// binary round trip changes a digit.
std::string lit(const std::string& text) {
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0') fail("not a number: '" + text + "'");
    std::string s = text;
    if (s.find('.') == std::string::npos) s += ".0";
    return s + "L";
}

double num(const std::string& text) {
    return std::strtod(text.c_str(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Coefficients by age of woman.

void writeAgeCoefficients(std::ostream& out, const std::string& dataDir) {
    const auto tr = readCsv(dataDir + "/trussell_coefficients.csv",
                            {"family", "age_group", "i", "x", "k_a", "k_b", "k_c", "t_a", "t_b", "t_c"});
    const auto ph = readCsv(dataDir + "/palloni_heligman_coefficients.csv",
                            {"family", "age_group", "i", "x", "k_a", "k_b", "k_c", "k_d", "t_a", "t_b", "t_c"});
    std::string k[9][7][4], t[3][9][7];
    int filled = 0;
    auto take = [&](const Row& r, bool withD) {
        const int f = familyIndex(r.at("family"));
        const int i = ageIndex(r.at("age_group"));
        if (!k[f][i][0].empty()) fail("duplicate coefficient row " + r.at("family") + " " + r.at("age_group"));
        k[f][i][0] = lit(r.at("k_a"));
        k[f][i][1] = lit(r.at("k_b"));
        k[f][i][2] = lit(r.at("k_c"));
        k[f][i][3] = withD ? lit(r.at("k_d")) : "0.0L";
        t[0][f][i] = lit(r.at("t_a"));
        t[1][f][i] = lit(r.at("t_b"));
        t[2][f][i] = lit(r.at("t_c"));
        ++filled;
    };
    for (const auto& r : tr) {
        if (familyIndex(r.at("family")) < 5) fail("Trussell row for a UN family");
        take(r, false);
    }
    for (const auto& r : ph) {
        if (familyIndex(r.at("family")) >= 5) fail("Palloni-Heligman row for a Coale-Demeny family");
        take(r, true);
    }
    if (filled != 63) fail("expected 63 coefficient rows");
    // Trussell's published time-location b of West, 15-19 (Manual X, table 48).
    if (t[1][8][0] != "5.5628L") fail("West 15-19 time coefficient b is not the published 5.5628");

    out << "const long double AgeMultiplierCoefficients[NumFamilies][NumAgeGroups][4] = {\n";
    for (int f = 0; f < 9; ++f) {
        out << "    {  // " << FamilyIds[f] << "\n";
        for (int i = 0; i < 7; ++i)
            out << "        {" << k[f][i][0] << ", " << k[f][i][1] << ", " << k[f][i][2] << ", "
                << k[f][i][3] << "},  // " << AgeGroups[i] << "\n";
        out << "    },\n";
    }
    out << "};\n\n";
    out << "const long double AgeTimeCoefficients[3][NumFamilies][NumAgeGroups] = {\n";
    for (int c = 0; c < 3; ++c) {
        out << "    {  // " << "abc"[c] << "\n";
        for (int f = 0; f < 9; ++f) {
            out << "        {";
            for (int i = 0; i < 7; ++i) out << (i ? ", " : "") << t[c][f][i];
            out << "},  // " << FamilyIds[f] << "\n";
        }
        out << "    },\n";
    }
    out << "};\n\n";
}

// ---------------------------------------------------------------------------------------------
// Model life tables.

struct ModelRow {
    std::string q[8];  // q1, q2, q3, q5, q10, q15, q20, q4
    std::string e0;
    int level = 0;
    bool present = false;
};

/// The columns in order of age: q(1), q(2), q(3), q(4), q(5), q(10), q(15), q(20) (ModelRow keeps
/// q(4) last, where the compiled tables have it).
std::vector<double> byAge(const ModelRow& m) {
    std::vector<double> q;
    for (int c : {0, 1, 2, 7, 3, 4, 5, 6}) q.push_back(num(m.q[c]));
    return q;
}

/// q rises with age (ties allowed: integer l(x) near e0 100) and every column falls strictly with
/// the level, over the first usable rows.
void checkMonotone(const std::vector<ModelRow>& rows, int usable, const std::string& what) {
    for (int r = 0; r < usable; ++r) {
        const auto q = byAge(rows[r]);
        for (std::size_t c = 1; c < q.size(); ++c)
            if (q[c] < q[c - 1]) fail(what + ": q falls with age at row " + std::to_string(r + 1));
        if (r > 0) {
            const auto above = byAge(rows[r - 1]);
            for (std::size_t c = 0; c < q.size(); ++c)
                if (!(q[c] < above[c])) fail(what + ": q does not fall with the level at row " + std::to_string(r + 1));
        }
    }
}

/// Fills the row of the table from a CSV line: the q columns named (in ModelRow order) and e0.
void takeRow(ModelRow& m, const Row& r, const std::vector<std::string>& columns, const std::string& table) {
    if (m.present) fail("duplicate " + table + " row");
    m.present = true;
    for (std::size_t c = 0; c < columns.size(); ++c) m.q[c] = lit(r.at(columns[c]));
    m.e0 = lit(r.at("e0"));
}

const std::vector<std::string> QColumns = {"q1", "q2", "q3", "q5", "q10", "q15", "q20", "q4"};

void writeUN2011(std::ostream& out, const std::string& dataDir) {
    const auto rows = readCsv(dataDir + "/un_emlt2011_single_age_1y_qx_derived.csv",
                              {"family", "sex", "level", "e0", "q1", "q2", "q3", "q4", "q5", "q10", "q15", "q20",
                               "q234_source"});
    std::vector<ModelRow> t[3][9];
    for (auto& s : t)
        for (auto& f : s) f.resize(81);
    int interpolated = 0;
    for (const auto& r : rows) {
        const int s = sexIndex(r.at("sex")), f = familyIndex(r.at("family"));
        const int e0 = std::atoi(r.at("e0").c_str());
        if (e0 < 20 || e0 > 100 || r.at("level") != r.at("e0")) fail("unexpected UN 2011 level " + r.at("e0"));
        ModelRow& m = t[s][f][e0 - 20];
        takeRow(m, r, QColumns, "UN 2011");
        m.level = e0 - 19;
        if (r.at("q234_source") == "interpolated") ++interpolated;
        else if (r.at("q234_source") != "published_2p5") fail("unknown q234_source");
    }
    if (interpolated != 3 * 9 * 64) fail("expected q(2), q(3), q(4) interpolated at 64 levels");
    out << "const tUN2011SexTables UN2011Tables[NumModelSexes] = {\n";
    for (int s = 0; s < 3; ++s) {
        out << "    {  // " << SexIds[s] << "\n";
        for (int f = 0; f < 9; ++f) {
            std::vector<ModelRow> ordered = t[s][f];
            for (const auto& m : ordered)
                if (!m.present) fail("missing UN 2011 row");
            checkMonotone(ordered, 81, "UN 2011 " + SexIds[s] + " " + FamilyIds[f]);
            out << "        {  // " << FamilyIds[f] << "\n";
            for (const auto& m : ordered) {
                out << "            {";
                for (int c = 0; c < 8; ++c) out << m.q[c] << ", ";
                out << m.level << ".0L, " << m.e0 << ", " << (f + 1) << ".0L},\n";
            }
            out << "        },\n";
        }
        out << "    },\n";
    }
    out << "};\n\n";
}

/// The UN 1982 tables (families 0..4, e0 35..75) into rows 0..40 of t.
void readUN1982(std::vector<ModelRow> (&t)[3][9], const std::string& dataDir) {
    const auto rows = readCsv(dataDir + "/un1982_mlt_derived.csv",
                              {"family", "sex", "e0", "q1", "q2", "q3", "q5", "q10", "q15", "q20", "q4"});
    for (const auto& r : rows) {
        const int s = sexIndex(r.at("sex")), f = familyIndex(r.at("family"));
        const int e0 = std::atoi(r.at("e0").c_str());
        if (f >= 5 || e0 < 35 || e0 > 75 || r.at("e0") != std::to_string(e0)) fail("unexpected UN 1982 row");
        takeRow(t[s][f][e0 - 35], r, QColumns, "UN 1982");
    }
}

/// The Coale-Demeny tables (families 5..8, levels 1..25) into rows 0..24 of t, q(4) from its own
/// file, whose rows must name the same level and e0.
void readCoaleDemeny(std::vector<ModelRow> (&t)[3][9], const std::string& dataDir) {
    const auto rows = readCsv(dataDir + "/coale_demeny_regional_qx.csv",
                              {"family", "sex", "level", "e0", "q1", "q2", "q3", "q5", "q10", "q15", "q20"});
    for (const auto& r : rows) {
        const int s = sexIndex(r.at("sex")), f = familyIndex(r.at("family"));
        const int level = std::atoi(r.at("level").c_str());
        if (f < 5 || level < 1 || level > 25) fail("unexpected Coale-Demeny row");
        // q(4) comes from its own file below.
        takeRow(t[s][f][level - 1], r, {QColumns.begin(), QColumns.end() - 1}, "Coale-Demeny");
    }
    const auto q4 = readCsv(dataDir + "/coale_demeny_q4_derived.csv", {"family", "sex", "level", "e0", "q4", "q4_method"});
    for (const auto& r : q4) {
        const int s = sexIndex(r.at("sex")), f = familyIndex(r.at("family"));
        const int level = std::atoi(r.at("level").c_str());
        if (f < 5 || level < 1 || level > 25) fail("unexpected Coale-Demeny q(4) row");
        ModelRow& m = t[s][f][level - 1];
        if (!m.present || !m.q[7].empty()) fail("Coale-Demeny q(4) row without its table row, or twice");
        if (m.e0 != lit(r.at("e0"))) fail("Coale-Demeny q(4) row with another e0 than its table row");
        m.q[7] = lit(r.at("q4"));
    }
}

void writeOlder(std::ostream& out, const std::string& dataDir) {
    std::vector<ModelRow> t[3][9];
    for (auto& s : t)
        for (auto& f : s) f.resize(41);
    readUN1982(t, dataDir);
    readCoaleDemeny(t, dataDir);
    out << "const tOlderSexTables OlderTables[NumModelSexes] = {\n";
    for (int s = 0; s < 3; ++s) {
        out << "    {  // " << SexIds[s] << "\n";
        for (int f = 0; f < 9; ++f) {
            const auto& rowsF = t[s][f];
            const int used = f < 5 ? 41 : 25;
            for (int l = 0; l < used; ++l)
                if (!rowsF[l].present || rowsF[l].q[7].empty())
                    fail("missing row " + std::to_string(l + 1) + " of " + SexIds[s] + " " + FamilyIds[f]);
            checkMonotone(rowsF, used, (f < 5 ? "UN 1982 " : "Coale-Demeny ") + SexIds[s] + " " + FamilyIds[f]);
            out << "        {  // " << FamilyIds[f] << (f < 5 ? ": e0 35 .. 75" : ": levels 1 .. 25, then empty rows")
                << "\n";
            for (int l = 0; l < 41; ++l) {
                const ModelRow& m = rowsF[l];
                out << "            {";
                if (m.present) {
                    for (int c = 0; c < 8; ++c) out << m.q[c] << ", ";
                    out << m.e0 << ", ";
                } else {
                    out << "0.0L, 0.0L, 0.0L, 0.0L, 0.0L, 0.0L, 0.0L, 0.0L, 0.0L, ";
                }
                out << (l + 1) << ".0L},\n";
            }
            out << "        },\n";
        }
        out << "    },\n";
    }
    out << "};\n\n";
}

void writeModelTables(const std::string& dataDir, const std::string& path) {
    std::ostringstream out;
    out << R"(// GENERATED by tools/make_tables.cpp from ../shared/data; do not edit, run the tool again.
// Coefficients of the indirect method by age of woman and the model life tables it matches to.
// Trussell (Coale-Demeny families) and Palloni-Heligman (UN families) coefficients: United
// Nations (1983), Manual X: Indirect Techniques for Demographic Estimation, tables 47-48 and the
// Palloni-Heligman equations (copies: trussell_coefficients.csv, palloni_heligman_coefficients.csv).
// Model tables: UN Extended Model Life Tables 2011 v1.3; UN Model Life Tables for Developing
// Countries (1982) and Coale-Demeny regional tables, both with reconstructed cells (see below).
//
// UN2011Tables comes from un_emlt2011_single_age_1y_qx_derived.csv: q(1), q(5), q(10), q(15),
// q(20) and e0 are the published 1-year-step UN 2011 values at all 81 levels; q(2), q(3), q(4)
// are published only at e0 = 20, 25, .., 100 (the UN 2.5-step single-age file) and interpolated
// at the other 64 levels (spline of the share of the 1-5 hazard, keeping the published l(1) and
// l(5); leave-one-out error at most 1e-5 in q for the UN families, a few 1e-5 for Coale-Demeny).
// That file was chosen over un_emlt2011_abridged_qx.csv (no q(2), q(3), q(4): age groups 20-24
// and 25-29 and the duration group 0-4 could not be matched at all) and over the 2.5-step file
// (not the 81 levels of the table). The UN 2011 files have no both-sexes table: both sexes is
// (female + 1.05 male) / 2.05 at the same e0, as in the source CSV.
// OlderTables, families UN_Latin_American .. UN_General (e0 35, 36, .., 75): RECONSTRUCTIONS of
// the UN Model Life Tables for Developing Countries (1982), not transcriptions, from
// un1982_mlt_derived.csv. No copy of the published tables was available. Each table is the
// 1982 model's one-component logit system, Y(x) = Ybar(x) + a1·U1(x), with the published family
// mean patterns Ybar and first components U1 (un1982_pc_logit_patterns.csv), a1 solved so that
// the life table has the level's e0, and the life-table rules the 1982 publication states (nax
// by Greville from age 15, Coale-Demeny 1a0 and 4a1, a Makeham-type closure from age 85).
// Checked against the one published 1982 table found, Latin American males at e0 35: q(1),
// q(5), q(10), q(15), q(20) agree within 3e-5 (the rounding of the published rates), e(x)
// within 0.0005. q(2), q(3), q(4) are weaker: nothing of the 1982 single-year tables was
// available, so l(2), l(3), l(4) are placed between the model's l(1) and l(5) with the
// single-year shape of the UN 2011 tables of the same family and sex. Female and male values
// have 5 decimals; both sexes is (female + 1.05 male) / 2.05 at the same e0.
// OlderTables, families CD_North .. CD_West (levels 1..25; rows 26..41 hold only the level
// number): the Coale-Demeny regional tables (Coale, Demeny and Vaughn 1983) as tabulated in
// United Nations (1990), Step-by-step Guide to the Estimation of Child Mortality, with the seven
// transcription corrections of coale_demeny_regional_qx_corrections.csv. That source has no
// q(4): its column is RECONSTRUCTED (coale_demeny_q4_derived.csv) by a monotone cubic
// (Fritsch-Carlson) through the table's own cumulative hazard -ln(1 - q(x)) at 0, 1, 2, 3, 5, 10,
// read at 4; on the UN 2011 tables, where q(4) is published, that rule errs by at most 6e-5 at
// e0 35-80. Its both-sexes q(4) combines the female and male q(4) at 1.05 as above. No
// matching routine reads the q(4) column of the older tables.
#include "ModelTables.h"

namespace kestrum {

)";
    writeAgeCoefficients(out, dataDir);
    writeUN2011(out, dataDir);
    writeOlder(out, dataDir);
    out << "}  // namespace kestrum\n";
    std::ofstream f(path);
    f << out.str();
    if (!f) fail("cannot write " + path);
}

// ---------------------------------------------------------------------------------------------
// Country table and default families.

// Region groups of the default-family rule (UN M49 regions; cdata/README.md).
enum Region { LatinAmerica, Chile, SouthernAsia, EastSouthEastAsia, NorthAfricaWestAsia, SubSaharanAfrica, Other };
const char* const RegionFamily[] = {"UN Latin American", "UN Chilean",          "UN South Asian",
                                    "UN Far Eastern",    "UN General",          "Coale-Demeny North",
                                    "Coale-Demeny West"};

struct Entry {
    const char* name;
    const char* key;  // nullptr: the normalised name
    int m49;
    Region region;
};

// The 240 rows in table order: display name, key where it is not the normalised name, ISO 3166-1
// numeric (= UN M49) code, and the country's M49 region group. Sudan carries its code since
// 2011 (729). Antarctica belongs to no M49 region and takes the fallback family, West.
const Entry Entries[] = {
    {"Afghanistan", nullptr, 4, SouthernAsia},
    {"Albania", nullptr, 8, Other},
    {"Algeria", nullptr, 12, NorthAfricaWestAsia},
    {"American Samoa", nullptr, 16, Other},
    {"Andorra", nullptr, 20, Other},
    {"Angola", nullptr, 24, SubSaharanAfrica},
    {"Anguilla", nullptr, 660, LatinAmerica},
    {"Antarctica", nullptr, 10, Other},
    {"Antigua and Barbuda", nullptr, 28, LatinAmerica},
    {"Argentina", nullptr, 32, LatinAmerica},
    {"Armenia", nullptr, 51, NorthAfricaWestAsia},
    {"Aruba", nullptr, 533, LatinAmerica},
    {"Australia", nullptr, 36, Other},
    {"Austria", nullptr, 40, Other},
    {"Azerbaijan", nullptr, 31, NorthAfricaWestAsia},
    {"Bahamas", nullptr, 44, LatinAmerica},
    {"Bahrain", nullptr, 48, NorthAfricaWestAsia},
    {"Bangladesh", nullptr, 50, SouthernAsia},
    {"Barbados", nullptr, 52, LatinAmerica},
    {"Belarus", nullptr, 112, Other},
    {"Belgium", nullptr, 56, Other},
    {"Belize", nullptr, 84, LatinAmerica},
    {"Benin", nullptr, 204, SubSaharanAfrica},
    {"Bermuda", nullptr, 60, Other},
    {"Bhutan", nullptr, 64, SouthernAsia},
    {"Bolivia", nullptr, 68, LatinAmerica},
    {"Bosnia and Herzegovina", nullptr, 70, Other},
    {"Botswana", nullptr, 72, SubSaharanAfrica},
    {"Bouvet Island", nullptr, 74, LatinAmerica},
    {"Brazil", nullptr, 76, LatinAmerica},
    {"British Indian Ocean Territory", nullptr, 86, SubSaharanAfrica},
    {"British Virgin Islands", nullptr, 92, LatinAmerica},
    {"Brunei", nullptr, 96, EastSouthEastAsia},
    {"Bulgaria", nullptr, 100, Other},
    {"Burkina Faso", nullptr, 854, SubSaharanAfrica},
    {"Burundi", nullptr, 108, SubSaharanAfrica},
    {"Cambodia", nullptr, 116, EastSouthEastAsia},
    {"Cameroon", nullptr, 120, SubSaharanAfrica},
    {"Canada", nullptr, 124, Other},
    {"Cape Verde", nullptr, 132, SubSaharanAfrica},
    {"Cayman Islands", nullptr, 136, LatinAmerica},
    {"Central African Republic", nullptr, 140, SubSaharanAfrica},
    {"Chad", nullptr, 148, SubSaharanAfrica},
    {"Chile", nullptr, 152, Chile},
    {"China", nullptr, 156, EastSouthEastAsia},
    {"Christmas Island", nullptr, 162, Other},
    {"Cocos Islands", "COCOSISLAND", 166, Other},
    {"Colombia", nullptr, 170, LatinAmerica},
    {"Comoros", nullptr, 174, SubSaharanAfrica},
    {"Democratic Republic of Congo", "CONGODEMOCRATICREPUBLIC", 180, SubSaharanAfrica},
    {"Republic of Congo", "CONGOREPUBLIC", 178, SubSaharanAfrica},
    {"Cook Islands", nullptr, 184, Other},
    {"Costa Rica", nullptr, 188, LatinAmerica},
    {"Cote DIvoire", nullptr, 384, SubSaharanAfrica},
    {"Croatia", nullptr, 191, Other},
    {"Cuba", nullptr, 192, LatinAmerica},
    {"Cyprus", nullptr, 196, NorthAfricaWestAsia},
    {"Czech Republic", nullptr, 203, Other},
    {"Denmark", nullptr, 208, Other},
    {"Djibouti", nullptr, 262, SubSaharanAfrica},
    {"Dominica", nullptr, 212, LatinAmerica},
    {"Dominican Republic", nullptr, 214, LatinAmerica},
    {"Democratic Republic of Congo", "DRC", 180, SubSaharanAfrica},
    {"Ecuador", nullptr, 218, LatinAmerica},
    {"Egypt", nullptr, 818, NorthAfricaWestAsia},
    {"El Salvador", nullptr, 222, LatinAmerica},
    {"Equatorial Guinea", nullptr, 226, SubSaharanAfrica},
    {"Eritrea", nullptr, 232, SubSaharanAfrica},
    {"Estonia", nullptr, 233, Other},
    {"Ethiopia", nullptr, 231, SubSaharanAfrica},
    {"Faeroe Islands", nullptr, 234, Other},
    {"Falkland Islands", nullptr, 238, LatinAmerica},
    {"Fiji", nullptr, 242, Other},
    {"Finland", nullptr, 246, Other},
    {"France", nullptr, 250, Other},
    {"French Guiana", nullptr, 254, LatinAmerica},
    {"French Polynesia", nullptr, 258, Other},
    {"French Southern Territories", nullptr, 260, SubSaharanAfrica},
    {"Gabon", nullptr, 266, SubSaharanAfrica},
    {"Gambia", nullptr, 270, SubSaharanAfrica},
    {"Georgia", nullptr, 268, NorthAfricaWestAsia},
    {"Germany", nullptr, 276, Other},
    {"Ghana", nullptr, 288, SubSaharanAfrica},
    {"Gibraltar", nullptr, 292, Other},
    {"Greece", nullptr, 300, Other},
    {"Greenland", nullptr, 304, Other},
    {"Grenada", nullptr, 308, LatinAmerica},
    {"Guadaloupe", nullptr, 312, LatinAmerica},
    {"Guam", nullptr, 316, Other},
    {"Guatemala", nullptr, 320, LatinAmerica},
    {"Guinea", nullptr, 324, SubSaharanAfrica},
    {"Guinea-Bissau", nullptr, 624, SubSaharanAfrica},
    {"Guyana", nullptr, 328, LatinAmerica},
    {"Haiti", nullptr, 332, LatinAmerica},
    {"Heard and McDonald Islands", nullptr, 334, Other},
    {"Holy See", nullptr, 336, Other},
    {"Honduras", nullptr, 340, LatinAmerica},
    {"Hong Kong", nullptr, 344, EastSouthEastAsia},
    {"Hungary", nullptr, 348, Other},
    {"Iceland", nullptr, 352, Other},
    {"India", nullptr, 356, SouthernAsia},
    {"Indonesia", nullptr, 360, EastSouthEastAsia},
    {"Iran", nullptr, 364, SouthernAsia},
    {"Iraq", nullptr, 368, NorthAfricaWestAsia},
    {"Ireland", nullptr, 372, Other},
    {"Israel", nullptr, 376, NorthAfricaWestAsia},
    {"Italy", nullptr, 380, Other},
    {"Jamaica", nullptr, 388, LatinAmerica},
    {"Japan", nullptr, 392, EastSouthEastAsia},
    {"Jordan", nullptr, 400, NorthAfricaWestAsia},
    {"Kazakhstan", nullptr, 398, Other},
    {"Kenya", nullptr, 404, SubSaharanAfrica},
    {"Kiribati", nullptr, 296, Other},
    {"Korea", nullptr, 408, EastSouthEastAsia},
    {"Korea", nullptr, 410, EastSouthEastAsia},
    {"Kuwait", nullptr, 414, NorthAfricaWestAsia},
    {"KyrgyzRepublic", nullptr, 417, Other},
    {"Laos", nullptr, 418, EastSouthEastAsia},
    {"Latvia", nullptr, 428, Other},
    {"Lebanon", nullptr, 422, NorthAfricaWestAsia},
    {"Lesotho", nullptr, 426, SubSaharanAfrica},
    {"Liberia", nullptr, 430, SubSaharanAfrica},
    {"Libya", nullptr, 434, NorthAfricaWestAsia},
    {"Liechtenstein", nullptr, 438, Other},
    {"Lithuania", nullptr, 440, Other},
    {"Luxembourg", nullptr, 442, Other},
    {"Macao", nullptr, 446, EastSouthEastAsia},
    {"Macedonia", nullptr, 807, Other},
    {"Madagascar", nullptr, 450, SubSaharanAfrica},
    {"Malawi", nullptr, 454, SubSaharanAfrica},
    {"Malaysia", nullptr, 458, EastSouthEastAsia},
    {"Maldives", nullptr, 462, SouthernAsia},
    {"Mali", nullptr, 466, SubSaharanAfrica},
    {"Malta", nullptr, 470, Other},
    {"Marshall Islands", nullptr, 584, Other},
    {"Martinique", nullptr, 474, LatinAmerica},
    {"Mauritania", nullptr, 478, SubSaharanAfrica},
    {"Mauritius", nullptr, 480, SubSaharanAfrica},
    {"Mayotte", nullptr, 175, SubSaharanAfrica},
    {"Mexico", nullptr, 484, LatinAmerica},
    {"Micronesia", nullptr, 583, Other},
    {"Moldova", nullptr, 498, Other},
    {"Monaco", nullptr, 492, Other},
    {"Mongolia", nullptr, 496, EastSouthEastAsia},
    {"Montserrat", nullptr, 500, LatinAmerica},
    {"Morocco", nullptr, 504, NorthAfricaWestAsia},
    {"Mozambique", nullptr, 508, SubSaharanAfrica},
    {"Myanmar", nullptr, 104, EastSouthEastAsia},
    {"Namibia", nullptr, 516, SubSaharanAfrica},
    {"Nauru", nullptr, 520, Other},
    {"Nepal", nullptr, 524, SouthernAsia},
    {"Netherlands", nullptr, 528, Other},
    {"Netherlands Antilles", nullptr, 530, LatinAmerica},
    {"New Caledonia", nullptr, 540, Other},
    {"New Zealand", nullptr, 554, Other},
    {"Nicaragua", nullptr, 558, LatinAmerica},
    {"Niger", nullptr, 562, SubSaharanAfrica},
    {"Nigeria", nullptr, 566, SubSaharanAfrica},
    {"Niue", nullptr, 570, Other},
    {"Norfolk Island", nullptr, 574, Other},
    {"Northern Mariana Islands", nullptr, 580, Other},
    {"Norway", nullptr, 578, Other},
    {"Oman", nullptr, 512, NorthAfricaWestAsia},
    {"Pakistan", nullptr, 586, SouthernAsia},
    {"Palau", nullptr, 585, Other},
    {"Palestinian Territory", nullptr, 275, NorthAfricaWestAsia},
    {"Panama", nullptr, 591, LatinAmerica},
    {"Papua New Guinea", nullptr, 598, Other},
    {"Paraguay", nullptr, 600, LatinAmerica},
    {"Peru", nullptr, 604, LatinAmerica},
    {"Philippines", nullptr, 608, EastSouthEastAsia},
    {"Pitcairn Island", nullptr, 612, Other},
    {"Poland", nullptr, 616, Other},
    {"Portugal", nullptr, 620, Other},
    {"Puerto Rico", nullptr, 630, LatinAmerica},
    {"Qatar", nullptr, 634, NorthAfricaWestAsia},
    {"Reunion", nullptr, 638, SubSaharanAfrica},
    {"Romania", nullptr, 642, Other},
    {"Russian Federation", nullptr, 643, Other},
    {"Rwanda", nullptr, 646, SubSaharanAfrica},
    {"Samoa", nullptr, 882, Other},
    {"San Marino", nullptr, 674, Other},
    {"Sao Tome and Principe", nullptr, 678, SubSaharanAfrica},
    {"Saudi Arabia", nullptr, 682, NorthAfricaWestAsia},
    {"Senegal", nullptr, 686, SubSaharanAfrica},
    {"Serbia and Montenegro", nullptr, 891, Other},
    {"Seychelles", nullptr, 690, SubSaharanAfrica},
    {"Sierra Leone", nullptr, 694, SubSaharanAfrica},
    {"Singapore", nullptr, 702, EastSouthEastAsia},
    {"Slovakia", nullptr, 703, Other},
    {"Slovenia", nullptr, 705, Other},
    {"Solomon Islands", nullptr, 90, Other},
    {"Somalia", nullptr, 706, SubSaharanAfrica},
    {"South Africa", nullptr, 710, SubSaharanAfrica},
    {"South Georgia and the South Sandwich Islands", nullptr, 239, LatinAmerica},
    {"Spain", nullptr, 724, Other},
    {"Sri Lanka", nullptr, 144, SouthernAsia},
    {"St. Helena", nullptr, 654, SubSaharanAfrica},
    {"St. Kitts and Nevis", nullptr, 659, LatinAmerica},
    {"St. Lucia", nullptr, 662, LatinAmerica},
    {"St. Pierre and Miquelon", nullptr, 666, Other},
    {"St. Vincent and the Grenadines", nullptr, 670, LatinAmerica},
    {"Sudan", nullptr, 729, NorthAfricaWestAsia},
    {"Suriname", nullptr, 740, LatinAmerica},
    {"Svalbard", nullptr, 744, Other},
    {"Swaziland", nullptr, 748, SubSaharanAfrica},
    {"Sweden", nullptr, 752, Other},
    {"Switzerland", nullptr, 756, Other},
    {"Syria", nullptr, 760, NorthAfricaWestAsia},
    {"Taiwan", nullptr, 158, EastSouthEastAsia},
    {"Tajikistan", nullptr, 762, Other},
    {"Tanzania", nullptr, 834, SubSaharanAfrica},
    {"Thailand", nullptr, 764, EastSouthEastAsia},
    {"Timor-Leste", nullptr, 626, EastSouthEastAsia},
    {"Togo", nullptr, 768, SubSaharanAfrica},
    {"Tokelau", nullptr, 772, Other},
    {"Tonga", nullptr, 776, Other},
    {"Trinidad and Tobago", nullptr, 780, LatinAmerica},
    {"Tunisia", nullptr, 788, NorthAfricaWestAsia},
    {"Turkey", nullptr, 792, NorthAfricaWestAsia},
    {"Turkmenistan", nullptr, 795, Other},
    {"Turks and Caicos Islands", nullptr, 796, LatinAmerica},
    {"Tuvalu", nullptr, 798, Other},
    {"Uganda", nullptr, 800, SubSaharanAfrica},
    {"Ukraine", nullptr, 804, Other},
    {"United Arab Emirates", nullptr, 784, NorthAfricaWestAsia},
    {"United Kingdom", nullptr, 826, Other},
    {"United States Minor Outlying Islands", nullptr, 581, Other},
    {"United States of America", nullptr, 840, Other},
    {"Uruguay", nullptr, 858, LatinAmerica},
    {"US Virgin Islands", nullptr, 850, LatinAmerica},
    {"Uzbekistan", nullptr, 860, Other},
    {"Vanuatu", nullptr, 548, Other},
    {"Venezuela", nullptr, 862, LatinAmerica},
    {"Viet Nam", nullptr, 704, EastSouthEastAsia},
    {"Wallis and Futuna Islands", nullptr, 876, Other},
    {"Western Sahara", nullptr, 732, NorthAfricaWestAsia},
    {"Yemen", nullptr, 887, NorthAfricaWestAsia},
    {"Zambia", nullptr, 894, SubSaharanAfrica},
    {"Zimbabwe", nullptr, 716, SubSaharanAfrica},
};

// ISO 3166-1 codes of the rows that countries_iso3_m49.csv (the areas of WPP 2019) lacks, and
// Namibia's alpha-2 "NA", which the R export of that file turned into a missing value. The
// codes of Netherlands Antilles and Serbia and Montenegro were withdrawn from the standard
// (2010 and 2006) and are kept as the table had them.
struct Codes {
    int m49;
    const char* iso2;
    const char* iso3;
};
const Codes ExtraCodes[] = {
    {10, "AQ", "ATA"},  {74, "BV", "BVT"},  {86, "IO", "IOT"},  {162, "CX", "CXR"}, {166, "CC", "CCK"},
    {239, "GS", "SGS"}, {260, "TF", "ATF"}, {334, "HM", "HMD"}, {516, "NA", "NAM"}, {530, "AN", "ANT"},
    {574, "NF", "NFK"}, {581, "UM", "UMI"}, {612, "PN", "PCN"}, {744, "SJ", "SJM"}, {891, "CS", "SCG"},
};

std::string normalise(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == ' ' || c == '-' || c == '.') continue;
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

std::string cString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

void writeCountries(const std::string& dataDir, const std::string& tablePath, const std::string& mltPath) {
    const auto rows = readCsv(dataDir + "/countries_iso3_m49.csv", {"m49", "iso3", "iso2", "name"});
    std::map<int, std::pair<std::string, std::string>> codes;  // m49 -> iso2, iso3
    for (const auto& r : rows) codes[std::atoi(r.at("m49").c_str())] = {r.at("iso2"), r.at("iso3")};
    for (const auto& c : ExtraCodes) {
        auto& slot = codes[c.m49];
        if (!slot.second.empty() && slot.second != c.iso3) fail("extra code disagrees with the CSV");
        slot = {c.iso2, c.iso3};
    }
    constexpr int N = static_cast<int>(sizeof Entries / sizeof Entries[0]);
    if (N != 240) fail("expected 240 country rows, have " + std::to_string(N));

    std::ostringstream table, mlt;
    table << R"(// GENERATED by tools/make_tables.cpp; do not edit, run the tool again.
// CountryTable: 240 countries and territories in ascending order of Key. Codes: ISO 3166-1
// alpha-2, alpha-3 and numeric (= UN M49), from countries_iso3_m49.csv (the WPP 2019 areas) and
// ISO 3166-1 for the rows it lacks; AN/ANT/530 and CS/SCG/891 were since withdrawn, kept as listed.
#include "Countries.h"

namespace kestrum {

const CountryRow CountryTable[CountryTableSize] = {
)";
    std::string previousKey;
    std::set<int> written;
    for (const auto& e : Entries) {
        const std::string key = e.key ? e.key : normalise(e.name);
        if (key < previousKey) fail("table not in key order at " + key);
        previousKey = key;
        const auto it = codes.find(e.m49);
        if (it == codes.end() || it->second.first.size() != 2 || it->second.second.size() != 3)
            fail(std::string("no ISO codes for ") + e.name);
        table << "    {" << cString(it->second.first) << ", " << cString(it->second.second) << ", " << e.m49
              << ", " << cString(e.name) << ", " << cString(key) << "},\n";
        // mlt.csv: one line per country; the second key row of a country adds none.
        if (written.insert(e.m49).second)
            mlt << e.name << ";" << e.m49 << ";" << it->second.second << ";" << RegionFamily[e.region] << "\n";
    }
    table << "};\n\n}  // namespace kestrum\n";
    std::ofstream t(tablePath);
    t << table.str();
    if (!t) fail("cannot write " + tablePath);
    std::ofstream m(mltPath);
    m << mlt.str();
    if (!m) fail("cannot write " + mltPath);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_tables SHARED_DATA_DIR SOURCE_DIR\n");
        return 2;
    }
    const std::string data = argv[1], src = argv[2];
    try {
        writeModelTables(data, src + "/src/core/ModelTables.cpp");
        writeCountries(data, src + "/src/core/CountryTable.cpp", src + "/cdata/mlt.csv");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_tables: %s\n", e.what());
        return 1;
    }
    return 0;
}
