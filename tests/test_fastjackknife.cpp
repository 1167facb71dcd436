// The replicates from per-cluster sums against the plain loop (one full pass per replicate) on
// generated surveys: every replicate value within 1e-12 relative (log values 1e-11) and every
// marker identical,
// for strata with one cluster, cluster ids that restart in each stratum and unsorted files,
// factors, wealth groups, ratios, logs, day data, pregnancy outcomes, both time modes and both
// methods.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/RunState.h"
#include "core/commonStuff.h"
#include "core/directrun.h"
#include "core/onevar.h"
#include "surveygen.h"

using namespace kestrum;
using namespace kestrum::surveygen;

namespace {

struct Case {
    const char* label;
    bool yearsBefore;
    tDirectEstimationType method;
    FactorChoice factor;
    tCalcType calc;
    bool logs, dayData, pregnancy, messyClusters, stratified;
};

/// Within `relative` of the larger value, or of 1 for values below 1: a difference such as
/// q1 - qn loses relative precision to cancellation while its absolute error stays tiny.
bool close(double a, double b, double relative) {
    if (a == b || (std::isnan(a) && std::isnan(b))) return true;
    if (isMarker(a) || isMarker(b)) return false;
    return std::fabs(a - b) <= relative * std::max({std::fabs(a), std::fabs(b), 1.0});
}

/// Logits magnify the relative error of x near 1 by 1/(1 - x), so the log families get 1e-11.
int compareValues(const std::vector<double>& a, const std::vector<double>& b, const char* what, int period, int rep,
                  double relative = 1e-12) {
    if (a.size() != b.size()) {
        ADD_FAILURE() << what << " sizes differ";
        return 1;
    }
    int bad = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!close(a[i], b[i], relative) && bad++ < 3)
            ADD_FAILURE() << what << "[" << i << "] of period " << period << ", replicate " << rep << ": plain " << a[i]
                          << ", sums " << b[i];
    return bad;
}

std::vector<double> flat(const tInequity& t) {
    std::vector<double> v;
    for (const auto& row : t) v.insert(v.end(), row.begin(), row.end());
    return v;
}

}  // namespace

TEST(ClusterSums, SameReplicatesAsThePlainLoop) {
    const Case cases[] = {
        {"years before, simple, no factor", true, etDHS, FactorChoice::None, SimpleCalculation, false, false, false, false, true},
        {"calendar, sex ratios with logits", false, etDHS, FactorChoice::Sex, RatioCalculation, true, false, false, false, true},
        {"day data and pregnancy losses", true, etDHS, FactorChoice::Sex, RatioCalculation, true, true, true, false, true},
        {"wealth groups from the score", true, etDHS, FactorChoice::WealthScore, WealthCalculation, false, false, false, false, true},
        {"quintiles, messy clusters", false, etDHS, FactorChoice::WealthQuintile, WealthCalculation, true, false, true, true, true},
        {"person-months, years before", true, etTfDE, FactorChoice::Sex, RatioCalculation, true, false, false, true, true},
        {"person-months, calendar, unstratified", false, etTfDE, FactorChoice::Residence, SimpleCalculation, false, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SurveySpec design;
        design.seed = 91;
        design.clusters = 24;
        design.strata = 6;
        design.birthsPerCluster = 60;
        design.historyYears = 14;
        design.dayData = c.dayData;
        if (c.pregnancy) {
            design.stillBirthShare = 0.03;
            design.miscarriageShare = 0.05;
            design.abortionShare = 0.02;
        }
        const GeneratedSurvey s = generateSurvey(design);
        RunState state;
        loadIntoRunState(s, state, c.factor);
        controlset& cs = state.GlobalControlSet;
        cs.Periods = tPeriods{2};
        cs.LastYearDHS = c.yearsBefore;
        cs.includeFirstYear = true;
        cs.StratifiedVariance = c.stratified;
        cs.DirectEstimationType = c.method;
        cs.CalculationType = c.calc;
        cs.bLogMeasures = c.logs;
        cs.bLogitMeasures = c.logs;
        cs.bProduceSB = c.pregnancy;
        cs.ReportSB = etReportSBAll;
        if (c.messyClusters) {
            // Ids restarting in every stratum, one stratum of a single cluster, and a file that is
            // not sorted by cluster.
            for (child& rec : state.AllChildren) rec.pcluster %= 3;
            for (child& rec : state.AllChildren)
                if (rec.pstratum == 1 && rec.pcluster == 1) rec.pstratum = 99;
            std::reverse(state.AllChildren.begin(), state.AllChildren.end());
            std::stable_partition(state.AllChildren.begin(), state.AllChildren.end(),
                                  [](const child& r) { return r.pdob % 2 == 0; });
            commonStuff::PlaceRecordsInClusters(state);
            ASSERT_FALSE(state.ClusterStrata.SingleClusterStrata().empty());
        }
        const int lastYear = commonStuff::RunLastYear(cs, state.GlobalDataDiag);
        const int start = commonStuff::PeriodStartYear(cs.LastYearDHS, true, commonStuff::CMCToYear(state.GlobalDataDiag.FirstSurveyDate),
                                                       commonStuff::CMCToYear(state.GlobalDataDiag.LastSurveyDate),
                                                       commonStuff::CMCToYear(state.GlobalDataDiag.iMinor), 2,
                                                       commonStuff::CMCToYear(state.GlobalDataDiag.LastSurveyDate));
        const bool preg = state.GlobalDataDiag.bHasPregnancy;
        onevar est(cs, state);

        tDyntlist plain;
        commonStuff::CreatePeriodLists(2, cs, plain);
        auto pass = [&](int replicate) {
            if (c.method == etDHS) est.BaseCalc(plain, start, lastYear, 2, cs.LastYearDHS, true, replicate, preg, false);
            else est.BaseCalcTD(plain, start, lastYear, 2, cs.LastYearDHS, true, replicate, preg, false);
        };
        commonStuff::ResetReplicateFields(state);
        pass(0);
        for (int k = 0; k < state.ClusterStrata.size(); ++k) {
            commonStuff::SetReplicateWeights(state, k, cs);
            pass(k + 1);
        }
        commonStuff::ResetReplicateFields(state);
        tDyntlist sums;
        commonStuff::CreatePeriodLists(2, cs, sums);
        est.AllReplicatesCalc(sums, start, lastYear, 2, cs.LastYearDHS, true, preg, state.ClusterStrata, cs.StratifiedVariance);

        ASSERT_EQ(plain.size(), sums.size());
        int bad = 0, compared = 0;
        for (std::size_t p = 1; p < plain.size(); ++p) {
            ASSERT_EQ(plain[p].size(), sums[p].size());
            if (plain[p].empty()) continue;  // lists beyond the periods of the history
            ASSERT_EQ(plain[p].size(), static_cast<std::size_t>(state.ClusterStrata.size()) + 1);
            for (std::size_t r = 0; r < plain[p].size(); ++r) {
                const onevarresults& a = plain[p][r];
                const onevarresults& b = sums[p][r];
                EXPECT_EQ(a.preplicate, b.preplicate);
                const int P = static_cast<int>(p), R = static_cast<int>(r);
                bad += compareValues(a.pResArray.raw(), b.pResArray.raw(), "probabilities", P, R);
                bad += compareValues(a.pLogResArray.raw(), b.pLogResArray.raw(), "logs", P, R, 1e-11);
                bad += compareValues({a.pRatioArray.begin(), a.pRatioArray.end()}, {b.pRatioArray.begin(), b.pRatioArray.end()}, "ratios", P, R);
                bad += compareValues({a.pLogRatioArray.begin(), a.pLogRatioArray.end()},
                                     {b.pLogRatioArray.begin(), b.pLogRatioArray.end()}, "log ratios", P, R, 1e-11);
                bad += compareValues(flat(a.pInequity), flat(b.pInequity), "inequity", P, R);
                bad += compareValues(a.pStillBirths.raw(), b.pStillBirths.raw(), "still births", P, R);
                bad += compareValues(a.pLogStillBirths.raw(), b.pLogStillBirths.raw(), "still-birth logs", P, R, 1e-11);
                ++compared;
            }
        }
        EXPECT_EQ(bad, 0);
        EXPECT_GT(compared, 100);

        // The whole run gives the same standard errors either way.
        commonStuff::RunDirectInterval(state, 2, {}, commonStuff::ReplicateMethod::PlainLoop);
        const auto reference = state.PeriodResultLists[2];
        commonStuff::RunDirectInterval(state, 2);
        ASSERT_EQ(reference.size(), state.PeriodResultLists[2].size());
        for (std::size_t p = 0; p < reference.size(); ++p)
            for (int m = Neonatal; m <= m15q5; ++m) {
                const double x = reference[p].Get_SE(static_cast<tmortalitymeasure>(m), 0, false, false);
                const double y = state.PeriodResultLists[2][p].Get_SE(static_cast<tmortalitymeasure>(m), 0, false, false);
                EXPECT_NEAR(x, y, 1e-10 * std::max(1.0, x)) << "period " << p << ", measure " << m;
            }
    }
}
