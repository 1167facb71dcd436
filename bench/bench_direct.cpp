// Run time and memory of the full-birth-history direct run with its jackknife over every
// cluster, per interval length, on generated surveys: a full-size one (about 130,000 births in
// 1,400 clusters and 100 strata, sex as factor) and a small one for a quick smoke run
// (--benchmark_filter=Small).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <map>
#include <memory>
#include <string>

#include "core/OptimalPeriods.h"
#include "core/RunState.h"
#include "core/DirectRun.h"
#include "surveygen.h"

namespace {

using namespace kestrum;

/// Each survey is generated and loaded once, before the first timed run that needs it.
RunState& loadedSurvey(const std::string& name, const surveygen::SurveyDesign& design) {
    static std::map<std::string, std::unique_ptr<RunState>> loaded;
    auto& slot = loaded[name];
    if (!slot) {
        slot = std::make_unique<RunState>();
        surveygen::loadIntoRunState(surveygen::generateSurvey(design), *slot, surveygen::FactorChoice::Sex);
        RunSettings& cs = slot->settings;
        cs.prepareControlSet();
        cs.periods = PeriodSettings{1, 2, 3, 4, 5, 10};
        cs.periodsBeforeSurvey = true;
        cs.stratifiedVariance = true;
    }
    return *slot;
}

double peakRssMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void runInterval(benchmark::State& bs, RunState& state,
                 ReplicateMethod method = ReplicateMethod::ClusterSums) {
    const int interval = static_cast<int>(bs.range(0));
    for (auto _ : bs) runDirectInterval(state, interval, {}, method);
    bs.counters["births"] = static_cast<double>(state.records.size());
    bs.counters["clusters"] = state.clusterStrata.size();
    bs.counters["periods"] = static_cast<double>(state.periodResultLists[static_cast<std::size_t>(interval)].size());
    bs.counters["peak_rss_MB"] = peakRssMB();
}

surveygen::SurveyDesign surveyOf(int clusters, int strata, double births) {
    surveygen::SurveyDesign s;
    s.seed = 1400;
    s.clusters = clusters;
    s.strata = strata;
    s.birthsPerCluster = births;
    return s;
}

// The replicates from per-cluster sums (the program's way) and, for comparison, the plain loop
// of one full pass per replicate.
void BM_DirectFull(benchmark::State& bs) {
    runInterval(bs, loadedSurvey("full", surveyOf(1400, 100, 130000.0 / 1400)));
}

void BM_DirectFullPlainLoop(benchmark::State& bs) {
    runInterval(bs, loadedSurvey("full", surveyOf(1400, 100, 130000.0 / 1400)), ReplicateMethod::PlainLoop);
}

void BM_DirectSmall(benchmark::State& bs) {
    runInterval(bs, loadedSurvey("small", surveyOf(200, 20, 100)));
}

void BM_DirectSmallPlainLoop(benchmark::State& bs) {
    runInterval(bs, loadedSurvey("small", surveyOf(200, 20, 100)), ReplicateMethod::PlainLoop);
}

/// All six interval lengths in one go, the figure a user waits for.
void BM_DirectFullAllIntervals(benchmark::State& bs) {
    RunState& state = loadedSurvey("full", surveyOf(1400, 100, 130000.0 / 1400));
    for (auto _ : bs) runDirect(state);
    bs.counters["peak_rss_MB"] = peakRssMB();
}

/// The optimal-period search over 25 years for 5q0 and 1q0 of all births: every candidate
/// window with its replicates, as the summary of a run makes it per measure.
void BM_OptimalFull(benchmark::State& bs) {
    RunState& state = loadedSurvey("full", surveyOf(1400, 100, 130000.0 / 1400));
    RunSettings& cs = state.settings;
    cs.defaultPeriod = 5;
    const int lastYear = runLastYear(cs, state.diagnostics);
    std::size_t periods = 0;
    for (auto _ : bs) {
        for (MortalityMeasure measure : {Q5q0, Q1q0}) {
            const OptimalSummary slot =
                computeOptimalPeriods(cs, state.diagnostics, state.records, state.clusterStrata, cs.periodsBeforeSurvey,
                                      measure, NoInequity, 0, lastYear, OptimalSpan, false);
            periods += slot.optResultList.size();
        }
    }
    bs.counters["periods"] = static_cast<double>(periods);
}

}  // namespace

BENCHMARK(BM_OptimalFull)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_DirectFull)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(5)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_DirectFullAllIntervals)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_DirectFullPlainLoop)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(5)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_DirectSmall)->Arg(1)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectSmallPlainLoop)->Arg(1)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
