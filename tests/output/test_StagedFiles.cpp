// The files of one save put in place together: what a target that cannot be made says, that
// a failed move takes back the files already moved, and that nothing staged is left behind.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TempFolder.h"
#include "output/StagedFiles.h"
#include "output/Workbook.h"

using namespace kestrum::output;
using testfiles::fileBytes;
using testfiles::folderFiles;
using testfiles::TempDir;
namespace fs = std::filesystem;

namespace {

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace

TEST(StagedFiles, ATargetThatCannotBeMadeIsRefusedWithTheSystemsReason) {
    TempDir dir;
    fs::create_directory(dir.file("a folder.xlsx"));
    writeText(dir.file("survey.csv"), "the data");
    fs::create_symlink(dir.file("survey.csv"), dir.file("link.csv"));
    struct Row {
        const char* label;
        std::string target;
        const char* reason;
    } rows[] = {
        {"a folder of that name", dir.file("a folder.xlsx"), "Is a directory"},
        {"a name of 256 bytes", dir.file(std::string(251, 'n') + ".xlsx"), "File name too long"},
        {"a folder that is not there", dir.file("no folder/out.xlsx"), "No such file or directory"},
        {"the data file", dir.file("survey.csv"), "the data file"},
        {"the data file by another name", dir.file("link.csv"), "the data file"},
        {"the data file through ..", dir.file("a folder.xlsx/../survey.csv"), "the data file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        StagedFiles files;
        files.protect(dir.file("survey.csv"), "the data file");
        try {
            files.stage(row.target);
            ADD_FAILURE() << "staged";
        } catch (const WriteError& e) {
            EXPECT_EQ(e.file(), row.target);
            EXPECT_EQ(std::string(e.what()), row.target + ": " + row.reason);
        }
    }
    EXPECT_EQ(fileBytes(dir.file("survey.csv")), "the data");
    EXPECT_EQ(folderFiles(dir.path()).size(), 3u);
}

TEST(StagedFiles, AllOrNone) {
    TempDir dir;
    writeText(dir.file("a.xlsx"), "earlier a");
    writeText(dir.file("b.R"), "earlier b");
    const auto before = folderFiles(dir.path());
    {
        // Not committed: nothing changes, nothing is left.
        StagedFiles files;
        writeText(files.stage(dir.file("a.xlsx")), "new a");
        writeText(files.stage(dir.file("c.csv")), "new c");
    }
    EXPECT_EQ(folderFiles(dir.path()), before);
    {
        // The second move fails (a folder came in its way after the staging): the first file
        // moved is taken back, the new third one never appears.
        StagedFiles files;
        writeText(files.stage(dir.file("a.xlsx")), "new a");
        writeText(files.stage(dir.file("d.xlsx")), "new d");
        writeText(files.stage(dir.file("b.R")), "new b");
        fs::create_directory(dir.file("d.xlsx"));
        fs::create_directory(dir.file("d.xlsx/inside"));
        try {
            files.commit();
            ADD_FAILURE() << "committed";
        } catch (const WriteError& e) {
            EXPECT_EQ(e.file(), dir.file("d.xlsx"));
        }
        fs::remove_all(dir.file("d.xlsx"));
    }
    EXPECT_EQ(folderFiles(dir.path()), before);
    {
        StagedFiles files;
        writeText(files.stage(dir.file("a.xlsx")), "first a");
        writeText(files.stage(dir.file("a.xlsx")), "second a");  // the later staging wins
        writeText(files.stage(dir.file("c.csv")), "new c");
        EXPECT_EQ(files.targets(), (std::vector<std::string>{dir.file("a.xlsx"), dir.file("c.csv")}));
        files.commit();
    }
    EXPECT_EQ(folderFiles(dir.path()),
              (std::map<std::string, std::string>{{"a.xlsx", "second a"}, {"b.R", "earlier b"}, {"c.csv", "new c"}}));
    // Readable as any file the user makes, not only by the owner as a temporary file would be.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(fs::status(dir.file("c.csv")).permissions(), static_cast<fs::perms>(0666 & ~mask));
}

// SIGINT or SIGTERM during a save left its hidden temporary files beside the targets.
TEST(StagedFiles, AnInterruptRemovesTheStagedTemporariesAndEndsWithTheGivenStatus) {
    // Status 4 is the status of a run that saved nothing: right while a save is staged or before
    // any, wrong once a save's files are in place and nothing more is staged.
    enum Ending { GivenStatus, BySignal, NotInterrupted };
    const struct {
        const char* label;
        int signal;
        bool ignoredAtStart;  // the program was started with the signal ignored
        bool savedBefore;     // a save was committed before the signal
        bool stagedWhenRaised;
        Ending ending;
    } rows[] = {
        {"SIGTERM during a save", SIGTERM, false, true, true, GivenStatus},
        {"SIGINT during a save", SIGINT, false, true, true, GivenStatus},
        {"SIGINT ignored at start stays ignored", SIGINT, true, true, true, NotInterrupted},
        {"SIGTERM before any save", SIGTERM, false, false, false, GivenStatus},
        {"SIGTERM after the save, nothing staged", SIGTERM, false, true, false, BySignal},
        {"SIGINT after the save, nothing staged", SIGINT, false, true, false, BySignal},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        TempDir dir;
        writeText(dir.file("a.xlsx"), "earlier a");
        writeText(dir.file("kept.csv"), "earlier kept");
        const auto before = folderFiles(dir.path());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (row.ignoredAtStart) ::signal(row.signal, SIG_IGN);
            StagedFiles::removeTemporariesOnInterrupt(4);
            if (row.savedBefore) {
                StagedFiles done;  // a save already in place is not touched
                writeText(done.stage(dir.file("kept.csv")), "new kept");
                done.commit();
            }
            {
                StagedFiles files;
                if (row.stagedWhenRaised) {
                    writeText(files.stage(dir.file("a.xlsx")), "new a");
                    writeText(files.stage(dir.file("b.R")), "new b");
                }
                ::raise(row.signal);
            }
            ::_exit(7);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (row.ending == BySignal) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), row.signal);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), row.ending == NotInterrupted ? 7 : 4);
        }
        auto expected = before;
        if (row.savedBefore) expected["kept.csv"] = "new kept";
        EXPECT_EQ(folderFiles(dir.path()), expected);
    }
}
