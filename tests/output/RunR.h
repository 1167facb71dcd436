// R itself as the reader of the R scripts the tests write: every script is parsed by Rscript
// exactly as a user's `Rscript file.R` or `source("file.R")` would read it (no encoding
// argument), so a byte-order mark or a byte the locale cannot read fails the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>

namespace rcheck {

inline bool haveRscript() { return std::system("command -v Rscript >/dev/null 2>&1") == 0; }

/// What one Rscript run printed (standard output and error together) and its exit status.
struct RRun {
    int status = -1;
    std::string output;
};

/// Runs `Rscript -e code` with the script's path in the environment variable KESTRUM_R_SCRIPT,
/// so that no path needs quoting inside the R code (which must hold no single quote).
/// `environment` is put before the command, e.g. "LC_ALL=C".
inline RRun runR(const std::string& code, const std::string& script, const std::string& environment = "") {
    setenv("KESTRUM_R_SCRIPT", script.c_str(), 1);
    const std::string cmd = environment + " Rscript --vanilla -e '" + code + "' 2>&1";
    RRun run;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return run;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) run.output.append(buf, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

/// Expects R to parse the script in the C locale and in a UTF-8 one. Skips the test, with a
/// message, when Rscript is not installed.
inline void expectParsesInR(const std::string& script) {
    if (!haveRscript()) GTEST_SKIP() << "Rscript is not installed; " << script << " was not parsed";
    for (const char* locale : {"LC_ALL=C", "LC_ALL=C.UTF-8"}) {
        const RRun run = runR("invisible(parse(file=Sys.getenv(\"KESTRUM_R_SCRIPT\")))", script, locale);
        EXPECT_EQ(run.status, 0) << locale << " " << script << "\n" << run.output;
    }
}

}  // namespace rcheck
