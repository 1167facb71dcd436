// Run time of the indirect replicate loop of a summary birth history (full sample, one replicate
// per cluster, standard errors), from stratum totals and as the plain loop, on the DHS model
// women's recode (8,348 women in 217 clusters; skipped when ../shared is not there) and on
// generated women: a full-size survey of 1,500 clusters in 100 strata with three factor values,
// and a small one for a quick smoke run.
#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/IndirectEstimator.h"
#include "core/RunState.h"

namespace {

using namespace kestrum;

void prepare(RunState& state, int factorValues) {
    RunSettings& cs = state.settings;
    cs.prepareControlSet();
    cs.analysisToDo = AOW;
    cs.cebsIsAge = true;
    cs.stratifiedVariance = true;
    cs.maxValueLabels = factorValues;
    for (int v = 1; v <= factorValues; ++v) cs.thisValueList.push_back({std::to_string(v), v, std::to_string(v), false});
    IndirectEstimator::ClusterAggregation built =
        IndirectEstimator::buildClusterAggregates(state.records, cs, state.diagnostics);
    state.clusterAggregateList = std::move(built.clusters);
    state.stratumList = std::move(built.strata);
    IndirectEstimator::adjustClusterAggregates(state.clusterAggregateList, state.stratumList);
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        else if (c == ',' && !quoted) out.emplace_back();
        else out.back() += c;
    }
    return out;
}

/// The women's recode read straight into women's records (weight v005, cluster v021, stratum
/// v022, age group v013_code, residence v025_code as factor, children born and dead by sex).
std::unique_ptr<RunState> recode() {
    std::ifstream in(std::string(KESTRUM_SHARED_DIR) + "/data/external/dhs-model/zzir62fl_sbh.csv");
    if (!in) return nullptr;
    auto state = std::make_unique<RunState>();
    std::string line;
    std::getline(in, line);
    std::map<std::string, std::size_t> at;
    const auto names = fields(line);
    for (std::size_t i = 0; i < names.size(); ++i) at[names[i]] = i;
    while (std::getline(in, line)) {
        const auto f = fields(line);
        auto n = [&](const char* name) { return std::stoi(f[at[name]]); };
        state->records.emplace_back(CaseRecord{.weight = static_cast<double>(n("v005")),
                                               .interviewDate = n("v008"),
                                               .cluster = n("v021"),
                                               .stratum = n("v022"),
                                               .factor = n("v025_code"),
                                               .womanAge = n("v013_code"),
                                               .deadBoys = n("v206"),
                                               .deadGirls = n("v207"),
                                               .birthsBoys = n("v202") + n("v204") + n("v206"),
                                               .birthsGirls = n("v203") + n("v205") + n("v207")});
    }
    prepare(*state, 2);
    return state;
}

/// women with plausible parities and deaths in clusters of about equal size.
std::unique_ptr<RunState> generated(int clusters, int strata, int womenPerCluster) {
    auto state = std::make_unique<RunState>();
    std::mt19937 rng(1500);
    std::poisson_distribution<int> births(0.6);
    std::bernoulli_distribution dies(0.08);
    for (int c = 0; c < clusters; ++c)
        for (int i = 0; i < womenPerCluster; ++i) {
            const int g = 1 + static_cast<int>(rng() % 7);
            int born[2] = {0, 0}, dead[2] = {0, 0};
            for (int s = 0; s < 2; ++s) {
                for (int k = 0; k < g; ++k) born[s] += births(rng);
                for (int k = 0; k < born[s]; ++k) dead[s] += dies(rng);
            }
            state->records.emplace_back(CaseRecord{.weight = 1.0 + (rng() % 100) / 100.0,
                                                   .interviewDate = 1386,
                                                   .cluster = c + 1,
                                                   .stratum = c % strata + 1,
                                                   .factor = 1 + static_cast<int>(rng() % 3),
                                                   .womanAge = g,
                                                   .deadBoys = dead[0],
                                                   .deadGirls = dead[1],
                                                   .birthsBoys = born[0],
                                                   .birthsGirls = born[1]});
        }
    prepare(*state, 3);
    return state;
}

// Argument 0: replicates from stratum totals (the program's way); 1: the plain loop that re-sums
// every cluster per replicate.
void run(benchmark::State& bs, RunState* state) {
    if (!state) {
        bs.SkipWithError("survey not available");
        return;
    }
    const auto method = bs.range(0) == 0 ? ReplicateMethod::ClusterSums
                                         : ReplicateMethod::PlainLoop;
    bs.SetLabel(bs.range(0) == 0 ? "cluster sums" : "plain loop");
    for (auto _ : bs) {
        // The earlier run goes first, as in the workflow: the new one then reuses its memory
        // rather than adding as much again.
        state->indirect = {};
        state->indirect = IndirectEstimator::runCEBCSReplicates(
            state->clusterAggregateList, static_cast<int>(state->stratumList.size()), state->settings, {}, method);
    }
    bs.counters["women"] = static_cast<double>(state->records.size());
    bs.counters["clusters"] = static_cast<double>(state->clusterAggregateList.size());
}

void BM_IndirectRecode(benchmark::State& bs) {
    static const auto state = recode();
    run(bs, state.get());
}
void BM_IndirectFull(benchmark::State& bs) {
    static const auto state = generated(1500, 100, 40);
    run(bs, state.get());
}
void BM_IndirectSmall(benchmark::State& bs) {
    static const auto state = generated(40, 4, 30);
    run(bs, state.get());
}

BENCHMARK(BM_IndirectRecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndirectFull)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndirectSmall)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
