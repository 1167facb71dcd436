#include "PeriodResults.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>


namespace kestrum {

ReplicateResult::ReplicateResult(int year, int replicate, const MeasureTable& Resarray,
                             const MeasureTable& logResArray, const RatioValues& ratioArray,
                             const RatioValues& logRatioArray, const InequityValues& inequity,
                             const StillbirthTable& SB, const StillbirthTable& LogSB,
                             bool keepsStillBirths)
    : year(year), replicate(replicate), resArray(Resarray), logResArray(logResArray),
      ratioArray(ratioArray), logRatioArray(logRatioArray), inequity_(inequity) {
    if (keepsStillBirths) {
        stillBirths = SB;
        logStillBirths = LogSB;
    }
}

namespace {

/// sqrt(sum_r f(r) (theta0 - theta_r)^2). A marker on either side leaves the jackknife without a
/// term: the standard error is the missing marker, never a number that could be read as one.
template <typename ValueOf>
double jackknifeSE(double theta0, const std::vector<ReplicateResult>& items,
                   const std::vector<double>& factor, ValueOf valueOf) {
    if (isMarker(theta0)) return NoValue;
    double sum = 0;
    for (std::size_t r = 1; r < items.size(); ++r) {
        const double thetaR = valueOf(items[r]);
        if (isMarker(thetaR)) return NoValue;
        const double d = theta0 - thetaR;
        sum += factor[r] * (d * d);
    }
    return std::sqrt(sum);
}

/// A value as the sheets show it: scaled by factor, except that a marker is never scaled and a
/// value that is not a number (a rate over no births, a ratio over a rate of 0) is no value.
double sheetValue(double x, double factor) {
    if (!std::isfinite(x)) return NoValue;
    return isMarker(x) ? x : x * factor;
}

/// A standard error as the sheets show it: as sheetValue, and the failure value (1000 and up)
/// of a quantity the jackknife could not take is a marker too.
double sheetSE(double x, double factor) {
    if (!std::isfinite(x)) return NoValue;
    return isMarker(x) || x >= FailedSE ? x : x * factor;
}

/// Probabilities per 1000; log values and ratios as they are.
double measureScale(MortalityMeasure mtype, Scale values) {
    return isProbability(mtype) && values == Scale::Plain ? 1000 : 1;
}

/// The range per 1000, the standardised range and the attributable risk percentage per 100.
double inequityScale(WealthMeasure ineqtype) {
    switch (ineqtype) {
        case LowHiDiff: return 1000;
        case LowHiDiffSt:
        case ARPercent: return 100;
        default: return 1;
    }
}

/// The early and late neonatal rates need ages at death in days, and only the synthetic-cohort
/// method computes them from days; otherwise they, the ratios and inequity measures built on
/// them and the still births over early neonatal deaths are no value, not rates of 0.
bool computesDayMeasures(const AnalysisSettings& cs, const SurveyFacts& survey) {
    return survey.hasDayData && cs.directEstimationType == DhsEstimation;
}

void markDayMeasuresMissing(MeasureTable& table) {
    if (table.empty()) return;
    for (int v = 0; v < table.cols(); ++v)
        for (int row : {EarlyNeonatalRate, LateNeonatalRate}) table.at(row, v) = NoValue;
}

void markDayMeasuresMissing(RatioValues& ratios) {
    for (MortalityMeasure m : {GRENMR, GRLNMR, ENMRNMR}) ratios.at(static_cast<std::size_t>(m - GRNeo)) = NoValue;
}

void markDayMeasuresMissing(InequityValues& inequity) {
    for (auto& kind : inequity)
        for (int row : {EarlyNeonatalRate, LateNeonatalRate}) kind.at(static_cast<std::size_t>(row - 1)) = NoValue;
}

constexpr int StillBirthsOverEarlyNeonatalRow = 47;

void markDayMeasuresMissing(StillbirthTable& table) {
    if (table.empty()) return;
    for (int v = 0; v < table.cols(); ++v)
        for (int t = 0; t < table.depth(); ++t) table.at(StillBirthsOverEarlyNeonatalRow, v, t) = NoValue;
}

/// A period's still-birth table: rows 1 on of the run's table (0 where the run kept none), at
/// the size of the run's factor values; empty for a run without pregnancy outcomes.
StillbirthTable periodStillBirths(const StillbirthTable& from, const AnalysisSettings& cs, const SurveyFacts& survey) {
    if (!survey.hasUsablePregnancies) return {};
    const int v1 = cs.maxValueLabels + 1;
    StillbirthTable to(NumStillBirthRows, v1, NumOutcomeTypes);
    if (from.empty()) return to;
    for (int r = 1; r < NumStillBirthRows; ++r)
        for (int v = 0; v < v1; ++v)
            for (int t = 0; t < NumOutcomeTypes; ++t) to(r, v, t) = from.at(r, v, t);
    return to;
}

std::string formatRange(int from, int to) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d\u2013%d", from, to);
    return buf;
}

}  // namespace

int meanInterviewYear(const SurveyFacts& survey) { return static_cast<int>(std::floor(survey.dateOfSurvey)); }

double meanInterviewShift(const SurveyFacts& survey) {
    return survey.meanInterviewDate == 0 ? 0 : survey.meanInterviewDate - survey.dateOfSurvey;
}

double periodReferenceTime(const SurveyFacts& survey, int interval, bool calendar) {
    if (calendar) return interval / 2.0;
    // Every record's window ends at its own interview, so the windows centre on the mean
    // interview date, here taken at the start of its month. The latest period's first year is
    // the last interview year, which is a year after the mean's when the mean falls before New
    // Year of a fieldwork that spans it.
    return (survey.monthOfSurvey - 1) / 12.0 - interval / 2.0 - (survey.lastSurveyYear - meanInterviewYear(survey));
}

void labelPeriod(PeriodEstimate& period, double offset, bool yearsBefore, const SurveyFacts& survey) {
    int& year = period.year;
    const int interval = period.interval;
    double& reference = period.reference;
    period.timeOffset = offset;
    reference = year + offset;
    if (yearsBefore) {
        const double y = survey.dateOfSurvey;
        if (interval == 1) {
            year = static_cast<int>(std::trunc(y - reference));
            period.yearString = std::to_string(year);
        } else {
            year = static_cast<int>(std::trunc(y - reference - interval / 2.0));
            // Years before the mean interview, from which the reference date was counted.
            const int Y = meanInterviewYear(survey);
            period.yearString = formatRange(Y - static_cast<int>(std::trunc(interval / 2.0 + reference)),
                                      Y - static_cast<int>(std::trunc(reference - interval / 2.0 + 1)));
        }
        // Counted in years before the survey too, the period runs over interval years.
        period.lastYear = year + interval - 1;
        // The labels count whole months back from the mean interview's month; the period itself
        // centres on the mean interview date, which lies within that month.
        reference += meanInterviewShift(survey);
    } else if (interval == 1) {
        period.yearString = std::to_string(year);
        period.lastYear = year;
    } else {
        period.yearString = formatRange(year, year + interval - 1);
        period.lastYear = year + interval - 1;
    }
}

double PeriodEstimate::measureValue(const MeasureTable& plain, const MeasureTable& log,
                                      const RatioValues& ratio, const RatioValues& logRatio,
                                      MortalityMeasure mtype, int group, Scale values) {
    const bool logs = values == Scale::Log;
    if (isProbability(mtype)) return logs ? log.at(mtype, group) : plain.at(mtype, group);
    if (isRatio(mtype)) {
        const auto i = static_cast<std::size_t>(mtype - GRNeo);
        return logs ? logRatio[i] : ratio[i];
    }
    return NoValue;
}

double PeriodEstimate::getEstimate(MortalityMeasure mtype, int group, Scale values, bool scale) const {
    const double x = measureValue(means, logMeans, sr, logSr, mtype, group, values);
    return scale ? sheetValue(x, measureScale(mtype, values)) : x;
}

double PeriodEstimate::getSE(MortalityMeasure mtype, int group, Scale values, bool scale) const {
    const double x = measureValue(sd, logSD, sdSr, logSdSr, mtype, group, values);
    return scale ? sheetSE(x, measureScale(mtype, values)) : x;
}

double PeriodEstimate::inequityValue(const InequityValues& table, WealthMeasure ineqtype, MortalityMeasure mtype) {
    if (!isProbability(mtype)) throw std::out_of_range("inequity is kept for the probabilities only");
    return table.at(static_cast<std::size_t>(ineqtype)).at(static_cast<std::size_t>(mtype - 1));
}

double PeriodEstimate::getEstimate(WealthMeasure ineqtype, MortalityMeasure mtype, bool scale) const {
    const double x = inequityValue(inequity_, ineqtype, mtype);
    if (!scale) return x;
    return ineqtype == NoInequity ? 0 : sheetValue(x, inequityScale(ineqtype));
}

double PeriodEstimate::getSE(WealthMeasure ineqtype, MortalityMeasure mtype, bool scale) const {
    const double x = inequityValue(seInequity, ineqtype, mtype);
    if (!scale) return x;
    return ineqtype == NoInequity ? 0 : sheetSE(x, inequityScale(ineqtype));
}

PeriodStillbirths PeriodEstimate::getStillbirths(int week, int typeindex, int varvalue, bool scale) const {
    PeriodStillbirths rec;
    rec.week = week;
    rec.estimate = stillBirths.at(week, varvalue, typeindex);
    rec.SE = seStillBirths.at(week, varvalue, typeindex);
    rec.logEstimate = logStillBirths.at(week, varvalue, typeindex);
    rec.logSE = seLogStillBirths.at(week, varvalue, typeindex);
    if (scale) {
        const double factor = week <= 45 ? 1000 : 1;
        rec.estimate = sheetValue(rec.estimate, factor);
        rec.SE = sheetSE(rec.SE, factor);
        rec.logEstimate = sheetValue(rec.logEstimate, factor);
        rec.logSE = sheetSE(rec.logSE, factor);
    }
    return rec;
}

PeriodEstimate periodEstimate(const std::vector<ReplicateResult>& items, int interval, const AnalysisSettings& cs,
                              const SurveyFacts& survey, const ClusterList& clusters, double offset, bool isTBS) {
    if (items.empty()) throw std::invalid_argument("a period without its full sample has no estimate");
    const bool varianceDefined =
        undefinedVarianceReason(clusters.numClusters, clusters.numStrata, cs.stratifiedVariance).empty();
    const ReplicateResult& full = items[0];
    // Variance factors of each replicate, from the cluster it deleted. Without stratified
    // variance the replicates reweight no stratum, so every cluster stands for one of all C
    // and the factor is (C-1)/C; strata must not change that standard error.
    std::vector<double> fProb(items.size(), 0), fOther(items.size(), 0);
    const int allClusters = clusters.size();
    const double unstratified = allClusters > 1 ? static_cast<double>(allClusters - 1) / allClusters : 0;
    for (std::size_t r = 1; r < items.size(); ++r) {
        const int position = items[r].replicate - 1;
        if (cs.stratifiedVariance) {
            fProb[r] = clusters.probabilityFactor(position);
            fOther[r] = clusters.otherFactor(position);
        } else {
            clusters.clusterList_.at(static_cast<std::size_t>(position));  // a replicate of no cluster is an error
            fProb[r] = fOther[r] = unstratified;
        }
    }
    const int v1 = full.resArray.cols();
    const int rows = NumProbabilityRows + 1;

    auto tableSE = [&](const MeasureTable ReplicateResult::*table, const std::vector<double>& f) {
        MeasureTable se(rows, v1);
        for (int r = 1; r < rows; ++r)
            for (int v = 0; v < v1; ++v)
                se(r, v) = jackknifeSE((full.*table).at(r, v), items, f,
                                       [&](const ReplicateResult& it) { return (it.*table).at(r, v); });
        return se;
    };
    auto ratioSE = [&](const RatioValues ReplicateResult::*array) {
        RatioValues se{};
        for (std::size_t i = 0; i < se.size(); ++i)
            se[i] = jackknifeSE((full.*array)[i], items, fOther,
                                [&](const ReplicateResult& it) { return (it.*array)[i]; });
        return se;
    };
    auto stillBirthSE = [&](const StillbirthTable ReplicateResult::*table) {
        const StillbirthTable& t0 = full.*table;
        StillbirthTable se(t0.rows(), t0.cols(), t0.depth());
        for (int r = 1; r < t0.rows(); ++r)
            for (int v = 0; v < t0.cols(); ++v)
                for (int t = 0; t < t0.depth(); ++t)
                    se(r, v, t) = jackknifeSE(t0(r, v, t), items, fOther,
                                              [&](const ReplicateResult& it) { return (it.*table).at(r, v, t); });
        return se;
    };

    MeasureTable means = full.resArray;
    MeasureTable sd = tableSE(&ReplicateResult::resArray, fProb);
    MeasureTable logMeans, logSD;
    if (cs.logMeasures) {
        logMeans = full.logResArray;
        logSD = tableSE(&ReplicateResult::logResArray, fOther);
    }
    RatioValues sr{}, sdsr{}, logsr{}, logsdsr{};
    if (cs.calculationType == RatioCalculation) {
        sr = full.ratioArray;
        sdsr = ratioSE(&ReplicateResult::ratioArray);
        if (cs.logMeasures) {
            logsr = full.logRatioArray;
            logsdsr = ratioSE(&ReplicateResult::logRatioArray);
        }
    }
    StillbirthTable sb, logSb, seSb, seLogSb;
    if (survey.hasUsablePregnancies && !full.stillBirths.empty()) {
        sb = full.stillBirths;
        seSb = stillBirthSE(&ReplicateResult::stillBirths);
        if (cs.logMeasures) {
            logSb = full.logStillBirths;
            seLogSb = stillBirthSE(&ReplicateResult::logStillBirths);
        }
    }
    InequityValues inequity{}, seInequity{};
    if (cs.calculationType == WealthCalculation) {
        for (int k = LowHiDiff; k <= ConsenIndex; ++k)
            for (std::size_t i = 0; i < NumProbabilityRows; ++i) {
                const auto kk = static_cast<std::size_t>(k);
                inequity[kk][i] = full.inequity_[kk][i];
                seInequity[kk][i] = jackknifeSE(full.inequity_[kk][i], items, fOther,
                                                [&](const ReplicateResult& it) { return it.inequity_[kk][i]; });
            }
    }
    if (!computesDayMeasures(cs, survey)) {
        for (MeasureTable* t : {&means, &sd, &logMeans, &logSD}) markDayMeasuresMissing(*t);
        if (cs.calculationType == RatioCalculation)
            for (RatioValues* r : {&sr, &sdsr, &logsr, &logsdsr}) markDayMeasuresMissing(*r);
        if (cs.calculationType == WealthCalculation)
            for (InequityValues* q : {&inequity, &seInequity}) markDayMeasuresMissing(*q);
        for (StillbirthTable* t : {&sb, &seSb, &logSb, &seLogSb}) markDayMeasuresMissing(*t);
    }
    if (!varianceDefined) {
        // No replicate can vary: every standard error is missing, none is a 0.
        for (MeasureTable* t : {&sd, &logSD}) t->fill(NoValue);
        if (cs.calculationType == RatioCalculation)
            for (RatioValues* r : {&sdsr, &logsdsr}) r->fill(NoValue);
        if (cs.calculationType == WealthCalculation)
            for (auto& kind : seInequity) kind.fill(NoValue);
        for (StillbirthTable* t : {&seSb, &seLogSb}) t->fill(NoValue);
    }
    // Log tables are kept only when the run asks for logs; otherwise they stay 0.
    const StillbirthTable none;
    PeriodEstimate estimate{.year = full.year,
                            .means = std::move(means),
                            .sd = std::move(sd),
                            .logMeans = std::move(logMeans),
                            .logSD = std::move(logSD),
                            .sr = sr,
                            .sdSr = sdsr,
                            .logSr = logsr,
                            .logSdSr = logsdsr,
                            .inequity_ = inequity,
                            .seInequity = seInequity,
                            .stillBirths = periodStillBirths(sb, cs, survey),
                            .logStillBirths = periodStillBirths(cs.logMeasures ? logSb : none, cs, survey),
                            .seStillBirths = periodStillBirths(seSb, cs, survey),
                            .seLogStillBirths = periodStillBirths(cs.logMeasures ? seLogSb : none, cs, survey),
                            .interval = interval};
    labelPeriod(estimate, offset, isTBS, survey);
    return estimate;
}

std::vector<PeriodEstimate> computeReplicateSEs(const ReplicateLists& periods, int interval,
                                                const AnalysisSettings& cs, const SurveyFacts& survey,
                                                const ClusterList& clusters, double offset, bool isTBS,
                                                const std::function<void()>& periodDone) {
    std::vector<PeriodEstimate> results;
    for (std::size_t p = 1; p < periods.size() && !periods[p].empty(); ++p) {
        results.push_back(periodEstimate(periods[p], interval, cs, survey, clusters, offset, isTBS));
        if (periodDone) periodDone();
    }
    return results;
}

}  // namespace kestrum
