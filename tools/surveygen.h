// Synthetic full birth histories with known mortality, for the sample survey, the validation
// tests and the benchmarks. The same SurveyDesign gives the same survey on every platform: the
// random numbers come from std::mt19937_64 through our own transforms, never through the
// standard library's distributions, whose output is left to each implementation.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Measures.h"

namespace kestrum {
struct RunState;
}

namespace kestrum::surveygen {

/// Age segments of the hazards: the 23 segments of the synthetic-cohort method (SegmentLower /
/// SegmentUpper entries 1..23, index 0 unused): 0-1, 1-3, 3-6, 6-12, 12-24, 24-36, 36-48 and
/// 48-60 months, then yearly to 240 months. Beyond 240 months the last hazard goes on.
inline constexpr int NumHazardSegments = 23;

/// Proportional hazards: a baseline per month for each age segment, constant over calendar
/// time, times a sex multiplier and a wealth-quintile multiplier.
struct MortalityModel {
    /// Deaths per month of exposure in segment k (index k - 1) for the baseline group.
    std::array<double, NumHazardSegments> monthlyHazard = {
        0.02532, 0.00326, 0.00154, 0.000920, 0.000920, 0.000460, 0.000310, 0.000235,
        0.000125, 0.000110, 0.000095, 0.000085, 0.000075, 0.000070, 0.000065, 0.000062,
        0.000060, 0.000060, 0.000062, 0.000065, 0.000070, 0.000075, 0.000080};
    double maleMultiplier = 1.1;
    double femaleMultiplier = 1.0;
    /// Quintile 1 (poorest) to 5 (richest).
    std::array<double, 5> quintileMultiplier = {1.4, 1.2, 1.0, 0.85, 0.7};

    double multiplier(int sex, int quintile) const;
};

struct SurveyDesign {
    std::uint64_t seed = 2015;
    int clusters = 200;
    /// Clusters go to strata in contiguous blocks; each stratum needs at least two clusters.
    int strata = 20;
    /// The mean; each cluster's count varies uniformly between half and one and a half of it.
    double birthsPerCluster = 40;
    /// Century-month code of the first fieldwork month (months since December 1899).
    int interviewStart = 1386;
    int fieldworkMonths = 5;
    /// Births spread back this many years before the interview, denser in recent years.
    int historyYears = 35;
    /// Scale of the exponential decline of the birth density going back in time, in years.
    double birthDensityYears = 12;
    /// Deaths in the first month carry completed days as hundredths (7 days -> 0.07).
    bool dayData = false;
    double boysPer100Girls = 105;
    double urbanShare = 0.35;
    /// Wealth score = cluster effect + household noise; the cluster effect is the residence's
    /// mean plus normal noise. Since mortality follows the quintile, the cluster effect is what
    /// makes mortality vary between clusters (zero both to make clusters alike).
    double urbanWealthMean = 0.8;
    double ruralWealthMean = -0.5;
    double clusterWealthSD = 0.6;
    double householdWealthSD = 0.8;
    /// Standard deviation of the log cluster weight; weights average 1.
    double weightLogSD = 0.4;
    /// Shares of pregnancies that end as still birth, miscarriage or abortion (a pregnancy
    /// history when any is above 0); their gestation weeks are drawn uniformly, 22-42 for still
    /// births, 6-21 for miscarriages, 6-20 for abortions, a tenth of still births unknown.
    double stillBirthShare = 0, miscarriageShare = 0, abortionShare = 0;
    MortalityModel mortality;
};

/// One birth, with every column of the generated file.
struct SurveyRecord {
    std::string caseid;      // the mother: "cccc hhh 01"
    int cluster = 0;
    int household = 0;
    int birthIndex = 0;      // 1 = most recent birth of the mother
    int stratum = 0;
    double weight = 0;       // 6 decimals
    int interview = 0;       // CMC
    int residence = 0;       // 1 urban, 2 rural
    int quintile = 0;        // 1 poorest .. 5 richest
    double wealthScore = 0;  // 4 decimals
    int dob = 0;             // CMC
    int sex = 0;             // 1 male, 2 female
    bool alive = true;
    int ageAtDeathMonths = 0;  // completed months; 0 when alive
    /// Completed months, or completed days / 100 under one month with day data; -99 when alive.
    double ageAtDeath = -99;
    /// 0 for a live birth; 2 still birth, 3 miscarriage, 4 abortion (the outcome codes).
    int loss = 0;
    int gestationWeeks = -99;  // of a loss; -99 unknown

    bool operator==(const SurveyRecord&) const = default;
};

struct GeneratedSurvey {
    SurveyDesign settings;
    /// In file order: stratum, cluster, household, birth index.
    std::vector<SurveyRecord> records;
    int deaths = 0;
    int firstInterview = 0;
    int lastInterview = 0;
};

/// Throws std::invalid_argument for settings no survey can be made from (fewer than two clusters
/// per stratum, no fieldwork, no history, a mean below one birth per cluster).
GeneratedSurvey generateSurvey(const SurveyDesign& design);

/// The exact probability of dying of a measure under the hazards of the settings: Neonatal (first
/// month), PostNeoNatal (1q0 - Neonatal), Q1q0, Q2q0..Q5q0 and Q4q1. sex 0 pools both sexes,
/// quintile 0 pools all quintiles: the pooled curve is the mean of the group survival curves
/// weighted by each group's expected share of births, boysPer100Girls for sex and one fifth
/// for each quintile (quintiles are cut at equal birth counts). std::invalid_argument for any
/// other measure or group. With day data the estimator's neonatal measure counts 28 days, not
/// the first month, so compare this one with a run without day data.
double trueProbability(const SurveyDesign& design, kestrum::MortalityMeasure m, int sex = 0, int quintile = 0);

enum class FactorChoice { None, Sex, Residence, WealthQuintile, WealthScore };

/// Loads the survey into state the way a file reader does: resets the run state, fills the
/// records and the file diagnostics, the factor's value labels and role, places the records in
/// clusters and derives the survey dates. WealthScore leaves the groups to the estimator
/// (decimal wealth, five ntiles).
void loadIntoRunState(const GeneratedSurvey& survey, kestrum::RunState& state, FactorChoice factor);

/// The column names of writeCsv, in order.
const std::vector<std::string>& csvColumns();

/// Comma-separated with a header line and DHS-style names; numbers in the C locale whatever
/// the program's locale. Throws std::runtime_error when the file cannot be written.
void writeCsv(const GeneratedSurvey& survey, const std::string& path);

}  // namespace kestrum::surveygen
