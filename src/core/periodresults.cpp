#include "periodresults.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "directrun.h"

namespace kestrum {

onevarresults::onevarresults(int Year, int Replicate, const tOneVarResults& Resarray,
                             const tOneVarResults& LogResArray, const tRatioResults& RatioArray,
                             const tRatioResults& LogRatioArray, const tInequity& Inequity,
                             const tStillBirthResults& SB, const tStillBirthResults& LogSB,
                             const controlset& cs)
    : pyear(Year), preplicate(Replicate), pResArray(Resarray), pLogResArray(LogResArray),
      pRatioArray(RatioArray), pLogRatioArray(LogRatioArray), pInequity(Inequity) {
    if (cs.bHasPregnancy) {
        pStillBirths = SB;
        pLogStillBirths = LogSB;
    }
}

namespace {

constexpr double kFailedSum = 1000000;  // a failed term: the SE becomes at least 1000

/// sqrt(sum_r f(r) (theta0 - theta_r)^2). A marker on either side is a failed term: the running
/// sum becomes 1,000,000 and the walk goes on with the next replicate.
template <typename ValueOf>
double jackknifeSE(double theta0, const std::vector<onevarresults>& items,
                   const std::vector<double>& factor, ValueOf valueOf) {
    double sum = 0;
    const bool failedEstimate = isMarker(theta0);
    for (std::size_t r = 1; r < items.size(); ++r) {
        const double thetaR = valueOf(items[r]);
        if (failedEstimate || isMarker(thetaR)) {
            sum = kFailedSum;
            continue;
        }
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
double measureScale(tmortalitymeasure mtype, bool ReturnLog) {
    return isProbability(mtype) && !ReturnLog ? 1000 : 1;
}

/// The range per 1000, the standardised range and the attributable risk percentage per 100.
double inequityScale(tWealthMeasures ineqtype) {
    switch (ineqtype) {
        case LowHiDiff: return 1000;
        case LowHiDiffSt:
        case ARPercent: return 100;
        default: return 1;
    }
}

std::string formatRange(int from, int to) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d\u2013%d", from, to);
    return buf;
}

}  // namespace

TonePeriodResult::TonePeriodResult(int Year, tOneVarResults means, tOneVarResults SD,
                                   tOneVarResults LogMeans, tOneVarResults LogSD,
                                   const tRatioResults& sr, const tRatioResults& sdsr,
                                   const tRatioResults& logsr, const tRatioResults& logsdsr,
                                   const tInequity& Inequity, const tInequity& SDInequity,
                                   const tStillBirthResults& stillbirths,
                                   const tStillBirthResults& logstillbirths,
                                   const tStillBirthResults& SEstillbirths,
                                   const tStillBirthResults& SElogstillbirths, int Interval,
                                   double Offset, bool isTBS, const controlset& cs)
    : pyear(Year), pmeans(std::move(means)), psd(std::move(SD)), pLogMeans(std::move(LogMeans)),
      pLogSD(std::move(LogSD)), psr(sr), psdsr(sdsr), plogsr(logsr), plogsdsr(logsdsr),
      pInequity(Inequity), pSEInequity(SDInequity), pInterval(Interval), pTimeOffset(Offset) {
    if (cs.bHasPregnancy) {
        const int v1 = cs.MaxValueLabels + 1;
        for (auto* t : {&pStillBirths, &pLogStillBirths, &pSEStillBirths, &pSELogStillBirths})
            t->resize(NumStillBirthRows, v1, NumOutcomeTypes);
        auto copyRows = [v1](tStillBirthResults& to, const tStillBirthResults& from) {
            if (from.empty()) return;
            for (int r = 1; r < NumStillBirthRows; ++r)
                for (int v = 0; v < v1; ++v)
                    for (int t = 0; t < NumOutcomeTypes; ++t) to(r, v, t) = from.at(r, v, t);
        };
        copyRows(pStillBirths, stillbirths);
        copyRows(pSEStillBirths, SEstillbirths);
        if (cs.bLogMeasures) {
            copyRows(pLogStillBirths, logstillbirths);
            copyRows(pSELogStillBirths, SElogstillbirths);
        }
    }
    pReference = pyear + Offset;
    if (isTBS) {
        const double y = cs.DateOfSurvey;
        if (Interval == 1) {
            pyear = static_cast<int>(std::trunc(y - pReference));
            pYearString = std::to_string(pyear);
        } else {
            pyear = static_cast<int>(std::trunc(y - pReference - Interval / 2.0));
            // Years before the mean interview, from which the reference date was counted.
            const int Y = MeanInterviewYear(cs);
            pYearString = formatRange(Y - static_cast<int>(std::trunc(Interval / 2.0 + pReference)),
                                      Y - static_cast<int>(std::trunc(pReference - Interval / 2.0 + 1)));
        }
        // Counted in years before the survey too, the period runs over Interval years.
        pLastYear = pyear + Interval - 1;
    } else if (Interval == 1) {
        pYearString = std::to_string(pyear);
        pLastYear = pyear;
    } else {
        pYearString = formatRange(pyear, pyear + Interval - 1);
        pLastYear = pyear + Interval - 1;
    }
}

double TonePeriodResult::measureValue(const tOneVarResults& plain, const tOneVarResults& log,
                                      const tRatioResults& ratio, const tRatioResults& logRatio,
                                      tmortalitymeasure mtype, int iVarVal, bool ReturnLog) {
    if (isProbability(mtype)) return ReturnLog ? log.at(mtype, iVarVal) : plain.at(mtype, iVarVal);
    if (isRatio(mtype)) {
        const auto i = static_cast<std::size_t>(mtype - GRNeo);
        return ReturnLog ? logRatio[i] : ratio[i];
    }
    return NoValue;
}

double TonePeriodResult::GetEstimate(tmortalitymeasure mtype, int iVarVal, bool ReturnLog, bool scale) const {
    const double x = measureValue(pmeans, pLogMeans, psr, plogsr, mtype, iVarVal, ReturnLog);
    return scale ? sheetValue(x, measureScale(mtype, ReturnLog)) : x;
}

double TonePeriodResult::Get_SE(tmortalitymeasure mtype, int iVarVal, bool ReturnLog, bool scale) const {
    const double x = measureValue(psd, pLogSD, psdsr, plogsdsr, mtype, iVarVal, ReturnLog);
    return scale ? sheetSE(x, measureScale(mtype, ReturnLog)) : x;
}

double TonePeriodResult::inequityValue(const tInequity& table, tWealthMeasures ineqtype, tmortalitymeasure mtype) {
    if (!isProbability(mtype)) throw std::out_of_range("inequity is kept for the probabilities only");
    return table.at(static_cast<std::size_t>(ineqtype)).at(static_cast<std::size_t>(mtype - 1));
}

double TonePeriodResult::GetEstimate(tWealthMeasures ineqtype, tmortalitymeasure mtype,
                                     bool /*ReturnLog*/, bool scale) const {
    const double x = inequityValue(pInequity, ineqtype, mtype);
    if (!scale) return x;
    return ineqtype == NoInequity ? 0 : sheetValue(x, inequityScale(ineqtype));
}

double TonePeriodResult::Get_SE(tWealthMeasures ineqtype, tmortalitymeasure mtype,
                                bool /*ReturnLog*/, bool scale) const {
    const double x = inequityValue(pSEInequity, ineqtype, mtype);
    if (!scale) return x;
    return ineqtype == NoInequity ? 0 : sheetSE(x, inequityScale(ineqtype));
}

tOnePeriodSBRec TonePeriodResult::Get_SBResults(int week, int typeindex, int varvalue, bool scale) const {
    tOnePeriodSBRec rec;
    rec.week = week;
    rec.Estimate = pStillBirths.at(week, varvalue, typeindex);
    rec.SE = pSEStillBirths.at(week, varvalue, typeindex);
    rec.LogEstimate = pLogStillBirths.at(week, varvalue, typeindex);
    rec.LogSE = pSELogStillBirths.at(week, varvalue, typeindex);
    if (scale) {
        const double factor = week <= 45 ? 1000 : 1;
        rec.Estimate = sheetValue(rec.Estimate, factor);
        rec.SE = sheetSE(rec.SE, factor);
        rec.LogEstimate = sheetValue(rec.LogEstimate, factor);
        rec.LogSE = sheetSE(rec.LogSE, factor);
    }
    return rec;
}

void ComputeReplicateSEs(const tDyntlist& Periods, std::vector<TonePeriodResult>& results,
                         int /*StartYear*/, int /*EndYear*/, int Interval, const controlset& cs,
                         const tClusterStratum& clusters, int /*StopAt*/, double Offset, bool isTBS,
                         const std::function<void()>& periodDone) {
    results.clear();
    for (std::size_t p = 1; p < Periods.size() && !Periods[p].empty(); ++p) {
        const std::vector<onevarresults>& items = Periods[p];
        const onevarresults& full = items[0];
        // Variance factors of each replicate, from the cluster it deleted. Without stratified
        // variance the replicates reweight no stratum, so every cluster stands for one of all C
        // and the factor is (C-1)/C; strata must not change that standard error.
        std::vector<double> fProb(items.size(), 0), fOther(items.size(), 0);
        const int allClusters = clusters.size();
        const double unstratified = allClusters > 1 ? static_cast<double>(allClusters - 1) / allClusters : 0;
        for (std::size_t r = 1; r < items.size(); ++r) {
            const int position = items[r].preplicate - 1;
            if (cs.StratifiedVariance) {
                fProb[r] = clusters.ProbabilityFactor(position);
                fOther[r] = clusters.OtherFactor(position);
            } else {
                clusters.pClusterList.at(static_cast<std::size_t>(position));  // a replicate of no cluster is an error
                fProb[r] = fOther[r] = unstratified;
            }
        }
        const int v1 = full.pResArray.cols();
        const int rows = NumProbabilityRows + 1;

        auto tableSE = [&](const tOneVarResults onevarresults::*table, const std::vector<double>& f) {
            tOneVarResults se(rows, v1);
            for (int r = 1; r < rows; ++r)
                for (int v = 0; v < v1; ++v)
                    se(r, v) = jackknifeSE((full.*table).at(r, v), items, f,
                                           [&](const onevarresults& it) { return (it.*table).at(r, v); });
            return se;
        };
        auto ratioSE = [&](const tRatioResults onevarresults::*array) {
            tRatioResults se{};
            for (std::size_t i = 0; i < se.size(); ++i)
                se[i] = jackknifeSE((full.*array)[i], items, fOther,
                                    [&](const onevarresults& it) { return (it.*array)[i]; });
            return se;
        };
        auto stillBirthSE = [&](const tStillBirthResults onevarresults::*table) {
            const tStillBirthResults& t0 = full.*table;
            tStillBirthResults se(t0.rows(), t0.cols(), t0.depth());
            for (int r = 1; r < t0.rows(); ++r)
                for (int v = 0; v < t0.cols(); ++v)
                    for (int t = 0; t < t0.depth(); ++t)
                        se(r, v, t) = jackknifeSE(t0(r, v, t), items, fOther,
                                                  [&](const onevarresults& it) { return (it.*table).at(r, v, t); });
            return se;
        };

        tOneVarResults means = full.pResArray;
        tOneVarResults sd = tableSE(&onevarresults::pResArray, fProb);
        tOneVarResults logMeans, logSD;
        if (cs.bLogMeasures) {
            logMeans = full.pLogResArray;
            logSD = tableSE(&onevarresults::pLogResArray, fOther);
        }
        tRatioResults sr{}, sdsr{}, logsr{}, logsdsr{};
        if (cs.CalculationType == RatioCalculation) {
            sr = full.pRatioArray;
            sdsr = ratioSE(&onevarresults::pRatioArray);
            if (cs.bLogMeasures) {
                logsr = full.pLogRatioArray;
                logsdsr = ratioSE(&onevarresults::pLogRatioArray);
            }
        }
        tStillBirthResults sb, logSb, seSb, seLogSb;
        if (cs.bHasPregnancy && !full.pStillBirths.empty()) {
            sb = full.pStillBirths;
            seSb = stillBirthSE(&onevarresults::pStillBirths);
            if (cs.bLogMeasures) {
                logSb = full.pLogStillBirths;
                seLogSb = stillBirthSE(&onevarresults::pLogStillBirths);
            }
        }
        tInequity inequity{}, seInequity{};
        if (cs.CalculationType == WealthCalculation) {
            for (int k = LowHiDiff; k <= ConsenIndex; ++k)
                for (std::size_t i = 0; i < NumProbabilityRows; ++i) {
                    const auto kk = static_cast<std::size_t>(k);
                    inequity[kk][i] = full.pInequity[kk][i];
                    seInequity[kk][i] = jackknifeSE(full.pInequity[kk][i], items, fOther,
                                                    [&](const onevarresults& it) { return it.pInequity[kk][i]; });
                }
        }
        results.emplace_back(full.pyear, std::move(means), std::move(sd), std::move(logMeans),
                             std::move(logSD), sr, sdsr, logsr, logsdsr, inequity, seInequity, sb,
                             logSb, seSb, seLogSb, Interval, Offset, isTBS, cs);
        if (periodDone) periodDone();
    }
}

}  // namespace kestrum
