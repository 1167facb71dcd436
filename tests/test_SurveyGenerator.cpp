// The synthetic survey generator, and through it the direct estimator: the survey design and
// the death draws are checked against their settings and the hazards on their own, then the
// estimator's jackknife estimates of a large survey are checked against the true probabilities.
// Also the survey's way into a run state, the CSV file and the bundled sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/RunState.h"
#include "core/CenturyMonth.h"
#include "core/DirectRun.h"
#include "surveygen.h"

using namespace kestrum;
using namespace kestrum::surveygen;

namespace {

// Sets the four settings the tests vary most; the rest of the design keeps its struct defaults, so
// a test that depends on history depth, fieldwork length or day data assigns that field itself
// afterwards.
SurveyDesign designOf(std::uint64_t seed, int clusters, int strata, double births) {
    SurveyDesign s;
    s.seed = seed;
    s.clusters = clusters;
    s.strata = strata;
    s.birthsPerCluster = births;
    return s;
}

// Splits on plain commas with no handling of quotes, so it suits fields that contain no comma. An
// empty line gives no fields at all.
std::vector<std::string> splitCsv(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ',')) fields.push_back(field);
    // getline yields nothing for the text after a final comma: "a,b," would give two fields, not
    // three. The row of a living child ends this way because its age at death is blank, and
    // without this line it would have 12 fields instead of 13.
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    return fields;
}

// Reads in binary mode so that line endings count in a comparison. A file that cannot be opened
// gives an empty string rather than an error, so a caller has to check for that.
std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Only builds the path; the file is created by whoever writes to it, and the tests remove it when
// they are done.
std::string tempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

}  // namespace

TEST(SurveyGenerator, SameSeedGivesTheSameSurveyAndAnotherSeedDiffers) {
    const SurveyDesign design = designOf(11, 30, 5, 25);
    const GeneratedSurvey a = generateSurvey(design);
    const GeneratedSurvey b = generateSurvey(design);
    // Two empty surveys would compare equal, so the checks below mean something only when there
    // are records.
    ASSERT_FALSE(a.records.empty());
    EXPECT_EQ(a.records, b.records);
    EXPECT_EQ(a.deaths, b.deaths);

    // Everything but the seed is copied, so a difference in the records can come only from the
    // random draws.
    SurveyDesign other = design;
    other.seed = 12;
    const GeneratedSurvey c = generateSurvey(other);
    EXPECT_NE(a.records, c.records);
}

TEST(SurveyGenerator, DesignFollowsTheSettings) {
    struct Case {
        int clusters, strata, fieldwork, history;
        bool dayData;
    };
    // 10 clusters in 5 strata is the tightest case, exactly two each. 37 in 6 and 41 in 20 both
    // leave one cluster over, so the strata cannot be of equal size, and 120 in 1 puts all
    // clusters in a single block. The first case has one month of fieldwork, which forces the same
    // interview month on every record.
    const Case cases[] = {{10, 5, 1, 35, false}, {37, 6, 5, 35, true}, {41, 20, 3, 10, false}, {120, 1, 2, 20, true}};
    for (const Case& k : cases) {
        SurveyDesign design = designOf(3, k.clusters, k.strata, 30);
        design.fieldworkMonths = k.fieldwork;
        design.historyYears = k.history;
        design.dayData = k.dayData;
        SCOPED_TRACE(::testing::Message() << k.clusters << " clusters, " << k.strata << " strata");
        const GeneratedSurvey s = generateSurvey(design);
        ASSERT_FALSE(s.records.empty());

        std::map<int, std::set<int>> clustersOfStratum;
        // Points into s.records, which stays unchanged while the map is in use.
        std::map<int, const SurveyRecord*> firstOfCluster;
        std::map<int, std::pair<int, int>> interviewRange;
        int deaths = 0;
        const SurveyRecord* prev = nullptr;
        for (const SurveyRecord& r : s.records) {
            clustersOfStratum[r.stratum].insert(r.cluster);
            // emplace leaves an existing entry alone, so the map keeps the first record of each
            // cluster and later records are compared with that one.
            auto [it, fresh] = firstOfCluster.emplace(r.cluster, &r);
            if (!fresh) {
                // cluster-level columns are constant within the cluster.
                EXPECT_EQ(r.weight, it->second->weight);
                EXPECT_EQ(r.residence, it->second->residence);
                EXPECT_EQ(r.stratum, it->second->stratum);
            }
            // The first record of a cluster starts its range as (interview, interview); for later
            // records try_emplace returns the stored range, which the next two lines widen.
            auto& range = interviewRange.try_emplace(r.cluster, r.interview, r.interview).first->second;
            range.first = std::min(range.first, r.interview);
            range.second = std::max(range.second, r.interview);
            EXPECT_GE(r.interview, design.interviewStart);
            EXPECT_LT(r.interview, design.interviewStart + design.fieldworkMonths);
            EXPECT_GT(r.weight, 0);
            EXPECT_TRUE(r.sex == 1 || r.sex == 2);
            EXPECT_TRUE(r.residence == 1 || r.residence == 2);
            EXPECT_GE(r.quintile, 1);
            EXPECT_LE(r.quintile, 5);
            // Born before the interview and within the history's depth.
            EXPECT_LE(r.dob, r.interview);
            // One month of slack is allowed beyond the full history: with 10 years, a birth may
            // lie up to 121 months before the interview.
            EXPECT_GE(r.dob, r.interview - 12 * design.historyYears - 1);
            if (r.alive) {
                // -99 marks a child who is alive, so it must never be read as an age.
                EXPECT_EQ(r.ageAtDeath, -99);
            } else {
                ++deaths;
                // A death cannot fall after the month of the interview. Equality is allowed, since
                // both are whole months.
                EXPECT_LE(r.dob + r.ageAtDeathMonths, r.interview);
                // With day data, a death in month zero stores its days as hundredths: 0.07 is 7
                // days. Multiplying by 100 may miss the whole number by a rounding error, hence
                // the tolerance. Other deaths hold the age in whole months in both fields.
                if (k.dayData && r.ageAtDeathMonths == 0) {
                    const double days = r.ageAtDeath * 100;
                    EXPECT_NEAR(days, std::round(days), 1e-9);
                    EXPECT_LE(days, 30.0);
                } else {
                    EXPECT_EQ(r.ageAtDeath, r.ageAtDeathMonths);
                }
            }
            if (prev) {
                // file order: stratum, cluster, household, birth index (1 = most recent).
                const auto key = [](const SurveyRecord& x) {
                    return std::tuple(x.stratum, x.cluster, x.household, x.birthIndex);
                };
                // Tuples compare from left to right, and the strict comparison rejects duplicate
                // keys as well as records out of order.
                EXPECT_LT(key(*prev), key(r));
                // Records with the same caseid must be adjacent and count up 1, 2, 3 while going
                // back in time. Equal birth months are accepted. A new caseid has to start again
                // at 1.
                if (prev->caseid == r.caseid) {
                    EXPECT_EQ(r.birthIndex, prev->birthIndex + 1);
                    EXPECT_LE(r.dob, prev->dob);
                } else {
                    EXPECT_EQ(r.birthIndex, 1);
                }
            }
            prev = &r;
        }
        EXPECT_EQ(deaths, s.deaths);
        EXPECT_EQ(static_cast<int>(firstOfCluster.size()), design.clusters);
        ASSERT_EQ(static_cast<int>(clustersOfStratum.size()), design.strata);
        // Starting from 0 makes the first stratum begin at cluster 1. The map visits strata in
        // ascending order, so each one is compared with the stratum just before it.
        int lastClusterOfPrevious = 0;
        for (const auto& [stratum, members] : clustersOfStratum) {
            // Variance within a stratum needs at least two clusters, since a single one has
            // nothing to be compared with.
            EXPECT_GE(members.size(), 2u) << "stratum " << stratum;
            // Contiguous blocks: each stratum's clusters follow the previous stratum's.
            EXPECT_EQ(*members.begin(), lastClusterOfPrevious + 1);
            // The set holds distinct numbers, so its span equals its size only when there are no
            // gaps: clusters 5 to 8 give 8 - 5 + 1 = 4 members.
            EXPECT_EQ(*members.rbegin() - *members.begin() + 1, static_cast<int>(members.size()));
            lastClusterOfPrevious = *members.rbegin();
        }
        // One cluster's interviews may fall in a single month or in two adjacent ones, however
        // long the whole fieldwork lasts.
        for (const auto& [cluster, range] : interviewRange) EXPECT_LE(range.second - range.first, 1) << cluster;
    }
}

TEST(SurveyGenerator, CompositionMatchesTheSettings) {
    const SurveyDesign design = designOf(5, 400, 20, 50);
    const GeneratedSurvey s = generateSurvey(design);
    const double n = static_cast<double>(s.records.size());
    // Births per cluster hold on average, not exactly: with 50 requested, the mean may lie between
    // 47.5 and 52.5.
    EXPECT_NEAR(n / design.clusters, design.birthsPerCluster, 0.05 * design.birthsPerCluster);

    double boys = 0, recent = 0, weightSum = 0;
    // Six slots let quintiles 1 to 5 be used as indexes directly; slot 0 stays unused.
    std::array<double, 6> perQuintile{};
    std::array<double, 6> lowest, highest;
    // The starting values lie far outside the expected scores, so the first record of each
    // quintile replaces both.
    lowest.fill(1e9);
    highest.fill(-1e9);
    std::set<double> weights;
    for (const SurveyRecord& r : s.records) {
        boys += r.sex == 1;
        // The limit is half the history in months, so this counts births in its later half. Births
        // spread evenly over time would give a share near 0.5, which is why the final check asks
        // for more than 0.6.
        recent += r.interview - r.dob < 12 * design.historyYears / 2;
        perQuintile[static_cast<std::size_t>(r.quintile)] += 1;
        lowest[static_cast<std::size_t>(r.quintile)] = std::min(lowest[static_cast<std::size_t>(r.quintile)], r.wealthScore);
        highest[static_cast<std::size_t>(r.quintile)] = std::max(highest[static_cast<std::size_t>(r.quintile)], r.wealthScore);
        weightSum += r.weight;
        weights.insert(r.weight);
    }
    const double girls = n - boys;
    // With about 10,000 births of each sex, the ratio has a standard error of roughly 1.4, so a
    // tolerance of 4 leaves room for chance.
    EXPECT_NEAR(100 * boys / girls, design.boysPer100Girls, 4.0);
    for (int q = 1; q <= 5; ++q) EXPECT_NEAR(perQuintile[static_cast<std::size_t>(q)] / n, 0.2, 0.01) << q;
    // Quintiles are ordered bands of the score.
    for (int q = 1; q < 5; ++q) EXPECT_LE(highest[static_cast<std::size_t>(q)], lowest[static_cast<std::size_t>(q + 1)]);
    // The mean is taken over births, so clusters with more births count for more; that is one
    // reason for the loose 10 percent tolerance.
    EXPECT_NEAR(weightSum / n, 1.0, 0.1);
    // Weights are constant within a cluster, so 400 clusters can give at most 400 distinct values.
    // Asking for more than 200 shows that weights really vary between clusters.
    EXPECT_GT(weights.size(), static_cast<std::size_t>(design.clusters / 2));
    EXPECT_GT(recent / n, 0.6);  // denser in recent years
}

// The death draws against the hazards, with no estimator involved: births more than five years
// before the interview have their whole first five years observed.
TEST(SurveyGenerator, DeathsFollowTheHazards) {
    SurveyDesign design = designOf(21, 400, 20, 150);
    // A long history leaves many births old enough to pass the age filter below.
    design.historyYears = 20;
    const GeneratedSurvey s = generateSurvey(design);
    struct Case {
        MortalityMeasure m;
        int lower, upper;  // deaths in [lower, upper) months over survivors to lower
    };
    const Case cases[] = {{Neonatal, 0, 1}, {Q1q0, 0, 12}, {Q5q0, 0, 60}, {Q4q1, 12, 60}};
    const std::pair<int, int> groups[] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {0, 3}, {0, 5}};  // sex, quintile
    for (const auto& [sex, quintile] : groups)
        for (const Case& k : cases) {
            double atRisk = 0, died = 0;
            for (const SurveyRecord& r : s.records) {
                // Dates are whole months, so the filter keeps a margin: a child born 62 months
                // before the interview has certainly passed months 0 to 59. Sex or quintile 0
                // means no restriction.
                if (r.interview - r.dob <= 61 || (sex != 0 && r.sex != sex)) continue;
                // A death before the lower age removes the child from the denominator. For ages 12
                // to 60, a death at 7 months is left out, one at 30 months counts as a death, and
                // one at 70 months counts as a survivor.
                if ((quintile != 0 && r.quintile != quintile) || (!r.alive && r.ageAtDeathMonths < k.lower)) continue;
                ++atRisk;
                died += !r.alive && r.ageAtDeathMonths < k.upper;
            }
            const double p = trueProbability(design, k.m, sex, quintile);
            // The binomial error uses the true probability, so a cell with few deaths cannot
            // shrink its own tolerance. With p = 0.07 and 40,000 children it is about 0.0013,
            // which allows a gap of about 0.004.
            const double se = std::sqrt(p * (1 - p) / atRisk);
            EXPECT_NEAR(died / atRisk, p, 3 * se) << "measure " << k.m << " sex " << sex << " quintile " << quintile;
        }
}

TEST(TrueProbability, DefaultsHitTheTargetLevelsAndOrderTheGroups) {
    // The default design is tested on purpose: changing a default hazard can move these levels,
    // and the surveys in the other tests with them.
    const SurveyDesign design;
    EXPECT_GT(trueProbability(design, Q5q0), 0.060);
    EXPECT_LT(trueProbability(design, Q5q0), 0.080);
    EXPECT_GT(trueProbability(design, Neonatal), 0.025);
    EXPECT_LT(trueProbability(design, Neonatal), 0.030);
    for (MortalityMeasure m : {Neonatal, PostNeoNatal, Q1q0, Q2q0, Q3q0, Q4q0, Q5q0, Q4q1}) {
        SCOPED_TRACE(m);
        const double both = trueProbability(design, m);
        // The value for both sexes is a mix of the two, so it has to lie strictly between them,
        // with boys (1) above and girls (2) below.
        EXPECT_GT(trueProbability(design, m, 1), both);
        EXPECT_LT(trueProbability(design, m, 2), both);
        // Mortality must fall at each step from quintile 1 to 5. The loop stops at 4 because it
        // looks at q + 1.
        for (int q = 1; q < 5; ++q) EXPECT_GT(trueProbability(design, m, 0, q), trueProbability(design, m, 0, q + 1));
    }
    // Cumulative probabilities grow with age.
    EXPECT_LT(trueProbability(design, Q1q0), trueProbability(design, Q2q0));
    EXPECT_LT(trueProbability(design, Q4q0), trueProbability(design, Q5q0));
    // Each call has just one bad argument: a measure that is not supported, then a sex above 2,
    // then a quintile above 5.
    EXPECT_THROW(trueProbability(design, Q5q5), std::invalid_argument);
    EXPECT_THROW(trueProbability(design, Q5q0, 3), std::invalid_argument);
    EXPECT_THROW(trueProbability(design, Q5q0, 0, 6), std::invalid_argument);
}

TEST(SurveyGenerator, RejectsSettingsWithoutASurvey) {
    // Nine clusters cannot give five strata two each. The other two designs use ten, which is just
    // enough, so only their own bad setting can cause the exception.
    SurveyDesign tooFewClusters = designOf(1, 9, 5, 10);
    SurveyDesign noFieldwork = designOf(1, 10, 5, 10);
    noFieldwork.fieldworkMonths = 0;
    SurveyDesign noBirths = designOf(1, 10, 5, 0.5);
    for (const SurveyDesign& s : {tooFewClusters, noFieldwork, noBirths})
        EXPECT_THROW(generateSurvey(s), std::invalid_argument);
}

TEST(LoadIntoRunState, FillsRecordsDiagnosticsAndFactor) {
    SurveyDesign design = designOf(8, 24, 4, 20);
    // Day data makes some ages fractional, so the comparison of decimalAgeAtDeath below also
    // covers values that are not whole months.
    design.dayData = true;
    const GeneratedSurvey s = generateSurvey(design);
    struct Case {
        FactorChoice factor;
        std::vector<std::string> labels;
        bool isSex;
    };
    const std::vector<Case> cases = {
        {FactorChoice::None, {}, false},
        {FactorChoice::Sex, {"Male", "Female"}, true},
        {FactorChoice::Residence, {"Urban", "Rural"}, false},
        {FactorChoice::WealthQuintile, {"Poorest", "Poorer", "Middle", "Richer", "Richest"}, false},
    };
    // One state is reused for all four factors, so records, labels or totals left over from an
    // earlier load would show up as a mismatch.
    RunState state;
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.factor));
        loadIntoRunState(s, state, k.factor);
        const RunSettings& cs = state.settings;
        const FileDiagnostics& dg = state.diagnostics;
        ASSERT_EQ(state.records.size(), s.records.size());
        EXPECT_EQ(cs.hasFactor(), k.factor != FactorChoice::None);
        EXPECT_EQ(cs.factorisSex, k.isSex);
        EXPECT_TRUE(state.diagnostics.hasDayData);
        ASSERT_EQ(cs.maxValueLabels, static_cast<int>(k.labels.size()));
        // Label numbers start at 1 like the codes in the records, while the expected list starts
        // at 0.
        for (std::size_t i = 0; i < k.labels.size(); ++i) EXPECT_EQ(cs.returnValueLabel(static_cast<int>(i) + 1), k.labels[i]);

        // The minimums start above any century month and the maximums at 0, so the first record
        // sets them all.
        int minDob = 1 << 30, maxDob = 0, deaths = 0, first = 1 << 30, last = 0;
        std::int64_t tofs = 0;
        for (std::size_t i = 0; i < s.records.size(); ++i) {
            const SurveyRecord& r = s.records[i];
            const CaseRecord& c = state.records[i];
            minDob = std::min(minDob, r.dob);
            maxDob = std::max(maxDob, r.dob);
            deaths += !r.alive;
            first = std::min(first, r.interview);
            last = std::max(last, r.interview);
            tofs += r.interview;
            // The expected group is the record's own code for the chosen factor, and 0 when there
            // is none.
            const int expected = k.factor == FactorChoice::Sex         ? r.sex
                                 : k.factor == FactorChoice::Residence ? r.residence
                                 : k.factor == FactorChoice::WealthQuintile ? r.quintile
                                                                           : 0;
            EXPECT_EQ(c.factor, expected);
            EXPECT_EQ(c.outcome, r.alive ? Alive : Dead);
            EXPECT_EQ(c.decimalAgeAtDeath, r.alive ? -99.0 : r.ageAtDeath);
            // The age in months is compared for deaths only; for living children the test sets no
            // rule for this field.
            if (!r.alive) {
                EXPECT_EQ(c.ageDeath, r.ageAtDeathMonths);
            }
            EXPECT_EQ(c.weight, r.weight);
            EXPECT_EQ(c.interviewDate, r.interview);
            EXPECT_EQ(c.dob, r.dob);
            EXPECT_GE(c.clusterEntry, 0);
        }
        // The totals are compared with those recomputed from the generator's records in the loop
        // above, not with the loaded ones.
        EXPECT_EQ(dg.numCases, static_cast<int>(s.records.size()));
        EXPECT_EQ(dg.earliestBirth, minDob);
        EXPECT_EQ(dg.latestBirth, maxDob);
        EXPECT_EQ(dg.numDeaths, deaths);
        EXPECT_EQ(dg.sumInterviewDates, tofs);
        EXPECT_EQ(dg.firstSurveyDate, first);
        EXPECT_EQ(dg.lastSurveyDate, last);
        EXPECT_FALSE(dg.hasPregnancy);
        EXPECT_EQ(dg.numClusters, design.clusters);
        EXPECT_EQ(dg.numStrata, design.strata);
        EXPECT_EQ(state.clusterStrata.size(), design.clusters);
        // Both years have to agree with the century months they derive from, here the earliest
        // birth and the latest interview.
        EXPECT_EQ(dg.firstbirthyear, yearOfCenturyMonth(minDob));
        EXPECT_EQ(dg.lastSurveyYear, yearOfCenturyMonth(last));
    }
}

TEST(LoadIntoRunState, WealthScoreLeavesTheGroupsToTheEstimator) {
    const GeneratedSurvey s = generateSurvey(designOf(8, 24, 4, 20));
    RunState state;
    loadIntoRunState(s, state, FactorChoice::WealthScore);
    const RunSettings& cs = state.settings;
    EXPECT_TRUE(cs.hasFactor());
    EXPECT_TRUE(state.diagnostics.decimalWealth);
    // The design leaves dayData at its default, and this check relies on that being off.
    EXPECT_FALSE(state.diagnostics.hasDayData);
    EXPECT_EQ(cs.numCreatedWealthGroups, 5);
    EXPECT_EQ(cs.maxValueLabels, 5);
    for (std::size_t i = 0; i < s.records.size(); ++i)
        EXPECT_EQ(state.records[i].score, s.records[i].wealthScore);
}

// The key check of the estimation core: on large surveys with known hazards the synthetic-
// cohort estimates of the latest five years before the survey lie within three jackknife
// standard errors of the truth. The first survey is a realistic one (300 clusters whose wealth,
// and so mortality, differ), checked for the total and each sex. The second puts many births
// in few alike clusters (the jackknife costs clusters x births): its small standard errors
// expose a bias of a few percent in the later age segments of the total.
TEST(DirectEstimates, AgreeWithTheTrueHazards) {
    struct Survey {
        int clusters, strata;
        double births;
        bool alikeClusters;
        FactorChoice factor;
        std::vector<int> groups;  // 0 = total; the groups of the factor are the sexes
    };
    // The first survey has about 300 x 200 = 60,000 births, the second about 40 x 12,000 =
    // 480,000.
    const Survey surveys[] = {{300, 30, 200, false, FactorChoice::Sex, {0, 1, 2}},
                              {40, 10, 12000, true, FactorChoice::None, {0}}};
    for (const Survey& sv : surveys) {
        SurveyDesign design = designOf(2024, sv.clusters, sv.strata, sv.births);
        design.historyYears = 10;  // the latest period's cohorts reach back ten years; older ones add run time only
        // With both wealth means and the spread between clusters at zero, no cluster is richer
        // than another by design. The truth below is computed from this same altered design, so it
        // follows the change.
        if (sv.alikeClusters) design.urbanWealthMean = design.ruralWealthMean = design.clusterWealthSD = 0;
        const GeneratedSurvey s = generateSurvey(design);
        // A survey that came out much too small would widen the standard errors and weaken the
        // test; the first one needs more than 54,000 records.
        ASSERT_GT(s.records.size(), static_cast<std::size_t>(0.9 * sv.clusters * sv.births));
        RunState state;
        loadIntoRunState(s, state, sv.factor);
        RunSettings& cs = state.settings;
        // The period and variance settings are assigned after this call, so nothing it does can
        // overwrite them. They must be in place before runDirect.
        cs.prepareControlSet();
        cs.periods = PeriodSettings{5};
        cs.periodsBeforeSurvey = true;
        cs.stratifiedVariance = true;
        runDirect(state);
        // The list is looked up by the period length in years, the same 5 that is set in
        // cs.periods.
        const auto& results = state.periodResultLists[5];
        ASSERT_FALSE(results.empty());
        const PeriodEstimate& latest = results.front();
        // Confirms that the first entry is the latest period, labelled in years before the survey
        // with an en dash.
        EXPECT_EQ(latest.yearString, "0\u20134");
        for (int g : sv.groups)
            for (MortalityMeasure m : {Neonatal, Q1q0, Q5q0, Q4q1}) {
                const double est = latest.getEstimate(m, g, Scale::Plain, true);
                const double se = latest.getSE(m, g, Scale::Plain, true);
                // Estimates are per 1000 births, so a probability of 0.07 becomes 70. The group
                // number can serve as the sex argument because the factor is sex, with 0 for the
                // total in both.
                const double truth = 1000 * trueProbability(design, m, g, 0);
                SCOPED_TRACE(::testing::Message() << sv.clusters << " clusters, group " << g << ", measure " << m
                                                  << ": " << est << " (SE " << se << ") vs " << truth);
                // A jackknife SE far off the binomial scale would make the comparison empty.
                EXPECT_GT(se, 0.1);
                // For a truth of 70 the standard error must stay below 7, so the check that
                // follows can never accept a gap of 21 or more.
                EXPECT_LT(se, 0.1 * truth);
                EXPECT_NEAR(est, truth, 3 * se);
            }
    }
}

TEST(WriteCsv, RoundTripsEveryRecord) {
    for (bool dayData : {false, true}) {
        SCOPED_TRACE(dayData ? "day data" : "months");
        SurveyDesign design = designOf(17, 20, 4, 30);
        design.dayData = dayData;
        const GeneratedSurvey s = generateSurvey(design);
        const std::string path = tempPath(std::string("kestrum_surveygen_") + (dayData ? "d" : "m") + ".csv");
        writeCsv(s, path);
        std::ifstream in(path);
        std::string line;
        ASSERT_TRUE(std::getline(in, line));
        EXPECT_EQ(splitCsv(line), csvColumns());
        // The literal header pins the names and their order, which a comparison with csvColumns()
        // alone would not do if both changed together.
        EXPECT_EQ(line, "caseid,v001,v005,v008,v021,v022,v025,v190,v191,b3,b4,b5,b7");
        bool sawDays = false;
        std::size_t i = 0;
        for (; std::getline(in, line); ++i) {
            // Stops before reading past the records when the file has too many rows; the count
            // after the loop catches too few.
            ASSERT_LT(i, s.records.size());
            const SurveyRecord& r = s.records[i];
            const std::vector<std::string> f = splitCsv(line);
            ASSERT_EQ(f.size(), 13u) << line;
            EXPECT_EQ(f[0], r.caseid);
            EXPECT_EQ(std::stoi(f[1]), r.cluster);
            // The comparison is exact, so the writer has to print enough digits for the same
            // double to be read back. The same holds for the wealth score and the age at death.
            EXPECT_EQ(std::strtod(f[2].c_str(), nullptr), r.weight);
            EXPECT_EQ(std::stoi(f[3]), r.interview);
            // The cluster number is written twice, as v001 and as v021.
            EXPECT_EQ(std::stoi(f[4]), r.cluster);
            EXPECT_EQ(std::stoi(f[5]), r.stratum);
            EXPECT_EQ(std::stoi(f[6]), r.residence);
            EXPECT_EQ(std::stoi(f[7]), r.quintile);
            EXPECT_EQ(std::strtod(f[8].c_str(), nullptr), r.wealthScore);
            EXPECT_EQ(std::stoi(f[9]), r.dob);
            EXPECT_EQ(std::stoi(f[10]), r.sex);
            EXPECT_EQ(f[11], r.alive ? "1" : "0");
            if (r.alive) {
                EXPECT_EQ(f[12], "");
            } else {
                EXPECT_EQ(std::strtod(f[12].c_str(), nullptr), r.ageAtDeath);
                // A decimal point can appear only when an age is given in days, such as 0.07.
                // After the loop, at least one is required with day data and none without.
                sawDays |= f[12].find('.') != std::string::npos;
            }
        }
        EXPECT_EQ(i, s.records.size());
        EXPECT_EQ(sawDays, dayData);
        std::remove(path.c_str());
    }
}

TEST(WriteCsv, ReportsAFileItCannotWrite) {
    const GeneratedSurvey s = generateSurvey(designOf(1, 4, 2, 2));
    // The parent directory does not exist, and the writer is expected to throw rather than create
    // it or fail silently.
    EXPECT_THROW(writeCsv(s, tempPath("no_such_dir_kestrum/x.csv")), std::runtime_error);
}

// examples/sample_survey.csv is what make_survey writes with the arguments in
// tools/CMakeLists.txt; a generator change that alters it must come with a new file.
TEST(SampleSurvey, BundledFileIsTheGeneratorOutput) {
    // These four values must stay equal to the make_survey arguments, or the comparison fails even
    // though the generator is unchanged.
    const SurveyDesign design = designOf(2015, 200, 20, 40);
    const std::string path = tempPath("kestrum_sample_survey.csv");
    writeCsv(generateSurvey(design), path);
    const std::string bundled = readWhole(KESTRUM_SOURCE_DIR "/examples/sample_survey.csv");
    // A bundled file that is missing reads as empty, so this reports it before the contents are
    // compared.
    ASSERT_FALSE(bundled.empty());
    // The comparison is byte for byte. EXPECT_TRUE keeps a failure short, where EXPECT_EQ would
    // print both files in full.
    EXPECT_TRUE(readWhole(path) == bundled);
    std::remove(path.c_str());
}

TEST(DirectEstimates, PersonMonthsAgreeWithTheSyntheticCohort) {
    // The same generated births through both methods: each near the true hazards and near the
    // other, for the latest five years and the five years before.
    SurveyDesign design = designOf(77, 200, 20, 250);
    // Twelve years of births reach past the ten years that the two periods span.
    design.historyYears = 12;
    const GeneratedSurvey s = generateSurvey(design);
    RunState state;
    loadIntoRunState(s, state, FactorChoice::None);
    RunSettings& cs = state.settings;
    cs.prepareControlSet();
    cs.periods = PeriodSettings{5};
    cs.periodsBeforeSurvey = true;
    cs.stratifiedVariance = true;
    // Holds a copy of each method's results, because both runs use the same state and the same
    // slot for five-year periods.
    std::map<DirectEstimationKind, std::vector<PeriodEstimate>> byMethod;
    for (DirectEstimationKind method : {DhsEstimation, TfdeEstimation}) {
        // The method must be chosen before each run; the loaded records and the other settings are
        // shared by both.
        cs.directEstimationType = method;
        runDirectInterval(state, 5);
        byMethod[method] = state.periodResultLists[5];
    }
    // Entry 0 is the latest five years and entry 1 the five before; at() throws if a method
    // produced fewer periods.
    for (std::size_t p = 0; p < 2; ++p)
        for (MortalityMeasure m : {Q1q0, Q5q0, Q4q1}) {
            const PeriodEstimate& dhs = byMethod[DhsEstimation].at(p);
            const PeriodEstimate& tfde = byMethod[TfdeEstimation].at(p);
            const double a = dhs.getEstimate(m, 0, Scale::Plain, true), b = tfde.getEstimate(m, 0, Scale::Plain, true);
            // The person-months error is the yardstick for both checks, so the synthetic cohort's
            // own error plays no part.
            const double se = tfde.getSE(m, 0, Scale::Plain, true);
            const double truth = 1000 * trueProbability(design, m);
            SCOPED_TRACE(::testing::Message() << "period " << dhs.yearString << ", measure " << m << ": synthetic cohort "
                                              << a << ", person-months " << b << " (SE " << se << "), true " << truth);
            EXPECT_NEAR(b, truth, 3 * se);
            // Both methods see the same births and share most of the sampling noise, so they must
            // agree more closely with each other than with the truth. Together the two checks keep
            // the synthetic cohort within five standard errors of the truth.
            EXPECT_NEAR(a, b, 2 * se);
        }
}
