// The floor program of the batch benchmark gives the program's own numbers: on small generated
// surveys (stratified and not, with day data, with damaged lines and a lonely cluster), streamed
// or held, its under-five mortality and standard error of every period equal, to the last bit, what the
// program's reader and direct estimator give for the same file. A benchmark beside a floor
// that computed something else would measure nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FloorEstimate.h"
#include "core/DirectRun.h"
#include "core/RunState.h"
#include "input/SurveyReader.h"
#include "input/VariableRoles.h"
#include "surveygen.h"

using namespace kestrum;
namespace fs = std::filesystem;

namespace {

class TempFile {
public:
    explicit TempFile(const std::string& text)
        : path_(fs::temp_directory_path() / ("kestrum-floor-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(counter_++) + ".csv")) {
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~TempFile() { fs::remove(path_); }
    std::string path() const { return path_.string(); }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

std::string generatedCsv(const surveygen::SurveyDesign& spec) {
    const fs::path path = fs::temp_directory_path() / ("kestrum-floor-gen-" + std::to_string(::getpid()) + ".csv");
    surveygen::writeCsv(surveygen::generateSurvey(spec), path.string());
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    fs::remove(path);
    return text.str();
}

/// The program's road (the names as the command line passes them, in capitals): the CSV reader with the roles of the batch benchmark, five-year periods
/// before the survey, the direct estimator with its jackknife.
RunState programRun(const std::string& file, bool stratified) {
    RunState state;
    RunSettings& cs = state.settings;
    cs.prepareControlSet();
    cs.currentfileName = file;
    cs.analysisToDo = FBH;
    cs.periods = PeriodSettings{5};
    cs.periodsBeforeSurvey = true;
    cs.stratifiedVariance = stratified;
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

surveygen::SurveyDesign smallSurvey() {
    surveygen::SurveyDesign s;
    s.seed = 30;
    s.clusters = 48;
    s.strata = 12;
    s.birthsPerCluster = 25;
    return s;
}

}  // namespace

TEST(FloorEstimate, EqualsTheProgramToTheLastBit) {
    surveygen::SurveyDesign days = smallSurvey();
    days.dayData = true;
    // Cases the program refuses (no weight, a birth after the interview, a death after it, no
    // cluster, a dead child without an age), a short line, a quoted name holding the separator,
    // a pregnancy loss, and a stratum of one cluster (which adds no variance), with CR LF ends.
    const std::string damaged =
        "\"9901, 001 01\",901,,1388,901,901,1,3,0.1,1380,1,1,\r\n"
        "9902 001 01,902,0.8,1388,902,902,1,3,0.1,1390,1,1,\r\n"
        "9903 001 01,903,0.8,1388,903,903,1,3,0.1,1370,1,0,30\r\n"
        "9904 001 01,904,0.8,1388,,904,1,3,0.1,1370,1,0,3\r\n"
        "9905 001 01,905,0.8,1388,905,905,1,3,0.1,1370,1,0,\r\n"
        "9906 001 01,906,0.8,1388,906\r\n"
        "\"9907, 001 01\",907,1.25,1388,907,999,1,3,0.1,1350,2,0,4\r\n"
        "9908 001 01,907,1.25,1388,907,999,1,3,0.1,1340,1,1,\r\n"
        "9909 001 01,907,1.25,1388,907,999,1,3,0.1,1372,1,2,\r\n";
    struct Case {
        const char* label;
        std::string text;
        bool stratified;
    } cases[] = {
        {"generated, stratified", generatedCsv(smallSurvey()), true},
        {"generated, unstratified", generatedCsv(smallSurvey()), false},
        {"day data", generatedCsv(days), true},
        {"damaged lines and a lonely cluster", generatedCsv(smallSurvey()) + damaged, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const TempFile file(c.text);
        const RunState program = programRun(file.path(), c.stratified);
        for (const bench::FloorMode mode : {bench::FloorMode::Stream, bench::FloorMode::Held}) {
            SCOPED_TRACE(mode == bench::FloorMode::Held ? "held" : "streamed");
            const bench::FloorResult floor = bench::floorEstimateFile(file.path(), {}, c.stratified, mode);
            EXPECT_EQ(floor.accepted, static_cast<long>(program.records.size()));
            EXPECT_EQ(floor.clusters, program.clusterStrata.numClusters);
            EXPECT_EQ(floor.strata, program.clusterStrata.numStrata);
            const std::vector<PeriodEstimate>& periods = program.periodResultLists[5];
            ASSERT_EQ(floor.periods.size(), periods.size());
            ASSERT_GE(periods.size(), 3u);
            for (std::size_t p = 0; p < periods.size(); ++p) {
                SCOPED_TRACE("period " + std::to_string(p));
                EXPECT_EQ(floor.periods[p].yearsBack, static_cast<int>(p));
                EXPECT_EQ(floor.periods[p].q5q0, periods[p].getEstimate(Q5q0, 0, Scale::Plain, false));
                EXPECT_EQ(floor.periods[p].se, periods[p].getSE(Q5q0, 0, Scale::Plain, false));
            }
            // Numbers that differ only by what both leave out would pass too: the latest period
            // has deaths and a standard error.
            EXPECT_GT(floor.periods[0].q5q0, 0.01);
            EXPECT_GT(floor.periods[0].se, 0.0);
        }
    }
}

// The file is read in pieces: a line split between two pieces, a CR LF split between them and
// a last line without its line end count as they do in one piece.
TEST(FloorEstimate, PiecesGiveTheWholeFilesResult) {
    std::string text = generatedCsv(smallSurvey());
    std::string crlf;
    for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    crlf.pop_back();
    crlf.pop_back();  // no line end after the last line
    bench::FloorEstimator whole;
    whole.feed(crlf);
    const bench::FloorResult expected = whole.finish();
    ASSERT_GT(expected.accepted, 1000);
    for (std::size_t piece : {1u, 2u, 7u, 4096u}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        bench::FloorEstimator e;
        for (std::size_t at = 0; at < crlf.size(); at += piece) e.feed(std::string_view(crlf).substr(at, piece));
        const bench::FloorResult r = e.finish();
        EXPECT_EQ(r.lines, expected.lines);
        EXPECT_EQ(r.accepted, expected.accepted);
        ASSERT_EQ(r.periods.size(), expected.periods.size());
        for (std::size_t p = 0; p < r.periods.size(); ++p) {
            EXPECT_EQ(r.periods[p].q5q0, expected.periods[p].q5q0);
            EXPECT_EQ(r.periods[p].se, expected.periods[p].se);
        }
    }
}
