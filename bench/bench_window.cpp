// The direct run in the main window against the same run on the batch road, side by side on one
// generated survey of about 149,000 births in 1,500 clusters (written once as CSV to a temporary
// folder): periods before the survey, stratified standard errors, sex as factor. Each road is
// timed on open and run (read, run, grids; in the window from the click on Open, its start-up
// timed on its own as once a session) and on the run alone with the paint of its results, for
// five-year periods (arg 0) and for every interval length with the optimal summaries (arg 1). The window is shown on the offscreen platform unless a display is
// set, its settings in a folder of their own; the batch log goes to standard output.
// --benchmark_filter=Small runs a quick survey.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include <QAction>
#include <QApplication>

#include "app/BatchView.h"
#include "app/MainWindow.h"
#include "app/ProgramInfo.h"
#include "app/QtSettingsStore.h"
#include "surveygen.h"

namespace {

using namespace kestrum;
using namespace kestrum::app;

std::filesystem::path gScratch;

/// The survey's CSV, written once per size.
std::string surveyFile(const std::string& name, int clusters, int strata, double birthsPerCluster) {
    static std::map<std::string, std::string> written;
    auto& path = written[name];
    if (path.empty()) {
        surveygen::SurveySpec s;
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
        window.findChild<QAction*>("mOpen1")->trigger();
        chooseWork(state.settings, work);
    }
    /// The run, and the event pass that paints its results.
    void run() {
        window.findChild<QAction*>("Run1")->trigger();
        QCoreApplication::processEvents();
    }
};

/// From the click on Open to the painted results: the start-up of the window (its settings and
/// the reference workbook of the charts, read once a session) and its closing are timed apart.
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
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(gScratch);
    return 0;
}
