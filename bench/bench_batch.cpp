// The whole batch road, from process start to exit, as a user's script runs it: the program
// kestrum as a child process without a display, on the DHS model births recode (CSV, and its
// XLSX and SPSS copies) with jackknife standard errors for every five-year period, on the
// generated national survey, and a run whose options do not parse. Counters: the child's peak
// memory and its processor time. --program=NAME=PATH (repeatable) times other builds of the
// program side by side with this one, e.g. --program=before=/tmp/main-build/src/app/kestrum.
#include <benchmark/benchmark.h>


#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "BenchSurveys.h"
#include "ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrum;

fs::path gScratch;

struct ChildRun {
    int status = -1;
    double peakMB = 0, cpuSeconds = 0;
};

/// Runs program with args without a display, its settings in the scratch folder and its output
/// discarded.
ChildRun runProgram(const std::string& program, const std::vector<std::string>& args) {
    const bench::ChildRun child = bench::runHeadless(program, args, gScratch / "config");
    return {child.status, static_cast<double>(child.peakKilobytes) / 1024.0, child.cpuSeconds};
}

/// The options of the README's model births run, on file.
std::vector<std::string> modelBirthsOptions(const std::string& file) {
    return {"--Savfile:" + file, "--Outfile:" + (gScratch / "model_births.xlsx").string(), "--Analysis:FBH",
            "--Weight:v005", "--Stratum:v022", "--Cluster:v021", "--DateInt:v008", "--DateBirth:b3",
            "--ChildAlive:b5_code", "--AgeDeath:b7", "--Period:5", "--Time:BEF", "--Variance:STR",
            "--Factor:b4_code", "--SurveyCountry:Zedland", "--SurveyYear:2015", "--PrintTypes:204"};
}

std::vector<std::string> nationalSurveyOptions(const std::string& file) {
    return {"--Savfile:" + file, "--Outfile:" + (gScratch / "national_survey.xlsx").string(), "--Analysis:FBH",
            "--Weight:v005", "--Stratum:v022", "--Cluster:v021", "--DateInt:v008", "--DateBirth:b3",
            "--ChildAlive:b5", "--AgeDeath:b7", "--Period:5", "--Time:BEF", "--Variance:STR", "--Factor:b4",
            "--SurveyCountry:Zedland", "--SurveyYear:2015", "--PrintTypes:204"};
}

void timeRuns(benchmark::State& bs, const std::string& program,
              const std::vector<std::string>& args, int expected) {
    ChildRun run;
    for (auto _ : bs) {
        run = runProgram(program, args);
        if (run.status != expected) {
            bs.SkipWithError(("exit status " + std::to_string(run.status)).c_str());
            return;
        }
    }
    bs.counters["peak_MB"] = run.peakMB;
    bs.counters["cpu_ms"] = run.cpuSeconds * 1000;
}

/// Each case once per program, the programs of a case one after the other, so that programs
/// compared side by side meet the same machine load.
void registerCases(const std::vector<std::pair<std::string, std::string>>& programs) {
    const std::string data = KESTRUM_BENCH_DATA_DIR;
    struct Case {
        std::string name;
        std::vector<std::string> args;
        int expected;
    };
    std::vector<Case> cases = {{"BadOption", {"--NoSuchOption:1"}, 1}};
    if (!bench::modelBirthsCsv().empty()) {
        cases.push_back({"ModelBirthsCsv", modelBirthsOptions(bench::modelBirthsCsv()), 0});
        cases.push_back({"ModelBirthsXlsx", modelBirthsOptions(bench::modelBirthsXlsx(data)), 0});
        cases.push_back({"ModelBirthsSav", modelBirthsOptions(bench::modelBirthsSav(data)), 0});
    }
    cases.push_back({"NationalSurveyCsv", nationalSurveyOptions(bench::nationalSurveyCsv(data)), 0});
    for (const Case& c : cases)
        for (const auto& [label, program] : programs)
            benchmark::RegisterBenchmark(("Batch/" + c.name + "/" + label).c_str(),
                                         [c, program = program](benchmark::State& bs) {
                                             timeRuns(bs, program, c.args, c.expected);
                                         })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(1.0);
}

}  // namespace

int main(int argc, char** argv) {
    // A child is charged the peak memory of its parent too, so the surveys are written by a
    // process of their own and this one stays small.
    if (argc == 2 && std::string(argv[1]) == "--write-surveys") {
        const std::string data = KESTRUM_BENCH_DATA_DIR;
        bench::modelBirthsXlsx(data);
        bench::modelBirthsSav(data);
        bench::nationalSurveyCsv(data);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    std::vector<std::pair<std::string, std::string>> programs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const std::size_t eq = a.find('=', 10);
        if (a.rfind("--program=", 0) != 0 || eq == std::string::npos) {
            std::fprintf(stderr, "unknown argument %s (--program=NAME=PATH)\n", argv[i]);
            return 1;
        }
        programs.emplace_back(a.substr(10, eq - 10), a.substr(eq + 1));
    }
    programs.emplace_back("this", KESTRUM_PROGRAM);
    gScratch = fs::temp_directory_path() / ("kestrum-bench-batch-" + std::to_string(::getpid()));
    fs::create_directories(gScratch / "config");
    if (runProgram("/proc/self/exe", {"--write-surveys"}).status != 0) {
        std::fprintf(stderr, "the surveys could not be written into %s\n", KESTRUM_BENCH_DATA_DIR);
        return 1;
    }
    registerCases(programs);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(gScratch);
    return 0;
}
