/*
 * Turns weighted child records into mortality probabilities for successive time windows, with
 * ratios, inequity measures, still birth rates and logs built on them. Control runs from an entry
 * point to a window, then to a walk over the records that hands amounts to an emitter, and last to
 * finishPeriod, which turns the filled tables into one result. There are two walks: one splits
 * births over age segments with half weights at the window edges, the other counts months lived.
 * The tables are members shared by all steps, so they must be cleared before each result and the
 * steps must keep their order. Replicates come either from one plain pass each or from a single
 * walk that keeps sums per cluster.
 */
#include "onevar.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "RunState.h"
#include "CheckedInt.h"
#include "MeasureScaling.h"
#include "PeriodLists.h"
#include "PersonMonths.h"
#include "WealthGroups.h"

namespace kestrum {

namespace {

constexpr double kZero = 1e-12;          // a denominator this small counts as empty
constexpr double kEarlyNeonatal = 0.07;  // day data: 7 days, written as hundredths of a month
// Still birth rates at or below this keep the missing marker in the log table instead of getting a
// large negative log.
constexpr double kStillBirthLogTolerance = 1e-4;

}  // namespace

// Sizes the tables once from the control settings. Rows run to StopAt inclusive, the highest
// segment index of the chosen method. Column 0 is the whole sample and columns 1 to NumValues are
// the groups, hence the extra column.
onevar::onevar(const controlset& cset, RunState& state) : state_(state) {
    switch (cset.DirectEstimationType) {
        // Rows 24 and 25 exist just for day data: they hold the cohort counts behind the early
        // neonatal and neonatal probabilities.
        case etDHS: StopAt = cset.bIsDHSextra ? 25 : 23; break;
        case etTfDE: StopAt = 74; break;
        default: StopAt = 0; break;
    }
    CalcWay = cset.CalculationType;
    DoLog = cset.bLogMeasures;
    DoLogit = cset.bLogitMeasures;
    isDHSExtra = cset.bIsDHSextra;
    TopValue = cset.TopValue;
    BottomValue = cset.BottomValue;
    TotalValue = cset.TotalValue;
    NumValues = cset.MaxValueLabels;
    const int v1 = NumValues + 1;
    Denominators.resize(StopAt + 1, v1);
    Numerators.resize(StopAt + 1, v1);
    ResArray.resize(NumProbabilityRows + 1, v1);
    // Log entries start as NoValue because the log step writes an entry when its logarithm is
    // finite and otherwise leaves it alone.
    LogResArray.resize(NumProbabilityRows + 1, v1, NoValue);
    LogRatioArray.fill(UndefinedRatio);
    // Remembered so that a later pass asked for pregnancy results cannot touch tables that were
    // not sized here.
    hasPregnancyArrays_ = cset.bHasPregnancy;
    if (hasPregnancyArrays_) {
        // Rows 0 to 4 take counts by outcome code; rows 5 to 7 are sums of them that
        // OnePeriodStillBirths fills in.
        BirthCounts.resize(8, v1);
        BirthCounts22.resize(8, v1);
        BirthCounts28.resize(8, v1);
        DeathsByGestAge.resize(NumGestationRows, v1, NumOutcomeTypes);
        RawStillBirthRates.resize(NumStillBirthRows, v1, NumOutcomeTypes);
        LogStillBirthRates.resize(NumStillBirthRows, v1, NumOutcomeTypes, NoValue);
    }
}

// Must run before each period or replicate is accumulated, since the Add methods add to what is
// there and the log steps rely on finding the missing markers in place.
void onevar::ResetIntermediate(int nvalues, const controlset& cset) {
    for (int s = 0; s <= StopAt; ++s)
        for (int v = 0; v <= nvalues; ++v) {
            Denominators.at(s, v) = 0;
            Numerators.at(s, v) = 0;
        }
    for (int r = 0; r <= NumProbabilityRows; ++r)
        for (int v = 0; v <= nvalues; ++v) {
            ResArray.at(r, v) = 0;
            LogResArray.at(r, v) = NoValue;
        }
    RatioArray.fill(0);
    LogRatioArray.fill(UndefinedRatio);
    for (auto& row : Inequity) row.fill(0);
    if (cset.bHasPregnancy && hasPregnancyArrays_) {
        BirthCounts.fill(0);
        BirthCounts22.fill(0);
        BirthCounts28.fill(0);
        DeathsByGestAge.fill(0);
        RawStillBirthRates.fill(0);
        LogStillBirthRates.fill(NoValue);
    }
}

// The total column takes each amount, while a group column takes it when the value lies in
// 1..numvalues. The groups can therefore add up to less than the total, as a record with value 0
// or an out-of-range value counts in the total alone.
void onevar::AddToNum(int DNIndex, double amount, int VarValue, int numvalues) {
    Numerators.at(DNIndex, 0) += amount;
    if (VarValue >= 1 && VarValue <= numvalues) Numerators.at(DNIndex, VarValue) += amount;
}

void onevar::AddToDenom(int DNIndex, double amount, int VarValue, int numvalues) {
    Denominators.at(DNIndex, 0) += amount;
    if (VarValue >= 1 && VarValue <= numvalues) Denominators.at(DNIndex, VarValue) += amount;
}

void onevar::AddBirths(int BIIndex, int Gest, double amount, int VarValue, int numvalues) {
    addBirthsInto(BirthCounts, BirthCounts22, BirthCounts28, BIIndex, Gest, amount, VarValue, numvalues);
}

// Adds one outcome to up to three tables. With BIIndex 2, a gestation of 20 reaches bc alone, 25
// reaches bc and bc22, and 30 reaches all three.
void onevar::addBirthsInto(Table2& bc, Table2& bc22, Table2& bc28, int BIIndex, int Gest, double amount,
                           int VarValue, int numvalues) {
    const bool group = VarValue >= 1 && VarValue <= numvalues;
    // A live birth always counts; a loss counts from 22 (28) weeks on or when its gestation is
    // unknown.
    const bool unknown = Gest < 0;
    // For live births forEachContribution passes the age at death in the place of Gest, so the
    // BIIndex < 2 tests below are what keep that number from deciding anything.
    bc.at(BIIndex, 0) += amount;
    if (group) bc.at(BIIndex, VarValue) += amount;
    if (Gest >= 22 || unknown || BIIndex < 2) {
        bc22.at(BIIndex, 0) += amount;
        if (group) bc22.at(BIIndex, VarValue) += amount;
    }
    if (Gest >= 28 || unknown || BIIndex < 2) {
        bc28.at(BIIndex, 0) += amount;
        if (group) bc28.at(BIIndex, VarValue) += amount;
    }
}

// Walks the windows forward in time while the list index falls, so the latest period ends up in
// Periods[1]. With 3 periods of 5 years from 2000, the year 2000 goes to Periods[3], 2005 to
// Periods[2] and 2010 to Periods[1]. Slot 0 is not filled here.
template <class Pass>
void onevar::forEachPeriod(tDyntlist& Periods, int start, int endyear, int Interval, bool DHSYears,
                           bool IncludeFirstYear, Pass&& pass) {
    const auto bounds = periodBounds(start, endyear, Interval, state_.GlobalDataDiag,
                                                  DHSYears, IncludeFirstYear);
    // The loop below tests its counter after the body, so a count of zero would run a pass and
    // then step past the stop value.
    if (bounds.count < 1) return;
    // A short or truncated birth history can need more periods than the lists were made for.
    if (Periods.size() < static_cast<std::size_t>(bounds.count) + 1)
        Periods.resize(static_cast<std::size_t>(bounds.count) + 1);
    const int width = checkedMul(12, Interval);
    int curYear = bounds.firstYear;
    int remaining = bounds.count;
    int back = bounds.backCount;
    do {
        // Months are numbered with January 1900 as 1, so the year 2000 starts at 1201. The last
        // member counts months back from each interview: with a width of 60, back = 1 gives 0, a
        // window ending at the interview, and back = 3 gives 120.
        const Window win{DHSYears, (curYear - 1900) * 12 + 1, width, width * (back - 1)};
        pass(win, curYear, Periods.at(static_cast<std::size_t>(remaining)));
        curYear = checkedAdd(curYear, Interval);
        --remaining;
        --back;
    } while (remaining != 0);
}

// Adds one result per period for a single replicate. The passes read the replicate weights of the
// records, so those must be set for thisreplicate before the call.
void onevar::BaseCalc(tDyntlist& Periods, int start, int endyear, int Interval, bool DHSYears,
                      bool IncludeFirstYear, int thisreplicate, bool Haspregnancy,
                      bool /*ShowProgress*/) {
    forEachPeriod(Periods, start, endyear, Interval, DHSYears, IncludeFirstYear,
                  [&](const Window& win, int year, std::vector<onevarresults>& list) {
                      periodPass(win, year, list, thisreplicate, Haspregnancy);
                  });
}

// Computes a single window outside the regular period grid and always files it under Periods[1].
// For interview-based windows the offset is the distance from end to lastYear: 2008 against 2010
// gives 24 months.
void onevar::CandidateCalc(tDyntlist& Periods, int start, int end, int Interval, bool DHSYears, int lastYear,
                           int thisreplicate, bool Haspregnancy) {
    if (Periods.size() < 2) Periods.resize(2);
    const int width = checkedMul(12, Interval);
    const Window win{DHSYears, (start - 1900) * 12 + 1, width, 12 * (lastYear - end)};
    // The size of the tables decides the method, because the person-month walk writes rows up to
    // 74.
    if (StopAt >= 74)
        periodPassTD(win, start, Periods[1], thisreplicate);
    else
        periodPass(win, start, Periods[1], thisreplicate, Haspregnancy);
}

// Spreads each record over the age segments and passes the amounts to the emitter, which decides
// where they are added. Because the plain pass and the per-cluster sums share this walk, a change
// here reaches both and keeps them consistent.
template <class Emit>
void onevar::forEachContribution(const Window& win, bool pregnancy, bool replicateWeights, Emit& emit) {
    const controlset& cs = state_.GlobalControlSet;
    // Ages in days are written as hundredths of a month and the test below is strict, so 0.28
    // admits days 0 to 27 and 0.32 admits days 0 to 31.
    const double neonatalLimit = cs.bNeonatalSpan ? 0.32 : 0.28;
    const bool dayData = isDHSExtra;
    const int width = win.width;
    int L = 0, U = 0;
    bool recent = false;
    if (!win.dhs) {
        L = win.calendarL;
        U = L + width;
        // Judged on the survey's last interview, so that neither record order nor the
        // deleted cluster changes which period counts as the latest.
        recent = state_.GlobalDataDiag.LastSurveyDate - 1 <= U;
    }
    for (const child& rec : state_.AllChildren) {
        // Interview-based windows move with each record, so the bounds and the recent flag have to
        // be worked out again for every child.
        if (win.dhs) {
            L = rec.ptof - win.offset - width;
            U = L + width;
            recent = rec.ptof - 1 <= U;
        }
        const double w = replicateWeights ? rec.preplicw : rec.pweight;
        // Skipping a zero weight also keeps the record out of the counts that ClusterSums keeps
        // next to its sums.
        if (w == 0) continue;
        const int dob = rec.pdob;
        // Born too early for any under-five segment of the window, or after it.
        if (dob < L - 60 || dob >= U) continue;
        const int value = rec.pfactor;
        const bool inWindow = L <= dob;
        if (rec.palive == outDead || rec.palive == outAlive) {
            const bool dead = rec.palive == outDead;
            // The age reached: at death for the dead, at the interview for survivors. It decides
            // below which segments the child entered at all.
            const int a = dead ? rec.pagedeath : rec.ptof - dob;
            if (dayData && inWindow) {
                // These two rows follow a true cohort: births inside the window, at full weight,
                // with no splitting at its edges. A death at 0.03 adds to both numerators, one at
                // 0.15 to row 25 alone.
                emit.den(rec, 24, w, value);
                emit.den(rec, 25, w, value);
                // A death without a day age (negative) counts in no day-based numerator.
                if (dead && rec.pdecAgeD >= 0 && rec.pdecAgeD < neonatalLimit) {
                    if (rec.pdecAgeD < kEarlyNeonatal) emit.num(rec, 24, w, value);
                    emit.num(rec, 25, w, value);
                }
            }
            if (pregnancy && inWindow) emit.births(rec, rec.palive, rec.pagedeath, w, value);
            for (int k = 1; k <= 8; ++k) {
                const int t = SegmentLower[static_cast<std::size_t>(k)];
                const int m = SegmentUpper[static_cast<std::size_t>(k)];
                if (a < t) break;  // no exposure here, nor in any later segment
                const bool diedHere = dead && a < m;
                double num, den;
                // The child passes through ages t to m entirely inside the window. For t = 12, m =
                // 24 and a window from 1201 up to 1261, births in months 1189 to 1236 count in
                // full, 1177 to 1188 count half because the segment began before the window, and
                // 1237 to 1248 count half because it ends after it.
                if (L - t <= dob && dob < U - m) {
                    num = w;
                    den = w;
                } else if (L - m <= dob && dob < L - t) {
                    num = w / 2;
                    den = w / 2;
                } else if (U - m <= dob && dob < U - t) {
                    // In the latest period the window reaches the interview, and a reported death
                    // cannot lie beyond that, so the death counts whole while the exposure stays
                    // at half. In earlier periods about half of these deaths fall in the next
                    // window.
                    num = w * (0.5 + (recent ? 0.5 : 0.0));
                    den = w / 2;
                } else {
                    // Goes on rather than stopping, since a child born before the window may have
                    // finished its early segments too soon and still reach a later one inside it.
                    continue;
                }
                // A death adds to the denominator as well: the child was at risk when it entered
                // the segment.
                if (diedHere) emit.num(rec, k, num, value);
                emit.den(rec, k, den, value);
            }
        } else if (rec.palive >= outStillBirth && rec.palive <= outAbortion && pregnancy && inWindow) {
            // A gestation below 0 is unknown gestation, whatever code marks it.
            const int g = rec.pagedeath < 0 ? -99 : rec.pagedeath;
            emit.births(rec, rec.palive, g, w, value);
            // Weeks 0 to 40 keep their own row, row 41 gathers anything above 40, and row 42 takes
            // unknown gestation.
            const int row = g < 0 ? 42 : (g > 40 ? 41 : g);
            // A value with no group falls back to column 0, the total. The emitters add to column
            // 0 a second time just for columns from 1 up, so no loss is counted twice there.
            const int column = value >= 0 && value <= NumValues ? value : 0;
            emit.gest(rec, row, column, rec.palive - outStillBirth, w);
        }
    }
}

/// Contributions straight into the estimator's own tables: the plain pass of one replicate.
struct onevar::OwnTables {
    onevar& est;
    void num(const child&, int k, double amount, int value) { est.AddToNum(k, amount, value, est.NumValues); }
    void den(const child&, int k, double amount, int value) { est.AddToDenom(k, amount, value, est.NumValues); }
    void births(const child&, int outcome, int gest, double amount, int value) {
        est.AddBirths(outcome, gest, amount, value, est.NumValues);
    }
    void gest(const child&, int row, int column, int type, double amount) {
        est.DeathsByGestAge.at(row, column, type) += amount;
        if (column >= 1) est.DeathsByGestAge.at(row, 0, type) += amount;
    }
};

// Turns the filled tables into one entry of the list. The order matters: still birth rows 46 and
// 47 divide by the neonatal probabilities, ratios and inequity read ResArray, and the logs read
// all of these. The person-month method has no still birth step.
void onevar::finishPeriod(int year, std::vector<onevarresults>& list, int thisreplicate, bool pregnancy, bool personMonths) {
    const controlset& cs = state_.GlobalControlSet;
    if (personMonths) {
        OnePeriodCalcTD();
    } else {
        OnePeriodCalc();
        if (pregnancy) OnePeriodStillBirths();
    }
    OnePeriodExtraCalculations();
    OnePeriodLogTransform();
    list.emplace_back(year, thisreplicate, ResArray, LogResArray, RatioArray, LogRatioArray, Inequity,
                      RawStillBirthRates, LogStillBirthRates, cs);
}

// The plain pass for one window and one replicate: clear, walk, finish. It reads the replicate
// weights as they stand on the records.
void onevar::periodPass(const Window& win, int year, std::vector<onevarresults>& list, int thisreplicate,
                        bool Haspregnancy) {
    const controlset& cs = state_.GlobalControlSet;
    const bool pregnancy = Haspregnancy && hasPregnancyArrays_;
    ResetIntermediate(NumValues, cs);
    if (cs.bDecimalWealth)
        assignWealthNtilesInWindow(state_, win.dhs, win.calendarL, win.offset, win.width,
                                                cs.numCreatedWealthGroups);
    OwnTables own{*this};
    forEachContribution(win, pregnancy, true, own);
    finishPeriod(year, list, thisreplicate, pregnancy, false);
}

namespace {

/// Age segments of the person-month method: months 0..59, then years 5..19 (indices 60..74).
int tdLower(int k) { return k < 60 ? k : 12 * (k - 55); }
// The upper bound is excluded and equals the lower bound of the next segment. Index 59 covers
// month 59, index 60 covers months 60 to 71 and index 74 covers 228 to 239.
int tdUpper(int k) { return k < 60 ? k + 1 : 12 * (k - 54); }
/// The segment that holds age a in months (0 <= a < 240).
int tdSegment(double a) { return a < 60 ? static_cast<int>(a) : 55 + static_cast<int>(a / 12); }

}  // namespace

void onevar::BaseCalcTD(tDyntlist& Periods, int start, int endyear, int Interval, bool DHSYears,
                        bool IncludeFirstYear, int thisreplicate, bool /*Haspregnancy*/, bool /*ShowProgress*/) {
    // The tables have StopAt + 1 rows, so an estimator made for the other method has no rows for
    // these segments.
    if (StopAt < 74) throw std::logic_error("the estimator was not made for the person-month method");
    forEachPeriod(Periods, start, endyear, Interval, DHSYears, IncludeFirstYear,
                  [&](const Window& win, int year, std::vector<onevarresults>& list) {
                      periodPassTD(win, year, list, thisreplicate);
                  });
}

// Gives each live-born child's months lived inside the window to the segments in which they were
// lived, and its death, if any, to one segment. Take a birth at 1195.5, a window from 1201 to 1261
// and a survivor interviewed at 1260: ages 5.5 to 64.5 count, which is 0.5 month in segment 5, one
// month in each of segments 6 to 59, and 4.5 months in segment 60.
template <class Emit>
void onevar::forEachContributionTD(const Window& win, bool replicateWeights, Emit& emit) {
    const double W = win.width;
    double L = 0, U = 0;
    if (!win.dhs) {
        L = win.calendarL;
        U = L + W;
    }
    for (const child& rec : state_.AllChildren) {
        if (rec.palive != outDead && rec.palive != outAlive) continue;  // pregnancy losses
        const double w = replicateWeights ? rec.preplicw : rec.pweight;
        if (w == 0) continue;
        if (win.dhs) {
            L = rec.ptof - win.offset - W;
            U = L + W;
        }
        const bool dead = rec.palive == outDead;
        // Written as a negation so that an age that is not a number is dropped along with the
        // negative ones.
        if (dead && !(rec.pdecAgeD >= 0)) continue;  // a death without its age
        // Computed for survivors too, but its value is used just for deaths.
        const double D = ageAtDeathInMonths(rec.pdecAgeD, isDHSExtra);
        // From here the window is expressed in the child's own age. A0 is negative when the child
        // was born after the window opened, which is why startAge is floored at 0.
        const double A0 = L - rec.pdecBirth;
        const double A1 = U - rec.pdecBirth;
        // A survivor is observed up to the interview, not to the end of a later window.
        const double lived = dead ? D : rec.ptof - rec.pdecBirth;
        // The cap of 240 months is the end of segment 74. As the loop runs when startAge is below
        // this, its first index cannot pass 74.
        const double endAge = std::min({240.0, A1, lived});
        const double startAge = std::max(0.0, A0);
        const int value = rec.pfactor;
        if (endAge > startAge)
            for (int k = tdSegment(startAge); k <= 74; ++k) {
                const double m = tdLower(k), o = tdUpper(k);
                // Segments are in rising order, so once one starts at or after the end of
                // observation no later one can hold exposure.
                if (m >= endAge) break;
                const double S = std::max(m, A0);
                const double E = std::min({o, A1, lived});
                if (E > S) emit.den(rec, k, (E - S) * w, value);
            }
        // The death belongs to the window that contains its date, start included and end excluded,
        // so a death on the border of two adjoining windows counts in one of them.
        if (dead && D < 240 && A0 <= D && D < A1) emit.num(rec, tdSegment(D), w, value);
    }
}

void onevar::periodPassTD(const Window& win, int year, std::vector<onevarresults>& list, int thisreplicate) {
    const controlset& cs = state_.GlobalControlSet;
    ResetIntermediate(NumValues, cs);
    if (cs.bDecimalWealth)
        assignWealthNtilesInWindow(state_, win.dhs, win.calendarL, win.offset, win.width,
                                                cs.numCreatedWealthGroups);
    OwnTables own{*this};
    forEachContributionTD(win, true, own);
    finishPeriod(year, list, thisreplicate, false, true);
}

// Turns deaths per month lived into a probability for each segment, then chains the survival of
// the segments. Both ends of a range belong to it: 0 to 11 is the first year, 60 to 64 are the
// years of age 5 to 9.
void onevar::OnePeriodCalcTD() {
    auto& P = ProbSurv;
    for (int i = 0; i <= NumValues; ++i) {
        for (int j = 0; j <= 74; ++j) {
            const double d = Denominators(j, i);
            // A segment without exposure gets rate 0 rather than a division by zero.
            const double rate = std::fabs(d) <= kZero ? 0.0 : Numerators(j, i) / d;
            P[static_cast<std::size_t>(j)] = 1 - probabilityFromRate(j, rate);
        }
        auto SP = [&P](int a, int b) { return survivalProduct(a, b, P); };
        ResArray(Neonatal, i) = 1 - P[0];
        // Built from months 1 to 11 alone, so it is conditional on surviving month 0.
        // OnePeriodCalc instead takes first-year minus neonatal mortality. With survival 0.97 in
        // month 0 and 0.98 over the rest, the two forms give 0.02 and 0.0194.
        ResArray(PostNeoNatal, i) = 1 - SP(1, 11);
        ResArray(m1q0, i) = 1 - SP(0, 11);
        ResArray(m2q0, i) = 1 - SP(0, 23);
        ResArray(m3q0, i) = 1 - SP(0, 35);
        ResArray(m4q0, i) = 1 - SP(0, 47);
        ResArray(m5q0, i) = 1 - SP(0, 59);
        ResArray(m4q1, i) = 1 - SP(12, 59);
        // Segment 0 spans the whole first month, so this method cannot split it. The zeros also
        // get no logarithm, since the log step asks for a value above 0.
        ResArray(mENMR, i) = 0;
        ResArray(mLNMR, i) = 0;
        ResArray(m5q5, i) = 1 - SP(60, 64);
        ResArray(m10q5, i) = 1 - SP(60, 69);
        ResArray(m5q15, i) = 1 - SP(70, 74);
        ResArray(m3q15, i) = 1 - SP(70, 72);
        ResArray(m15q5, i) = 1 - SP(60, 74);
    }
}

// Chains segment survival into probabilities of dying: survivals of 0.97 and 0.98 in a row give 1
// - 0.9506 = 0.0494.
void onevar::OnePeriodCalc() {
    const controlset& cs = state_.GlobalControlSet;
    auto& P = ProbSurv;
    for (int i = 0; i <= NumValues; ++i) {
        for (int j = 1; j <= StopAt && j < static_cast<int>(P.size()); ++j) {
            const double d = Denominators(j, i);
            // An empty segment gets survival 1, the neutral factor, so it leaves the products
            // unchanged instead of making them undefined.
            P[static_cast<std::size_t>(j)] = std::fabs(d) <= kZero ? 1.0 : 1.0 - Numerators(j, i) / d;
        }
        auto product = [&P](int from, int to) {
            double p = P[static_cast<std::size_t>(from)];
            for (int j = from + 1; j <= to; ++j) p *= P[static_cast<std::size_t>(j)];
            return p;
        };
        ResArray(m1q0, i) = 1 - product(1, 4);
        ResArray(Neonatal, i) = 1 - P[1];
        ResArray(m2q0, i) = 1 - product(1, 5);
        ResArray(m3q0, i) = 1 - product(1, 6);
        ResArray(m4q0, i) = 1 - product(1, 7);
        ResArray(m5q0, i) = 1 - product(1, 8);
        ResArray(m4q1, i) = 1 - product(5, 8);
        // Entries of P above StopAt are not refreshed by the loop above, so they must not enter a
        // product.
        if (StopAt >= 23) {
            ResArray(m5q5, i) = 1 - product(9, 13);
            ResArray(m10q5, i) = 1 - product(14, 18);
            ResArray(m5q15, i) = 1 - product(19, 23);
            ResArray(m3q15, i) = 1 - product(19, 21);
            ResArray(m15q5, i) = 1 - product(9, 23);
        }
        if (isDHSExtra && StopAt >= 25) {
            ResArray(mENMR, i) = 1 - P[24];
            // Has to come before the late neonatal and post-neonatal lines below, because both
            // subtract from or by this value and must use the same definition of neonatal.
            if (cs.NeonatalType == neoCohort) ResArray(Neonatal, i) = 1 - P[25];
            // Late neonatal is what remains after the early part: 0.030 - 0.022 = 0.008.
            ResArray(mLNMR, i) = ResArray(Neonatal, i) - ResArray(mENMR, i);
        }
        ResArray(PostNeoNatal, i) = ResArray(m1q0, i) - ResArray(Neonatal, i);
    }
}

// Depending on CalcWay, compares two groups and parts of the total, or the two ends of the wealth
// scale. With another setting the tables keep their reset values.
void onevar::OnePeriodExtraCalculations() {
    const controlset& cs = state_.GlobalControlSet;
    auto q = [this](int row, int value) { return ResArray.at(row, value); };
    // A comparison with a not-a-number passes, so the test is written as "not <= 0".
    auto positive = [](double x) { return !(x <= 0); };
    if (CalcWay == RatioCalculation) {
        // Divides the top group's probability by the bottom group's. A bottom of zero gives
        // UndefinedRatio, the marker the log step checks for.
        auto groupRatio = [&](int index, int row) {
            const double bottom = q(row, BottomValue);
            RatioArray[static_cast<std::size_t>(index)] =
                positive(bottom) ? q(row, TopValue) / bottom : UndefinedRatio;
        };
        groupRatio(0, Neonatal);
        groupRatio(1, m1q0);
        groupRatio(2, m5q0);
        groupRatio(3, m4q1);
        if (cs.bIsDHSextra) {
            groupRatio(4, mENMR);
            groupRatio(5, mLNMR);
        }
        // Entries 6 to 9 are shares within one column: one probability as a part of a wider one,
        // such as 0.02 / 0.05 = 0.4.
        const int t = TotalValue;
        RatioArray[6] = positive(q(m1q0, t)) && positive(q(m5q0, t)) ? q(Neonatal, t) / q(m1q0, t) : UndefinedRatio;
        RatioArray[7] = positive(q(m5q0, t)) && positive(q(Neonatal, t)) ? q(Neonatal, t) / q(m5q0, t) : UndefinedRatio;
        RatioArray[8] = positive(q(m5q0, t)) && positive(q(m1q0, t)) ? q(m1q0, t) / q(m5q0, t) : UndefinedRatio;
        if (isDHSExtra) RatioArray[9] = positive(q(Neonatal, t)) ? q(mENMR, t) / q(Neonatal, t) : UndefinedRatio;
    } else if (CalcWay == WealthCalculation) {
        const int n = NumValues;
        for (int r = 1; r <= NumProbabilityRows; ++r) {
            // Group 1 is the low end, group n the high end and column 0 the total. With 0.08, 0.03
            // and 0.05 the difference is 0.05, the standardised difference 1, the ratio 2.67, the
            // attributable risk 0.02 and ARPercent 0.4, a fraction and not 40.
            const long double low = q(r, 1), high = q(r, n), total = q(r, 0);
            auto& col = Inequity;
            const std::size_t i = static_cast<std::size_t>(r - 1);
            col[LowHiDiff][i] = static_cast<double>(low - high);
            col[LowHiDiffSt][i] = static_cast<double>(safeDivide(low - high, total, NoValue));
            col[LowHighRatio][i] = static_cast<double>(safeDivide(low, high, NoValue));
            col[AttriRisk][i] = static_cast<double>(total - high);
            col[ARPercent][i] = static_cast<double>(safeDivide(total - high, total, NoValue));
        }
    }
}

// Fills the log tables from values already computed, so it has to be the last step before the
// result is stored.
void onevar::OnePeriodLogTransform() {
    if (!DoLog) return;
    const controlset& cs = state_.GlobalControlSet;
    // A logarithm that comes out infinite or not a number is a failed one: its entry keeps the
    // missing marker the period started with.
    auto setLog = [](double& entry, double value) {
        if (std::isfinite(value)) entry = value;
    };
    if (CalcWay == RatioCalculation) {
        // A ratio outside the range of its log keeps its plain value; only the log is missing.
        for (std::size_t i = 0; i <= 3; ++i) {
            const double r = RatioArray[i];
            // A value that is not a number is let through here, but its log is not finite either,
            // so setLog leaves the marker in place.
            if (std::isnan(r) || (r > 0 && r < 20)) setLog(LogRatioArray[i], std::log(r));
        }
        // These two ratios have no upper limit, so the undefined marker must be excluded by name.
        if (cs.bIsDHSextra)
            for (std::size_t i = 4; i <= 5; ++i)
                if (RatioArray[i] > 0 && RatioArray[i] != UndefinedRatio)
                    setLog(LogRatioArray[i], std::log(RatioArray[i]));
        const int t = TotalValue;
        // The log of part over rest is the logit of the share, whatever DoLogit says. A part of
        // 0.02 in a whole of 0.05 gives log(0.02 / 0.03), about -0.405. A part of 0 gives an
        // infinite log, which setLog rejects.
        auto share = [&](std::size_t index, int partRow, int wholeRow) {
            const double part = ResArray.at(partRow, t), rest = ResArray.at(wholeRow, t) - part;
            if (rest > 0 && RatioArray[index] != UndefinedRatio) setLog(LogRatioArray[index], std::log(part / rest));
        };
        share(6, Neonatal, m1q0);
        share(7, Neonatal, m5q0);
        share(8, m1q0, m5q0);
        if (isDHSExtra) share(9, mENMR, Neonatal);
    }
    for (int v = 0; v <= NumValues; ++v)
        for (int r = 1; r <= NumProbabilityRows; ++r) {
            const double q = ResArray(r, v);
            // The upper test keeps the missing marker itself from being transformed. With the
            // logit, a probability of 1 or more yields an infinite value or none, and the entry
            // stays missing.
            if (std::isnan(q) || (q > 0 && q < NoValue))
                setLog(LogResArray(r, v), DoLogit ? std::log(q / (1 - q)) : std::log(q));
        }
}

// Needs the outcome counts from the walk and the neonatal results of OnePeriodCalc. An empty
// column leads to divisions by zero, whose results the log part below passes over.
void onevar::OnePeriodStillBirths() {
    auto& bc = BirthCounts;
    auto& bc22 = BirthCounts22;
    auto& bc28 = BirthCounts28;
    auto& rate = RawStillBirthRates;
    for (int v = 0; v <= NumValues; ++v) {
        for (Table2* counts : {&bc, &bc22, &bc28}) {
            Table2& c = *counts;
            // Rows 5 to 7 are the denominators of the rates below, so they are summed first, and
            // for each of the three gestation limits.
            c(5, v) = c(0, v) + c(1, v) + c(2, v) + c(3, v) + c(4, v);
            c(6, v) = c(0, v) + c(1, v) + c(2, v);
            c(7, v) = c(0, v) + c(1, v) + c(2, v) + c(3, v);
        }
        // Each week's rate is taken over the births not yet ended by an earlier still birth.
        double R = bc22(6, v);
        // With 1000 births at the start, 4 still births in week 22 and 5 in week 23, the rates are
        // 4 / 1000 and then 5 / 996. Rows 41 and 42, over 40 weeks and unknown gestation, come
        // last. Losses before week 22 are not in bc22, so they need no subtraction.
        for (int w = 22; w <= 42; ++w) {
            const double deaths = DeathsByGestAge(w, v, 0);
            rate(w, v, 0) = deaths / R;
            R -= deaths;
        }
        rate(43, v, 0) = bc22(2, v) / bc22(6, v);
        // The difference leaves the losses with a known gestation below 22 weeks; row 44 below
        // takes the same outcome without that limit.
        rate(43, v, 1) = (bc(3, v) - bc22(3, v)) / bc(7, v);
        rate(43, v, 2) = bc(4, v) / bc(5, v);
        rate(44, v, 0) = bc28(2, v) / bc28(6, v);
        rate(44, v, 1) = bc(3, v) / bc(7, v);
        // Subtracting the 28-week count from the 22-week count leaves the still births of weeks 22
        // to 27, since unknown gestations are in both and cancel.
        rate(45, v, 0) = (bc22(2, v) - bc28(2, v)) / bc22(6, v);
        // A ratio of two rates, not a probability: it can exceed 1, and its logit then fails and
        // stays missing.
        rate(46, v, 0) = rate(44, v, 0) / ResArray(Neonatal, v);
        if (isDHSExtra) rate(47, v, 0) = rate(44, v, 0) / ResArray(mENMR, v);
    }
    if (!DoLog) return;
    // Rows 22 to 27, the weekly rates before week 28, get no logarithm.
    for (int row = 28; row <= 47; ++row)
        for (int v = 0; v <= NumValues; ++v)
            for (int type = 0; type < NumOutcomeTypes; ++type) {
                const double x = rate(row, v, type);
                // The negated test also skips a rate that is not a number, such as 0 / 0.
                if (!(x > kStillBirthLogTolerance)) continue;
                const double value = DoLogit ? std::log(x / (1 - x)) : std::log(x);
                if (std::isfinite(value)) LogStillBirthRates(row, v, type) = value;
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

// The flat-vector form of AddToNum: rows lie one after another with cols cells each, and the first
// cell of a row is the total.
void addTo(std::vector<double>& cells, int cols, int row, int value, int nv, double amount) {
    cells[static_cast<std::size_t>(row * cols)] += amount;
    if (value >= 1 && value <= nv) cells[static_cast<std::size_t>(row * cols + value)] += amount;
}

}  // namespace

// An emitter like OwnTables, but with a separate set of tables for each cluster entry. Each call
// adds the weighted amount to sums and 1 to the same cell of counts.
struct onevar::ClusterSums {
    onevar& est;
    PassSums shape;                      // all cells zero
    std::vector<PassSums> sums, counts;  // by cluster entry
    int cols;
    ClusterSums(onevar& e, int entries) : est(e), cols(e.NumValues + 1) {
        // Sizes are taken from the estimator's own tables because replicatesOfWindow later assigns
        // these vectors straight to them.
        shape.num.assign(est.Numerators.raw().size(), 0);
        shape.den.assign(est.Denominators.raw().size(), 0);
        shape.bc.assign(est.BirthCounts.raw().size(), 0);
        shape.bc22 = shape.bc28 = shape.bc;
        shape.gest.assign(est.DeathsByGestAge.raw().size(), 0);
        sums.assign(static_cast<std::size_t>(entries), shape);
        counts = sums;
    }
    // Checks the entry before it is used, as the vectors are then indexed without a range check.
    std::size_t entry(const child& rec) const {
        if (rec.pClusterEntry < 0 || rec.pClusterEntry >= static_cast<int>(sums.size()))
            throw std::logic_error("a record has no cluster entry");
        return static_cast<std::size_t>(rec.pClusterEntry);
    }
    void num(const child& rec, int k, double amount, int value) {
        const std::size_t e = entry(rec);
        addTo(sums[e].num, cols, k, value, est.NumValues, amount);
        addTo(counts[e].num, cols, k, value, est.NumValues, 1);
    }
    void den(const child& rec, int k, double amount, int value) {
        const std::size_t e = entry(rec);
        addTo(sums[e].den, cols, k, value, est.NumValues, amount);
        addTo(counts[e].den, cols, k, value, est.NumValues, 1);
    }
    void births(const child& rec, int outcome, int gest, double amount, int value) {
        const std::size_t e = entry(rec);
        // As addBirthsInto: a live birth always counts, a loss from 22 (28) weeks on or unknown.
        const bool unknown = gest < 0;
        // These conditions must stay the same as in addBirthsInto, or the replicates would differ
        // from the plain pass.
        const bool counts22 = gest >= 22 || unknown || outcome < 2;
        const bool counts28 = gest >= 28 || unknown || outcome < 2;
        for (auto [target, x] : {std::pair{&sums[e], amount}, std::pair{&counts[e], 1.0}}) {
            addTo(target->bc, cols, outcome, value, est.NumValues, x);
            if (counts22) addTo(target->bc22, cols, outcome, value, est.NumValues, x);
            if (counts28) addTo(target->bc28, cols, outcome, value, est.NumValues, x);
        }
    }
    void gest(const child& rec, int row, int column, int type, double amount) {
        const std::size_t e = entry(rec);
        const std::size_t depth = NumOutcomeTypes;
        // Position in a flat three-way table, with the outcome type running fastest. With 4
        // columns and 3 types, row 2, column 1, type 2 is (2 * 4 + 1) * 3 + 2 = 29.
        auto at = [&](int c) { return (static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c)) * depth + static_cast<std::size_t>(type); };
        sums[e].gest[at(column)] += amount;
        counts[e].gest[at(column)] += 1;
        if (column >= 1) {
            sums[e].gest[at(0)] += amount;
            counts[e].gest[at(0)] += 1;
        }
    }
};

// Reads the records once with their full weights, then derives each replicate by arithmetic on the
// sums. For each window it appends the full sample as replicate 0 and then replicate e + 1 for the
// deletion of cluster e, in list order.
void onevar::replicatesOfWindow(const Window& win, int year, std::vector<onevarresults>& list, bool pregnancy,
                                bool personMonths, const tClusterStratum& clusters, bool stratified,
                                const std::function<void()>& replicateDone) {
    auto done = [&replicateDone] {
        if (replicateDone) replicateDone();
    };
    const controlset& cs = state_.GlobalControlSet;
    // Done once per window, before the walk; all replicates share it, including those that fall
    // back to the plain pass.
    if (cs.bDecimalWealth)
        assignWealthNtilesInWindow(state_, win.dhs, win.calendarL, win.offset, win.width,
                                                cs.numCreatedWealthGroups);
    const int E = clusters.size();
    // The full sample and one replicate per cluster: grown in steps, the list's moves would
    // touch fresh memory again at every step.
    list.reserve(list.size() + static_cast<std::size_t>(E) + 1);
    ClusterSums partial(*this, E);
    if (personMonths)
        forEachContributionTD(win, false, partial);
    else
        forEachContribution(win, pregnancy, false, partial);

    // Totals of the sample and of every stratum.
    int groups = 0;
    // Group numbers index groupSums directly, so its size is the highest number plus one.
    for (const Tclusters& c : clusters.pClusterList) groups = std::max(groups, c.pStratumGroup + 1);
    PassSums total = partial.shape, totalCount = partial.shape;
    std::vector<PassSums> groupSums(static_cast<std::size_t>(groups), partial.shape);
    // Lists the six tables in a fixed order, so that one index means the same table in every set.
    auto fields = [](PassSums& p) {
        return std::array<std::vector<double>*, 6>{&p.num, &p.den, &p.bc, &p.bc22, &p.bc28, &p.gest};
    };
    for (int e = 0; e < E; ++e) {
        auto from = fields(partial.sums[static_cast<std::size_t>(e)]);
        auto fromCount = fields(partial.counts[static_cast<std::size_t>(e)]);
        auto to = fields(total);
        auto toCount = fields(totalCount);
        auto toGroup = fields(groupSums[static_cast<std::size_t>(clusters.pClusterList[static_cast<std::size_t>(e)].pStratumGroup)]);
        for (std::size_t f = 0; f < 6; ++f)
            for (std::size_t i = 0; i < from[f]->size(); ++i) {
                (*to[f])[i] += (*from[f])[i];
                (*toCount[f])[i] += (*fromCount[f])[i];
                (*toGroup[f])[i] += (*from[f])[i];
            }
    }

    // Puts a set of sums where the finishing steps expect them. The reset comes first because it
    // also clears the probabilities, ratios and logs left by the previous replicate.
    auto load = [this](PassSums& sums) {
        ResetIntermediate(NumValues, state_.GlobalControlSet);
        Numerators.raw() = sums.num;
        Denominators.raw() = sums.den;
        if (hasPregnancyArrays_) {
            BirthCounts.raw() = sums.bc;
            BirthCounts22.raw() = sums.bc22;
            BirthCounts28.raw() = sums.bc28;
            DeathsByGestAge.raw() = sums.gest;
        }
    };
    load(total);
    finishPeriod(year, list, 0, pregnancy, personMonths);
    done();

    // Copied for its shape; each cell is overwritten for every cluster that takes the arithmetic
    // route.
    PassSums replicate = total;
    for (int e = 0; e < E; ++e) {
        const Tclusters& deleted = clusters.pClusterList[static_cast<std::size_t>(e)];
        // An infinite or undefined factor times a zero difference is not a number, which would
        // spread to cells the stratum does not touch.
        if (!std::isfinite(deleted.padjustment)) {
            // A factor the sums cannot carry: this replicate takes the plain pass.
            SetReplicateWeights(state_, e, cs);
            ResetIntermediate(NumValues, cs);
            OwnTables own{*this};
            if (personMonths)
                forEachContributionTD(win, true, own);
            else
                forEachContribution(win, pregnancy, true, own);
            finishPeriod(year, list, e + 1, pregnancy, personMonths);
            done();
            continue;
        }
        // With a total of 100, a cluster sum of 10, a stratum sum of 40 and a factor of 1.5, the
        // cell becomes 100 - 10 + 0.5 * (40 - 10) = 105. Without stratified variance it is 90.
        const double a = stratified ? deleted.padjustment - 1 : 0;
        auto T = fields(total), TC = fields(totalCount), R = fields(replicate);
        auto P = fields(partial.sums[static_cast<std::size_t>(e)]);
        auto PC = fields(partial.counts[static_cast<std::size_t>(e)]);
        auto G = fields(groupSums[static_cast<std::size_t>(deleted.pStratumGroup)]);
        for (std::size_t f = 0; f < 6; ++f)
            for (std::size_t i = 0; i < T[f]->size(); ++i) {
                // Counts are whole numbers, so this difference is exact. The weighted sums may
                // leave a tiny rounding remainder instead of 0, which would look like a real death
                // or exposure and could even receive a logarithm.
                const double left = (*TC[f])[i] - (*PC[f])[i];
                (*R[f])[i] = left == 0 ? 0 : (*T[f])[i] - (*P[f])[i] + a * ((*G[f])[i] - (*P[f])[i]);
            }
        load(replicate);
        finishPeriod(year, list, e + 1, pregnancy, personMonths);
        done();
    }
}

// Covers the full sample and all cluster deletions for each period of the grid, where BaseCalc and
// BaseCalcTD handle one replicate per call. The table size picks the method, and the pregnancy
// part is off for person-months.
void onevar::AllReplicatesCalc(tDyntlist& Periods, int start, int endyear, int Interval, bool DHSYears,
                               bool IncludeFirstYear, bool Haspregnancy, const tClusterStratum& clusters,
                               bool stratified, const std::function<void()>& replicateDone) {
    const bool personMonths = StopAt >= 74;
    const bool pregnancy = !personMonths && Haspregnancy && hasPregnancyArrays_;
    forEachPeriod(Periods, start, endyear, Interval, DHSYears, IncludeFirstYear,
                  [&](const Window& win, int year, std::vector<onevarresults>& list) {
                      replicatesOfWindow(win, year, list, pregnancy, personMonths, clusters, stratified,
                                         replicateDone);
                  });
}

// The counterpart of CandidateCalc for all replicates: the same window and the same slot 1. The
// empty function at the end means no progress is reported.
void onevar::CandidateAllReplicates(tDyntlist& Periods, int start, int end, int Interval, bool DHSYears,
                                    int lastYear, bool Haspregnancy, const tClusterStratum& clusters,
                                    bool stratified) {
    if (Periods.size() < 2) Periods.resize(2);
    const bool personMonths = StopAt >= 74;
    const Window win{DHSYears, (start - 1900) * 12 + 1, checkedMul(12, Interval), 12 * (lastYear - end)};
    replicatesOfWindow(win, start, Periods[1], !personMonths && Haspregnancy && hasPregnancyArrays_, personMonths,
                       clusters, stratified, {});
}

}  // namespace kestrum
