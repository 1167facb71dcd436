// The synthetic survey generator: clusters, households and births drawn from one seeded
// std::mt19937_64, deaths drawn exactly from piecewise-constant hazards in continuous time,
// the exact probabilities those hazards imply, and the survey's way into a RunState and a file.
#include "surveygen.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>

#include "core/RunState.h"
#include "core/Clusters.h"
#include "core/WealthGroups.h"
#include "core/DirectRun.h"

namespace kestrum::surveygen {

namespace {

// This is 30.4375 days; it turns a fraction of a month into days when a death in the first month
// of life is recorded by day.
constexpr double kDaysPerMonth = 365.25 / 12;

/// Our own transforms of the engine's 64-bit words, so every platform draws the same numbers.
class Random {
public:
    // The draws form one sequence from the seed, so adding, dropping or reordering a draw changes
    // what comes after it.
    explicit Random(std::uint64_t seed) : engine_(seed) {}

    /// [0, 1) with 53 random bits.
    double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
    /// (0, 1): safe to take the log of.
    double open() { return (static_cast<double>(engine_() >> 11) + 0.5) * 0x1.0p-53; }
    /// 0 .. n-1.
    int below(int n) { return std::min(n - 1, static_cast<int>(uniform() * n)); }
    // Inverse transform of a uniform draw. The rate must be above zero, which drawDeathAge checks
    // before it calls; open() keeps the logarithm finite.
    double exponential(double rate) { return -std::log(open()) / rate; }
    /// Box-Muller; the second value of each pair is kept for the next call.
    double normal() {
        // Returning the spare takes no word from the engine, so normal() uses two words on one
        // call and none on the next.
        if (haveSpare_) {
            haveSpare_ = false;
            return spare_;
        }
        // open() and not uniform() here, because a zero would make the radius infinite.
        const double r = std::sqrt(-2 * std::log(open()));
        const double a = 2 * 3.14159265358979323846 * uniform();
        spare_ = r * std::sin(a);
        haveSpare_ = true;
        return r * std::cos(a);
    }

private:
    std::mt19937_64 engine_;
    // Holds a value only while haveSpare_ is true.
    double spare_ = 0;
    bool haveSpare_ = false;
};

// The scale is the reciprocal of the step, so 1e4 keeps four decimals. Weights and scores are
// rounded to the same decimals writeCsv prints, so memory and file agree.
double roundTo(double x, double scale) { return std::round(x * scale) / scale; }

// The births of one household share its interview, weight and score. The quintile stays 0 until
// assignQuintiles has run. generateSurvey fills the struct by position, so the order of the fields
// matters.
struct Household {
    int cluster, stratum, number, interview, residence, births, quintile = 0;
    double weight, score;
};

/// Exact age at death in months under piecewise-constant hazards: one exponential draw per
/// segment, by memorylessness, until one falls inside its segment.
double drawDeathAge(Random& rng, const MortalityModel& m, double multiplier) {
    // The segment bounds are indexed from 1 and the hazards from 0, hence k for the one and k - 1
    // for the other.
    for (int k = 1; k <= NumHazardSegments; ++k) {
        const double lower = SegmentLower[static_cast<std::size_t>(k)];
        const double upper = SegmentUpper[static_cast<std::size_t>(k)];
        const double rate = m.monthlyHazard[static_cast<std::size_t>(k - 1)] * multiplier;
        // With no hazard nobody dies in this segment; skipping it also keeps a zero rate out of
        // the division in exponential().
        if (rate <= 0) continue;
        const double t = lower + rng.exponential(rate);
        // A draw past the upper bound means survival through the segment. In a segment from 1 to 3
        // months, a draw of 2.5 gives 3.5, which is dropped, and the next segment starts afresh at
        // its own lower bound.
        if (t < upper) return t;
    }
    // Past the last boundary the last segment's hazard goes on without end. If it is zero the age
    // is infinite, which generateSurvey's comparison with the interview reads as alive.
    const double last = m.monthlyHazard.back() * multiplier;
    if (last <= 0) return std::numeric_limits<double>::infinity();
    return SegmentUpper.back() + rng.exponential(last);
}

// Runs before the first draw, so a design that fails here yields no partial survey.
void validate(const SurveyDesign& s) {
    if (s.strata < 1 || s.clusters < 2 * s.strata)
        throw std::invalid_argument("every stratum needs at least two clusters");
    if (s.fieldworkMonths < 1) throw std::invalid_argument("fieldwork lasts at least one month");
    if (s.historyYears < 1) throw std::invalid_argument("the history goes back at least one year");
    // Written as a negated comparison so that NaN is rejected too, as in the next check.
    if (!(s.birthsPerCluster >= 1)) throw std::invalid_argument("at least one birth per cluster");
    // A weightLogSD of zero is allowed and gives every cluster the weight 1.
    if (!(s.birthDensityYears > 0) || !(s.boysPer100Girls > 0) || !(s.weightLogSD >= 0))
        throw std::invalid_argument("birth density scale and sex ratio must be positive");
    // Dates are month codes counted from the start of 1900, and births reach back historyYears
    // from the interview, so this keeps birth dates positive.
    if (s.interviewStart - 12 * s.historyYears < 2)
        throw std::invalid_argument("the history reaches back before 1900");
}

/// Quintiles cut at equal birth counts along the score (ties in household order), so each
/// holds close to a fifth of the births.
void assignQuintiles(std::vector<Household>& households, int totalBirths) {
    // Indices are sorted instead of the households, which stay in cluster order for the records
    // built from them later.
    std::vector<std::size_t> order(households.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return households[a].score < households[b].score;
    });
    long before = 0;
    for (std::size_t i : order) {
        Household& h = households[i];
        // The household is placed by the midpoint of its births and is never split between
        // quintiles. With 10 births in all, 4 before it and 2 of its own, the midpoint is 0.5,
        // which gives 2.5, cut to 2, plus 1: quintile 3.
        const double middle = (before + h.births / 2.0) / totalBirths;
        h.quintile = std::min(5, static_cast<int>(middle * 5) + 1);
        before += h.births;
    }
}

// std::to_chars ignores the locale, so the decimal mark is a point and cannot be mistaken for a
// field separator.
std::string formatFixed(double x, int decimals) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

}  // namespace

// The two effects multiply. Zero, which trueProbability takes to mean all groups, is refused here,
// so callers must pass one definite sex and quintile.
double MortalityModel::multiplier(int sex, int quintile) const {
    if (sex < 1 || sex > 2 || quintile < 1 || quintile > 5)
        throw std::invalid_argument("sex is 1 or 2 and quintile 1 to 5");
    return (sex == 1 ? maleMultiplier : femaleMultiplier) *
           quintileMultiplier[static_cast<std::size_t>(quintile - 1)];
}

// Works in two passes over one random stream: first clusters and households, then, once the
// quintiles are known, the births and deaths of each household in turn.
GeneratedSurvey generateSurvey(const SurveyDesign& design) {
    validate(design);
    Random rng(design.seed);
    const int lastMonth = design.interviewStart + design.fieldworkMonths - 1;

    // Clusters and households first: the quintiles need every household's score.
    std::vector<Household> households;
    int totalBirths = 0;
    for (int c = 1; c <= design.clusters; ++c) {
        // Spreads clusters over strata in consecutive blocks. With 7 clusters and 3 strata the
        // blocks hold 3, 2 and 2, so the minimum of two that validate asks for is kept.
        const int stratum = static_cast<int>(static_cast<long>(c - 1) * design.strata / design.clusters) + 1;
        const int residence = rng.uniform() < design.urbanShare ? 1 : 2;
        const double sd = design.weightLogSD;
        // Subtracting half the variance gives the log-normal weight a mean of 1. The lower limit
        // keeps a tiny weight from rounding to zero.
        const double weight = std::max(1e-6, roundTo(std::exp(sd * rng.normal() - sd * sd / 2), 1e6));
        const int month = design.interviewStart + rng.below(design.fieldworkMonths);
        // Drawn once per cluster and added to each of its households' scores, so households in a
        // cluster resemble each other in wealth.
        const double effect = (residence == 1 ? design.urbanWealthMean : design.ruralWealthMean) +
                              design.clusterWealthSD * rng.normal();
        // Between half and one and a half times the mean: a mean of 20 gives 10 to 30 births. At
        // least one, so no cluster is empty.
        int remaining = std::max(1, static_cast<int>(std::lround(design.birthsPerCluster * (0.5 + rng.uniform()))));
        for (int number = 1; remaining > 0; ++number) {
            // One to six births, cut to what the cluster has left, so the last household may be
            // smaller than its draw.
            const int births = std::min(remaining, 1 + rng.below(6));
            remaining -= births;
            int interview = month;
            // Some households of a cluster are visited a month later (earlier in the last
            // fieldwork month), as call-backs are.
            if (design.fieldworkMonths > 1 && rng.uniform() < 0.2) interview = month < lastMonth ? month + 1 : month - 1;
            const double score = roundTo(effect + design.householdWealthSD * rng.normal(), 1e4);
            households.push_back({c, stratum, number, interview, residence, births, 0, weight, score});
            totalBirths += births;
        }
    }
    // Must come before the births are drawn: the death hazard depends on the quintile, and
    // multiplier() throws on the initial 0.
    assignQuintiles(households, totalBirths);

    GeneratedSurvey out;
    out.settings = design;
    out.records.reserve(static_cast<std::size_t>(totalBirths));
    out.firstInterview = std::numeric_limits<int>::max();
    const double depth = design.historyYears;
    const double tau = design.birthDensityYears;
    // Boys per 100 girls becomes a share of all births: 105 gives 105 / 205, about 0.512.
    const double pMale = design.boysPer100Girls / (100 + design.boysPer100Girls);
    for (const Household& h : households) {
        // The exact moment within the interview month, shared by the household's births, so that
        // deaths can be compared with it in continuous time.
        const double interviewAt = h.interview + rng.uniform();
        char caseid[32];
        std::snprintf(caseid, sizeof caseid, "%04d %03d 01", h.cluster, h.number);
        // Marks where this household's records begin, so the sort and the numbering below leave
        // earlier households alone.
        const std::size_t first = out.records.size();
        for (int b = 0; b < h.births; ++b) {
            // Years before the interview: exponential truncated at the history depth.
            const double years = -tau * std::log(1 - rng.uniform() * (1 - std::exp(-depth / tau)));
            const int dob = static_cast<int>(std::floor(interviewAt - 12 * years));
            // A birth in the interview month must precede the interview. With the interview at
            // 1300.4, a birth in month 1300 falls between 1300 and 1300.4, while one in month 1298
            // may take the whole month.
            const double monthEnd = std::min(dob + 1.0, interviewAt);
            const double bornAt = dob + rng.uniform() * (monthEnd - dob);
            const int sex = rng.uniform() < pMale ? 1 : 2;
            const double age = drawDeathAge(rng, design.mortality, design.mortality.multiplier(sex, h.quintile));

            SurveyRecord r;
            r.caseid = caseid;
            r.cluster = h.cluster;
            r.household = h.number;
            r.stratum = h.stratum;
            r.weight = h.weight;
            r.interview = h.interview;
            r.residence = h.residence;
            r.quintile = h.quintile;
            r.wealthScore = h.score;
            r.dob = dob;
            r.sex = sex;
            // A death after the interview is not observed, so the child counts as alive.
            r.alive = !(bornAt + age < interviewAt);
            const double lossShare = design.stillBirthShare + design.miscarriageShare + design.abortionShare;
            // Drawn only for pregnancy histories, so other surveys keep their random stream.
            if (lossShare > 0) {
                // One draw picks the kind of outcome against running totals. With shares 0.02,
                // 0.10 and 0.05, u = 0.08 is a miscarriage, and u of 0.17 or more leaves a live
                // birth. Both numbers are drawn in either case.
                const double u = rng.uniform();
                const double weeks = rng.uniform();
                if (u < design.stillBirthShare) {
                    r.loss = StillBirth;
                    // A tenth of stillbirths get -99 for an unknown duration. The rest are
                    // rescaled to 22 to 42 weeks: a draw of 0.55 becomes 0.5 and gives 32.
                    r.gestationWeeks = weeks < 0.1 ? -99 : 22 + static_cast<int>((weeks - 0.1) / 0.9 * 21);
                } else if (u < design.stillBirthShare + design.miscarriageShare) {
                    r.loss = Miscarriage;
                    r.gestationWeeks = 6 + static_cast<int>(weeks * 16);
                } else if (u < lossShare) {
                    r.loss = Abortion;
                    r.gestationWeeks = 6 + static_cast<int>(weeks * 15);
                }
                // Overrides a death drawn above, so a loss gets no age at death and is not counted
                // among the deaths.
                if (r.loss) r.alive = true;
            }
            if (!r.alive) {
                r.ageAtDeathMonths = static_cast<int>(std::floor(age));
                r.ageAtDeath = r.ageAtDeathMonths;
                // Stored as completed days over 100: an age of 0.5 months is 15.2 days and becomes
                // 0.15. ageAtDeathMonths stays 0 for such deaths.
                if (design.dayData && age < 1) r.ageAtDeath = std::floor(age * kDaysPerMonth) / 100;
                ++out.deaths;
            }
            out.records.push_back(std::move(r));
        }
        // The mother's most recent birth comes first, as in a birth history.
        std::stable_sort(out.records.begin() + static_cast<std::ptrdiff_t>(first), out.records.end(),
                         [](const SurveyRecord& a, const SurveyRecord& b) { return a.dob > b.dob; });
        for (std::size_t i = first; i < out.records.size(); ++i)
            out.records[i].birthIndex = static_cast<int>(i - first) + 1;
        out.firstInterview = std::min(out.firstInterview, h.interview);
        out.lastInterview = std::max(out.lastInterview, h.interview);
    }
    return out;
}

// Computed from the design alone, without draws. Zero for sex or quintile pools over that
// dimension.
double trueProbability(const SurveyDesign& design, MortalityMeasure m, int sex, int quintile) {
    if (sex < 0 || sex > 2 || quintile < 0 || quintile > 5)
        throw std::invalid_argument("sex is 0 to 2 and quintile 0 to 5");
    const MortalityModel& model = design.mortality;
    // Baseline cumulative hazard from birth to age x months (x a segment boundary).
    auto cumulative = [&model](int x) {
        double H = 0;
        // Only whole segments are added, so an x inside a segment would lose the part before it.
        for (int k = 1; k <= NumHazardSegments && SegmentUpper[static_cast<std::size_t>(k)] <= x; ++k)
            H += model.monthlyHazard[static_cast<std::size_t>(k - 1)] *
                 (SegmentUpper[static_cast<std::size_t>(k)] - SegmentLower[static_cast<std::size_t>(k)]);
        return H;
    };
    const double pMale = design.boysPer100Girls / (100 + design.boysPer100Girls);
    // The pooled survival curve: group curves weighted by their expected shares of births.
    auto survival = [&](int x) {
        const double H = cumulative(x);
        double S = 0, total = 0;
        for (int s = 1; s <= 2; ++s) {
            if (sex != 0 && s != sex) continue;
            for (int q = 1; q <= 5; ++q) {
                if (quintile != 0 && q != quintile) continue;
                const double share = (s == 1 ? pMale : 1 - pMale) / 5;
                S += share * std::exp(-model.multiplier(s, q) * H);
                total += share;
            }
        }
        // Rescales the shares when a sex or quintile was selected: for boys alone, total is pMale
        // and not 1.
        return S / total;
    };
    switch (m) {
        case Neonatal: return 1 - survival(1);
        // A difference and not a conditional probability, so neonatal and postneonatal add up to
        // the infant rate.
        case PostNeoNatal: return survival(1) - survival(12);
        case Q1q0: return 1 - survival(12);
        case Q2q0: return 1 - survival(24);
        case Q3q0: return 1 - survival(36);
        case Q4q0: return 1 - survival(48);
        case Q5q0: return 1 - survival(60);
        // Conditional on reaching 12 months: survival of 0.95 at 12 and 0.931 at 60 gives 1 - 0.98
        // = 0.02.
        case Q4q1: return 1 - survival(60) / survival(12);
        default: throw std::invalid_argument("no true value for this measure");
    }
}

// The order is a contract: writeCsv adds its fields in this sequence, and loadIntoRunState uses
// the positions as column numbers.
const std::vector<std::string>& csvColumns() {
    static const std::vector<std::string> names = {"caseid", "v001", "v005", "v008", "v021",
                                                   "v022",   "v025", "v190", "v191", "b3",
                                                   "b4",     "b5",   "b7"};
    return names;
}

void loadIntoRunState(const GeneratedSurvey& survey, RunState& state, FactorChoice factor) {
    resetRunState(state);
    resetVariableRoles(state.settings);
    RunSettings& cs = state.settings;
    FileDiagnostics& dg = state.diagnostics;
    state.currentInputKind = CsvInput;
    for (auto& list : state.periodResultLists) list.clear();

    // Roles point at the columns of the file writeCsv writes.
    auto column = [](const char* name) {
        // An unknown name would give the position one past the last column; the names used in this
        // function are all in the list.
        const auto& names = csvColumns();
        return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    const std::pair<VariableRole, const char*> roles[] = {
        {roleWeight, "v005"},    {roleStratum, "v022"}, {roleCluster, "v021"}, {roleInterviewDate, "v008"},
        {roleBirthDate, "b3"},   {roleAlive, "b5"},     {roleAgeAtDeath, "b7"}};
    for (const auto& [role, name] : roles) {
        cs.varTranslation[role] = column(name);
        cs.roleVariableNames[role] = name;
    }

    struct FactorColumn {
        const char* name;
        const char* label;
        std::vector<std::string> values;
    };
    FactorColumn fc{"", "", {}};
    switch (factor) {
        case FactorChoice::None: break;
        case FactorChoice::Sex: fc = {"b4", "Sex of child", {"Male", "Female"}}; break;
        case FactorChoice::Residence: fc = {"v025", "Type of place of residence", {"Urban", "Rural"}}; break;
        case FactorChoice::WealthQuintile:
            fc = {"v190", "Wealth index", {"Poorest", "Poorer", "Middle", "Richer", "Richest"}};
            break;
        case FactorChoice::WealthScore: fc = {"v191", "Wealth index factor score", {}}; break;
    }
    cs.thisValueList.clear();
    for (std::size_t i = 0; i < fc.values.size(); ++i) {
        // Codes start at 1 to match the values stored in the records, such as 1 for male and 2 for
        // female.
        const int v = static_cast<int>(i) + 1;
        cs.thisValueList.push_back({std::to_string(v), v, fc.values[i], false});
    }
    cs.maxValueLabels = static_cast<int>(fc.values.size());
    if (factor != FactorChoice::None) {
        cs.varTranslation[roleFactor] = column(fc.name);
        cs.roleVariableNames[roleFactor] = fc.name;
        cs.subGroupVarName = fc.name;
        cs.subGroupVarLabel = fc.label;
    }
    state.diagnostics.hasDayData = survey.settings.dayData;

    state.records.clear();
    state.records.reserve(survey.records.size());
    dg.hasPregnancy = false;
    for (const SurveyRecord& r : survey.records) {
        int value = 0;
        switch (factor) {
            case FactorChoice::None:
            case FactorChoice::WealthScore: break;  // the estimator cuts the score into groups
            case FactorChoice::Sex: value = r.sex; break;
            case FactorChoice::Residence: value = r.residence; break;
            case FactorChoice::WealthQuintile: value = r.quintile; break;
        }
        const int status = r.loss ? r.loss : (r.alive ? Alive : Dead);
        // ageDeath depends on the outcome: gestation weeks for a loss, 0 for a living child,
        // completed months for a death. Losses are flagged alive, so their decimalAgeAtDeath is
        // -99 like that of survivors.
        state.records.emplace_back(
            CaseRecord{.weight = r.weight,
                       .interviewDate = r.interview,
                       .cluster = r.cluster,
                       .stratum = r.stratum,
                       .dob = r.dob,
                       .factor = value,
                       .outcome = status,
                       .ageDeath = r.loss ? r.gestationWeeks : (r.alive ? 0 : r.ageAtDeathMonths),
                       .score = r.wealthScore,
                       .decimalBirth = static_cast<double>(r.dob),
                       .decimalAgeAtDeath = r.alive ? -99.0 : r.ageAtDeath});
        if (r.loss) {
            dg.hasPregnancy = true;
            ++(r.loss == StillBirth ? dg.numStillBirths : r.loss == Miscarriage ? dg.numMiscarriages
                                                                                       : dg.numAbortions);
        }
        // Pregnancy losses count as cases too, but not as deaths below, because their alive flag
        // is set.
        ++dg.casesRead;
        ++dg.numCases;
        if (r.dob > 0) dg.earliestBirth = std::min(dg.earliestBirth, r.dob);
        dg.latestBirth = std::max(dg.latestBirth, r.dob);
        if (!r.alive) ++dg.numDeaths;
        dg.sumInterviewDates += r.interview;
        dg.firstSurveyDate = std::min(dg.firstSurveyDate, r.interview);
        dg.lastSurveyDate = std::max(dg.lastSurveyDate, r.interview);
    }

    dg.hasUsablePregnancies = dg.hasPregnancy;
    // The raw score has no value labels of its own, so the number of groups is set before
    // makeNtileLabels is given the settings.
    if (factor == FactorChoice::WealthScore) {
        detectDecimalWealth(dg, cs, state.records);
        cs.numCreatedWealthGroups = 5;
        if (dg.decimalWealth) makeNtileLabels(cs);
    } else {
        dg.hasWealth = factor == FactorChoice::WealthQuintile;
    }
    cs.factorisSex = cs.discoverIfFactorIsSex();

    // These two steps come last because they work on the records and settings filled in above.
    placeRecordsInClusters(state.records, state.clusterStrata, state.settings, state.diagnostics);
    deriveSurveyDates(state);
}

void writeCsv(const GeneratedSurvey& survey, const std::string& path) {
    // Binary mode keeps line ends as a bare newline on each platform; an existing file is
    // replaced.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    const auto& names = csvColumns();
    for (std::size_t i = 0; i < names.size(); ++i) out << (i ? "," : "") << names[i];
    out << '\n';
    std::string line;
    for (const SurveyRecord& r : survey.records) {
        line.clear();
        // The comma depends on the line already having text, so the first field must not be empty;
        // caseid never is. Later fields may be.
        auto add = [&line](const std::string& field) {
            if (!line.empty()) line += ',';
            line += field;
        };
        auto whole = [](int x) { return std::to_string(x); };
        add(r.caseid);
        add(whole(r.cluster));
        add(formatFixed(r.weight, 6));
        add(whole(r.interview));
        add(whole(r.cluster));
        add(whole(r.stratum));
        add(whole(r.residence));
        add(whole(r.quintile));
        add(formatFixed(r.wealthScore, 4));
        add(whole(r.dob));
        add(whole(r.sex));
        add(r.loss ? std::to_string(r.loss) : r.alive ? "1" : "0");
        // The last column, b7, varies by outcome: gestation weeks, left empty when unknown, for a
        // loss; a bare comma for a living child, which keeps the field count at 13; and the age
        // for a death, with two decimals when it was recorded by day.
        if (r.loss)
            add(r.gestationWeeks < 0 ? std::string() : whole(r.gestationWeeks));
        else if (r.alive)
            line += ',';
        else
            add(r.ageAtDeath < 1 && survey.settings.dayData ? formatFixed(r.ageAtDeath, 2) : whole(r.ageAtDeathMonths));
        line += '\n';
        out << line;
    }
    // Flushed before the check so that an error in writing buffered data is reported here and not
    // lost when the stream closes.
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace kestrum::surveygen
