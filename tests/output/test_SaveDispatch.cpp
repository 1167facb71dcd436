// The save dispatch: its refusals, one file per output or one workbook of them, the names of
// the files it writes, and that a failed save changes no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DiskSpace.h"
#include "ResultsFixture.h"
#include "RunR.h"
#include "TempFolder.h"
#include "output/SaveResults.h"

using namespace kestrum;
using namespace kestrum::output;
using kestrum::testing::surveyWithResults;
using testfiles::fileBytes;
using testfiles::folderFiles;

TEST(SaveDispatch, Refusals) {
    RunState state = surveyWithResults({5});
    controlset& cs = state.GlobalControlSet;
    cs.bOKtoSave = false;
    EXPECT_EQ(SaveResults(state, {}), SaveOutcome::NothingToSave);
    cs.bOKtoSave = true;
    cs.PrintFormats = {};
    EXPECT_EQ(SaveResults(state, {}), SaveOutcome::NoOutput);
    cs.PrintFormats.include(prNone);
    EXPECT_EQ(SaveResults(state, {}), SaveOutcome::NoOutput);
    cs.PrintFormats.include(prCEBCS);
    EXPECT_EQ(SaveResults(state, {}), SaveOutcome::CEBCSOnlyForFBH);
    EXPECT_EQ(SaveOutcomeMessage(SaveOutcome::NoOutput), "No output specified - specify output types in options");
}

TEST(SaveDispatch, OneFilePerOutput) {
    RunState state = surveyWithResults({5});
    controlset& cs = state.GlobalControlSet;
    testfiles::TempDir dir;
    cs.SaveFolder = dir.path();
    cs.PrintFormats = {};
    cs.PrintFormats.include(prCEBCS);
    cs.PrintFormats.include(prRaw);
    cs.PrintFormats.include(prLagrange5q0);
    cs.DefaultSaveType = ofCSV;
    std::vector<std::string> log;
    ASSERT_EQ(SaveResults(state, [&](const std::string& l) { log.push_back(l); }), SaveOutcome::Saved);
    // The R script first, logged but not listed; then the raw workbook alone.
    ASSERT_EQ(cs.FilesWritten.size(), 1u);
    EXPECT_NE(cs.FilesWritten[0].find("Raw_SimpleFBH_TSS FBH DHS YBS NoFactor Raw_SimpleFBH_TSS.csv"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(cs.RFilename));
    rcheck::expectParsesInR(cs.RFilename);
    EXPECT_EQ(log.front(), "  Written " + cs.RFilename);
    EXPECT_EQ(log.back(), "  Written " + cs.FilesWritten[0]);
    EXPECT_EQ(fileBytes(cs.FilesWritten[0]).rfind("\"Label\",\"Country\"", 0), 0u);
}

TEST(SaveDispatch, OneWorkbookHoldsTheSheetsInKindOrder) {
    RunState state = surveyWithResults({5});
    controlset& cs = state.GlobalControlSet;
    testfiles::TempDir dir;
    cs.SaveFolder = dir.path();
    cs.bMultisheet = true;
    cs.PrintFormats = {};
    for (auto k : {prDocumentation, prRaw, prCMEINFO}) cs.PrintFormats.include(k);
    cs.DefaultSaveType = ofXLSX;
    ASSERT_EQ(SaveResults(state, {}), SaveOutcome::Saved);
    ASSERT_EQ(cs.FilesWritten.size(), 1u);
    EXPECT_EQ(cs.MICSoutfile, cs.FilesWritten[0]);
    EXPECT_NE(cs.FilesWritten[0].find("Sample 2015_Multiple FBH DHS YBS NoFactor.XLSX"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(cs.FilesWritten[0]));

    // Optimal alone without optimal estimates makes no sheet: the workbook still gets written.
    cs.PrintFormats = {};
    cs.PrintFormats.include(prOptimal);
    ASSERT_EQ(SaveResults(state, {}), SaveOutcome::Saved);
    EXPECT_EQ(cs.FilesWritten.size(), 1u);
}

// A save that failed once left what it had written before the failure: the R script of this run
// beside the earlier workbook, or the presentation workbook of this run beside the earlier raw
// one. A save writes all its files or none.
TEST(SaveDispatch, AFailedSaveChangesNoFile) {
    struct Row {
        const char* label;
        bool oneWorkbook;
        tOutfile format;
        bool fullDisk;  // else a folder stands where the raw results would go
    } rows[] = {
        {"one workbook, a folder in the way", true, ofXLSX, false},
        {"one workbook, the disk full", true, ofXLSX, true},
        {"a workbook per output, a folder in the way", false, ofXLSX, false},
        {"a workbook per output, the disk full", false, ofXLS, true},
        {"csv files, a folder in the way", false, ofCSV, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunState state = surveyWithResults({5});
        controlset& cs = state.GlobalControlSet;
        testfiles::TempDir dir;
        cs.SaveFolder = dir.path();
        cs.bMultisheet = row.oneWorkbook;
        cs.DefaultSaveType = row.format;
        cs.PrintFormats = {};
        for (auto k : {prCMEINFO, prRaw, prLagrange5q0}) cs.PrintFormats.include(k);
        // An earlier save of the same run, then a change that no file may show.
        ASSERT_EQ(SaveResults(state, {}), SaveOutcome::Saved);
        const std::vector<std::string> earlier = cs.FilesWritten;
        const std::string earlierScript = cs.RFilename;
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
            EXPECT_THROW(SaveResults(state, [&](const std::string& l) { log.push_back(l); }), WriteError);
        }
        EXPECT_TRUE(folderFiles(dir.path()) == before) << "a file changed or was added";
        EXPECT_TRUE(cs.FilesWritten.empty());
        EXPECT_EQ(cs.RFilename, earlierScript);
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
        tOutfile format;
        std::vector<std::string> written;
        std::string script;
    } rows[] = {
        {"xlsx", "first.xlsx", ofXLSX, {"first.xlsx"}, "first.R"},
        {"a name in capitals", "SECOND.XLSX", ofXLSX, {"SECOND.XLSX"}, "SECOND.R"},
        {"a document's extension", "report.docx", ofXLSX, {"report.xlsx"}, "report.R"},
        {"no extension", "results", ofXLS, {"results.xls"}, "results.R"},
        {"xls named as xlsx", "old.xlsx", ofXLS, {"old.xls"}, "old.R"},
        {"csv", "tables.csv", ofCSV, {"tables CME_SimpleFBH_TSS.csv"}, "tables.R"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunState state = surveyWithResults({5});
        controlset& cs = state.GlobalControlSet;
        cs.currentfileName = data;
        cs.bFileFromCMDline = true;
        cs.MICSoutfile = dir.file(row.given);
        cs.DefaultSaveType = row.format;
        cs.PrintFormats = {};
        for (auto k : {prCMEINFO, prLagrange5q0}) cs.PrintFormats.include(k);
        ASSERT_EQ(SaveResults(state, {}), SaveOutcome::Saved);
        std::vector<std::string> written;
        for (const std::string& w : row.written) written.push_back(dir.file(w));
        EXPECT_EQ(cs.FilesWritten, written);
        EXPECT_EQ(cs.RFilename, dir.file(row.script));
        EXPECT_TRUE(std::filesystem::exists(cs.RFilename));
    }
    for (const std::string& same : {data, dir.file("./survey.xlsx")}) {
        SCOPED_TRACE(same);
        RunState state = surveyWithResults({5});
        controlset& cs = state.GlobalControlSet;
        cs.currentfileName = data;
        cs.bFileFromCMDline = true;
        cs.MICSoutfile = same;
        cs.DefaultSaveType = ofXLSX;
        cs.PrintFormats = {};
        for (auto k : {prCMEINFO, prLagrange5q0}) cs.PrintFormats.include(k);
        const auto before = folderFiles(dir.path());
        try {
            SaveResults(state, {});
            ADD_FAILURE() << "the data file was not refused";
        } catch (const WriteError& e) {
            EXPECT_NE(std::string(e.what()).find("this is the data file of the run"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(folderFiles(dir.path()) == before);
    }
}
