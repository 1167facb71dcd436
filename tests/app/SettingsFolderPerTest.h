// A settings folder of its own for every test of a program, so that no test reads what an
// earlier one stored (a "Period" left by one run changed the grids of the next): the tests give
// the same results in one process, in any order, as each does alone. Installed in main, before
// RUN_ALL_TESTS; the folders lie under a root the program removes at its end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <QSettings>
#include <QString>

namespace kestrum::testing {

class SettingsFolderPerTest : public ::testing::EmptyTestEventListener {
public:
    /// configHome is set to the folder of each test as it starts (the XDG_CONFIG_HOME that the
    /// program's settings file, Kestrum/Kestrum.ini, lies under).
    SettingsFolderPerTest(std::filesystem::path root, std::filesystem::path& configHome)
        : root_(std::move(root)), configHome_(configHome) {
        useFolder("config");
    }

    void OnTestStart(const ::testing::TestInfo&) override { useFolder("config-" + std::to_string(++tests_)); }

private:
    void useFolder(const std::string& name) {
        configHome_ = root_ / name;
        std::filesystem::create_directories(configHome_);
        // Qt reads XDG_CONFIG_HOME once, at the first QSettings; the path set here holds for every
        // later one. The variable serves the programs a test starts.
        ::setenv("XDG_CONFIG_HOME", configHome_.c_str(), 1);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(configHome_.string()));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(configHome_.string()));
    }

    std::filesystem::path root_;
    std::filesystem::path& configHome_;
    int tests_ = 0;
};

/// Installs a SettingsFolderPerTest under root; gtest owns it.
inline void giveEachTestItsOwnSettings(const std::filesystem::path& root, std::filesystem::path& configHome) {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SettingsFolderPerTest(root, configHome));
}

}  // namespace kestrum::testing
