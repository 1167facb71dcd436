// The roads of the application on a recording view: the batch road from options to saved
// workbook with its exit statuses, the message log cap, and the labels the roads build.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include <sys/resource.h>
#include <unistd.h>

#include "app/BatchStatus.h"
#include "app/EventPacer.h"
#include "app/SettingsStore.h"
#include "app/Workflow.h"
#include "input/VariableRoles.h"

using namespace kestrum;
using namespace kestrum::app;

namespace {

struct RecordingView : SilentView {
    std::vector<std::string> lines, messages, statuses;
    std::map<int, TextGrid> grids;
    std::string caption, surveyLabel;
    bool runEnabled = false, savesEnabled = false;
    void log(const std::string& line) override { lines.push_back(line); }
    void clearLog() override { lines.clear(); }
    void setStatus(const std::string& text) override { statuses.push_back(text); }
    void message(const std::string& text) override { messages.push_back(text); }
    std::optional<std::string> chooseDataFile(const std::string&, InputFileKind) override { return chosen; }
    void setCaption(const std::string& text) override { caption = text; }
    void setSurveyLabel(const std::string& text) override { surveyLabel = text; }
    void setRunEnabled(bool run, bool) override { runEnabled = run; }
    void setSavesEnabled(bool enabled) override { savesEnabled = enabled; }
    void clearResultGrids() override { grids.clear(); }
    void showIntervalGrid(int interval, const TextGrid& grid) override { grids[interval] = grid; }
    bool logged(const std::string& text) const { return std::find(lines.begin(), lines.end(), text) != lines.end(); }
    std::optional<std::string> chosen;
};

struct MemoryStore : SettingsStore {
    std::optional<std::string> latest;
    std::function<void(RunSettings&)> stored;
    void loadSettings(RunSettings& cs) override {
        if (stored) stored(cs);
    }
    void writeLatestFileSaved(const std::string& name) override { latest = name; }
};

const std::string kSample = std::string(KESTRUM_SOURCE_DIR) + "/examples/sample_survey.csv";

std::vector<std::string> sampleArgs(const std::string& out) {
    return {"--Savfile:" + kSample, "--Outfile:" + out, "--Analysis:FBH", "--Weight:v005", "--Stratum:v022",
            "--Cluster:v021", "--DateInt:v008", "--DateBirth:b3", "--ChildAlive:b5", "--AgeDeath:b7", "--Period:5",
            "--Time:BEF", "--Variance:STR", "--PrintTypes:14", "--SurveyCountry:Zedland", "--SurveyYear:2015"};
}

struct Batch {
    RunState state;
    RecordingView view;
    MemoryStore store;
    int status = -1;
    explicit Batch(const std::vector<std::string>& args, std::function<void(RunSettings&)> stored = {}) {
        store.stored = std::move(stored);
        Workflow roads(state, view, store, " Ver 0.1.0");
        status = roads.start(args);
    }
};

std::string tempFile(const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() / ("kestrum-roads-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

}  // namespace

TEST(BatchRoad, SampleSurveyToWorkbook) {
    const std::string out = tempFile("sample.xlsx");
    std::filesystem::remove(out);
    Batch b(sampleArgs(out));
    ASSERT_EQ(b.status, BatchSaved) << (b.view.messages.empty() ? "" : b.view.messages[0]);
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_EQ(b.store.latest, out);
    EXPECT_EQ(b.state.records.size(), 7802u);
    EXPECT_EQ(b.state.diagnostics.numClusters, 200);
    ASSERT_FALSE(b.state.periodResultLists[5].empty());
    EXPECT_TRUE(b.view.grids.count(5));
    EXPECT_TRUE(b.view.logged("FileToProcess : " + kSample));
    EXPECT_TRUE(b.view.logged("Reading sample_survey.csv"));
    EXPECT_TRUE(b.view.logged("  Written " + out));
    EXPECT_EQ(b.state.settings.currentSurveyLabel, "Zedland 2015 5 ");
    EXPECT_EQ(b.view.lines.front().find(" - Kestrum  Ver 0.1.0"), 16u);
}

TEST(BatchRoad, FailuresGiveTheirExitStatus) {
    const std::string out = tempFile("failed.xlsx");
    auto with = [&](std::vector<std::string> args, const std::string& option, const std::string& value) {
        for (auto& a : args)
            if (a.rfind("--" + option + ":", 0) == 0) a = value.empty() ? "" : "--" + option + ":" + value;
        args.erase(std::remove(args.begin(), args.end(), std::string()), args.end());
        return args;
    };
    struct Row {
        const char* label;
        std::vector<std::string> args;
        int status;
    } rows[] = {
        {"unknown option", [&] { auto a = sampleArgs(out); a.push_back("--Colour:red"); return a; }(), BatchBadOptions},
        {"missing file", with(sampleArgs(out), "Savfile", "/no/such/survey.csv"), BatchReadFailed},
        {"no interval", with(sampleArgs(out), "Period", ""), BatchRunRefused},
        {"no output kind", with(sampleArgs(out), "PrintTypes", ""), BatchNotSaved},
        {"output folder missing", with(sampleArgs(out), "Outfile", "/no/such/folder/out.xlsx"), BatchNotSaved},
        {"no variable mapped for the weight", with(sampleArgs(out), "Weight", "nosuch"), BatchReadFailed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Batch b(row.args);
        EXPECT_EQ(b.status, row.status);
        EXPECT_FALSE(b.store.latest.has_value());
    }
    // Error limits exceeded: stored settings accept no error at all, and the weight of every
    // case of the file is missing.
    Batch strict(sampleArgs(out), [](RunSettings& cs) { cs.maxWarnings = -1; });
    EXPECT_EQ(strict.status, BatchRunRefused);
    ASSERT_FALSE(strict.view.messages.empty());
    EXPECT_EQ(strict.view.messages.back().rfind("Too many data errors found", 0), 0u);
}

// A misspelt role variable was only logged and the run went on: a wrong cluster gave one cluster
// and every standard error 0, a wrong interview date no period, both with status 0. A role the
// analysis reads refuses the run; a role it can do without is a warning.
TEST(BatchRoad, ARoleNamingNoVariableOfTheFileRefusesTheRunWhenItIsNeeded) {
    const std::string out = tempFile("roles.xlsx");
    auto with = [](std::vector<std::string> args, const std::string& option, const std::string& value) {
        for (auto& a : args)
            if (a.rfind("--" + option + ":", 0) == 0) a = "--" + option + ":" + value;
        if (std::none_of(args.begin(), args.end(), [&](const std::string& a) { return a.rfind("--" + option + ":", 0) == 0; }))
            args.push_back("--" + option + ":" + value);
        return args;
    };
    struct Row {
        const char* label;
        std::vector<std::string> args;
        int status;
        std::string message;
    } rows[] = {
        {"cluster", with(sampleArgs(out), "Cluster", "v021x"), BatchReadFailed,
         "Variable V021X (Cluster) is not in the file; a full birth history needs it"},
        {"interview date", with(sampleArgs(out), "DateInt", "v008x"), BatchReadFailed,
         "Variable V008X (DateInt) is not in the file; a full birth history needs it"},
        {"age at death", with(sampleArgs(out), "AgeDeath", "b7x"), BatchReadFailed,
         "Variable B7X (AgeDeath) is not in the file; a full birth history needs it"},
        {"two roles", with(with(sampleArgs(out), "Weight", "wt"), "ChildAlive", "b5x"), BatchReadFailed,
         "Variables WT (Weight) and B5X (ChildAlive) are not in the file; a full birth history needs them"},
        {"the factor", with(sampleArgs(out), "Factor", "v025x"), BatchSaved,
         "Warning: variable V025X (Factor) is not in the file; the run goes on without it"},
        {"a role no analysis reads", with(sampleArgs(out), "CurrentAge", "b8"), BatchSaved,
         "Warning: variable B8 (CurrentAge) is not in the file; the run goes on without it"},
        {"a summary role in a full birth history", with(sampleArgs(out), "AgeWoman", "v012"), BatchSaved,
         "Warning: variable V012 (AgeWoman) is not in the file; the run goes on without it"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::filesystem::remove(out);
        Batch b(row.args);
        EXPECT_EQ(b.status, row.status);
        EXPECT_EQ(b.view.messages, std::vector<std::string>{row.message});
        EXPECT_EQ(std::filesystem::exists(out), row.status == BatchSaved);
        if (row.status != BatchSaved) {
            EXPECT_TRUE(b.state.records.empty());
        }
    }
}

// A survey with births and no deaths was refused as "All deaths have missing age at death -
// probably not birth history file". Its rates are 0, and the log says why.
TEST(BatchRoad, BirthsWithoutDeathsAreEstimated) {
    const std::string data = tempFile("no-deaths.csv");
    {
        std::ofstream csv(data);
        csv << "v005,v022,v021,v008,b3,b5,b7\n";
        for (int cluster = 1; cluster <= 3; ++cluster)
            for (int b = 0; b < 4; ++b) csv << "1," << 1 + cluster % 2 << "," << cluster << ",1386," << 1330 + 14 * b << ",1,\n";
    }
    const std::string out = tempFile("no-deaths.xlsx");
    std::vector<std::string> args = sampleArgs(out);
    args[0] = "--Savfile:" + data;
    Batch b(args);
    EXPECT_EQ(b.status, BatchSaved) << (b.view.messages.empty() ? "" : b.view.messages[0]);
    EXPECT_FALSE(b.view.logged("  --> Error: All deaths have missing age at death - probably not birth history file"));
    EXPECT_TRUE(b.view.logged("  0\u20134 (5 year period): no deaths in the period"));
    ASSERT_FALSE(b.state.periodResultLists[5].empty());
    EXPECT_EQ(b.state.periodResultLists[5][0].getEstimate(Q5q0, 0, Scale::Plain, true), 0);
    EXPECT_EQ(b.state.periodResultLists[5][0].getEstimate(Neonatal, 0, Scale::Plain, true), 0);

    // Deaths that all lack their age are still no birth history (in calendar years such a
    // death is a missing value of a record that stays).
    args.erase(std::find(args.begin(), args.end(), "--Time:BEF"));
    {
        std::ofstream csv(data);
        csv << "v005,v022,v021,v008,b3,b5,b7\n";
        for (int cluster = 1; cluster <= 3; ++cluster)
            for (int b = 0; b < 4; ++b) csv << "1,1," << cluster << ",1386," << 1330 + 14 * b << "," << b % 2 << ",\n";
    }
    Batch ages(args);
    EXPECT_EQ(ages.status, BatchRunRefused);
    EXPECT_TRUE(ages.view.logged("  --> Error: All deaths have missing age at death - probably not birth history file"));
}

// Without a ChildAlive role every child was taken as dead; without a Weight every record was
// rejected, after a false "only one cluster" message. A role the analysis needs and no option
// names refuses the run before the file is read, as a role naming no variable of the file does.
// The stratum is needed for stratified variance only: without it the unstratified standard
// errors are the same.
TEST(BatchRoad, ARoleTheAnalysisNeedsMustBeGiven) {
    const std::string out = tempFile("unnamed.xlsx");
    auto without = [](std::vector<std::string> args, std::initializer_list<const char*> options) {
        for (const char* option : options)
            args.erase(std::remove_if(args.begin(), args.end(),
                                      [&](const std::string& a) { return a.rfind(std::string("--") + option + ":", 0) == 0; }),
                       args.end());
        return args;
    };
    struct Row {
        const char* label;
        std::vector<std::string> args;
        int status;
        std::string message;  // empty: none
    } rows[] = {
        {"no status", without(sampleArgs(out), {"ChildAlive"}), BatchReadFailed,
         "No variable is given for the role ChildAlive; a full birth history needs it"},
        {"no weight", without(sampleArgs(out), {"Weight"}), BatchReadFailed,
         "No variable is given for the role Weight; a full birth history needs it"},
        {"no cluster and no age at death", without(sampleArgs(out), {"Cluster", "AgeDeath"}), BatchReadFailed,
         "No variables are given for the roles Cluster and AgeDeath; a full birth history needs them"},
        {"no stratum for stratified variance", without(sampleArgs(out), {"Stratum"}), BatchReadFailed,
         "No variable is given for the role Stratum; a full birth history needs it"},
        {"no stratum for unstratified variance", without(sampleArgs(out), {"Stratum", "Variance"}), BatchSaved, ""},
        {"summary by age without counts",
         {"--Savfile:" + kSample, "--Outfile:" + out, "--Analysis:AOW", "--Weight:v005", "--Cluster:v021",
          "--DateInt:v008", "--AgeWoman:v012"},
         BatchReadFailed,
         "No variables are given for the roles DeadBoys and LiveBoys (or DeadGirls and LiveGirls); a summary by age of "
         "woman needs them"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::filesystem::remove(out);
        Batch b(row.args);
        EXPECT_EQ(b.status, row.status);
        if (row.message.empty()) {
            EXPECT_TRUE(b.view.messages.empty()) << b.view.messages.front();
            continue;
        }
        EXPECT_EQ(b.view.messages, std::vector<std::string>{row.message});
        EXPECT_TRUE(b.state.fileVariables.empty());  // the file was not read
        EXPECT_TRUE(b.state.records.empty());
        EXPECT_FALSE(b.view.logged("  --> Error: Cluster identifier is constant - only one cluster defined"));
    }
    // Without a stratum the unstratified standard errors are those with it.
    const auto se = [](const Batch& b) { return b.state.periodResultLists[5].at(0).getSE(Q5q0, 0, Scale::Plain, true); };
    Batch with(without(sampleArgs(out), {"Variance"}));
    Batch withoutStratum(without(sampleArgs(out), {"Variance", "Stratum"}));
    ASSERT_EQ(with.status, BatchSaved);
    ASSERT_EQ(withoutStratum.status, BatchSaved);
    EXPECT_EQ(se(withoutStratum), se(with));
}

// The log says what the factor was read as, and why, in one line.
TEST(BatchRoad, TheLogSaysWhatTheFactorWasReadAs) {
    struct Row {
        const char* factor;
        const char* verdict;
        bool scores;
    } rows[] = {
        {"b4", "    Factor b4 read as group codes: 0 of its 7802 values have decimals or are negative (a score needs a tenth), and 2 different whole values", false},
        {"v191", "    Factor v191 read as wealth scores: 7785 of its 7802 values have decimals or are negative (a tenth or more make a score)", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.factor);
        const std::string out = tempFile(std::string("factor-") + row.factor + ".xlsx");
        std::vector<std::string> args = sampleArgs(out);
        args.push_back(std::string("--Factor:") + row.factor);
        Batch b(args);
        EXPECT_EQ(b.status, BatchSaved);
        EXPECT_TRUE(b.view.logged(row.verdict));
        EXPECT_EQ(b.state.diagnostics.decimalWealth, row.scores);
    }
}

// Nothing computes the RHS method: a run with it once wrote an empty workbook and reported
// success. Every road refuses it and the setting stays as the user left it.
TEST(Roads, NoRoadRunsOrSavesTheRhsMethod) {
    const std::string refusal =
        "Estimation method RHS computes no estimates - choose DHS or Tools for Demographic Estimation in options";
    const std::string out = tempFile("rhs.xlsx");
    std::filesystem::remove(out);
    Batch b(sampleArgs(out), [](RunSettings& cs) { cs.directEstimationType = RhsEstimation; });
    EXPECT_EQ(b.status, BatchRunRefused);
    EXPECT_EQ(b.view.messages, std::vector<std::string>{refusal});
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(b.store.latest.has_value());
    EXPECT_TRUE(b.state.periodResultLists[5].empty());
    EXPECT_EQ(b.state.settings.directEstimationType, RhsEstimation);

    // In the window: results of a DHS run, then the method changed to RHS in the settings.
    RunState state;
    RecordingView view;
    MemoryStore store;
    store.stored = [](RunSettings& cs) { cs.periods = PeriodSettings{5}; };
    Workflow roads(state, view, store, "");
    ASSERT_EQ(roads.start({}), -1);
    view.chosen = kSample;
    roads.openDataFile();
    roads.run(false);
    ASSERT_TRUE(view.messages.empty()) << view.messages.front();
    ASSERT_TRUE(view.grids.count(5));
    RunSettings& cs = state.settings;
    cs.directEstimationType = RhsEstimation;
    const std::filesystem::path folder = std::filesystem::path(tempFile("rhs-save")).replace_extension("");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    cs.saveFolder = folder.string();
    roads.saveResults();
    EXPECT_EQ(view.messages, std::vector<std::string>{refusal});
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_TRUE(cs.filesWritten.empty());
    for (bool withErrors : {false, true}) {
        SCOPED_TRACE(withErrors ? "run with errors" : "run");
        view.messages.clear();
        roads.run(withErrors);
        EXPECT_EQ(view.messages, std::vector<std::string>{refusal});
        EXPECT_TRUE(view.grids.count(5));  // the earlier results stay on screen
        EXPECT_FALSE(view.savesEnabled);
    }
    EXPECT_EQ(cs.directEstimationType, RhsEstimation);
}

namespace {

// A view with the "Define data" dialog: it answers as scripted and maps what place maps.
struct DialogView : RecordingView {
    DefineDataOutcome answer;
    std::function<void(RunSettings&, const std::vector<FileVariable>&)> place;
    int asked = 0;
    DefineDataOutcome defineData(const std::string&, const std::vector<FileVariable>& variables,
                                 RunSettings& cs) override {
        ++asked;
        if (place) place(cs, variables);
        return answer;
    }
};

}  // namespace

TEST(OpenRoad, TheDefineDataAnswerDecidesTheOpen) {
    {
        RunState state;
        DialogView view;
        MemoryStore store;
        Workflow roads(state, view, store, " Ver 0.1.0");
        ASSERT_EQ(roads.start({}), -1);
        view.chosen = kSample;
        view.answer.kind = DefineDataOutcome::Kind::Cancelled;
        roads.openDataFile();
        EXPECT_EQ(view.asked, 1);
        EXPECT_TRUE(state.records.empty());
        EXPECT_TRUE(view.logged("Opening of file canceled, no data active"));
        EXPECT_EQ(view.caption, "CMR: No data");
        EXPECT_FALSE(view.runEnabled);
        EXPECT_TRUE(state.settings.currentfileName.empty());
    }
    {
        // Accepted: the dialog's own mapping is read, not the placement by names (which would
        // also place b4 as the factor).
        RunState state;
        DialogView view;
        MemoryStore store;
        Workflow roads(state, view, store, " Ver 0.1.0");
        ASSERT_EQ(roads.start({}), -1);
        view.chosen = kSample;
        view.answer = {DefineDataOutcome::Kind::Accepted, FBH};
        view.place = [](RunSettings& cs, const std::vector<FileVariable>& variables) {
            RoleVariableNames names;
            names[roleWeight] = "V005", names[roleStratum] = "V022", names[roleCluster] = "V021";
            names[roleInterviewDate] = "V008", names[roleBirthDate] = "B3", names[roleAgeAtDeath] = "B7";
            names[roleAlive] = "B5";
            cs.varTranslation = input::matchNamesToTranslation(names, variables);
        };
        roads.openDataFile();
        EXPECT_EQ(state.settings.analysisToDo, FBH);
        EXPECT_EQ(state.records.size(), 7802u);
        EXPECT_TRUE(view.runEnabled);
        EXPECT_EQ(state.settings.varTranslation[roleFactor], NotMapped);  // b4 was not placed
    }
}

TEST(Roads, MessageLogIsCapped) {
    // Eleven weight errors with room for ten: all eleven, then the note with 11.
    const std::string path = tempFile("errors.csv");
    {
        std::ofstream f(path);
        f << "V005,V022,V021,V008,B3,B5,B7\n";
        for (int i = 0; i < 11; ++i) f << "0,1," << i % 3 + 1 << ",1386,1300,1,\n";
        f << "1,1,1,1386,1300,0,3\n";
    }
    RunState state;
    RecordingView view;
    MemoryStore store;
    store.stored = [](RunSettings& cs) {
        cs.maxDisplayedinLog = 10;
        cs.fullBirthTab = true;
    };
    Workflow roads(state, view, store, "");
    EXPECT_EQ(roads.start({}), -1);
    view.chosen = path;
    roads.openDataFile();
    EXPECT_TRUE(view.logged("Line 10: Missing or negative weight."));
    EXPECT_TRUE(view.logged("--> Maximum number of errors to be printed (11) reached."));
    EXPECT_TRUE(view.logged("   11 errors on essential variables. Record(s) with error will not be considered in calculations"));
    EXPECT_EQ(state.records.size(), 1u);
    EXPECT_EQ(view.caption, "Full birth histories: " + path);
}

TEST(Roads, TextsOfTheRoads) {
    EXPECT_EQ(Workflow::periodsText({1, 2, 3, 4, 5, 10}), "1-5 10 ");
    EXPECT_EQ(Workflow::periodsText({5}), "5 ");
    EXPECT_EQ(Workflow::surveyLabelFromFileName("/data/Nigeria2018.sav"), "Nigeria 2018");
    EXPECT_EQ(Workflow::surveyLabelFromFileName("NG2018DHS.csv"), "NG2018DHS");
    EXPECT_EQ(Workflow::elapsedTimeText(75, false), "1 minutes and 15 seconds.");
    EXPECT_EQ(Workflow::elapsedTimeText(3725, true), "1:2:5");
    EXPECT_EQ(Workflow::elapsedTimeText(3725, false), "1 hours, 2 minutes and 5 seconds.");
    EXPECT_EQ(Workflow::elapsedTimeText(0, false), "0 seconds.");
}

TEST(Roads, DurationsToTheTenthOfASecond) {
    using std::chrono::milliseconds;
    const struct {
        long long ms;
        const char* text;
    } rows[] = {
        {0, "0.0 seconds"},
        {49, "0.0 seconds"},
        {50, "0.1 seconds"},
        {349, "0.3 seconds"},
        {350, "0.4 seconds"},
        {59'949, "59.9 seconds"},
        {59'950, "1 minutes and 0.0 seconds"},  // rounded before it is split, never "60.0 seconds"
        {75'200, "1 minutes and 15.2 seconds"},
        {3'725'040, "1 hours, 2 minutes and 5.0 seconds"},
        {160'400'000, "44 hours, 33 minutes and 20.0 seconds"},
    };
    for (const auto& row : rows) EXPECT_EQ(Workflow::tenthsText(milliseconds(row.ms)), row.text) << row.ms;
}

namespace {

/// A view on which the roads' clock moves by known steps: the read of the file (its "Reading"
/// line), the estimation (its first status of an interval), the save (its first written
/// file), and the user's waits (the "Define data" dialog, every box), which no cost includes.
struct TimedView : RecordingView {
    std::chrono::steady_clock::time_point now{};
    bool written = false;
    void step(double seconds) {
        now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    }
    void log(const std::string& line) override {
        RecordingView::log(line);
        if (line.rfind("Reading ", 0) == 0) step(2.04);
        if (line.rfind("  Written ", 0) == 0 && !written) step(0.25), written = true;
    }
    void setStatus(const std::string& text) override {
        RecordingView::setStatus(text);
        if (text.rfind("Basic computation of measures", 0) == 0) step(0.66);
    }
    void message(const std::string& text) override {
        RecordingView::message(text);
        step(50);
    }
    DefineDataOutcome defineData(const std::string&, const std::vector<FileVariable>&, RunSettings&) override {
        step(100);
        return {};  // the variables placed by their names
    }
};

long long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

// The log timed only the estimation ("--> Finished in 0 seconds." after a read of minutes) and
// called the heap still in use after the run the memory used. It gives the read, the
// estimation and the save, each without the user's waits, and the program's peak memory.
TEST(Roads, TheLogSaysWhatTheRunCost) {
    const std::string out = tempFile("cost.xlsx");
    const auto without = [&](const std::string& option) {
        std::vector<std::string> args = sampleArgs(out);
        for (auto& a : args)
            if (a.rfind("--" + option + ":", 0) == 0) a = "--" + option + ":";
        return args;
    };
    const struct {
        const char* label;
        std::optional<std::vector<std::string>> batch;  // none: the window's open, then Run
        const char* costLine;
    } rows[] = {
        {"batch road", sampleArgs(out), "--> Read in 2.0 seconds, estimated in 0.7 seconds, saved in 0.3 seconds."},
        {"batch save without output kind", without("PrintTypes"),
         "--> Read in 2.0 seconds, estimated in 0.7 seconds, nothing saved in 0.0 seconds."},
        {"batch run refused", without("Period"), "--> Read in 2.0 seconds, estimated in 0.0 seconds."},
        {"window open and run", std::nullopt, "--> Read in 2.0 seconds, estimated in 0.7 seconds."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        std::filesystem::remove(out);
        RunState state;
        TimedView view;
        MemoryStore store;
        store.stored = [](RunSettings& cs) { cs.periods = PeriodSettings{5}; };
        Workflow roads(state, view, store, "");
        roads.setClock([&view] { return view.now; });
        const long long peakBefore = peakKilobytes();
        if (row.batch) {
            roads.start(*row.batch);
        } else {
            ASSERT_EQ(roads.start({}), -1);
            view.chosen = kSample;
            roads.openDataFile();
            ASSERT_TRUE(view.runEnabled);
            roads.run(false);
        }
        const auto cost = std::find_if(view.lines.begin(), view.lines.end(),
                                       [](const std::string& l) { return l.rfind("--> Read in ", 0) == 0; });
        ASSERT_NE(cost, view.lines.end());
        EXPECT_EQ(*cost, row.costLine);
        // After the save's own lines.
        for (auto l = cost; l != view.lines.end(); ++l) EXPECT_NE(l->rfind("  Written ", 0), 0u) << *l;
        // The peak of the process so far, in decimal megabytes: at least what it was before the run.
        ASSERT_NE(std::next(cost), view.lines.end());
        int megabytes = -1;
        char rest[64] = {};
        ASSERT_EQ(std::sscanf(std::next(cost)->c_str(), "    %d MB of memory used at the%63s", &megabytes, rest), 2)
            << *std::next(cost);
        EXPECT_STREQ(rest, "peak");
        EXPECT_GE(megabytes, peakBefore * 1024 / 1000000);
        EXPECT_LE(megabytes, peakKilobytes() * 1024 / 1000000);
    }
}

namespace {

/// A small full birth history: two strata of three clusters, ten births each in the five years
/// before an interview of June 2015, deaths in every cluster. factorOf(row) gives the text of
/// the factor column of data row 0..59; extraRows are written after data row 14, in stratum 1.
std::string smallBirthHistory(const std::string& name, const std::function<std::string(int)>& factorOf,
                              const std::string& extraRows = "") {
    const std::string path = tempFile(name);
    std::ofstream f(path);
    f << "v005,v022,v021,v008,b3,b5,b7,fac\n";
    int row = 0;
    for (int s = 1; s <= 2; ++s)
        for (int c = 1; c <= 3; ++c)
            for (int i = 0; i < 10; ++i, ++row) {
                const bool dead = (i + c + s) % 4 == 0;
                f << 1 + 0.25 * ((c + i) % 3) << ',' << s << ',' << 10 * s + c << ",1386," << 1383 - 5 * i - 2 * c << ','
                  << (dead ? 0 : 1) << ',' << (dead ? std::to_string((2 * i) % 14) : "") << ',' << factorOf(row) << '\n';
                if (row == 14) f << extraRows;
            }
    return path;
}

std::vector<std::string> smallArgs(const std::string& file, const std::string& factor = "") {
    std::vector<std::string> args = {"--Savfile:" + file, "--Outfile:" + file + ".xlsx", "--Analysis:FBH",
                                     "--Weight:v005", "--Stratum:v022", "--Cluster:v021", "--DateInt:v008",
                                     "--DateBirth:b3", "--ChildAlive:b5", "--AgeDeath:b7", "--Period:5",
                                     "--Time:BEF", "--Variance:STR", "--PrintTypes:14", "--SurveyCountry:Zedland",
                                     "--SurveyYear:2015"};
    if (!factor.empty()) args.push_back("--Factor:" + factor);
    return args;
}

/// Rewrites the columns of every data row of the CSV file at path: change(row, fields) with the
/// data row's number (from 0) and its fields v005, v022, v021, ... in file order.
void rewriteRows(const std::string& path, const std::function<void(int, std::vector<std::string>&)>& change) {
    std::ifstream in(path);
    std::string header, line;
    std::getline(in, header);
    std::vector<std::string> lines;
    for (int row = 0; std::getline(in, line); ++row) {
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (std::size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
            fields.push_back(line.substr(from, comma - from));
        fields.push_back(line.substr(from));
        change(row, fields);
        std::string joined;
        for (std::size_t i = 0; i < fields.size(); ++i) joined += (i ? "," : "") + fields[i];
        lines.push_back(joined);
    }
    in.close();
    std::ofstream out(path);
    out << header << '\n';
    for (const std::string& l : lines) out << l << '\n';
}

}  // namespace

TEST(BatchRoad, WeightsWhoseSumOverflowsRefuseTheRun) {
    // Every weight 1.7e308: the sums overflowed and every estimate and SE was 9999, exit 0.
    // Every weight 1.8e308, past the range of a double: read as missing, so every case was
    // refused as one without a weight.
    const struct {
        const char* weight;
        const char* message;
    } rows[] = {
        {"1.7e308", "The weights cannot be used: their sum is too large to compute with"},
        {"1.8e308", "The weights cannot be used: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.weight);
        const std::string path = smallBirthHistory("huge_weights.csv", [](int r) { return std::to_string(r % 2 + 1); });
        rewriteRows(path, [&](int, std::vector<std::string>& f) { f[0] = row.weight; });
        Batch b(smallArgs(path));
        EXPECT_EQ(b.status, BatchRunRefused);
        ASSERT_FALSE(b.view.messages.empty());
        EXPECT_EQ(b.view.messages.back().rfind(row.message, 0), 0u) << b.view.messages.back();
        EXPECT_TRUE(b.state.periodResultLists[5].empty());
        EXPECT_FALSE(b.store.latest.has_value());
    }
}

TEST(BatchRoad, TheLogSaysWhyStandardErrorsAreMissing) {
    // One cluster, or one in every stratum, gave SE 0 with only the note of a lonely stratum;
    // a lonely stratum among others keeps its treatment, and the log names that rule once.
    const std::string noStratumOfTwo =
        "  --> Standard errors cannot be computed: no stratum holds two clusters (stratified variance needs two in a "
        "stratum); they are written as missing (9999)";
    const std::string singleCluster =
        "  --> Standard errors cannot be computed: the survey has a single cluster (the jackknife needs two or more); "
        "they are written as missing (9999)";
    const std::string certainty =
        "  Strata with a single cluster add nothing to the variance (the \"certainty\" rule for a lonely cluster); the "
        "other strata keep their factors";
    struct Row {
        const char* label;
        std::function<void(std::vector<std::string>&)> change;  // of the fields v005, v022, v021, ...
        const std::string* line;
        bool missing;
    } rows[] = {
        {"one cluster", [](std::vector<std::string>& f) { f[1] = "1", f[2] = "7"; }, &singleCluster, true},
        {"a cluster per stratum", [](std::vector<std::string>& f) { f[1] = f[2]; }, &noStratumOfTwo, true},
        {"a lonely cluster", [](std::vector<std::string>& f) { if (f[2] == "23") f[1] = "3"; }, &certainty, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string path = smallBirthHistory("clusters.csv", [](int r) { return std::to_string(r % 2 + 1); });
        rewriteRows(path, [&](int, std::vector<std::string>& f) { row.change(f); });
        Batch b(smallArgs(path));
        ASSERT_EQ(b.status, BatchSaved);
        EXPECT_EQ(std::count(b.view.lines.begin(), b.view.lines.end(), *row.line), 1);
        for (const std::string* other : {&singleCluster, &noStratumOfTwo, &certainty}) {
            if (other != row.line) {
                EXPECT_FALSE(b.view.logged(*other)) << *other;
            }
        }
        const PeriodEstimate& latest = b.state.periodResultLists[5].at(0);
        EXPECT_GT(latest.getEstimate(Q5q0, 0, Scale::Plain, true), 0);
        if (row.missing) {
            EXPECT_EQ(latest.getSE(Q5q0, 0, Scale::Plain, true), NoValue);
        } else {
            EXPECT_GT(latest.getSE(Q5q0, 0, Scale::Plain, true), 0);
            EXPECT_LT(latest.getSE(Q5q0, 0, Scale::Plain, true), FailedSE);
        }
    }
}

TEST(OpenRoad, RejectedRowsFormNoClusters) {
    // A row without its cluster and one without its stratum are rejected. They used to open a
    // cluster each (one of them in a stratum -99), which moved k and the standard errors.
    const auto sex = [](int row) { return std::to_string(row % 2 + 1); };
    Batch clean(smallArgs(smallBirthHistory("clean.csv", sex)));
    Batch rejected(smallArgs(smallBirthHistory("rejected.csv", sex, "1.5,1,,1386,1370,1,,1\n1.5,,12,1386,1370,1,,2\n")));
    ASSERT_EQ(clean.status, BatchSaved);
    ASSERT_EQ(rejected.status, BatchSaved);
    EXPECT_EQ(rejected.state.diagnostics.errorsFound, 2);
    EXPECT_EQ(rejected.state.records.size(), clean.state.records.size());
    EXPECT_EQ(rejected.state.clusterStrata.size(), 6);
    EXPECT_EQ(rejected.state.diagnostics.numClusters, 6);
    EXPECT_EQ(rejected.state.diagnostics.numStrata, 2);
    for (const std::string& line : rejected.view.lines) EXPECT_EQ(line.find("Only one cluster in stratum"), std::string::npos);
    const PeriodEstimate& a = clean.state.periodResultLists[5].at(0);
    const PeriodEstimate& b = rejected.state.periodResultLists[5].at(0);
    for (MortalityMeasure m : {Neonatal, Q1q0, Q5q0}) {
        EXPECT_EQ(b.getEstimate(m, 0, Scale::Plain, true), a.getEstimate(m, 0, Scale::Plain, true));
        EXPECT_GT(a.getSE(m, 0, Scale::Plain, true), 0);
        EXPECT_EQ(b.getSE(m, 0, Scale::Plain, true), a.getSE(m, 0, Scale::Plain, true)) << m;
    }
}

TEST(OpenRoad, TheFactorsValuesDecideItsKind) {
    // A missing factor value or a whole code above ten used to make the file's factor a wealth
    // score (generated groups "WIND"); whole scores with negative values were refused as
    // missing codes. A code past the 255 groups the results hold is a missing factor of its
    // record, never re-coded and never the number of groups.
    struct Row {
        const char* label;
        std::function<std::string(int)> factorOf;
        int status;
        const char* grouping;  // the log's line, or part of the refusal
        int groups, missing;
        std::vector<int> codes;  // groups with births
    } rows[] = {
        {"sex, the first value missing", [](int r) { return r == 0 ? std::string() : std::to_string(r % 2 + 1); },
         BatchSaved, "    Grouping variable is fac", 2, 1, {1, 2}},
        {"codes 11 to 27", [](int r) { return std::to_string(11 + r % 17); }, BatchSaved,
         "    Grouping variable is fac", 27, 0, {11, 19, 27}},
        {"whole scores with negative values",
         [](int r) { return std::to_string((r * 7919) % 200001 - 100000); }, BatchSaved,
         "    Grouping variable is WIND Generated wealth index", 5, 0, {1, 2, 3, 4, 5}},
        {"codes up to 296", [](int r) { return std::to_string(5 * r + 1); }, BatchSaved,
         "    Grouping variable is fac", 251, 9, {1, 126, 251}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Batch b(smallArgs(smallBirthHistory("factor.csv", row.factorOf), "fac"),
                [](RunSettings& cs) { cs.numCreatedWealthGroups = 5; });
        EXPECT_EQ(b.status, row.status);
        if (row.status != BatchSaved) {
            ASSERT_FALSE(b.view.messages.empty());
            EXPECT_NE(b.view.messages.back().find(row.grouping), std::string::npos) << b.view.messages.back();
            EXPECT_FALSE(b.store.latest.has_value());
            continue;
        }
        EXPECT_TRUE(std::any_of(b.view.lines.begin(), b.view.lines.end(),
                                [&](const std::string& l) { return l == row.grouping; }))
            << "a factor without a label is named once";
        EXPECT_EQ(b.state.settings.maxValueLabels, row.groups);
        EXPECT_EQ(b.state.diagnostics.missing, row.missing);
        EXPECT_EQ(b.state.diagnostics.errorsFound, 0);
        // The groups hold births (of the latest period for generated ones).
        for (int v : row.codes)
            EXPECT_TRUE(std::any_of(b.state.records.begin(), b.state.records.end(),
                                    [v](const CaseRecord& c) { return c.factor == v; }))
                << v;
        EXPECT_FALSE(b.state.periodResultLists[5].empty());
    }
}

TEST(OpenRoad, CollapsedWealthGroupsAreTheGroupsOfTheInequity) {
    // Decimal scores cut into five groups, collapsed 1-2, 3-4, 5: there are three groups, and
    // the range compares the poorest with the third, not with an empty fifth.
    const std::string path =
        smallBirthHistory("collapsed.csv", [](int r) { return std::to_string((r * 37) % 61 / 10.0 - 2.05); });
    std::vector<std::string> args = smallArgs(path, "fac");
    args.push_back("--FactorType:INEQUITY");
    Batch b(args, [](RunSettings& cs) {
        cs.numCreatedWealthGroups = 5;
        cs.isWealthRecoded = true;
        cs.recodeWealth = {1, 1, 2, 2, 3, 0, 0, 0, 0, 0};
    });
    ASSERT_EQ(b.status, BatchSaved);
    const RunSettings& cs = b.state.settings;
    EXPECT_TRUE(b.state.diagnostics.decimalWealth);
    ASSERT_EQ(cs.maxValueLabels, 3);
    EXPECT_TRUE(b.view.logged("     3 Ntile 3"));
    EXPECT_FALSE(b.view.logged("     4 Ntile 4"));
    const PeriodEstimate& latest = b.state.periodResultLists[5].at(0);
    const double poorest = latest.getEstimate(Q5q0, 1, Scale::Plain, false), richest = latest.getEstimate(Q5q0, 3, Scale::Plain, false);
    EXPECT_GT(richest, 0);
    EXPECT_NEAR(latest.getEstimate(LowHiDiff, Q5q0, false), poorest - richest, 1e-12);
    EXPECT_NEAR(latest.getEstimate(AttriRisk, Q5q0, false), latest.getEstimate(Q5q0, 0, Scale::Plain, false) - richest,
                1e-12);
}

TEST(OpenRoad, TheWindowTakesCodesPastTheGroupsAsMessagesOfTheirRecords) {
    RunState state;
    DialogView view;
    MemoryStore store;
    Workflow roads(state, view, store, "");
    ASSERT_EQ(roads.start({}), -1);
    view.chosen = smallBirthHistory("codes.csv", [](int r) { return std::to_string(5 * r + 1); });
    view.answer = {DefineDataOutcome::Kind::Accepted, FBH};
    view.place = [](RunSettings& cs, const std::vector<FileVariable>& variables) {
        RoleVariableNames names;
        names[roleWeight] = "V005", names[roleStratum] = "V022", names[roleCluster] = "V021";
        names[roleInterviewDate] = "V008", names[roleBirthDate] = "B3", names[roleAlive] = "B5";
        names[roleAgeAtDeath] = "B7", names[roleFactor] = "FAC";
        cs.varTranslation = input::matchNamesToTranslation(names, variables);
    };
    roads.openDataFile();
    EXPECT_TRUE(view.messages.empty());
    EXPECT_TRUE(view.runEnabled);
    EXPECT_EQ(state.records.size(), 60u);
    EXPECT_EQ(state.settings.maxValueLabels, 251);
    EXPECT_EQ(state.diagnostics.numMissingsFound[14], 9);
}

// A long run passes events to the window at a pace: once the period has gone by since the start
// or the previous pass, so the window answers within it without a pass per step, and short work
// makes none.
TEST(EventPacer, PassesOncePerPeriodFromTheStart) {
    using namespace std::chrono_literals;
    const EventPacer::Clock::time_point t0{};
    struct Step {
        std::chrono::milliseconds at;
        bool due;
    };
    const Step steps[] = {{0ms, false},  {10ms, false}, {39ms, false}, {40ms, true},
                          {41ms, false}, {79ms, false}, {95ms, true},  {96ms, false}};
    EventPacer pacer(40ms, t0);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at.count());
        EXPECT_EQ(pacer.due(t0 + s.at), s.due);
    }
    EventPacer everyStep(EventPacer::Clock::duration::zero(), t0);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(everyStep.due(t0));
}

// Each interval and each optimal search used to make event passes of its own, whatever the time
// gone by: a run on a survey of 150,000 births spent as long painting as estimating. A run
// passes only at its pace, and its last count stands when it returns.
TEST(Roads, ARunPassesEventsAtItsPaceOnly) {
    struct PassCountingView : RecordingView {
        int passes = 0;
        std::pair<int, int> progress{-1, -1};
        void processEvents() override { ++passes; }
        void setProgress(int done, int total) override { progress = {done, total}; }
    };
    RunState state;
    PassCountingView view;
    MemoryStore store;
    store.stored = [](RunSettings& cs) {
        cs.periods = PeriodSettings{1, 2, 3, 4, 5, 10};
        cs.optimal = true;
    };
    Workflow roads(state, view, store, "");
    ASSERT_EQ(roads.start({}), -1);
    view.chosen = kSample;
    roads.openDataFile();
    ASSERT_TRUE(view.messages.empty()) << view.messages.front();
    const struct {
        const char* label;
        std::chrono::steady_clock::duration pace;
        bool passes;
    } rows[] = {{"a pace longer than the run", std::chrono::hours(1), false},
                {"a pass at every step", std::chrono::steady_clock::duration::zero(), true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        roads.setEventPassInterval(row.pace);
        view.passes = 0;
        roads.run(false);
        ASSERT_TRUE(view.messages.empty()) << view.messages.front();
        ASSERT_EQ(view.statuses.back(), "Finished");
        EXPECT_EQ(view.passes > 0, row.passes) << view.passes;
        EXPECT_GT(view.progress.second, 0);
        EXPECT_EQ(view.progress.first, view.progress.second);
    }
}

TEST(BatchRoad, TheLogNamesAFactorWithoutGroups) {
    // A factor given without one group code among its values is no missing factor: the log
    // names it instead of saying that none was given.
    const std::string data = tempFile("empty_factor.csv");
    {
        std::ifstream in(kSample);
        std::ofstream copy(data);
        std::string line;
        for (bool header = true; std::getline(in, line); header = false) copy << line << (header ? ",grp" : ",") << "\n";
    }
    const std::string out = tempFile("empty_factor.xlsx");
    std::vector<std::string> args = sampleArgs(out);
    args[0] = "--Savfile:" + data;
    args.push_back("--Factor:grp");
    Batch b(args);
    EXPECT_FALSE(b.view.logged("No factor variable supplied"));
    EXPECT_TRUE(std::any_of(b.view.lines.begin(), b.view.lines.end(), [](const std::string& l) {
        return l.rfind("    Factor variable grp", 0) == 0 && l.find("no group codes") != std::string::npos;
    })) << b.view.lines.size();
    // Said once: the factor's kind has nothing to be decided from.
    EXPECT_EQ(std::count_if(b.view.lines.begin(), b.view.lines.end(),
                            [](const std::string& l) { return l.find("Factor grp") != std::string::npos; }),
              0);
}
