// A program run as a child process the way a user's script runs the batch road: without a
// display, its settings in a folder of the benchmark's, its output discarded, and what the
// system counted for it once it has exited.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrum::bench {

struct ChildRun {
    int status = -1;  // the exit status, 128 + the signal that ended it, -1 when not started
    double wallSeconds = 0, cpuSeconds = 0;
    long peakKilobytes = 0;  // ru_maxrss of the child alone (wait4)
};

/// Runs program with args and waits for it; settingsFolder becomes its XDG_CONFIG_HOME.
ChildRun runHeadless(const std::string& program, const std::vector<std::string>& args,
                     const std::filesystem::path& settingsFolder);

}  // namespace kestrum::bench
