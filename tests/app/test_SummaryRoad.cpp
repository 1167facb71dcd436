// The summary-birth-history road on a recording view: the open (cluster aggregates, the
// children-ever-born page, the chooser and the default family), the indirect run with its
// jackknife and grids, and the saved sheets. On small written surveys, and on the DHS model
// women's recode (../shared/data/external/dhs-model) by age of woman and by time since first
// birth; the expected counts and means are computed here from the recode's own columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <unistd.h>

#include "app/BatchStatus.h"
#include "app/SettingsStore.h"
#include "app/Workflow.h"
#include "output/SheetWriters.h"

using namespace kestrum;
using namespace kestrum::app;

namespace {

// Stands in for the screen. Log lines and messages pile up in order, while the other callbacks
// keep just the latest value. The optionals start empty, so a test can tell "not called yet" from
// a call that passed false or an empty grid.
struct RecordingView : SilentView {
    std::vector<std::string> lines, messages;
    bool runEnabled = false, savesEnabled = false;
    std::optional<bool> chooserAge;
    std::optional<std::pair<ModelFamily, bool>> family;
    std::optional<CEBSReportFields> report;
    TextGrid cebsGrid;
    std::optional<IndirectResultGrids> indirect;
    std::optional<std::string> chosen;
    void log(const std::string& line) override { lines.push_back(line); }
    // Empties the recorded log as well, so logged() finds only lines written since the last clear.
    void clearLog() override { lines.clear(); }
    void message(const std::string& text) override { messages.push_back(text); }
    // Answers the file dialog with whatever the test put in chosen. Left unset it returns nothing,
    // as a cancelled dialog would; both arguments are ignored.
    std::optional<std::string> chooseDataFile(const std::string&, InputFileKind) override { return chosen; }
    void setRunEnabled(bool run, bool) override { runEnabled = run; }
    void setSavesEnabled(bool enabled) override { savesEnabled = enabled; }
    // Dropping the grids here means that a filled indirect after a run was delivered since the
    // last clear and is not left over from an earlier run.
    void clearResultGrids() override { indirect.reset(); }
    void showCEBSReport(const CEBSReportFields& f) override { report = f; }
    void showCEBSGrid(const TextGrid& grid) override { cebsGrid = grid; }
    void setAgeTSFBChooser(bool age) override { chooserAge = age; }
    void showDefaultFamily(ModelFamily f, bool byAge) override { family = {f, byAge}; }
    void showIndirectResults(const IndirectResultGrids& grids) override { indirect = grids; }
    // Compares whole lines, so leading and trailing blanks in the expected text count: "  Default
    // family matched:  C-D North " must keep its two spaces in front and the one at the end.
    bool logged(const std::string& text) const { return std::find(lines.begin(), lines.end(), text) != lines.end(); }
};

// Settings kept in memory instead of on disk. A test changes the settings that are loaded by
// passing a function in stored, and reads back in latest the name of the last file reported as
// saved; latest stays empty when nothing was reported.
struct MemoryStore : SettingsStore {
    std::function<void(RunSettings&)> stored;
    std::optional<std::string> latest;
    void loadSettings(RunSettings& cs) override {
        // Calling an empty std::function throws, so a test without stored settings leaves the
        // record as it came in.
        if (stored) stored(cs);
    }
    void writeLatestFileSaved(const std::string& name) override { latest = name; }
};

// The process id in the name keeps test processes that run at the same time out of each other's
// files. Within one process the folder is shared and is not emptied between tests, so files of the
// same name are overwritten, and a test that checks for an output file removes the old one first.
std::filesystem::path tempDir() {
    const auto dir = std::filesystem::temp_directory_path() / ("kestrum-summary-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// One complete command-line run, done inside the constructor. The Workflow holds on to state, view
// and store only while the constructor runs; afterwards the tests read the results from those
// three members and the outcome from status.
struct Batch {
    RunState state;
    RecordingView view;
    MemoryStore store;
    int status = -1;
    Batch(const std::vector<std::string>& args, const std::string& programFolder = "",
          std::function<void(RunSettings&)> stored = {}) {
        // The stored settings must be in place before the Workflow exists and starts, since the
        // whole road, from loading settings to saving, is finished when start returns.
        store.stored = std::move(stored);
        Workflow roads(state, view, store, "");
        // The program folder matters for the default family: tests that expect a country to be
        // matched pass the source folder, the others leave it empty and get West.
        roads.setProgramFolder(programFolder);
        status = roads.start(args);
    }
};

/// Roles of a summary birth history on the command line, by the column names of the file.
std::vector<std::string> summaryArgs(const std::string& file, const std::string& out, const std::string& analysis,
                                     const std::string& group, const std::string& country = "Zedland") {
    // The grouping column goes under AgeWoman for "AOW" and under Timesince for any other
    // analysis. The LiveBoys and LiveGirls roles are given the columns of children born, which
    // include the dead ones, so a survey written for these arguments must never have more dead
    // than born.
    return {"--Savfile:" + file, "--Outfile:" + out, "--Analysis:" + analysis, "--Weight:weight",
            "--Stratum:stratum", "--Cluster:cluster", "--DateInt:interview",
            (analysis == "AOW" ? "--AgeWoman:" : "--Timesince:") + group, "--DeadBoys:sonsdead",
            "--DeadGirls:daughtersdead", "--LiveBoys:sons", "--LiveGirls:daughters", "--Variance:STR",
            "--PrintTypes:28", "--SurveyCountry:" + country, "--SurveyYear:2015"};
}

/// Which women a small survey holds, and how it counts their children.
struct SurveyShape {
    int lastGroup = 7;     // groups 1..lastGroup
    int withoutGroup = 0;  // a group left out (0: none)
    bool totalsOnly = false;  // "dead" and "born" of both sexes instead of the four counts by sex
    enum Clusters { LonelyStratum, OneCluster, ClusterPerStratum } clusters = LonelyStratum;
    bool clustersDiffer = false;  // cluster 2 has one more dead son, so the replicates vary
};

/// A small survey: three clusters (stratum 2 has one; or all women in one cluster, or each cluster
/// a stratum of its own), women of groups 1..lastGroup with a few children each, interviewed in
/// June 2015 (1386). The women of one group are the same whatever the other groups.
std::string smallSurvey(const std::string& name, SurveyShape shape = {}) {
    // The file is complete once this function returns, because the stream closes when it goes out
    // of scope. A second call with the same name replaces the file, so a test that needs two
    // surveys at once must name them differently.
    const std::string path = (tempDir() / name).string();
    std::ofstream f(path);
    f << (shape.totalsOnly ? "weight,stratum,cluster,interview,group,dead,born\n"
                           : "weight,stratum,cluster,interview,group,sonsdead,daughtersdead,sons,daughters\n");
    for (int cluster = 1; cluster <= 3; ++cluster)
        for (int g = 1; g <= shape.lastGroup; ++g) {
            // Leaves the group out of every cluster, but the remaining women keep their group
            // numbers, so group 3 stays 25-29 and does not move up.
            if (g == shape.withoutGroup) continue;
            // Six women per group and cluster: a full file by age has 3 x 7 x 6 = 126 women, the
            // count the tests expect.
            for (int k = 0; k < 6; ++k) {
                // The conditions add up as 0 or 1. Group 1 is spared because its woman k = 0 has
                // (1 + 0) / 2 = 0 sons and so cannot have lost one. The extra death in cluster 2
                // falls on k = 2, who has at least (1 + 2) / 2 = 1 son, so dead sons never exceed
                // sons born.
                const int sonsDead = (k == 0 && g > 1) + (shape.clustersDiffer && cluster == 2 && k == 2),
                          daughtersDead = k == 1 && g > 2;
                // The two integer halves always add up to g + k: for g = 2 and k = 3 they are 2
                // sons and 3 daughters, together 5. Parity therefore rises by one child from each
                // group to the next.
                const int sons = (g + k) / 2, daughters = (g + k + 1) / 2;
                // Only the written number changes. The loop still makes three sets of women, so a
                // one-cluster survey has the same women as the others, and clustersDiffer still
                // applies to the second set.
                const int written = shape.clusters == SurveyShape::OneCluster ? 1 : cluster;
                // The loop order and these numbers leave the file sorted by stratum and cluster in
                // all three shapes. In the default shape clusters 1 and 2 share stratum 1, and
                // cluster 3 is alone in stratum 2.
                const int stratum = shape.clusters == SurveyShape::ClusterPerStratum ? cluster
                                    : shape.clusters == SurveyShape::OneCluster  ? 1
                                                                                 : (cluster == 3 ? 2 : 1);
                // Weights run from 1 to 2.25 by woman and are the same in every cluster and group.
                // Unless clustersDiffer is set the clusters are copies of one another, so leaving
                // one out changes no estimate.
                f << 1 + 0.25 * k << "," << stratum << "," << written << ",1386," << g << ",";
                // The same women are written in both forms, with the sexes merely added here, so a
                // run on totals can be compared with the total column of a run by sex.
                if (shape.totalsOnly)
                    f << sonsDead + daughtersDead << "," << sons + daughters << "\n";
                else
                    f << sonsDead << "," << daughtersDead << "," << sons << "," << daughters << "\n";
            }
        }
    return path;
}

/// The model women's recode with the columns the roads need: weight v005, cluster v021,
/// stratum v022, interview v008, five-year age group v013_code, residence v025_code, sons and
/// daughters born (v202 + v204 + v206, v203 + v205 + v207) and dead (v206, v207), and the
/// group of time since first birth from the earliest birth date of the birth recode (0-4 .. 20-24
/// years; other women are left out of that file). Empty when the recode is not there.
struct WomenRecode {
    // Paths of the two data files written from the recode, one grouped by age and one by time
    // since first birth.
    std::string byAge, byDuration;
    // One row of the women's file, kept to compute expected values. The children are of both sexes
    // together. The duration is 0 for a woman without a birth and can be above 5; such women are
    // held here although the duration file leaves them out.
    struct Woman {
        double weight;
        int stratum, cluster, age, duration, born, dead;
    };
    std::vector<Woman> women;
};

// Splits one line at its commas, except those between double quotes; the quotes themselves are
// dropped. The line a,"b,c",d gives the three fields a, then b,c, then d.
std::vector<std::string> splitCsv(const std::string& line) {
    std::vector<std::string> fields;
    std::string f;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        else if (c == ',' && !quoted) {
            fields.push_back(f);
            f.clear();
        } else f += c;
    }
    // The last field has no comma after it and is stored here, so a line that ends in a comma
    // gives an empty last field and the field count is always one more than the number of
    // separators.
    fields.push_back(f);
    return fields;
}

// Builds both files and the list of women on the first call and hands out the same object
// afterwards, so the two recode tests share one pass over the large files.
const WomenRecode& womenRecode() {
    static const WomenRecode recode = [] {
        WomenRecode r;
        const std::string dir = std::string(KESTRUM_SHARED_DIR) + "/data/external/dhs-model/";
        std::ifstream ir(dir + "zzir62fl_sbh.csv"), br(dir + "zzbr62fl_core.csv");
        // If either file cannot be opened the list of women stays empty, which is what the recode
        // tests look at to skip themselves.
        if (!ir || !br) return r;
        // Maps each column name to its position. It reads the header line off the stream, so it
        // has to run once, before the loop over the data rows.
        auto columns = [](std::istream& in) {
            std::string header;
            std::getline(in, header);
            std::map<std::string, std::size_t> at;
            const auto names = splitCsv(header);
            for (std::size_t i = 0; i < names.size(); ++i) at[names[i]] = i;
            return at;
        };
        auto bc = columns(br);
        std::map<std::string, int> firstBirth;
        for (std::string line; std::getline(br, line);) {
            const auto f = splitCsv(line);
            const int b3 = std::stoi(f[bc["b3"]]);
            // The first birth of a woman enters the map as it is; emplace leaves an existing entry
            // alone, and the next line then lowers it if this date is earlier. Dates of 1300, 1270
            // and 1320 for one caseid end as 1270, whatever the order of the rows.
            auto [it, added] = firstBirth.emplace(f[bc["caseid"]], b3);
            if (!added) it->second = std::min(it->second, b3);
        }
        auto ic = columns(ir);
        const std::filesystem::path out = tempDir();
        r.byAge = (out / "zzir_sbh_age.csv").string();
        r.byDuration = (out / "zzir_sbh_tsfb.csv").string();
        std::ofstream age(r.byAge), duration(r.byDuration);
        const char* header = "weight,stratum,cluster,interview,group,residence,sonsdead,daughtersdead,sons,daughters\n";
        age << header;
        duration << header;
        for (std::string line; std::getline(ir, line);) {
            const auto f = splitCsv(line);
            // Reads a column of the current row as a whole number; stoi throws on a field without
            // one, so a blank in a needed column stops the test instead of counting as zero.
            auto n = [&](const char* name) { return std::stoi(f[ic[name]]); };
            // The dead children (v206 and v207) belong in the sum, since the files carry children
            // ever born and the deaths are a part of them.
            const int sons = n("v202") + n("v204") + n("v206"), daughters = n("v203") + n("v205") + n("v207");
            const auto first = firstBirth.find(f[ic["caseid"]]);
            // Both dates are in months, so 60 of them make one five-year group: 0 to 59 months
            // give group 1 (0-4 years), and 130 months give 130 / 60 + 1 = 3 (10-14 years). Zero
            // is kept for women not found in the birth recode.
            const int durationGroup = first == firstBirth.end() ? 0 : (n("v008") - first->second) / 60 + 1;
            std::ostringstream rest;
            rest << "," << n("v025_code") << "," << n("v206") << "," << n("v207") << "," << sons << "," << daughters
                 << "\n";
            // The first four columns are copied as text. The weights keep the scale of v005, which
            // is harmless because the expected values are ratios or are weighted the same way.
            const std::string lead = f[ic["v005"]] + "," + f[ic["v022"]] + "," + f[ic["v021"]] + "," + f[ic["v008"]] + ",";
            age << lead << n("v013_code") << rest.str();
            // From 300 months on the group is 6 or higher and the woman is left out, as is group
            // 0. The duration test applies the same limits when it counts the women it expects.
            if (durationGroup >= 1 && durationGroup <= 5) duration << lead << durationGroup << rest.str();
            // Every woman is kept, whatever her duration, so the age test can compare with the
            // full list and the duration test selects its own part.
            r.women.push_back({std::stod(f[ic["v005"]]), n("v022"), n("v021"), n("v013_code"), durationGroup,
                               sons + daughters, n("v206") + n("v207")});
        }
        // The residence labels, as a label file beside each data file.
        for (const std::string& data : {r.byAge, r.byDuration}) {
            // The label file takes the name of its data file with .lbl for .csv. Its codes 1 and 2
            // are those of the residence column, and the tests look for these texts again in the
            // factor page caption, the grid headings and the sheet columns.
            std::ofstream lbl(std::filesystem::path(data).replace_extension(".lbl"));
            lbl << "[residence]\nLabel=Type of place of residence\n1=Urban\n2=Rural\n";
        }
        return r;
    }();
    return recode;
}

// Takes the arguments by value, so the caller's list stays without the factor.
std::vector<std::string> withFactor(std::vector<std::string> args) {
    args.push_back("--Factor:residence");
    return args;
}

// Throws when the cell holds no number, so an empty cell fails the test and cannot pass for zero.
double cellNumber(const TextGrid& grid, int row, int col) { return std::stod(grid.cell(row, col)); }

}  // namespace

TEST(SummaryRoad, SmallSurveyOpensRunsAndSaves) {
    const std::string out = (tempDir() / "small.xlsx").string();
    // Removed beforehand so that finding the file afterwards proves that this run wrote it.
    std::filesystem::remove(out);
    Batch b(summaryArgs(smallSurvey("small.csv"), out, "AOW", "group"));
    ASSERT_EQ(b.status, BatchSaved) << (b.view.messages.empty() ? "" : b.view.messages[0]);
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_EQ(b.store.latest, out);
    const RunState& s = b.state;
    EXPECT_EQ(s.clusterAggregateList.size(), 3u);
    EXPECT_EQ(s.stratumList.size(), 2u);
    EXPECT_EQ(s.diagnostics.numClusters, 3);
    EXPECT_TRUE(b.view.logged("Only one cluster in stratum 2 (This may be because you have forgotten to sort the input "
                              "file by stratum and cluster)"));
    // stratum 1's two clusters stand for each other with factor 2; stratum 2 adds no variance.
    EXPECT_DOUBLE_EQ(s.clusterAggregateList[0].adjustment(), 2.0);
    EXPECT_DOUBLE_EQ(s.clusterAggregateList[2].backadjustment(), 0.0);
    // One replicate for the whole sample plus one for each of the three clusters. Number 0 is the
    // whole sample, and its estimates are the ones the grids show.
    EXPECT_EQ(s.indirect.replicates.size(), 4u);
    EXPECT_TRUE(s.settings.hasIndirectResults);
    EXPECT_TRUE(b.view.logged("  Default family not matched, West assumed"));
    EXPECT_EQ(b.view.family, std::make_pair(West, true));
    EXPECT_EQ(b.view.chooserAge, true);
    ASSERT_TRUE(b.view.report.has_value());
    EXPECT_EQ(b.view.report->women, "126");
    EXPECT_EQ(s.diagnostics.numCases, 126);  // the indirect sheets note the number of women
    EXPECT_EQ(b.view.report->clusters, "3");
    EXPECT_EQ(b.view.report->strata, "2");
    EXPECT_EQ(b.view.report->fromDate, "2015.06");
    EXPECT_EQ(b.view.report->averageDate, "2015.06");  // year and month, as on the birth-history page
    // Months are counted from the start of 1900: (2015 - 1900) x 12 + 6 = 1386. All women were
    // interviewed in that month, so the average is exact.
    EXPECT_EQ(b.state.diagnostics.cmcAverageTimeOfSurvey, 1386);
    EXPECT_EQ(b.view.cebsGrid.cell(1, 0), "Age");
    // Two heading rows come first, so a group with index g is in row g + 2 and the seventh age
    // group is in row 8. The result grids use the same offset, with the average in row 9, below
    // the last group.
    EXPECT_EQ(b.view.cebsGrid.cell(8, 0), "45-49");
    EXPECT_EQ(b.view.cebsGrid.cell(1, 2), "CEB");

    // The grids: 5q0 per mille, its SE and date for every group and the average, by sex too.
    ASSERT_TRUE(b.view.indirect.has_value());
    const IndirectResultGrids& g = *b.view.indirect;
    EXPECT_EQ(g.SEGrid1.cell(0, 1), "Total");
    EXPECT_EQ(g.SEGrid1.cell(1, 2), "SE 5q0");
    EXPECT_EQ(g.SEGrid1.cell(1, 0), "Age group");
    EXPECT_EQ(g.SEGrid1.cell(9, 0), "25-34");
    EXPECT_EQ(g.SEGrid1.cell(0, 13), "Sex Ratio");
    EXPECT_EQ(g.SEGrid1.columnWidth(4), 6);
    EXPECT_FALSE(g.SEGrid1.columnHidden(5));
    EXPECT_FALSE(g.factorPageVisible);
    EXPECT_FALSE(g.inequityPageVisible);
    const auto& E = s.indirect.replicates[0];
    // Row 4 is group index 2, the women aged 25-29. The estimate is a proportion and the grid
    // shows it per mille, hence the factor 1000; 0.005 allows for a cell rounded to two decimals.
    EXPECT_NEAR(cellNumber(g.SEGrid1, 4, 1), 1000 * static_cast<double>(E.q5Estimates()[0][West][2]), 0.005);
    // The time location counts years back from the survey while the grid shows a calendar date: a
    // location of 4 years in a survey at 2015.4 would read 2011.4.
    EXPECT_NEAR(cellNumber(g.SEGrid1, 4, 3),
                s.diagnostics.decimalYearTimeofSurvey - static_cast<double>(E.timeLocations()[0][West][2]), 0.005);
    EXPECT_NEAR(cellNumber(g.SEGrid1, 9, 17), 1000 * static_cast<double>(E.averageQ1()[0][West]), 0.005);

    // Another family is a new report of the same run.
    Workflow roads(b.state, b.view, b.store, "");
    roads.showIndirectResults(North);
    // The grid is fetched from the view again because showing North has replaced the one checked
    // above; the replicates behind E are unchanged.
    EXPECT_NEAR(cellNumber(b.view.indirect->SEGrid1, 4, 1), 1000 * static_cast<double>(E.q5Estimates()[0][North][2]),
                0.005);
    // The sheets of the run: (3 columns x 7 groups) under-five rows and 7 sex ratios.
    output::Workbook book;
    // The writers fill a sheet that is already in the book, so one has to be added first. Row 0
    // holds the headings, which makes the last row number equal to the number of data rows.
    book.addSheet("CME");
    output::writeDatabaseLayoutSheet(book, b.state);
    EXPECT_EQ(book.sheet(0).lastRow(), 21 + 7);
}

TEST(SummaryRoad, WealthScoresBecomeGroupsOfWomen) {
    // Scores with decimals: the open cuts the women of every age group into three wealth groups
    // of about equal weight, and the run gives the inequity page.
    const std::string path = (tempDir() / "wealth.csv").string();
    {
        // The inner block closes the file before the run reads it. Clusters 1 and 2 form stratum 1
        // and clusters 3 and 4 stratum 2, so no stratum is left with a single cluster. The added
        // 0.37 makes every score a decimal, as the test needs.
        std::ofstream f(path);
        f << "weight,stratum,cluster,interview,group,sonsdead,daughtersdead,sons,daughters,wealth\n";
        for (int cluster = 1; cluster <= 4; ++cluster)
            for (int g = 1; g <= 7; ++g)
                for (int k = 0; k < 9; ++k)
                    f << 1 + (k % 2) << "," << (cluster + 1) / 2 << "," << cluster << ",1386," << g << ","
                      << (k % 3 == 0 && g > 1) << "," << (k % 4 == 1 && g > 2) << "," << (g + k % 3) / 2 << ","
                      << (g + k % 2 + 1) / 2 << "," << (k * 7 + cluster * 3 + g) % 23 + 0.37 << "\n";
    }
    auto args = summaryArgs(path, (tempDir() / "wealth.xlsx").string(), "AOW", "group");
    args.push_back("--Factor:wealth");
    args.push_back("--FactorType:INEQUITY");
    // The number of groups comes from the stored settings and not from the command line; the
    // labels and the sheet size below follow from this 3.
    Batch b(args, "", [](RunSettings& cs) { cs.numCreatedWealthGroups = 3; });
    ASSERT_EQ(b.status, BatchSaved) << (b.view.messages.empty() ? "" : b.view.messages[0]);
    const RunState& s = b.state;
    const RunSettings& cs = s.settings;
    EXPECT_TRUE(s.diagnostics.decimalWealth);
    EXPECT_EQ(cs.maxValueLabels, 3);
    EXPECT_EQ(cs.returnValueLabel(3), "Ntile 3");
    // Within an age group the wealth group never falls as the score rises, and each group holds
    // about a third of the age group's weight (52 per age group, in women of weight 1 and 2).
    std::map<int, std::vector<std::pair<double, int>>> byGroup;
    // Summed weight by age group and wealth group, to check the shares.
    std::map<std::pair<int, int>, double> weight;
    for (const CaseRecord& w : s.records) {
        byGroup[w.womanAge].push_back({w.score, w.factor});
        weight[std::make_pair(w.womanAge, w.factor)] += w.weight;
    }
    for (auto& [g, women] : byGroup) {
        SCOPED_TRACE(g);
        // Pairs sort by score first and by wealth group second, so women with equal scores on
        // either side of a cut stand in rising group order and do not fail the comparison below.
        std::sort(women.begin(), women.end());
        for (std::size_t i = 1; i < women.size(); ++i) EXPECT_LE(women[i - 1].second, women[i].second);
        double total = 0;
        for (int w = 1; w <= 3; ++w) total += weight[std::make_pair(g, w)];
        // The shares cannot be exact thirds, as 52 / 3 is 17.33 and a woman weighs 1 or 2. The
        // tolerance of 0.06 is about 3 units of weight in 52. A group without women would have
        // weight 0 here and fail.
        for (int w = 1; w <= 3; ++w) EXPECT_NEAR(weight[std::make_pair(g, w)] / total, 1.0 / 3, 0.06) << w;
    }
    // The records are in stratum and cluster order for the aggregation.
    EXPECT_TRUE(std::is_sorted(s.records.begin(), s.records.end(), [](const CaseRecord& a, const CaseRecord& b) {
        return a.stratum != b.stratum ? a.stratum < b.stratum : a.cluster < b.cluster;
    }));
    ASSERT_TRUE(b.view.indirect.has_value());
    const IndirectResultGrids& g = *b.view.indirect;
    EXPECT_TRUE(g.inequityPageVisible);
    EXPECT_TRUE(g.factorPageVisible);
    for (auto [col, title] : std::vector<std::pair<int, std::string>>{
             {1, "Range"}, {5, "StRange"}, {9, "Range ratio"}, {13, "Attr.Risk"}, {17, "ARP"}})
        EXPECT_EQ(g.SEGrid3.cell(0, col), title);
    // The range of 25-29 per mille: poorest minus richest 5q0 of the default family.
    const auto& E = s.indirect.replicates[0];
    // Columns 0 to 2 are the total and the two sexes, and the factor groups follow from column 3,
    // so with three wealth groups the lowest scores are in column 3 and the highest in column 5.
    const double range = static_cast<double>(E.q5Estimates()[3][West][2] - E.q5Estimates()[5][West][2]);
    EXPECT_NEAR(std::stod(g.SEGrid3.cell(4, 1)), 1000 * range, 0.005);
    output::Workbook book;
    book.addSheet("CME");
    output::writeDatabaseLayoutSheet(book, s);
    // Six columns (total, two sexes, three wealth groups) of 7 age groups give 42 rows, then come
    // 7 sex ratios and five inequity indices of 8 rows each: 89 in all.
    EXPECT_EQ(book.sheet(0).lastRow(), 6 * 7 + 7 + 5 * 8);
}

TEST(SummaryRoad, ChooserFamilyAndSexFromTheData) {
    // Roles placed by name: an age of woman, and boys only (the data have no sex breakdown). The
    // groups 40-44 and 45-49 hold no women, and the classification stays by age.
    const std::string path = (tempDir() / "genderless.csv").string();
    {
        std::ofstream f(path);
        f << "WEIGHT,STRATUM,CLUSTER,INTERVIEWDATE,AGEOFWOMAN,DEADBOYS,BOYSBORN\n";
        for (int c = 1; c <= 4; ++c)
            for (int g = 1; g <= 5; ++g)
                for (int k = 0; k < 4; ++k) f << "1,1," << c << ",1386," << g << "," << (k == 0) << "," << g + k << "\n";
    }
    RunState state;
    RecordingView view;
    MemoryStore store;
    // The stored family is deliberately not the expected one: the test wants West after the open,
    // so a family left over from the settings would be noticed.
    store.stored = [](RunSettings& cs) {
        cs.fullBirthTab = false;
        cs.DefaultFamily = SouthAsian;
    };
    Workflow roads(state, view, store, "");
    // Without arguments start runs nothing and returns -1, and the road goes on by the separate
    // calls below. The file is chosen only after this.
    EXPECT_EQ(roads.start({}), -1);
    view.chosen = path;
    roads.openDataFile();
    const RunSettings& cs = state.settings;
    EXPECT_EQ(cs.analysisToDo, AOW);
    EXPECT_EQ(cs.cebsisGenderLess, TotalInBoys);
    EXPECT_EQ(view.chooserAge, true);
    EXPECT_TRUE(cs.cebsIsAge);
    EXPECT_EQ(cs.DefaultFamily, West);
    EXPECT_TRUE(view.logged("Summary birth history analysis without gender in data"));
    EXPECT_TRUE(view.runEnabled);
    EXPECT_FALSE(view.indirect.has_value());   // no run at open outside the command line
    // Columns 5 to 10 of the children-ever-born grid hold the figures by sex and are hidden when
    // the data have none.
    for (int col = 5; col <= 10; ++col) EXPECT_TRUE(view.cebsGrid.columnHidden(col));

    roads.run(false);
    ASSERT_TRUE(view.indirect.has_value());
    const TextGrid& g1 = view.indirect->SEGrid1;
    EXPECT_EQ(g1.cell(1, 0), "Age group");
    EXPECT_EQ(g1.cell(7, 0), "40-44");
    EXPECT_EQ(g1.cell(9, 0), "25-34");
    // Rows 7 and 8 are the groups 40-44 and 45-49. They keep their place and show 9999, so the
    // rows below do not shift.
    for (int row : {7, 8}) EXPECT_EQ(cellNumber(g1, row, 1), 9999) << row;  // no women, no estimate
    // A sample of the columns by sex, in both the 5q0 and the 1q0 part of the grid. Column 17,
    // checked next, is the 1q0 of the total and has to stay visible.
    for (int col : {5, 16, 21, 28}) EXPECT_TRUE(g1.columnHidden(col)) << col;
    EXPECT_FALSE(g1.columnHidden(17));
    EXPECT_EQ(g1.cell(0, 5), "");
    EXPECT_TRUE(view.savesEnabled);
}

TEST(SummaryRoad, DefaultFamilyOfTheCountry) {
    struct Row {
        const char* label;
        std::string country, analysis;
        ModelFamily family;
        std::string line;
    } rows[] = {
        {"Coale-Demeny family", "Nigeria", "AOW", North, "  Default family matched:  C-D North "},
        {"UN family by age", "Bangladesh", "AOW", SouthAsian, "  Default family matched:  UN South Asian "},
        {"UN family by duration", "Bangladesh", "TSFB", West,
         "  Default family matched:  UN South Asian but West assumed since model not developed for UN families"},
        {"country unknown", "Zedland", "AOW", West, "  Default family not matched, West assumed"},
    };
    // Time since first birth has five groups, so its survey stops at group 5.
    const std::string byAge = smallSurvey("family.csv"), byDuration = smallSurvey("family_tsfb.csv", {.lastGroup = 5});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Batch b(summaryArgs(row.analysis == "AOW" ? byAge : byDuration, (tempDir() / "family.xlsx").string(),
                            row.analysis, "group", row.country),
                KESTRUM_SOURCE_DIR);
        // The text after << is evaluated only when the check fails, and then there is at least one
        // message for front() to return.
        EXPECT_TRUE(b.view.messages.empty()) << b.view.messages.front();
        EXPECT_EQ(b.state.settings.DefaultFamily, row.family);
        EXPECT_TRUE(b.view.logged(row.line));
    }
}

TEST(SummaryRoad, AgeOfWomanWithoutWomenAged45To49StaysByAge) {
    // A survey without women aged 45-49 was once run by time since first birth. The groups it has
    // must get the estimates the same women give in a complete file, UN families included, and
    // 45-49 the missing marker.
    const std::string dir = tempDir().string();
    // Both surveys are written from the same rule, so apart from group 7 they hold identical women
    // and their estimates can be compared number by number.
    Batch full(summaryArgs(smallSurvey("complete.csv"), dir + "/complete.xlsx", "AOW", "group", "Bangladesh"),
               KESTRUM_SOURCE_DIR);
    const std::string out = dir + "/no45.xlsx";
    std::filesystem::remove(out);
    Batch b(summaryArgs(smallSurvey("no45.csv", {.withoutGroup = 7}), out, "AOW", "group", "Bangladesh"),
            KESTRUM_SOURCE_DIR);
    ASSERT_EQ(full.status, BatchSaved);
    ASSERT_EQ(b.status, BatchSaved) << (b.view.messages.empty() ? "" : b.view.messages[0]);
    EXPECT_TRUE(std::filesystem::exists(out));
    const RunSettings& cs = b.state.settings;
    EXPECT_TRUE(cs.cebsIsAge);
    EXPECT_EQ(b.view.chooserAge, true);
    EXPECT_EQ(cs.DefaultFamily, SouthAsian);
    EXPECT_TRUE(b.view.logged("  Default family matched:  UN South Asian "));

    const auto& E = b.state.indirect.replicates.at(0);
    const auto& F = full.state.indirect.replicates.at(0);
    for (int c = 0; c < 3; ++c)
        for (int f = LatinAmerican; f <= West; ++f) {
            SCOPED_TRACE("column " + std::to_string(c) + " family " + std::to_string(f));
            const auto cc = static_cast<std::size_t>(c), fc = static_cast<std::size_t>(f);
            // The first six groups must agree with the complete file to 1e-12, since an estimate
            // rests on its own group and on the parity ratios of the first three, and neither
            // changes when 45-49 is missing.
            for (std::size_t g = 0; g < 6; ++g) {
                // The fixture's 15-19 have no dead children, so that group has no match.
                if (c == 0 && g >= 1) {
                    EXPECT_FALSE(isEquivalentMarker(E.q5Estimates()[cc][fc][g])) << g;
                }
                EXPECT_NEAR(static_cast<double>(E.q5Estimates()[cc][fc][g]), static_cast<double>(F.q5Estimates()[cc][fc][g]), 1e-12);
                EXPECT_NEAR(static_cast<double>(E.q1Estimates()[cc][fc][g]), static_cast<double>(F.q1Estimates()[cc][fc][g]), 1e-12);
                EXPECT_NEAR(static_cast<double>(E.timeLocations()[cc][fc][g]),
                            static_cast<double>(F.timeLocations()[cc][fc][g]), 1e-12);
                EXPECT_NEAR(static_cast<double>(b.state.indirect.se.q5[cc][fc][g]),
                            static_cast<double>(full.state.indirect.se.q5[cc][fc][g]), 1e-12);
            }
            EXPECT_EQ(E.q5Estimates()[cc][fc][6], IndirectMissing);
            EXPECT_EQ(E.q1Estimates()[cc][fc][6], IndirectMissing);
            EXPECT_EQ(E.timeLocations()[cc][fc][6], IndirectMissing);
            // The standard error of the empty group carries a different marker from its estimates:
            // IndirectBadEstimate here against IndirectMissing above.
            EXPECT_EQ(b.state.indirect.se.q5[cc][fc][6], IndirectBadEstimate);
        }
    // The grid and the raw sheet: rows by age, 45-49 without estimate or date.
    ASSERT_TRUE(b.view.indirect.has_value());
    const TextGrid& g1 = b.view.indirect->SEGrid1;
    EXPECT_EQ(g1.cell(1, 0), "Age group");
    EXPECT_EQ(g1.cell(8, 0), "45-49");
    EXPECT_EQ(cellNumber(g1, 8, 1), 9999);
    EXPECT_EQ(cellNumber(g1, 8, 3), 9999);
    output::Workbook book;
    book.addSheet("Raw");
    output::writeRawSheet(book, b.state);
    const output::Sheet& raw = book.sheet(0);
    // Seven data rows below the heading: the empty group keeps its row and its label, with 9999 as
    // estimate (column 14) and as date (column 16).
    ASSERT_EQ(raw.lastRow(), 7);
    EXPECT_EQ(raw.cell(0, 13).text, "Group");
    EXPECT_EQ(raw.cell(0, 14).text, "Total_U5MR");
    for (int g = 0; g < 7; ++g) EXPECT_EQ(raw.cell(g + 1, 13).text, IndirectEstimator::groupLabel(g, AOW));
    EXPECT_EQ(raw.cell(7, 14).number, 9999);
    EXPECT_EQ(raw.cell(7, 16).number, 9999);
}

TEST(SummaryRoad, DataThatGiveNoEstimateAreRefused) {
    // The parity ratios need women in the first three groups; without them every estimate would
    // be an empty column.
    struct Row {
        // Each case drops one of the groups that the parity ratios need; the message has to name
        // that group in the labels of its own classification.
        const char* label;
        std::string analysis;
        SurveyShape shape;
        std::string message;
    } rows[] = {
        {"by age without 20-24", "AOW", {.withoutGroup = 2},
         "No women in the group(s) 20-24: a summary by age of woman needs women in the groups 15-19, 20-24 and 25-29 "
         "for any estimate"},
        {"by duration without 0-4", "TSFB", {.lastGroup = 5, .withoutGroup = 1},
         "No women in the group(s) 0-4: a summary by time since first birth needs women in the groups 0-4, 5-9 and "
         "10-14 for any estimate"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string out = (tempDir() / "refused.xlsx").string();
        std::filesystem::remove(out);
        Batch b(summaryArgs(smallSurvey("refused.csv", row.shape), out, row.analysis, "group"));
        EXPECT_EQ(b.status, BatchRunRefused);
        // Comparing the whole list demands exactly one message, so a second or a different one
        // fails too.
        EXPECT_EQ(b.view.messages, std::vector<std::string>{row.message});
        EXPECT_FALSE(b.view.runEnabled);
        EXPECT_FALSE(std::filesystem::exists(out));
        // A refused run must leave no trace: no workbook and no name stored as the latest saved
        // file.
        EXPECT_FALSE(b.store.latest.has_value());
    }
}

TEST(SummaryRoad, AnalysisMustFitTheRoles) {
    // The analysis named on the command line against the roles mapped: a mismatch once wrote a
    // summary built from birth records, or ended with a misleading message about ages at death.
    const std::string births = std::string(KESTRUM_SOURCE_DIR) + "/examples/sample_survey.csv";
    const std::string women = smallSurvey("roles.csv");
    const std::string out = (tempDir() / "roles.xlsx").string();
    const std::vector<std::string> birthRoles = {"--Savfile:" + births, "--Outfile:" + out, "--Analysis:FBH",
                                                 "--Weight:v005", "--Stratum:v022", "--Cluster:v021",
                                                 "--DateInt:v008", "--DateBirth:b3", "--ChildAlive:b5",
                                                 "--AgeDeath:b7", "--Period:5", "--PrintTypes:28"};
    const std::vector<std::string> womenRoles = summaryArgs(women, out, "AOW", "group");
    // Returns a copy of the arguments with another analysis and the same roles. The test
    // rfind(..., 0) == 0 is true only when the argument begins with the prefix.
    auto analysis = [](std::vector<std::string> args, const std::string& kind) {
        for (std::string& a : args)
            if (a.rfind("--Analysis:", 0) == 0) a = "--Analysis:" + kind;
        return args;
    };
    auto plus = [](std::vector<std::string> args, const std::string& extra) {
        args.push_back(extra);
        return args;
    };
    // The first part of the message is shared by two cases, which differ only in what they say
    // about the roles given.
    const std::string aowNeeds =
        "--Analysis:AOW (summary by age of woman) needs the roles Weight, Stratum, Cluster, DateInt, AgeWoman, DeadBoys "
        "with LiveBoys or DeadGirls with LiveGirls (or all four), and no DateBirth; ";
    struct Row {
        const char* label;
        std::vector<std::string> args;
        std::string message;
        // The default for the cases refused for a mismatch; the last case overrides it, because a
        // missing variable already stops the reading.
        int status = BatchRunRefused;
    } rows[] = {
        {"summary by age with birth-history roles", analysis(birthRoles, "AOW"),
         aowNeeds + "the roles given make a full birth history"},
        {"full birth history with women's roles", analysis(womenRoles, "FBH"),
         "--Analysis:FBH (full birth history) needs the roles Weight, Stratum, Cluster, DateInt, DateBirth, ChildAlive "
         "and AgeDeath; the roles given make a summary by age of woman"},
        {"time since first birth with an age of woman", analysis(womenRoles, "TSFB"),
         "--Analysis:TSFB (summary by time since first birth) needs the roles Weight, Stratum, Cluster, DateInt, "
         "Timesince, DeadBoys with LiveBoys or DeadGirls with LiveGirls (or all four), and neither DateBirth nor "
         "AgeWoman; the roles given make a summary by age of woman"},
        {"summary by age with a date of birth besides", plus(womenRoles, "--DateBirth:interview"),
         aowNeeds + "the roles given also name DateBirth"},
        // A role named for a variable the file lacks is refused before the analysis is matched.
        {"summary by age whose age variable is not in the file", summaryArgs(women, out, "AOW", "agegroup"),
         "Variable AGEGROUP (AgeWoman) is not in the file; a summary by age of woman needs it", BatchReadFailed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // All cases write to the same name, so the file is removed before each one and not just
        // once.
        std::filesystem::remove(out);
        Batch b(row.args);
        EXPECT_EQ(b.status, row.status);
        EXPECT_EQ(b.view.messages, std::vector<std::string>{row.message});
        // No records may be held after a refusal, so the mismatch has to be noticed before the
        // survey is loaded into the state.
        EXPECT_TRUE(b.state.records.empty());
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_FALSE(b.store.latest.has_value());
    }
}

TEST(SummaryRoad, TotalsWithoutSexAreRunWithoutSex) {
    // Dead and born children of both sexes under the boys' or the girls' roles: the batch road
    // decides the sex handling as the "Define data" dialog does, so the totals are the totals of
    // the same women counted by sex, and no sex columns are made up.
    const std::string dir = tempDir().string();
    Batch bySex(summaryArgs(smallSurvey("bysex.csv"), dir + "/bysex.xlsx", "AOW", "group"));
    ASSERT_EQ(bySex.status, BatchSaved);
    const std::string totals = smallSurvey("totals.csv", {.totalsOnly = true});
    struct Row {
        const char* label;
        const char* dead;
        const char* born;
        TotalOrGender handling;
    } rows[] = {{"under the boys", "--DeadBoys:dead", "--LiveBoys:born", TotalInBoys},
                {"under the girls", "--DeadGirls:dead", "--LiveGirls:born", TotalInGirls}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string out = dir + "/totals.xlsx";
        // The arguments are written out because summaryArgs names all four roles by sex, and here
        // just one pair may be given for the run to treat the counts as totals.
        Batch b({"--Savfile:" + totals, "--Outfile:" + out, "--Analysis:AOW", "--Weight:weight", "--Stratum:stratum",
                 "--Cluster:cluster", "--DateInt:interview", "--AgeWoman:group", row.dead, row.born, "--Variance:STR",
                 "--PrintTypes:28", "--SurveyCountry:Zedland", "--SurveyYear:2015"});
        ASSERT_EQ(b.status, BatchSaved) << (b.view.messages.empty() ? "" : b.view.messages[0]);
        EXPECT_EQ(b.state.settings.cebsisGenderLess, row.handling);
        EXPECT_TRUE(b.view.logged("Summary birth history analysis without gender in data"));
        for (int col = 5; col <= 10; ++col) EXPECT_TRUE(b.view.cebsGrid.columnHidden(col)) << col;
        ASSERT_TRUE(b.view.indirect.has_value());
        for (int col : {5, 16, 21, 28}) EXPECT_TRUE(b.view.indirect->SEGrid1.columnHidden(col)) << col;
        const auto& E = b.state.indirect.replicates.at(0);
        const auto& S = bySex.state.indirect.replicates.at(0);
        // Only column 0, the total, is compared: the run by sex adds sons and daughters to the
        // same numbers that the totals file holds.
        for (std::size_t g = 0; g < 7; ++g) {
            EXPECT_NEAR(static_cast<double>(E.q5Estimates()[0][West][g]), static_cast<double>(S.q5Estimates()[0][West][g]), 1e-12);
            EXPECT_NEAR(static_cast<double>(b.state.indirect.se.q5[0][West][g]),
                        static_cast<double>(bySex.state.indirect.se.q5[0][West][g]), 1e-12);
        }
        output::Workbook book;
        book.addSheet("Raw");
        output::writeRawSheet(book, b.state);
        std::vector<std::string> header;
        // Collects the headings from column 14 up to the first empty one. Three are expected, for
        // the estimate, its standard error and its date; columns by sex would make the list
        // longer.
        for (int col = 14; !book.sheet(0).cell(0, col).text.empty(); ++col) header.push_back(book.sheet(0).cell(0, col).text);
        EXPECT_EQ(header, (std::vector<std::string>{"Total_U5MR", "SE_Total_U5MR", "Time_Total_U5MR"}));
    }
}

TEST(SummaryRoad, AStandardErrorThatCannotBeComputedIsTheFailureValue) {
    // One cluster, or one in every stratum of a stratified run, leaves no replicate that varies:
    // the probabilities' SEs failed, but the sex ratios' came out 0, and the log said nothing.
    const std::string single =
        "  --> Standard errors cannot be computed: the survey has a single cluster (the jackknife needs two or more); "
        "they are written as missing (995)";
    const std::string noTwo =
        "  --> Standard errors cannot be computed: no stratum holds two clusters (stratified variance needs two in a "
        "stratum); they are written as missing (995)";
    const std::string certainty =
        "  Strata with a single cluster add nothing to the variance (the \"certainty\" rule for a lonely cluster); the "
        "other strata keep their factors";
    using C = SurveyShape::Clusters;
    // The cases cross the layout of the clusters with a stratified or unstratified variance, as
    // the same layout can fail in one and work in the other: one cluster per stratum has no pair
    // within a stratum, but three clusters to compare when strata are ignored.
    struct Row {
        const char* label;
        std::string analysis;
        C clusters;
        bool stratified;
        const std::string* line;  // the one variance line of the log, nullptr for none
        bool missing;             // every standard error is the failure value
    } rows[] = {
        {"one cluster", "AOW", C::OneCluster, true, &single, true},
        {"one cluster, unstratified", "AOW", C::OneCluster, false, &single, true},
        {"one cluster, by duration", "TSFB", C::OneCluster, true, &single, true},
        {"a cluster in every stratum", "AOW", C::ClusterPerStratum, true, &noTwo, true},
        {"a cluster in every stratum, by duration", "TSFB", C::ClusterPerStratum, true, &noTwo, true},
        {"a cluster in every stratum, unstratified", "AOW", C::ClusterPerStratum, false, nullptr, false},
        {"a lonely stratum among others", "AOW", C::LonelyStratum, true, &certainty, false},
        {"a lonely stratum among others, by duration", "TSFB", C::LonelyStratum, true, &certainty, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const bool byAge = row.analysis == "AOW";
        // The clusters must differ here. With identical clusters the replicates would all agree,
        // and a standard error of 0 would be a correct result that cannot be told from a failed
        // one.
        const SurveyShape shape{.lastGroup = byAge ? 7 : 5, .clusters = row.clusters, .clustersDiffer = true};
        std::vector<std::string> args =
            summaryArgs(smallSurvey("variance.csv", shape), (tempDir() / "variance.xlsx").string(), row.analysis, "group");
        // The run is unstratified when the variance argument is absent, so it is taken out of the
        // list.
        if (!row.stratified) std::erase(args, "--Variance:STR");
        Batch b(args);
        ASSERT_EQ(b.status, BatchSaved) << (b.view.messages.empty() ? "" : b.view.messages[0]);
        // The lines are compared by address with row.line: the expected one must be in the log
        // exactly once and the other two not at all. A nullptr matches none of them, so then all
        // three must be absent.
        for (const std::string* line : {&single, &noTwo, &certainty})
            EXPECT_EQ(std::count(b.view.lines.begin(), b.view.lines.end(), *line), line == row.line ? 1 : 0) << *line;

        // Every family the sheets write, every group, the total and both sexes.
        const RunState& s = b.state;
        // The families and groups to check depend on the classification, and by duration there are
        // fewer of both. The last group is an index and is included in the loops.
        const auto bounds = IndirectEstimator::classificationBounds(byAge);
        const auto F0 = bounds.firstFamily;
        const auto G1 = bounds.lastGroup;
        int numbers = 0, failed = 0, zeros = 0;
        // Sorts each standard error into failed or usable and leaves other markers, such as those
        // of a group without a match, in neither count. Zeros are counted separately, since a zero
        // would otherwise pass for a usable number.
        const auto count = [&](long double se) {
            if (se == IndirectFailedSE) ++failed;
            else if (!isStandardErrorMarker(se)) ++numbers;
            if (se == 0) ++zeros;
        };
        for (int f = F0; f < NumFamilies; ++f) {
            for (std::size_t c = 0; c < 3; ++c) {
                for (int g = 0; g <= G1; ++g) {
                    count(s.indirect.se.q5[c][f][g]);
                    count(s.indirect.se.q1[c][f][g]);
                }
                count(s.indirect.se.averageQ5[c][f]);
                count(s.indirect.se.averageQ1[c][f]);
            }
            // The standard error of the sex ratio is stored with the inequity indices, by family,
            // group and index, and not with those of the probabilities, so it needs its own loop.
            for (int g = 0; g <= G1; ++g) count(s.indirect.se.inequity[f][g][static_cast<int>(InequityIndex::SexRatio)]);
            count(s.indirect.se.inequityAverage[f][static_cast<int>(InequityIndex::SexRatio)]);
        }
        if (row.missing) {
            EXPECT_EQ(zeros, 0);
            EXPECT_EQ(numbers, 0);
            EXPECT_GT(failed, 0);
        } else {
            EXPECT_GT(numbers, 0);
        }
        // One fixed cell of the default family, checked by itself because the counts above would
        // not show which number was usable.
        const long double sexRatioSE = s.indirect.se.inequity[West][3][static_cast<int>(InequityIndex::SexRatio)];
        if (row.missing) EXPECT_EQ(sexRatioSE, IndirectFailedSE);
        else EXPECT_FALSE(isStandardErrorMarker(sexRatioSE)) << static_cast<double>(sexRatioSE);

        // The documentation sheet gives the reason below the counts.
        output::Workbook book;
        book.addSheet("Documentation");
        output::writeDocumentation(book, s.settings, s.diagnostics, "Wednesday, December 16, 2026");
        const output::Sheet& doc = book.sheet(0);
        int cases = -1;
        // The row is looked up by its label so that the test does not depend on how many lines
        // stand above it; -1 means that it was not found.
        for (int r = 0; r <= doc.lastRow(); ++r)
            if (doc.cell(r, 0).text == "Cases") cases = r;
        ASSERT_GE(cases, 0);
        // The certainty rule is logged but gets no line on the sheet, as those standard errors do
        // exist.
        const bool reasonLine = row.line != nullptr && row.line != &certainty;
        // The first 6 characters are the log's "  --> ", which the sheet leaves out. In the cases
        // without a reason the row below the counts must be empty.
        EXPECT_EQ(doc.cell(cases + 1, 0).text, reasonLine ? row.line->substr(6) : "");
    }
}

TEST(SummaryRoad, WomenRecodeByAgeOfWoman) {
    const WomenRecode& recode = womenRecode();
    if (recode.women.empty()) GTEST_SKIP() << "the DHS model recode is not in " << KESTRUM_SHARED_DIR;
    const std::string out = (tempDir() / "zzir_age.xlsx").string();
    Batch b(withFactor(summaryArgs(recode.byAge, out, "AOW", "group")));
    ASSERT_EQ(b.status, BatchSaved) << (b.view.messages.empty() ? "" : b.view.messages[0]);
    const RunState& s = b.state;
    const RunSettings& cs = s.settings;

    // Counts and per-woman means from the recode's own columns.
    std::set<std::pair<int, int>> clusters;
    std::set<int> strata;
    std::array<double, 7> women{}, born{}, dead{};
    for (const auto& w : recode.women) {
        clusters.insert({w.stratum, w.cluster});
        strata.insert(w.stratum);
        // Age groups are numbered from 1 and the arrays from 0. The sums are weighted here and
        // divided by the weight of the women below, which gives means per woman.
        women[static_cast<std::size_t>(w.age - 1)] += w.weight;
        born[static_cast<std::size_t>(w.age - 1)] += w.weight * w.born;
        dead[static_cast<std::size_t>(w.age - 1)] += w.weight * w.dead;
    }
    EXPECT_EQ(s.diagnostics.numCases, static_cast<int>(recode.women.size()));
    EXPECT_EQ(s.clusterAggregateList.size(), clusters.size());
    EXPECT_EQ(s.stratumList.size(), strata.size());
    ASSERT_TRUE(s.currentCEBCSTable.has_value());
    for (int g = 0; g < 7; ++g) {
        SCOPED_TRACE(g);
        const auto& row = s.currentCEBCSTable->Table()[static_cast<std::size_t>(g)];
        // Compared as a ratio, because the weights keep the large scale of v005 and a fixed
        // difference would mean little.
        EXPECT_NEAR(row[WomenColumn] / women[static_cast<std::size_t>(g)], 1, 1e-12);
        EXPECT_NEAR(row[TotalColumn] / row[WomenColumn], born[static_cast<std::size_t>(g)] / women[static_cast<std::size_t>(g)], 1e-9);
        EXPECT_NEAR(row[DeadColumn] / row[WomenColumn], dead[static_cast<std::size_t>(g)] / women[static_cast<std::size_t>(g)], 1e-9);
        EXPECT_NEAR(std::stod(b.view.cebsGrid.cell(g + 2, 2)), born[static_cast<std::size_t>(g)] / women[static_cast<std::size_t>(g)],
                    5e-4);
    }
    EXPECT_EQ(b.view.chooserAge, true);
    EXPECT_EQ(cs.maxValueLabels, 2);
    EXPECT_EQ(cs.DefaultFamily, West);

    // Plausible estimates for every column of the default family: probabilities below one half,
    // usable standard errors, dates before the survey.
    ASSERT_EQ(s.indirect.replicates.size(), clusters.size() + 1);
    const auto& E = s.indirect.replicates[0];
    // Five columns: the total, the two sexes and the two residences. The youngest and the oldest
    // group are left out of the plausibility limits.
    for (int c = 0; c < 5; ++c)
        for (int g = 1; g <= 5; ++g) {
            SCOPED_TRACE("column " + std::to_string(c) + " group " + std::to_string(g));
            const double q5 = static_cast<double>(E.q5Estimates()[static_cast<std::size_t>(c)][West][static_cast<std::size_t>(g)]);
            const double se = static_cast<double>(s.indirect.se.q5[static_cast<std::size_t>(c)][West][static_cast<std::size_t>(g)]);
            const double t = static_cast<double>(E.timeLocations()[static_cast<std::size_t>(c)][West][static_cast<std::size_t>(g)]);
            EXPECT_GT(q5, 0.01);
            EXPECT_LT(q5, 0.5);
            EXPECT_GT(se, 0);
            EXPECT_LT(se, q5 / 2);
            EXPECT_GT(t, 0);
            EXPECT_LT(t, 25);
        }
    // The sex ratio of the women aged 25-29 in the default family, with wide limits that catch a
    // wrong column or a wrong scale rather than a small error.
    const double sr = static_cast<double>(E.inequity()[West][2][0]);
    EXPECT_GT(sr, 0.5);
    EXPECT_LT(sr, 2.0);

    // The factor page, the sheets of the workbook written.
    ASSERT_TRUE(b.view.indirect.has_value());
    EXPECT_TRUE(b.view.indirect->factorPageVisible);
    EXPECT_EQ(b.view.indirect->factorPageCaption, "C-D West - Factor: residence Type of place of residence");
    EXPECT_EQ(b.view.indirect->SEGrid2.cell(0, 5), "Rural");
    EXPECT_TRUE(std::filesystem::exists(out));
    output::Workbook book;
    book.addSheet("CME");
    output::writeDatabaseLayoutSheet(book, s);
    EXPECT_EQ(book.sheet(0).lastRow(), 5 * 7 + 7);
    // Each column takes 7 rows below the heading, so the fifth one, Rural, begins in row 1 + 4 x 7
    // = 29.
    EXPECT_EQ(book.sheet(0).cell(29, 9).text, "Rural");
    book.addSheet("Raw");
    output::writeRawSheet(book, s);
    // The second writer has filled the sheet added last and left the first as it was.
    EXPECT_EQ(book.sheet(1).lastRow(), 7);
    // The columns start at 14 and each takes three places for estimate, standard error and date,
    // so the fourth one, Urban, starts at 14 + 3 x 3 = 23.
    EXPECT_EQ(book.sheet(1).cell(0, 23).text, "Urban_U5MR");
}

TEST(SummaryRoad, WomenRecodeByTimeSinceFirstBirth) {
    const WomenRecode& recode = womenRecode();
    if (recode.women.empty()) GTEST_SKIP() << "the DHS model recode is not in " << KESTRUM_SHARED_DIR;
    const std::string out = (tempDir() / "zzir_tsfb.xlsx").string();
    Batch b(summaryArgs(recode.byDuration, out, "TSFB", "group"));
    ASSERT_EQ(b.status, BatchSaved) << (b.view.messages.empty() ? "" : b.view.messages[0]);
    const RunState& s = b.state;
    std::size_t included = 0;
    std::array<double, 5> women{}, born{};
    for (const auto& w : recode.women)
        if (w.duration >= 1 && w.duration <= 5) {
            ++included;
            women[static_cast<std::size_t>(w.duration - 1)] += w.weight;
            born[static_cast<std::size_t>(w.duration - 1)] += w.weight * w.born;
        }
    EXPECT_EQ(s.diagnostics.numCases, static_cast<int>(included));
    EXPECT_EQ(b.view.chooserAge, false);
    EXPECT_FALSE(s.settings.cebsIsAge);
    ASSERT_TRUE(s.currentCEBCSTable.has_value());
    EXPECT_FALSE(s.currentCEBCSTable->isAgeGrouped());
    for (int g = 0; g < 5; ++g)
        EXPECT_NEAR(s.currentCEBCSTable->Table()[static_cast<std::size_t>(g)][TotalColumn] / women[static_cast<std::size_t>(g)],
                    born[static_cast<std::size_t>(g)] / women[static_cast<std::size_t>(g)], 1e-9);
    // The fifth and last duration group is in row 6; the empty row 7 shows that nothing is left
    // over from the seven groups by age.
    EXPECT_EQ(b.view.cebsGrid.cell(6, 0), "20-24");
    EXPECT_EQ(b.view.cebsGrid.cell(7, 0), "");

    // Estimates exist for the Coale-Demeny families only, for the five duration groups.
    const auto& E = s.indirect.replicates[0];
    // The limits are checked for the first four groups; 20-24 is left out.
    for (int f = North; f <= West; ++f)
        for (int g = 0; g <= 3; ++g) {
            SCOPED_TRACE("family " + std::to_string(f) + " group " + std::to_string(g));
            const double q5 = static_cast<double>(E.q5Estimates()[0][static_cast<std::size_t>(f)][static_cast<std::size_t>(g)]);
            EXPECT_GT(q5, 0.01);
            EXPECT_LT(q5, 0.5);
            const double se = static_cast<double>(s.indirect.se.q5[0][static_cast<std::size_t>(f)][static_cast<std::size_t>(g)]);
            EXPECT_GT(se, 0);
            EXPECT_LT(se, q5 / 2);
        }
    // A UN family has no estimates by duration, and its entries hold 0 here, not a marker, so a
    // reader of this table must go by the classification.
    EXPECT_EQ(static_cast<double>(E.q5Estimates()[0][LatinAmerican][1]), 0);
    ASSERT_TRUE(b.view.indirect.has_value());
    // With five groups in rows 2 to 6 the average moves up to row 7 and is the last of 8 rows; by
    // age it is in row 9.
    EXPECT_EQ(b.view.indirect->SEGrid1.cell(7, 0), "10-19");
    EXPECT_EQ(b.view.indirect->SEGrid1.rowCount(), 8);
}
