// The save dispatch: its refusals, one file per output or one workbook of them, the names of
// the files it writes, and that a failed save changes no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "DiskSpace.h"
#include "ResultsFixture.h"
#include "RunR.h"
#include "TempFolder.h"
#include "output/SaveDispatch.h"

using namespace kestrum;
using namespace kestrum::output;
using kestrum::testing::surveyWithResults;
using testfiles::fileBytes;
using testfiles::folderFiles;

TEST(SaveDispatch, Refusals) {
    RunState state = surveyWithResults({5});
    RunSettings& cs = state.settings;
    cs.canSave = false;
    EXPECT_EQ(saveResults(state, {}), SaveOutcome::NothingToSave);
    cs.canSave = true;
    cs.printFormats = {};
    EXPECT_EQ(saveResults(state, {}), SaveOutcome::NoOutput);
    cs.printFormats.include(NoSheets);
    EXPECT_EQ(saveResults(state, {}), SaveOutcome::NoOutput);
    cs.printFormats.include(ChildrenEverBornSheets);
    EXPECT_EQ(saveResults(state, {}), SaveOutcome::CEBCSOnlyForFBH);
    EXPECT_EQ(saveOutcomeMessage(SaveOutcome::NoOutput), "No output specified - specify output types in options");
}

TEST(SaveDispatch, OneFilePerOutput) {
    RunState state = surveyWithResults({5});
    RunSettings& cs = state.settings;
    testfiles::TempDir dir;
    cs.saveFolder = dir.path();
    cs.printFormats = {};
    cs.printFormats.include(ChildrenEverBornSheets);
    cs.printFormats.include(RawSheets);
    cs.printFormats.include(LagrangeRScript);
    cs.defaultSaveType = CsvOutput;
    std::vector<std::string> log;
    ASSERT_EQ(saveResults(state, [&](const std::string& l) { log.push_back(l); }), SaveOutcome::Saved);
    // The R script first, logged but not listed; then the raw workbook alone.
    ASSERT_EQ(cs.filesWritten.size(), 1u);
    EXPECT_NE(cs.filesWritten[0].find("Raw_SimpleFBH_TSS FBH DHS YBS NoFactor Raw_SimpleFBH_TSS.csv"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(cs.rFilename));
    rcheck::expectParsesInR(cs.rFilename);
    EXPECT_EQ(log.front(), "  Written " + cs.rFilename);
    EXPECT_EQ(log.back(), "  Written " + cs.filesWritten[0]);
    EXPECT_EQ(fileBytes(cs.filesWritten[0]).rfind("\"Label\",\"Country\"", 0), 0u);
}

TEST(SaveDispatch, OneWorkbookHoldsTheSheetsInKindOrder) {
    RunState state = surveyWithResults({5});
    RunSettings& cs = state.settings;
    testfiles::TempDir dir;
    cs.saveFolder = dir.path();
    cs.multisheet = true;
    cs.printFormats = {};
    for (auto k : {DocumentationSheets, RawSheets, DatabaseLayoutSheets}) cs.printFormats.include(k);
    cs.defaultSaveType = XlsxOutput;
    ASSERT_EQ(saveResults(state, {}), SaveOutcome::Saved);
    ASSERT_EQ(cs.filesWritten.size(), 1u);
    EXPECT_EQ(cs.outputWorkbook, cs.filesWritten[0]);
    EXPECT_NE(cs.filesWritten[0].find("Sample 2015_Multiple FBH DHS YBS NoFactor.XLSX"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(cs.filesWritten[0]));

    // Optimal alone without optimal estimates makes no sheet: the workbook still gets written.
    cs.printFormats = {};
    cs.printFormats.include(OptimalSheets);
    ASSERT_EQ(saveResults(state, {}), SaveOutcome::Saved);
    EXPECT_EQ(cs.filesWritten.size(), 1u);
}

// A save that failed once left what it had written before the failure: the R script of this run
// beside the earlier workbook, or the presentation workbook of this run beside the earlier raw
// one. A save writes all its files or none.
TEST(SaveDispatch, AFailedSaveChangesNoFile) {
    struct Row {
        const char* label;
        bool oneWorkbook;
        OutputFileKind format;
        bool fullDisk;  // else a folder stands where the raw results would go
    } rows[] = {
        {"one workbook, a folder in the way", true, XlsxOutput, false},
        {"one workbook, the disk full", true, XlsxOutput, true},
        {"a workbook per output, a folder in the way", false, XlsxOutput, false},
        {"a workbook per output, the disk full", false, XlsOutput, true},
        {"csv files, a folder in the way", false, CsvOutput, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunState state = surveyWithResults({5});
        RunSettings& cs = state.settings;
        testfiles::TempDir dir;
        cs.saveFolder = dir.path();
        cs.multisheet = row.oneWorkbook;
        cs.defaultSaveType = row.format;
        cs.printFormats = {};
        for (auto k : {DatabaseLayoutSheets, RawSheets, LagrangeRScript}) cs.printFormats.include(k);
        // An earlier save of the same run, then a change that no file may show.
        ASSERT_EQ(saveResults(state, {}), SaveOutcome::Saved);
        const std::vector<std::string> earlier = cs.filesWritten;
        const std::string earlierScript = cs.rFilename;
        ASSERT_EQ(earlier.size(), row.oneWorkbook ? 1u : 2u);
        if (!row.fullDisk) {
            const std::string raw = earlier.back();
            std::filesystem::remove(raw);
            std::filesystem::create_directory(raw);
        }
        const auto before = folderFiles(dir.path());
        std::vector<std::string> log;
        {
            const DiskSpaceLeft full(row.fullDisk ? 2048 : RLIM_INFINITY);
            EXPECT_THROW(saveResults(state, [&](const std::string& l) { log.push_back(l); }), WriteError);
        }
        EXPECT_TRUE(folderFiles(dir.path()) == before) << "a file changed or was added";
        EXPECT_TRUE(cs.filesWritten.empty());
        EXPECT_EQ(cs.rFilename, earlierScript);
        for (const std::string& l : log) EXPECT_NE(l.rfind("  Written ", 0), 0u) << l;
    }
}

// The R script was named after the survey alone, so a second survey saved into the same folder
// replaced the first one's script; an output named like the data file received the workbook.
TEST(SaveDispatch, FileNamesFollowTheWorkbookAndSpareTheDataFile) {
    testfiles::TempDir dir;
    const std::string data = dir.file("survey.xlsx");
    std::ofstream(data) << "the survey";
    struct Row {
        const char* label;
        std::string given;
        OutputFileKind format;
        std::vector<std::string> written;
        std::string script;
    } rows[] = {
        {"xlsx", "first.xlsx", XlsxOutput, {"first.xlsx"}, "first.R"},
        {"a name in capitals", "SECOND.XLSX", XlsxOutput, {"SECOND.XLSX"}, "SECOND.R"},
        {"a document's extension", "report.docx", XlsxOutput, {"report.xlsx"}, "report.R"},
        {"no extension", "results", XlsOutput, {"results.xls"}, "results.R"},
        {"xls named as xlsx", "old.xlsx", XlsOutput, {"old.xls"}, "old.R"},
        {"csv", "tables.csv", CsvOutput, {"tables CME_SimpleFBH_TSS.csv"}, "tables.R"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunState state = surveyWithResults({5});
        RunSettings& cs = state.settings;
        cs.currentfileName = data;
        cs.fileFromCMDline = true;
        cs.outputWorkbook = dir.file(row.given);
        cs.defaultSaveType = row.format;
        cs.printFormats = {};
        for (auto k : {DatabaseLayoutSheets, LagrangeRScript}) cs.printFormats.include(k);
        ASSERT_EQ(saveResults(state, {}), SaveOutcome::Saved);
        std::vector<std::string> written;
        for (const std::string& w : row.written) written.push_back(dir.file(w));
        EXPECT_EQ(cs.filesWritten, written);
        EXPECT_EQ(cs.rFilename, dir.file(row.script));
        EXPECT_TRUE(std::filesystem::exists(cs.rFilename));
    }
    for (const std::string& same : {data, dir.file("./survey.xlsx")}) {
        SCOPED_TRACE(same);
        RunState state = surveyWithResults({5});
        RunSettings& cs = state.settings;
        cs.currentfileName = data;
        cs.fileFromCMDline = true;
        cs.outputWorkbook = same;
        cs.defaultSaveType = XlsxOutput;
        cs.printFormats = {};
        for (auto k : {DatabaseLayoutSheets, LagrangeRScript}) cs.printFormats.include(k);
        const auto before = folderFiles(dir.path());
        try {
            saveResults(state, {});
            ADD_FAILURE() << "the data file was not refused";
        } catch (const WriteError& e) {
            EXPECT_NE(std::string(e.what()).find("this is the data file of the run"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(folderFiles(dir.path()) == before);
    }
}

// A save met the files of an earlier save of the same names (made under other settings: the
// names hold neither the variance method nor the scale) and replaced them without a word. The
// question decides before any file is touched; without one they are replaced, as a batch run
// replaces the workbook it names.
TEST(SaveDispatch, FilesThereAlreadyAreReplacedKeptBesideOrLeft) {
    using Choice = std::optional<ExistingFilesChoice>;  // nothing: no question asked
    struct Row {
        const char* label;
        bool oneWorkbook;
        Choice choice;
        SaveOutcome outcome;
        // The files of the save, "#" standing for the number of a name kept beside.
        std::vector<std::string> files;
    } rows[] = {
        {"replace", true, ExistingFilesChoice::Replace, SaveOutcome::Saved, {}},
        {"no question", true, std::nullopt, SaveOutcome::Saved, {}},
        {"cancel", true, ExistingFilesChoice::Cancel, SaveOutcome::Cancelled, {}},
        {"keep both, one workbook", true, ExistingFilesChoice::KeepBoth, SaveOutcome::Saved,
         {"Sample 2015_Multiple FBH DHS YBS NoFactor (#).R",
          "Sample 2015_Multiple FBH DHS YBS NoFactor (#) Raw_SimpleFBH_TSS.csv",
          "Sample 2015_Multiple FBH DHS YBS NoFactor (#) Documentation.csv"}},
        {"keep both, a file per output", false, ExistingFilesChoice::KeepBoth, SaveOutcome::Saved,
         {"Sample 2015Lagrange5q0_SimpleFBH_TSS FBH DHS YBS NoFactor (#).R",
          "Sample 2015Raw_SimpleFBH_TSS FBH DHS YBS NoFactor (#) Raw_SimpleFBH_TSS.csv",
          "Sample 2015_SimpleFBH_TSS FBH DHS YBS NoFactor (#) Documentation.csv"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunState state = surveyWithResults({5});
        RunSettings& cs = state.settings;
        testfiles::TempDir dir;
        cs.saveFolder = dir.path();
        cs.multisheet = row.oneWorkbook;
        cs.defaultSaveType = CsvOutput;
        cs.printFormats = {};
        for (auto k : {RawSheets, DocumentationSheets, LagrangeRScript}) cs.printFormats.include(k);
        ASSERT_EQ(saveResults(state, {}), SaveOutcome::Saved);
        const std::vector<std::string> earlier = cs.filesWritten;
        const std::string earlierScript = cs.rFilename;
        std::vector<std::string> earlierFiles = earlier;
        earlierFiles.insert(earlierFiles.begin(), earlierScript);
        for (const std::string& f : earlierFiles) std::ofstream(f) << "earlier";
        const auto before = folderFiles(dir.path());

        for (int save = 2; save <= 3; ++save) {
            SCOPED_TRACE(save);
            std::vector<std::vector<std::string>> asked;
            ExistingFilesQuestion question;
            if (row.choice)
                question = [&](const std::vector<std::string>& existing) {
                    asked.push_back(existing);
                    return *row.choice;
                };
            std::vector<std::string> log;
            ASSERT_EQ(saveResults(state, [&](const std::string& l) { log.push_back(l); }, question), row.outcome);
            if (row.choice) {
                // Once, naming the earlier files only: a numbered save meets the earlier names.
                ASSERT_EQ(asked.size(), 1u);
                EXPECT_EQ(asked[0], earlierFiles);
            }
            const auto after = folderFiles(dir.path());
            if (row.outcome == SaveOutcome::Cancelled) {
                EXPECT_TRUE(after == before) << "a file changed or was added";
                EXPECT_EQ(cs.filesWritten, earlier);
                EXPECT_EQ(cs.rFilename, earlierScript);
                EXPECT_TRUE(log.empty()) << log.front();
            } else if (row.files.empty()) {
                EXPECT_EQ(after.size(), before.size());
                for (const std::string& f : earlierFiles) EXPECT_NE(fileBytes(f), "earlier") << f;
                EXPECT_EQ(cs.filesWritten, earlier);
            } else {
                // The earlier files as they were; this save's beside them under its number.
                for (const auto& [name, bytes] : before) EXPECT_EQ(after.at(name), bytes) << name;
                EXPECT_EQ(after.size(), before.size() + 3 * (save - 1));
                std::vector<std::string> numbered;
                for (std::string f : row.files)
                    numbered.push_back(dir.file(f.replace(f.find('#'), 1, std::to_string(save))));
                EXPECT_EQ(cs.rFilename, numbered[0]);
                EXPECT_EQ(cs.filesWritten, std::vector<std::string>(numbered.begin() + 1, numbered.end()));
                for (const std::string& f : numbered) EXPECT_TRUE(std::filesystem::exists(f)) << f;
                EXPECT_EQ(log.front(), "  Written " + numbered[0]);
                // The documentation names the script written, not the earlier one.
                EXPECT_NE(fileBytes(numbered[2]).find(std::filesystem::path(numbered[0]).filename().string()),
                          std::string::npos);
            }
        }
    }
}
