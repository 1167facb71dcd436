// Shared by the reader tests: a whole read of a file with roles mapped by variable name, the
// fixture and shared-data folders, and a scratch folder for files a test writes itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "core/RunState.h"
#include "input/SurveyReader.h"

namespace kestrum::testing {

inline std::string fixture(const std::string& name) { return std::string(KESTRUM_FIXTURES_DIR) + "/" + name; }

inline std::filesystem::path sharedDir() { return KESTRUM_SHARED_DIR; }

using RoleNames = std::vector<std::pair<int, std::string>>;

/// Index of the variable with this name in fileVariables; -1 (and a test failure) without one.
inline int variableIndex(const RunState& state, const std::string& name) {
    for (std::size_t i = 0; i < state.fileVariables.size(); ++i)
        if (state.fileVariables[i].varName == name) return static_cast<int>(i);
    ADD_FAILURE() << "no variable " << name;
    return -1;
}

/// Both passes over path, as the open road runs them, with each role (1..15) mapped to the
/// variable of that name. Throws what the readers throw.
inline RunState readFile(const std::string& path, const RoleNames& roles, const std::string& factorName = "") {
    RunState state;
    state.settings.prepareControlSet();
    state.settings.currentfileName = path;
    state.settings.subGroupVarName = factorName;
    input::readFileVariables(state);
    for (const auto& [role, name] : roles)
        state.settings.varTranslation.at(static_cast<std::size_t>(role - 1)) = variableIndex(state, name);
    input::readDataFile(state);
    return state;
}

/// The roles of a small full birth history: weight, stratum, cluster, interview, birth, status.
inline RoleNames birthRoles() {
    return {{1, "WEIGHT"}, {2, "V022"}, {3, "V021"}, {4, "V008"}, {5, "B3"}, {6, "B5"}};
}

/// The columns of everyKindOfCase: weight, stratum, cluster, interview, birth, status, age at
/// death, current age, factor.
inline const std::vector<std::string>& columnsOfEveryKindOfCase() {
    static const std::vector<std::string> columns = {"WEIGHT", "V022", "V021", "V008", "B3", "B5", "B7", "B8", "HV270"};
    return columns;
}

/// Cases of a birth history as fields split by ";" (empty: no value), the cluster left as C: the
/// first a plain case, the others one of each way a case fails a check, keeps a value beside
/// its record or is read apart (fractions, scores, codes past the groups, values past 32 bits,
/// long and short lines).
inline const std::vector<std::string>& everyKindOfCase() {
    static const std::vector<std::string> kinds = {
        "1;1;C;1386;1300;1;;5;3",         "2.5;2;C;1386;1320;0;4;;1",       "1;1;C;1386;1386;0;0;;5",
        "1e12;3;C;1386;1300;1;;5;2",      "0;1;C;1386;1300;1;;5;3",         ";1;C;1386;1300;1;;5;3",
        "1;;C;1386;1300;1;;5;3",          "1;1;;1386;1300;1;;5;3",          "1;1;C;;1300;1;;5;3",
        "1;1;C;3000;1300;1;;5;3",         "1;1;C;1386;1300.5;1;;5;3",       "1;1;C;1386;1300.0004;1;;5;3",
        "1;1;C;1386;99999;1;;5;3",        "1;1;C;1386;1390;1;;5;3",         "1;1;C;1386;1300;2;0;;3",
        "1;1;C;1386;1300;3;;;3",          "1;1;C;1386;1300;9;;5;3",         "1;1;C;1386;1300;;;5;3",
        "1;1;C;1386;1300;0;;;3",          "1;1;C;1386;1300;0;-2;;3",        "1;1;C;1386;1380;0;12;;3",
        "1;1;C;1386;1300;0;2.5;;3",       "1;1;C;1386;1300;1;;;3",          "1;1;C;1386;1300;1;;5;",
        "1;1;C;1386;1300;1;;5;0",         "1;1;C;1386;1300;1;;5;300",       "1;1;C;1386;1300;1;;5;2.5",
        "1;1;C;1386;1300;1;;5;3.0004",    "1;1;C;1386;1300;1;;5;-1",        "1;1;C;1386;1300;1;40000;5;3",
        "1;1;C;1386;1300;1;;1e12;3",      "1;1;C;1386;1300;0;1e12;;3",      "1;1;C;1386;1300;1;;5;3;9",
        "1;1;C;1386",                     "1;1;C;1386;1300;0;86;;3",        "1;1;C;1386;1300;0;87;;3",
    };
    return kinds;
}

/// Everything a read leaves, a line each: every field of every record, the bytes a case, the
/// clusters, the counts and checks of the diagnostics, the factor's verdict and groups, and the
/// messages; for comparing two roads through a reader.
inline std::vector<std::string> everythingRead(const RunState& state) {
    std::vector<std::string> out;
    char buffer[512];
    for (std::size_t i = 0; i < state.records.size(); ++i) {
        const CaseRecord c = state.records[i];
        std::snprintf(buffer, sizeof buffer, "%.17g %d %d %d %d %d %d %d %.17g %.17g %.17g %d %d", c.weight,
                      c.interviewDate, c.cluster, c.stratum, c.dob, c.factor, c.outcome, c.ageDeath, c.score,
                      c.decimalBirth, c.decimalAgeAtDeath, c.clusterEntry, c.womanAge);
        out.emplace_back(buffer);
    }
    out.push_back("bytes a case " + std::to_string(state.records.bytesPerCase()));
    for (const ClusterEntry& e : state.clusterStrata.clusterList_)
        out.push_back("cluster " + std::to_string(e.stratum) + " " + std::to_string(e.clusterId));
    const FileDiagnostics& d = state.diagnostics;
    for (const int n : {d.casesRead, d.numCases, d.missing, d.errorsFound, d.firstSurveyDate, d.lastSurveyDate,
                        d.earliestBirth, d.latestBirth, d.numMissingDateDeath, d.numDeaths, d.numStillBirths,
                        d.numAbortions, d.numMiscarriages, int(d.hasPregnancy), int(d.hasDayData),
                        int(d.hasFractionalBirthDates), int(d.decimalWealth)})
        out.push_back("count " + std::to_string(n));
    out.push_back("interviews " + std::to_string(d.sumInterviewDates));
    for (std::size_t k = 0; k < d.numErrorsFound.size(); ++k)
        out.push_back("check " + std::to_string(d.numErrorsFound[k]) + " " + std::to_string(d.numMissingsFound[k]) +
                      " " + d.firstErrorMessage[k]);
    out.push_back(d.factorKindNote);
    out.push_back("groups " + std::to_string(state.settings.maxValueLabels));
    out.insert(out.end(), state.messageList.begin(), state.messageList.end());
    return out;
}

/// A fresh folder under the system's temporary folder, removed with the object.
class ScratchDir {
public:
    ScratchDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("kestrum-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
                 std::to_string(::getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    std::string write(const std::string& name, const std::string& bytes) const {
        std::ofstream(file(name), std::ios::binary) << bytes;
        return file(name);
    }

private:
    std::filesystem::path path_;
};

}  // namespace kestrum::testing
