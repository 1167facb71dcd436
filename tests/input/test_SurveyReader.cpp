// The read of a whole file whatever its format: the reader chosen by what the file holds, and the
// refusals that leave no data behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include "core/HugePages.h"
#include "input/InputText.h"
#include "reader_helpers.h"

using namespace kestrum;
using namespace kestrum::testing;

namespace {

const char* const kBirthsCsv =
    "WEIGHT,V022,V021,V008,B3,B5\n"
    "1.5,1,1,1386,1300,1\n"
    "2,1,2,1386,1310,1\n";

std::string writeWorkbook(const std::string& path) {
    lxw_workbook* wb = workbook_new(path.c_str());
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    const char* names[] = {"WEIGHT", "V022", "V021", "V008", "B3", "B5"};
    const double values[] = {1.5, 1, 1, 1386, 1300, 1};
    for (int c = 0; c < 6; ++c) {
        worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), names[c], nullptr);
        worksheet_write_number(ws, 1, static_cast<lxw_col_t>(c), values[c], nullptr);
    }
    EXPECT_EQ(workbook_close(wb), LXW_NO_ERROR);
    return path;
}

}  // namespace

TEST(SurveyReader, TheFileDecidesItsReader) {
    ScratchDir dir;
    struct Row {
        const char* label;
        std::string path;
        std::size_t records;
    } rows[] = {
        {"a workbook saved as .csv", writeWorkbook(dir.file("book.csv")), 1},
        {"text with an unknown extension", dir.write("births.dat", kBirthsCsv), 2},
        {"text named .txt", dir.write("births.txt", kBirthsCsv), 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const RunState state = readFile(row.path, birthRoles());
        EXPECT_EQ(state.records.size(), row.records);
        EXPECT_EQ(state.records.at(0).weight, 1.5);
    }
    EXPECT_EQ(input::fileKindOf(dir.file("missing.sav"), SpssInput), SpssInput);
}

TEST(SurveyReader, NoKindOfAnalysisIsRefused) {
    ScratchDir dir;
    RunState state;
    state.settings.prepareControlSet();
    state.settings.currentfileName = dir.write("births.csv", kBirthsCsv);
    input::readFileVariables(state);
    state.records.push_back(CaseRecord());  // from an earlier file
    state.settings.varTranslation[roleWeight] = 0;
    state.settings.varTranslation[roleCluster] = 2;
    try {
        input::readDataFile(state);
        FAIL() << "a read with no analysis kind must be refused";
    } catch (const input::ReadError& e) {
        EXPECT_EQ(e.file(), state.settings.currentfileName);
        EXPECT_NE(e.reason().find("date of birth"), std::string::npos);
    }
    EXPECT_TRUE(state.records.empty());
}

TEST(SurveyReader, AnUnusableNameIsAReadError) {
    RunState state;
    state.settings.currentfileName = "/tmp/what?.csv";
    EXPECT_THROW(input::readFileVariables(state), input::ReadError);
    EXPECT_TRUE(state.fileVariables.empty());
}

// A folder's seek size was taken for a file size: "std::bad_alloc" instead of a reason.
TEST(SurveyReader, AFolderIsNoDataFile) {
    ScratchDir dir;
    for (const char* name : {"survey.csv", "survey.sav", "survey.xlsx", "survey.xls", "survey"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        std::filesystem::create_directory(path);
        RunState state;
        state.settings.prepareControlSet();
        state.settings.currentfileName = path;
        try {
            input::readFileVariables(state);
            FAIL() << "a folder was read";
        } catch (const input::ReadError& e) {
            EXPECT_EQ(std::string(e.what()), path + " is a folder, not a data file");
        }
        state.settings.varTranslation[roleBirthDate] = 0;
        EXPECT_THROW(input::readDataFile(state), input::ReadError);
        EXPECT_THROW(input::loadFileBytes(path), input::ReadError);
    }
}

// A FIFO without a writer blocked the read for ever, and a device was read as an empty file.
TEST(SurveyReader, NothingButARegularFileIsRead) {
    ScratchDir dir;
    std::vector<std::string> paths = {"/dev/zero", "/dev/urandom", "/dev/null"};
    for (const char* name : {"fifo.csv", "fifo.sav", "fifo.xlsx"}) {
        ASSERT_EQ(::mkfifo(dir.file(name).c_str(), 0600), 0) << name;
        paths.push_back(dir.file(name));
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        RunState state;
        state.settings.prepareControlSet();
        state.settings.currentfileName = path;
        try {
            input::readFileVariables(state);
            FAIL() << "read";
        } catch (const input::ReadError& e) {
            EXPECT_EQ(std::string(e.what()), path + " is not a regular file");
        }
        state.settings.varTranslation[roleBirthDate] = 0;
        EXPECT_THROW(input::readDataFile(state), input::ReadError);
        EXPECT_THROW(input::loadFileBytes(path), input::ReadError);
        EXPECT_THROW(input::FileBytes::ofFile(path), input::ReadError);
    }
    // A link to a regular file is that file.
    const std::string link = dir.file("link.csv");
    std::filesystem::create_symlink(dir.write("births.csv", kBirthsCsv), link);
    EXPECT_EQ(readFile(link, birthRoles()).records.size(), 2u);
}

TEST(SurveyReader, AFileTextIsItsDecodedBytesWhetherReadOrHeld) {
    ScratchDir dir;
    struct Row {
        const char* label;
        std::string bytes;
    };
    const std::vector<Row> rows = {
        {"utf-8", "WEIGHT,NAME\n1,K\xC3\xA9ra\n"},
        {"utf-8 mark", "\xEF\xBB\xBFWEIGHT\n1\n"},
        {"utf-16le mark", std::string("\xFF\xFEW\0\n\0", 6)},
        {"utf-16be mark", std::string("\xFE\xFF\0W\0\n", 6)},
        {"windows-1252", "NAME\nK\xE9ra \x80\n"},
        {"short", "A"},
        {"empty", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string expected = input::toUtf8Text(row.bytes);
        const input::FileText read(input::FileBytes::ofFile(dir.write("t.csv", row.bytes)));
        EXPECT_EQ(read.view(), expected);
        // Moved, a text keeps its bytes, also when they are short enough to live in the string.
        input::FileText held(input::FileBytes::held(row.bytes));
        const input::FileText moved = std::move(held);
        EXPECT_EQ(moved.view(), expected);
        input::FileText assigned;
        assigned = input::FileText(input::FileBytes::ofFile(dir.file("t.csv")));
        EXPECT_EQ(assigned.view(), expected);
    }
    EXPECT_THROW(input::FileBytes::ofFile(dir.file("missing.csv")), input::ReadError);
}

// Another program may shorten or rewrite a data file while it is open here. The bytes once read
// must stay as they were read: a mapped file lost its pages, and reading them ended the program.
TEST(SurveyReader, AFileShortenedAfterItWasReadKeepsItsBytes) {
    ScratchDir dir;
    const std::string bytes = "WEIGHT,NAME\n" + std::string(3 << 20, '1') + "\n";
    const std::string path = dir.write("shortened.csv", bytes);
    const input::FileBytes file = input::FileBytes::ofFile(path);
    std::filesystem::resize_file(path, 0);
    EXPECT_EQ(file.view().size(), bytes.size());
    EXPECT_TRUE(file.view() == bytes);
}

// A file read in pieces that another program shortens meanwhile must fail its read: ending
// quietly at the new end would leave the cases after it out of every estimate.
TEST(SurveyReader, AFileShortenedWhileReadInPiecesIsAReadError) {
    ScratchDir dir;
    const std::string bytes = "WEIGHT,NAME\n" + std::string(3 << 20, '1') + "\n";
    const std::string path = dir.write("shortened.csv", bytes);
    std::unique_ptr<input::FileByteSource> file = input::FileByteSource::open(path, bytes.size());
    ASSERT_TRUE(file);
    std::vector<char> piece(1 << 20);
    ASSERT_EQ(file->read(piece.data(), piece.size()), piece.size());
    std::filesystem::resize_file(path, 2 << 20);
    ASSERT_EQ(file->read(piece.data(), piece.size()), piece.size());
    try {
        file->read(piece.data(), piece.size());
        FAIL() << "a file that ends before its size was read as if whole";
    } catch (const input::ReadError& e) {
        EXPECT_EQ(e.file(), path);
        EXPECT_NE(std::string(e.what()).find("became shorter while it was read"), std::string::npos) << e.what();
    }
}

// A reader gives back the text it has passed, so that a large file is not held whole beside its
// records. The pages given back must be free, the bytes after them unchanged, and a late read
// of a byte given back must end the program rather than read zeros into a case.
TEST(SurveyReader, BytesGivenBackAreFreedAndOutOfReach) {
    ScratchDir dir;
    constexpr std::size_t page = HugePageBytes;
    std::string bytes(HugePagesFrom + page + 12345, 'x');
    for (std::size_t i = 0; i < bytes.size(); i += 4093) bytes[i] = static_cast<char>('a' + i % 26);
    const std::string path = dir.write("large.csv", bytes);
    // Whether each small page of [from, from + length) of the text is in memory.
    const auto resident = [](const char* from, std::size_t length) {
        const long small = ::sysconf(_SC_PAGESIZE);
        std::vector<unsigned char> in((length + small - 1) / small);
        EXPECT_EQ(::mincore(const_cast<char*>(from), length, in.data()), 0);
        return in;
    };
    struct Row {
        const char* label;
        std::vector<std::size_t> offsets;  // given back in turn
        std::size_t freed;                 // the bytes at the start that are given back
    } rows[] = {
        {"nothing", {0}, 0},
        {"less than a huge page", {1, page - 1}, 0},
        {"one huge page", {page}, page},
        {"between huge pages", {page + 1, 3 * page - 1}, 2 * page},
        {"an offset before the last changes nothing", {3 * page, page}, 3 * page},
        {"the whole text: the last part page stays", {bytes.size(), bytes.size() + 1}, bytes.size() / page * page},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        input::FileText text(input::FileBytes::ofFile(path));
        const std::string_view view = text.view();
        ASSERT_EQ(view.size(), bytes.size());
        for (std::size_t offset : row.offsets) text.giveBackBefore(offset);
        for (unsigned char in : resident(view.data(), row.freed)) ASSERT_EQ(in & 1, 0);
        EXPECT_TRUE(view.substr(row.freed) == std::string_view(bytes).substr(row.freed));
    }
    input::FileText text(input::FileBytes::ofFile(path));
    text.giveBackBefore(2 * page);
    const char* const passed = text.view().data() + page + 7;
    EXPECT_DEATH({ std::printf("%c\n", *static_cast<const volatile char*>(passed)); }, "");
    // Bytes on the heap and held bytes are kept as they are.
    const std::string small(4 << 10, 's');
    input::FileText onHeap(input::FileBytes::ofFile(dir.write("small.csv", small)));
    input::FileText held(input::FileBytes::held(bytes));
    onHeap.giveBackBefore(small.size());
    held.giveBackBefore(bytes.size());
    EXPECT_EQ(onHeap.view(), small);
    EXPECT_TRUE(held.view() == bytes);
}

TEST(SurveyReader, ValidUtf8IsJudgedWhereverABadByteFalls) {
    // Each sequence after runs of ASCII of every length around the eight-byte steps.
    struct Row {
        const char* label;
        std::string sequence;
        bool valid;
    };
    const std::vector<Row> rows = {
        {"two bytes", "\xC3\xA9", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"lone continuation", "\x80", false},
        {"cut at the end", "\xE2\x82", false},
        {"overlong", "\xC0\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"windows-1252", "\xE9t\xE9", false},
    };
    for (const Row& row : rows)
        for (std::size_t before = 0; before <= 17; ++before)
            for (std::size_t after : {std::size_t{0}, std::size_t{9}}) {
                SCOPED_TRACE(std::string(row.label) + " after " + std::to_string(before) + ", then " +
                             std::to_string(after));
                const std::string text = std::string(before, 'a') + row.sequence + std::string(after, 'z');
                EXPECT_EQ(input::isValidUtf8(text), row.valid);
            }
    EXPECT_TRUE(input::isValidUtf8(std::string(1000, 'x')));
}

// A file's text is judged piece by piece as it is read; a character cut by a piece end must be
// judged as the whole text would judge it, wherever the ends fall (here two of them).
TEST(SurveyReader, Utf8InPiecesIsJudgedAsTheWholeText) {
    const std::string texts[] = {
        "plain",
        "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z",  // two, three and four bytes
        "\xC3",                                  // cut at the end
        "\xE2\x82",
        "\xF0\x9F\x98",
        "\xE2\x82\xAC\x80",                      // a continuation too many
        "\xC3\x28",                              // a character broken by ASCII
        "\xE0\x80\x80",                          // overlong
        "\xED\xA0\x80",                          // surrogate
        "\xF4\x90\x80\x80",                      // past U+10FFFF
        "\xF5\x80\x80\x80",                      // no lead byte
        "\xE9t\xE9",                              // Windows-1252
        "ab\xC3\xA9\xC3",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text));
        const bool whole = input::isValidUtf8(text);
        for (std::size_t first = 0; first <= text.size(); ++first)
            for (std::size_t second = first; second <= text.size(); ++second) {
                input::Utf8Checker checker;
                checker.feed(std::string_view(text).substr(0, first));
                checker.feed(std::string_view(text).substr(first, second - first));
                checker.feed(std::string_view(text).substr(second));
                EXPECT_EQ(checker.valid(), whole) << "pieces end at " << first << " and " << second;
            }
    }
}

