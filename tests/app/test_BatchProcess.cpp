// The program kestrum run as a child process without a display, as a batch user runs it: the
// sample survey into a workbook whose raw sheet holds the estimates the core computes for the
// same records, the log on standard output, "LatestFileSaved" as the only stored setting, each
// failing exit status with its message, and the DHS model births recode in several settings.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../output/ReadBack.h"
#include "../output/TempFolder.h"
#include "../output/RunR.h"
#include "app/CommandLine.h"
#include "core/RunState.h"
#include "core/DirectRun.h"
#include "input/SurveyReader.h"
#include "input/VariableRoles.h"

extern char** environ;

using namespace kestrum;
namespace fs = std::filesystem;
using testfiles::folderFiles;

namespace {

const std::string kSample = std::string(KESTRUM_SOURCE_DIR) + "/examples/sample_survey.csv";
const fs::path kModelBirths = fs::path(KESTRUM_SHARED_DIR) / "data/external/dhs-model/zzbr62fl_core.csv";

struct ProgramRun {
    int status = -1;
    std::string out, err;
};

/// Runs the program in workDir with no display and its settings under configHome, with the
/// variables of extraEnv ("NAME=value") added to its environment. With diskSpace, every write
/// past that size fails (EFBIG), as on a disk that fills; unless ignoreSizeSignal, the program
/// starts with SIGXFSZ at its default action, which ends a process at the limit.
ProgramRun runKestrum(const std::vector<std::string>& args, const fs::path& workDir, const fs::path& configHome,
                      const std::vector<std::string>& extraEnv = {}, rlim_t diskSpace = RLIM_INFINITY,
                      bool ignoreSizeSignal = true) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM" && name != "XDG_CONFIG_HOME")
            env.push_back(entry);
    }
    env.push_back("XDG_CONFIG_HOME=" + configHome.string());
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = KESTRUM_PROGRAM;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);

    const fs::path outFile = workDir / "stdout.txt", errFile = workDir / "stderr.txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::chdir(workDir.c_str()) != 0) ::_exit(126);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (diskSpace != RLIM_INFINITY) {
            ::signal(SIGXFSZ, ignoreSizeSignal ? SIG_IGN : SIG_DFL);  // inherited across exec
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = diskSpace;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ProgramRun run;
    int wstatus = 0;
    if (pid < 0 || ::waitpid(pid, &wstatus, 0) != pid) return run;
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    run.out = readback::fileBytes(outFile.string());
    run.err = readback::fileBytes(errFile.string());
    return run;
}

/// Every key of the program's INI settings file as "section/key", [General] keys bare.
std::map<std::string, std::string> storedSettings(const fs::path& configHome) {
    std::map<std::string, std::string> out;
    std::ifstream in(configHome / "Kestrum" / "Kestrum.ini");
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line.front() == '[') {
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        const std::size_t eq = line.find('=');
        const std::string key = line.substr(0, eq);
        out[section == "General" ? key : section + "/" + key] = eq == std::string::npos ? "" : line.substr(eq + 1);
    }
    return out;
}

std::vector<std::string> sampleArgs(const std::string& out) {
    return {"--Savfile:" + kSample, "--Outfile:" + out, "--Analysis:FBH", "--Weight:v005", "--Stratum:v022",
            "--Cluster:v021", "--DateInt:v008", "--DateBirth:b3", "--ChildAlive:b5", "--AgeDeath:b7", "--Period:5",
            "--Time:BEF", "--Variance:STR", "--PrintTypes:14"};
}

/// The arguments with the option `name` replaced by `value`, or left out when value is empty.
std::vector<std::string> with(std::vector<std::string> args, const std::string& name, const std::string& value) {
    std::vector<std::string> out;
    for (const std::string& a : args)
        if (a.rfind("--" + name + ":", 0) == 0) {
            if (!value.empty()) out.push_back("--" + name + ":" + value);
        } else {
            out.push_back(a);
        }
    return out;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

/// Column letters and row number of a zero-based cell.
std::string a1(int row, int col) {
    std::string letters;
    for (int c = col + 1; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
}

/// The direct run of the core on the sample, read with the roles the command line names.
RunState directRunOnSample() {
    RunState state;
    RunSettings& cs = state.settings;
    cs.prepareControlSet();
    cs.currentfileName = kSample;
    cs.analysisToDo = FBH;
    cs.periods = PeriodSettings{5};
    cs.periodsBeforeSurvey = true;
    cs.stratifiedVariance = true;
    input::readFileVariables(state);
    RoleVariableNames names;
    names[roleWeight] = "V005";
    names[roleStratum] = "V022";
    names[roleCluster] = "V021";
    names[roleInterviewDate] = "V008";
    names[roleBirthDate] = "B3";
    names[roleAlive] = "B5";
    names[roleAgeAtDeath] = "B7";
    cs.varTranslation = input::matchNamesToTranslation(names, state.fileVariables);
    input::readDataFile(state);
    deriveSurveyDates(state);
    state.clusterStrata.adjustClusters();
    runDirect(state);
    return state;
}

}  // namespace

TEST(BatchProcess, SampleSurveyToWorkbook) {
    readback::TempDir dir;
    const std::string out = dir.file("sample.xlsx");
    const ProgramRun run = runKestrum(sampleArgs(out), dir.file(""), dir.file("config"));
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(fs::exists(out));
    // The log is on standard output, from its header to the written workbook.
    EXPECT_TRUE(contains(run.out, " - Kestrum  Ver ")) << run.out;
    EXPECT_TRUE(contains(run.out, "FileToProcess : " + kSample));
    EXPECT_TRUE(contains(run.out, "--> Read in "));
    EXPECT_TRUE(contains(run.out, "  Written " + out));
    // A batch run stores the workbook's name and nothing else.
    EXPECT_EQ(storedSettings(dir.file("config")), (std::map<std::string, std::string>{{"LatestFileSaved", out}}));

    readback::XlsxPackage pkg(out);
    ASSERT_TRUE(pkg.ok());
    // Print types 14: the presentation, database-layout and raw sheets, in this order.
    ASSERT_EQ(readback::xlsxSheetNames(pkg),
              (std::vector<std::string>{"Pres_FBH_Main_Int_5", "CME_SimpleFBH_TSS", "Raw_SimpleFBH_TSS"}));
    const auto raw = readback::xlsxCells(pkg, 3);
    std::map<std::string, int> columnOf;
    for (int c = 0; c < 200; ++c)
        if (auto it = raw.find(a1(0, c)); it != raw.end()) columnOf[it->second.value] = c;

    const RunState direct = directRunOnSample();
    const auto& periods = direct.periodResultLists[5];
    ASSERT_GE(periods.size(), 3u);
    ASSERT_FALSE(raw.count(a1(static_cast<int>(periods.size()) + 1, 6))) << "more rows than periods";
    const std::pair<const char*, MortalityMeasure> measures[] = {
        {"NMR", Neonatal}, {"PNMR", PostNeoNatal}, {"IMR", Q1q0},   {"Twoq0", Q2q0}, {"Threeq0", Q3q0},
        {"Fourq0", Q4q0},  {"U5MR", Q5q0},         {"CMR", Q4q1},   {"ENMR", EarlyNeonatalRate}, {"LNMR", LateNeonatalRate}};
    for (std::size_t p = 0; p < periods.size(); ++p) {
        const int row = static_cast<int>(p) + 1;
        ASSERT_TRUE(raw.count(a1(row, 6))) << "period " << p;
        EXPECT_EQ(raw.at(a1(row, 6)).value, "5");
        for (const auto& [name, m] : measures) {
            SCOPED_TRACE(std::string(name) + " period " + std::to_string(p));
            const std::string estimate = std::string("Total_") + name;
            ASSERT_TRUE(columnOf.count(estimate) && columnOf.count("SE_" + estimate));
            EXPECT_NEAR(std::stod(raw.at(a1(row, columnOf[estimate])).value), periods[p].getEstimate(m, 0, Scale::Plain, true),
                        1e-9);
            EXPECT_NEAR(std::stod(raw.at(a1(row, columnOf["SE_" + estimate])).value), periods[p].getSE(m, 0, Scale::Plain, true),
                        1e-9);
        }
    }
}

// A batch run once started Qt's GUI with the main window: without a platform plugin it ended
// before reading anything. It needs neither a display nor a platform, and loads no library of
// widgets, charts, OpenGL or fonts; only a PDF needs Qt's GUI, on its offscreen platform.
TEST(BatchProcess, RunsWithoutAQtPlatformAndLoadsNoWindowLibrary) {
    readback::TempDir dir;
    const std::vector<std::string> noPlatform = {"QT_QPA_PLATFORM=no-such-platform", "LD_DEBUG=libs"};
    const std::string out = dir.file("noplatform.xlsx");
    const ProgramRun run = runKestrum(sampleArgs(out), dir.file(""), dir.file("config"), noPlatform);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(readback::XlsxPackage(out).ok());
    EXPECT_TRUE(contains(run.out, "  Written " + out)) << run.out;
    // The dynamic loader names every library it loads on standard error.
    ASSERT_TRUE(contains(run.err, "libQt6Core.so")) << run.err;
    for (const char* library : {"libQt6Gui.so", "libQt6Widgets.so", "libQt6Charts.so", "libQt6OpenGL", "libGL",
                                "libEGL", "libfontconfig.so", "libfreetype.so", "libkestrum_window.so"}) {
        SCOPED_TRACE(library);
        EXPECT_FALSE(contains(run.err, library));
    }
    EXPECT_EQ(storedSettings(dir.file("config")), (std::map<std::string, std::string>{{"LatestFileSaved", out}}));

    const std::string pdf = dir.file("noplatform.pdf");
    const ProgramRun printed = runKestrum(with(sampleArgs(pdf), "PrintTypes", "4"), dir.file(""), dir.file("config"),
                                          {"QT_QPA_PLATFORM=no-such-platform"});
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_TRUE(contains(printed.out, "  Written " + pdf)) << printed.out;
    EXPECT_EQ(readback::fileBytes(pdf).substr(0, 5), "%PDF-");
}

TEST(BatchProcess, HelpAndVersionPrintAndEndWithStatusZero) {
    // Both were unknown options (status 1, the error on standard error). They print to standard
    // output only, read no data and store no setting, also after other options.
    readback::TempDir dir;
    const std::string out = dir.file("help.xlsx");
    struct Row {
        const char* label;
        std::vector<std::string> args;
        std::string printed;
    } rows[] = {
        {"help", {"--help"}, kestrum::app::helpText()},
        {"version", {"-version"}, "Kestrum " KESTRUM_VERSION "\n"},
        {"help after batch options", [&] { auto a = sampleArgs(out); a.push_back("/HELP"); return a; }(),
         kestrum::app::helpText()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const ProgramRun run = runKestrum(row.args, dir.file(""), dir.file("config"));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, row.printed);
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(storedSettings(dir.file("config")).empty());
    }
    EXPECT_NE(kestrum::app::helpText().find(" --Savfile:<value> (-s)"), std::string::npos);
}

TEST(BatchProcess, FailuresExitWithTheirStatusAndStoreNothing) {
    readback::TempDir dir;
    const std::string out = dir.file("failed.xlsx");
    struct Row {
        const char* label;
        std::vector<std::string> args;
        int status;
        const char* onStderr;
        const char* onStdout;
    } rows[] = {
        {"unknown option", [&] { auto a = sampleArgs(out); a.push_back("--Colour:red"); return a; }(), 1,
         "Unknown option: Colour", "Usage"},
        {"interval length 7", with(sampleArgs(out), "Period", "7"), 1, "Invalid value for Period", "Usage"},
        {"missing file", with(sampleArgs(out), "Savfile", dir.file("no-such-survey.csv")), 2, "no-such-survey.csv",
         "Reading no-such-survey.csv"},
        {"a folder", with(sampleArgs(out), "Savfile", dir.file("")), 2, " is a folder, not a data file",
         "Reading "},
        {"no interval", with(sampleArgs(out), "Period", ""), 3,
         "You must supply estimation intervals or optimal estimation or both", "Reading sample_survey.csv"},
        {"no output kind", with(sampleArgs(out), "PrintTypes", ""), 4, "No output specified", "--> Read in "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const ProgramRun run = runKestrum(row.args, dir.file(""), dir.file("config"));
        EXPECT_EQ(run.status, row.status) << run.err;
        EXPECT_TRUE(contains(run.err, row.onStderr)) << run.err;
        EXPECT_TRUE(contains(run.out, row.onStdout)) << run.out;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(storedSettings(dir.file("config")).empty());
    }
}

// A save that failed (a full disk, a folder or an over-long name at --Outfile) exited 4 but had
// replaced the earlier workbook with a truncated zip, or left this run's R script beside it.
// A save writes all its files or none, and says why the system refused one.
TEST(BatchProcess, AFailedSaveLeavesTheEarlierFilesAndNoPartOfItsOwn) {
    readback::TempDir dir;
    const std::string longName(251, 'x');
    struct Row {
        const char* label;
        std::string outfile;
        rlim_t diskSpace;
        const char* reason;
    } rows[] = {
        {"the disk fills", "model.xlsx", 8192, "File too large"},
        {"a folder at the output's name", "model.xlsx", RLIM_INFINITY, "Is a directory"},
        // Not written as a workbook beside it with an extension added.
        {"a folder as the output, without extension", "model", RLIM_INFINITY, "Is a directory"},
        {"a name over 255 bytes", longName + ".xlsx", RLIM_INFINITY, "File name too long"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const fs::path work = dir.file("run" + std::to_string(++n));
        fs::create_directories(work / "config");
        const std::string out = (work / row.outfile).string();
        // The files of an earlier save at the same names (a script only where its name fits).
        if (row.diskSpace != RLIM_INFINITY) {
            std::ofstream(out) << "earlier workbook";
            std::ofstream(work / "model.R") << "earlier script";
        } else if (row.outfile.rfind("model", 0) == 0) {
            fs::create_directory(out);
            std::ofstream(work / "model.R") << "earlier script";
        }
        const auto before = folderFiles(work);
        const ProgramRun run =
            runKestrum(with(sampleArgs(out), "PrintTypes", "204"), work, work / "config", {}, row.diskSpace);
        EXPECT_EQ(run.status, 4) << run.err;
        EXPECT_TRUE(contains(run.err, row.reason)) << run.err;
        EXPECT_FALSE(contains(run.out, "Written")) << run.out;
        std::map<std::string, std::string> after = folderFiles(work);
        after.erase("stdout.txt");
        after.erase("stderr.txt");
        EXPECT_TRUE(after == before) << "a file changed, or a part of the save was left";
    }
}

// Under a file-size limit the program was ended by SIGXFSZ (status 153) and left its hidden
// temporary files beside the targets. Now the write fails, the save says so with exit 4, and
// no file of it is left, whatever the output kind.
TEST(BatchProcess, AFileSizeLimitFailsTheSaveAndLeavesNoTemporaryFile) {
    readback::TempDir dir;
    int n = 0;
    for (const char* outfile : {"model.xlsx", "model.xls", "model.csv"}) {
        for (const rlim_t limit : {rlim_t{512}, rlim_t{2048}}) {
            SCOPED_TRACE(std::string(outfile) + " under " + std::to_string(limit) + " bytes");
            const fs::path work = dir.file("run" + std::to_string(++n));
            fs::create_directories(work);
            const ProgramRun run = runKestrum(with(sampleArgs((work / outfile).string()), "PrintTypes", "204"), work,
                                              dir.file("config"), {}, limit, false);
            EXPECT_EQ(run.status, 4) << run.err;
            EXPECT_TRUE(contains(run.err, "File too large")) << run.err;
            std::map<std::string, std::string> after = folderFiles(work);
            after.erase("stdout.txt");
            after.erase("stderr.txt");
            EXPECT_TRUE(after.empty()) << after.begin()->first;
        }
    }
}

// An output named like the data file replaced the survey with the workbook (exit 0); a name
// with another extension received a workbook under that extension.
TEST(BatchProcess, TheOutputIsNeverTheDataFileAndItsExtensionFollowsItsType) {
    readback::TempDir dir;
    const std::string data = dir.file("survey.csv");
    fs::copy_file(kSample, data);
    fs::create_directories(dir.file("sub"));
    for (const std::string& same : {data, dir.file("sub/../survey.csv")}) {
        SCOPED_TRACE(same);
        const ProgramRun run = runKestrum(with(with(sampleArgs(same), "Savfile", data), "PrintTypes", "204"),
                                          dir.file(""), dir.file("config"));
        EXPECT_EQ(run.status, 4) << run.err;
        EXPECT_TRUE(contains(run.err, "this is the data file of the run; a save never writes over it")) << run.err;
        EXPECT_TRUE(readback::fileBytes(data) == readback::fileBytes(kSample));
        EXPECT_FALSE(fs::exists(dir.file("survey.R")));
    }
    const ProgramRun run =
        runKestrum(with(sampleArgs(dir.file("report.docx")), "PrintTypes", "204"), dir.file(""), dir.file("config"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fs::exists(dir.file("report.docx")));
    EXPECT_TRUE(readback::XlsxPackage(dir.file("report.xlsx")).ok());
    EXPECT_TRUE(fs::exists(dir.file("report.R")));
    EXPECT_EQ(storedSettings(dir.file("config")).at("LatestFileSaved"), dir.file("report.xlsx"));
}

// A settings folder that cannot be written once turned a saved workbook into "nothing was
// saved" (status 4): the status says the files are there, and a warning that the setting is not.
TEST(BatchProcess, ASettingThatCannotBeStoredAfterTheSaveIsAWarning) {
    readback::TempDir dir;
    const std::string out = dir.file("saved.xlsx");
    // A file where the settings folder would be: no store can be made below it, also for root.
    std::ofstream(dir.file("config")) << "not a folder\n";
    const ProgramRun run = runKestrum(sampleArgs(out), dir.file(""), dir.file("config"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(readback::XlsxPackage(out).ok());
    EXPECT_TRUE(contains(run.out, "  Written " + out)) << run.out;
    EXPECT_TRUE(contains(run.err, "Warning: the results were saved. Could not store LatestFileSaved in ")) << run.err;
}

// Nothing computes the stored method RHS: the run once wrote an empty workbook with status 0.
TEST(BatchProcess, TheRhsMethodIsRefusedAndStaysStored) {
    readback::TempDir dir;
    const std::string out = dir.file("rhs.xlsx");
    fs::create_directories(dir.file("config/Kestrum"));
    std::ofstream(dir.file("config/Kestrum/Kestrum.ini")) << "[General]\nDirectCalculation=2\n";
    const ProgramRun run = runKestrum(sampleArgs(out), dir.file(""), dir.file("config"));
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_TRUE(contains(run.err, "Estimation method RHS computes no estimates")) << run.err;
    EXPECT_FALSE(contains(run.out, "Written")) << run.out;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(storedSettings(dir.file("config")), (std::map<std::string, std::string>{{"DirectCalculation", "2"}}));
}

// A stored group count the settings dialog cannot give (-1) once stopped the inequity run of
// decimal wealth scores; it keeps the default of five groups and the log says so.
TEST(BatchProcess, StoredSettingOutOfRangeTakesTheDefault) {
    readback::TempDir dir;
    const std::string out = dir.file("wealth.xlsx");
    fs::create_directories(dir.file("config/Kestrum"));
    std::ofstream(dir.file("config/Kestrum/Kestrum.ini")) << "[General]\nWealthGroups=-1\n";
    std::vector<std::string> args = sampleArgs(out);
    args.insert(args.end(), {"--Factor:v191", "--FactorType:INEQUITY"});
    const ProgramRun run = runKestrum(args, dir.file(""), dir.file("config"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "Stored setting \"WealthGroups\" = -1 is outside 2..10: 5 is used")) << run.out;
    readback::XlsxPackage pkg(out);
    ASSERT_TRUE(pkg.ok());
    bool fifthGroup = false;
    for (int sheet = 1; sheet <= static_cast<int>(readback::xlsxSheetNames(pkg).size()); ++sheet)
        for (const auto& [ref, cell] : readback::xlsxCells(pkg, sheet)) fifthGroup |= cell.value == "Ntile_5_U5MR";
    EXPECT_TRUE(fifthGroup);
}

// The program reads its settings file itself only in the form QSettings writes; one edited by
// hand (a comment, blanks around "=") is read and written through the store on QSettings, which
// the program then loads: the stored value still counts and the workbook is still stored.
TEST(BatchProcess, AHandEditedSettingsFileIsReadAsBefore) {
    readback::TempDir dir;
    const std::string out = dir.file("hand.xlsx");
    fs::create_directories(dir.file("config/Kestrum"));
    std::ofstream(dir.file("config/Kestrum/Kestrum.ini")) << "; edited by hand\n[General]\nWealthGroups = -1\n";
    const ProgramRun run = runKestrum(sampleArgs(out), dir.file(""), dir.file("config"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "Stored setting \"WealthGroups\" = -1 is outside 2..10: 5 is used")) << run.out;
    const std::map<std::string, std::string> stored = storedSettings(dir.file("config"));
    EXPECT_EQ(stored, (std::map<std::string, std::string>{{"LatestFileSaved", out}, {"WealthGroups", "-1"}}));
}

// A stored recode that sends every wealth group to 0 ended the run in "table index out of
// range" (exit 4); it is replaced by the recode that keeps every group, with a note.
TEST(BatchProcess, AStoredRecodeThatLeavesNoGroupTakesTheDefault) {
    readback::TempDir dir;
    const std::string out = dir.file("recode.xlsx");
    fs::create_directories(dir.file("config/Kestrum"));
    std::ofstream(dir.file("config/Kestrum/Kestrum.ini")) << "[General]\nCollapseWealth=1\nWealthConversion=0000000000\n";
    std::vector<std::string> args = sampleArgs(out);
    args.insert(args.end(), {"--Factor:v191", "--FactorType:INEQUITY"});
    const ProgramRun run = runKestrum(args, dir.file(""), dir.file("config"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "Stored setting \"WealthConversion\" = 0000000000 leaves none of the 5 wealth groups: "
                                  "123456789A is used"))
        << run.out;
    readback::XlsxPackage pkg(out);
    ASSERT_TRUE(pkg.ok());
    bool fifthGroup = false;
    for (int sheet = 1; sheet <= static_cast<int>(readback::xlsxSheetNames(pkg).size()); ++sheet)
        for (const auto& [ref, cell] : readback::xlsxCells(pkg, sheet)) fifthGroup |= cell.value == "Ntile_5_U5MR";
    EXPECT_TRUE(fifthGroup);
}

// One damaged record must not decide a size: an interview date of 999999999 ran out of memory
// and a factor code of 20000 refused the whole file. Each is a message of its line now.
TEST(BatchProcess, DamagedValuesOfOneRecordStayInThatRecord) {
    readback::TempDir dir;
    std::ifstream in(kSample);
    std::ofstream copy(dir.file("damaged.csv"));
    std::string line;
    for (int n = 0; std::getline(in, line); ++n) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string f; std::getline(split, f, ',');) fields.push_back(f);
        if (n == 10) fields.at(3) = "999999999";  // v008, the interview date
        if (n == 20) fields.at(6) = "20000";      // v025, the factor
        for (std::size_t i = 0; i < fields.size(); ++i) copy << (i ? "," : "") << fields[i];
        copy << (line.back() == ',' ? ",\n" : "\n");
    }
    copy.close();
    const std::string out = dir.file("damaged.xlsx");
    std::vector<std::string> args = with(sampleArgs(out), "Savfile", dir.file("damaged.csv"));
    args.push_back("--Factor:v025");
    const ProgramRun run = runKestrum(args, dir.file(""), dir.file("config"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "Line 10 : Time of interview is out of range 999999999")) << run.out;
    EXPECT_TRUE(contains(run.out, "Line 20 : Factor variable is missing or has too high value 20000")) << run.out;
    EXPECT_TRUE(fs::exists(out));
}

TEST(BatchProcess, ModelBirthsRecodeInEverySetting) {
    if (!fs::exists(kModelBirths)) GTEST_SKIP() << kModelBirths << " is not here";
    readback::TempDir dir;
    const std::vector<std::string> base = {
        "--Savfile:" + kModelBirths.string(), "--Analysis:FBH", "--Weight:v005", "--Stratum:v022", "--Cluster:v021",
        "--DateInt:v008", "--DateBirth:b3", "--ChildAlive:b5_code", "--AgeDeath:b7", "--Period:5",
        "--SurveyCountry:Zedland", "--SurveyYear:2015"};
    struct Row {
        const char* label;
        std::vector<std::string> extra;
        std::vector<std::string> sheets;
        int periods;              // rows of the raw sheet
        const char* factorColumn; // a raw column the factor adds
        bool rScript;
    } rows[] = {
        {"years before the survey, stratified", {"--Time:BEF", "--Variance:STR", "--PrintTypes:76"},
         {"CME_SimpleFBH_TSS", "Raw_SimpleFBH_TSS", "Documentation"}, 7, nullptr, false},
        {"calendar years", {"--Time:CY", "--Variance:STR", "--PrintTypes:76"},
         {"CME_SimpleFBH_CY", "Raw_SimpleFBH_CY", "Documentation"}, 5, nullptr, false},
        {"calendar years when BEF is not given", {"--Variance:STR", "--PrintTypes:76"},
         {"CME_SimpleFBH_CY", "Raw_SimpleFBH_CY", "Documentation"}, 5, nullptr, false},
        {"not stratified", {"--Time:BEF", "--PrintTypes:76"},
         {"CME_SimpleFBH_TSS", "Raw_SimpleFBH_TSS", "Documentation"}, 7, nullptr, false},
        {"sex of the child", {"--Time:BEF", "--Variance:STR", "--Factor:b4_code", "--PrintTypes:204"},
         {"CME_SimpleFBH_TSS", "Raw_SimpleFBH_TSS", "Documentation"}, 7, "V_2_U5MR", true},
        {"residence, ratios", {"--Time:BEF", "--Variance:STR", "--Factor:v025_code", "--FactorType:RATIO", "--PrintTypes:204"},
         {"CME_RatioFBH_TSS", "Raw_RatioFBH_TSS", "Documentation"}, 7, "u5MRGR", true},
        {"wealth quintile, inequity", {"--Time:BEF", "--Variance:STR", "--Factor:v190_code", "--FactorType:INEQUITY", "--PrintTypes:204"},
         {"CME_InequityFBH_TSS", "Raw_InequityFBH_TSS", "Documentation"}, 7, "V_5_U5MR", true},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const fs::path work = dir.file("run" + std::to_string(++n));
        fs::create_directories(work);
        const std::string out = (work / "model.xlsx").string();
        std::vector<std::string> args = base;
        args.push_back("--Outfile:" + out);
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        const ProgramRun run = runKestrum(args, work, work / "config");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(contains(run.out, "  Written " + out));
        EXPECT_EQ(storedSettings(work / "config").at("LatestFileSaved"), out);

        readback::XlsxPackage pkg(out);
        ASSERT_TRUE(pkg.ok());
        EXPECT_EQ(readback::xlsxSheetNames(pkg), row.sheets);
        const auto raw = readback::xlsxCells(pkg, 2);
        EXPECT_TRUE(raw.count(a1(row.periods, 6)));
        EXPECT_FALSE(raw.count(a1(row.periods + 1, 6)));
        if (row.factorColumn) {
            bool found = false;
            for (const auto& [ref, cell] : raw)
                if (ref.back() == '1' && ref.find_first_of("0123456789") == ref.size() - 1 && cell.value == row.factorColumn)
                    found = true;
            EXPECT_TRUE(found) << row.factorColumn;
        }
        // The R script of the log-quadratic model is written in the working folder.
        bool script = false;
        for (const auto& entry : fs::directory_iterator(work))
            if (entry.path().extension() == ".R") {
                script = true;
                rcheck::expectParsesInR(entry.path().string());
            }
        EXPECT_EQ(script, row.rScript);
    }
}

// An outside result: the estimates and DHS (unstratified) standard errors of the model births
// recode from the R package DHS.rates (../shared/data/peers/README.md says how they were made),
// against the program's raw sheet. Values the package gives unrounded agree to 1e-9 relative,
// those it prints with two decimals to 0.01 per 1000.
TEST(BatchProcess, ModelBirthsAgreeWithAnOutsideImplementation) {
    const fs::path peers = fs::path(KESTRUM_SHARED_DIR) / "data/peers/dhs_method_zzbr62fl.csv";
    if (!fs::exists(kModelBirths) || !fs::exists(peers)) GTEST_SKIP() << kModelBirths << " or " << peers << " is not here";
    readback::TempDir dir;
    // The periods of each run by their first and last year (years before the survey, or
    // calendar years), and the raw sheet's columns of each period, found through the
    // database-layout sheet, which names them.
    std::map<std::pair<int, int>, std::map<std::string, std::string>> periods;
    for (const char* time : {"BEF", "CY"}) {
        SCOPED_TRACE(time);
        const fs::path work = dir.file(time);
        fs::create_directories(work);
        const std::string out = (work / "model.xlsx").string();
        const ProgramRun run = runKestrum(
            {"--Savfile:" + kModelBirths.string(), "--Outfile:" + out, "--Analysis:FBH", "--Weight:v005",
             "--Stratum:v022", "--Cluster:v021", "--DateInt:v008", "--DateBirth:b3", "--ChildAlive:b5_code",
             "--AgeDeath:b7", "--Period:5", std::string("--Time:") + time, "--SurveyCountry:Zedland",
             "--SurveyYear:2015", "--PrintTypes:76"},
            work, work / "config");
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        readback::XlsxPackage pkg(out);
        ASSERT_TRUE(pkg.ok());
        ASSERT_EQ(readback::xlsxSheetNames(pkg).at(0).rfind("CME_", 0), 0u);
        const auto layout = readback::xlsxCells(pkg, 1), raw = readback::xlsxCells(pkg, 2);
        const auto columns = [](const std::map<std::string, readback::XlsxCell>& cells) {
            std::map<std::string, int> of;
            for (int c = 0; c < 200; ++c)
                if (auto it = cells.find(a1(0, c)); it != cells.end()) of[it->second.value] = c;
            return of;
        };
        const auto layoutColumn = columns(layout), rawColumn = columns(raw);
        // The reference date of each period, as both sheets write it.
        std::map<std::string, std::pair<int, int>> periodOfDate;
        for (int r = 1; layout.count(a1(r, layoutColumn.at("Indicator"))); ++r) {
            const auto value = [&](const char* name) { return layout.at(a1(r, layoutColumn.at(name))).value; };
            if (value("Indicator") == "Neonatal Mortality Rate")
                periodOfDate[value("Reference Date")] = {std::stoi(value("Year From")), std::stoi(value("Year To"))};
        }
        for (int r = 1; raw.count(a1(r, rawColumn.at("Year"))); ++r) {
            const std::string date = raw.at(a1(r, rawColumn.at("Year"))).value;
            ASSERT_TRUE(periodOfDate.count(date)) << date;
            auto& cells = periods[periodOfDate.at(date)];
            for (const auto& [name, c] : rawColumn)
                if (auto it = raw.find(a1(r, c)); it != raw.end()) cells[name] = it->second.value;
        }
    }

    const std::map<std::string, std::string> columnOf = {
        {"NNMR", "NMR"}, {"PNNMR", "PNMR"}, {"IMR", "IMR"}, {"CMR", "CMR"}, {"U5MR", "U5MR"}};
    std::ifstream in(peers);
    std::string line;
    std::getline(in, line);
    ASSERT_EQ(line.rfind("period,indicator,rate_per_1000,se_dhs_unstratified,", 0), 0u) << line;
    int compared = 0;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string f; std::getline(split, f, ',');) fields.push_back(f);
        ASSERT_GE(fields.size(), 4u) << line;
        SCOPED_TRACE(fields[0] + ", " + fields[1]);
        // "0-4 years before the survey", "2010-2014 calendar years"
        const std::size_t dash = fields[0].find('-');
        const std::pair<int, int> period{std::stoi(fields[0].substr(0, dash)), std::stoi(fields[0].substr(dash + 1))};
        ASSERT_TRUE(periods.count(period));
        const auto& cells = periods.at(period);
        const std::string column = "Total_" + columnOf.at(fields[1]);
        const std::pair<std::string, std::string> values[] = {{fields[2], column}, {fields[3], "SE_" + column}};
        for (const auto& [expectedText, name] : values) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(cells.count(name));
            const double ours = std::stod(cells.at(name)), theirs = std::stod(expectedText);
            const std::size_t point = expectedText.find('.');
            const bool rounded = point == std::string::npos || expectedText.size() - point - 1 <= 2;
            if (rounded) EXPECT_NEAR(ours, theirs, 0.01);
            else EXPECT_NEAR(ours, theirs, 1e-9 * std::abs(theirs));
            ++compared;
        }
    }
    EXPECT_EQ(compared, 40);  // 20 rates and their standard errors
}
