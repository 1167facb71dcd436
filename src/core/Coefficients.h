// The indirect method's regression equations and model life tables: multipliers k(i) and time
// locations t(x) by age of woman and by time since first birth (Trussell's and Palloni-Heligman's
// coefficients), the matching of each q(x) to the equivalent 5q0 and 1q0 of a model life table
// family (UN 2011 extended tables, the Brass logit system, the older UN and Coale-Demeny
// tables), and the default family of a country (cdata/mlt.csv). Constant tables come from
// ../shared/data through tools/; see the generated files for their sources. No Qt.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "ModelTables.h"
#include "AnalysisSettings.h"

namespace kestrum {

inline constexpr long double MeanAgeOfChildbearing = 27.0L;

/// Values of one column of estimates, [group][family]; by duration rows 0..4 are used.
using AgeFamilyGrid = std::array<std::array<long double, NumFamilies>, NumAgeGroups>;
/// Proportions dead D(i) per group; by duration entries 0..4 are used.
using AgeGroupValues = std::array<long double, NumAgeGroups>;

/// A country's default model life table family, from one line of cdata/mlt.csv.
class CountryFamily {
public:
    CountryFamily(std::string countrycode, const std::string& family, int m49);
    const std::string& countrycode() const { return countryCode; }
    int m49() const { return m49_; }
    ModelFamily DefaultFamily() const { return defaultFamily_; }

private:
    std::string countryCode;
    int m49_ = 0;
    ModelFamily defaultFamily_ = LatinAmerican;
};

namespace Coefficients {

/// q(x) = k(i)·D(i) for every age group and family; a missing ratio (999 or more) or a zero D
/// gives 0; a negative q is cleared to 0 and sets modelError.
void multipliersByAge(AgeFamilyGrid& q, const AgeGroupValues& D, long double X1, long double X2, long double M,
                      bool& modelError);
/// t(x) in years before the survey for every age group and family; 9999 when a ratio is missing.
void timeLocationByAge(AgeFamilyGrid& t, long double X1, long double X2);
/// q(x) by time since first birth, families North..West only (a negative q is kept).
void multipliersByDuration(AgeFamilyGrid& q, const AgeGroupValues& D, long double X1, long double X2);
void timeLocationByDuration(AgeFamilyGrid& t, long double X1, long double X2);

/// The equivalent 5q0 and 1q0 of every q(x) in the model tables of matchType (0 UN 2011,
/// 1 logit, 2 older tables) for the sex of the column (1 boys: male, 2 girls: female, other:
/// both sexes). Unmatched cells get the markers of the method (1.0 by age, 9999 or -1000 by
/// duration, 9988, 9911).
void matchLifeTables(const AgeFamilyGrid& q, AgeFamilyGrid& q5, AgeFamilyGrid& q1, bool byAge, int sex, int matchType);

/// y0·(1 - f) + y1·f with f = (x - x0)/(x1 - x0); 99112 for a missing x, 9911 when x1 = x0.
long double interpolate(long double x, long double x0, long double x1, long double y0, long double y1);
int durationColumn(int g);
int logitColumn(int group, bool byAge);
/// Index into UN2011Tables / OlderTables for the sex of a column of estimates (1 boys: male,
/// 2 girls: female, any other: both sexes).
int modelTableSex(int sex);
/// Index into LogitStandards for the sex of a column of estimates (0 both, 1 male, 2 female).
int logitStandardSex(int sex);

/// Reads <exeDir>/cdata/mlt.csv into list (appended, in file order). A file that cannot be read
/// leaves the list as it was and returns false (the caller shows "Cannot load file with default
/// life tables"); a line that cannot be split or converted is skipped.
bool loadDefaultFamilies(std::vector<CountryFamily>& list, const std::string& exeDir);
/// The family of a family text of mlt.csv ("UN South Asian" → SouthAsian, "C-D South" → South).
ModelFamily familyFromText(const std::string& family);

}  // namespace Coefficients

}  // namespace kestrum
