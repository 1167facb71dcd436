// Replicate results of the direct estimator and the jackknife that turns them into standard
// errors: onevarresults (one period, one replicate), the period lists (tDyntlist), and
// TonePeriodResult (one period's estimates and standard errors with its reference time and
// label) with the accessors every grid, sheet and chart reads. No Qt, no I/O.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "clusters.h"
#include "controlset.h"
#include "measures.h"

namespace kestrum {

/// The results of one period and one replicate (replicate 0 = full sample), own copies of the
/// estimator's arrays.
struct onevarresults {
    int pyear = 0;
    int preplicate = 0;
    tOneVarResults pResArray;
    tOneVarResults pLogResArray;
    tRatioResults pRatioArray{};
    tRatioResults pLogRatioArray{};
    tStillBirthResults pStillBirths;     // pregnancy histories only
    tStillBirthResults pLogStillBirths;  // pregnancy histories only
    tInequity pInequity{};

    onevarresults(int Year, int Replicate, const tOneVarResults& Resarray,
                  const tOneVarResults& LogResArray, const tRatioResults& RatioArray,
                  const tRatioResults& LogRatioArray, const tInequity& Inequity,
                  const tStillBirthResults& SB, const tStillBirthResults& LogSB,
                  const controlset& cs);
};

/// List p holds the onevarresults of the p-th period counted back from the latest (list 1 =
/// latest), full sample first, then one item per deleted cluster. List 0 stays empty.
using tDyntlist = std::vector<std::vector<onevarresults>>;

struct tOneresult {
    double Measure = 0, SE = 0, LogMeasure = 0, LogSE = 0;
};

struct tOnePeriodSBRec {
    int week = 0;
    double Estimate = 0, SE = 0, LogEstimate = 0, LogSE = 0;
};

/// One period's full-sample estimates and jackknife standard errors.
class TonePeriodResult {
public:
    int pyear = 0;
    int pLastYear = 0;
    tOneVarResults pmeans, psd;
    tOneVarResults pLogMeans, pLogSD;
    tRatioResults psr{}, psdsr{};
    tRatioResults plogsr{}, plogsdsr{};
    tInequity pInequity{}, pSEInequity{};
    tStillBirthResults pStillBirths, pLogStillBirths, pSEStillBirths, pSELogStillBirths;
    int pInterval = 0;
    double pReference = 0;
    double pTimeOffset = 0;
    std::string pYearString;

    TonePeriodResult(int Year, tOneVarResults means, tOneVarResults SD, tOneVarResults LogMeans,
                     tOneVarResults LogSD, const tRatioResults& sr, const tRatioResults& sdsr,
                     const tRatioResults& logsr, const tRatioResults& logsdsr,
                     const tInequity& Inequity, const tInequity& SDInequity,
                     const tStillBirthResults& stillbirths, const tStillBirthResults& logstillbirths,
                     const tStillBirthResults& SEstillbirths,
                     const tStillBirthResults& SElogstillbirths, int Interval, double Offset,
                     bool isTBS, const controlset& cs);

    /// Probabilities (x 1000 when scale, log values never scaled) and ratios (never scaled);
    /// 9999 for any other measure. Scaled values are those of the sheets: markers (9999, 99999,
    /// a failed standard error of 1000 and up) are never scaled, and a value that is not a
    /// number is 9999.
    double GetEstimate(tmortalitymeasure mtype, int iVarVal, bool ReturnLog, bool scale) const;
    double Get_SE(tmortalitymeasure mtype, int iVarVal, bool ReturnLog, bool scale) const;
    /// Inequity form; ReturnLog is not used. Scaled as the sheets show it: the range x 1000, the
    /// standardised range and the attributable risk percentage x 100, markers as they are.
    double GetEstimate(tWealthMeasures ineqtype, tmortalitymeasure mtype, bool ReturnLog, bool scale) const;
    double Get_SE(tWealthMeasures ineqtype, tmortalitymeasure mtype, bool ReturnLog, bool scale) const;
    /// Still-birth results of a week row; weeks up to 45 are scaled x 1000 when scale. Scaled
    /// values are those of the sheets: a value that is not a number (a rate over no births, a
    /// ratio over a rate of 0, the standard error of a group in one cluster) is the missing
    /// marker 9999, and markers are never scaled.
    tOnePeriodSBRec Get_SBResults(int week, int typeindex, int varvalue, bool scale) const;

private:
    static double measureValue(const tOneVarResults& plain, const tOneVarResults& log,
                               const tRatioResults& ratio, const tRatioResults& logRatio,
                               tmortalitymeasure mtype, int iVarVal, bool ReturnLog);
    static double inequityValue(const tInequity& table, tWealthMeasures ineqtype, tmortalitymeasure mtype);
};

/// Turns each period list into one TonePeriodResult appended to results (emptied first):
/// SE = sqrt(sum over replicates of f(r) (theta0 - theta_r)^2), f the variance factor of the
/// cluster replicate r deleted. A marker value (9999, 99999) in the full sample or a replicate
/// makes the quantity's SE the failure value (at least 1000). The walk stops at the first
/// empty list. StartYear, EndYear and StopAt are not used. periodDone, when given, is called
/// after each period's standard errors.
void ComputeReplicateSEs(const tDyntlist& Periods, std::vector<TonePeriodResult>& results,
                         int StartYear, int EndYear, int Interval, const controlset& cs,
                         const tClusterStratum& clusters, int StopAt, double Offset, bool isTBS,
                         const std::function<void()>& periodDone = {});

}  // namespace kestrum
