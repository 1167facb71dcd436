// The SPSS system file reader: the variable list of the initial pass, the factor's value list,
// missing values of every kind, the three analysis kinds, unknown and wrong case counts, damaged
// files, SPSS files collected from other projects (../shared/data/external/spss-sav) and the
// DHS model births recode written out as a system file. Small files are written here with
// ReadStat's own writer, so every expected value is set by the test, not read back from us.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include <readstat.h>

#include "input/CasePipeline.h"
#include "input/SavCaseData.h"
#include "input/SpssReader.h"
#include "input/SurveyReader.h"

using namespace kestrum;
using namespace kestrum::input;
namespace fs = std::filesystem;

namespace {

/// A system-missing cell in a test column.
constexpr double kSysmis = std::numeric_limits<double>::quiet_NaN();

/// One variable of a file written for a test: a string variable when it has texts or says so.
struct Column {
    std::string name;
    std::vector<double> numbers = {};
    std::string label = {};
    std::vector<std::pair<double, std::string>> valueLabels = {};
    std::optional<std::pair<double, double>> missingRange = {};
    std::vector<double> missingValues = {};
    std::vector<std::string> texts = {};
    bool isString = false;
    const char* format = nullptr;
};

struct WriterFree {
    void operator()(readstat_writer_t* w) const { readstat_writer_free(w); }
};

ssize_t appendBytes(const void* data, size_t len, void* ctx) {
    static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), len);
    return static_cast<ssize_t>(len);
}

void check(readstat_error_t rc, const std::string& what) {
    if (rc == READSTAT_OK) return;
    const char* text = readstat_error_message(rc);
    throw std::runtime_error("ReadStat writer, " + what + ": " + (text ? text : "?"));
}

/// The bytes of a system file holding the columns.
std::string savBytes(const std::vector<Column>& columns, readstat_compress_t compression = READSTAT_COMPRESS_ROWS) {
    std::unique_ptr<readstat_writer_t, WriterFree> w(readstat_writer_init());
    check(readstat_set_data_writer(w.get(), appendBytes), "data writer");
    check(readstat_writer_set_compression(w.get(), compression), "compression");
    std::vector<readstat_variable_t*> vars;
    std::size_t rows = 0;
    for (const Column& c : columns) {
        const bool isString = c.isString || !c.texts.empty();
        rows = std::max(rows, isString ? c.texts.size() : c.numbers.size());
        std::size_t width = 0;
        for (const std::string& t : c.texts) width = std::max(width, t.size());
        readstat_variable_t* v = readstat_add_variable(
            w.get(), c.name.c_str(), isString ? READSTAT_TYPE_STRING : READSTAT_TYPE_DOUBLE, isString ? std::max<std::size_t>(width, 1) : 0);
        if (!c.label.empty()) readstat_variable_set_label(v, c.label.c_str());
        if (c.format) readstat_variable_set_format(v, c.format);
        if (!c.valueLabels.empty()) {
            readstat_label_set_t* set = readstat_add_label_set(w.get(), READSTAT_TYPE_DOUBLE, (c.name + "_labels").c_str());
            for (const auto& [value, text] : c.valueLabels) readstat_label_double_value(set, value, text.c_str());
            readstat_variable_set_label_set(v, set);
        }
        if (c.missingRange) check(readstat_variable_add_missing_double_range(v, c.missingRange->first, c.missingRange->second), "range");
        for (double m : c.missingValues) check(readstat_variable_add_missing_double_value(v, m), "missing value");
        vars.push_back(v);
    }
    std::string out;
    check(readstat_begin_writing_sav(w.get(), &out, static_cast<long>(rows)), "begin");
    for (std::size_t r = 0; r < rows; ++r) {
        check(readstat_begin_row(w.get()), "row");
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const Column& c = columns[k];
            if (c.isString || !c.texts.empty())
                check(readstat_insert_string_value(w.get(), vars[k], c.texts.at(r).c_str()), "string");
            else if (std::isnan(c.numbers.at(r)))
                check(readstat_insert_missing_value(w.get(), vars[k]), "missing");
            else
                check(readstat_insert_double_value(w.get(), vars[k], c.numbers.at(r)), "number");
        }
        check(readstat_end_row(w.get()), "end row");
    }
    check(readstat_end_writing(w.get()), "end");
    return out;
}

/// The case count in a system file's header (bytes 80-83), which a writer may leave at -1.
void setHeaderCaseCount(std::string& bytes, std::int32_t count) { std::memcpy(&bytes[80], &count, sizeof count); }

/// A folder of its own for the files of one test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        static int counter = 0;
        path_ = fs::temp_directory_path() / ("kestrum-spss-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string write(const std::string& name, const std::string& bytes) const {
        const fs::path p = path_ / name;
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }

private:
    fs::path path_;
};

/// Roles (1..15) and the names of the variables they are mapped to.
using Roles = std::vector<std::pair<int, std::string>>;

int indexOf(const std::vector<FileVariable>& vars, const std::string& name) {
    for (std::size_t i = 0; i < vars.size(); ++i)
        if (vars[i].varName == name) return static_cast<int>(i);
    throw std::invalid_argument("no variable " + name);
}

std::unique_ptr<RunState> preparedState(const std::string& path) {
    auto state = std::make_unique<RunState>();
    state->settings.prepareControlSet();
    state->settings.currentfileName = path;
    return state;
}

void mapRoles(RunState& state, const Roles& roles) {
    for (const auto& [role, name] : roles)
        state.settings.varTranslation.at(static_cast<std::size_t>(role - 1)) = indexOf(state.fileVariables, name);
}

/// The open road: initial pass, roles, data pass into the run state.
std::unique_ptr<RunState> openAndRead(const std::string& path, const Roles& roles) {
    auto state = preparedState(path);
    readFileVariables(*state);
    mapRoles(*state, roles);
    readDataFile(*state);
    return state;
}

/// The same through a given SPSS reader (a .zsav name, or bytes in memory).
std::unique_ptr<RunState> readThrough(SurveyReader& reader, const std::string& path, const Roles& roles) {
    auto state = preparedState(path);
    state->fileVariables = reader.readVariables(state->settings);
    mapRoles(*state, roles);
    CasePipeline pipeline(*state, true);
    reader.readCases(pipeline, state->fileVariables);
    pipeline.commit(*state);
    return state;
}

/// Every case of a file, the values of the variables given by index.
struct Scan {
    long fileCases = -2;
    std::vector<int> caseNrs;
    std::vector<std::vector<double>> rows;
};

Scan scan(const SpssSource& source, const std::vector<int>& variables) {
    Scan s;
    readSPSSCases(
        source, variables, [&](long n) { s.fileCases = n; },
        [&](int caseNr, const std::vector<double>& values) {
            s.caseNrs.push_back(caseNr);
            s.rows.push_back(values);
        });
    return s;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

constexpr readstat_compress_t kCompressions[] = {READSTAT_COMPRESS_NONE, READSTAT_COMPRESS_ROWS, READSTAT_COMPRESS_BINARY};

const Roles kBirthRoles = {{1, "w"}, {2, "strat"}, {3, "clus"}, {4, "tof"}, {5, "dob"}, {6, "alive"}, {7, "aged"}, {8, "curage"}};

/// A full birth history of n births in one cluster, interviewed at CMC 1386, all alive.
std::vector<Column> birthColumns(std::size_t n) {
    return {{.name = "w", .numbers = std::vector<double>(n, 1.5)},
            {.name = "strat", .numbers = std::vector<double>(n, 4)},
            {.name = "clus", .numbers = std::vector<double>(n, 17)},
            {.name = "tof", .numbers = std::vector<double>(n, 1386)},
            {.name = "dob", .numbers = std::vector<double>(n, 1300)},
            {.name = "alive", .numbers = std::vector<double>(n, 1)},
            {.name = "aged", .numbers = std::vector<double>(n, kSysmis)},
            {.name = "curage", .numbers = std::vector<double>(n, 86)}};
}

Column& column(std::vector<Column>& cols, const std::string& name) {
    for (Column& c : cols)
        if (c.name == name) return c;
    throw std::invalid_argument("no column " + name);
}

class SpssReaderTest : public ::testing::Test {
protected:
    TempFolder folder;
};

}  // namespace

TEST_F(SpssReaderTest, InitialPassListsVariablesLabelsAndMissingDefinitions) {
    const std::string longLabel(200, 'L');
    // 118 ASCII bytes and a two-byte letter: a cut at 119 bytes would split the letter.
    const std::string utf8Label = std::string(118, 'x') + "\xC3\xB8" + "yz";
    const std::vector<Column> cols = {
        {.name = "agew", .numbers = {1}, .label = "Age of woman", .valueLabels = {{1, "15-19"}, {2.5, "twenty"}, {-1.7, "refused"}},
         .missingValues = {98}},
        {.name = "nolabel", .numbers = {1}, .missingRange = std::pair{90.0, 99.0}},
        {.name = "longlab", .numbers = {1}, .label = longLabel, .missingRange = std::pair{900.0, 999.0}, .missingValues = {98}},
        {.name = "utf8lab", .numbers = {1}, .label = utf8Label, .missingValues = {7, 8, 9}},
        {.name = "caseid", .label = "Case", .texts = {"a1"}},
        {.name = "plain", .numbers = {1}},
    };
    auto state = preparedState(folder.write("vars.sav", savBytes(cols)));
    readFileVariables(*state);
    EXPECT_EQ(state->settings.spssSystemMissingVal, -std::numeric_limits<double>::max());

    struct Row {
        std::string name, label;
        bool isString;
        std::vector<std::pair<int, std::string>> values;
        int misVal1, misVal2, misVal3, missFormat;
    } rows[] = {
        {"agew", "Age of woman", false, {{1, "15-19"}, {2, "twenty"}, {-1, "refused"}}, 1, 98, -99, -99},
        {"nolabel", "", false, {}, -2, 90, 99, -99},
        {"longlab", longLabel.substr(0, 119), false, {}, -3, 900, 999, 98},
        {"utf8lab", std::string(118, 'x'), false, {}, 3, 7, 8, 9},
        {"caseid", "Case", true, {}, 0, -99, -99, -99},
        {"plain", "", false, {}, 0, -99, -99, -99},
    };
    ASSERT_EQ(state->fileVariables.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        const FileVariable& v = state->fileVariables[i];
        EXPECT_EQ(v.varName, row.name);
        EXPECT_EQ(v.varLabel, row.label);
        EXPECT_LE(v.varLabel.size(), 119u);
        EXPECT_EQ(v.isString, row.isString);
        std::vector<std::pair<int, std::string>> values;
        for (const ValueLabel& item : v.valList) values.emplace_back(item.value, item.valueLabel);
        EXPECT_EQ(values, row.values);
        EXPECT_EQ((std::array{v.misVal1, v.misVal2, v.misVal3, v.missFormat}),
                  (std::array{row.misVal1, row.misVal2, row.misVal3, row.missFormat}));
    }
}

TEST_F(SpssReaderTest, ValueLabelOutsideTheIntegerRangeStopsTheInitialPass) {
    const std::string path = folder.write("biglabel.sav", savBytes({{.name = "hhid", .numbers = {1}, .valueLabels = {{3e9, "big"}}}}));
    auto state = preparedState(path);
    try {
        readFileVariables(*state);
        FAIL() << "no error";
    } catch (const ReadError& e) {
        EXPECT_EQ(e.file(), path);
        EXPECT_TRUE(contains(e.what(), "hhid")) << e.what();
    }
    EXPECT_TRUE(state->fileVariables.empty());
}

TEST_F(SpssReaderTest, DeclaredAndSystemMissingValuesAreMissing) {
    // Age at death 98 is a declared missing code, 900..999 a declared missing range.
    std::vector<Column> cols = birthColumns(7);
    column(cols, "alive").numbers = {1, 0, 0, 0, 0, 0, 1};
    Column& aged = column(cols, "aged");
    aged.numbers = {kSysmis, 98, 950, kSysmis, 12, 999, kSysmis};
    aged.missingRange = std::pair{900.0, 999.0};
    aged.missingValues = {98};
    Column& w = column(cols, "w");
    w.numbers[6] = 9;
    w.missingValues = {9};
    const auto state = openAndRead(folder.write("missing.sav", savBytes(cols)), kBirthRoles);

    struct Row {
        const char* label;
        int caseNr;
        int agedeath;
    } rows[] = {
        {"alive, system-missing", 1, -99}, {"declared code 98", 2, -99}, {"inside the declared range", 3, -99},
        {"system-missing", 4, -99},        {"a real age", 5, 12},        {"the range's top, inclusive", 6, -99},
    };
    ASSERT_EQ(state->records.size(), std::size(rows));  // case 7 is rejected
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].label);
        EXPECT_EQ(state->records[i].ageDeath, rows[i].agedeath);
    }
    const std::vector<std::string> messages = {
        "  --> Error: Missing age at death for dead child. Case: 2",
        "  --> Error: Missing age at death for dead child. Case: 3",
        "  --> Error: Missing age at death for dead child. Case: 4",
        "  --> Error: Missing age at death for dead child. Case: 6",
        "Line 7: Missing or negative weight.",
    };
    EXPECT_EQ(state->messageList, messages);
    EXPECT_EQ(state->diagnostics.numMissingDateDeath, 4);
    EXPECT_EQ(state->diagnostics.casesRead, 7);
}

TEST_F(SpssReaderTest, ValuesReachTheCallerAsStored) {
    // Dates stay raw numbers: DHS files hold century-month codes, not SPSS dates.
    const std::vector<Column> cols = {
        {.name = "a", .numbers = {1.25, -0.5, kSysmis}},
        {.name = "name", .texts = {"x", "y", "z"}},
        {.name = "when", .numbers = {13166064000.0, 1386, 0}, .format = "DATE11"},
        {.name = "b", .numbers = {7, 8, 9}, .missingValues = {8}},
    };
    const SpssSource source = SpssSource::file(folder.write("values.sav", savBytes(cols)));
    // Any order, a variable twice, the string variable left out.
    const Scan s = scan(source, {3, 0, 2, 3});
    const double M = spssSystemMissingVal;
    EXPECT_EQ(s.fileCases, 3);
    EXPECT_EQ(s.caseNrs, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(s.rows, (std::vector<std::vector<double>>{{7, 1.25, 13166064000.0, 7}, {M, -0.5, 1386, M}, {9, M, 0, 9}}));

    EXPECT_EQ(scan(source, {}).caseNrs.size(), 3u);
}

TEST(GetSetValueLabels, FactorValueListFromTheFileVariables) {
    const std::vector<FileVariable> vars = {
        {"wealth", "", false, 0, -99, -99, -99, {{1, "Poorest"}, {2, "Poorer"}, {9, "Missing"}}},
        {"region", "", false, 0, -99, -99, -99, {}},
        {"sex", "", true, 0, -99, -99, -99, {}},
    };
    const std::vector<ValueListEntry> before = {{"5", 5, "earlier file", false}};
    struct Row {
        const char* label;
        int factorIndex;
        int maxValueLabels;
        std::vector<ValueListEntry> list;
    } rows[] = {
        {"labelled factor", 0, 3, {{"1", 1, "Poorest", false}, {"2", 2, "Poorer", false}, {"9", 9, "Missing", false}}},
        {"factor without labels: list unchanged", 1, 0, before},
        {"string factor: list unchanged", 2, 0, before},
        {"no factor", NotMapped, 0, before},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunSettings cs;
        cs.prepareControlSet();
        cs.maxValueLabels = 5;
        cs.thisValueList = before;
        cs.varTranslation[roleFactor] = row.factorIndex;
        getSetValueLabels(cs, vars);
        EXPECT_EQ(cs.maxValueLabels, row.maxValueLabels);
        ASSERT_EQ(cs.thisValueList.size(), row.list.size());
        for (std::size_t i = 0; i < row.list.size(); ++i) {
            EXPECT_EQ(cs.thisValueList[i].valueString, row.list[i].valueString);
            EXPECT_EQ(cs.thisValueList[i].value, row.list[i].value);
            EXPECT_EQ(cs.thisValueList[i].valueLabel, row.list[i].valueLabel);
            EXPECT_FALSE(cs.thisValueList[i].missingVal);
        }
    }
    RunSettings cs;
    cs.varTranslation[roleFactor] = 3;
    EXPECT_THROW(getSetValueLabels(cs, vars), ReadError);
}

TEST_F(SpssReaderTest, FactorValuesAreCheckedAgainstTheNumberOfLabels) {
    // Labels 1, 2 and 9 give three labels, so a factor of 9 counts as too high.
    std::vector<Column> cols = birthColumns(4);
    cols.push_back({.name = "wealth", .numbers = {1, 2, 9, 2}, .valueLabels = {{1, "Poorest"}, {2, "Poorer"}, {9, "Richest"}}});
    Roles roles = kBirthRoles;
    roles.emplace_back(15, "wealth");
    const auto state = openAndRead(folder.write("factor.sav", savBytes(cols)), roles);
    EXPECT_EQ(state->settings.maxValueLabels, 3);
    ASSERT_EQ(state->settings.thisValueList.size(), 3u);
    EXPECT_EQ(state->settings.thisValueList[2].valueLabel, "Richest");
    EXPECT_EQ(state->messageList, (std::vector<std::string>{"Line 3 : Factor variable is missing or has too high value 9"}));
    EXPECT_EQ(state->records.size(), 4u);
    EXPECT_EQ(state->diagnostics.missing, 1);
}

TEST_F(SpssReaderTest, FactorWithoutValueLabelsGetsItsCodesAsATextFilesFactor) {
    // Every case of a factor without labels was "too high" and the run was refused, while the
    // same data as CSV ran: its groups are codes 1 to the largest, labelled by number, here as
    // there; the label file beside the data file names them.
    std::vector<Column> cols = birthColumns(5);
    cols.push_back({.name = "region", .numbers = {1, 3, 2, 3, 0}});
    Roles roles = kBirthRoles;
    roles.emplace_back(15, "region");
    const auto state = openAndRead(folder.write("region.sav", savBytes(cols)), roles);
    const RunSettings& cs = state->settings;
    EXPECT_FALSE(state->diagnostics.decimalWealth);
    EXPECT_EQ(cs.maxValueLabels, 3);
    std::vector<std::string> labels;
    for (const ValueListEntry& e : cs.thisValueList) labels.push_back(std::to_string(e.value) + " " + e.valueLabel);
    EXPECT_EQ(labels, (std::vector<std::string>{"1 1", "2 2", "3 3"}));
    // Code 0 is outside the groups, as in a text file.
    EXPECT_EQ(state->messageList, (std::vector<std::string>{"Line 5 : Factor variable is missing or has too high value 0"}));
    EXPECT_EQ(state->records.size(), 5u);

    folder.write("region.lbl", "[region]\nLabel=Region\n2=Coast\n");
    const auto labelled = openAndRead(folder.write("region.sav", savBytes(cols)), roles);
    EXPECT_EQ(labelled->settings.subGroupVarLabel, "Region");
    ASSERT_EQ(labelled->settings.thisValueList.size(), 3u);
    EXPECT_EQ(labelled->settings.thisValueList[1].valueLabel, "Coast");
}

TEST_F(SpssReaderTest, WholeScoresAndTooManyLabels) {
    // Whole scores with negative values and no labels (the DHS score x 100,000) are scores:
    // none is a value above the labels. A factor of 256 labels is more groups than the results
    // hold and is refused by name.
    std::vector<Column> cols = birthColumns(4);
    cols.push_back({.name = "v191", .numbers = {354220, 12, -128996, 0}});
    std::vector<std::pair<double, std::string>> many;
    for (int v = 1; v <= 256; ++v) many.push_back({v, "Stratum " + std::to_string(v)});
    cols.push_back({.name = "strata", .numbers = {1, 2, 3, 256}, .valueLabels = many});
    const std::string path = folder.write("factors.sav", savBytes(cols));
    Roles roles = kBirthRoles;
    roles.emplace_back(15, "v191");
    const auto state = openAndRead(path, roles);
    EXPECT_TRUE(state->diagnostics.decimalWealth);
    EXPECT_TRUE(state->messageList.empty());
    EXPECT_EQ(state->diagnostics.missing, 0);
    EXPECT_EQ(state->records.at(2).score, -128996);
    roles.back() = {15, "strata"};
    try {
        openAndRead(path, roles);
        FAIL() << "a factor of 256 labels was read";
    } catch (const FactorRefused& e) {
        EXPECT_TRUE(contains(e.reason(), "the factor strata has 256 value labels, for the values 1 to 256")) << e.reason();
    }
}

TEST_F(SpssReaderTest, MappedStringVariableIsRefused) {
    // The file's dictionary decides, so a file without cases is refused too.
    for (std::size_t n : {3u, 0u}) {
        SCOPED_TRACE(n);
        std::vector<Column> cols = birthColumns(n);
        Column& clus = column(cols, "clus");
        clus.numbers.clear();
        clus.texts = std::vector<std::string>(n, "A17");
        clus.isString = true;
        const std::string path = folder.write("string" + std::to_string(n) + ".sav", savBytes(cols));
        auto state = preparedState(path);
        readFileVariables(*state);
        mapRoles(*state, kBirthRoles);
        try {
            readDataFile(*state);
            FAIL() << "no error";
        } catch (const ReadError& e) {
            EXPECT_EQ(e.file(), path);
            EXPECT_TRUE(contains(e.what(), "Error reading SPSS file, error code = 14")) << e.what();
            EXPECT_TRUE(contains(e.what(), "clus")) << e.what();
        }
        EXPECT_TRUE(state->records.empty());
        EXPECT_EQ(state->messageList.size(), 1u);
    }
}

// A blank name in the dictionary comes from ReadStat as NULL: mapping a role to such a string
// variable (by its place, as "Define data" does) crashed in strlen. The 216-byte file is a
// header, one string variable with eight NUL bytes for a name, and the end of the dictionary.
TEST_F(SpssReaderTest, AVariableWithoutANameIsCalledByItsPosition) {
    const std::string path = std::string(KESTRUM_FUZZ_SEEDS_DIR) + "/sav_seeds/string_without_name.sav";
    auto state = preparedState(path);
    readFileVariables(*state);
    ASSERT_EQ(state->fileVariables.size(), 1u);
    EXPECT_EQ(state->fileVariables[0].varName, "V1");
    EXPECT_TRUE(state->fileVariables[0].isString);
    state->settings.varTranslation[roleBirthDate] = 0;
    try {
        readDataFile(*state);
        FAIL() << "a string variable was read for a role";
    } catch (const ReadError& e) {
        EXPECT_TRUE(contains(e.what(), "variable V1 is a string variable")) << e.what();
    }
}

TEST_F(SpssReaderTest, CompressionKindsGiveTheSameRecords) {
    std::vector<Column> cols = birthColumns(5);
    column(cols, "alive").numbers = {1, 0, 1, 0, 2};
    column(cols, "aged").numbers = {kSysmis, 3, kSysmis, 14.5, 30};
    column(cols, "clus").numbers = {1, 1, 2, 2, 3};
    column(cols, "w").numbers = {0.25, 1e6, 3.5, 7, 100.125};
    const std::string zlib = savBytes(cols, READSTAT_COMPRESS_BINARY);
    ASSERT_EQ(zlib.substr(0, 4), "$FL3");  // really the zlib kind

    struct Row {
        const char* label;
        std::string path;
    } rows[] = {
        {"uncompressed", folder.write("plain.sav", savBytes(cols, READSTAT_COMPRESS_NONE))},
        {"bytecode", folder.write("rows.sav", savBytes(cols, READSTAT_COMPRESS_ROWS))},
        {"zlib", folder.write("births.zsav", zlib)},
    };
    std::vector<CaseRecord> first;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        auto reader = makeSpssReader(row.path);
        const auto state = readThrough(*reader, row.path, kBirthRoles);
        ASSERT_EQ(state->records.size(), 5u);
        EXPECT_EQ(state->records[3].decimalAgeAtDeath, 14.5);
        EXPECT_EQ(state->records[4].weight, 100.125);
        EXPECT_TRUE(state->diagnostics.hasDayData);
        if (first.empty()) {
            first = state->records.cases();
            continue;
        }
        for (std::size_t i = 0; i < first.size(); ++i) {
            const CaseRecord &a = first[i], &b = state->records[i];
            EXPECT_EQ(std::tie(a.weight, a.interviewDate, a.cluster, a.stratum, a.dob, a.outcome, a.ageDeath, a.decimalAgeAtDeath),
                      std::tie(b.weight, b.interviewDate, b.cluster, b.stratum, b.dob, b.outcome, b.ageDeath, b.decimalAgeAtDeath));
        }
    }
}

TEST_F(SpssReaderTest, SummaryBirthHistoriesByAgeAndByTimeSinceFirstBirth) {
    const std::vector<Column> cols = {
        {.name = "w", .numbers = {1, 1, 1, 1}},
        {.name = "strat", .numbers = {1, 1, 1, 1}},
        {.name = "clus", .numbers = {5, 5, 6, 6}},
        {.name = "tof", .numbers = {1386, 1386, 1387, 1387}},
        {.name = "agegrp", .numbers = {1, 3, 7, 8}},
        {.name = "tsfb", .numbers = {1, 2, 5, 6}},
        {.name = "db", .numbers = {0, 1, 0, 0}},
        {.name = "dg", .numbers = {0, 1, 0, 0}},
        {.name = "bb", .numbers = {1, 3, 0, 1}},
        {.name = "bg", .numbers = {0, 2, 0, 1}},
    };
    const std::string path = folder.write("sbh.sav", savBytes(cols));
    const Roles common = {{1, "w"}, {2, "strat"}, {3, "clus"}, {4, "tof"}, {11, "db"}, {12, "dg"}, {13, "bb"}, {14, "bg"}};
    struct Row {
        const char* label;
        int role;
        std::string variable;
        AnalysisKind kind;
        std::vector<int> groups;
        std::vector<std::string> messages;
        int clusters;  // the rejected women open none
    } rows[] = {
        // A woman with no child stays in an analysis by age, and is dropped silently by time
        // since first birth.
        {"age of woman", 9, "agegrp", AOW, {1, 3, 7}, {"Line 4 : Age of woman is out of range 8"}, 2},
        {"time since first birth", 10, "tsfb", TSFB, {1, 2}, {"Line 4 : Age of woman is out of range 6"}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Roles roles = common;
        roles.emplace_back(row.role, row.variable);
        const auto state = openAndRead(path, roles);
        EXPECT_EQ(analysisFromTranslation(state->settings.varTranslation), row.kind);
        std::vector<int> groups;
        for (const CaseRecord& c : state->records) groups.push_back(c.womanAge);
        EXPECT_EQ(groups, row.groups);
        EXPECT_EQ(state->messageList, row.messages);
        ASSERT_GE(state->records.size(), 2u);
        const CaseRecord& second = state->records[1];
        EXPECT_EQ(std::tuple(second.deadBoys, second.deadGirls, second.birthsBoys, second.birthsGirls), std::tuple(1, 1, 3, 2));
        EXPECT_EQ(state->clusterStrata.numClusters, row.clusters);
    }
}

TEST_F(SpssReaderTest, CaseCountOfTheHeader) {
    struct Row {
        const char* label;
        std::int32_t headerCount;
        int records;           // -1: the read is refused
        int diagnosticsCases;  // cases after the read
    } rows[] = {
        {"as written", 3, 3, 3},
        {"unknown: read to the end", -1, 3, 3},
        {"understated: the header's cases", 2, 2, 2},
        {"overstated", 5, -1, 0},
        // Room for two billion cases would be taken before the shortfall shows.
        {"a count no file of its length holds", std::numeric_limits<std::int32_t>::max(), -1, 0},
    };
    // ReadStat reads an uncompressed file differently from a compressed one.
    for (const Row& row : rows) {
        for (readstat_compress_t compression : kCompressions) {
            SCOPED_TRACE(row.label + (" compression " + std::to_string(compression)));
            std::string bytes = savBytes(birthColumns(3), compression);
            setHeaderCaseCount(bytes, row.headerCount);
            const std::string path = folder.write("count.sav", bytes);
            auto state = preparedState(path);
            readFileVariables(*state);
            mapRoles(*state, kBirthRoles);
            if (row.records < 0) {
                try {
                    readDataFile(*state);
                    FAIL() << "no error";
                } catch (const ReadError& e) {
                    EXPECT_TRUE(contains(e.what(), "Error reading SPSS file, error code = 50")) << e.what();
                }
                EXPECT_TRUE(state->records.empty());
            } else {
                readDataFile(*state);
                EXPECT_EQ(static_cast<int>(state->records.size()), row.records);
                EXPECT_EQ(state->diagnostics.casesRead, row.diagnosticsCases);
                EXPECT_EQ(state->diagnostics.numCases, row.records);
            }
        }
    }
}

TEST_F(SpssReaderTest, RoomForCasesIsWhatTheDataCanHold) {
    // The header's count is a claim: the room reserved for it is bounded by the data's length,
    // and an honest count gets all it asks for.
    for (readstat_compress_t compression : kCompressions) {
        SCOPED_TRACE("compression " + std::to_string(compression));
        std::string bytes = savBytes(birthColumns(3), compression);
        const std::optional<long> room = savCasesRoom(SpssSource::memory("count.sav", bytes));
        ASSERT_TRUE(room.has_value());
        EXPECT_GE(*room, 3);
        EXPECT_LE(*room, static_cast<long>(bytes.size()) * 1032);
    }
    EXPECT_FALSE(savCasesRoom(SpssSource::memory("short.sav", "$FL2")).has_value());
    EXPECT_FALSE(savCasesRoom(SpssSource::memory("text.sav", std::string(200, 'x'))).has_value());
}

TEST_F(SpssReaderTest, UncountedFileThatEndsInsideACaseIsRefused) {
    // A file whose header leaves the case count open (-1) was read up to its last whole case
    // wherever it had been cut, so a copy cut short read as a smaller survey. Every cut inside
    // the case data must now be refused as the same cut of a counted file is; only a cut that
    // falls between two cases (in compressed data: also between two command blocks) cannot be
    // told from a smaller file, and reads those whole cases.
    constexpr std::size_t kCases = 4;
    for (readstat_compress_t compression : kCompressions) {
        SCOPED_TRACE("compression " + std::to_string(compression));
        std::string good = savBytes(birthColumns(kCases), compression);
        setHeaderCaseCount(good, -1);
        ASSERT_EQ(scan(SpssSource::memory("whole.sav", good), {0}).caseNrs.size(), kCases);
        // The case data are the file's last bytes; an uncompressed case is 8 variables of 8 bytes.
        const std::size_t caseBytes = 8 * 8;
        const std::size_t dataStart = compression == READSTAT_COMPRESS_NONE ? good.size() - kCases * caseBytes : 0;
        int read = 0, refused = 0;
        for (std::size_t n = dataStart; n < good.size(); ++n) {
            const SpssSource cut = SpssSource::memory("cut.sav", good.substr(0, n));
            try {
                const Scan s = scan(cut, {0, 1, 2});
                if (compression == READSTAT_COMPRESS_NONE) {
                    EXPECT_EQ((n - dataStart) % caseBytes, 0u) << "cut at " << n;
                    EXPECT_EQ(s.caseNrs.size(), (n - dataStart) / caseBytes) << "cut at " << n;
                }
                ++read;
            } catch (const ReadError& e) {
                EXPECT_EQ(e.file(), "cut.sav");
                if (n > good.size() - 8) {
                    EXPECT_TRUE(contains(e.reason(), "error code = 50: the file ends inside")) << e.what();
                }
                ++refused;
            }
        }
        // Uncompressed: the boundaries before each case; bytecode: ReadStat's writer ends every
        // case's values with a block, then fills a block, and ends the data with one more.
        EXPECT_LE(read, static_cast<int>(2 * kCases + 1)) << refused << " refused";
        EXPECT_GT(refused, 0);
    }

    // Through the open road, the two cut files among the fuzz seeds: refused, no record left.
    const struct {
        const char* seed;
        const char* refusal;
    } seeds[] = {
        {"uncounted_cut_inside_case.sav", "error code = 50: the file ends inside case 3;"},
        {"uncounted_cut_inside_block.sav", "error code = 50: the file ends inside a compressed block, after 2 whole cases;"},
    };
    for (const auto& row : seeds) {
        SCOPED_TRACE(row.seed);
        auto state = preparedState(std::string(KESTRUM_FUZZ_SEEDS_DIR) + "/sav_seeds/" + row.seed);
        readFileVariables(*state);
        mapRoles(*state, kBirthRoles);
        try {
            readDataFile(*state);
            FAIL() << "no error";
        } catch (const ReadError& e) {
            EXPECT_TRUE(contains(e.what(), row.refusal)) << e.what();
        }
        EXPECT_TRUE(state->records.empty());
    }
}

TEST_F(SpssReaderTest, BytesInMemoryReadLikeTheFile) {
    std::vector<Column> cols = birthColumns(4);
    column(cols, "dob").numbers = {1300, 1310.5, 1320, 1330};
    const std::string bytes = savBytes(cols);
    const std::string path = folder.write("mem.sav", bytes);
    const auto fromFile = openAndRead(path, kBirthRoles);
    auto reader = makeSpssReaderFromBytes("in memory.sav", bytes);
    const auto fromMemory = readThrough(*reader, "in memory.sav", kBirthRoles);
    ASSERT_EQ(fromMemory->records.size(), fromFile->records.size());
    for (std::size_t i = 0; i < fromFile->records.size(); ++i)
        EXPECT_EQ(fromMemory->records[i].decimalBirth, fromFile->records[i].decimalBirth);
    EXPECT_TRUE(fromMemory->diagnostics.hasFractionalBirthDates);
    EXPECT_EQ(fromMemory->fileVariables.size(), fromFile->fileVariables.size());
}

TEST_F(SpssReaderTest, DamagedFilesAreRefusedOrReadNeverCrash) {
    // Every cut of a good file, and the good file with one byte spoilt at a time: either the
    // read is refused with a ReadError, or it completes. Nothing else may happen.
    std::vector<Column> cols = birthColumns(6);
    cols.push_back({.name = "wealth", .numbers = {1, 2, 3, 1, 2, 3}, .valueLabels = {{1, "a"}, {2, "b"}, {3, "c"}}});
    Roles roles = kBirthRoles;
    roles.emplace_back(15, "wealth");
    for (readstat_compress_t compression : kCompressions) {
        const std::string good = savBytes(cols, compression);
        std::vector<std::string> damaged;
        for (std::size_t n = 0; n < good.size(); ++n) damaged.push_back(good.substr(0, n));
        for (std::size_t at = 0; at < good.size(); at += 3) {
            std::string b = good;
            b[at] = static_cast<char>(~b[at]);
            damaged.push_back(b);
        }
        int refused = 0;
        for (const std::string& bytes : damaged) {
            auto reader = makeSpssReaderFromBytes("damaged.sav", bytes);
            try {
                const auto state = readThrough(*reader, "damaged.sav", roles);
                EXPECT_LE(state->records.size(), 6u);
            } catch (const ReadError& e) {
                EXPECT_EQ(e.file(), "damaged.sav");
                ++refused;
            } catch (const std::invalid_argument&) {
                // A spoilt variable name: the test's own role lookup by name.
            } catch (const std::range_error&) {
                // A spoilt number that no longer fits a role's integer.
            }
        }
        EXPECT_GT(refused, static_cast<int>(good.size()) / 2);
    }
    for (const std::string& bytes : {std::string(), std::string("not an SPSS file at all"), std::string(200, '\0')}) {
        auto reader = makeSpssReaderFromBytes("junk.sav", bytes);
        RunSettings cs;
        EXPECT_THROW(reader->readVariables(cs), ReadError);
    }
}

TEST_F(SpssReaderTest, MissingFileIsRefusedWithItsName) {
    const std::string path = (fs::temp_directory_path() / "kestrum-no-such-file.sav").string();
    auto state = preparedState(path);
    try {
        readFileVariables(*state);
        FAIL() << "no error";
    } catch (const ReadError& e) {
        EXPECT_EQ(e.file(), path);
        EXPECT_TRUE(contains(e.reason(), "Error reading SPSS file")) << e.what();
        EXPECT_TRUE(contains(e.reason(), "Unable to open file")) << e.what();
    }
}

TEST_F(SpssReaderTest, FailuresInsideTheCallbacksLeaveTheParseCleanly) {
    const std::string path = folder.write("stop.sav", savBytes(birthColumns(5)));
    struct Stop {};
    int seen = 0;
    EXPECT_THROW(readSPSSCases(
                     SpssSource::file(path), {0}, [](long) {},
                     [&](int caseNr, const std::vector<double>&) {
                         ++seen;
                         if (caseNr == 2) throw Stop{};
                     }),
                 Stop);
    EXPECT_EQ(seen, 2);

    // A cluster id beyond 32 bits is an error of its case, named by the case and the variable
    // (it once stopped the read).
    std::vector<Column> cols = birthColumns(3);
    column(cols, "clus").numbers[1] = 3e9;
    auto state = preparedState(folder.write("range.sav", savBytes(cols)));
    readFileVariables(*state);
    mapRoles(*state, kBirthRoles);
    readDataFile(*state);
    EXPECT_EQ(state->records.size(), 2u);
    EXPECT_EQ(state->messageList,
              std::vector<std::string>{"Case 2: clus = 3000000000 does not fit a whole number (-2147483648 to 2147483647)"});
    EXPECT_EQ(state->diagnostics.numErrorsFound[2], 1);
}

// ---- Files written by other programs -------------------------------------------------------

namespace {

std::string sharedDir() {
#ifdef KESTRUM_SHARED_DIR
    return KESTRUM_SHARED_DIR;
#else
    return "../shared";
#endif
}

constexpr double kMissing = spssSystemMissingVal;

struct ValueCheck {
    const char* variable;
    int caseNr;
    double value;  // kMissing: read as missing
};

struct ExternalFile {
    const char* path;       // under data/external/spss-sav
    int cases, variables;   // as SOURCES.md and the readstat tool give them
    const char* refusal;    // text of the ReadError, or nullptr when the file reads
    std::vector<ValueCheck> values = {};
    std::vector<std::pair<const char*, const char*>> labels = {};  // variable, label
    std::vector<std::pair<const char*, std::array<int, 4>>> missing = {};  // misVal1..missFormat
};

}  // namespace

TEST(SpssReaderExternalFiles, EveryFileReadsOrIsRefused) {
    const fs::path root = fs::path(sharedDir()) / "data" / "external" / "spss-sav";
    if (!fs::exists(root)) GTEST_SKIP() << "no " << root;
    const std::vector<ExternalFile> files = {
        {"haven/datetime.sav", 2, 3, nullptr, {{"date", 1, 13630723200.0}, {"time", 2, 57560.01}}},
        {"haven/iris.sav", 150, 5, nullptr, {{"Sepal.Length", 1, 5.1}, {"Species", 150, 3}}},
        {"haven/labelled-num-na.sav", 2, 1, nullptr, {{"VAR00002", 1, 1}, {"VAR00002", 2, kMissing}}, {{"VAR00002", "Only one value"}}},
        {"haven/labelled-num.sav", 1, 1, nullptr, {{"VAR00002", 1, 1}}},
        {"haven/labelled-str.sav", 2, 1, nullptr},
        {"haven/umlauts.sav", 4, 1, nullptr, {{"var1", 2, 2}}, {{"var1", "This is an \xC3\xA4-umlaut"}}},
        {"haven/variable-label.sav", 1, 1, nullptr, {{"sex", 1, 1}}, {{"sex", "Gender"}}},
        {"pyreadstat/hebrews.sav", 99, 1, nullptr, {{"\xD7\x95\xD7\xAA\xD7\xA7_\xD7\x91", 1, 33}}},
        {"pyreadstat/missing_char.sav", 2, 1, nullptr},
        {"pyreadstat/missing_test.dta", 1, 9, "Error reading SPSS file: not an SPSS system file"},
        {"pyreadstat/missing_test.sav", 2, 1, nullptr, {{"var1", 1, kMissing}, {"var1", 2, 2}}},
        {"pyreadstat/ordered_category.sav", 4, 1, nullptr, {{"Col1", 2, 2}}},
        {"pyreadstat/sample.dta", 5, 7, "Error reading SPSS file: not an SPSS system file"},
        {"pyreadstat/sample.por", 5, 7, "Error reading SPSS file: not an SPSS system file"},
        {"pyreadstat/sample.sav", 5, 7, nullptr, {{"mynum", 3, -1000.3}, {"mydate", 1, 13744944000.0}, {"mydate", 5, kMissing}}},
        {"pyreadstat/sample.zsav", 5, 7, nullptr, {{"mynum", 3, -1000.3}, {"mydate", 1, 13744944000.0}, {"mydate", 5, kMissing}}},
        {"pyreadstat/sample_large.sav", 485, 7, nullptr, {{"mynum", 1, 1.1}}},
        // mynum declares 2000..3000 and -1 missing, mylabl -1, myord -1, -2, -3.
        {"pyreadstat/sample_missing.sav", 7, 7, nullptr,
         {{"mynum", 1, 1.1}, {"mynum", 6, kMissing}, {"mynum", 7, kMissing}, {"mylabl", 6, kMissing}, {"mylabl", 5, 1},
          {"myord", 7, kMissing}},
         {},
         {{"mynum", {-3, 2000, 3000, -1}}, {"myord", {3, -1, -2, -3}}, {"mydate", {0, -99, -99, -99}}}},
        // x declares 7, 8, 99 missing; z the range -999..0 and 999.
        {"pyreadstat/simple_alltypes.sav", 6, 12, nullptr,
         {{"x", 5, kMissing}, {"x", 6, 9}, {"z", 1, kMissing}, {"z", 3, 1.234}, {"z", 4, kMissing}},
         {},
         {{"x", {3, 7, 8, 99}}, {"z", {-3, -999, 0, 999}}}},
        {"pyreadstat/tegulu.sav", 1, 2, nullptr, {{"record", 1, 210}}},
        {"pyreadstat/test_width.sav", 5, 4, nullptr, {{"Duration__in_seconds_", 1, 944}}},
        // Every numeric variable but the dates declares 0 (MINORITY 9) missing.
        {"savreaderwriter/Employee_data.sav", 474, 10, nullptr,
         {{"ID", 1, 1}, {"SALARY", 1, 57000}, {"JOBTIME", 1, 98}, {"BDATE", 1, 11654150400.0}},
         {{"EDUC", "Educational Level (years)"}}},
        {"savreaderwriter/all_numeric.sav", 100, 2, nullptr, {{"v1", 2, 1}, {"v2", 1, kMissing}}},
        {"savreaderwriter/all_numeric_datetime_uncompressed.sav", 100, 2, nullptr, {{"v1", 2, 1}, {"v2", 1, kMissing}}},
        {"savreaderwriter/all_numeric_uncompressed.sav", 100, 2, nullptr, {{"v1", 2, 1}, {"v2", 1, kMissing}}},
        {"savreaderwriter/german.sav", 1, 6, nullptr, {{"spa\xC3\x9F", 1, 6}, {"\xC3\xBC" "berhaupt", 1, 4}}},
        // line declares 0..9 missing.
        {"savreaderwriter/greetings.sav", 12, 3, nullptr, {{"line", 1, kMissing}, {"line", 11, 10}}},
        {"savreaderwriter/leading_zero.sav", 2, 1, nullptr, {{"leading_zero", 2, 2}}},
        {"savreaderwriter/metadata_copy_test.sav", 4, 7, nullptr, {{"count", 2, 2}, {"float", 2, 4.56}}},
        // Income1 declares LO thru -1 missing, Income2 the same and 999.
        {"savreaderwriter/spssio_test.sav", 9, 22, nullptr,
         {{"ID", 1, 1}, {"Income3", 2, kMissing}, {"AvgIncome", 1, 39483.333333333336}},
         {},
         {{"Income1", {-2, INT_MIN, -1, -99}}, {"Income2", {-3, INT_MIN, -1, 999}}, {"Income3", {3, 999, 888, 777}}}},
        {"savreaderwriter/test_dates.sav", 4, 13, nullptr, {{"var_datetime", 1, 13500864000.0}}},
        // Named .zsav, but a bytecode file.
        {"savreaderwriter/zlib_compressed.zsav", 2, 4, nullptr, {{"var2", 2, 2}}},
    };
    EXPECT_EQ(files.size(), 32u);
    for (const ExternalFile& f : files) {
        SCOPED_TRACE(f.path);
        const std::string path = (root / f.path).string();
        if (!fs::exists(path)) {
            ADD_FAILURE() << "missing " << path;
            continue;
        }
        auto reader = makeSpssReader(path);
        RunSettings cs;
        if (f.refusal) {
            try {
                reader->readVariables(cs);
                ADD_FAILURE() << "read without error";
            } catch (const ReadError& e) {
                EXPECT_EQ(e.file(), path);
                EXPECT_TRUE(contains(e.reason(), f.refusal)) << e.what();
            }
            continue;
        }
        std::vector<FileVariable> vars;
        ASSERT_NO_THROW(vars = reader->readVariables(cs));
        EXPECT_EQ(static_cast<int>(vars.size()), f.variables);
        const auto variable = [&](const char* name) -> const FileVariable& {
            return vars.at(static_cast<std::size_t>(indexOf(vars, name)));
        };
        for (const auto& [name, label] : f.labels) EXPECT_EQ(variable(name).varLabel, label) << name;
        for (const auto& [name, def] : f.missing) {
            const FileVariable& v = variable(name);
            EXPECT_EQ((std::array{v.misVal1, v.misVal2, v.misVal3, v.missFormat}), def) << name;
        }

        std::vector<int> numeric;
        for (std::size_t i = 0; i < vars.size(); ++i)
            if (!vars[i].isString) numeric.push_back(static_cast<int>(i));
        Scan s;
        ASSERT_NO_THROW(s = scan(SpssSource::file(path), numeric));
        EXPECT_EQ(s.fileCases, f.cases);
        EXPECT_EQ(static_cast<int>(s.rows.size()), f.cases);
        for (const ValueCheck& v : f.values) {
            SCOPED_TRACE(std::string(v.variable) + " case " + std::to_string(v.caseNr));
            const int index = indexOf(vars, v.variable);
            const auto slot = static_cast<std::size_t>(std::find(numeric.begin(), numeric.end(), index) - numeric.begin());
            ASSERT_LT(slot, numeric.size());
            const double got = s.rows.at(static_cast<std::size_t>(v.caseNr - 1)).at(slot);
            if (v.value == kMissing)
                EXPECT_EQ(got, kMissing);
            else
                EXPECT_NEAR(got, v.value, std::fabs(v.value) * 1e-12);
        }

        // The whole read road with a numeric variable as the weight: every case arrives.
        if (!numeric.empty()) {
            auto state = preparedState(path);
            state->fileVariables = vars;
            state->settings.varTranslation[roleWeight] = numeric.front();
            CasePipeline pipeline(*state, true);
            ASSERT_NO_THROW(reader->readCases(pipeline, vars));
            EXPECT_EQ(pipeline.diagnostics().casesRead, f.cases);
        }
    }
}

// ---- The DHS model births recode as a system file ------------------------------------------

namespace {

/// The fields of one line of a comma-separated file: quotes may hold commas, "" is a quote.
std::vector<std::string> splitCsvLine(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c != '\r') {
            fields.back() += c;
        }
    }
    return fields;
}

}  // namespace

TEST(SpssReaderModelFile, BirthsRecodeReadFromASystemFile) {
    const fs::path csv = fs::path(sharedDir()) / "data" / "external" / "dhs-model" / "zzbr62fl_core.csv";
    if (!fs::exists(csv)) GTEST_SKIP() << "no " << csv;
    std::ifstream in(csv);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    const std::vector<std::string> header = splitCsvLine(line);
    const std::vector<std::string> wanted = {"v005", "v021", "v022", "v008", "b3", "b5_code", "b7", "b4_code"};
    std::vector<std::size_t> at;
    for (const std::string& name : wanted) {
        const auto it = std::find(header.begin(), header.end(), name);
        ASSERT_NE(it, header.end()) << name;
        at.push_back(static_cast<std::size_t>(it - header.begin()));
    }
    std::vector<Column> cols;
    for (const std::string& name : wanted) cols.push_back({.name = name});
    column(cols, "b4_code").valueLabels = {{1, "male"}, {2, "female"}};
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = splitCsvLine(line);
        for (std::size_t k = 0; k < at.size(); ++k) {
            const std::string& f = fields.at(at[k]);
            cols[k].numbers.push_back(f.empty() ? kSysmis : std::stod(f));
        }
    }
    TempFolder folder;
    const std::string path = folder.write("zzbr62fl.sav", savBytes(cols));
    const Roles roles = {{1, "v005"}, {2, "v022"}, {3, "v021"}, {4, "v008"}, {5, "b3"}, {6, "b5_code"}, {7, "b7"}, {15, "b4_code"}};
    const auto state = openAndRead(path, roles);

    const FileDiagnostics& dg = state->diagnostics;
    EXPECT_EQ(dg.casesRead, 23666);
    EXPECT_EQ(state->records.size(), 23666u);
    EXPECT_EQ(state->clusterStrata.numClusters, 217);
    EXPECT_EQ(state->clusterStrata.numStrata, 27);
    EXPECT_EQ(dg.firstSurveyDate, 1386);
    EXPECT_EQ(dg.lastSurveyDate, 1390);
    EXPECT_EQ(dg.numDeaths, 4778);
    EXPECT_EQ(dg.earliestBirth, 925);
    EXPECT_EQ(dg.latestBirth, 1390);
    EXPECT_EQ(dg.errorsFound, 0);
    EXPECT_EQ(dg.missing, 0);
    EXPECT_EQ(state->settings.maxValueLabels, 2);
    // The first birth of the file: a girl born in CMC 1381 to a woman interviewed in 1386.
    const CaseRecord& first = state->records.front();
    EXPECT_EQ(std::tuple(first.weight, first.cluster, first.stratum, first.dob, first.outcome, first.factor),
              std::tuple(1057703.0, 1, 26, 1381, 1, 2));

    // The CSV reader on the file the system file was made from gives the same records.
    const auto fromCsv = openAndRead(csv.string(), roles);
    ASSERT_EQ(fromCsv->records.size(), state->records.size());
    for (std::size_t i = 0; i < state->records.size(); ++i) {
        const CaseRecord &a = state->records[i], &b = fromCsv->records[i];
        ASSERT_EQ(std::tie(a.weight, a.interviewDate, a.cluster, a.stratum, a.dob, a.outcome, a.ageDeath, a.factor),
                  std::tie(b.weight, b.interviewDate, b.cluster, b.stratum, b.dob, b.outcome, b.ageDeath, b.factor))
            << "record " << i;
    }
}
