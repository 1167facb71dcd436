// The direct run in the main window against the same run on the batch road, side by side on one
// generated survey of about 149,000 births in 1,500 clusters (written once as CSV to a temporary
// folder): periods before the survey, stratified standard errors, sex as factor. Each road is
// timed on open and run (read, run, grids; in the window from the click on Open, its start-up
// timed on its own as once a session) and on the run alone with the paint of its results, for
// five-year periods (arg 0) and for every interval length with the optimal summaries (arg 1). The window is shown on the offscreen platform unless a display is
// set, its settings in a folder of their own; the batch log goes to standard output.
// --benchmark_filter=Small runs a quick survey. ProgramStart times the program kestrum as a user
// starts it, from the spawn of the process to its first painted main window (offscreen, told by
// the probe plugin StartProbe.cpp); --program=NAME=PATH (repeatable) times other builds beside
// this one, e.g. --program=before=/tmp/main-build/src/app/kestrum.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QAction>
#include <QApplication>

#include "app/BatchView.h"
#include "app/MainWindow.h"
#include "app/ProgramInfo.h"
#include "app/QtSettingsStore.h"
#include "surveygen.h"

extern char** environ;

namespace {

using namespace kestrum;
using namespace kestrum::app;

std::filesystem::path gScratch;

/// The survey's CSV, written once per size.
std::string surveyFile(const std::string& name, int clusters, int strata, double birthsPerCluster) {
    static std::map<std::string, std::string> written;
    auto& path = written[name];
    if (path.empty()) {
        surveygen::SurveyDesign s;
        s.seed = 1500;
        s.clusters = clusters;
        s.strata = strata;
        s.birthsPerCluster = birthsPerCluster;
        path = (gScratch / (name + ".csv")).string();
        surveygen::writeCsv(surveygen::generateSurvey(s), path);
    }
    return path;
}

std::string fullSurvey() { return surveyFile("survey149k", 1500, 100, 96.9); }
std::string smallSurvey() { return surveyFile("survey_small", 200, 20, 100); }

/// The window with its open dialog answered; "Define data" places the variables by name, as
/// the batch road does.
class BenchWindow : public MainWindow {
public:
    explicit BenchWindow(RunState& state) : MainWindow(state) { roads().setProgramFolder(KESTRUM_PROGRAM_DIR); }
    std::string nextFile;
    std::optional<std::string> chooseDataFile(const std::string&, InputFileKind) override { return nextFile; }
    DefineDataOutcome defineData(const std::string&, const std::vector<FileVariable>&, RunSettings&) override {
        return {};
    }
    void message(const std::string& text) override { messages.push_back(text); }
    std::vector<std::string> messages;

protected:
    bool confirmQuit() override { return true; }
    bool confirmUpdate() override { return false; }
};

std::vector<std::string> batchOptions(const std::string& file) {
    return {"--Savfile:" + file, "--Outfile:" + (gScratch / "batch.xlsx").string(),
            "--Analysis:FBH", "--Weight:v005", "--Stratum:v022", "--Cluster:v021", "--DateInt:v008",
            "--DateBirth:b3", "--ChildAlive:b5", "--AgeDeath:b7", "--Factor:b4", "--Period:5", "--Time:BEF",
            "--Variance:STR", "--SurveyCountry:Zedland", "--SurveyYear:2015", "--PrintTypes:0"};
}

void countBirths(benchmark::State& bs, const RunState& state) {
    bs.counters["births"] = static_cast<double>(state.records.size());
    bs.counters["clusters"] = state.clusterStrata.size();
}

/// Arg 0: the window's defaults (five-year periods before the survey, stratified); arg 1:
/// every interval length and the optimal summaries as well.
void chooseWork(RunSettings& cs, int work) {
    if (work == 0) return;
    cs.periods = PeriodSettings{1, 2, 3, 4, 5, 10};
    cs.optimal = true;
}

/// A started window, shown; open() opens the file and makes it ready to run.
struct OpenWindow {
    RunState state;
    BenchWindow window{state};
    OpenWindow() {
        window.resize(1300, 850);
        window.formCreate({});
        window.show();
        QCoreApplication::processEvents();
    }
    OpenWindow(const std::string& file, int work) : OpenWindow() { open(file, work); }
    void open(const std::string& file, int work) {
        window.nextFile = file;
        window.findChild<QAction*>("mOpen")->trigger();
        chooseWork(state.settings, work);
    }
    /// The run, and the event pass that paints its results.
    void run() {
        window.findChild<QAction*>("RunAnalysis")->trigger();
        QCoreApplication::processEvents();
    }
};

/// From the click on Open to the painted results: the start-up of the window (its settings and
/// form, once a session) and its closing are timed apart. No chart is drawn, so the reference
/// workbook the charts read on first use is no part of it.
void windowOpenAndRun(benchmark::State& bs, const std::string& file) {
    for (auto _ : bs) {
        bs.PauseTiming();
        std::optional<OpenWindow> w(std::in_place);
        bs.ResumeTiming();
        w->open(file, static_cast<int>(bs.range(0)));
        w->run();
        bs.PauseTiming();
        countBirths(bs, w->state);
        if (!w->window.messages.empty()) bs.SkipWithError(w->window.messages.front().c_str());
        w.reset();
        bs.ResumeTiming();
    }
}

void BM_WindowStart(benchmark::State& bs) {
    for (auto _ : bs) OpenWindow w;
}

void windowRun(benchmark::State& bs, const std::string& file) {
    OpenWindow w(file, static_cast<int>(bs.range(0)));
    for (auto _ : bs) w.run();
    countBirths(bs, w.state);
    if (!w.window.messages.empty()) bs.SkipWithError(w.window.messages.front().c_str());
}

/// The batch road as the program takes it: the roads on the batch view, no window. It reads and
/// runs with the defaults of the options; the work is chosen after.
struct BatchRoad {
    RunState state;
    BatchView view;
    QtSettingsStore store;
    Workflow roads{state, view, store, programInfo()};
    explicit BatchRoad(const std::string& file) {
        roads.setProgramFolder(KESTRUM_PROGRAM_DIR);
        roads.start(batchOptions(file));
    }
};

void batchOpenAndRun(benchmark::State& bs, const std::string& file) {
    for (auto _ : bs) {
        BatchRoad batch(file);
        countBirths(bs, batch.state);
    }
}

void batchRun(benchmark::State& bs, const std::string& file) {
    BatchRoad batch(file);
    chooseWork(batch.state.settings, static_cast<int>(bs.range(0)));
    for (auto _ : bs) batch.roads.run(false);
    countBirths(bs, batch.state);
}

void BM_WindowOpenAndRun(benchmark::State& bs) { windowOpenAndRun(bs, fullSurvey()); }
void BM_BatchOpenAndRun(benchmark::State& bs) { batchOpenAndRun(bs, fullSurvey()); }
void BM_WindowRun(benchmark::State& bs) { windowRun(bs, fullSurvey()); }
void BM_BatchRun(benchmark::State& bs) { batchRun(bs, fullSurvey()); }
void BM_WindowRunSmall(benchmark::State& bs) { windowRun(bs, smallSurvey()); }
void BM_BatchRunSmall(benchmark::State& bs) { batchRun(bs, smallSurvey()); }

/// One start of program without options: the seconds from its spawn to its first painted main
/// window and the child's peak memory; nullopt when it ended or hung without painting one.
struct ProgramStart {
    double seconds = 0;
    double peakMB = 0;
};

std::optional<ProgramStart> startProgram(const std::string& program) {
    // The descriptor the probe writes to, the same number in every child.
    constexpr int ProbeFd = 63;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM" && name != "QT_PLUGIN_PATH" &&
            name != "QT_QPA_GENERIC_PLUGINS")
            env.push_back(entry);  // XDG_CONFIG_HOME is the scratch folder's, set in main
    }
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back(std::string("QT_PLUGIN_PATH=") + KESTRUM_PLUGIN_DIR);
    env.push_back("QT_QPA_GENERIC_PLUGINS=kestrumstartprobe");
    env.push_back("KESTRUM_START_PROBE_FD=" + std::to_string(ProbeFd));
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], ProbeFd);  // dup2 leaves it open across exec
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return std::nullopt;
    }
    pollfd ready{fds[0], POLLIN, 0};
    char shown = 0;
    const bool painted = ::poll(&ready, 1, 60'000) == 1 && ::read(fds[0], &shown, 1) == 1;
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ::close(fds[0]);
    if (!painted) ::kill(pid, SIGKILL);  // a box waiting for an answer, or a program that hangs
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (!painted) return std::nullopt;
    return ProgramStart{seconds, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

void programStart(benchmark::State& bs, const std::string& program) {
    ProgramStart last;
    for (auto _ : bs) {
        const std::optional<ProgramStart> start = startProgram(program);
        if (!start) {
            bs.SkipWithError("the program painted no main window");
            return;
        }
        bs.SetIterationTime(start->seconds);
        last = *start;
    }
    bs.counters["peak_MB"] = last.peakMB;
}

}  // namespace

BENCHMARK(BM_WindowStart)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowOpenAndRun)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchOpenAndRun)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowRun)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchRun)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowRunSmall)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchRunSmall)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    gScratch = std::filesystem::temp_directory_path() / ("kestrum-bench-window-" + std::to_string(::getpid()));
    std::filesystem::create_directories(gScratch / "config");
    // The window's settings and recent files stay in the scratch folder.
    ::setenv("XDG_CONFIG_HOME", (gScratch / "config").c_str(), 1);
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::vector<std::pair<std::string, std::string>> programs;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const std::size_t eq = a.find('=', 10);
        if (a.rfind("--program=", 0) == 0 && eq != std::string::npos)
            programs.emplace_back(a.substr(10, eq - 10), a.substr(eq + 1));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    programs.emplace_back("this", KESTRUM_PROGRAM);
    // The programs one after the other, so that programs compared side by side meet the same
    // load (--benchmark_enable_random_interleaving mixes their repetitions too).
    for (const auto& [label, program] : programs)
        benchmark::RegisterBenchmark(("ProgramStart/" + label).c_str(),
                                     [program = program](benchmark::State& bs) { programStart(bs, program); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(10);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(gScratch);
    return 0;
}
