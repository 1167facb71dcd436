// The data-quality tabulations (QualityEvaluation) behind the age-at-death and sex-ratio charts:
// deaths by age in days and in months for four five-year groups of birth years, and births by
// sex and survival per calendar year before the last survey year. Reads records and the
// chart settings of a RunSettings; fills deathDaysTable, deathMonthsTable, calendarBirthsTable
// and sexRatioYears. Nothing is cached: every call recounts every record. Plain C++, no Qt.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/RunSettings.h"
#include "core/Records.h"

namespace kestrum {

struct RunState;

namespace charts {

/// Maps calendar years to years before the last survey year and to five-year groups.
class YearTransform {
public:
    static constexpr int firstYear = 1950;
    static constexpr int lastYear = 2100;

    /// Groups 0 (the latest five years, lastsurveyyear down to lastsurveyyear - 4), 1, 2, ...;
    /// the years lastsurveyyear - maxyearsback and - maxyearsback - 1 close the table.
    /// Throws std::out_of_range when a year the table must cover lies outside 1950..2100
    /// (with 20 years back: a last survey year before 1971 or after 2100).
    YearTransform(int lastsurveyyear, int maxyearsback);

    /// surveyyear - year: years before the survey year (negative for later years).
    int getSingleYearIndex(int year) const { return surveyyear - year; }
    int getYearFromIndex(int index) const { return surveyyear - index; }
    /// 0 for a year after the survey year, plusgroup for one older than the table, else its group.
    int getGroup(int year) const;
    /// 0 for a year after the survey year, else offsetforgroups + getGroup(year): the row of the
    /// year's group in the births table.
    int getGroupwithOffset(int year) const;

    int surveyyear = 0;
    /// maxyearsback + 1: row offset of the group rows in the births table (21 for 20 years).
    int offsetforgroups = 0;
    /// maxyearsback div 5 + 1: the group of the years older than the table (5 for 20 years).
    int plusgroup = 0;
    /// Five-year group of each calendar year 1950..2100 (index year - 1950); 0 where unset.
    std::array<std::uint8_t, lastYear - firstYear + 1> yeartransformer{};
};

/// Deaths by age in days, [group 0..3][cell]: cells 0..31 deaths at 0..31 days, 32 deaths
/// after day 31 and before 60 months, 33 the group's total.
using DeathDayCounts = std::array<std::array<double, 34>, 4>;
/// Deaths by age in months, [group 0..3][cell]: cells 0..23 deaths at 0..23 completed months,
/// 24 the group's total, 25 deaths at 24..59 months; 26..61 stay 0.
using DeathMonthCounts = std::array<std::array<double, 62>, 4>;

/// The cells of one row of the births table.
enum CalendarBirthColumn : int {
    tcLiving,      // living boys + living girls
    tcDead,        // dead boys + dead girls (still births, miscarriages, abortions included)
    tcTotal,       // every birth of the row, whatever its sex value
    tcSRDead,      // dead boys / dead girls
    tcSRLiving,    // living boys / living girls
    tcSRTotal,     // the sex ratio at birth the chart plots: born-alive boys / born-alive girls
    tcCYRLiving,   // calendar-year ratios 2c(k) / (c(k-1) + c(k+1)), rows 2..19 only
    tcCYRDead,
    tcCYRTotal,
    tcLivingBoys,  // weighted counts
    tcLivingGirls,
    tcDeadBoys,
    tcDeadGirls,
    tcBornAliveBoys,   // boys born alive, whether living now or dead (no still births)
    tcBornAliveGirls,
};
inline constexpr int NumCYR = 15;

/// Births by sex and survival, [row][CalendarBirthColumn]. Row 0 is unused; rows 1..20 are the births 1..20
/// calendar years before the last survey year (row k: lastSurveyYear - k); rows 21..25 the
/// five-year groups 0..4; row 26 all births up to the last survey year.
/// A ratio whose divisor is 0 holds a quiet NaN: the charts leave such a point out.
using CalendarBirthCounts = std::array<std::array<double, NumCYR>, 27>;

/// The program's tables of the last tabulations.
struct QualityTables {
    DeathDayCounts deathDaysTable{};
    DeathMonthCounts deathMonthsTable{};
    CalendarBirthCounts calendarBirthsTable{};
    /// The year mapping of the last sex-ratio tabulation (last survey year, 20 years back);
    /// unset until the first one. The sex-ratio chart takes its x-axis years from it.
    std::optional<YearTransform> sexRatioYears;
};

/// The program's one set of quality tables.
QualityTables& theQualityTables();

namespace QualityEvaluation {

/// The two age-at-death tables of one tabulation.
struct AgeAtDeathTables {
    DeathDayCounts days{};
    DeathMonthCounts months{};
};

/// Both age-at-death tables of the dead children (alive 0) born less than 20 years before
/// survey.lastSurveyYear. Weights when cs.qcUseWeights; day cells only when survey.hasDayData
/// and decimalAgeAtDeath is not negative (0.07 = 7 days); month cells for ageDeath 0..59. Totals leave
/// out the cells after day 31 with cs.deathDaysToOneMonth and the 24..59 months with
/// cs.deathMonthsTo24; with cs.deathAgesInPercent cells 0..31 and 0..23 become percentages of
/// their group's total (0 for a group without deaths).
/// Throws std::out_of_range for a last survey year outside 1971..2100.
AgeAtDeathTables tabulateAgeAtDeath(const CaseRecords& list, const QualityChartOptions& cs, const SurveyFacts& survey);

/// Adds one birth of weight w to row `row` of CYR (row 0: nothing). Every alive other than 1
/// counts as dead; factor 1 is a boy, 2 a girl, any other value counts in tcTotal only.
/// Throws std::out_of_range for a row outside 0..26.
void addBirthToRow(CalendarBirthCounts& CYR, const CaseRecord& record, int row, double w);

/// The births table of one tabulation and the year mapping it was made with.
struct SexRatioTables {
    CalendarBirthCounts births{};
    YearTransform years;
};

/// The births table of every record. Throws std::out_of_range for a last survey year outside
/// 1971..2100 or a birth dated after the last survey year.
SexRatioTables tabulateSexRatioAtBirth(const CaseRecords& list, const QualityChartOptions& cs, const SurveyFacts& survey);

/// The two tabulations as the chart window runs them: records and settings of state into the
/// program's tables. A tabulation that throws leaves the tables as they were.
void tabulateAgeAtDeath(const RunState& state, QualityTables& tables);
void tabulateSexRatioAtBirth(const RunState& state, QualityTables& tables);

}  // namespace QualityEvaluation

}  // namespace charts

}  // namespace kestrum
