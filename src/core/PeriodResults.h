// Replicate results of the direct estimator and the jackknife that turns them into standard
// errors: ReplicateResult (one period, one replicate), the period lists (ReplicateLists), and
// PeriodEstimate (one period's estimates and standard errors with its reference time and
// label) with the accessors every grid, sheet and chart reads. No Qt, no I/O.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Clusters.h"
#include "AnalysisSettings.h"
#include "Measures.h"
#include "SurveyFacts.h"

namespace kestrum {

/// The results of one period and one replicate (replicate 0 = full sample), own copies of the
/// estimator's arrays.
struct ReplicateResult {
    int year = 0;
    int replicate = 0;
    MeasureTable resArray;
    MeasureTable logResArray;
    RatioValues ratioArray{};
    RatioValues logRatioArray{};
    StillbirthTable stillBirths;     // pregnancy histories only
    StillbirthTable logStillBirths;  // pregnancy histories only
    InequityValues inequity_{};

    ReplicateResult(int year, int replicate, const MeasureTable& Resarray,
                  const MeasureTable& logResArray, const RatioValues& ratioArray,
                  const RatioValues& logRatioArray, const InequityValues& inequity,
                  const StillbirthTable& SB, const StillbirthTable& LogSB,
                  bool keepsStillBirths);
};

/// List p holds the ReplicateResult of the p-th period counted back from the latest (list 1 =
/// latest), full sample first, then one item per deleted cluster. List 0 stays empty.
using ReplicateLists = std::vector<std::vector<ReplicateResult>>;

struct EstimateWithSE {
    double measure = 0, SE = 0, logMeasure = 0, logSE = 0;
};

struct PeriodStillbirths {
    int week = 0;
    double estimate = 0, SE = 0, logEstimate = 0, logSE = 0;
};

/// Calendar year of the mean interview date (dateOfSurvey).
int meanInterviewYear(const SurveyFacts& survey);
/// Offset from a period's first year to its reference time, in years: the middle of its
/// calendar years, or, before the survey (where the latest period's year is lastSurveyYear),
/// the start of the mean interview's month (dateOfSurvey) less half an interval. The period
/// labels count back from that month; a reference date before the survey adds
/// meanInterviewShift to it.
double periodReferenceTime(const SurveyFacts& survey, int interval, bool calendar);
/// meanInterviewDate - dateOfSurvey: from the start of the mean interview's month to the mean
/// interview itself (0 while the mean interview date is not known).
double meanInterviewShift(const SurveyFacts& survey);

/// Which values of a measure a getter returns: the plain ones, or their logs (logits on a logit
/// run).
enum class Scale : std::uint8_t { Plain, Log };

/// The scale a run's grids and sheets show its measures on.
inline Scale shownScale(const AnalysisSettings& cs) { return cs.logMeasures ? Scale::Log : Scale::Plain; }

/// One period's full-sample estimates and jackknife standard errors, built with named fields;
/// labelPeriod then gives it its years, label and reference time.
struct PeriodEstimate {
    int year = 0;
    int lastYear = 0;
    MeasureTable means{}, sd{};
    MeasureTable logMeans{}, logSD{};
    RatioValues sr{}, sdSr{};
    RatioValues logSr{}, logSdSr{};
    InequityValues inequity_{}, seInequity{};
    StillbirthTable stillBirths{}, logStillBirths{}, seStillBirths{}, seLogStillBirths{};
    int interval = 0;
    /// Decimal year the period refers to: the middle of its calendar years, or, before the
    /// survey, the mean interview date (meanInterviewDate) less its distance back and half
    /// its length.
    double reference = 0;
    double timeOffset = 0;
    std::string yearString{};

    /// Probabilities and ratios, plain or their logs by values (x 1000 when scale for plain
    /// probabilities; logs and ratios never scaled);
    /// 9999 for any other measure. Scaled values are those of the sheets: markers (9999, 99999,
    /// a failed standard error of 1000 and up) are never scaled, and a value that is not a
    /// number is 9999.
    double getEstimate(MortalityMeasure mtype, int group, Scale values, bool scale) const;
    double getSE(MortalityMeasure mtype, int group, Scale values, bool scale) const;
    /// The inequity of a probability, on the plain scale in every run. Scaled as the sheets show
    /// it: the range x 1000, the standardised range and the attributable risk percentage x 100,
    /// markers as they are.
    double getEstimate(WealthMeasure ineqtype, MortalityMeasure mtype, bool scale) const;
    double getSE(WealthMeasure ineqtype, MortalityMeasure mtype, bool scale) const;
    /// Still-birth results of a week row; weeks up to 45 are scaled x 1000 when scale. Scaled
    /// values are those of the sheets: a value that is not a number (a rate over no births, a
    /// ratio over a rate of 0, the standard error of a group in one cluster) is the missing
    /// marker 9999, and markers are never scaled.
    PeriodStillbirths getStillbirths(int week, int typeindex, int varvalue, bool scale) const;

private:
    static double measureValue(const MeasureTable& plain, const MeasureTable& log,
                               const RatioValues& ratio, const RatioValues& logRatio,
                               MortalityMeasure mtype, int group, Scale values);
    static double inequityValue(const InequityValues& table, WealthMeasure ineqtype, MortalityMeasure mtype);
};

/// Sets the period's label (yearString), its last year and its reference time from its first
/// year and interval. Calendar periods keep their years; before the survey (yearsBefore) the
/// years become years before the mean interview, and offset is periodReferenceTime's.
void labelPeriod(PeriodEstimate& period, double offset, bool yearsBefore, const SurveyFacts& survey);

/// The estimate of one period from its list, full sample first, as computeReplicateSEs makes it.
PeriodEstimate periodEstimate(const std::vector<ReplicateResult>& items, int interval, const AnalysisSettings& cs,
                              const SurveyFacts& survey, const ClusterList& clusters, double offset, bool isTBS);

/// One PeriodEstimate per period list, in list order:
/// SE = sqrt(sum over replicates of f(r) (theta0 - theta_r)^2), f the variance factor of the
/// cluster replicate r deleted. A marker value (9999, 99999) in the full sample or a replicate
/// makes the quantity's SE the missing marker 9999, and so does a survey whose clusters leave
/// no replicate that varies (undefinedVarianceReason). Measures the run does not compute (the
/// day-based ones without days) are 9999 with SE 9999. The walk stops at the first empty list.
/// periodDone, when given, is called after each period's standard errors.
std::vector<PeriodEstimate> computeReplicateSEs(const ReplicateLists& periods, int interval,
                                                const AnalysisSettings& cs, const SurveyFacts& survey,
                                                const ClusterList& clusters, double offset, bool isTBS,
                                                const std::function<void()>& periodDone = {});

}  // namespace kestrum
