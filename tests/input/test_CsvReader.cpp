// The CSV reader: the number parser, the separator and the field splitter, the two passes over
// small fixtures (separators, quotes, decimal commas, empty and short lines, encodings), the
// factor's value list from the label file, refused files, and the model births file.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <tuple>

#include "core/HugePages.h"
#include "input/CasePipeline.h"
#include "input/CsvReader.h"
#include "input/InputText.h"
#include "input/LabelFile.h"
#include "reader_helpers.h"

using namespace kestrum;
using namespace kestrum::input;
using kestrum::testing::birthRoles;
using kestrum::testing::columnsOfEveryKindOfCase;
using kestrum::testing::everyKindOfCase;
using kestrum::testing::everythingRead;
using kestrum::testing::fixture;
using kestrum::testing::readFile;
using kestrum::testing::RoleNames;
using kestrum::testing::ScratchDir;

namespace {

constexpr double M = MissingNumber;

std::vector<std::string> names(const std::vector<FileVariable>& vars) {
    std::vector<std::string> out;
    for (const FileVariable& v : vars) out.push_back(v.varName);
    return out;
}

std::vector<double> weights(const RunState& state) {
    std::vector<double> out;
    for (const CaseRecord& c : state.records) out.push_back(c.weight);
    return out;
}

/// Both passes over CSV bytes in memory, roles (1..15) mapped to variable indices.
RunState readBytes(const std::string& bytes, const std::vector<std::pair<int, int>>& roles) {
    RunState state;
    state.settings.prepareControlSet();
    state.fileVariables = readCSVInitial("memory.csv", bytes, state.settings);
    for (auto [role, index] : roles) state.settings.varTranslation.at(static_cast<std::size_t>(role - 1)) = index;
    CasePipeline pipeline(state, false);
    readCSVData("memory.csv", bytes, pipeline, state.fileVariables);
    pipeline.commit(state);
    return state;
}

std::string utf16(std::u16string_view text, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

}  // namespace

TEST(CsvNumbers, OnlyPlainDecimalNumbersAreNumbers) {
    struct Row {
        const char* text;
        bool decimalComma;
        double expected;
    } rows[] = {
        {"1.5", false, 1.5},   {"-3", false, -3},      {"+2", false, 2},        {"1e3", false, 1000},
        {"2.5E-1", false, 0.25}, {".5", false, 0.5},   {"5.", false, 5},        {" 7 ", false, 7},
        {"1386", false, 1386}, {"0", false, 0},        {"1,5", true, 1.5},      {"1.5", true, 1.5},
        // Not numbers: the parser of the C library would take several of these.
        {"NA", false, M},      {"nan", false, M},      {"NaN", false, M},       {"inf", false, M},
        {"-Infinity", false, M}, {"0x1A", false, M},   {"", false, M},          {"   ", false, M},
        {"-", false, M},       {".", false, M},        {"1e", false, M},        {"e3", false, M},
        {"1.5.2", false, M},   {"--1", false, M},      {"1 000", false, M},     {"1,5", false, M},
        {"1.234,5", true, M},  {"1,234.5", true, M},   {"12abc", false, M},
        // Numbers past the range of a double are numbers all the same: the checks refuse the
        // value as the file writes it, instead of taking it as missing.
        {"1e400", false, HUGE_VAL}, {"-1e400", false, -HUGE_VAL}, {"1e-400", false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("\"") + row.text + "\"" + (row.decimalComma ? " with decimal comma" : ""));
        EXPECT_EQ(parseNumber(row.text, row.decimalComma), row.expected);
    }
}

// Short decimals are read without the full conversion; they must give its value to the last
// bit, a minus zero included. The full conversion of the C++ library is the judge.
TEST(CsvNumbers, ShortDecimalsReadAsTheFullConversionReadsThem) {
    std::mt19937_64 random(20261216);
    const auto digitsOf = [&](std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += static_cast<char>('0' + random() % 10);
        return out;
    };
    std::vector<std::string> texts = {"0", "-0", "-0.0", "0.1", "0.3", "1.15", "2.675", "9007199254740992",
                                      "9007199254740993", "0.9007199254740993", "1234567890123456789",
                                      "12345678901234567890", "0.0000000000000000001", "4.35", "0.526627"};
    for (int i = 0; i < 20000; ++i) {
        const std::size_t whole = random() % 12, fraction = random() % 12;
        std::string text = (random() % 4 == 0 ? "-" : "") + digitsOf(whole);
        if (fraction > 0 || random() % 2 == 0) text += "." + digitsOf(fraction);
        if (whole + fraction > 0) texts.push_back(text);
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        double expected = 0;
        ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), expected).ec, std::errc());
        const std::optional<double> got = tryParseNumber(text);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*got), std::bit_cast<std::uint64_t>(expected));
        std::string comma = text;
        std::replace(comma.begin(), comma.end(), '.', ',');
        const std::optional<double> withComma = tryParseNumber(comma, true);
        ASSERT_TRUE(withComma.has_value());
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*withComma), std::bit_cast<std::uint64_t>(expected));
    }
}

TEST(CsvSeparator, SemicolonThenTabThenComma) {
    struct Row {
        const char* header;
        char separator;
    } rows[] = {
        {"a;b,c\td", ';'}, {"a\tb,c", '\t'}, {"a,b", ','}, {"single", ','}, {"", ','},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.header);
        EXPECT_EQ(detectCSVSeparator(row.header), row.separator);
    }
}

TEST(CsvSplitter, FieldsAndTheLinesRecordsStartOn) {
    using Records = std::vector<std::vector<std::string>>;
    struct Row {
        const char* label;
        const char* text;
        char sep;
        Records records;
        std::vector<int> lines;
    } rows[] = {
        {"plain", "a;b;c\n1;2;3\n", ';', {{"a", "b", "c"}, {"1", "2", "3"}}, {0, 1}},
        {"no line end at the end", "a,b\n1,2", ',', {{"a", "b"}, {"1", "2"}}, {0, 1}},
        {"empty fields and a trailing separator", ";x;;\n", ';', {{"", "x", "", ""}}, {0}},
        {"quoted separator and doubled quotes", "\"a;b\";\"say \"\"hi\"\"\";c\n", ';', {{"a;b", "say \"hi\"", "c"}}, {0}},
        {"blanks do not split and are trimmed", "  Child age ; weight \n", ';', {{"Child age", "weight"}}, {0}},
        {"blanks inside quotes stay", "\" a \";b\n", ';', {{" a ", "b"}}, {0}},
        {"tab separates, blanks trimmed", "a b\t c \t\n", '\t', {{"a b", "c", ""}}, {0}},
        {"tab is a blank in comma files", "\ta ,\tb\n", ',', {{"a", "b"}}, {0}},
        {"CR, CR LF and LF end lines", "a\r1\r\n2\n3", ';', {{"a"}, {"1"}, {"2"}, {"3"}}, {0, 1, 2, 3}},
        {"empty and blank lines skipped but counted", "a\n\n  \r\n1\n\n", ';', {{"a"}, {"1"}}, {0, 3}},
        {"line end inside quotes", "\"x\ny\";2\n3;4\n", ';', {{"x\ny", "2"}, {"3", "4"}}, {0, 2}},
        {"CR LF inside quotes is one line", "\"x\r\ny\";2\r\n3;4\r\n", ';', {{"x\r\ny", "2"}, {"3", "4"}}, {0, 2}},
        {"text after the closing quote is kept", "\"ab\"cd;e\n", ';', {{"abcd", "e"}}, {0}},
        {"a quote inside an unquoted field is a character", "5'3\";x\n", ';', {{"5'3\"", "x"}}, {0}},
        {"a stray quote spoils no other line", "a\"b;c\n1;2\n", ';', {{"a\"b", "c"}, {"1", "2"}}, {0, 1}},
        {"a quote after blanks opens a field", "a;  \"x;\ny\";c\n1;2;3\n", ';', {{"a", "x;\ny", "c"}, {"1", "2", "3"}}, {0, 2}},
        {"a quote inside a field before a quoted one", "a\"b;\"c;\nd\";e\n1\n", ';', {{"a\"b", "c;\nd", "e"}, {"1"}}, {0, 2}},
        {"a quoted field that is the whole line", "\"a;b\"\n\"\"\n", ';', {{"a;b"}, {""}}, {0, 1}},
        {"a long line with the separator's neighbours", "-,-,--,,-+,.-,-----------,,,,,,,,,x\n", ',',
         {{"-", "-", "--", "", "-+", ".-", "-----------", "", "", "", "", "", "", "", "", "x"}}, {0}},
        {"long fields with blanks around them", "  abcdefghij  ;\t klmnopqrstuvwxyz\t; 12345678901234567 \r\n", ';',
         {{"abcdefghij", "klmnopqrstuvwxyz", "12345678901234567"}}, {0}},
        {"lone CRs end long lines", "aaaaaaaa;bbbbbbbb;cccccccc\rdddddddd;eeeeeeee\r", ';',
         {{"aaaaaaaa", "bbbbbbbb", "cccccccc"}, {"dddddddd", "eeeeeeee"}}, {0, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CsvSplitter s(row.text, row.sep);
        Records got;
        std::vector<int> lines;
        std::vector<std::string> fields;
        while (s.next(fields)) {
            got.push_back(fields);
            lines.push_back(s.line());
        }
        EXPECT_EQ(got, row.records);
        EXPECT_EQ(lines, row.lines);

        // Passed over, the fields not kept end on the same lines and leave the kept ones alone.
        const std::vector<bool> secondOnly = {false, true};
        Records expected = row.records;
        for (auto& record : expected)
            for (std::size_t i = 0; i < record.size(); ++i)
                if (i != 1) record[i].clear();
        CsvSplitter kept(row.text, row.sep);
        got.clear();
        lines.clear();
        while (kept.next(fields, &secondOnly)) {
            got.push_back(fields);
            lines.push_back(kept.line());
        }
        EXPECT_EQ(got, expected);
        EXPECT_EQ(lines, row.lines);

        // Read as views, the first fields are those of the whole record however many are
        // wanted, and the records start on the same lines.
        std::size_t widest = 0;
        for (const auto& record : row.records) widest = std::max(widest, record.size());
        for (std::size_t wanted = 0; wanted <= widest + 1; ++wanted) {
            SCOPED_TRACE("the first " + std::to_string(wanted) + " fields");
            Records want = row.records;
            for (auto& record : want) record.resize(std::min(record.size(), wanted));
            CsvSplitter views(row.text, row.sep);
            std::vector<std::string_view> fieldViews;
            got.clear();
            lines.clear();
            while (views.next(fieldViews, wanted)) {
                got.emplace_back(fieldViews.begin(), fieldViews.end());
                lines.push_back(views.line());
            }
            EXPECT_EQ(got, want);
            EXPECT_EQ(lines, row.lines);
        }
    }
}

namespace {

/// What a splitter makes of its text: the records (the first `wanted` fields), the lines they
/// start on, and the line of an open quote (-1 when none).
struct SplitText {
    std::vector<std::vector<std::string>> records;
    std::vector<int> lines;
    int openQuote = -1;
    bool tooLong = false;
    bool operator==(const SplitText&) const = default;
};

SplitText splitAll(CsvSplitter& s, std::size_t wanted) {
    SplitText out;
    std::vector<std::string_view> fields;
    try {
        while (s.next(fields, wanted)) {
            out.records.emplace_back(fields.begin(), fields.end());
            out.lines.push_back(s.line());
        }
    } catch (const CsvSyntaxError& e) {
        out.openQuote = e.line();
        out.tooLong = e.tooLong();
    }
    return out;
}

}  // namespace

// A text read in pieces through a window that is used again must split as the whole text does,
// wherever the pieces end: inside a CR LF, after a lone CR, inside quotes, inside a doubled
// quote, in a blank line, and in a quoted field longer than the window's buffer.
TEST(CsvSplitter, AWindowReadInPiecesSplitsAsTheWholeText) {
    std::string longQuoted = "h;x\n1;\"";
    for (int i = 0; i < 12; ++i) longQuoted += "a line of a long field\r\n";
    longQuoted += "\";2\n3;4\n";
    const std::string texts[] = {
        "a;b;c\n1;2;3\n",
        "a\r1\r\n2\n3",
        "a\n\n  \r\n1\n\n",
        "\"x\r\ny\";2\r\n3;4\r\n",
        "\"ab\"cd;e\n\"\"\"\"\"\" after;\"\"\n",
        "a;  \"x;\ny\";c\n1;2;3\n",
        "a\"b;\"c;\nd\";e\n1\n",
        "aaaaaaaa;bbbbbbbb;cccccccc\rdddddddd;eeeeeeee\r",
        "a;b\r\r\n\r   \r\n\"\"\r",
        "  \n\n\"a\nb\"\n1;2\n   ",
        longQuoted,
        "a;b\n1;2\n3;\"open\n4;5\n",
        "a;b\n1;2\n3;\"closed\n\n\"\";\"open at the end\r\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text));
        for (std::size_t wanted : {CsvSplitter::AllFields, std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
            SCOPED_TRACE("the first " + std::to_string(wanted) + " fields");
            CsvSplitter whole(text, ';');
            const SplitText expected = splitAll(whole, wanted);
            for (std::size_t piece = 1; piece <= text.size(); ++piece) {
                SCOPED_TRACE("pieces of " + std::to_string(piece));
                HeldByteSource source(text, piece);
                TextWindow window(source, 16);
                CsvSplitter s(window, ';');
                EXPECT_EQ(splitAll(s, wanted), expected);
            }
        }
    }
}

TEST(CsvSplitter, UnclosedQuoteNamesItsLine) {
    // Also when the field with the open quote is passed over.
    const std::vector<bool> firstOnly = {true};
    for (const std::vector<bool>* kept : {static_cast<const std::vector<bool>*>(nullptr), &firstOnly}) {
        CsvSplitter s("a;b\n1;2\n3;\"open\n4;5\n", ';');
        std::vector<std::string> fields;
        ASSERT_TRUE(s.next(fields, kept));
        ASSERT_TRUE(s.next(fields, kept));
        try {
            s.next(fields, kept);
            FAIL() << "an unclosed quote was accepted";
        } catch (const CsvSyntaxError& e) {
            EXPECT_EQ(e.line(), 2);
        }
    }
    for (std::size_t wanted : {std::size_t{0}, std::size_t{1}, CsvSplitter::AllFields}) {
        SCOPED_TRACE("the first " + std::to_string(wanted) + " fields as views");
        CsvSplitter s("a;b\n1;2\n3;\"open\n4;5\n", ';');
        std::vector<std::string_view> fields;
        ASSERT_TRUE(s.next(fields, wanted));
        ASSERT_TRUE(s.next(fields, wanted));
        try {
            s.next(fields, wanted);
            FAIL() << "an unclosed quote was accepted";
        } catch (const CsvSyntaxError& e) {
            EXPECT_EQ(e.line(), 2);
        }
    }
}

TEST(CsvReader, InitialPassListsTheHeaderFields) {
    struct Row {
        const char* file;
        std::vector<std::string> names;
        char16_t separator;
    } rows[] = {
        {"csv_comma_decimal_point.csv", {"WEIGHT", "V022", "V021", "V008", "B3", "B5"}, u','},
        {"csv_semicolon_decimal_comma.csv", {"WEIGHT", "V022", "V021", "V008", "B3", "B5"}, u';'},
        {"csv_tab_separated.csv", {"WEIGHT", "V022", "V021", "V008", "B3", "B5", "child age"}, u'\t'},
        {"csv_quoted_separator.csv", {"WEIGHT", "V022", "V021", "V008", "B3", "B5", "place; district"}, u';'},
        {"csv_blank_in_name.csv", {"Child age", "weight"}, u';'},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        RunState state;
        state.settings.prepareControlSet();
        state.settings.currentfileName = fixture(row.file);
        readFileVariables(state);
        EXPECT_EQ(names(state.fileVariables), row.names);
        EXPECT_EQ(state.settings.separator, row.separator);
        EXPECT_EQ(state.settings.spssSystemMissingVal, -999999999.0);
    }
    RunState state;
    state.settings.currentfileName = fixture("csv_comma_decimal_point.csv");
    readFileVariables(state);
    const FileVariable& v = state.fileVariables.at(0);
    EXPECT_EQ(v.varLabel, "");  // a text file has no labels; only the dialog's list says so
    EXPECT_FALSE(v.isString);
    EXPECT_EQ(v.misVal1, 1);
    EXPECT_EQ(v.misVal2, -99);
    EXPECT_EQ(v.misVal3, -99);
    EXPECT_EQ(v.missFormat, -99);
    EXPECT_TRUE(v.valList.empty());
}

TEST(CsvReader, InitialPassTellsColumnsOfWordsFromColumnsOfNumbers) {
    // A text file declares no types; a column in which no case holds a number can serve no
    // role, and one of words is a string variable like an SPSS one.
    struct Row {
        const char* label;
        std::string bytes;
        std::vector<std::pair<bool, bool>> numbersAndString;  // per column
    } rows[] = {
        {"codes, words, blanks, words then a number, a quoted number",
         "code,word,blank,late,quoted\n1,yes,,no,\"7\"\n0,no,,\"\",\n1,yes, ,3,\n",
         {{true, false}, {false, true}, {false, false}, {true, false}, {true, false}}},
        {"decimal commas are numbers in ; files", "a;b\n1,5;x\n", {{true, false}, {false, true}}},
        {"a comma in a , file splits the number", "a,b\n\"1,5\",x\n", {{false, true}, {false, true}}},
        {"a header without cases: nothing to tell", "a,b\n", {{false, false}, {false, false}}},
        {"short lines leave later columns unseen", "a,b,c\n1\n2,x\n", {{true, false}, {false, true}, {false, false}}},
        {"a quote left open: no verdict", "a,b\nx,1\n\"y,2\n", {{true, false}, {true, false}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunSettings cs;
        const auto vars = readCSVInitial("memory.csv", row.bytes, cs);
        ASSERT_EQ(vars.size(), row.numbersAndString.size());
        for (std::size_t i = 0; i < vars.size(); ++i) {
            EXPECT_EQ(vars[i].holdsNumbers, row.numbersAndString[i].first) << vars[i].varName;
            EXPECT_EQ(vars[i].isString, row.numbersAndString[i].second) << vars[i].varName;
        }
    }
}

TEST(CsvReader, DataPassOverFixtures) {
    struct Row {
        const char* file;
        std::vector<double> weights;                        // of the accepted records
        std::vector<std::array<int, 4>> strataClustersDobStatus;  // of the accepted records
        std::vector<std::string> messages;
        int cases;
    } rows[] = {
        {"csv_comma_decimal_point.csv", {1.5}, {{2, 3, 1300, 1}}, {}, 1},
        {"csv_semicolon_decimal_comma.csv", {1.5}, {{2, 3, 1300, 1}}, {}, 1},
        {"csv_tab_separated.csv", {2.5}, {{2, 3, 1300, 1}}, {}, 1},
        {"csv_quoted_separator.csv", {1.25}, {{2, 3, 1300, 1}}, {}, 1},
        // A decimal comma cannot be told from a separator in a comma file: the fields shift.
        {"csv_comma_decimal_comma_shifts.csv",
         {},
         {},
         {"  --> Error: Missing or wrong status (alive/dead) of child. Case: 1, value 1300",
          "Line 2 of the file: birth after the interview: B3 = 1386, V008 = 3"},
         1},
        // Skipped empty and blank lines keep their numbers, so the message names the real line.
        {"csv_empty_line_skipped.csv", {1}, {{2, 3, 1300, 1}}, {"Line 4: Missing or negative weight."}, 2},
        {"csv_short_line.csv",
         {1, 1},
         {{2, 3, 1300, 1}, {2, 3, 1300, 1}},
         {"Line 2 : 4 fields found, 6 expected; the missing fields are treated as missing values",
          "  --> Error: Missing date of birth. Case: 2",
          "  --> Error: Missing or wrong status (alive/dead) of child. Case: 2, value missing"},
         3},
        {"csv_not_a_number.csv",
         {},
         {},
         {"Line 1: Missing or negative weight.", "  --> Error: Missing date of birth. Case: 2",
          "  --> Error: Missing or wrong status (alive/dead) of child. Case: 2, value inf"},
         2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const RunState state = readFile(fixture(row.file), birthRoles());
        EXPECT_EQ(weights(state), row.weights);
        std::vector<std::array<int, 4>> got;
        for (const CaseRecord& c : state.records) {
            got.push_back({c.stratum, c.cluster, c.dob, c.outcome});
            EXPECT_EQ(c.interviewDate, 1386);
        }
        EXPECT_EQ(got, row.strataClustersDobStatus);
        EXPECT_EQ(state.messageList, row.messages);
        EXPECT_EQ(state.diagnostics.casesRead, row.cases);
    }
}

TEST(CsvReader, CaseErrorsNameTheLineTheVariableAndTheValueAsWritten) {
    // The header is line 1 and the blank line 3 keeps its number. A value past the integers
    // once refused the whole file without naming a line; impossible ages and dates went
    // unremarked.
    ScratchDir dir;
    const std::string path = dir.write("errors.csv",
                                       "WEIGHT,V022,V021,V008,B3,B5,B7\n"
                                       "1,1,1,1386,1300,1,\n"
                                       "\n"
                                       "1,1,1e300,1386,1300,1,\n"
                                       "1,1,2,1386,1300,0,-3\n"
                                       "1,1,2,1386,1380,0,+7.0\n"
                                       "1,1,2,1386,1390,1,\n"
                                       "1,1,-1e400,1386,1300,1,\n");
    RoleNames roles = birthRoles();
    roles.push_back({7, "B7"});
    const RunState state = readFile(path, roles);
    EXPECT_EQ(state.messageList,
              (std::vector<std::string>{
                  "Line 4 of the file: V021 = 1e300 does not fit a whole number (-2147483648 to 2147483647)",
                  "Line 5 of the file: negative age at death: B7 = -3",
                  "Line 6 of the file: death after the interview: B3 = 1380 and B7 = +7.0 give the month 1387, V008 = 1386",
                  "Line 7 of the file: birth after the interview: B3 = 1390, V008 = 1386",
                  "Line 8 of the file: V021 = -1e400 does not fit a whole number (-2147483648 to 2147483647)"}));
    EXPECT_EQ(state.records.size(), 1u);
    EXPECT_EQ(state.diagnostics.errorsFound, 5);
    EXPECT_EQ(state.diagnostics.casesRead, 6);
}

TEST(CsvReader, ShortLineNoteCountsInNoCounter) {
    const RunState state = readFile(fixture("csv_short_line.csv"), birthRoles());
    // Only the two case checks count: the note itself is no error and no missing value.
    EXPECT_EQ(state.diagnostics.errorsFound, 2);
    EXPECT_EQ(state.diagnostics.missing, 0);
}

TEST(CsvReader, ShortLineWithoutMappedFieldsMissingGivesNoNote) {
    // Only the first four columns are mapped; the short line still has them.
    const RunState state = readFile(fixture("csv_short_line.csv"), {{1, "WEIGHT"}, {2, "V022"}, {3, "V021"}, {4, "V008"}, {9, "V021"}});
    for (const std::string& m : state.messageList) EXPECT_EQ(m.find("fields found"), std::string::npos) << m;
}

TEST(CsvReader, EncodingsOfTheText) {
    struct Row {
        const char* label;
        std::string bytes;
        std::vector<std::string> names;
    } rows[] = {
        {"UTF-8 with byte-order mark", "\xEF\xBB\xBFR\xC3\xA9gion;\xE2\x82\xACuro;W\n1;2;1,5\n", {"R\xC3\xA9gion", "\xE2\x82\xACuro", "W"}},
        {"UTF-8 without mark", "R\xC3\xA9gion;\xE2\x82\xACuro;W\n1;2;1,5\n", {"R\xC3\xA9gion", "\xE2\x82\xACuro", "W"}},
        {"Windows-1252 when not UTF-8", "R\xE9gion;\x80uro;W\n1;2;1,5\n", {"R\xC3\xA9gion", "\xE2\x82\xACuro", "W"}},
        {"UTF-16 little endian", utf16(u"R\u00E9gion;\u20ACuro;W\r\n1;2;1,5\r\n", false), {"R\xC3\xA9gion", "\xE2\x82\xACuro", "W"}},
        {"UTF-16 big endian", utf16(u"R\u00E9gion;\u20ACuro;W\r\n1;2;1,5\r\n", true), {"R\xC3\xA9gion", "\xE2\x82\xACuro", "W"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // weight from the third column, cluster from the second; the first fills the other roles
        // of a summary history by age of woman, so the case passes its checks.
        const RunState state = readBytes(row.bytes, {{1, 2}, {2, 0}, {3, 1}, {4, 0}, {9, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0}});
        EXPECT_EQ(names(state.fileVariables), row.names);
        ASSERT_EQ(state.records.size(), 1u);
        EXPECT_EQ(state.records[0].weight, 1.5);
        EXPECT_EQ(state.records[0].cluster, 2);
    }
}

TEST(CsvReader, RefusedFilesNameTheFileAndLeaveNoRecords) {
    ScratchDir dir;
    struct Row {
        const char* label;
        std::string bytes;
        const char* reason;  // part of the reason
    } rows[] = {
        {"empty file", "", "no line with variable names"},
        {"only blank lines", "\r\n  \n", "no line with variable names"},
        // A broken zip package goes to the workbook reader, whatever its name.
        {"zip package", std::string("PK\x03\x04\x14\x00\x00\x00", 8) + "garbage", "not an XLSX workbook"},
        {"UTF-16 without mark", std::string("a\0;\0b\0\n\0", 8), "not a text file"},
        {"header quote never closed", "\"a;b\n1;2\n", "line 1 of the file is never closed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string path = dir.write("refused.csv", row.bytes);
        RunState state;
        state.settings.currentfileName = path;
        try {
            readFileVariables(state);
            FAIL() << "the file was read";
        } catch (const ReadError& e) {
            EXPECT_EQ(e.file(), path);
            EXPECT_NE(e.reason().find(row.reason), std::string::npos) << e.reason();
        }
        EXPECT_TRUE(state.fileVariables.empty());
    }

    RunState state;
    state.settings.currentfileName = dir.file("absent.csv");
    EXPECT_THROW(readFileVariables(state), ReadError);
}

TEST(LongLineFinder, LinesCountedAsTheSplitterCountsThem) {
    struct Row {
        const char* label;
        std::vector<std::string> pieces;
        std::size_t longest;
        std::uint64_t line;  // 0: none longer
    } rows[] = {
        {"at the limit", {"abc\nabcd\n"}, 4, 0},
        {"one past it", {"abc\nabcde\n"}, 4, 2},
        {"the last line without a line end", {"ab\nabcde"}, 4, 2},
        {"CR LF ends one line", {"a\r\nb\r\nabcde"}, 4, 3},
        {"a lone CR ends a line", {"a\rb\rabcde\n"}, 4, 3},
        {"CR LF split between pieces", {"ab\r", "\nabcde"}, 4, 2},
        {"CR, then LF in the next piece, then a CR", {"a\r", "\n\rabcde"}, 4, 3},
        {"a line over several pieces", {"x\nab", "c", "de\n"}, 4, 2},
        {"blank lines count", {"\n\n\nabcde"}, 4, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        LongLineFinder finder(row.longest);
        bool found = false;
        for (const std::string& piece : row.pieces) found = finder.feed(piece) || found;
        EXPECT_EQ(found, row.line != 0);
        if (row.line != 0) {
            EXPECT_EQ(finder.line(), row.line);
        }
    }
}

// The lines of a file are counted as the splitter numbers them, so that a file whose lines end
// in a CR alone reports its progress out of its lines (and has room for its records), as files
// with LF and CR LF do. Counting LFs alone gave such a file no total at all.
TEST(CsvReader, ProgressCountsTheLinesOfEveryKindOfLineEnd) {
    ScratchDir dir;
    constexpr long DataLines = 600;
    for (const char* end : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(end[0] == '\r' ? (end[1] ? "CR LF" : "CR") : "LF");
        // A column of words makes the initial pass look at every line.
        std::string bytes = std::string("WEIGHT;V022;V021;V008;B3;B5;NAME") + end;
        for (long i = 0; i < DataLines; ++i) bytes += std::string("1;2;3;1386;1300;1;Kera") + end;
        RunState state;
        state.settings.prepareControlSet();
        state.settings.currentfileName = dir.write("ends.csv", bytes);
        std::vector<long> initialTotals, dataTotals;
        SurveyFile file(state, [&](long, long total) {
            if (total > 0) initialTotals.push_back(total);
        });
        for (const auto& [role, name] : birthRoles())
            state.settings.varTranslation[static_cast<std::size_t>(role - 1)] = kestrum::testing::variableIndex(state, name);
        file.readCases(state, [&](long, long total) { dataTotals.push_back(total); });
        EXPECT_EQ(state.records.size(), static_cast<std::size_t>(DataLines));
        EXPECT_EQ(initialTotals, std::vector<long>(2, DataLines + 1));
        EXPECT_EQ(dataTotals, std::vector<long>(2, DataLines));
    }
}

// A line of 2 GB took minutes and gigabytes before it was refused; now a line or quoted field
// past MaxCsvLineBytes is refused with its line, from a file after reading little more than the
// limit, and from bytes in memory alike.
TEST(CsvReader, ALineOrFieldPastTheLimitIsRefusedWithItsLine) {
    ScratchDir dir;
    const std::string header = "WEIGHT,V022,V021,V008,B3,B5\r\n";
    const std::string good = "1.5,2,3,1386,1300,1\r\n";
    // A line of fields, as a damaged file or a file of one endless record holds them.
    const auto fieldsOf = [](std::size_t bytes) {
        std::string line = "1";
        while (line.size() + 2 <= bytes) line += ",1";
        return line.size() < bytes ? line + " " : line;
    };
    std::string atLimit = "1,2,3,1386,1300,1,";
    atLimit += std::string(MaxCsvLineBytes - atLimit.size(), 'x');
    std::string longQuoted = "\"";
    while (longQuoted.size() <= MaxCsvLineBytes) longQuoted += std::string(99, 'x') + "\n";
    longQuoted += "\",2,3,1386,1300,1\r\n";
    struct Row {
        const char* label;
        std::string bytes;
        const char* reason;  // nullptr: read
    } rows[] = {
        {"a line at the limit", header + good + atLimit + "\r\n" + good, nullptr},
        {"the header one byte past it", "W" + std::string(MaxCsvLineBytes, 'x') + "\n" + good,
         "line 1 of the file is longer than 4 MB (4194304 bytes)"},
        {"a data line past it", header + good + fieldsOf(MaxCsvLineBytes + 1) + "\r\n" + good,
         "line 3 of the file is longer than 4 MB (4194304 bytes)"},
        {"lone CRs end the lines before it", "WEIGHT\r1\r2\r" + std::string(MaxCsvLineBytes + 1, '7'),
         "line 4 of the file is longer than 4 MB"},
        {"a quoted field of short lines", header + good + longQuoted,
         "the quoted field that starts on line 3 of the file is longer than 4 MB (4194304 bytes)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string path = dir.write("long.csv", row.bytes);
        for (bool fromFile : {true, false}) {
            SCOPED_TRACE(fromFile ? "file" : "bytes");
            try {
                const RunState state = fromFile ? readFile(path, birthRoles()) : readBytes(row.bytes, {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}});
                if (row.reason) {
                    ADD_FAILURE() << "read";
                } else {
                    EXPECT_EQ(weights(state), (std::vector<double>{1.5, 1, 1.5}));
                }
            } catch (const ReadError& e) {
                if (!row.reason) {
                    ADD_FAILURE() << e.what();
                } else {
                    EXPECT_NE(e.reason().find(row.reason), std::string::npos) << e.reason();
                }
            }
        }
    }
}

// The data pass reads the text the initial pass kept, unless the file changed in between.
TEST(CsvReader, AFileWrittenAgainBetweenThePassesIsReadAgain) {
    const std::string header = "WEIGHT;V022;V021;V008;B3;B5\n";
    struct Row {
        const char* label;
        const char* second;  // the file at the data pass; empty: unchanged
        bool laterTime;
        int dob;
    } rows[] = {
        {"unchanged", "", false, 1300},
        {"the same size, written later", "1;2;3;1386;1310;1\n", true, 1310},
        {"another size", "1;2;3;1386;1299;1\n1;2;3;1386;1301;1\n", false, 1299},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ScratchDir dir;
        const std::string path = dir.write("rewritten.csv", header + "1;2;3;1386;1300;1\n");
        RunState state;
        state.settings.prepareControlSet();
        state.settings.currentfileName = path;
        readFileVariables(state);
        if (*row.second) {
            const auto written = std::filesystem::last_write_time(path);
            dir.write("rewritten.csv", header + row.second);
            std::filesystem::last_write_time(path, row.laterTime ? written + std::chrono::seconds(1) : written);
        }
        for (const auto& [role, name] : birthRoles())
            state.settings.varTranslation[static_cast<std::size_t>(role - 1)] = kestrum::testing::variableIndex(state, name);
        readDataFile(state);
        ASSERT_FALSE(state.records.empty());
        EXPECT_EQ(state.records[0].dob, row.dob);
    }
}

TEST(CsvReader, QuoteOpenToTheEndOfTheFileDiscardsTheRead) {
    ScratchDir dir;
    const std::string path =
        dir.write("open_quote.csv", "WEIGHT;V022;V021;V008;B3;B5\n1;2;3;1386;1300;1\n1;2;3;\"1386;1300;1\n1;2;3;1386;1300;1\n");
    RunState state;
    state.settings.prepareControlSet();
    state.settings.currentfileName = path;
    readFileVariables(state);
    for (const auto& [role, name] : birthRoles())
        state.settings.varTranslation[static_cast<std::size_t>(role - 1)] = kestrum::testing::variableIndex(state, name);
    try {
        readDataFile(state);
        FAIL() << "the file was read";
    } catch (const ReadError& e) {
        EXPECT_EQ(e.file(), path);
        EXPECT_NE(e.reason().find("line 3 of the file"), std::string::npos) << e.reason();
    }
    EXPECT_TRUE(state.records.empty());
    EXPECT_EQ(state.clusterStrata.size(), 0);
}

// The read of a file gives back the text behind each finished case as it goes. A record that
// starts before a huge page's end and finishes after it must still be whole when it is split;
// reading a byte given back ends the test. Around each page end stands another kind of record:
// a quoted field over several lines (mapped or passed over), a short line, blank lines.
TEST(CsvReader, ALargeFileReadsAsItsBytesInMemoryWhileItsTextIsGivenBack) {
    std::string text = "WEIGHT;V022;V021;V008;B3;B5;NAME\n";
    int line = 0;
    const auto plain = [&] {
        ++line;
        text += std::to_string(line % 7 + 1) + ";" + std::to_string(line % 5 + 1) + ";" + std::to_string(line % 50 + 1) +
                ";1386;" + std::to_string(1300 + line % 80) + ";1;n" + std::to_string(line) + "\n";
    };
    const std::string aroundPageEnds[] = {
        "2;1;4;1386;1301;1;\"a name\nover \"\"three\"\"\r\nlines\"\n",
        "\"1.5\";\"2\";3;\"13\n86\";1302;1;x\n",
        "3;2;5;1386\n",
        "\n\n   \r\n\r\r\n",
        "4;1;6;1386;1303;0;\"\"\"\"\"\" after\n",
    };
    int kind = 0;
    for (std::size_t end = HugePageBytes; end <= HugePagesFrom + 2 * HugePageBytes; end += HugePageBytes) {
        while (text.size() + 40 < end - 20) plain();
        // The record runs over the page end.
        text += aroundPageEnds[kind++ % std::size(aroundPageEnds)];
        ++line;
    }
    while (text.size() < HugePagesFrom + 2 * HugePageBytes + 1000) plain();
    const std::vector<std::pair<int, int>> roles = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}};
    const auto cases = [](const RunState& state) {
        std::vector<std::array<double, 6>> out;
        for (const CaseRecord& c : state.records)
            out.push_back({c.weight, double(c.stratum), double(c.cluster), double(c.interviewDate), double(c.dob), double(c.outcome)});
        return out;
    };
    struct Row {
        const char* label;
        std::string tail;  // after the text
    } rows[] = {
        {"whole", ""},
        {"a quote open to the end", "1;2;3;\"1386;1300;1\n1;2;3;1386;1300;1\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ScratchDir dir;
        const std::string bytes = text + row.tail;
        const std::string path = dir.write("large.csv", bytes);
        std::optional<RunState> inMemory, read;
        std::string inMemoryError, readError;
        try {
            inMemory = readBytes(bytes, roles);
        } catch (const ReadError& e) {
            inMemoryError = e.reason();
        }
        try {
            read = readFile(path, birthRoles());
        } catch (const ReadError& e) {
            readError = e.reason();
        }
        EXPECT_EQ(readError, inMemoryError);
        ASSERT_EQ(read.has_value(), row.tail.empty());
        if (!read) continue;
        EXPECT_GT(read->records.size(), 300000u);
        EXPECT_EQ(cases(*read), cases(*inMemory));
        EXPECT_EQ(read->messageList, inMemory->messageList);
        EXPECT_EQ(read->diagnostics.casesRead, inMemory->diagnostics.casesRead);
    }
}

// A run that knows its roles reads a UTF-8 file once, in pieces, its header in the initial pass
// and the rest in the data pass; an open from the window holds its text. Both must find the same
// variables (once the cases are read), cases, messages and refusals, whatever the encoding, the
// line ends, or where the file goes wrong; each road's progress goes forward to its total.
TEST(CsvReader, ARunThatKnowsItsRolesReadsAsAnOpenFromTheWindow) {
    const std::string header = "WEIGHT;V022;V021;V008;B3;B5;NAME\n";
    // Over several pieces: quoted fields over lines, blank lines and short lines among the rest.
    std::string large = header;
    for (int i = 0; large.size() < (std::size_t{5} << 19); ++i) {
        large += std::to_string(i % 7 + 1) + ";" + std::to_string(i % 3 + 1) + ";" + std::to_string(i % 40 + 1) + ";1386;" +
                 std::to_string(1300 + i % 80) + ";1;";
        large += i % 37 == 0 ? "\"over\r\ntwo lines\"\n" : i % 53 == 0 ? "w\n\n \r\n" : i % 61 == 0 ? "\n1;2;3\n" : "w\n";
    }
    // Two-byte characters in every line, so that some piece ends inside one.
    std::string accented = header;
    for (int i = 0; accented.size() < (std::size_t{5} << 19); ++i)
        accented += std::to_string(i % 7 + 1) + ";1;" + std::to_string(i % 40 + 1) + ";1386;1300;1;R\xC3\xA9gion " +
                    std::to_string(i) + "\n";
    // Large enough to be split by several threads, piece by piece; of changing lengths, so that
    // some cut falls inside a quoted field over two lines.
    std::string manyOverTwoLines = header;
    for (int i = 0; i < 410'000; ++i)
        manyOverTwoLines += std::to_string(i % 7 + 1) + ";2;3;1386;1300;1;\"two\n" + std::string(static_cast<std::size_t>(i % 13), 'l') + "\"\n";
    struct Row {
        const char* label;
        std::string bytes;
    } rows[] = {
        {"pieces", large},
        {"split by threads, a cut inside a quoted field", manyOverTwoLines},
        {"UTF-8 with its mark, a column of words", "\xEF\xBB\xBF" + header + "1;2;3;1386;1300;1;R\xC3\xA9gion\n"},
        {"Windows-1252", header + "1;2;3;1386;1300;1;R\xE9gion\n"},
        {"UTF-16", utf16(u"WEIGHT;V022;V021;V008;B3;B5;NAME\r\n1;2;3;1386;1300;1;x\r\n", false)},
        {"blank lines before the header, lone CRs", "\r\n  \r\"WEIGHT\";V022;V021;V008;B3;B5;\"NA\rME\"\r1;2;3;1386;1300;1;\r"},
        {"a NUL byte at the end", header + "1;2;3;1386;1300;1;x\n" + std::string(1, '\0')},
        {"a NUL byte before a long line", header + std::string(1, '\0') + "\n" + std::string(MaxCsvLineBytes + 1, '1') + "\n"},
        {"empty", ""},
        {"the byte-order mark alone", "\xEF\xBB\xBF"},
        {"a quote open to the end", large + "1;2;3;\"1386;1300;1;x\n1;2;3;1386;1300;1;x\n"},
        // Found only after the first pieces have become cases.
        {"Windows-1252 after the first pieces", large + "1;2;3;1386;1300;1;R\xE9gion\n"},
        {"a NUL byte after the first pieces", large + "1;2;3;1386;1300;1;x\n" + std::string(1, '\0') + "\n"},
        {"a line too long after the first pieces", large + std::string(MaxCsvLineBytes + 1, '1') + "\n1;2;3;1386;1300;1;x\n"},
        {"a quote open before a NUL byte", large + "1;2;3;\"1386;1300;1;x\n" + std::string(1, '\0')},
        {"characters split between pieces", accented},
    };
    struct Read {
        std::vector<std::tuple<std::string, bool, bool>> variables;
        std::vector<std::array<double, 4>> cases;
        std::vector<std::string> messages;
        std::vector<std::pair<long, long>> progress;
        int counted = 0;
        std::string refused;
        bool operator==(const Read&) const = default;
    };
    const auto read = [](const std::string& path, bool rolesKnown) {
        Read out;
        RunState state;
        state.settings.prepareControlSet();
        state.settings.currentfileName = path;
        RoleVariableNames names{};
        for (const auto& [role, name] : birthRoles()) names[static_cast<std::size_t>(role - 1)] = name;
        // What the window shows; a call without a total only lets it handle its events.
        const auto progress = [&](long done, long total) {
            if (total > 0) out.progress.emplace_back(done, total);
        };
        try {
            SurveyFile file(state, progress, rolesKnown ? &names : nullptr);
            for (const auto& [role, name] : birthRoles())
                state.settings.varTranslation[static_cast<std::size_t>(role - 1)] = kestrum::testing::variableIndex(state, name);
            file.readCases(state, progress);
            for (const FileVariable& v : state.fileVariables) out.variables.emplace_back(v.varName, v.isString, v.holdsNumbers);
        } catch (const ReadError& e) {
            out.refused = e.reason();
        }
        for (const CaseRecord& c : state.records) out.cases.push_back({c.weight, double(c.cluster), double(c.dob), double(c.outcome)});
        out.messages = state.messageList;
        // The roads may meet a refusal in different passes: only one found in the data pass
        // leaves it as the one message. The refusal itself must be the same.
        if (!out.refused.empty() && out.messages == std::vector<std::string>{path + ": " + out.refused}) out.messages.clear();
        out.counted = state.diagnostics.casesRead;
        return out;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ScratchDir dir;
        const std::string path = dir.write("survey.csv", row.bytes);
        Read window = read(path, false);
        Read run = read(path, true);
        for (const Read* r : {&window, &run}) {
            SCOPED_TRACE(r == &run ? "run" : "window");
            for (std::size_t i = 0; i < r->progress.size(); ++i) {
                const auto [done, total] = r->progress[i];
                EXPECT_TRUE(done > 0 && done <= total) << done << " of " << total;
                if (i > 0 && r->progress[i - 1].second == total) {
                    EXPECT_GT(done, r->progress[i - 1].first);
                }
            }
        }
        // The run knows the total of its one pass only as foretold by its first piece.
        run.progress.clear();
        window.progress.clear();
        EXPECT_TRUE(run == window) << "refused: " << run.refused << " | " << window.refused << "; cases " << run.cases.size()
                                   << " | " << window.cases.size() << "; messages " << run.messages.size() << " | "
                                   << window.messages.size() << "; variables " << run.variables.size() << " | "
                                   << window.variables.size();
    }
}

// A large file's records are split by several threads, each splitting a piece of the text cut
// at a line end, while the data pass keeps the cases in order. The cases, messages (with their
// lines), variables and refusals must be those of one split of the whole text in memory,
// wherever a cut falls; one inside a quoted field over two lines makes the file read again.
TEST(CsvReader, ALargeFileSplitInPiecesReadsAsOneSplitOfTheWholeText) {
    const std::string header = "WEIGHT;V022;V021;V008;B3;B5;NAME;LATE;WORDS\n";
    const auto plain = [](int i) {
        return std::to_string(i % 7 + 1) + ";" + std::to_string(i % 3 + 1) + ";" + std::to_string(i % 40 + 1) + ";1386;" +
               std::to_string(1300 + i % 80) + ";1;w;;\n";
    };
    const auto many = [&header](int records, const auto& line) {
        std::string text = header;
        for (int i = 0; i < records; ++i) text += line(i);
        return text;
    };
    // Quoted fields on one line, some put together from doubled quotes, values no case can use
    // (named in their messages as written), blank and short lines; and a column whose numbers
    // and one whose words come only near the end.
    const auto mixed = [&plain](int i) -> std::string {
        if (i % 997 == 0) return "\"7\";2;\"3\"\"x\";1386;1300;1;\"a;b\";;\n\n  \n1;2\n";
        if (i % 1009 == 0) return "1\"\"\"1\";2;3;1386;1300;1;w;;\n";
        if (i > 400'000) return "1;2;3;1386;1301;1;w;5;x\n";
        return plain(i);
    };
    // Of changing lengths, so that some cut falls inside a quoted field.
    const auto overTwoLines = [](int i) {
        return std::to_string(i % 7 + 1) + ";2;3;1386;1300;1;\"two\n" + std::string(static_cast<std::size_t>(i % 13), 'l') + "\";;\n";
    };
    struct Row {
        const char* label;
        std::string bytes;
    } rows[] = {
        {"two threads", many(160'000, plain)},
        {"three threads, quotes, errors and late columns", many(410'000, mixed)},
        {"every record with a field over two lines", many(410'000, overTwoLines)},
        {"a quote open to the end", many(410'000, plain) + "1;2;3;\"1386;1300;1;x\n1;2;3;1386;1300;1;x\n"},
        {"a line too long near the end", many(410'000, plain) + std::string(MaxCsvLineBytes + 1, '1') + "\n1;2\n"},
        {"a NUL byte near the end", many(410'000, plain) + "1;2;3;1386;1300;1;x\n" + std::string(1, '\0') + "\n"},
    };
    struct Read {
        std::vector<std::tuple<std::string, bool, bool>> variables;
        std::vector<std::array<double, 6>> cases;
        std::vector<std::string> messages;
        int counted = 0;
        std::string refused;
        bool operator==(const Read&) const = default;
    };
    const auto outcome = [](const RunState& state, Read& out) {
        for (const FileVariable& v : state.fileVariables) out.variables.emplace_back(v.varName, v.isString, v.holdsNumbers);
        for (const CaseRecord& c : state.records)
            out.cases.push_back({c.weight, double(c.stratum), double(c.cluster), double(c.interviewDate), double(c.dob),
                                 double(c.outcome)});
        out.messages = state.messageList;
        out.counted = state.diagnostics.casesRead;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Read whole;
        try {
            outcome(readBytes(row.bytes, {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}}), whole);
        } catch (const ReadError& e) {
            whole.refused = e.reason();
        }
        if (whole.refused.empty()) {
            EXPECT_GE(whole.cases.size(), 160'000u);
        }
        ScratchDir dir;
        const std::string path = dir.write("survey.csv", row.bytes);
        // A run that knows its roles reads the file once; a data pass apart from the initial
        // pass reads the text in pieces again.
        for (const bool rolesKnown : {true, false}) {
            SCOPED_TRACE(rolesKnown ? "run" : "data pass apart");
            Read pieces;
            try {
                if (rolesKnown) {
                    RunState state;
                    state.settings.prepareControlSet();
                    state.settings.currentfileName = path;
                    RoleVariableNames names{};
                    for (const auto& [role, name] : birthRoles()) names[static_cast<std::size_t>(role - 1)] = name;
                    SurveyFile file(state, {}, &names);
                    for (const auto& [role, name] : birthRoles())
                        state.settings.varTranslation[static_cast<std::size_t>(role - 1)] = kestrum::testing::variableIndex(state, name);
                    file.readCases(state, {});
                    outcome(state, pieces);
                } else {
                    outcome(readFile(path, birthRoles()), pieces);
                }
            } catch (const ReadError& e) {
                pieces.refused = e.reason();
            }
            EXPECT_EQ(pieces.refused, whole.refused);
            EXPECT_EQ(pieces.variables, whole.variables);
            EXPECT_EQ(pieces.messages, whole.messages);
            EXPECT_EQ(pieces.counted, whole.counted);
            EXPECT_TRUE(pieces.cases == whole.cases) << pieces.cases.size() << " cases against " << whole.cases.size();
        }
    }
}

// The cases that pass every check are checked and made records by the threads that split the
// text; every other one goes to the data pass as before. A read in pieces must give what the text
// read whole by one splitter gives, which takes every case through the data pass: each field of
// each record, the side values kept beside the records, every count, message and cluster.
TEST(CsvReader, CasesCheckedBesideTheSplitReadAsCasesCheckedOneByOne) {
    const std::vector<std::string>& columns = columnsOfEveryKindOfCase();
    std::string header;
    for (const std::string& column : columns) header += (header.empty() ? "" : ";") + column;
    header += "\n";
    const std::vector<std::string>& kinds = everyKindOfCase();
    // Most cases plain; every other kind once in a while, so that the pieces hold some of each.
    const auto survey = [&](const std::string& plainFactor, int records) {
        std::string text = header;
        for (int i = 0; i < records; ++i) {
            const std::size_t kind = i % 5 != 0 ? 0 : static_cast<std::size_t>(i / 5) % kinds.size();
            std::string line = kinds[kind];
            if (const std::size_t c = line.find('C'); c != std::string::npos) line.replace(c, 1, std::to_string(i % 50 + 1));
            if (kind == 0) line.replace(line.rfind(';') + 1, std::string::npos, plainFactor);
            text += line + "\n";
        }
        return text;
    };
    const RoleNames birthsAndAges = {{1, "WEIGHT"}, {2, "V022"}, {3, "V021"}, {4, "V008"},
                                     {5, "B3"},     {6, "B5"},   {7, "B7"},   {8, "B8"}};
    RoleNames withFactor = birthsAndAges;
    withFactor.push_back({15, "HV270"});
    struct Row {
        const char* label;
        std::string bytes;
        RoleNames roles;
    } rows[] = {
        {"group codes, a few score-like values", survey("4", 160'000), withFactor},
        {"wealth scores among the codes", survey("0.25", 160'000), withFactor},
        {"no factor", survey("4", 160'000), birthsAndAges},
    };
    const auto outcome = everythingRead;
    ScratchDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::vector<std::pair<int, int>> indexes;
        for (const auto& [role, name] : row.roles)
            indexes.push_back({role, static_cast<int>(std::find(columns.begin(), columns.end(), name) - columns.begin())});
        const std::vector<std::string> whole = outcome(readBytes(row.bytes, indexes));
        const std::string path = dir.write("survey.csv", row.bytes);
        const std::vector<std::string> pieces = outcome(readFile(path, row.roles, "HV270"));
        ASSERT_EQ(pieces.size(), whole.size());
        for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(pieces[i], whole[i]) << "line " << i;
        EXPECT_GT(whole.size(), 100'000u);
    }
}

// A data pass stopped from outside (its progress throws) while the records are still being split
// ahead of it stops the split too and says why; a check of the text that fails later in the file
// still comes first, as when the text is checked whole before any case.
TEST(CsvReader, ARunStoppedWhileItsCasesAreReadStopsTheSplit) {
    const std::string header = "WEIGHT;V022;V021;V008;B3;B5;NAME\n";
    std::string large = header;
    for (int i = 0; large.size() < (std::size_t{5} << 19); ++i)
        large += std::to_string(i % 7 + 1) + ";1;" + std::to_string(i % 40 + 1) + ";1386;1300;1;w\n";
    struct Stopped {};
    // The NUL byte in the file's second piece: the split may have met it before the stop.
    std::string nulSoon = large;
    const std::size_t nulAt = nulSoon.find('\n', (std::size_t{1} << 20) + 4096) + 1;
    nulSoon.insert(nulAt, std::string(1, '\0') + "\n");
    // Stopped a few hundred cases before that line: a report comes every 256 cases.
    const int beforeNul = static_cast<int>(std::count(nulSoon.begin(), nulSoon.begin() + static_cast<std::ptrdiff_t>(nulAt), '\n'));
    // A NUL byte some 600 KB past the stop: past the records split ahead, within the pieces read
    // ahead of them.
    std::string nulFar = large;
    const std::size_t farAt = nulFar.find('\n', (std::size_t{17} << 17)) + 1;
    nulFar.insert(farAt, std::string(1, '\0') + "\n");
    const int beforeFar = static_cast<int>(std::count(nulFar.begin(), nulFar.begin() + static_cast<std::ptrdiff_t>(farAt), '\n'));
    const int linesIn600K = static_cast<int>((std::size_t{600} << 10) / (large.size() / static_cast<std::size_t>(std::count(large.begin(), large.end(), '\n'))));
    // Large enough to be split by several threads, piece by piece.
    std::string inPieces = header;
    for (int i = 0; i < 410'000; ++i) inPieces += std::to_string(i % 7 + 1) + ";1;" + std::to_string(i % 40 + 1) + ";1386;1300;1;w\n";
    const struct {
        const char* label;
        std::string bytes;
        int stopAt;  // the progress report that stops the run
        bool refusedAsText;
    } rows[] = {
        {"stopped", large, 3, false},
        {"stopped before a NUL byte", large + std::string(1, '\0') + "\n", 3, true},
        {"stopped where the split may have met a NUL byte", nulSoon, beforeNul / 256 - 2, true},
        {"stopped where the pieces read ahead may hold a NUL byte", nulFar, (beforeFar - linesIn600K) / 256, true},
        {"stopped while threads split pieces", inPieces, 3, false},
        {"stopped while threads split pieces before a NUL byte", inPieces + std::string(1, '\0') + "\n", 3, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        ScratchDir dir;
        const std::string path = dir.write("survey.csv", row.bytes);
        RunState state;
        state.settings.prepareControlSet();
        state.settings.currentfileName = path;
        RoleVariableNames names{};
        for (const auto& [role, name] : birthRoles()) names[static_cast<std::size_t>(role - 1)] = name;
        int reports = 0;
        const auto progress = [&](long, long total) {
            if (total > 0 && ++reports == row.stopAt) throw Stopped{};
        };
        bool stopped = false;
        std::string refused;
        try {
            SurveyFile file(state, progress, &names);
            for (const auto& [role, name] : birthRoles())
                state.settings.varTranslation[static_cast<std::size_t>(role - 1)] = kestrum::testing::variableIndex(state, name);
            file.readCases(state, progress);
        } catch (const Stopped&) {
            stopped = true;
        } catch (const ReadError& e) {
            refused = e.reason();
        }
        if (row.refusedAsText) {
            EXPECT_NE(refused.find("not a text file"), std::string::npos) << refused;
        } else {
            EXPECT_TRUE(stopped) << refused;
        }
    }
}

TEST(CsvReader, FactorValueListFromTheLabelFile) {
    // factor values of the accepted cases run up to 4 (the rejected case's 9 does not count).
    const std::string data =
        "WEIGHT;V022;V021;V008;B3;B5;SEX\n"
        "1;1;1;1386;1300;1;1\n1;1;1;1386;1300;1;4\n0;1;1;1386;1300;1;9\n1;1;1;1386;1300;1;3\n";
    const std::string noneAccepted = "WEIGHT;V022;V021;V008;B3;B5;SEX\n0;1;1;1386;1300;1;2\n";
    const std::vector<std::string> numbers = {"1", "2", "3", "4"};
    struct Row {
        const char* label;
        std::string csv;
        std::string lbl;  // empty: no label file
        std::string sectionName;  // subGroupVarName set by the dialog; empty: the variable's name
        std::vector<std::string> labels;
        std::string factorLabel;  // empty: not set, as without a label file
    } rows[] = {
        {"keys 1 and 3 of the factor's section", data,
         "[Other]\n1=wrong\n[sex]\nLabel=Sex of child\n1=Male\n3 = \"Third\" \n", "", {"Male", "2", "Third", "4"}, "Sex of child"},
        {"section named by the settings", data, "[SEX]\n2=Girl\n[B4]\n2=Female\nLabel=B4 sex\n", "b4",
         {"1", "Female", "3", "4"}, "B4 sex"},
        // Without a label the factor's name is its label, never a placeholder.
        {"no section of the factor", data, "[REGION]\nLabel=Region\n1=North\n", "", numbers, "SEX"},
        {"a section without a label", data, "[SEX]\n1=Male\n", "", {"Male", "2", "3", "4"}, "SEX"},
        {"no label file", data, "", "", numbers, ""},
        {"UTF-16 label file", data, utf16(u"[SEX]\r\nLabel=Sexe\r\n1=Gar\u00E7on\r\n", false), "", {"Gar\xC3\xA7on", "2", "3", "4"}, "Sexe"},
        {"no accepted case", noneAccepted, "[SEX]\n1=Male\n", "", {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ScratchDir dir;
        const std::string path = dir.write("survey.csv", row.csv);
        if (!row.lbl.empty()) dir.write("survey.lbl", row.lbl);
        RoleNames roles = birthRoles();
        roles.push_back({15, "SEX"});
        const RunState state = readFile(path, roles, row.sectionName);
        const RunSettings& cs = state.settings;
        EXPECT_EQ(cs.maxValueLabels, static_cast<int>(row.labels.size()));
        std::vector<std::string> labels;
        for (std::size_t i = 0; i < cs.thisValueList.size(); ++i) {
            const ValueListEntry& e = cs.thisValueList[i];
            labels.push_back(e.valueLabel);
            EXPECT_EQ(e.value, static_cast<int>(i) + 1);
            EXPECT_EQ(e.valueString, std::to_string(i + 1));
            EXPECT_FALSE(e.missingVal);
        }
        EXPECT_EQ(labels, row.labels);
        EXPECT_EQ(cs.subGroupVarLabel, row.factorLabel);
    }
}

TEST(CsvReader, FactorCodesBeyondAnyGroupingAreMessagesOfTheirCases) {
    // Every code up to the largest is a group of the results, so a whole-numbered factor value
    // past 255 is no group: a message of its case, never the number of groups (one such record
    // of 2,216 once took 3 GB and was refused as a whole). A factor without any code inside the
    // groups (an identifier, a date) is refused by name and range. Negative whole values make
    // it a score.
    struct Row {
        const char* label;
        std::vector<const char*> values;
        const char* refusal;  // part of the reason; empty: accepted
        int groups, messages;
        bool scores;
    } rows[] = {
        {"an identifier", {"2000000000"}, "the factor CASEID has the values 2000000000 to 2000000000", 0, 0, false},
        {"dates as codes", {"787", "1207", "0", "950"},
         "the factor CASEID has the values 787 to 1207; a grouping factor has codes 1 to 255", 0, 0, false},
        {"256 codes", {"3", "256"}, "", 3, 1, false},
        {"255 codes", {"3", "255"}, "", 255, 0, false},
        {"one damaged code among many", {"1", "2", "20000", "3", "999999"}, "", 3, 2, false},
        {"whole scores with a negative one", {"354220", "-128996"}, "", 0, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ScratchDir dir;
        std::string csv = "WEIGHT;V022;V021;V008;B3;B5;CASEID\n";
        for (const char* v : row.values) csv += std::string("1;1;1;1386;1300;1;") + v + "\n";
        const std::string path = dir.write("id_as_factor.csv", csv);
        RoleNames roles = birthRoles();
        roles.push_back({15, "CASEID"});
        if (*row.refusal) {
            try {
                readFile(path, roles);
                FAIL() << "the read was accepted";
            } catch (const FactorRefused& e) {
                EXPECT_EQ(e.file(), path);
                EXPECT_NE(e.reason().find(row.refusal), std::string::npos) << e.reason();
            }
            EXPECT_EQ(readFile(path, birthRoles()).records.size(), row.values.size());
            continue;
        }
        const RunState state = readFile(path, roles);
        EXPECT_EQ(state.records.size(), row.values.size());
        EXPECT_EQ(state.settings.maxValueLabels, row.groups);
        EXPECT_EQ(state.diagnostics.decimalWealth, row.scores);
        EXPECT_EQ(state.diagnostics.missing, row.messages);
        EXPECT_EQ(state.diagnostics.numMissingsFound[14], row.messages);
    }
}

TEST(CsvReader, OneDamagedFactorValueIsAnErrorOfItsLine) {
    // The sex of the child with one value of -20000: the factor stays the sex (labels 1 and 2),
    // and the line is an error, not the start of generated wealth quintiles.
    ScratchDir dir;
    std::string csv = "WEIGHT;V022;V021;V008;B3;B5;B4\n";
    for (int i = 0; i < 12; ++i) csv += std::string("1;1;1;1386;1300;1;") + (i == 2 ? "-20000" : i % 2 ? "2" : "1") + "\n";
    const std::string path = dir.write("sex.csv", csv);
    RoleNames roles = birthRoles();
    roles.push_back({15, "B4"});
    const RunState state = readFile(path, roles);
    EXPECT_FALSE(state.diagnostics.decimalWealth);
    EXPECT_EQ(state.settings.maxValueLabels, 2);
    EXPECT_EQ(state.records.size(), 11u);
    EXPECT_EQ(state.messageList,
              std::vector<std::string>{"Line 4 of the file: B4 = -20000 is no group code, and the factor holds group codes"});
    EXPECT_EQ(state.diagnostics.errorsFound, 1);
}

TEST(CsvReader, NoFactorMappedLeavesNoValueList) {
    const RunState state = readFile(fixture("csv_comma_decimal_point.csv"), birthRoles());
    EXPECT_EQ(state.settings.maxValueLabels, 0);
    EXPECT_TRUE(state.settings.thisValueList.empty());
}

TEST(LabelFile, IniRules) {
    const IniFile ini = IniFile::parse(
        "; comment\r\n[Sex]\r\n  Label =  Sex of child  \r\n1='Boy'\r\n1=Second\r\n;2=Commented\r\n"
        "[sex]\r\n3=From a repeated section\r\n[ Region ]\r\nlabel=\"Region\"\r\n");
    struct Row {
        const char* section;
        const char* key;
        std::optional<std::string> value;
    } rows[] = {
        {"SEX", "label", "Sex of child"}, {"sex", "1", "Boy"},      {"Sex", "2", std::nullopt},
        {"Sex", "3", std::nullopt},       {"region", "LABEL", "Region"}, {"absent", "Label", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.section) + "/" + row.key);
        EXPECT_EQ(ini.value(row.section, row.key), row.value);
    }
}

TEST(CsvReader, ModelBirthsFile) {
    const auto path = kestrum::testing::sharedDir() / "data/external/dhs-model/zzbr62fl_core.csv";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not here";
    const RunState state = readFile(path.string(), {{1, "v005"}, {2, "v022"}, {3, "v021"}, {4, "v008"}, {5, "b3"},
                                                    {6, "b5_code"}, {7, "b7"}, {15, "b4_code"}});
    const FileDiagnostics& dg = state.diagnostics;
    EXPECT_EQ(state.fileVariables.size(), 48u);
    EXPECT_EQ(state.records.size(), 23666u);
    EXPECT_EQ(dg.casesRead, 23666);
    EXPECT_EQ(dg.numCases, 23666);
    EXPECT_EQ(state.clusterStrata.numClusters, 217);
    EXPECT_EQ(state.clusterStrata.numStrata, 27);
    EXPECT_EQ(dg.firstSurveyDate, 1386);
    EXPECT_EQ(dg.lastSurveyDate, 1390);
    EXPECT_EQ(dg.numDeaths, 4778);
    EXPECT_EQ(dg.errorsFound, 0);
    EXPECT_EQ(dg.missing, 0);
    EXPECT_TRUE(state.messageList.empty());
    // First line of the file: weights carry six implied decimals and are taken unchanged.
    const CaseRecord& first = state.records.front();
    EXPECT_EQ(first.weight, 1057703);
    EXPECT_EQ(first.stratum, 26);
    EXPECT_EQ(first.cluster, 1);
    EXPECT_EQ(first.dob, 1381);
    EXPECT_EQ(first.outcome, 1);
    EXPECT_EQ(first.ageDeath, -99);
    EXPECT_EQ(first.factor, 2);
    EXPECT_EQ(state.settings.maxValueLabels, 2);
}
