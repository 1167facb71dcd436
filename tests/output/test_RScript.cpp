// The R script for the log-quadratic model: its lines on results of small fixtures, its file
// (ASCII, no byte-order mark, CR LF) and, where R is installed, that R parses it.
#include <gtest/gtest.h>

#include <sstream>

#include "ResultsFixture.h"
#include "RunR.h"
#include "TempFolder.h"
#include "output/RScript.h"

using namespace kestrum;
using namespace kestrum::output;
using kestrum::testing::surveyWithResults;
using testfiles::fileBytes;

namespace {

/// Lines of the fixed head: the citation, the check of the packages and the function that
/// collects the results.
constexpr std::size_t kRHead = 30;

}  // namespace

TEST(RScript, TwoPeriodsWithoutWeights) {
    RunState state = surveyWithResults({5});
    RunSettings& cs = state.settings;
    cs.lagrangeMatch = Match5q0;
    cs.lagrangeWeight = NoWeight;
    const auto lines = lagrangeRScriptLines(cs, state.diagnostics, state.periodResultLists);
    const std::size_t periods = state.periodResultLists[5].size();
    EXPECT_EQ(lines.size(), kRHead + 15 * periods + 12);
    EXPECT_EQ(lines[0], "# This file contains code needed to use output from Kestrum with the life table method described in");
    EXPECT_EQ(lines[kRHead], "#");
    EXPECT_EQ(lines[kRHead + 1], "# Interval : 5");
    EXPECT_EQ(lines[kRHead + 2], "# total");
    EXPECT_EQ(lines[kRHead + 3], "# 0-4");  // the period label "0\u20134", its dash in ASCII
    EXPECT_EQ(lines[kRHead + 7], "     upper_age =c(28,365.25,365.25*2,365.25*3,365.25*4,365.25*5),");
    EXPECT_EQ(lines[kRHead + 11], "     fit =c(\"min\",\"min\",\"min\",\"min\",\"min\",\"match\")");
    EXPECT_EQ(lines.back(), "  theme_light()+theme(legend.position=\"bottom\",legend.title = element_blank()) ");
    EXPECT_EQ(lines[lines.size() - 3], "  facet_grid(period~covariate)+ ");
    // Rates are fractions with four decimals in the C locale.
    const std::string& rate = lines[kRHead + 8];
    ASSERT_EQ(rate.rfind("     rate=c(", 0), 0u);
    EXPECT_EQ(rate.find_first_not_of("0123456789.,-", 12), rate.size() - 2);
}

TEST(RScript, WeightsAndTheMatchedGroup) {
    RunState state = surveyWithResults({5});
    RunSettings& cs = state.settings;
    cs.lagrangeWeight = PeriodWeight;
    cs.lagrangeMatch = Match5q0;
    auto lines = lagrangeRScriptLines(cs, state.diagnostics, state.periodResultLists);
    EXPECT_EQ(lines[kRHead + 11], "     fit =c(\"min\",\"min\",\"min\",\"min\",\"min\",\"match\"),");
    auto fixed7 = [](double x) {
        char b[32];
        std::snprintf(b, sizeof b, "%.7f", x);
        return std::string(b);
    };
    const double sum = 28 + 365.25 + 730.5 + 1095.75 + 1461;
    EXPECT_EQ(lines[kRHead + 12], "     weight =c(" + fixed7(28 / sum) + "," + fixed7(365.25 / sum) + "," + fixed7(730.5 / sum) + "," +
                             fixed7(1095.75 / sum) + "," + fixed7(1461 / sum) + ",NA)");

    // Day data, inverse variance, matched on 1q0: seven groups, NA third, the rest sum to 1.
    state.diagnostics.hasDayData = true;
    cs.lagrangeWeight = VarianceWeight;
    cs.lagrangeMatch = Match1q0;
    lines = lagrangeRScriptLines(cs, state.diagnostics, state.periodResultLists);
    EXPECT_EQ(lines[kRHead + 11], "     fit =c(\"min\",\"min\",\"match\",\"min\",\"min\",\"min\",\"min\"),");
    std::string w = lines[kRHead + 12].substr(std::string("     weight =c(").size());
    w.pop_back();
    std::vector<std::string> parts;
    std::stringstream ss(w);
    for (std::string p; std::getline(ss, p, ',');) parts.push_back(p);
    ASSERT_EQ(parts.size(), 7u);
    EXPECT_EQ(parts[2], "NA");
    double total = 0;
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (i != 2) total += std::stod(parts[i]);
    EXPECT_NEAR(total, 1, 1e-6);
}

TEST(RScript, SexFactorAndSafeLabels) {
    RunState state = surveyWithResults({5}, 2);
    RunSettings& cs = state.settings;
    cs.factorisSex = true;
    cs.thisValueList[0].valueLabel = "Boys \"A\"";
    cs.thisValueList[1].valueLabel = "Girls";
    const auto lines = lagrangeRScriptLines(cs, state.diagnostics, state.periodResultLists);
    EXPECT_EQ(lines.size(), kRHead + 3 * 15 * state.periodResultLists[5].size() + 12);
    EXPECT_EQ(lines[kRHead + 15 + 2], "# boys \"a\"");
    EXPECT_EQ(lines[kRHead + 15 + 10], "     sex = rep(\"male\",6),");
    EXPECT_NE(lines[kRHead + 15 + 14].find("collectResults(input,output,\"boys \\\"a\\\"\","), std::string::npos);
    EXPECT_EQ(lines[lines.size() - 3], "  facet_grid(period~sex)+ ");
}

TEST(RScript, EachGroupFitsTheSexItsLabelNames) {
    // The sex chooses the model's life tables: a file that lists girls first must not fit them
    // as boys. Labels that name no sex keep the order of the groups.
    struct Row {
        const char* first;
        const char* second;
        const char* sexOfFirst;
        const char* sexOfSecond;
    } rows[] = {
        {"Female", "Male", "female", "male"},
        {"boys", "GIRLS", "male", "female"},
        {"Boys \"A\"", "Girls \"B\"", "male", "female"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.first);
        RunState state = surveyWithResults({5}, 2);
        RunSettings& cs = state.settings;
        cs.factorisSex = true;
        cs.thisValueList[0].valueLabel = row.first;
        cs.thisValueList[1].valueLabel = row.second;
        const auto lines = lagrangeRScriptLines(cs, state.diagnostics, state.periodResultLists);
        EXPECT_EQ(lines[kRHead + 10], "     sex = rep(\"total\",6),");
        EXPECT_EQ(lines[kRHead + 15 + 10], std::string("     sex = rep(\"") + row.sexOfFirst + "\",6),");
        EXPECT_EQ(lines[kRHead + 2 * 15 + 10], std::string("     sex = rep(\"") + row.sexOfSecond + "\",6),");
    }
}

TEST(RScript, FileIsAsciiWithoutByteOrderMarkWithCrLf) {
    // R 4.2 stops at a byte-order mark ("unexpected input"), and reads any byte past ASCII in
    // the locale's encoding; labels from the data and the en dash of period labels are escaped.
    RunState state = surveyWithResults({5}, 2);
    state.settings.thisValueList[0].valueLabel = "C\xC3\xB4te d\xE2\x80\x99Ivoire";
    state.periodResultLists[5][0].yearString = "2010\xE2\x80\x93" "2014";
    testfiles::TempDir dir;
    const std::string name = dir.file("x.R");
    writeLagrangeRScript(name, state.settings, state.diagnostics, state.periodResultLists);
    const std::string text = fileBytes(name);
    EXPECT_EQ(text.rfind("# This file", 0), 0u);
    EXPECT_EQ(std::count_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }), 0);
    EXPECT_NE(text.find("# c<U+00F4>te d<U+2019>ivoire\r\n"), std::string::npos);
    EXPECT_NE(text.find("# 2010-2014\r\n"), std::string::npos);
    EXPECT_NE(text.find("\"c\\u00F4te d\\u2019ivoire\",\"2010-2014\""), std::string::npos);
    const auto lines = lagrangeRScriptLines(state.settings, state.diagnostics, state.periodResultLists);
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), lines.size());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), std::count(text.begin(), text.end(), '\n'));
    rcheck::expectParsesInR(name);
    EXPECT_THROW(writeLagrangeRScript(dir.file("no/x.R"), state.settings, state.diagnostics,
                                                    state.periodResultLists),
                 WriteError);
}

TEST(RScript, RatesAreProbabilitiesOnEveryScale) {
    // The model reads the rates as probabilities ("qx"): a run on the log or logit scale gives
    // the script of the plain run, weights from the standard errors included.
    auto script = [](bool log, bool logit) {
        RunState state = surveyWithResults({5}, 2, [&](RunSettings& cs) {
            cs.logMeasures = log;
            cs.logitMeasures = logit;
        });
        RunSettings& cs = state.settings;
        cs.lagrangeWeight = VarianceWeight;
        return lagrangeRScriptLines(cs, state.diagnostics, state.periodResultLists);
    };
    const auto plain = script(false, false);
    const std::string& rate = plain.at(kRHead + 8);
    ASSERT_EQ(rate.rfind("     rate=c(", 0), 0u);
    EXPECT_EQ(rate.find('-'), std::string::npos);
    EXPECT_TRUE(script(true, false) == plain);
    EXPECT_TRUE(script(true, true) == plain);
}
