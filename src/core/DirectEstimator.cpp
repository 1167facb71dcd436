#include "DirectEstimator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <span>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include "CheckedInt.h"
#include "MeasureScaling.h"
#include "PeriodLists.h"
#include "PersonMonths.h"
#include "WealthGroups.h"

namespace kestrum {

namespace {

constexpr double kZero = 1e-12;          // a denominator this small counts as empty
constexpr double kEarlyNeonatal = 0.07;  // day data: 7 days, written as hundredths of a month
constexpr double kStillBirthLogTolerance = 1e-4;

}  // namespace

DirectEstimator::DirectEstimator(const AnalysisSettings& cset, const FileDiagnostics& diagnostics, CaseRecords& records)
    : settings_(cset), diagnostics_(diagnostics), records_(records) {
    switch (cset.directEstimationType) {
        case DhsEstimation: stopAt = diagnostics.hasDayData ? 25 : 23; break;
        case TfdeEstimation: stopAt = 74; break;
        default: stopAt = 0; break;
    }
    calcWay = cset.calculationType;
    doLog = cset.logMeasures;
    doLogit = cset.logitMeasures;
    isDHSExtra = diagnostics.hasDayData;
    topValue = cset.topValue;
    bottomValue = cset.bottomValue;
    totalValue = cset.totalValue;
    numValues = cset.maxValueLabels;
    const int v1 = numValues + 1;
    denominators.resize(stopAt + 1, v1);
    numerators.resize(stopAt + 1, v1);
    resArray.resize(NumProbabilityRows + 1, v1);
    logResArray.resize(NumProbabilityRows + 1, v1, NoValue);
    logRatioArray.fill(UndefinedRatio);
    hasPregnancyArrays_ = diagnostics.hasUsablePregnancies;
    if (hasPregnancyArrays_) {
        birthCounts.resize(8, v1);
        birthCounts22.resize(8, v1);
        birthCounts28.resize(8, v1);
        deathsByGestAge.resize(NumGestationRows, v1, NumOutcomeTypes);
        rawStillBirthRates.resize(NumStillBirthRows, v1, NumOutcomeTypes);
        logStillBirthRates.resize(NumStillBirthRows, v1, NumOutcomeTypes, NoValue);
    }
}

void DirectEstimator::resetIntermediate(int nvalues) {
    // Every replicate of every period comes here: a table of the very size the cells take is
    // filled whole, not cell by cell.
    const auto reset = [nvalues](Table2& table, int lastRow, double x) {
        if (table.rows() == lastRow + 1 && table.cols() == nvalues + 1) {
            table.fill(x);
            return;
        }
        for (int r = 0; r <= lastRow; ++r)
            for (int v = 0; v <= nvalues; ++v) table.at(r, v) = x;
    };
    reset(denominators, stopAt, 0);
    reset(numerators, stopAt, 0);
    reset(resArray, NumProbabilityRows, 0);
    reset(logResArray, NumProbabilityRows, NoValue);
    ratioArray.fill(0);
    logRatioArray.fill(UndefinedRatio);
    for (auto& row : inequity) row.fill(0);
    if (diagnostics_.hasUsablePregnancies && hasPregnancyArrays_) {
        birthCounts.fill(0);
        birthCounts22.fill(0);
        birthCounts28.fill(0);
        deathsByGestAge.fill(0);
        rawStillBirthRates.fill(0);
        logStillBirthRates.fill(NoValue);
    }
}

void DirectEstimator::addToNum(int deathsIndex, double amount, int groupValue, int numvalues) {
    numerators.at(deathsIndex, 0) += amount;
    if (groupValue >= 1 && groupValue <= numvalues) numerators.at(deathsIndex, groupValue) += amount;
}

void DirectEstimator::addToDenom(int deathsIndex, double amount, int groupValue, int numvalues) {
    denominators.at(deathsIndex, 0) += amount;
    if (groupValue >= 1 && groupValue <= numvalues) denominators.at(deathsIndex, groupValue) += amount;
}

void DirectEstimator::addBirths(int birthsIndex, int gestation, double amount, int groupValue, int numvalues) {
    addBirthsInto(birthCounts, birthCounts22, birthCounts28, birthsIndex, gestation, amount, groupValue, numvalues);
}

void DirectEstimator::addBirthsInto(Table2& bc, Table2& bc22, Table2& bc28, int birthsIndex, int gestation, double amount,
                           int groupValue, int numvalues) {
    const bool group = groupValue >= 1 && groupValue <= numvalues;
    // A live birth always counts; a loss counts from 22 (28) weeks on or when its gestation is
    // unknown.
    const bool unknown = gestation < 0;
    bc.at(birthsIndex, 0) += amount;
    if (group) bc.at(birthsIndex, groupValue) += amount;
    if (gestation >= 22 || unknown || birthsIndex < 2) {
        bc22.at(birthsIndex, 0) += amount;
        if (group) bc22.at(birthsIndex, groupValue) += amount;
    }
    if (gestation >= 28 || unknown || birthsIndex < 2) {
        bc28.at(birthsIndex, 0) += amount;
        if (group) bc28.at(birthsIndex, groupValue) += amount;
    }
}

template <class Pass>
void DirectEstimator::forEachPeriod(ReplicateLists& periods, int start, int endyear, int interval, bool yearsBeforeSurvey,
                           bool includeFirstYear, Pass&& pass) {
    const auto bounds = periodBounds(start, endyear, interval, diagnostics_,
                                                  yearsBeforeSurvey, includeFirstYear);
    if (bounds.count < 1) return;
    // A short or truncated birth history can need more periods than the lists were made for.
    if (periods.size() < static_cast<std::size_t>(bounds.count) + 1)
        periods.resize(static_cast<std::size_t>(bounds.count) + 1);
    const int width = checkedMul(12, interval);
    int curYear = bounds.firstYear;
    int remaining = bounds.count;
    int back = bounds.backCount;
    do {
        const Window win{yearsBeforeSurvey, (curYear - 1900) * 12 + 1, width, width * (back - 1)};
        pass(win, curYear, periods.at(static_cast<std::size_t>(remaining)));
        curYear = checkedAdd(curYear, interval);
        --remaining;
        --back;
    } while (remaining != 0);
}

void DirectEstimator::baseCalc(ReplicateLists& periods, int start, int endyear, int interval, bool yearsBeforeSurvey,
                      bool includeFirstYear, int thisreplicate, bool withPregnancies) {
    forEachPeriod(periods, start, endyear, interval, yearsBeforeSurvey, includeFirstYear,
                  [&](const Window& win, int year, std::vector<ReplicateResult>& list) {
                      list.push_back(periodPass(win, year, thisreplicate, withPregnancies));
                  });
}

template <class Emit>
inline __attribute__((always_inline)) void DirectEstimator::contribute(const CompactRecord& rec, std::size_t i, double w,
                                                                       int L, int U, bool recent, bool pregnancy,
                                                                       Emit& emit) {
    const double neonatalLimit = settings_.neonatalSpan ? 0.32 : 0.28;
    // Local copies, which the compiler sees as constants (the shared ones are read through the
    // library's table of addresses at every use).
    static constexpr std::array<int, 24> lower = SegmentLower, upper = SegmentUpper;
    const int dob = rec.dob;
    const int value = rec.factor;
    const bool inWindow = L <= dob;
    if (rec.outcome == Dead || rec.outcome == Alive) {
        const bool dead = rec.outcome == Dead;
        const int a = dead ? rec.ageDeath : rec.interviewDate - dob;
        if (isDHSExtra && inWindow) {
            emit.den(rec, 24, w, value);
            emit.den(rec, 25, w, value);
            // A death without a day age (negative) counts in no day-based numerator.
            const double days = dead ? records_.decimalAgeAtDeath(i) : -1;
            if (dead && days >= 0 && days < neonatalLimit) {
                if (days < kEarlyNeonatal) emit.num(rec, 24, w, value);
                emit.num(rec, 25, w, value);
            }
        }
        if (pregnancy && inWindow) emit.births(rec, rec.outcome, rec.ageDeath, w, value);
        // Unrolled, the segment bounds become constants of the compares.
#pragma GCC unroll 8
        for (int k = 1; k <= 8; ++k) {
            const int t = lower[static_cast<std::size_t>(k)];
            const int m = upper[static_cast<std::size_t>(k)];
            if (a < t) break;  // no exposure here, nor in any later segment
            const bool diedHere = dead && a < m;
            double num, den;
            if (L - t <= dob && dob < U - m) {
                num = w;
                den = w;
            } else if (L - m <= dob && dob < L - t) {
                num = w / 2;
                den = w / 2;
            } else if (U - m <= dob && dob < U - t) {
                num = w * (0.5 + (recent ? 0.5 : 0.0));
                den = w / 2;
            } else {
                continue;
            }
            if (diedHere) emit.num(rec, k, num, value);
            emit.den(rec, k, den, value);
        }
    } else if (rec.outcome >= StillBirth && rec.outcome <= Abortion && pregnancy && inWindow) {
        // A gestation below 0 is unknown gestation, whatever code marks it.
        const int g = rec.ageDeath < 0 ? -99 : rec.ageDeath;
        emit.births(rec, rec.outcome, g, w, value);
        const int row = g < 0 ? 42 : (g > 40 ? 41 : g);
        const int column = value >= 0 && value <= numValues ? value : 0;
        emit.gest(rec, row, column, rec.outcome - StillBirth, w);
    }
}

namespace {

/// The contributions of a walk of one window, all to one place.
template <class Emit>
struct OneWindowEmit {
    static constexpr bool oneWindow = true;
    Emit& emit;
    Emit& operator[](std::size_t) { return emit; }
};

}  // namespace

template <class Emit>
void DirectEstimator::forEachContribution(const Window& win, bool pregnancy, bool replicateWeights, Emit& emit) {
    OneWindowEmit<Emit> one{emit};
    forEachContributionToWindows(std::span(&win, 1), pregnancy, replicateWeights, one, 0, 1);
}

template <class Emits>
void DirectEstimator::forEachContributionToWindows(std::span<const Window> windows, bool pregnancy,
                                                   bool replicateWeights, Emits& emits, unsigned part,
                                                   unsigned parts) {
    if (windows.empty()) return;
    // The periods of one interval share their width and their kind.
    const int width = windows.front().width;
    const CaseRecords& records = records_;
    // A walk for one window knows so when it is compiled: its loop over the windows is gone.
    constexpr bool oneWindow = requires { Emits::oneWindow; };
    // The walk for one kind of window; most records fall outside every window, and for them the
    // walk is a few compares.
    const auto walk = [&](auto dhsWindow) {
        constexpr bool dhs = decltype(dhsWindow)::value;
        // For each window what the test reads: the months before the interview at its end
        // (dhs), or its calendar months and whether it is the latest, judged on the survey's
        // last interview, so that neither record order nor the deleted cluster changes which
        // period counts as the latest.
        struct Bounds {
            int back, L, U;
            bool recent;
        };
        std::vector<Bounds> bounds;
        for (const Window& win : windows) {
            const int L = win.calendarL;
            bounds.push_back({win.offset + width, L, L + width, diagnostics_.lastSurveyDate - 1 <= L + width});
        }
        const std::size_t n = oneWindow ? 1 : bounds.size();
        // A local copy, which the emits' writes cannot change: its bounds stay in registers.
        const Bounds only = bounds.front();
        records.forEach([&](const CompactRecord& rec, std::size_t i) __attribute__((always_inline)) {
            // A record with no entry goes to some part, whose sums refuse it.
            if (!oneWindow && parts > 1 && static_cast<unsigned>(rec.clusterEntry) % parts != part) return;
            const int dob = rec.dob;
            for (std::size_t p = 0; p < n; ++p) {
                const Bounds& b = oneWindow ? only : bounds[p];
                // Born too early for any under-five segment of the window (dob < L - 60), or
                // after it (dob >= U): one unsigned compare of the month of birth within it.
                const int born = dhs ? dob - rec.interviewDate + b.back : dob - b.L;
                if (static_cast<unsigned>(born + 60) >= static_cast<unsigned>(width + 60)) continue;
                const double w = replicateWeights ? records.replicateWeight(i) : rec.weight;
                if (w == 0) continue;
                if constexpr (dhs) {
                    const int L = rec.interviewDate - b.back;
                    contribute(rec, i, w, L, L + width, rec.interviewDate - 1 <= L + width, pregnancy, emits[p]);
                } else {
                    contribute(rec, i, w, b.L, b.U, b.recent, pregnancy, emits[p]);
                }
            }
        });
    };
    if (windows.front().dhs)
        walk(std::true_type{});
    else
        walk(std::false_type{});
}

/// Contributions straight into the estimator's own tables: the plain pass of one replicate.
struct DirectEstimator::OwnTables {
    DirectEstimator& est;
    void num(const CompactRecord&, int k, double amount, int value) { est.addToNum(k, amount, value, est.numValues); }
    void den(const CompactRecord&, int k, double amount, int value) { est.addToDenom(k, amount, value, est.numValues); }
    void births(const CompactRecord&, int outcome, int gest, double amount, int value) {
        est.addBirths(outcome, gest, amount, value, est.numValues);
    }
    void gest(const CompactRecord&, int row, int column, int type, double amount) {
        est.deathsByGestAge.at(row, column, type) += amount;
        if (column >= 1) est.deathsByGestAge.at(row, 0, type) += amount;
    }
};

ReplicateResult DirectEstimator::finishPeriod(int year, int thisreplicate, bool pregnancy, bool personMonths) {
    if (personMonths) {
        onePeriodCalcTD();
    } else {
        onePeriodCalc();
        if (pregnancy) onePeriodStillBirths();
    }
    onePeriodExtraCalculations();
    onePeriodLogTransform();
    return ReplicateResult(year, thisreplicate, resArray, logResArray, ratioArray, logRatioArray, inequity,
                           rawStillBirthRates, logStillBirthRates, diagnostics_.hasUsablePregnancies);
}

ReplicateResult DirectEstimator::periodPass(const Window& win, int year, int thisreplicate, bool withPregnancies) {
    const AnalysisSettings& cs = settings_;
    const bool pregnancy = withPregnancies && hasPregnancyArrays_;
    resetIntermediate(numValues);
    if (diagnostics_.decimalWealth)
        assignWealthNtilesInWindow(records_, cs, win.dhs, win.calendarL, win.offset, win.width,
                                   cs.numCreatedWealthGroups);
    OwnTables own{*this};
    forEachContribution(win, pregnancy, true, own);
    return finishPeriod(year, thisreplicate, pregnancy, false);
}

namespace {

/// Age segments of the person-month method: months 0..59, then years 5..19 (indices 60..74).
int tdLower(int k) { return k < 60 ? k : 12 * (k - 55); }
int tdUpper(int k) { return k < 60 ? k + 1 : 12 * (k - 54); }
/// The segment that holds age a in months (0 <= a < 240).
int tdSegment(double a) { return a < 60 ? static_cast<int>(a) : 55 + static_cast<int>(a / 12); }

}  // namespace

void DirectEstimator::baseCalcTD(ReplicateLists& periods, int start, int endyear, int interval, bool yearsBeforeSurvey,
                        bool includeFirstYear, int thisreplicate) {
    if (stopAt < 74) throw std::logic_error("the estimator was not made for the person-month method");
    forEachPeriod(periods, start, endyear, interval, yearsBeforeSurvey, includeFirstYear,
                  [&](const Window& win, int year, std::vector<ReplicateResult>& list) {
                      list.push_back(periodPassTD(win, year, thisreplicate));
                  });
}

template <class Emit>
void DirectEstimator::forEachContributionTD(const Window& win, bool replicateWeights, Emit& emit) {
    const double W = win.width;
    double L = 0, U = 0;
    if (!win.dhs) {
        L = win.calendarL;
        U = L + W;
    }
    const CaseRecords& records = records_;
    records.forEach([&](const CompactRecord& rec, std::size_t i) {
        if (rec.outcome != Dead && rec.outcome != Alive) return;  // pregnancy losses
        const double w = replicateWeights ? records.replicateWeight(i) : rec.weight;
        if (w == 0) return;
        if (win.dhs) {
            L = rec.interviewDate - win.offset - W;
            U = L + W;
        }
        const bool dead = rec.outcome == Dead;
        const double ageAtDeath = records.decimalAgeAtDeath(i);
        if (dead && !(ageAtDeath >= 0)) return;  // a death without its age
        const double D = ageAtDeathInMonths(ageAtDeath, isDHSExtra);
        const double birth = records.decimalBirth(i);
        const double A0 = L - birth;
        const double A1 = U - birth;
        // A survivor is observed up to the interview, not to the end of a later window.
        const double lived = dead ? D : rec.interviewDate - birth;
        const double endAge = std::min({240.0, A1, lived});
        const double startAge = std::max(0.0, A0);
        const int value = rec.factor;
        if (endAge > startAge)
            for (int k = tdSegment(startAge); k <= 74; ++k) {
                const double m = tdLower(k), o = tdUpper(k);
                if (m >= endAge) break;
                const double S = std::max(m, A0);
                const double E = std::min({o, A1, lived});
                if (E > S) emit.den(rec, k, (E - S) * w, value);
            }
        if (dead && D < 240 && A0 <= D && D < A1) emit.num(rec, tdSegment(D), w, value);
    });
}

ReplicateResult DirectEstimator::periodPassTD(const Window& win, int year, int thisreplicate) {
    const AnalysisSettings& cs = settings_;
    resetIntermediate(numValues);
    if (diagnostics_.decimalWealth)
        assignWealthNtilesInWindow(records_, cs, win.dhs, win.calendarL, win.offset, win.width,
                                   cs.numCreatedWealthGroups);
    OwnTables own{*this};
    forEachContributionTD(win, true, own);
    return finishPeriod(year, thisreplicate, false, true);
}

void DirectEstimator::onePeriodCalcTD() {
    auto& P = probSurv;
    for (int i = 0; i <= numValues; ++i) {
        for (int j = 0; j <= 74; ++j) {
            const double d = denominators(j, i);
            const double rate = std::fabs(d) <= kZero ? 0.0 : numerators(j, i) / d;
            P[static_cast<std::size_t>(j)] = 1 - probabilityFromRate(j, rate);
        }
        auto SP = [&P](int a, int b) { return survivalProduct(a, b, P); };
        resArray(Neonatal, i) = 1 - P[0];
        resArray(PostNeoNatal, i) = 1 - SP(1, 11);
        resArray(Q1q0, i) = 1 - SP(0, 11);
        resArray(Q2q0, i) = 1 - SP(0, 23);
        resArray(Q3q0, i) = 1 - SP(0, 35);
        resArray(Q4q0, i) = 1 - SP(0, 47);
        resArray(Q5q0, i) = 1 - SP(0, 59);
        resArray(Q4q1, i) = 1 - SP(12, 59);
        resArray(EarlyNeonatalRate, i) = 0;
        resArray(LateNeonatalRate, i) = 0;
        resArray(Q5q5, i) = 1 - SP(60, 64);
        resArray(Q10q5, i) = 1 - SP(60, 69);
        resArray(Q5q15, i) = 1 - SP(70, 74);
        resArray(Q3q15, i) = 1 - SP(70, 72);
        resArray(Q15q5, i) = 1 - SP(60, 74);
    }
}

void DirectEstimator::onePeriodCalc() {
    const AnalysisSettings& cs = settings_;
    auto& P = probSurv;
    for (int i = 0; i <= numValues; ++i) {
        for (int j = 1; j <= stopAt && j < static_cast<int>(P.size()); ++j) {
            const double d = denominators(j, i);
            P[static_cast<std::size_t>(j)] = std::fabs(d) <= kZero ? 1.0 : 1.0 - numerators(j, i) / d;
        }
        auto product = [&P](int from, int to) {
            double p = P[static_cast<std::size_t>(from)];
            for (int j = from + 1; j <= to; ++j) p *= P[static_cast<std::size_t>(j)];
            return p;
        };
        resArray(Q1q0, i) = 1 - product(1, 4);
        resArray(Neonatal, i) = 1 - P[1];
        resArray(Q2q0, i) = 1 - product(1, 5);
        resArray(Q3q0, i) = 1 - product(1, 6);
        resArray(Q4q0, i) = 1 - product(1, 7);
        resArray(Q5q0, i) = 1 - product(1, 8);
        resArray(Q4q1, i) = 1 - product(5, 8);
        if (stopAt >= 23) {
            resArray(Q5q5, i) = 1 - product(9, 13);
            resArray(Q10q5, i) = 1 - product(14, 18);
            resArray(Q5q15, i) = 1 - product(19, 23);
            resArray(Q3q15, i) = 1 - product(19, 21);
            resArray(Q15q5, i) = 1 - product(9, 23);
        }
        if (isDHSExtra && stopAt >= 25) {
            resArray(EarlyNeonatalRate, i) = 1 - P[24];
            if (cs.neonatalType == CohortNeonatal) resArray(Neonatal, i) = 1 - P[25];
            resArray(LateNeonatalRate, i) = resArray(Neonatal, i) - resArray(EarlyNeonatalRate, i);
        }
        resArray(PostNeoNatal, i) = resArray(Q1q0, i) - resArray(Neonatal, i);
    }
}

void DirectEstimator::onePeriodExtraCalculations() {
    auto q = [this](int row, int value) { return resArray.at(row, value); };
    // A comparison with a not-a-number passes, so the test is written as "not <= 0".
    auto positive = [](double x) { return !(x <= 0); };
    if (calcWay == RatioCalculation) {
        auto groupRatio = [&](int index, int row) {
            const double bottom = q(row, bottomValue);
            ratioArray[static_cast<std::size_t>(index)] =
                positive(bottom) ? q(row, topValue) / bottom : UndefinedRatio;
        };
        groupRatio(0, Neonatal);
        groupRatio(1, Q1q0);
        groupRatio(2, Q5q0);
        groupRatio(3, Q4q1);
        if (diagnostics_.hasDayData) {
            groupRatio(4, EarlyNeonatalRate);
            groupRatio(5, LateNeonatalRate);
        }
        const int t = totalValue;
        ratioArray[6] = positive(q(Q1q0, t)) && positive(q(Q5q0, t)) ? q(Neonatal, t) / q(Q1q0, t) : UndefinedRatio;
        ratioArray[7] = positive(q(Q5q0, t)) && positive(q(Neonatal, t)) ? q(Neonatal, t) / q(Q5q0, t) : UndefinedRatio;
        ratioArray[8] = positive(q(Q5q0, t)) && positive(q(Q1q0, t)) ? q(Q1q0, t) / q(Q5q0, t) : UndefinedRatio;
        if (isDHSExtra) ratioArray[9] = positive(q(Neonatal, t)) ? q(EarlyNeonatalRate, t) / q(Neonatal, t) : UndefinedRatio;
    } else if (calcWay == WealthCalculation) {
        const int n = numValues;
        for (int r = 1; r <= NumProbabilityRows; ++r) {
            const long double low = q(r, 1), high = q(r, n), total = q(r, 0);
            auto& col = inequity;
            const std::size_t i = static_cast<std::size_t>(r - 1);
            col[LowHiDiff][i] = static_cast<double>(low - high);
            col[LowHiDiffSt][i] = static_cast<double>(safeDivide(low - high, total, NoValue));
            col[LowHighRatio][i] = static_cast<double>(safeDivide(low, high, NoValue));
            col[AttriRisk][i] = static_cast<double>(total - high);
            col[ARPercent][i] = static_cast<double>(safeDivide(total - high, total, NoValue));
        }
    }
}

void DirectEstimator::onePeriodLogTransform() {
    if (!doLog) return;
    // A logarithm that comes out infinite or not a number is a failed one: its entry keeps the
    // missing marker the period started with.
    auto setLog = [](double& entry, double value) {
        if (std::isfinite(value)) entry = value;
    };
    if (calcWay == RatioCalculation) {
        // A ratio outside the range of its log keeps its plain value; only the log is missing.
        for (std::size_t i = 0; i <= 3; ++i) {
            const double r = ratioArray[i];
            if (std::isnan(r) || (r > 0 && r < 20)) setLog(logRatioArray[i], std::log(r));
        }
        if (diagnostics_.hasDayData)
            for (std::size_t i = 4; i <= 5; ++i)
                if (ratioArray[i] > 0 && ratioArray[i] != UndefinedRatio)
                    setLog(logRatioArray[i], std::log(ratioArray[i]));
        const int t = totalValue;
        auto share = [&](std::size_t index, int partRow, int wholeRow) {
            const double part = resArray.at(partRow, t), rest = resArray.at(wholeRow, t) - part;
            if (rest > 0 && ratioArray[index] != UndefinedRatio) setLog(logRatioArray[index], std::log(part / rest));
        };
        share(6, Neonatal, Q1q0);
        share(7, Neonatal, Q5q0);
        share(8, Q1q0, Q5q0);
        if (isDHSExtra) share(9, EarlyNeonatalRate, Neonatal);
    }
    for (int v = 0; v <= numValues; ++v)
        for (int r = 1; r <= NumProbabilityRows; ++r) {
            const double q = resArray(r, v);
            if (std::isnan(q) || (q > 0 && q < NoValue))
                setLog(logResArray(r, v), doLogit ? std::log(q / (1 - q)) : std::log(q));
        }
}

void DirectEstimator::onePeriodStillBirths() {
    auto& bc = birthCounts;
    auto& bc22 = birthCounts22;
    auto& bc28 = birthCounts28;
    auto& rate = rawStillBirthRates;
    for (int v = 0; v <= numValues; ++v) {
        for (Table2* counts : {&bc, &bc22, &bc28}) {
            Table2& c = *counts;
            c(5, v) = c(0, v) + c(1, v) + c(2, v) + c(3, v) + c(4, v);
            c(6, v) = c(0, v) + c(1, v) + c(2, v);
            c(7, v) = c(0, v) + c(1, v) + c(2, v) + c(3, v);
        }
        // Each week's rate is taken over the births not yet ended by an earlier still birth.
        double R = bc22(6, v);
        for (int w = 22; w <= 42; ++w) {
            const double deaths = deathsByGestAge(w, v, 0);
            rate(w, v, 0) = deaths / R;
            R -= deaths;
        }
        rate(43, v, 0) = bc22(2, v) / bc22(6, v);
        rate(43, v, 1) = (bc(3, v) - bc22(3, v)) / bc(7, v);
        rate(43, v, 2) = bc(4, v) / bc(5, v);
        rate(44, v, 0) = bc28(2, v) / bc28(6, v);
        rate(44, v, 1) = bc(3, v) / bc(7, v);
        rate(45, v, 0) = (bc22(2, v) - bc28(2, v)) / bc22(6, v);
        rate(46, v, 0) = rate(44, v, 0) / resArray(Neonatal, v);
        if (isDHSExtra) rate(47, v, 0) = rate(44, v, 0) / resArray(EarlyNeonatalRate, v);
    }
    if (!doLog) return;
    for (int row = 28; row <= 47; ++row)
        for (int v = 0; v <= numValues; ++v)
            for (int type = 0; type < NumOutcomeTypes; ++type) {
                const double x = rate(row, v, type);
                if (!(x > kStillBirthLogTolerance)) continue;
                const double value = doLogit ? std::log(x / (1 - x)) : std::log(x);
                if (std::isfinite(value)) logStillBirthRates(row, v, type) = value;
            }
}

// --- every replicate from per-cluster sums ---------------------------------------------------
//
// Every sum a pass fills is linear in the replicate weights, so the replicate that deletes
// cluster e of stratum g is X_full - X_e + (a_e - 1)(X_g - X_e), with a_e the factor of the
// stratum's other clusters (0 without stratified variance). The number of records behind each
// cell is kept too, so a cell that no record of the replicate reaches is exactly 0, as in the
// plain pass.

namespace {

/// The tables one pass fills, for one cluster entry (or for the whole sample).
struct PassSums {
    std::vector<double> num, den, bc, bc22, bc28, gest;
};

}  // namespace

/// The sums of one pass by cluster entry, each cell beside its count of records, all of an
/// entry's tables in one run of memory: a contribution touches one place, not two tables.
struct DirectEstimator::ClusterSums {
    DirectEstimator& est;
    PassSums shape;  // all cells zero
    int cols;
    std::size_t entries;
    std::array<std::size_t, 6> offset{};  // of each table (num, den, bc, bc22, bc28, gest) in an entry
    std::size_t stride = 0;               // cells of an entry
    std::vector<double> cells;            // (sum, count) of every cell of every entry
    ClusterSums(DirectEstimator& e, int entryCount) : est(e), cols(e.numValues + 1), entries(static_cast<std::size_t>(entryCount)) {
        shape.num.assign(est.numerators.raw().size(), 0);
        shape.den.assign(est.denominators.raw().size(), 0);
        shape.bc.assign(est.birthCounts.raw().size(), 0);
        shape.bc22 = shape.bc28 = shape.bc;
        shape.gest.assign(est.deathsByGestAge.raw().size(), 0);
        const std::array<std::size_t, 6> sizes{shape.num.size(), shape.den.size(), shape.bc.size(),
                                               shape.bc22.size(), shape.bc28.size(), shape.gest.size()};
        for (std::size_t f = 0; f < 6; ++f) {
            offset[f] = stride;
            stride += sizes[f];
        }
        cells.assign(2 * stride * entries, 0);
    }
    double sum(std::size_t e, std::size_t table, std::size_t i) const { return cells[2 * (e * stride + offset[table] + i)]; }
    double count(std::size_t e, std::size_t table, std::size_t i) const {
        return cells[2 * (e * stride + offset[table] + i) + 1];
    }
    std::size_t entry(const CompactRecord& rec) const {
        if (rec.clusterEntry < 0 || static_cast<std::size_t>(rec.clusterEntry) >= entries)
            throw std::logic_error("a record has no cluster entry");
        return static_cast<std::size_t>(rec.clusterEntry);
    }
    /// amount into the row's total and, for a value of the groups, its group, as addToNum does.
    void add(std::size_t e, std::size_t table, int row, int value, double amount) {
        double* cell = &cells[2 * (e * stride + offset[table] + static_cast<std::size_t>(row * cols))];
        cell[0] += amount;
        cell[1] += 1;
        if (value >= 1 && value <= est.numValues) {
            cell[2 * value] += amount;
            cell[2 * value + 1] += 1;
        }
    }
    void num(const CompactRecord& rec, int k, double amount, int value) { add(entry(rec), 0, k, value, amount); }
    void den(const CompactRecord& rec, int k, double amount, int value) { add(entry(rec), 1, k, value, amount); }
    void births(const CompactRecord& rec, int outcome, int gest, double amount, int value) {
        const std::size_t e = entry(rec);
        // As addBirthsInto: a live birth always counts, a loss from 22 (28) weeks on or unknown.
        const bool unknown = gest < 0;
        add(e, 2, outcome, value, amount);
        if (gest >= 22 || unknown || outcome < 2) add(e, 3, outcome, value, amount);
        if (gest >= 28 || unknown || outcome < 2) add(e, 4, outcome, value, amount);
    }
    void gest(const CompactRecord& rec, int row, int column, int type, double amount) {
        const std::size_t e = entry(rec);
        const std::size_t depth = NumOutcomeTypes;
        auto at = [&](int c) {
            return 2 * (e * stride + offset[5] +
                        (static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c)) * depth +
                        static_cast<std::size_t>(type));
        };
        cells[at(column)] += amount;
        cells[at(column) + 1] += 1;
        if (column >= 1) {
            cells[at(0)] += amount;
            cells[at(0) + 1] += 1;
        }
    }
};

void DirectEstimator::replicatesOfWindow(const Window& win, int year, std::vector<ReplicateResult>& list, bool pregnancy,
                                bool personMonths, const ClusterList& clusters, bool stratified,
                                const std::function<void()>& replicateDone) {
    const AnalysisSettings& cs = settings_;
    if (diagnostics_.decimalWealth)
        assignWealthNtilesInWindow(records_, cs, win.dhs, win.calendarL, win.offset, win.width,
                                   cs.numCreatedWealthGroups);
    ClusterSums partial(*this, clusters.size());
    if (personMonths)
        forEachContributionTD(win, false, partial);
    else
        forEachContribution(win, pregnancy, false, partial);
    replicatesFromSums(win, year, list, partial, pregnancy, personMonths, clusters, stratified, replicateDone);
}

void DirectEstimator::replicatesFromSums(const Window& win, int year, std::vector<ReplicateResult>& list,
                                         const ClusterSums& partial, bool pregnancy, bool personMonths,
                                         const ClusterList& clusters, bool stratified,
                                         const std::function<void()>& replicateDone) {
    auto done = [&replicateDone] {
        if (replicateDone) replicateDone();
    };
    const AnalysisSettings& cs = settings_;
    const int E = clusters.size();
    // The full sample and one replicate per cluster: grown in steps, the list's moves would
    // touch fresh memory again at every step.
    list.reserve(list.size() + static_cast<std::size_t>(E) + 1);

    // Totals of the sample and of every stratum.
    int groups = 0;
    for (const ClusterEntry& c : clusters.clusterList_) groups = std::max(groups, c.stratumGroup + 1);
    PassSums total = partial.shape, totalCount = partial.shape;
    std::vector<PassSums> groupSums(static_cast<std::size_t>(groups), partial.shape);
    auto fields = [](PassSums& p) {
        return std::array<std::vector<double>*, 6>{&p.num, &p.den, &p.bc, &p.bc22, &p.bc28, &p.gest};
    };
    for (int e = 0; e < E; ++e) {
        const std::size_t entry = static_cast<std::size_t>(e);
        auto to = fields(total);
        auto toCount = fields(totalCount);
        auto toGroup = fields(groupSums[static_cast<std::size_t>(clusters.clusterList_[entry].stratumGroup)]);
        for (std::size_t f = 0; f < 6; ++f)
            for (std::size_t i = 0; i < to[f]->size(); ++i) {
                const double sum = partial.sum(entry, f, i);
                (*to[f])[i] += sum;
                (*toCount[f])[i] += partial.count(entry, f, i);
                (*toGroup[f])[i] += sum;
            }
    }

    auto load = [this](PassSums& sums) {
        resetIntermediate(numValues);
        numerators.raw() = sums.num;
        denominators.raw() = sums.den;
        if (hasPregnancyArrays_) {
            birthCounts.raw() = sums.bc;
            birthCounts22.raw() = sums.bc22;
            birthCounts28.raw() = sums.bc28;
            deathsByGestAge.raw() = sums.gest;
        }
    };
    load(total);
    list.push_back(finishPeriod(year, 0, pregnancy, personMonths));
    done();

    PassSums replicate = total;
    for (int e = 0; e < E; ++e) {
        const ClusterEntry& deleted = clusters.clusterList_[static_cast<std::size_t>(e)];
        if (!std::isfinite(deleted.adjustment)) {
            // A factor the sums cannot carry: this replicate takes the plain pass.
            setReplicateWeights(records_, clusters, e, cs.stratifiedVariance);
            resetIntermediate(numValues);
            OwnTables own{*this};
            if (personMonths)
                forEachContributionTD(win, true, own);
            else
                forEachContribution(win, pregnancy, true, own);
            list.push_back(finishPeriod(year, e + 1, pregnancy, personMonths));
            done();
            continue;
        }
        const double a = stratified ? deleted.adjustment - 1 : 0;
        const std::size_t entry = static_cast<std::size_t>(e);
        auto T = fields(total), TC = fields(totalCount), R = fields(replicate);
        auto G = fields(groupSums[static_cast<std::size_t>(deleted.stratumGroup)]);
        for (std::size_t f = 0; f < 6; ++f)
            for (std::size_t i = 0; i < T[f]->size(); ++i) {
                const double P = partial.sum(entry, f, i);
                const double left = (*TC[f])[i] - partial.count(entry, f, i);
                (*R[f])[i] = left == 0 ? 0 : (*T[f])[i] - P + a * ((*G[f])[i] - P);
            }
        load(replicate);
        list.push_back(finishPeriod(year, e + 1, pregnancy, personMonths));
        done();
    }
}

unsigned DirectEstimator::walkParts() const {
    if (walkThreads != 0) return walkThreads;
    // A thread costs about what a walk of 100,000 records does; past four the walk waits on
    // memory, not on arithmetic.
    const std::size_t byRecords = records_.size() / 100000;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::clamp<std::size_t>(byRecords, 1, std::min(4u, cores)));
}

void DirectEstimator::allReplicatesCalc(ReplicateLists& periods, int start, int endyear, int interval, bool yearsBeforeSurvey,
                               bool includeFirstYear, bool withPregnancies, const ClusterList& clusters,
                               bool stratified, const std::function<void()>& replicateDone,
                               const std::function<void(std::vector<ReplicateResult>&)>& periodFinished) {
    auto finished = [&periodFinished](std::vector<ReplicateResult>& list) {
        if (periodFinished) periodFinished(list);
    };
    const bool personMonths = stopAt >= 74;
    const bool pregnancy = !personMonths && withPregnancies && hasPregnancyArrays_;
    // Wealth groups made per window change the records' factors between the windows, and a
    // person-month record reaches back up to twenty years: those walk once per period.
    if (personMonths || diagnostics_.decimalWealth) {
        forEachPeriod(periods, start, endyear, interval, yearsBeforeSurvey, includeFirstYear,
                      [&](const Window& win, int year, std::vector<ReplicateResult>& list) {
                          replicatesOfWindow(win, year, list, pregnancy, personMonths, clusters, stratified,
                                             replicateDone);
                          finished(list);
                      });
        return;
    }
    struct Period {
        Window win;
        int year;
        std::vector<ReplicateResult>* list;
    };
    std::vector<Period> all;
    forEachPeriod(periods, start, endyear, interval, yearsBeforeSurvey, includeFirstYear,
                  [&](const Window& win, int year, std::vector<ReplicateResult>& list) {
                      all.push_back({win, year, &list});
                  });
    if (all.empty()) return;
    // The other periods' sums are made in the same walk, as many as the memory allows: their
    // cells beside half the records' own bytes, or one period's, whichever is more.
    const std::size_t periodBytes = ClusterSums(*this, 0).stride * 2 * sizeof(double) *
                                    static_cast<std::size_t>(std::max(1, clusters.size()));
    const std::size_t budget = std::max(periodBytes, records_.size() * sizeof(CompactRecord) / 2);
    const std::size_t perWalk = periodsPerWalk != 0 ? periodsPerWalk : std::max<std::size_t>(1, budget / periodBytes);
    for (std::size_t first = 0; first < all.size(); first += perWalk) {
        const std::size_t last = std::min(all.size(), first + perWalk);
        std::vector<Window> windows;
        std::vector<ClusterSums> sums;
        sums.reserve(last - first);
        for (std::size_t p = first; p < last; ++p) {
            windows.push_back(all[p].win);
            sums.emplace_back(*this, clusters.size());
        }
        // Each part of the walk takes the records of its own cluster entries, so every cell
        // still adds its amounts in file order: the sums are those of one thread, bit for bit.
        const unsigned parts = walkParts();
        std::vector<std::exception_ptr> failures(parts);
        {
            std::vector<std::jthread> helpers;
            for (unsigned part = 1; part < parts; ++part)
                helpers.emplace_back([&, part] {
                    try {
                        forEachContributionToWindows(windows, pregnancy, false, sums, part, parts);
                    } catch (...) {
                        failures[part] = std::current_exception();
                    }
                });
            try {
                forEachContributionToWindows(windows, pregnancy, false, sums, 0, parts);
            } catch (...) {
                failures[0] = std::current_exception();
            }
        }
        for (const std::exception_ptr& failure : failures)
            if (failure) std::rethrow_exception(failure);
        for (std::size_t p = first; p < last; ++p) {
            replicatesFromSums(all[p].win, all[p].year, *all[p].list, sums[p - first], pregnancy, false, clusters,
                               stratified, replicateDone);
            finished(*all[p].list);
        }
    }
}

std::vector<ReplicateResult> DirectEstimator::candidateAllReplicates(int start, int end, int interval, bool yearsBeforeSurvey,
                                                                     int lastYear, bool withPregnancies,
                                                                     const ClusterList& clusters, bool stratified) {
    const bool personMonths = stopAt >= 74;
    const Window win{yearsBeforeSurvey, (start - 1900) * 12 + 1, checkedMul(12, interval), 12 * (lastYear - end)};
    std::vector<ReplicateResult> list;
    replicatesOfWindow(win, start, list, !personMonths && withPregnancies && hasPregnancyArrays_, personMonths,
                       clusters, stratified, {});
    return list;
}

}  // namespace kestrum
