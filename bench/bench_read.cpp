// Reading the DHS model births recode (23,666 births) as the batch road reads it, from its CSV
// and from its XLSX and SPSS copies: the variables, the roles by the names of the options, and
// the data pass through the case pipeline. fresh_ms and peak_MB are the time and the peak memory
// of one read in a process of its own, as a batch run reads (the few megabytes of the benchmark
// program included in the peak).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSurveys.h"
#include "app/CommandLine.h"
#include "core/RunState.h"
#include "input/InputText.h"
#include "input/SurveyReader.h"
#include "input/VariableRoles.h"

extern char** environ;

namespace {

using namespace kestrum;

std::vector<std::string> readOptions(const std::string& file) {
    return {"--Savfile:" + file, "--Outfile:unused.xlsx", "--Analysis:FBH", "--Weight:v005", "--Stratum:v022",
            "--Cluster:v021", "--DateInt:v008", "--DateBirth:b3", "--ChildAlive:b5_code", "--AgeDeath:b7",
            "--Period:5", "--Time:BEF", "--Variance:STR", "--Factor:b4_code"};
}

/// One read of the file into state; the number of accepted births.
std::size_t readBirths(const std::string& file, RunState& state) {
    RunSettings& cs = state.settings;
    cs.prepareControlSet();
    app::parseCommandline(readOptions(file), cs, [](const std::string&) {});
    input::SurveyFile survey(state);
    cs.varTranslation = input::matchNamesToTranslation(cs.roleVariableNames, state.fileVariables);
    survey.readCases(state);
    return state.records.size();
}

/// The peak memory of this process's own address space in megabytes (a process started by
/// another one is also charged the peak of its parent in the resource usage).
double ownPeakMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return -1;
}

/// What one read of file costs in a fresh process of this program, as in a batch run: its peak
/// memory in megabytes and its time in milliseconds; negative when the read failed.
struct FreshRead {
    double peakMegabytes = -1, milliseconds = -1;
};

FreshRead freshRead(const std::string& file) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string self = "/proc/self/exe", flag = "--read-once", path = file;
    char* argv[] = {self.data(), flag.data(), path.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string answer;
    char buf[64];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    if (rc != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    char* rest = nullptr;
    FreshRead read;
    read.peakMegabytes = std::strtod(answer.c_str(), &rest);
    read.milliseconds = std::strtod(rest, nullptr);
    return read;
}

void timeRead(benchmark::State& bs, const std::string& file) {
    if (file.empty()) {
        bs.SkipWithError("the shared data are absent");
        return;
    }
    std::size_t births = 0;
    for (auto _ : bs) {
        RunState state;
        births = readBirths(file, state);
    }
    bs.counters["births"] = static_cast<double>(births);
    // The median of a few fresh reads: the first touch of every page a read fills is part of
    // the cost, and a loop in one process has most of them already.
    std::vector<FreshRead> fresh;
    for (int i = 0; i < 5; ++i) fresh.push_back(freshRead(file));
    std::sort(fresh.begin(), fresh.end(), [](const FreshRead& a, const FreshRead& b) { return a.milliseconds < b.milliseconds; });
    bs.counters["peak_MB"] = fresh[2].peakMegabytes;
    bs.counters["fresh_ms"] = fresh[2].milliseconds;
}

void BM_ReadModelBirthsCsv(benchmark::State& bs) { timeRead(bs, bench::modelBirthsCsv()); }
void BM_ReadModelBirthsXlsx(benchmark::State& bs) { timeRead(bs, bench::modelBirthsXlsx(KESTRUM_BENCH_DATA_DIR)); }
void BM_ReadModelBirthsSav(benchmark::State& bs) { timeRead(bs, bench::modelBirthsSav(KESTRUM_BENCH_DATA_DIR)); }

/// The number parser on the role fields of a generated full birth history, in their mix: a
/// weight with six decimals, whole codes and dates of one to four digits, an empty age at death.
void BM_ParseSurveyFields(benchmark::State& bs) {
    const std::vector<std::string> fields = {"0.526627", "1", "12", "1388", "1369", "1", "",
                                             "1.203554", "2", "47", "1391", "1279", "0", "13"};
    double sum = 0;
    for (auto _ : bs) {
        for (const std::string& f : fields) sum += input::parseNumber(f);
        benchmark::DoNotOptimize(sum);
    }
    bs.SetItemsProcessed(static_cast<std::int64_t>(bs.iterations() * fields.size()));
}

}  // namespace

BENCHMARK(BM_ReadModelBirthsCsv)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReadModelBirthsXlsx)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReadModelBirthsSav)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ParseSurveyFields);

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--read-once") {
        RunState state;
        const auto start = std::chrono::steady_clock::now();
        if (readBirths(argv[2], state) == 0) return 1;
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::printf("%.1f %.3f\n", ownPeakMegabytes(), took.count());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
