// The command line: option syntax, required options, refusals with the usage text, and the copy
// of the values into the settings with its echo in the log.
#include <gtest/gtest.h>

#include "app/CLPOptions.h"

using namespace kestrum;
using namespace kestrum::app;

namespace {

struct Parsed {
    int result;
    controlset cs;
    std::vector<std::string> log;
};

Parsed parse(std::vector<std::string> args) {
    Parsed p;
    p.cs.PrepareControlSet();
    p.result = ParseCommandline(args, p.cs, [&p](const std::string& l) { p.log.push_back(l); });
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
    EXPECT_TRUE(p.cs.Periods.empty());
    EXPECT_TRUE(p.cs.PrintFormats.empty());
    EXPECT_TRUE(p.cs.bFileFromCMDline);
    EXPECT_FALSE(p.cs.bOptimal);
    EXPECT_FALSE(p.cs.LastYearDHS);
    EXPECT_EQ(p.cs.currentSurveyLabel, " ");
}

TEST(CommandLine, ValuesAreCopied) {
    Parsed p = parse({"--Savfile:zz.csv", "--Outfile:out.xlsx", "--Analysis:FBH", "--Period:1 5 10", "-1:v005",
                      "--Stratum:v022", "-3:V021", "--Factor:b4_code", "--FactorType:RATIO", "--PrintTypes:255",
                      "--LogTransform:LOGIT", "--Variance:STR", "--Time:BEF", "--Optimal:YES", "--Stillbirths:ALL",
                      "--SurveyCountry:Zedland", "--SurveyYear:2015", "--SurveyType:DHS", "-m"});
    ASSERT_EQ(p.result, 0) << (p.log.empty() ? "" : p.log[0]);
    const controlset& cs = p.cs;
    EXPECT_EQ(cs.Periods, (tPeriods{1, 5, 10}));
    EXPECT_EQ(cs.sVarIndex[roleWeight], "V005");
    EXPECT_EQ(cs.sVarIndex[roleCluster], "V021");
    EXPECT_EQ(cs.sVarIndex[roleFactor], "B4_CODE");
    EXPECT_EQ(cs.CalculationType, RatioCalculation);
    EXPECT_EQ(cs.PrintFormats.bits, 255);
    EXPECT_TRUE(cs.bLogMeasures && cs.bLogitMeasures);
    EXPECT_TRUE(cs.StratifiedVariance && cs.LastYearDHS && cs.bOptimal && cs.RunMinimized);
    EXPECT_TRUE(cs.bProduceSB);
    EXPECT_EQ(cs.ReportSB, etReportSBAll);
    EXPECT_EQ(cs.currentSurveyLabel, "Zedland 2015");
    EXPECT_EQ(cs.Period, "1 5 10");
    EXPECT_EQ(p.log[3], "Run minimized : -1");
    EXPECT_EQ(p.log[5], "1 : v005");
}

TEST(CommandLine, ExactUpperCaseWords) {
    Parsed p = parse({"--Savfile:a.csv", "--Outfile:o.xlsx", "--Analysis:FBH", "--Optimal:yes", "--Time:bef",
                      "--FactorType:ratio", "--LogTransform:LOG"});
    ASSERT_EQ(p.result, 0);
    EXPECT_FALSE(p.cs.bOptimal);
    EXPECT_FALSE(p.cs.LastYearDHS);
    EXPECT_EQ(p.cs.CalculationType, SimpleCalculation);
    EXPECT_TRUE(p.cs.bLogMeasures);
    EXPECT_FALSE(p.cs.bLogitMeasures);

    Parsed s = parse({"--Savfile:a.csv", "--Outfile:o.xlsx", "--Analysis:TSFB"});
    EXPECT_EQ(s.cs.AnalysisToDo, TSFB);
    EXPECT_FALSE(s.cs.CEBSIsAge);
    EXPECT_EQ(s.log[2], "Analysistype: Time since first birth");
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
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Parsed p = parse(row.args);
        EXPECT_EQ(p.result, 1);
        ASSERT_GE(p.log.size(), 3u);
        EXPECT_EQ(p.log[0], row.error);
        EXPECT_EQ(p.log[1], "Usage");
        EXPECT_FALSE(p.cs.bFileFromCMDline);  // nothing copied
    }
}

TEST(CommandLine, TrimBackslashes) {
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {{"\\", ""}, {"\\\\server\\share\\", "\\server\\share"}, {"   ", "   "}, {"a\\b", "a\\b"}, {"", ""}};
    for (const Row& row : rows) {
        std::string s = row.in;
        TrimBackslashes(s);
        EXPECT_EQ(s, row.out) << row.in;
    }
}

TEST(CommandLine, UsageListsEveryOption) {
    std::vector<std::string> lines;
    ConfigureOptions().PrintUsage([&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(lines.size(), 32u);
    EXPECT_NE(lines[1].find("--Savfile:<value> (-s)"), std::string::npos);
    EXPECT_NE(lines[1].find("(required)"), std::string::npos);
    EXPECT_NE(lines[4].find("--Minimize (-m)"), std::string::npos);
}
