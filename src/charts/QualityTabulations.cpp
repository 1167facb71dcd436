// The quality tabulations count into fresh tables and hand them over only when the count is
// complete, so a range error (a survey year the year table cannot hold, a birth after the last
// survey year) leaves the tables of the previous tabulation as they were.
#include "QualityTabulations.h"

#include <cmath>
#include <limits>
#include <string>

#include "core/RunState.h"
#include "core/CenturyMonth.h"

namespace kestrum::charts {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

/// a / b, or NaN for a zero divisor (the charts leave such a ratio out).
double ratio(double a, double b) { return b == 0 ? NaN : a / b; }

// Turns a calendar year into a slot of the year table. The constructor of YearTransform and its
// lookups share this check, so a year outside firstYear to lastYear throws before it can become a
// wrong index.
std::size_t yearSlot(int year) {
    if (year < YearTransform::firstYear || year > YearTransform::lastYear)
        throw std::out_of_range("the quality tables cover the years " + std::to_string(YearTransform::firstYear) +
                                " to " + std::to_string(YearTransform::lastYear) + ", not " + std::to_string(year));
    return static_cast<std::size_t>(year - YearTransform::firstYear);
}

}  // namespace

// The one set of tables that outlives a tabulation. It is built on the first call, and every later
// call returns the same object. C++ guards only that construction against concurrent threads, not
// later reads and writes.
QualityTables& theQualityTables() {
    static QualityTables tables;
    return tables;
}

// Fills the five-year groups backwards from the last survey year. With maxyearsback 20,
// offsetforgroups is 21 and plusgroup is 5; years 0 to 4 back get group 0, 5 to 9 back group 1,
// and 20 and 21 back group 4.
YearTransform::YearTransform(int lastsurveyyear, int maxyearsback)
    : surveyyear(lastsurveyyear), offsetforgroups(maxyearsback + 1), plusgroup(maxyearsback / 5 + 1) {
    // Runs one year past maxyearsback because getGroup sends only years before surveyyear -
    // offsetforgroups to the plus group, so the boundary year itself is still read from the table.
    for (int j = 0; j <= maxyearsback + 1; ++j)
        yeartransformer.at(yearSlot(lastsurveyyear - j)) = static_cast<std::uint8_t>(j / 5);
}

int YearTransform::getGroup(int year) const {
    if (year > surveyyear) return 0;
    if (year < surveyyear - offsetforgroups) return plusgroup;
    return yeartransformer.at(yearSlot(year));
}

// Gives the row of a five-year group below the single-year rows. With a last survey year of 2010
// and 20 years back, a birth in 2003 is in group 1 and so in row 22. The 0 for a later year is the
// row that addBirthOfOutcome ignores.
int YearTransform::getGroupwithOffset(int year) const {
    if (year > surveyyear) return 0;
    return offsetforgroups + getGroup(year);
}

namespace QualityEvaluation {

AgeAtDeathTables tabulateAgeAtDeath(const CaseRecords& list, const QualityChartOptions& cs, const SurveyFacts& survey) {
    const YearTransform years(survey.lastSurveyYear, 20);
    AgeAtDeathTables tables;
    DeathDayCounts& days = tables.days;
    DeathMonthCounts& months = tables.months;
    list.forEach([&](const CompactRecord& c, std::size_t i) {
        if (c.outcome != Dead) return;
        const double w = cs.qcUseWeights ? c.weight : 1.0;
        const int g = years.getGroup(yearOfCenturyMonth(c.dob));
        // Groups 0 to 3 cover the last survey year and the 19 years before it; deaths of children
        // born earlier are left out of both tables.
        if (g > 3) return;
        auto& dayRow = days.at(static_cast<std::size_t>(g));
        auto& monthRow = months.at(static_cast<std::size_t>(g));
        // A negative day age is a missing one: such a death counts in no day cell.
        const double dayAge = list.decimalAgeAtDeath(i);
        if (survey.hasDayData && dayAge >= 0) {
            if (dayAge > 0.31) {
                // Cell 32 gathers deaths after the first month but before 60 months; cells 0 to 31
                // hold single days.
                if (c.ageDeath < 60) dayRow[32] += w;
            } else {
                // The days are the hundredths of the month; rounded, since 0.29 * 100 is
                // 28.999... in binary and would otherwise land on day 28.
                const long d = std::lround(dayAge * 100.0);
                dayRow.at(static_cast<std::size_t>(d)) += w;
            }
        }
        if (c.ageDeath >= 0 && c.ageDeath <= 59) {
            // Cell 24 is reserved for the total, so deaths at 24 to 59 months share cell 25.
            if (c.ageDeath >= 24)
                monthRow[25] += w;
            else
                monthRow.at(static_cast<std::size_t>(c.ageDeath)) += w;
        }
    });
    for (std::size_t g = 0; g < 4; ++g) {
        auto& d = days[g];
        // The total must be complete before the percentages overwrite the cells it is summed from.
        // Cell 32 joins it unless the chart stops at one month.
        d[33] = 0;
        for (int j = 0; j <= 31; ++j) d[33] += d[static_cast<std::size_t>(j)];
        if (!cs.deathDaysToOneMonth) d[33] += d[32];
        if (cs.deathAgesInPercent)
            for (int j = 0; j <= 31; ++j) {
                double& cell = d[static_cast<std::size_t>(j)];
                // With a total of 40, a count of 10 becomes 25. Cell 32 and the total itself stay
                // counts, and an empty group gives 0 instead of a division by zero.
                cell = d[33] == 0 ? 0 : cell / d[33] * 100.0;
            }
        auto& m = months[g];
        m[24] = 0;
        for (int j = 0; j <= 23; ++j) m[24] += m[static_cast<std::size_t>(j)];
        // Deaths at 24 to 59 months enlarge the denominator unless the chart is limited to 24
        // months, which makes the percentages of months 0 to 23 smaller.
        if (!cs.deathMonthsTo24) m[24] += m[25];
        if (cs.deathAgesInPercent)
            for (int j = 0; j <= 23; ++j) {
                double& cell = m[static_cast<std::size_t>(j)];
                cell = m[24] == 0 ? 0 : cell / m[24] * 100.0;
            }
    }
    return tables;
}

namespace {

// Adds one birth to the raw counts of a row. A factor other than 1 or 2 reaches only tcTotal, so
// the total can exceed the boys and girls together.
void addBirthOfOutcome(CalendarBirthCounts& CYR, int alive, int factor, int row, double w) {
    if (row < 0 || row >= static_cast<int>(CYR.size()))
        throw std::out_of_range("births table row " + std::to_string(row) + " does not exist");
    // Row 0 is valid but collects nothing, so callers can pass it for births that belong in no
    // row.
    if (row == 0) return;
    auto& r = CYR[static_cast<std::size_t>(row)];
    r[tcTotal] += w;
    const bool living = alive == Alive;
    // Still births, miscarriages and abortions count as dead here, but they were never born
    // alive, so the sex ratio at birth leaves them out.
    const bool bornAlive = alive == Alive || alive == Dead;
    if (factor == 1) {
        r[living ? tcLivingBoys : tcDeadBoys] += w;
        if (bornAlive) r[tcBornAliveBoys] += w;
    } else if (factor == 2) {
        r[living ? tcLivingGirls : tcDeadGirls] += w;
        if (bornAlive) r[tcBornAliveGirls] += w;
    }
}

}  // namespace

// Counts a single record by the same rules as the full tabulation. Only raw counts change; the
// sums and ratios of the row are not updated.
void addBirthToRow(CalendarBirthCounts& CYR, const CaseRecord& record, int row, double w) {
    addBirthOfOutcome(CYR, record.outcome, record.factor, row, w);
}

// Counts births by single year and by five-year group, then derives the ratios. The steps build on
// each other: raw counts, overall row, sums by survival, and last the comparison of neighbouring
// years.
SexRatioTables tabulateSexRatioAtBirth(const CaseRecords& list, const QualityChartOptions& cs, const SurveyFacts& survey) {
    SexRatioTables tables{{}, YearTransform(survey.lastSurveyYear, 20)};
    const YearTransform& years = tables.years;
    CalendarBirthCounts& t = tables.births;
    list.forEach([&](const CompactRecord& c, std::size_t) {
        const double w = cs.qcUseWeights ? c.weight : 1.0;
        const int y = yearOfCenturyMonth(c.dob);
        const int k = years.getSingleYearIndex(y);
        if (k < 0)
            throw std::out_of_range("a birth in " + std::to_string(y) + " lies after the last survey year " +
                                    std::to_string(survey.lastSurveyYear));
        if (k <= 20) addBirthOfOutcome(t, c.outcome, c.factor, k, w);
        // A birth with a single-year index up to 20 is thus entered twice, and one with index 0
        // counts only in its group row.
        addBirthOfOutcome(t, c.outcome, c.factor, years.getGroupwithOffset(y), w);
    });
    // Row 26 already holds the births of the plus group; adding rows 21 to 25 turns it into the
    // total of all births. Only raw counts are added, since ratios cannot be summed.
    for (int k = 21; k <= 25; ++k)
        for (CalendarBirthColumn cell : {tcTotal, tcLivingBoys, tcLivingGirls, tcDeadBoys, tcDeadGirls, tcBornAliveBoys,
                          tcBornAliveGirls})
            t[26][cell] += t[static_cast<std::size_t>(k)][cell];
    for (int k = 1; k <= 26; ++k) {
        auto& r = t[static_cast<std::size_t>(k)];
        r[tcLiving] = r[tcLivingBoys] + r[tcLivingGirls];
        r[tcDead] = r[tcDeadBoys] + r[tcDeadGirls];
        r[tcSRLiving] = ratio(r[tcLivingBoys], r[tcLivingGirls]);
        r[tcSRDead] = ratio(r[tcDeadBoys], r[tcDeadGirls]);
        r[tcSRTotal] = ratio(r[tcBornAliveBoys], r[tcBornAliveGirls]);
    }
    // Compares each year with the mean of its two neighbours: 120 births between years of 90 and
    // 110 give 240 / 200 = 1.2. Rows 1 and 20 are skipped because row 0 stays empty and row 21 is
    // a five-year group.
    for (int k = 2; k <= 19; ++k) {
        const auto& before = t[static_cast<std::size_t>(k - 1)];
        const auto& after = t[static_cast<std::size_t>(k + 1)];
        auto& r = t[static_cast<std::size_t>(k)];
        r[tcCYRLiving] = ratio(2 * r[tcLiving], before[tcLiving] + after[tcLiving]);
        r[tcCYRDead] = ratio(2 * r[tcDead], before[tcDead] + after[tcDead]);
        r[tcCYRTotal] = ratio(2 * r[tcTotal], before[tcTotal] + after[tcTotal]);
    }
    return tables;
}

void tabulateAgeAtDeath(const RunState& state, QualityTables& tables) {
    AgeAtDeathTables t = tabulateAgeAtDeath(state.records, state.settings, state.diagnostics);
    tables.deathDaysTable = t.days;
    tables.deathMonthsTable = t.months;
}

void tabulateSexRatioAtBirth(const RunState& state, QualityTables& tables) {
    SexRatioTables t = tabulateSexRatioAtBirth(state.records, state.settings, state.diagnostics);
    tables.calendarBirthsTable = t.births;
    // The year mapping is stored with the births it was used for, so that rows and years stay
    // matched.
    tables.sexRatioYears = t.years;
}

}  // namespace QualityEvaluation

}  // namespace kestrum::charts
