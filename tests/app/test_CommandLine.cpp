// The command line: option syntax, required options, refusals with the usage text, and the copy
// of the values into the settings with its echo in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/CommandLine.h"

using namespace kestrum;
using namespace kestrum::app;

namespace {

struct Parsed {
    int result;
    RunSettings cs;
    std::vector<std::string> log;
};

Parsed parse(std::vector<std::string> args) {
    Parsed p;
    p.cs.prepareControlSet();
    p.result = parseCommandline(args, p.cs, [&p](const std::string& l) { p.log.push_back(l); });
    return p;
}

}  // namespace

TEST(CommandLine, NoArgumentsIsNoBatchRun) {
    Parsed p = parse({});
    EXPECT_EQ(p.result, -1);
    EXPECT_TRUE(p.log.empty());
}

TEST(CommandLine, OnlyTheRequiredOptions) {
    Parsed p = parse({"--Savfile:/data/zz.csv", "-o:out.xlsx", "/Analysis:FBH"});
    ASSERT_EQ(p.result, 0);
    const std::vector<std::string> head = {"FileToProcess : /data/zz.csv", "   Outputfile :out.xlsx",
                                           "Analysistype: Full birth history", "Run minimized : 0", "      Periods : ",
                                           "1 : "};
    ASSERT_GE(p.log.size(), head.size() + 13);
    EXPECT_EQ(std::vector<std::string>(p.log.begin(), p.log.begin() + 6), head);
    EXPECT_EQ(p.log.size(), 5u + 14u);
    EXPECT_EQ(p.log.back(), "14 : ");
    EXPECT_TRUE(p.cs.periods.empty());
    EXPECT_TRUE(p.cs.printFormats.empty());
    EXPECT_TRUE(p.cs.fileFromCMDline);
    EXPECT_FALSE(p.cs.optimal);
    EXPECT_FALSE(p.cs.periodsBeforeSurvey);
    EXPECT_EQ(p.cs.currentSurveyLabel, " ");
}

TEST(CommandLine, ValuesAreCopied) {
    Parsed p = parse({"--Savfile:zz.csv", "--Outfile:out.xlsx", "--Analysis:FBH", "--Period:1 5 10", "-1:v005",
                      "--Stratum:v022", "-3:V021", "--Factor:b4_code", "--FactorType:RATIO", "--PrintTypes:255",
                      "--LogTransform:LOGIT", "--Variance:STR", "--Time:BEF", "--Optimal:YES", "--Stillbirths:ALL",
                      "--SurveyCountry:Zedland", "--SurveyYear:2015", "--SurveyType:DHS", "-m"});
    ASSERT_EQ(p.result, 0) << (p.log.empty() ? "" : p.log[0]);
    const RunSettings& cs = p.cs;
    EXPECT_EQ(cs.periods, (PeriodSettings{1, 5, 10}));
    EXPECT_EQ(cs.roleVariableNames[roleWeight], "V005");
    EXPECT_EQ(cs.roleVariableNames[roleCluster], "V021");
    EXPECT_EQ(cs.roleVariableNames[roleFactor], "B4_CODE");
    EXPECT_EQ(cs.calculationType, RatioCalculation);
    EXPECT_EQ(cs.printFormats.bits, 255);
    EXPECT_TRUE(cs.logMeasures && cs.logitMeasures);
    EXPECT_TRUE(cs.stratifiedVariance && cs.periodsBeforeSurvey && cs.optimal);
    EXPECT_TRUE(cs.produceSB);
    EXPECT_EQ(cs.reportSB, StillbirthReportAll);
    EXPECT_EQ(cs.currentSurveyLabel, "Zedland 2015");
    EXPECT_EQ(cs.periods.members(), (std::vector<int>{1, 5, 10}));
    EXPECT_EQ(p.log[3], "Run minimized : -1");
    EXPECT_EQ(p.log[5], "1 : v005");
}

// The output type is not stored with the settings: a batch run chooses it by the workbook's
// extension, and any other extension keeps the type the settings hold.
TEST(CommandLine, OutfileExtensionChoosesTheOutputType) {
    struct Row {
        const char* outfile;
        OutputFileKind given, expected;
    } rows[] = {
        {"out.xls", XlsxOutput, XlsOutput},       {"dir/Out.XLS", XlsxOutput, XlsOutput}, {"out.csv", XlsxOutput, CsvOutput},
        {"OUT.Csv", XlsOutput, CsvOutput},        {"out.pdf", XlsxOutput, PdfOutput},     {"out.PDF", CsvOutput, PdfOutput},
        {"out.xlsx", XlsxOutput, XlsxOutput},     {"out.xlsx", CsvOutput, CsvOutput},     {"out", XlsOutput, XlsOutput},
        {"out.csv.txt", PdfOutput, PdfOutput},    {"csv", XlsxOutput, XlsxOutput},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.outfile) + " from type " + std::to_string(row.given));
        RunSettings cs;
        cs.prepareControlSet();
        cs.defaultSaveType = row.given;
        ASSERT_EQ(parseCommandline({"--Savfile:a.csv", std::string("--Outfile:") + row.outfile, "--Analysis:FBH"}, cs, {}), 0);
        EXPECT_EQ(cs.defaultSaveType, row.expected);
    }
}

// The documented words of an option are taken in any case: "--time:bef" once ran calendar years
// without a word.
TEST(CommandLine, DocumentedWordsInAnyCase) {
    struct Row {
        const char* label;
        std::vector<std::string> extra;
        std::function<bool(const RunSettings&)> holds;
    } rows[] = {
        {"years before the survey", {"--Time:bef"}, [](const RunSettings& c) { return c.periodsBeforeSurvey; }},
        {"calendar years", {"-TI:Cy"}, [](const RunSettings& c) { return !c.periodsBeforeSurvey; }},
        {"stratified variance", {"--Variance:str"}, [](const RunSettings& c) { return c.stratifiedVariance; }},
        {"simple factor", {"--FactorType:Simple"}, [](const RunSettings& c) { return c.calculationType == SimpleCalculation; }},
        {"ratios", {"--FactorType:ratio"}, [](const RunSettings& c) { return c.calculationType == RatioCalculation; }},
        {"inequity", {"-FT:inequity"}, [](const RunSettings& c) { return c.calculationType == WealthCalculation; }},
        {"log scale", {"--LogTransform:log"}, [](const RunSettings& c) { return c.logMeasures && !c.logitMeasures; }},
        {"logit scale", {"--LogTransform:Logit"}, [](const RunSettings& c) { return c.logMeasures && c.logitMeasures; }},
        {"optimal summaries", {"--Optimal:yes"}, [](const RunSettings& c) { return c.optimal; }},
        {"still births only", {"--Stillbirths:sbOnly"},
         [](const RunSettings& c) { return c.produceSB && c.reportSB == OnlyStillbirthReportAll; }},
        {"no still births", {"--Stillbirths:none"}, [](const RunSettings& c) { return !c.produceSB; }},
        {"the four words of the report together",
         {"--Time:bef", "--Variance:str", "--FactorType:ratio", "--LogTransform:log"},
         [](const RunSettings& c) {
             return c.periodsBeforeSurvey && c.stratifiedVariance && c.calculationType == RatioCalculation && c.logMeasures;
         }},
        // An empty value is an option left out.
        {"empty time", {"--Time:"}, [](const RunSettings& c) { return !c.periodsBeforeSurvey; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::vector<std::string> args = {"--Savfile:a.csv", "--Outfile:o.xlsx", "--Analysis:FBH"};
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        Parsed p = parse(args);
        ASSERT_EQ(p.result, 0) << (p.log.empty() ? "" : p.log[0]);
        EXPECT_TRUE(row.holds(p.cs));
    }

    Parsed s = parse({"--Savfile:a.csv", "--Outfile:o.xlsx", "--Analysis:tsfb"});
    ASSERT_EQ(s.result, 0) << (s.log.empty() ? "" : s.log[0]);
    EXPECT_EQ(s.cs.analysisToDo, TSFB);
    EXPECT_FALSE(s.cs.cebsIsAge);
    EXPECT_EQ(s.log[2], "Analysistype: Time since first birth");
    Parsed a = parse({"--Savfile:a.csv", "--Outfile:o.xlsx", "-a:Aow"});
    ASSERT_EQ(a.result, 0) << (a.log.empty() ? "" : a.log[0]);
    EXPECT_EQ(a.cs.analysisToDo, AOW);
}

TEST(CommandLine, Refusals) {
    struct Row {
        const char* label;
        std::vector<std::string> args;
        const char* error;
    } rows[] = {
        {"unknown option", {"--Savfile:a", "--Outfile:b", "--Analysis:FBH", "--Colour:red"}, "Unknown option: Colour"},
        {"missing required", {"--Savfile:a", "--Analysis:FBH"}, "Required option not supplied: Outfile"},
        {"unknown analysis", {"--Savfile:a", "--Outfile:b", "--Analysis:XYZ"}, "Invalid value for Analysis: XYZ (FBH, AOW or TSFB)"},
        {"print types not a number", {"--Savfile:a", "--Outfile:b", "--Analysis:FBH", "--PrintTypes:all"},
         "Invalid value for PrintTypes: all"},
        {"interval of 7 years", {"--Savfile:a", "--Outfile:b", "--Analysis:FBH", "--Period:5 7"},
         "Invalid value for Period: 5 7 (interval lengths are 1, 2, 3, 4, 5 and 10 years)"},
        {"interval that is no number", {"--Savfile:a", "--Outfile:b", "--Analysis:FBH", "--Period:5 x"},
         "Invalid value for Period: 5 x (interval lengths are 1, 2, 3, 4, 5 and 10 years)"},
        {"flag with a value", {"--Savfile:a", "--Outfile:b", "--Analysis:FBH", "-m:1"}, "Option Minimize takes no value"},
        {"not an option", {"--Savfile:a", "--Outfile:b", "--Analysis:FBH", "survey.csv"}, "Invalid parameter: survey.csv"},
        // A misspelt word of an option with fixed words once ran on the default without a word.
        {"time misspelt", {"--Savfile:a", "--Outfile:b", "--Analysis:FBH", "--Time:before"},
         "Invalid value for Time: before (BEF or CY)"},
        {"time by its short name", {"--Savfile:a", "--Outfile:b", "--Analysis:FBH", "-TI:x"},
         "Invalid value for Time: x (BEF or CY)"},
        {"variance misspelt", {"--Savfile:a", "--Outfile:b", "--Analysis:FBH", "--Variance:strat"},
         "Invalid value for Variance: strat (STR)"},
        {"factor type misspelt", {"--Savfile:a", "--Outfile:b", "--Analysis:FBH", "--FactorType:ratios"},
         "Invalid value for FactorType: ratios (SIMPLE, RATIO or INEQUITY)"},
        {"log transform misspelt", {"--Savfile:a", "--Outfile:b", "--Analysis:FBH", "--LogTransform:ln"},
         "Invalid value for LogTransform: ln (LOG or LOGIT)"},
        {"optimal misspelt", {"--Savfile:a", "--Outfile:b", "--Analysis:FBH", "--Optimal:y"},
         "Invalid value for Optimal: y (YES)"},
        {"still births misspelt", {"--Savfile:a", "--Outfile:b", "--Analysis:FBH", "--Stillbirths:some"},
         "Invalid value for Stillbirths: some (NONE, SBONLY or ALL)"},
        {"a value with blanks", {"--Savfile:a", "--Outfile:b", "--Analysis:FBH", "--Time:BEF "},
         "Invalid value for Time: BEF  (BEF or CY)"},
        {"analysis left empty", {"--Savfile:a", "--Outfile:b", "--Analysis:"},
         "Invalid value for Analysis:  (FBH, AOW or TSFB)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Parsed p = parse(row.args);
        EXPECT_EQ(p.result, 1);
        ASSERT_GE(p.log.size(), 3u);
        EXPECT_EQ(p.log[0], row.error);
        EXPECT_EQ(p.log[1], "Usage");
        EXPECT_FALSE(p.cs.fileFromCMDline);  // nothing copied
    }
}

TEST(CommandLine, TrimBackslashes) {
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {{"\\", ""}, {"\\\\server\\share\\", "\\server\\share"}, {"   ", "   "}, {"a\\b", "a\\b"}, {"", ""}};
    for (const Row& row : rows) {
        std::string s = row.in;
        trimBackslashes(s);
        EXPECT_EQ(s, row.out) << row.in;
    }
}

TEST(CommandLine, UsageListsEveryOption) {
    std::vector<std::string> lines;
    configureOptions().printUsage([&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(lines.size(), 38u);  // the 31 options, --help and --version, and the stored-settings note
    EXPECT_NE(lines[1].find("--Savfile:<value> (-s)"), std::string::npos);
    EXPECT_NE(lines[1].find("(required)"), std::string::npos);
    EXPECT_NE(lines[4].find("--Minimize (-m)"), std::string::npos);
    // The words an option takes are in its line.
    EXPECT_NE(std::find(lines.begin(), lines.end(), " --Time:<BEF|CY> (-TI)            Time"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), " --Stillbirths:<NONE|SBONLY|ALL> (-SB) Stillbirths"), lines.end());
    EXPECT_NE(lines[3].find("--Analysis:<FBH|AOW|TSFB> (-a)"), std::string::npos);
}

TEST(CommandLine, HelpAndVersionAreAnswersNotRuns) {
    // Both were unknown options: the program logged a parse error and ended with status 1.
    struct Row {
        const char* label;
        std::vector<std::string> args;
        InformationRequest request;
    } rows[] = {
        {"help", {"--help"}, InformationRequest::Help},
        {"help, one dash, upper case", {"-HELP"}, InformationRequest::Help},
        {"version with a slash", {"/Version"}, InformationRequest::Version},
        {"version among batch options", {"--Savfile:a", "--Outfile:b", "--Analysis:FBH", "--version"},
         InformationRequest::Version},
        {"the first one decides", {"--version", "--help"}, InformationRequest::Version},
        {"a word without a lead", {"help"}, InformationRequest::None},
        {"another option", {"--helper"}, InformationRequest::None},
        {"with a value", {"--help:all"}, InformationRequest::None},
        {"batch options", {"--Savfile:help", "--Outfile:version", "--Analysis:FBH"}, InformationRequest::None},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(informationRequest(row.args), row.request);
    }
}

TEST(CommandLine, HelpIsTheReadmesOptionTable) {
    // The README's table is what --help prints, line for line (indented as a code block).
    std::ifstream readme(std::string(KESTRUM_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(readme) << KESTRUM_SOURCE_DIR;
    std::string table, line;
    bool inTable = false;
    while (std::getline(readme, line)) {
        if (line.rfind("    kestrum --Savfile:", 0) == 0) inTable = true;
        if (inTable && line.rfind("    ", 0) != 0) break;
        if (inTable) table += line.substr(4) + "\n";
    }
    EXPECT_EQ(table, helpText());
    // The role options whose names read as children alive now hold the children born alive.
    EXPECT_NE(helpText().find(" --LiveBoys:<value> (-13)         Boys ever born (sons born alive, living or dead)\n"),
              std::string::npos);
    EXPECT_NE(helpText().find(" --LiveGirls:<value> (-14)        Girls ever born (daughters born alive, living or dead)\n"),
              std::string::npos);
    EXPECT_NE(helpText().find("Stored settings apply to batch runs too"), std::string::npos);
}
