// Shared by the reader tests: a whole read of a file with roles mapped by variable name, the
// fixture and shared-data folders, and a scratch folder for files a test writes itself.
#pragma once

#include <gtest/gtest.h>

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
