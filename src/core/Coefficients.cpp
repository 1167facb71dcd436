// The indirect method's regression equations and model life table matching:
// multipliers and time locations by age of woman (Trussell; Palloni-Heligman) and by time since
// first birth, the matching of each q(x) to the 5q0 and 1q0 of a model table, and the default
// family of a country from cdata/mlt.csv. Tables: ModelTables.h (sources in ModelTables.cpp and
// PublishedStandards.cpp). Failures are marker values, never exceptions. No Qt.
#include "Coefficients.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>

#include "ModelTables.h"

namespace kestrum {

namespace {

constexpr long double MissingThreshold = 999.0L;  // the indirect method's missing-input marker
constexpr long double ZeroTolerance = 1e-16L;
constexpr long double MissingTime = 9999.0L;
constexpr long double Unmatched = 1.0L;            // by age and by the logit system
constexpr long double DurationFailure = 9999.0L;
constexpr long double BelowTable = -1000.0L;
constexpr long double Q5ArithmeticError = 9988.0L;
constexpr long double InterpolateError = 9911.0L;
constexpr long double InterpolateMissing = 99112.0L;

bool isMissing(long double x) { return x >= MissingThreshold; }
bool isZero(long double x) { return std::fabs(x) <= ZeroTolerance; }

constexpr int FirstCoaleDemeny = North;

// ---------------------------------------------------------------------------------------------
// Model table matching, written once for both table kinds. A table is [family][row][column];
// lmax is the number of usable rows of the family.

template <int Rows, int Cols>
using tTables = long double[NumFamilies][Rows][Cols];

int lmaxUN2011(int) { return UN2011Levels; }
int lmaxOlder(int f) { return f < FirstCoaleDemeny ? OlderLevels : CoaleDemenyLevels; }

/// By age: the q(x) of group i is column i. The first row whose q(x) is below x closes the
/// bracket; above row 0 the first two rows extrapolate.
template <int Rows, int Cols>
void matchByAge(const AgeFamilyGrid& q, AgeFamilyGrid& out, const tTables<Rows, Cols>& T, int targetCol,
                int (*lmaxOf)(int)) {
    const bool toQ5 = targetCol == ColQ5;
    for (int f = 0; f < NumFamilies; ++f) {
        for (int i = 0; i < NumAgeGroups; ++i) {
            const long double x = q[i][f];
            long double r = Unmatched;
            // To 5q0 a zero is unmatched; to 1q0 the 15-19 group keeps its own q(1), zero included.
            const bool skip = isMissing(x) || (toQ5 && isZero(x));
            if (!skip) {
                if ((toQ5 && i == ColQ5) || (!toQ5 && i == ColQ1)) {
                    r = x;
                } else {
                    const auto& t = T[f];
                    const int lmax = lmaxOf(f);
                    for (int L = 2; L <= lmax; ++L) {
                        if (t[L - 1][i] < x) {
                            r = Coefficients::interpolate(x, t[L - 2][i], t[L - 1][i], t[L - 2][targetCol],
                                                          t[L - 1][targetCol]);
                            if (!std::isfinite(r)) r = toQ5 ? Q5ArithmeticError : Unmatched;
                            break;
                        }
                    }
                }
            }
            out[i][f] = r;
        }
    }
}

/// By duration, Coale-Demeny families only (the other columns are not touched).
template <int Rows, int Cols>
void matchByDuration(const AgeFamilyGrid& q, AgeFamilyGrid& out, const tTables<Rows, Cols>& T, int targetCol,
                     int (*lmaxOf)(int)) {
    const bool toQ5 = targetCol == ColQ5;
    for (int f = FirstCoaleDemeny; f < NumFamilies; ++f) {
        for (int g = 0; g < NumDurationGroups; ++g) {
            const long double x = q[g][f];
            long double r;
            // A negative q by duration is kept by the multipliers: not positive is a failure for
            // 5q0; for 1q0 it lies below every level. A NaN is a failure for both.
            if (toQ5 ? (isMissing(x) || !(x > 0)) : (isMissing(x) || isZero(x) || std::isnan(x))) {
                r = DurationFailure;
            } else if (toQ5 && g >= 1 && g <= 3) {
                r = x;  // their column is q(5) itself
            } else {
                const auto& t = T[f];
                const int lmax = lmaxOf(f);
                const int c = Coefficients::durationColumn(g);
                if (t[lmax - 1][c] > x) {
                    r = BelowTable;
                } else {
                    // x equal to the last usable row finds no row below it: that row's value.
                    r = t[lmax - 1][targetCol];
                    for (int L = 2; L <= lmax; ++L) {
                        if (t[L - 1][c] < x) {
                            r = toQ5 ? Coefficients::interpolate(x, t[L - 1][c], t[L - 2][c], t[L - 1][targetCol],
                                                                 t[L - 2][targetCol])
                                     : Coefficients::interpolate(x, t[L - 2][c], t[L - 1][c], t[L - 2][targetCol],
                                                                 t[L - 1][targetCol]);
                            if (!std::isfinite(r)) r = DurationFailure;
                            break;
                        }
                    }
                }
            }
            out[g][f] = r;
        }
    }
}

/// Brass's one-parameter relation Y(x) = alpha + Ys(x) through the single point x.
void matchLogit(const AgeFamilyGrid& q, AgeFamilyGrid& out, int sexIndex, int targetColumn, bool byAge) {
    const auto& standards = LogitStandards[sexIndex];
    const int groups = byAge ? NumAgeGroups : NumDurationGroups;
    for (int f = byAge ? 0 : FirstCoaleDemeny; f < NumFamilies; ++f) {
        const auto& S = standards[f];
        for (int g = 0; g < groups; ++g) {
            const long double x = q[g][f];
            long double r = Unmatched;
            if (!isMissing(x) && !isZero(x) && !std::isnan(x)) {
                const bool own = byAge ? ((g == 3 && targetColumn == 5) || (g == 0 && targetColumn == 1))
                                       : (g >= 1 && g <= 3 && targetColumn == 5);
                if (own) {
                    r = x;
                } else if (x > 0 && x < 1) {  // outside (0, 1) the logit is undefined: unmatched
                    const long double Y = 0.5L * std::log(x / (1 - x));
                    const long double alpha = Y - S[Coefficients::logitColumn(g, byAge)];
                    const long double z = 2 * (alpha + S[targetColumn]);
                    r = 1 / (1 + std::exp(-z));  // e^z/(1 + e^z) without overflow
                }
            }
            out[g][f] = r;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// mlt.csv

/// Removes occurrences of what from s, left to right, without rescanning the result.
void removeAll(std::string& s, const std::string& what, bool firstOnly) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t at = s.find(what, pos);
        if (at == std::string::npos) break;
        out.append(s, pos, at - pos);
        pos = at + what.size();
        if (firstOnly) break;
    }
    out.append(s, pos, std::string::npos);
    s = std::move(out);
}

/// A line split at ";" only; a field may be enclosed in double quotes (a doubled quote inside
/// stands for one), and a ";" inside the quotes belongs to the field.
std::vector<std::string> splitStrict(const std::string& line) {
    std::vector<std::string> fields;
    if (line.empty()) return fields;
    std::size_t i = 0;
    while (true) {
        std::string field;
        if (i < line.size() && line[i] == '"') {
            ++i;
            while (i < line.size()) {
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line[i++];
            }
        }
        while (i < line.size() && line[i] != ';') field += line[i++];
        fields.push_back(std::move(field));
        if (i >= line.size()) break;
        ++i;  // the ";"; a line ending in ";" has an empty last field
        if (i == line.size()) {
            fields.emplace_back();
            break;
        }
    }
    return fields;
}

bool parseDecimalInt(const std::string& text, int& value) {
    std::size_t b = text.find_first_not_of(' '), e = text.find_last_not_of(' ');
    if (b == std::string::npos) return false;
    std::size_t i = b;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    if (i > e) return false;
    std::int64_t v = 0;
    for (; i <= e; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
        if (v > std::numeric_limits<std::int32_t>::max() + std::int64_t{1}) return false;
    }
    v = negative ? -v : v;
    if (v > std::numeric_limits<std::int32_t>::max() || v < std::numeric_limits<std::int32_t>::min()) return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace

CountryFamily::CountryFamily(std::string countrycode, const std::string& family, int m49)
    : countryCode(std::move(countrycode)), m49_(m49), defaultFamily_(Coefficients::familyFromText(family)) {}

namespace Coefficients {

// ---------------------------------------------------------------------------------------------
// Multipliers and time locations.

void multipliersByAge(AgeFamilyGrid& q, const AgeGroupValues& D, long double X1, long double X2, long double M,
                      bool& modelError) {
    const bool missing = isMissing(X1) || isMissing(X2);
    for (int f = 0; f < NumFamilies; ++f) {
        for (int i = 0; i < NumAgeGroups; ++i) {
            const auto& c = AgeMultiplierCoefficients[f][i];
            long double v = 0;
            if (!missing && !isZero(D[i])) {
                long double k = c[0] + c[1] * X1 + c[2] * X2;
                if (f < FirstCoaleDemeny) k += c[3] * M;
                v = k * D[i];
            }
            if (v < 0) {
                v = 0;
                modelError = true;
            }
            q[i][f] = v;
        }
    }
}

void timeLocationByAge(AgeFamilyGrid& t, long double X1, long double X2) {
    const bool missing = isMissing(X1) || isMissing(X2);
    for (int f = 0; f < NumFamilies; ++f)
        for (int i = 0; i < NumAgeGroups; ++i)
            t[i][f] = missing ? MissingTime
                              : AgeTimeCoefficients[0][f][i] + AgeTimeCoefficients[1][f][i] * X1 +
                                    AgeTimeCoefficients[2][f][i] * X2;
}

void multipliersByDuration(AgeFamilyGrid& q, const AgeGroupValues& D, long double X1, long double X2) {
    const bool missing = isMissing(X1) || isMissing(X2);
    for (int f = FirstCoaleDemeny; f < NumFamilies; ++f) {
        const auto& c = DurationMultiplierCoefficients[f - FirstCoaleDemeny];
        for (int g = 0; g < NumDurationGroups; ++g) {
            q[g][f] = 0;
            if (!missing && !isZero(D[g])) q[g][f] = (c[0][g] + c[1][g] * X1 + c[2][g] * X2) * D[g];
        }
    }
}

void timeLocationByDuration(AgeFamilyGrid& t, long double X1, long double X2) {
    const bool missing = isMissing(X1) || isMissing(X2);
    for (int f = FirstCoaleDemeny; f < NumFamilies; ++f) {
        const auto& c = DurationTimeCoefficients[f - FirstCoaleDemeny];
        for (int g = 0; g < NumDurationGroups; ++g)
            t[g][f] = missing ? MissingTime : c[0][g] + c[1][g] * X1 + c[2][g] * X2;
    }
}

// ---------------------------------------------------------------------------------------------
// Matching.

long double interpolate(long double x, long double x0, long double x1, long double y0, long double y1) {
    if (isMissing(x)) return InterpolateMissing;
    const long double d = x1 - x0;
    if (d == 0 || !std::isfinite(d)) return InterpolateError;
    const long double f = (x - x0) / d;
    const long double r = y0 * (1 - f) + y1 * f;
    return std::isfinite(r) ? r : InterpolateError;
}

int durationColumn(int g) {
    if (g == 0) return ColQ2;
    if (g == 4) return ColQ10;
    return ColQ5;
}

int logitColumn(int group, bool byAge) {
    static constexpr std::array<int, NumAgeGroups> ByAge = {1, 2, 3, 5, 6, 7, 8};
    static constexpr std::array<int, NumDurationGroups> ByDuration = {2, 5, 5, 5, 6};
    return byAge ? ByAge.at(static_cast<std::size_t>(group)) : ByDuration.at(static_cast<std::size_t>(group));
}

int modelTableSex(int sex) { return sex == 1 ? 2 : sex == 2 ? 1 : 0; }
int logitStandardSex(int sex) { return sex == 1 ? 1 : sex == 2 ? 2 : 0; }

void matchLifeTables(const AgeFamilyGrid& q, AgeFamilyGrid& q5, AgeFamilyGrid& q1, bool byAge, int sex, int matchType) {
    const int s = modelTableSex(sex);
    switch (matchType) {
    case 0:
        if (byAge) {
            matchByAge(q, q5, UN2011Tables[s], ColQ5, lmaxUN2011);
            matchByAge(q, q1, UN2011Tables[s], ColQ1, lmaxUN2011);
        } else {
            matchByDuration(q, q5, UN2011Tables[s], ColQ5, lmaxUN2011);
            matchByDuration(q, q1, UN2011Tables[s], ColQ1, lmaxUN2011);
        }
        break;
    case 1:
        matchLogit(q, q5, logitStandardSex(sex), 5, byAge);
        matchLogit(q, q1, logitStandardSex(sex), 1, byAge);
        break;
    case 2:
        if (byAge) {
            matchByAge(q, q5, OlderTables[s], ColQ5, lmaxOlder);
            matchByAge(q, q1, OlderTables[s], ColQ1, lmaxOlder);
        } else {
            matchByDuration(q, q5, OlderTables[s], ColQ5, lmaxOlder);
            matchByDuration(q, q1, OlderTables[s], ColQ1, lmaxOlder);
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Default families.

ModelFamily familyFromText(const std::string& family) {
    std::string s;
    for (char c : family) {
        if (c == ' ') continue;
        s += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    // The order matters: the single "UN" goes before the Coale-Demeny prefixes.
    removeAll(s, "UNITEDNATIONS", false);
    removeAll(s, "UN", true);
    removeAll(s, "CD", true);
    removeAll(s, "C-D", true);
    removeAll(s, "COALE-DEMENY", false);
    removeAll(s, "COALEDEMENY", false);
    if (s.empty()) return LatinAmerican;
    switch (s[0]) {
    case 'C': return Chilean;
    case 'E': return East;
    case 'F': return FarEast;
    case 'G': return General;
    case 'L': return LatinAmerican;
    case 'N': return North;
    case 'S': return s.size() >= 6 ? SouthAsian : South;
    case 'W': return West;
    default: return LatinAmerican;
    }
}

bool loadDefaultFamilies(std::vector<CountryFamily>& list, const std::string& exeDir) {
    std::string path = exeDir;
    if (!path.empty() && path.back() != '/') path += '/';
    path += "cdata/mlt.csv";
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
    if (in.bad()) return false;  // e.g. the path is a folder

    std::vector<CountryFamily> read;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string& line = lines[n];
        if (n == 0 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // a UTF-8 byte-order mark
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto fields = splitStrict(line);
        int m49 = 0;
        // A header or a damaged line is skipped, not an error.
        if (fields.size() < 4 || !parseDecimalInt(fields[1], m49)) continue;
        read.emplace_back(fields[2], fields[3], m49);
    }
    list.insert(list.end(), read.begin(), read.end());
    return true;
}

}  // namespace Coefficients

}  // namespace kestrum
