// The Excel reader: workbooks written by libxlsxwriter (shared and inline strings), hand-made
// XLSX packages with the liberties other writers take (prefixes, absolute targets, rich text,
// sparse and unnumbered cells), a hand-made XLS for freexl, the choice of format by signature,
// case numbers by row, the label file, and refused files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <tuple>

#include <xlsxwriter.h>
#include <malloc.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <zip.h>

#include "input/CasePipeline.h"
#include "input/ExcelReader.h"
#include "input/InputText.h"
#include "input/VariableRoles.h"
#include "input/XmlScanner.h"
#include "reader_helpers.h"

using namespace kestrum;
using namespace kestrum::input;
using kestrum::testing::birthRoles;
using kestrum::testing::columnsOfEveryKindOfCase;
using kestrum::testing::everyKindOfCase;
using kestrum::testing::everythingRead;
using kestrum::testing::readFile;
using kestrum::testing::RoleNames;
using kestrum::testing::ScratchDir;

namespace {

const std::vector<std::string> kBirthNames = {"WEIGHT", "V022", "V021", "V008", "B3", "B5"};

std::vector<std::string> names(const std::vector<FileVariable>& vars) {
    std::vector<std::string> out;
    for (const FileVariable& v : vars) out.push_back(v.varName);
    return out;
}

/// The cells a sink received, by (row, column): numbers as numbers, text as text.
struct Recorded : SheetCellSink {
    std::map<std::pair<int, int>, double> numbers;
    std::map<std::pair<int, int>, std::string> texts;
    void number(int row, int col, double value) override { numbers[{row, col}] = value; }
    void text(int row, int col, std::string_view value) override { texts[{row, col}] = std::string(value); }
};

/// A small birth history written by libxlsxwriter: the header, a complete case in row 1, a
/// case whose weight is the text "NA" and whose stratum is the text " 4 " in row 2, and a
/// second sheet that must not be read. A formatted empty cell below holds no value.
std::string writeBirthWorkbook(const std::string& path, bool constantMemory) {
    lxw_workbook_options options = {};
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Births");
    lxw_worksheet* other = workbook_add_worksheet(wb, "Other");
    lxw_format* bold = workbook_add_format(wb);
    format_set_bold(bold);
    const char* header[] = {" WEIGHT ", "V022", "V021", "V008", "B3", "B5"};
    for (int c = 0; c < 6; ++c) worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), header[c], bold);
    const double row1[] = {1.5, 2, 3, 1386, 1300, 1};
    for (int c = 0; c < 6; ++c) worksheet_write_number(ws, 1, static_cast<lxw_col_t>(c), row1[c], nullptr);
    worksheet_write_string(ws, 2, 0, "NA", nullptr);
    worksheet_write_string(ws, 2, 1, " 4 ", nullptr);
    const double row2[] = {3, 1387, 1290, 0};
    for (int c = 0; c < 4; ++c) worksheet_write_number(ws, 2, static_cast<lxw_col_t>(c + 2), row2[c], nullptr);
    worksheet_write_blank(ws, 5, 0, bold);
    worksheet_write_string(other, 0, 0, "NOT_THIS", nullptr);
    worksheet_write_number(other, 9, 9, 1, nullptr);
    EXPECT_EQ(workbook_close(wb), LXW_NO_ERROR);
    return path;
}

/// Zips parts (name, text) into an XLSX package at path; level 1 deflates a large part fast.
std::string writePackage(const std::string& path, const std::vector<std::pair<std::string, std::string>>& parts,
                         int level = 0) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(z, nullptr);
    for (const auto& [name, text] : parts) {
        zip_source_t* src = zip_source_buffer(z, text.data(), text.size(), 0);
        const zip_int64_t index = zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE);
        EXPECT_GE(index, 0) << name;
        if (level != 0) {
            EXPECT_EQ(zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, static_cast<zip_uint32_t>(level)), 0);
        }
    }
    EXPECT_EQ(zip_close(z), 0);
    return path;
}

const char* kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)";

/// A package as some writers make it: every element with an "x:" prefix, the workbook in a
/// folder of its own, an absolute sheet target with an unusual name, rich-text shared strings
/// with phonetic runs, inline strings, cells without references, sparse cells.
std::vector<std::pair<std::string, std::string>> prefixedPackage() {
    return {
        {"[Content_Types].xml", kContentTypes},
        {"_rels/.rels",
         R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="book/main.xml"/>)"
         R"(</Relationships>)"},
        {"book/main.xml",
         R"(<?xml version="1.0"?><x:workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
         R"(xmlns:rel="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
         R"(<x:sheets><x:sheet name="Data" sheetId="3" rel:id="rIdData"/><x:sheet name="Second" sheetId="1" rel:id="rIdOther"/></x:sheets></x:workbook>)"},
        {"book/_rels/main.xml.rels",
         R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rIdOther" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="sheets/other.xml"/>)"
         R"(<Relationship Id="rIdData" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/book/sheets/births-data.xml"/>)"
         R"(<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="../book/strings.xml"/>)"
         R"(</Relationships>)"},
        {"book/strings.xml",
         R"(<?xml version="1.0"?><x:sst xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
         R"(<x:si><x:t>WEIGHT</x:t></x:si>)"
         R"(<x:si><x:r><x:rPr><x:b/></x:rPr><x:t>V0</x:t></x:r><x:r><x:t>22</x:t></x:r><x:rPh sb="0" eb="1"><x:t>yomi</x:t></x:rPh></x:si>)"
         R"(<x:si><x:t xml:space="preserve">1.25</x:t></x:si>)"
         R"(</x:sst>)"},
        {"book/sheets/births-data.xml",
         R"(<?xml version="1.0"?><x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
         R"(<x:dimension ref="A1:Z99"/><x:sheetData>)"
         // Row 1: names from shared strings, an inline string and a formula string.
         R"(<x:row r="1"><x:c r="A1" t="s"><x:v>0</x:v></x:c><x:c r="B1" t="s"><x:v>1</x:v></x:c>)"
         R"(<x:c r="C1" t="inlineStr"><x:is><x:t>V021</x:t></x:is></x:c><x:c r="D1" t="str"><x:f>"V0"&amp;"08"</x:f><x:v>V008</x:v></x:c>)"
         R"(<x:c r="E1" t="inlineStr"><x:is><x:r><x:t>B</x:t></x:r><x:r><x:t>3</x:t></x:r></x:is></x:c><x:c r="F1" t="inlineStr"><x:is><x:t>B5</x:t></x:is></x:c></x:row>)"
         // Row 2 without references: cells follow one another from column A.
         R"(<x:row><x:c t="s"><x:v>2</x:v></x:c><x:c><x:v>2</x:v></x:c><x:c><x:v>3</x:v></x:c><x:c><x:v>1386</x:v></x:c><x:c><x:v>1.3E3</x:v></x:c><x:c t="b"><x:v>1</x:v></x:c></x:row>)"
         // Row 5, sparse: no stratum, an error value as status, a formatting-only cell.
         R"(<x:row r="5"><x:c r="A5"><x:v>2</x:v></x:c><x:c r="C5"><x:v>7</x:v></x:c><x:c r="D5"><x:v>1386</x:v></x:c>)"
         R"(<x:c r="E5" t="n"><x:v>1301</x:v></x:c><x:c r="F5" t="e"><x:v>#N/A</x:v></x:c><x:c r="G5" s="3"/></x:row>)"
         R"(</x:sheetData></x:worksheet>)"},
        {"book/sheets/other.xml",
         R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
         R"(<row r="1"><c r="A1" t="inlineStr"><is><t>NOT_THIS</t></is></c></row></sheetData></worksheet>)"},
    };
}

// --- a hand-made XLS: BIFF8 records in a compound file -----------------------------------------

void put16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, unsigned v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}
void record(std::string& s, unsigned type, const std::string& body) {
    put16(s, type);
    put16(s, static_cast<unsigned>(body.size()));
    s += body;
}
std::string bof(unsigned kind) {
    std::string b;
    put16(b, 0x0600);
    put16(b, kind);
    put16(b, 0x0DBB);
    put16(b, 0x07CC);
    put32(b, 0);
    put32(b, 6);
    return b;
}
std::string cellHead(unsigned row, unsigned col) {
    std::string b;
    put16(b, row);
    put16(b, col);
    put16(b, 0);  // format 0: not a date
    return b;
}
void number(std::string& s, unsigned row, unsigned col, double v) {
    std::string b = cellHead(row, col);
    unsigned char bytes[8];
    std::memcpy(bytes, &v, 8);
    b.append(reinterpret_cast<char*>(bytes), 8);
    record(s, 0x0203, b);
}
void rkInteger(std::string& s, unsigned row, unsigned col, int v) {
    std::string b = cellHead(row, col);
    put32(b, (static_cast<unsigned>(v) << 2) | 0x02);
    record(s, 0x027E, b);
}
void label(std::string& s, unsigned row, unsigned col, const std::string& latin1) {
    std::string b = cellHead(row, col);
    put16(b, static_cast<unsigned>(latin1.size()));
    b += '\0';  // compressed 8-bit characters
    b += latin1;
    record(s, 0x0204, b);
}
void dimension(std::string& s, unsigned rows, unsigned cols) {
    std::string b;
    put32(b, 0);
    put32(b, rows);
    put16(b, 0);
    put16(b, cols);
    put16(b, 0);
    record(s, 0x0200, b);
}

/// The workbook stream: two sheets, the first with the birth header, a complete case in row 1
/// (numbers and RK integers) and a case whose weight is the text "NA" in row 2.
std::string biffWorkbook() {
    auto sheetName = [](const std::string& n) {
        std::string b;
        b += static_cast<char>(n.size());
        b += '\0';
        return b + n;
    };
    std::string sheet1;
    record(sheet1, 0x0809, bof(0x0010));
    dimension(sheet1, 3, 6);
    for (unsigned c = 0; c < kBirthNames.size(); ++c) label(sheet1, 0, c, kBirthNames[c]);
    number(sheet1, 1, 0, 1.5);
    rkInteger(sheet1, 1, 1, 2);
    rkInteger(sheet1, 1, 2, 3);
    number(sheet1, 1, 3, 1386);
    label(sheet1, 1, 4, "1300");
    rkInteger(sheet1, 1, 5, 1);
    label(sheet1, 2, 0, "NA");
    rkInteger(sheet1, 2, 1, 2);
    rkInteger(sheet1, 2, 2, 3);
    number(sheet1, 2, 3, 1386);
    number(sheet1, 2, 4, 1310);
    rkInteger(sheet1, 2, 5, 1);
    record(sheet1, 0x000A, "");
    std::string sheet2;
    record(sheet2, 0x0809, bof(0x0010));
    dimension(sheet2, 1, 1);
    label(sheet2, 0, 0, "NOT_THIS");
    record(sheet2, 0x000A, "");

    // The globals end with two sheet entries whose offsets point at the sheets' BOF records.
    std::string globalsHead;
    record(globalsHead, 0x0809, bof(0x0005));
    std::string codepage;
    put16(codepage, 0x04B0);
    record(globalsHead, 0x0042, codepage);
    const std::string n1 = sheetName("Births"), n2 = sheetName("Other");
    const std::size_t globalsSize = globalsHead.size() + 2 * (4 + 6) + n1.size() + n2.size() + 4;
    std::string globals = globalsHead;
    std::string bs1, bs2;
    put32(bs1, static_cast<unsigned>(globalsSize));
    bs1 += std::string(2, '\0') + n1;
    put32(bs2, static_cast<unsigned>(globalsSize + sheet1.size()));
    bs2 += std::string(2, '\0') + n2;
    record(globals, 0x0085, bs1);
    record(globals, 0x0085, bs2);
    record(globals, 0x000A, "");
    EXPECT_EQ(globals.size(), globalsSize);
    return globals + sheet1 + sheet2;
}

/// A compound file (version 3, 512-byte sectors) holding one stream "Workbook": sector 0 is the
/// FAT, sector 1 the directory, the stream follows. The stream is padded beyond the 4096 bytes
/// below which it would belong in the mini stream.
std::string compoundFile(std::string stream) {
    stream.resize(std::max<std::size_t>(stream.size(), 4608), '\0');
    stream.resize((stream.size() + 511) / 512 * 512, '\0');
    const unsigned streamSectors = static_cast<unsigned>(stream.size() / 512);
    const unsigned endOfChain = 0xFFFFFFFE, freeSect = 0xFFFFFFFF, noStream = 0xFFFFFFFF;

    std::string header = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    header += std::string(16, '\0');
    put16(header, 0x003E);
    put16(header, 0x0003);
    put16(header, 0xFFFE);
    put16(header, 9);
    put16(header, 6);
    header += std::string(6, '\0');
    put32(header, 0);  // directory sectors (version 3)
    put32(header, 1);  // FAT sectors
    put32(header, 1);  // first directory sector
    put32(header, 0);
    put32(header, 4096);
    put32(header, endOfChain);  // no mini FAT
    put32(header, 0);
    put32(header, endOfChain);  // no DIFAT sectors
    put32(header, 0);
    put32(header, 0);  // the FAT is sector 0
    for (int i = 1; i < 109; ++i) put32(header, freeSect);

    std::string fat;
    put32(fat, 0xFFFFFFFD);  // sector 0 holds the FAT
    put32(fat, endOfChain);  // sector 1: the directory
    for (unsigned i = 0; i < streamSectors; ++i) put32(fat, i + 1 == streamSectors ? endOfChain : 3 + i);
    fat.resize(512, '\xFF');

    auto entry = [&](const std::u16string& name, unsigned type, unsigned child, unsigned start, unsigned size) {
        std::string e;
        for (char16_t ch : name) put16(e, ch);
        e.resize(64, '\0');
        put16(e, name.empty() ? 0 : static_cast<unsigned>((name.size() + 1) * 2));
        e += static_cast<char>(type);
        e += static_cast<char>(1);  // black
        put32(e, noStream);
        put32(e, noStream);
        put32(e, child);
        e += std::string(16 + 4 + 16, '\0');  // class id, state bits, times
        put32(e, start);
        put32(e, size);
        put32(e, 0);
        return e;
    };
    std::string dir = entry(u"Root Entry", 5, 1, endOfChain, 0) +
                      entry(u"Workbook", 2, noStream, 2, static_cast<unsigned>(stream.size())) +
                      entry(u"", 0, noStream, 0, 0) + entry(u"", 0, noStream, 0, 0);
    return header + fat + dir + stream;
}

/// The reason the initial pass gives for refusing the workbook at path, which it names, leaving
/// no variables; a workbook that is read is a failure of the test.
std::string refusalOf(const std::string& path) {
    RunState state;
    state.settings.currentfileName = path;
    try {
        readFileVariables(state);
    } catch (const ReadError& e) {
        EXPECT_EQ(e.file(), path);
        EXPECT_TRUE(state.fileVariables.empty());
        return e.reason();
    }
    ADD_FAILURE() << "the workbook was read";
    return "";
}

}  // namespace

TEST(ExcelReader, FormatFromTheSignature) {
    struct Row {
        const char* label;
        std::string bytes;
        WorkbookFormat format;
    } rows[] = {
        {"zip package", std::string("PK\x03\x04", 4) + "rest", WorkbookFormat::xlsx},
        {"compound file", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest", WorkbookFormat::xls},
        {"empty zip archive", std::string("PK\x05\x06", 4), WorkbookFormat::unknown},
        {"text", "WEIGHT;V022\n", WorkbookFormat::unknown},
        {"too short", "PK", WorkbookFormat::unknown},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(detectWorkbookFormat(row.bytes), row.format);
    }
}

TEST(ExcelReader, WorkbooksFromLibxlsxwriter) {
    for (bool constantMemory : {false, true}) {
        // Shared strings by default; inline strings in constant-memory mode.
        SCOPED_TRACE(constantMemory ? "inline strings" : "shared strings");
        ScratchDir dir;
        const std::string path = writeBirthWorkbook(dir.file("births.xlsx"), constantMemory);
        const RunState state = readFile(path, birthRoles());
        EXPECT_EQ(names(state.fileVariables), kBirthNames);
        EXPECT_EQ(state.fileVariables.at(0).varLabel, "");  // a workbook has no variable labels
        EXPECT_EQ(state.settings.spssSystemMissingVal, -999999999.0);
        // Rows 1 and 2 are the cases; the formatted empty cell in row 5 holds no value.
        EXPECT_EQ(state.diagnostics.casesRead, 2);
        ASSERT_EQ(state.records.size(), 1u);
        const CaseRecord& c = state.records[0];
        EXPECT_EQ(c.weight, 1.5);
        EXPECT_EQ(c.stratum, 2);
        EXPECT_EQ(c.cluster, 3);
        EXPECT_EQ(c.interviewDate, 1386);
        EXPECT_EQ(c.dob, 1300);
        EXPECT_EQ(c.outcome, 1);
        // The first data row is case 1; the text " 4 " is read as a number, not as missing.
        EXPECT_EQ(state.messageList, std::vector<std::string>{"Line 2: Missing or negative weight."});
        // The rejected case opens no stratum.
        EXPECT_EQ(state.clusterStrata.numStrata, 1);
    }
}

TEST(ExcelReader, CaseErrorsNameTheRowTheVariableAndTheValue) {
    // The row numbers the sheet shows (the header is row 1); the value is the cell's number.
    ScratchDir dir;
    const std::string path = dir.file("errors.xlsx");
    lxw_workbook* wb = workbook_new(path.c_str());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Births");
    const char* header[] = {"WEIGHT", "V022", "V021", "V008", "B3", "B5", "B7"};
    for (int c = 0; c < 7; ++c) worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), header[c], nullptr);
    const double rows[][7] = {{1, 1, 1, 1386, 1300, 0, 5}, {1, 1, 3e9, 1386, 1300, 1, 0}, {1, 1, 1, 1386, 1300, 0, -0.5}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 7; ++c)
            worksheet_write_number(ws, static_cast<lxw_row_t>(r + 1), static_cast<lxw_col_t>(c), rows[r][c], nullptr);
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
    RoleNames roles = birthRoles();
    roles.push_back({7, "B7"});
    const RunState state = readFile(path, roles);
    EXPECT_EQ(state.messageList,
              (std::vector<std::string>{
                  "Row 3 of the sheet: V021 = 3000000000 does not fit a whole number (-2147483648 to 2147483647)",
                  "Row 4 of the sheet: negative age at death: B7 = -0.5"}));
    EXPECT_EQ(state.records.size(), 1u);
}

/// Both passes over path through one SurveyFile, as an open runs them: the data pass reads the
/// cells the initial pass kept.
RunState readFileOnce(const std::string& path, const RoleNames& roles) {
    RunState state;
    state.settings.prepareControlSet();
    state.settings.currentfileName = path;
    SurveyFile file(state);
    for (const auto& [role, name] : roles)
        state.settings.varTranslation.at(static_cast<std::size_t>(role - 1)) = kestrum::testing::variableIndex(state, name);
    file.readCases(state);
    return state;
}

// A word in a mapped cell (the status "yes") reached the messages as "value missing", where the
// same word in a text file shows as written. The messages of a workbook equal those of the same
// table in a text file, whether the data pass reads the sheet or the cells its initial pass kept.
TEST(ExcelReader, WordsInMappedCellsShowInTheMessagesAsWritten) {
    const std::vector<std::vector<std::string>> table = {
        kBirthNames,
        {"1", "1", "1", "1386", "1300", "yes"},
        {"1", "1", "2", "1386", "1300", "1"},
        {"NA", "x", "2", "1386", "1300", "no"},
        {"1", "1", "2", "1386", "1300", "dead alas"},
    };
    ScratchDir dir;
    std::string csv;
    for (const auto& row : table) {
        for (std::size_t c = 0; c < row.size(); ++c) csv += (c ? "," : "") + row[c];
        csv += "\n";
    }
    const RunState fromText = readFile(dir.write("words.csv", csv), birthRoles());
    ASSERT_EQ(fromText.messageList.size(), 5u);
    EXPECT_EQ(fromText.messageList[0], "  --> Error: Missing or wrong status (alive/dead) of child. Case: 1, value yes");
    EXPECT_EQ(fromText.messageList.back(), "  --> Error: Missing or wrong status (alive/dead) of child. Case: 4, value dead alas");

    for (bool inlineStrings : {false, true}) {
        SCOPED_TRACE(inlineStrings ? "inline strings" : "shared strings");
        const std::string path = dir.file(inlineStrings ? "inline.xlsx" : "shared.xlsx");
        lxw_workbook_options options = {};
        options.constant_memory = inlineStrings ? LXW_TRUE : LXW_FALSE;
        lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
        lxw_worksheet* ws = workbook_add_worksheet(wb, "Births");
        for (std::size_t r = 0; r < table.size(); ++r)
            for (std::size_t c = 0; c < table[r].size(); ++c) {
                const std::string& cell = table[r][c];
                const auto row = static_cast<lxw_row_t>(r);
                const auto col = static_cast<lxw_col_t>(c);
                if (r > 0 && std::isdigit(static_cast<unsigned char>(cell[0])))
                    worksheet_write_number(ws, row, col, std::stod(cell), nullptr);
                else
                    worksheet_write_string(ws, row, col, cell.c_str(), nullptr);
            }
        ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
        EXPECT_EQ(readFile(path, birthRoles()).messageList, fromText.messageList) << "the sheet read again";
        EXPECT_EQ(readFileOnce(path, birthRoles()).messageList, fromText.messageList) << "the kept cells";
    }
}

TEST(ExcelReader, PackagesWithPrefixesAbsoluteTargetsAndSparseCells) {
    ScratchDir dir;
    // The extension says XLS; the signature says XLSX, and the signature decides.
    const std::string path = writePackage(dir.file("prefixed.xls"), prefixedPackage());
    const RunState state = readFile(path, birthRoles());
    // G5 holds formatting only: it adds no column.
    EXPECT_EQ(names(state.fileVariables), kBirthNames);
    EXPECT_EQ(state.diagnostics.casesRead, 4);
    ASSERT_EQ(state.records.size(), 1u);
    const CaseRecord& c = state.records[0];
    EXPECT_EQ(c.weight, 1.25);  // a shared string that spells a number
    EXPECT_EQ(c.stratum, 2);
    EXPECT_EQ(c.dob, 1300);     // "1.3E3"
    EXPECT_EQ(c.outcome, 1);      // a boolean cell
    // Rows 3 and 4 (index 2, 3) hold nothing: every role is missing. Row 5 lacks its stratum
    // and has an error value as status, shown as the sheet holds it.
    const std::vector<std::string> expected = {
        "Line 2: Missing or negative weight.",
        "Line 2 : Time of interview is missing",
        "Line 2 : Cluster is missing",
        "Line 2 : Stratum is missing",
        "  --> Error: Missing date of birth. Case: 2",
        "  --> Error: Missing or wrong status (alive/dead) of child. Case: 2, value missing",
        "Line 3: Missing or negative weight.",
        "Line 3 : Time of interview is missing",
        "Line 3 : Cluster is missing",
        "Line 3 : Stratum is missing",
        "  --> Error: Missing date of birth. Case: 3",
        "  --> Error: Missing or wrong status (alive/dead) of child. Case: 3, value missing",
        "Line 4 : Stratum is missing",
        "  --> Error: Missing or wrong status (alive/dead) of child. Case: 4, value #N/A",
    };
    EXPECT_EQ(state.messageList, expected);
}

TEST(ExcelReader, CellsOfTheFirstSheetFromMemory) {
    ScratchDir dir;
    const WorkbookSource wb = WorkbookSource::Bytes(
        "prefixed.xlsx", kestrum::input::loadFileBytes(writePackage(dir.file("p.xlsx"), prefixedPackage())));
    Recorded cells;
    wb.readFirstSheet(cells);
    EXPECT_EQ(cells.texts.at({0, 1}), "V022");  // rich text without its phonetic run
    EXPECT_EQ(cells.texts.at({4, 5}), "#N/A");
    EXPECT_EQ(cells.numbers.at({1, 5}), 1);
    EXPECT_EQ(cells.numbers.at({4, 2}), 7);
    EXPECT_FALSE(cells.numbers.contains({4, 1}));
    EXPECT_FALSE(cells.numbers.contains({4, 6}));  // formatting only
    EXPECT_FALSE(cells.texts.contains({4, 6}));
}

TEST(ExcelReader, InitialPassTellsColumnsOfWordsFromColumnsOfNumbers) {
    // Below the names: numbers, a number written as text, words, and nothing at all.
    ScratchDir dir;
    const std::string path = dir.file("kinds.xlsx");
    lxw_workbook* wb = workbook_new(path.c_str());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Births");
    const char* header[] = {"B5_CODE", "B5TEXT", "B5", "EMPTY", "LAST"};
    for (int c = 0; c < 5; ++c) worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), header[c], nullptr);
    worksheet_write_number(ws, 1, 0, 1, nullptr);
    worksheet_write_string(ws, 1, 1, " 0 ", nullptr);
    worksheet_write_string(ws, 1, 2, "yes", nullptr);
    worksheet_write_string(ws, 2, 2, "no", nullptr);
    worksheet_write_number(ws, 2, 4, 5, nullptr);
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
    RunSettings cs;
    const auto vars = readExcelInitial(WorkbookSource::file(path), cs);
    ASSERT_EQ(vars.size(), 5u);
    const bool numbers[] = {true, true, false, false, true}, strings[] = {false, false, true, false, false};
    for (std::size_t i = 0; i < vars.size(); ++i) {
        EXPECT_EQ(vars[i].holdsNumbers, numbers[i]) << vars[i].varName;
        EXPECT_EQ(vars[i].isString, strings[i]) << vars[i].varName;
    }
}

TEST(ExcelReader, HandMadeXlsThroughFreexl) {
    ScratchDir dir;
    // The extension says XLSX; the signature says XLS.
    const std::string path = dir.write("births.xlsx", compoundFile(biffWorkbook()));
    const RunState state = readFile(path, birthRoles());
    EXPECT_EQ(names(state.fileVariables), kBirthNames);
    EXPECT_EQ(state.diagnostics.casesRead, 2);
    ASSERT_EQ(state.records.size(), 1u);
    const CaseRecord& c = state.records[0];
    EXPECT_EQ(c.weight, 1.5);
    EXPECT_EQ(c.stratum, 2);
    EXPECT_EQ(c.cluster, 3);
    EXPECT_EQ(c.interviewDate, 1386);
    EXPECT_EQ(c.dob, 1300);  // a text cell that spells a number
    EXPECT_EQ(c.outcome, 1);
    EXPECT_EQ(state.messageList, std::vector<std::string>{"Line 2: Missing or negative weight."});
}

TEST(ExcelReader, LabelFileBesideTheWorkbook) {
    ScratchDir dir;
    const std::string path = writeBirthWorkbook(dir.file("births.xlsx"), false);
    dir.write("births.lbl", "[B5]\nLabel=Alive\n1=Yes\n");
    RoleNames roles = birthRoles();
    roles.push_back({15, "B5"});
    const RunState state = readFile(path, roles);
    const RunSettings& cs = state.settings;
    ASSERT_EQ(cs.maxValueLabels, 1);
    EXPECT_EQ(cs.thisValueList.at(0).valueLabel, "Yes");
    EXPECT_EQ(cs.subGroupVarLabel, "Alive");
}

TEST(ExcelReader, RefusedWorkbooksNameTheFile) {
    ScratchDir dir;
    auto withParts = [&](const std::string& name, std::vector<std::pair<std::string, std::string>> parts) {
        return kestrum::input::loadFileBytes(writePackage(dir.file(name), parts));
    };
    std::string ole = compoundFile(biffWorkbook());
    ole.replace(1024, 512, std::string(512, '\0'));  // the directory destroyed: no stream "Workbook"
    struct Row {
        const char* label;
        std::string bytes;
        const char* reason;  // part of the reason
    } rows[] = {
        {"text", "WEIGHT;V022\n1;2\n", "not an Excel workbook"},
        {"empty file", "", "not an Excel workbook"},
        {"truncated zip", std::string("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10), "not an XLSX workbook"},
        {"zip without a workbook", withParts("a.zip", {{"readme.txt", "hello"}}), "no workbook part"},
        {"workbook without sheets",
         withParts("b.zip", {{"xl/workbook.xml", "<workbook><sheets/></workbook>"}}), "no sheets"},
        {"broken XML", withParts("c.zip", {{"xl/workbook.xml", "<workbook><sheets>"}}), "not well-formed XML"},
        {"sheet part missing",
         withParts("d.zip", {{"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet r:id="rId1"/></sheets></workbook>)"},
                             {"xl/_rels/workbook.xml.rels",
                              R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"}}),
         "is missing"},
        {"bad cell reference",
         withParts("e.zip", {{"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet r:id="rId1"/></sheets></workbook>)"},
                             {"xl/_rels/workbook.xml.rels",
                              R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
                             {"xl/worksheets/sheet1.xml",
                              R"(<worksheet><sheetData><row><c r="A0"><v>1</v></c></row></sheetData></worksheet>)"}}),
         "not valid"},
        {"shared string out of range",
         withParts("f.zip", {{"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet r:id="rId1"/></sheets></workbook>)"},
                             {"xl/_rels/workbook.xml.rels",
                              R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
                             {"xl/worksheets/sheet1.xml",
                              R"(<worksheet><sheetData><row><c t="s"><v>5</v></c></row></sheetData></worksheet>)"}}),
         "shared string"},
        {"OLE signature then garbage", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, 'x'), ""},
        {"compound file without a workbook stream", ole, "no Excel 97-2003 workbook"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string reason = refusalOf(dir.write("refused.xlsx", row.bytes));
        EXPECT_NE(reason.find(row.reason), std::string::npos) << reason;
    }
}

/// A package of one sheet (the parts a writer needs at the least).
std::vector<std::pair<std::string, std::string>> oneSheetPackage(const std::string& sheet) {
    return {{"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="S" r:id="rId1"/></sheets></workbook>)"},
            {"xl/_rels/workbook.xml.rels",
             R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
            {"xl/worksheets/sheet1.xml", sheet}};
}

std::string sheetOfRows(const std::string& rows) { return "<worksheet><sheetData>" + rows + "</sheetData></worksheet>"; }

/// A row of the birth names (row 1) or of one complete case, by its number.
std::string birthRow(int number) {
    if (number == 1) {
        std::string cells;
        for (const std::string& name : kBirthNames) cells += R"(<c t="inlineStr"><is><t>)" + name + "</t></is></c>";
        return R"(<row r="1">)" + cells + "</row>";
    }
    return R"(<row r=")" + std::to_string(number) +
           R"("><c><v>1</v></c><c><v>2</v></c><c><v>3</v></c><c><v>1386</v></c><c><v>1300</v></c><c><v>1</v></c></row>)";
}

// A workbook of a few kilobytes could make the reader allocate gigabytes: every row number up to
// a far one became a case of missing values, and each part was parsed whole, however far it
// unpacked. What a sheet makes the reader hold is now bounded by what the file holds.
TEST(ExcelReader, ContentsBeyondWhatTheFileHoldsAreRefused) {
    struct Row {
        const char* label;
        std::string sheet;
        const char* reason;  // part of the reason; none: read, with 1002 cases and two accepted
    } rows[] = {
        {"empty rows between cases are cases", sheetOfRows(birthRow(1) + birthRow(2) + birthRow(1003)), nullptr},
        {"empty rows past a thousand and past the rows with values",
         sheetOfRows(birthRow(1) + birthRow(2) + birthRow(200000)), "follows 199997 empty rows"},
        {"a row before the row above it", sheetOfRows(birthRow(1) + birthRow(3) + birthRow(2)), "rows are out of order"},
        {"a cell reference to a row above",
         sheetOfRows(birthRow(1) + birthRow(3) + R"(<row r="4"><c r="A2"><v>1</v></c></row>)"), "rows are out of order"},
        {"a document type that declares entities",
         R"(<?xml version="1.0"?><!DOCTYPE worksheet [<!ENTITY a "aaaaaaaa">]>)" + sheetOfRows(birthRow(1)),
         "declares a document type"},
        {"a part that unpacks to far more than its packed size",
         sheetOfRows(birthRow(1) + birthRow(2) + std::string(20 << 20, ' ')),
         "unpacks to more than 256 times its packed size"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ScratchDir dir;
        const std::string path = writePackage(dir.file("bounded.xlsx"), oneSheetPackage(row.sheet));
        ASSERT_LT(std::filesystem::file_size(path), 1u << 17);
        if (row.reason == nullptr) {
            const RunState state = readFile(path, birthRoles());
            EXPECT_EQ(state.diagnostics.casesRead, 1002);
            EXPECT_EQ(state.records.size(), 2u);
            continue;
        }
        const std::string reason = refusalOf(path);
        EXPECT_NE(reason.find(row.reason), std::string::npos) << reason;
    }
}

// The sheet is the one part large enough to matter, and is scanned by our own code: the XML it
// may hold must come out as an XML parser gives it, and what is not XML must be refused.
TEST(ExcelReader, SheetXmlReadsAsXmlReads) {
    struct Row {
        const char* label;
        std::string cell;      // the cell at A2, or a few that end with it
        const char* text;      // the text of A2; none: the number
        double number;
    } rows[] = {
        {"references in text", R"(<c t="inlineStr"><is><t>a&amp;b&lt;&gt;&quot;&apos;&#65;&#x42;&#xe9;</t></is></c>)",
         "a&b<>\"'AB\xC3\xA9", 0},
        {"a line end of two characters is one", "<c t=\"inlineStr\"><is><t>a\r\nb\rc</t></is></c>", "a\nb\nc", 0},
        {"rich-text runs without their phonetic reading",
         R"(<c t="inlineStr"><is><r><t>ab</t></r><r><rPr><b/></rPr><t xml:space="preserve">c </t></r><rPh><t>zz</t></rPh></is></c>)",
         "abc ", 0},
        {"a '>' and references in attribute values, single quotes, blanks around '='",
         R"(<c note="x>y" r = 'A&#50;' t="s&#x74;r"><v>yes</v></c>)", "yes", 0},
        {"a self-closing cell holds no value", R"(<c r="A2" s="1"/><c r="A2"><v>7</v></c>)", nullptr, 7},
        {"a value in a CDATA section", R"(<c><v><![CDATA[12]]></v></c>)", nullptr, 12},
        {"comments and processing instructions", R"(<!-- a <c> --><?pi <c>?><c><!----><v>1<?x?>3</v></c>)", nullptr, 13},
        {"prefixed names", R"(<x:c xmlns:x="m"><x:v>5</x:v></x:c>)", nullptr, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ScratchDir dir;
        const std::string sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
                                  sheetOfRows(R"(<row r="1"><c t="inlineStr"><is><t>A</t></is></c></row><row r="2">)" +
                                              row.cell + "</row>");
        const WorkbookSource wb = WorkbookSource::Bytes(
            "x.xlsx", kestrum::input::loadFileBytes(writePackage(dir.file("x.xlsx"), oneSheetPackage(sheet))));
        Recorded cells;
        wb.readFirstSheet(cells);
        if (row.text != nullptr) {
            EXPECT_EQ(cells.texts[std::pair(1, 0)], row.text);
        } else {
            EXPECT_FALSE(cells.texts.contains(std::pair(1, 0)));
            EXPECT_EQ(cells.numbers[std::pair(1, 0)], row.number);
        }
    }
}

TEST(ExcelReader, SheetThatIsNoXmlIsRefusedWithTheLine) {
    const std::string head = "<worksheet>\n<sheetData>\n<row r=\"1\"><c t=\"inlineStr\"><is><t>A</t></is></c></row>\n";
    struct Row {
        const char* label;
        std::string rest;  // after the head: the error is on line 4
        const char* error;
    } rows[] = {
        {"cut in a tag", R"(<row r="2"><c><v>1</v></c)", "unclosed token"},
        {"cut between elements", R"(<row r="2"><c><v>1</v></c>)", "no element found"},
        {"mismatched tags", R"(<row r="2"><c><v>1</c></v></row></sheetData></worksheet>)", "mismatched tag"},
        {"an unknown entity", R"(<row r="2"><c><v>&nbsp;</v></c></row></sheetData></worksheet>)", "undefined entity"},
        {"a reference to no character", R"(<row r="2"><c><v>&#0;</v></c></row></sheetData></worksheet>)",
         "reference to invalid character number"},
        {"a bare '&'", R"(<row r="2"><c><v>1 & 2</v></c></row></sheetData></worksheet>)", "not well-formed (invalid token)"},
        {"a '<' in an attribute value", R"(<row r="2"><c r="A<2"><v>1</v></c></row></sheetData></worksheet>)",
         "not well-formed (invalid token)"},
        {"an attribute twice", R"(<row r="2"><c r="A2" r="B2"><v>1</v></c></row></sheetData></worksheet>)",
         "duplicate attribute"},
        {"an attribute twice in a tag that is no tag", R"(<row r="2"><c r="A2" r="B2"t="n"><v>1</v></c></row></sheetData></worksheet>)",
         "not well-formed (invalid token)"},
        {"an unquoted attribute value", R"(<row r="2"><c r=A2><v>1</v></c></row></sheetData></worksheet>)",
         "not well-formed (invalid token)"},
        {"a byte that is no UTF-8", "<row r=\"2\"><c><v>\xFF</v></c></row></sheetData></worksheet>",
         "not well-formed (invalid token)"},
        {"a control character", "<row r=\"2\"><c><v>\x01</v></c></row></sheetData></worksheet>",
         "not well-formed (invalid token)"},
        {"a second root", R"(</sheetData></worksheet><worksheet/>)", "junk after document element"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ScratchDir dir;
        const std::string reason = refusalOf(writePackage(dir.file("bad.xlsx"), oneSheetPackage(head + row.rest)));
        EXPECT_EQ(reason, std::string("part xl/worksheets/sheet1.xml is not well-formed XML (") + row.error + " at line 4)");
    }
}

// A refusal's line is counted in pieces of the window, the first of which is empty: the window
// has no storage yet, and counting in it passed a null pointer to memchr (every XLSX read under
// UndefinedBehaviorSanitizer).
TEST(XmlScanner, CountsTheLineEndsOfEveryPiece) {
    struct Row {
        const char* label;
        std::string_view text;
        char next;
        std::uint64_t lines;
    } rows[] = {
        {"a window before its first read", std::string_view(), '\0', 0},
        {"nothing, a line feed next", std::string_view(), '\n', 0},
        {"a line feed", "a\nb", '\0', 1},
        {"a carriage return and line feed", "a\r\nb", '\0', 1},
        {"a lone carriage return", "a\rb", '\0', 1},
        {"a carriage return that ends the text", "a\r", '\0', 1},
        {"a carriage return whose line feed is next", "a\r", '\n', 0},
        {"all three kinds", "\r\n\n\ra\r", 'b', 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(xmlscan::countLines(row.text, row.next), row.lines);
    }
}

// A piece of plain text (isPlainText) is passed without the check of its characters, so it must
// be a piece the check passes whole: tabs, line ends and DEL are plain; any control character
// and any byte past ASCII, wherever it stands, make a piece not plain.
TEST(XmlScanner, PlainTextIsTextTheCheckPassesWhole) {
    struct Row {
        const char* label;
        std::string bytes;
        bool plain;
    } rows[] = {
        {"a tab", "\t", true}, {"a line feed", "\n", true}, {"a carriage return", "\r", true}, {"DEL", "\x7F", true},
        {"a control character", "\x01", false}, {"a nul", std::string(1, '\0'), false}, {"a unit separator", "\x1F", false},
        {"a character past ASCII", "\xC3\xA9", false}, {"a byte UTF-8 never uses", "\xFF", false},
    };
    const std::string plain(100, 'a');  // four blocks of 16 at once, two alone, four bytes
    EXPECT_TRUE(xmlscan::isPlainText(""));
    EXPECT_TRUE(xmlscan::isPlainText(plain));
    for (const Row& row : rows) {
        for (std::size_t at = 0; at + row.bytes.size() <= plain.size(); ++at) {
            SCOPED_TRACE(std::string(row.label) + " at " + std::to_string(at));
            std::string doc = plain;
            doc.replace(at, row.bytes.size(), row.bytes);
            EXPECT_EQ(xmlscan::isPlainText(doc), row.plain);
            if (row.plain) {
                EXPECT_EQ(xmlscan::checkCharacters(doc, 0, false), doc.size());
            }
        }
    }
}

// The character check passes plain ASCII a block at a time: a byte that is no XML character
// must be found wherever it stands in or across a block, and at its own offset.
TEST(XmlScanner, FindsAForbiddenByteAtAnyOffset) {
    struct Row {
        const char* label;
        std::string bytes;
    } rows[] = {
        {"a control character", "\x01"},
        {"a continuation byte alone", "\x80"},
        {"a byte UTF-8 never uses", "\xFF"},
        {"a sequence cut by a plain byte", "\xC3("},
    };
    const std::string plain(200, 'a');
    for (const Row& row : rows) {
        for (std::size_t at = 0; at + row.bytes.size() <= plain.size(); ++at) {
            SCOPED_TRACE(std::string(row.label) + " at " + std::to_string(at));
            std::string doc = plain;
            doc.replace(at, row.bytes.size(), row.bytes);
            try {
                xmlscan::checkCharacters(doc, 1000, true);
                ADD_FAILURE() << "passed";
            } catch (const XmlFault& fault) {
                EXPECT_EQ(fault.offset, 1000 + at);
            }
        }
    }
    // Tabs, line ends and characters past ASCII are XML characters.
    std::string mixed;
    for (int i = 0; i < 40; ++i) mixed += i % 3 == 0 ? "\t\r\n" : i % 3 == 1 ? "caf\xC3\xA9 " : "0123456789";
    EXPECT_EQ(xmlscan::checkCharacters(mixed, 0, true), mixed.size());
}

// A handler may read a start tag ahead and leave its element open: the scanner must go on
// inside it at the depth below, close it as its own, and refuse an end tag that does not match.
TEST(XmlScanner, AnElementLeftOpenAheadIsTheScannersToClose) {
    struct Handler {
        std::string events;
        void start(std::string_view name, XmlAttributes, int depth) { events += "<" + std::string(name) + std::to_string(depth); }
        void end(std::string_view name, int depth) { events += "</" + std::string(name) + std::to_string(depth); }
        void text(std::string_view chars) { events += "'" + std::string(chars) + "'"; }
        XmlReadAhead readAhead(const char* from, const char* end, int depth) {
            if (depth != 1 || end - from < 3 || std::memcmp(from, "<b>", 3) != 0) return {from, {}};
            events += "<b1(ahead)";
            return {from + 3, "b"};
        }
    };
    struct Row {
        const char* label;
        const char* doc;
        const char* events;
        XML_Error error;
    } rows[] = {
        {"closed by the scanner", "<a><b>x<c/></b><b></b></a>", "<a1<b1(ahead)'x'<c3</c3</b2<b1(ahead)</b2</a1", XML_ERROR_NONE},
        {"closed by another name", "<a><b>x</a>", "<a1<b1(ahead)'x'", XML_ERROR_TAG_MISMATCH},
        {"never closed", "<a><b>", "<a1<b1(ahead)", XML_ERROR_NO_ELEMENTS},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        HeldByteSource source(row.doc);
        Handler handler;
        XML_Error error = XML_ERROR_NONE;
        try {
            scanXml(source, handler);
        } catch (const XmlFault& fault) {
            error = fault.error;
        }
        EXPECT_EQ(handler.events, row.events);
        EXPECT_EQ(error, row.error);
    }
}

/// The cells a sink received, in the order it received them, numbers to the last bit (the
/// shortest text that reads back as the same double, "-0" for minus zero). With dropAfterFirst,
/// each column but the first is no longer needed once it has given a value, and the rows said
/// to be present are listed too.
struct CellSequence : SheetCellSink {
    std::string cells;
    bool dropAfterFirst = false;
    void number(int row, int col, double value) override {
        char buf[64];
        const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
        cells += std::to_string(row) + "," + std::to_string(col) + "=" + std::string(buf, end) + "\n";
        dropped(col);
    }
    void text(int row, int col, std::string_view value) override {
        cells += std::to_string(row) + "," + std::to_string(col) + "='" + std::string(value) + "'\n";
        dropped(col);
    }
    void rowPresent(int row) override { cells += std::to_string(row) + " present\n"; }

private:
    void dropped(int col) {
        if (dropAfterFirst && col > 0) dropValuesOf(col);
    }
};

/// The ASCII sheet in UTF-16, which the reader leaves to expat.
std::string inUtf16(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (const char c : "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

/// The cells of the sheet as the reader delivers them, or its refusal.
std::string cellsOrRefusal(const std::string& sheet, bool dropAfterFirst = false) {
    std::vector<std::pair<std::string, std::string>> parts = oneSheetPackage(sheet);
    parts[1].second =
        R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/>)"
        R"(<Relationship Id="rId2" Type="x/sharedStrings" Target="sharedStrings.xml"/></Relationships>)";
    parts.push_back({"xl/sharedStrings.xml", "<sst><si><t>yes</t></si><si><t> 42 </t></si></sst>"});
    ScratchDir dir;
    const WorkbookSource wb = WorkbookSource::Bytes("x.xlsx", loadFileBytes(writePackage(dir.file("x.xlsx"), parts)));
    CellSequence cells;
    cells.dropAfterFirst = dropAfterFirst;
    try {
        wb.readFirstSheet(cells);
    } catch (const ReadError& e) {
        return cells.cells + "refused: " + e.reason();
    }
    return cells.cells;
}

// Nearly every row of a sheet has one plain form, which the reader reads directly, ahead of its
// XML scanner; the rows must come out exactly as an XML parser gives them, the rows of other
// forms among them too, and a damaged row must be refused as the parser refuses it.
TEST(ExcelReader, PlainRowsReadAsTheXmlParserReadsThem) {
    const std::string plain = R"(<row r="2" spans="1:3"><c r="A2"><v>1</v></c><c r="B2" t="s"><v>0</v></c>)"
                              R"(<c r="C2" s="3"><v>-2.5e1</v></c></row>)";
    struct Row {
        const char* label;
        std::string rows;  // after a plain row 2
    } rows[] = {
        {"plain rows", plain + R"(<row r="3"><c r="A3"><v>-0</v></c><c r="C3" t="s"><v>1</v></c></row>)"},
        {"blanks and line ends between the tags",
         "\n  <row r=\"3\" >\r\n    <c r=\"A3\">\n      <v>7</v >\n    </c\t>\n  </row\n>\n"},
        {"empty cells and rows, rows and cells without numbers",
         R"(<row r="3"/><row><c/><c r="C4"></c><c><v></v></c><c><v> 12 </v></c></row><row r="6"><c t="s"><v>0</v></c></row>)"},
        {"kinds of cells",
         R"(<row r="3"><c t="str"><v>a b</v></c><c t="e"><v>#N/A</v></c><c t="b"><v>1</v></c><c t="n"><v>x</v></c>)"
         R"(<c t="d"><v>2020-01-02</v></c><c t="inlineStr"><v>5</v></c><c t="zz"><v>6</v></c></row>)"},
        {"attributes as XML allows them",
         R"(<row r='3'><c r = "A3" s='1' t="n" x:y="z"><v>8</v></c><c a="1" b="2" c="3" d="4" e="5" f="6" g="7" h="8" r="B3"><v>9</v></c>)"
         R"(<c r="C3" note="it's" t='s' other='say "x"'><v>0</v></c></row>)"},
        {"rows of other forms between plain ones",
         R"(<row r="3"><c r="A3"><f>1+1</f><v>2</v></c></row>)" + plain.substr(0, 0) +
             R"(<row r="4"><c r="A4"><v>3</v></c><c r="B4" t="inlineStr"><is><t>in</t></is></c></row>)"
             R"(<row r="5"><c r="A5"><v>1&amp;2</v></c><c r="B5" note="a&lt;b"><v>4</v></c></row>)"
             R"(<row r="6"><c r="A6"><v><![CDATA[5]]></v></c><!-- x --><c r="B6"><v>]</v></c></row>)"
             R"(<row r="7"><c r="A7" t="s"><v>1</v></c></row>)"},
        {"inline strings of the plain form and of others",
         R"(<row r="3"><c r="A3" t="inlineStr"><is><t>0001 01</t></is></c><c r="B3" s="2" t="inlineStr"><is><t xml:space="preserve"> a > b </t></is></c>)"
         R"(<c r="C3" t="inlineStr"><is><t></t></is></c><c r="D3" t="inlineStr"/><c r="E3" t="inlineStr"><is><t>12</t></is></c>)"
         R"(<c r="F3" t="inlineStr"><v>5</v></c><c r="G3" t="inlineStr"><is></is></c><c r="H3" t="inlineStr"><is><t>x</t><t>y</t></is></c></row>)"
         R"(<row r="4"><c r="A4" t="inlineStr"><is><r><t>B</t></r><r><t>3</t></r></is></c><c r="B4" t="inlineStr"><is><t>a&amp;b</t></is></c></row>)"
         R"(<row r="5"><c r="A5" t="inlineStr"><is><t>[1]</t></is></c><c r="B5" t="inlineStr"><is><t a="1">z</t></is></c></row>)"
         R"(<row r="6"><c r="A6" t="inlineStr"><is><t>line
end</t></is></c></row>)"},
        {"an inline string cut short", R"(<row r="3"><c r="A3" t="inlineStr"><is><t>ab</t></is></row>)"},
        {"a row of many cells with the first <v> only", R"(<row r="3"><c><v>1</v><v>2</v></c><c><v>3</v></c></row>)"},
        {"a cell of another form between plain ones in a row",
         R"(<row r="3"><c r="A3"><v>1</v></c><c r="B3"><f>1+1</f><v>2</v></c><c r="C3"><v>3.5</v></c><c r="D3" t="s"><v>1</v></c></row>)"
         R"(<row r="4" spans="1:4"><c r="A4" t="inlineStr"><is><t>a</t></is></c><c r="B4" t="inlineStr"><is><r><t>b</t></r><r><t>c</t></r></is></c>)"
         R"(<c r="C4" t="inlineStr"><is><t>d</t></is></c></row>)"},
        {"cells without references after plain ones, and plain ones after them",
         R"(<row r="3"><c r="B3"><v>1</v></c><c><v>2</v></c><c r="E3"><v>3</v></c><c t="s"><v>0</v></c><c r="H3"><v>5</v></c><c/><c><v>6</v></c></row>)"},
        {"attributes in another order",
         R"(<row r="3"><c t="s" r="A3"><v>1</v></c><c s="1" r="B3"><v>2</v></c><c r="C3" t="n" s="1"><v>3</v></c><c r="D3"  t="s"><v>0</v></c></row>)"},
        {"references and blanks in values among plain cells",
         R"(<row r="3"><c r="A3"><v>1</v></c><c r="B3"><v>&#52;2</v></c><c r="C3"><v> 3 </v></c><c r="D3" t="str"><v>a&amp;b</v></c>)"
         R"(<c r="E3" t="e"><v>#DIV/0!</v></c><c r="F3"><v>4</v></c><c r="G3" t="inlineStr"><is><t>x&#10;y</t></is></c><c r="H3"><v>5</v></c></row>)"},
        {"row start tags of the commonest forms and of others",
         R"(<row r="3" spans="1:3"><c r="A3"><v>1</v></c></row><row r="4" spans="1:3" ht="15"><c r="A4"><v>2</v></c></row>)"
         R"(<row spans="1:3" r="5"><c r="A5"><v>3</v></c></row><row r="6" spans="1:3"/><row r="7"/><row r="8" spans="x"><c r="A8"><v>4</v></c></row>)"
         R"(<row r="9"  spans="1:3"><c r="A9"><v>5</v></c></row><row r="10" spans="1:3" ><c r="A10"><v>6</v></c></row><row r="11" spans="1:3"></row>)"
         R"(<row r="12" spans="1:3"><c r="A12"><v>7</v></c><c r="B12"><f>x</f></c></row><row r="13"><c r="A13"><v>8</v></c></row>)"},
        {"a row number the start tag spells badly", R"(<row r="3x" spans="1:3"><c r="A3"><v>1</v></c></row>)"},
        {"a row number of the commonest form out of order",
         R"(<row r="3" spans="1:3"><c r="A3"><v>1</v></c></row><row r="2" spans="1:3"><c r="A2"><v>1</v></c></row>)"},
        {"a cell of another form cut short after plain ones", R"(<row r="3"><c r="A3"><v>1</v></c><c r="B3"><f>x</f></row>)"},
        {"an end tag that is not the row's after plain cells", R"(<row r="3"><c r="A3"><v>1</v></c></rows>)"},
        {"numbers of the plain form and of others",
         R"(<row r="3"><c r="A3"><v>0.526627</v></c><c r="B3"><v>-0.3143</v></c><c r="C3"><v>.5</v></c><c r="D3"><v>5.</v></c>)"
         R"(<c r="E3"><v>-.5</v></c><c r="F3"><v>-0.0</v></c><c r="G3"><v>-</v></c><c r="H3"><v>.</v></c><c r="I3"><v>-7</v></c></row>)"
         R"(<row r="4"><c r="A4"><v>0.12345678901234</v></c><c r="B4"><v>0.123456789012345</v></c><c r="C4"><v>3.14159265358979</v></c>)"
         R"(<c r="D4"><v>123456789012345</v></c><c r="E4"><v>1234567890123456</v></c><c r="F4"><v>9007199254740993</v></c><c r="G4"><v>1e5</v></c>)"
         R"(<c r="H4"><v>1.2.3</v></c><c r="I4"><v>+1</v></c><c r="J4"><v>12345678.25</v></c><c r="K4" t="b"><v>0</v></c><c r="L4" s="2"><v>0.1</v></c>)"
         R"(<c r="M4" t="n"><v>-12.5</v></c><c r="N4" t="str"><v>-1.5</v></c></row>)"},
        {"a shared string below the first", R"(<row r="3"><c r="A3" t="s"><v>1</v></c><c r="B3" t="s"><v>-1</v></c></row>)"},
        {"cells of a column whose form changes from row to row",
         R"(<row r="3"><c r="A3"><v>1</v></c><c r="B3" t="s"><v>0</v></c><c r="C3"><v>2</v></c></row>)"
         R"(<row r="4"><c r="A4" t="s"><v>1</v></c><c r="B4"><v>0</v></c><c r="C4" t="inlineStr"><is><t>c</t></is></c></row>)"
         R"(<row r="5"><c r="A5" t="str"><v>1</v></c><c r="B5" s="1" t="s"><v>0</v></c><c r="C5" t="n"><v>3</v></c></row>)"
         R"(<row r="6"><c r="A6"><v>4</v></c><c r="B6" t="s"><v>1</v></c><c r="C6"><v>5</v></c></row>)"
         R"(<row r="7"><c r="AA7"><v>6</v></c><c r="AB7" t="s"><v>0</v></c></row><row r="8"><c r="A8"><v>7</v></c><c r="C8"><v>8</v></c></row>)"
         R"(<row r="9"><c r="A9"><v>9</v></c><c r="B9" t="s"><v>0</v></c><c r="C9"><v>10</v></c><c r="D9"><v>11</v></c></row>)"
         R"(<row r="10"><c r="A10"><v>12</v></c><c r="B10" t="s"><v>0</v></c></row>)"
         R"(<row r="11"><c r="A12"><v>13</v></c><c r="B12" t="s"><v>0</v></c><c r="C12"><v>14</v></c></row>)"
         R"(<row r="13"><c r="A13"><v>15</v></c><c r="B13" t="s"><v>1</v></c><c r="C130"><v>16</v></c><c r="D130"><v>17</v></c></row>)"},
        {"a cell of a known form that refers to a string the workbook lacks",
         R"(<row r="3"><c r="A3"><v>1</v></c><c r="B3" t="s"><v>0</v></c></row><row r="4"><c r="A4"><v>2</v></c><c r="B4" t="s"><v>9</v></c></row>)"},
        {"a cell reference that is no cell", R"(<row r="3"><c r="A0"><v>1</v></c></row>)"},
        {"a row number that is no number", R"(<row r="x3"><c><v>1</v></c></row>)"},
        {"rows out of order", R"(<row r="3"><c><v>1</v></c></row><row r="2"><c><v>1</v></c></row>)"},
        {"a shared string the workbook does not have", R"(<row r="3"><c t="s"><v>2</v></c></row>)"},
        {"a shared string the workbook does not have, by reference", R"(<row r="3"><c r="B3" t="s"><v>2</v></c></row>)"},
        {"whole numbers of the commonest cells",
         R"(<row r="3"><c r="A3" s="2" t="n"><v>007</v></c><c r="B3"><v>123456789012345678</v></c><c r="C3" t="b"><v>1</v></c>)"
         R"(<c r="D3" t="e"/><c r="E3" t="str"><v>12</v></c><c r="XFD3"><v>4</v></c></row>)"},
        {"references and whole numbers of every length",
         R"(<row r="3"><c r="A0003"><v>1</v></c><c r="B00000003"><v>12345678</v></c><c r="C000003"><v>1234567</v></c>)"
         R"(<c r="D3"><v>0000000</v></c><c r="E3"><v>99999999999999999999</v></c><c r="F3"><v>10</v></c></row>)"
         R"(<row r="0000004"><c r="A0000004"><v>0</v></c><c r="B4"><v>7654321</v></c></row><row r="99"><c r="A99"><v>08</v></c></row>)"},
        {"cell references that are not their row's number",
         R"(<row r="12"><c r="A12"><v>1</v></c><c r="B123"><v>2</v></c></row><row r="1234567"><c r="A1234567"><v>3</v></c></row>)"},
        {"a cell reference short of its row's number", R"(<row r="12"><c r="A1"><v>1</v></c><c r="B12"><v>2</v></c></row>)"},
        {"a cell reference past its row's number", R"(<row r="12"><c r="A12"><v>1</v></c><c r="B13"><v>2</v></c></row>)"},
        {"a row number written with zeros", R"(<row r="007"><c r="A7"><v>1</v></c><c r="B007"><v>2</v></c></row>)"},
        {"a row number of eight digits", R"(<row r="00000013"><c r="A00000013"><v>1</v></c><c r="B13"><v>2</v></c></row>)"},
        {"a column past the last a sheet has", R"(<row r="3"><c r="XFE3"><v>1</v></c></row>)"},
        {"a row past the last a sheet has", R"(<row r="1048577"><c r="A1048577"><v>1</v></c></row>)"},
        {"a tag cut short", R"(<row r="3"><c r="A3"><v>1</v></c)"},
        {"mismatched tags", R"(<row r="3"><c r="A3"><v>1</c></v></row>)"},
        {"an attribute twice", R"(<row r="3"><c r="A3" r="B3"><v>1</v></c></row>)"},
        {"a value with '<' in an attribute", R"(<row r="3"><c r="A<3"><v>1</v></c></row>)"},
        {"a bare '&' in a value", R"(<row r="3"><c r="A3"><v>1 & 2</v></c></row>)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string sheet = "<worksheet><sheetData>\n" + plain + row.rows + "\n</sheetData></worksheet>";
        const std::string scanned = cellsOrRefusal(sheet);
        EXPECT_EQ(scanned, cellsOrRefusal(inUtf16(sheet)));
        EXPECT_NE(scanned.find("1,1='yes'"), std::string::npos) << scanned;
        // A column the sink no longer needs is read all the same for its damage, and its rows are present.
        EXPECT_EQ(cellsOrRefusal(sheet, true), cellsOrRefusal(inUtf16(sheet), true));
    }
}

// A number cell of the plain form (digits, a point, digits) is read as the reader reads it,
// without the number parser; its double must be the one its text spells, correctly rounded as
// the compiler rounds the same literal, and every other form must reach the parser.
TEST(ExcelReader, PlainNumberCellsAreTheDoublesTheirTextSpells) {
    struct Row {
        const char* text;
        double number;  // NaN: delivered as text
    } rows[] = {
        {"0.526627", 0.526627}, {"-0.3143", -0.3143}, {".5", 0.5}, {"5.", 5.0}, {"-.5", -0.5}, {"-0", -0.0},
        {"-0.0", -0.0}, {"0.12345678901234", 0.12345678901234}, {"0.123456789012345", 0.123456789012345},
        {"3.14159265358979", 3.14159265358979}, {"123456789012345", 123456789012345.0},
        {"9007199254740993", 9007199254740993.0}, {"1e5", 1e5}, {"-12345678.25", -12345678.25},
        {"0.000000000000001", 0.000000000000001}, {"-", std::nan("")}, {".", std::nan("")}, {"1.2.3", std::nan("")},
    };
    std::string cells;
    for (std::size_t i = 0; i < std::size(rows); ++i)
        cells += "<c r=\"" + std::string(1, static_cast<char>('A' + i)) + "2\"><v>" + rows[i].text + "</v></c>";
    ScratchDir dir;
    const std::string sheet = sheetOfRows(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>A</t></is></c></row><row r="2">)" + cells + "</row>");
    const WorkbookSource wb = WorkbookSource::Bytes("x.xlsx", loadFileBytes(writePackage(dir.file("x.xlsx"), oneSheetPackage(sheet))));
    Recorded read;
    wb.readFirstSheet(read);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].text);
        const auto cell = std::pair(1, static_cast<int>(i));
        if (std::isnan(rows[i].number)) {
            EXPECT_EQ(read.texts[cell], rows[i].text);
        } else {
            ASSERT_TRUE(read.numbers.contains(cell));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(read.numbers[cell]), std::bit_cast<std::uint64_t>(rows[i].number));
        }
    }
}

/// The cells of a sheet of one shared-string cell for each of strings strings, as text and the
/// number each reads as, or the refusal.
std::string sharedCellsOrRefusal(const std::string& sst, int strings) {
    struct Strings : SheetCellSink {
        std::string cells;
        void number(int row, int col, double value) override { cells += std::to_string(row) + "," + std::to_string(col) + "=" + std::to_string(value) + "\n"; }
        void text(int row, int col, std::string_view value) override { parsedText(row, col, value, std::nullopt); }
        void parsedText(int row, int col, std::string_view value, std::optional<double> asNumber) override {
            cells += std::to_string(row) + "," + std::to_string(col) + "='" + std::string(value) + "'" +
                     (asNumber ? " " + std::to_string(*asNumber) : std::string()) + "\n";
        }
    } cells;
    std::string row;
    for (int i = 0; i < strings; ++i) row += R"(<c t="s"><v>)" + std::to_string(i) + "</v></c>";
    std::vector<std::pair<std::string, std::string>> parts = oneSheetPackage(sheetOfRows("<row>" + row + "</row>"));
    parts[1].second =
        R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/>)"
        R"(<Relationship Id="rId2" Type="x/sharedStrings" Target="sharedStrings.xml"/></Relationships>)";
    parts.push_back({"xl/sharedStrings.xml", sst});
    ScratchDir dir;
    try {
        readXlsxFirstSheet("x.xlsx", loadFileBytes(writePackage(dir.file("x.xlsx"), parts)), cells);
    } catch (const ReadError& e) {
        return cells.cells + "refused: " + e.reason();
    }
    return cells.cells;
}

// Nearly every item of the shared strings has one plain form, which the reader reads directly,
// ahead of its XML scanner: every string must come out as the XML parser gives it (the parser
// reads the same part in UTF-16), and a damaged part must be refused as the parser refuses it.
TEST(ExcelReader, SharedStringsReadAsTheXmlParserReadsThem) {
    std::string many;  // items across the scanner's windows, a line each, of every length to 60
    for (int i = 0; i < 12000; ++i) many += "<si><t>" + std::string(static_cast<std::size_t>(i % 61), 'a' + i % 26) + "</t></si>\n";
    struct Row {
        const char* label;
        std::string items;
        int strings;  // the cells, one for each string from the first
        const char* refusal = nullptr;  // a part of it; none: read whole
    } rows[] = {
        {"plain items, and blanks and line ends between them",
         "<si><t>yes</t></si>\n  <si><t> 42 </t></si>\r\n\t<si><t xml:space=\"preserve\"> 1.5e1 </t></si><si><t>0001 01</t></si>", 4},
        {"empty items", "<si><t></t></si><si><t/></si><si/><si></si><si><t xml:space=\"preserve\"></t></si>", 5},
        {"text the scanner must read",
         "<si><t>a&amp;b &#x41;&#66;</t></si><si><t>line\r\nend\rnext</t></si><si><t>[1] ]</t></si><si><t>a > b</t></si>", 4},
        {"items of other forms",
         "<si><r><rPr><b/></rPr><t>V0</t></r><r><t>22</t></r><rPh sb=\"0\" eb=\"1\"><t>yomi</t></rPh></si>"
         "<si><t>x</t><t>y</t></si><si><t a=\"1\">z</t></si><si ><t>s</t ></si><si><t>1</t><!-- c --></si>"
         "<si><![CDATA[<no>]]><t>in</t></si><si><t><![CDATA[ 7 ]]></t></si>", 7},
        {"many items across the windows", many, 12000},
        {"a string the workbook does not have", "<si><t>one</t></si>", 2, "refers to shared string \"1\""},
        {"text closing a section", "<si><t>yes</t></si><si><t>a]]>b</t></si>", 2, "(not well-formed (invalid token) at line 1)"},
        {"a bare '&'", "<si><t>yes</t></si><si><t>a & b</t></si>", 2, "(not well-formed (invalid token) at line 1)"},
        {"a '<' in text", "<si><t>a<b</t></si>", 1, "(not well-formed (invalid token) at line 1)"},
        {"mismatched tags", "<si><t>yes</si></t>", 1, "(mismatched tag at line 1)"},
        {"an item cut short at the end", "<si><t>yes</t></si><si><t>no</t>", 2, "(mismatched tag at line 1)"},
        {"a fault far into the part", many + "<si><t>bad</t><si>", 12000, "(mismatched tag at line 12001)"},
    };
    for (const char* count : {"", " count=\"3\" uniqueCount=\"2\"", " uniqueCount=\"99999999999\"", " uniqueCount=\"x\""}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.label) + count);
            const std::string sst = std::string("<sst") + count + ">" + row.items + "</sst>";
            const std::string scanned = sharedCellsOrRefusal(sst, row.strings);
            EXPECT_EQ(scanned, sharedCellsOrRefusal(inUtf16(sst), row.strings));
            if (row.refusal == nullptr)
                EXPECT_EQ(scanned.find("refused"), std::string::npos) << scanned;
            else
                EXPECT_NE(scanned.find(row.refusal), std::string::npos) << scanned;
        }
    }
}

// The sheet is read as it unpacks, a window at a time: a token the window cuts must be read
// whole once more of it has come, and a refusal must name its line however far into the part.
TEST(ExcelReader, ALargeSheetReadsAsTheXmlParserReadsItAcrossItsWindows) {
    // Rows of several forms, of lengths that move where the window ends from token to token.
    const std::vector<std::string> forms = {
        R"(<row r="@"><c r="A@"><v>1</v></c><c r="B@" t="s"><v>0</v></c><c r="C@"><v>-2.5</v></c></row>)",
        "<row r=\"@\">\n  <c r=\"A@\" s=\"1\">\n    <v>12</v>\n  </c>\n</row>\n",
        R"(<row r="@"><c r="A@" t="inlineStr"><is><t>a&amp;b</t></is></c><c r="B@"><f>1+1</f><v>2</v></c></row>)",
        R"(<!-- a comment of some length --><row r="@"><c r="A@"><v><![CDATA[7]]></v></c></row>)",
        R"(<row r="@" spans="1:2" x:dyDescent="0.25"><c r="A@" t="str"><v>text &#233; here</v></c></row>)",
        R"(<row r="@"><c r="A@" t="inlineStr"><is><t>0001 @</t></is></c><c r="B@" t="inlineStr"><is><t xml:space="preserve">x </t></is></c><c r="C@"><v>3</v></c></row>)",
        R"(<row r="@" spans="1:5"><c r="A@"><v>1.25</v></c><c r="B@"><f>x</f><v>2</v></c><c r="C@" t="s"><v>0</v></c><c><v>4</v></c>)"
        R"(<c r="E@" t="inlineStr"><is><t>a b</t></is></c></row>)",
    };
    std::string rows;
    for (int r = 2; rows.size() < (std::size_t{5} << 19); ++r) {
        std::string row = forms[static_cast<std::size_t>(r * 5) % forms.size()];
        for (std::size_t at = row.find('@'); at != std::string::npos; at = row.find('@', at))
            row.replace(at, 1, std::to_string(r));
        rows += row;
    }
    const std::string sheet = "<worksheet><sheetData>\n" + rows + "</sheetData></worksheet>";
    const std::string scanned = cellsOrRefusal(sheet);
    ASSERT_EQ(scanned.find("refused"), std::string::npos) << scanned.substr(scanned.size() > 300 ? scanned.size() - 300 : 0);
    EXPECT_EQ(scanned, cellsOrRefusal(inUtf16(sheet)));

    // A damaged cell far past the first window.
    std::string damaged = sheet;
    damaged.replace(damaged.rfind("<v>12</v>"), 9, "<v>12</x>");
    const std::string refusal = cellsOrRefusal(damaged);
    const std::size_t line = std::count(damaged.begin(), damaged.begin() + static_cast<long>(damaged.rfind("</x>")), '\n') + 1;
    EXPECT_NE(refusal.find("(mismatched tag at line " + std::to_string(line) + ")"), std::string::npos)
        << refusal.substr(refusal.size() > 300 ? refusal.size() - 300 : 0);
    EXPECT_EQ(refusal, cellsOrRefusal(inUtf16(damaged)));
}

/// The bytes of data as a deflate stream of stored blocks, so that a test can damage the packed
/// data at a place of its choosing. Each block is a header byte (1 for the last block), LEN and
/// its complement NLEN, then LEN bytes.
std::string storedDeflate(std::string_view data) {
    std::string out;
    do {
        const std::size_t n = std::min<std::size_t>(data.size(), 65535);
        const auto len = static_cast<std::uint16_t>(n);
        out += static_cast<char>(n == data.size() ? 1 : 0);
        for (const std::uint16_t v : {len, static_cast<std::uint16_t>(~len)}) {
            out += static_cast<char>(v & 0xFF);
            out += static_cast<char>(v >> 8);
        }
        out.append(data.substr(0, n));
        data.remove_prefix(n);
    } while (!data.empty());
    return out;
}

std::uint32_t crc32Of(std::string_view data) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : data) crc = (crc >> 8) ^ table[(crc ^ static_cast<unsigned char>(c)) & 0xFFu];
    return ~crc;
}

/// A part of a hand-made package: its text, and the packed data, CRC and size its headers give.
struct PackedPart {
    std::string name, text, packed;
    std::uint32_t crc = 0;
    std::uint32_t size = 0;
};

PackedPart packedPart(std::string name, std::string text) {
    PackedPart part{std::move(name), std::move(text), {}};
    part.packed = storedDeflate(part.text);
    part.crc = crc32Of(part.text);
    part.size = static_cast<std::uint32_t>(part.text.size());
    return part;
}

/// The parts as a zip package, each deflated as its packed data say.
std::string zipOf(const std::vector<PackedPart>& parts) {
    std::string out, directory;
    const auto put = [](std::string& to, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) to += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    for (const PackedPart& part : parts) {
        const auto offset = static_cast<std::uint32_t>(out.size());
        const auto header = [&](std::string& to, bool central) {
            put(to, central ? 0x02014b50 : 0x04034b50, 4);
            if (central) put(to, 20, 2);  // made by
            put(to, 20, 2);               // needed
            put(to, 0, 2);                // flags
            put(to, 8, 2);                // deflated
            put(to, 0, 2);
            put(to, 0x21, 2);  // 1980-01-01
            put(to, part.crc, 4);
            put(to, static_cast<std::uint32_t>(part.packed.size()), 4);
            put(to, part.size, 4);
            put(to, static_cast<std::uint32_t>(part.name.size()), 2);
            put(to, 0, 2);  // extra
            if (central) {
                put(to, 0, 2);  // comment
                put(to, 0, 2);  // disk
                put(to, 0, 2);  // internal
                put(to, 0, 4);  // external
                put(to, offset, 4);
            }
            to += part.name;
        };
        header(out, false);
        out += part.packed;
        header(directory, true);
    }
    const auto at = static_cast<std::uint32_t>(out.size());
    out += directory;
    put(out, 0x06054b50, 4);
    put(out, 0, 4);
    put(out, static_cast<std::uint32_t>(parts.size()), 2);
    put(out, static_cast<std::uint32_t>(parts.size()), 2);
    put(out, static_cast<std::uint32_t>(directory.size()), 4);
    put(out, at, 4);
    put(out, 0, 2);
    return out;
}

/// What a read of the first sheet gave: how many cells, a digest of them in order, the last
/// one, and the refusal.
struct SheetDigest : SheetCellSink {
    std::size_t cells = 0;
    std::uint64_t digest = 1469598103934665603u;
    std::string last, refusal;
    void add(int row, int col, const std::string& value) {
        ++cells;
        last = std::to_string(row) + "," + std::to_string(col) + "=" + value + ";";
        for (const char c : last) digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211u;
    }
    void number(int row, int col, double value) override {
        char buf[32];
        const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
        add(row, col, std::string(buf, ec == std::errc() ? end : buf));
    }
    void text(int row, int col, std::string_view value) override { add(row, col, "'" + std::string(value) + "'"); }
    bool operator==(const SheetDigest& o) const {
        return cells == o.cells && digest == o.digest && last == o.last && refusal == o.refusal;
    }
};

SheetDigest digestOf(const std::string& package, XlsxUnpacking unpacking) {
    SheetDigest cells;
    try {
        readXlsxFirstSheet("x.xlsx", package, cells, unpacking);
    } catch (const ReadError& e) {
        cells.refusal = e.reason();
    }
    return cells;
}

/// A sheet of rows of a number and an inline string, of at least bytes; cells counts its cells.
std::string sheetOfCases(std::size_t bytes, std::size_t& cells) {
    std::string rows;
    cells = 0;
    for (int r = 1; rows.size() < bytes; ++r, cells += 2) {
        const std::string n = std::to_string(r);
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n +
                "\" t=\"inlineStr\"><is><t>case " + n + "</t></is></c></row>";
    }
    return "<worksheet><sheetData>" + rows + "</sheetData></worksheet>";
}

std::string packageOf(const std::string& sheet, const std::function<void(PackedPart&)>& damage = {}) {
    std::vector<PackedPart> parts;
    for (const auto& [name, text] : oneSheetPackage(sheet)) parts.push_back(packedPart(name, text));
    if (damage) damage(parts.back());
    return zipOf(parts);
}

// Some writers deflate without compressing, in stored blocks. The last bytes of such a part can
// wait inside the inflater once all the packed data are read: the part was refused as ending
// early, whole as it was.
TEST(ExcelReader, APartInStoredBlocksIsReadWhole) {
    for (const std::size_t bytes : {std::size_t{70000}, std::size_t{600000}, std::size_t{1} << 20}) {
        SCOPED_TRACE(bytes);
        std::size_t cells = 0;
        SheetDigest read;
        try {
            readXlsxFirstSheet("x.xlsx", packageOf(sheetOfCases(bytes, cells)), read);
        } catch (const ReadError& e) {
            read.refusal = e.reason();
        }
        EXPECT_EQ(read.refusal, "");
        EXPECT_EQ(read.cells, cells);
    }
}

// A large sheet is inflated by a second thread ahead of the reading, in pieces of its own. The
// packed data may be damaged anywhere: the cells and the refusal must be those of inflating in
// the reading's own thread, which meets each damage at the read that needs its bytes, also when
// the sheet is damaged earlier as well, or a token is longer than all the thread holds ahead.
TEST(ExcelReader, ASheetInflatedAheadReadsAsOneInflatedInLine) {
    std::size_t cells = 0;
    const std::string sheet = sheetOfCases(std::size_t{9} << 19, cells);
    const auto package = [](const std::string& sheetText, const std::function<void(PackedPart&)>& damage) {
        return packageOf(sheetText, damage);
    };
    // The stored block in which byte at of the sheet lies: where its header starts.
    const auto blockOf = [](std::size_t at) { return at / 65535 * (65535 + 5); };
    // The sheet with a comment before the row that holds byte at, which puts chars at at: the
    // thread hands the sheet on in pieces of 256 KiB past its first 4 KiB, and checks whether a
    // piece is plain text, which a piece cut through a character must not be taken for.
    const auto charactersAt = [&](std::size_t at, const std::string& chars) {
        std::string marked = sheet;
        const std::size_t row = marked.rfind("<row", at - 20);
        marked.insert(row, "<!--" + std::string(at - row - 4, 'a') + chars + "-->");
        return marked;
    };
    const std::size_t piece = 4096 + (std::size_t{1} << 18);
    // The sheet with an element no cell is made of before the row at byte at, its attribute
    // this long.
    const auto longTagsAt = [&](std::initializer_list<std::pair<std::size_t, std::size_t>> tags) {
        std::string marked = sheet;
        std::size_t added = 0;
        for (const auto& [at, length] : tags) {
            const std::string tag = "<x a=\"" + std::string(length, 'c') + "\"/>";
            marked.insert(marked.find("<row", at + added), tag);
            added += tag.size();
        }
        return marked;
    };
    struct Row {
        const char* label;
        std::string sheet;
        std::function<void(PackedPart&)> damage;
        const char* refusal;  // a part of it; none: read whole
    } table[] = {
        {"an intact sheet", sheet, [](PackedPart&) {}, nullptr},
        {"a wrong CRC", sheet, [](PackedPart& p) { p.crc ^= 1; }, "(CRC error)"},
        {"a block broken far into the data", sheet,
         [&](PackedPart& p) { p.packed[blockOf(sheet.size() * 3 / 5) + 3] ^= 1; }, "(its packed data are damaged)"},
        {"packed data that end early", sheet, [](PackedPart& p) { p.packed.resize(p.packed.size() - 70000); },
         "(its packed data end early)"},
        {"a size shorter than the data", sheet, [](PackedPart& p) { p.size -= 100000; }, "(its packed data are damaged)"},
        {"a size longer than the data", sheet, [](PackedPart& p) { p.size += 1; }, "(its packed data are damaged)"},
        {"a damaged row before a broken block", [&] {
             std::string damaged = sheet;
             damaged.replace(damaged.find("</v>", sheet.size() * 2 / 5), 4, "</x>");
             return damaged;
         }(),
         [&](PackedPart& p) { p.packed[blockOf(sheet.size() * 3 / 5) + 3] ^= 1; }, "(mismatched tag at line 1)"},
        {"a broken block in the window of a damaged row", [&] {
             std::string damaged = sheet;
             damaged.replace(damaged.find("</v>", blockOf(sheet.size() * 3 / 5) / 65540 * 65535 - 1000), 4, "</x>");
             return damaged;
         }(),
         [&](PackedPart& p) { p.packed[blockOf(sheet.size() * 3 / 5) + 3] ^= 1; }, "(its packed data are damaged)"},
        {"a character past ASCII cut by the pieces", charactersAt(piece - 1, "\xC3\xA9"), [](PackedPart&) {}, nullptr},
        {"a character past ASCII cut by the pieces, three bytes", charactersAt(3 * piece - 2, "\xE2\x82\xAC"),
         [](PackedPart&) {}, nullptr},
        {"a control character at a piece's first byte", charactersAt(2 * piece, "\x01"), [](PackedPart&) {},
         "(not well-formed (invalid token) at line 1)"},
        {"a sequence cut short by a piece's end", charactersAt(piece - 1, "\xC3("), [](PackedPart&) {},
         "(not well-formed (invalid token) at line 1)"},
        {"blanks between rows past what the thread holds ahead",
         [&] {
             std::string spaced = sheet;
             spaced.insert(spaced.find("<row", sheet.size() / 3), std::string(std::size_t{5} << 19, ' '));
             return spaced;
         }(),
         [](PackedPart&) {}, nullptr},
        // Tags the scanner reads whole, longer than its window: its reads grow past half of what
        // the thread holds ahead, and the part is read again from there.
        {"tags longer than half of what the thread holds ahead",
         longTagsAt({{sheet.size() / 5, 1200000}, {sheet.size() / 5 + 9000, 1300000}, {sheet.size() / 5 + 18000, 600000},
                     {sheet.size() / 5 + 27000, 1300000}, {sheet.size() / 5 + 36000, 600000},
                     {sheet.size() / 5 + 45000, 1300000}, {sheet.size() / 5 + 54000, 600000}}),
         [](PackedPart&) {}, nullptr},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.label);
        const std::string bytes = package(row.sheet, row.damage);
        const SheetDigest inLine = digestOf(bytes, XlsxUnpacking::InLine);
        if (row.refusal == nullptr) {
            EXPECT_EQ(inLine.refusal, "");
            EXPECT_EQ(inLine.cells, cells);
        } else {
            EXPECT_NE(inLine.refusal.find(row.refusal), std::string::npos) << inLine.refusal;
        }
        const SheetDigest ahead = digestOf(bytes, XlsxUnpacking::Ahead);
        EXPECT_TRUE(ahead == inLine) << ahead.cells << " cells to " << ahead.last << ", " << ahead.refusal << "\nin line "
                                     << inLine.cells << " cells to " << inLine.last << ", " << inLine.refusal;
    }
}

// A line ends at "\n", "\r\n" or a lone "\r" (files written on old Macs): a refusal counts all
// three, as the XML parser does.
TEST(ExcelReader, LinesEndedByCarriageReturnsCountInARefusal) {
    const std::string sheet = "<worksheet>\r<sheetData>\r\n<row r=\"1\"><c><v>1</v></c></row>\r"
                              "<row r=\"2\"><c><v>1</c></row></sheetData></worksheet>";
    const std::string refusal = cellsOrRefusal(sheet);
    EXPECT_NE(refusal.find("(mismatched tag at line 4)"), std::string::npos) << refusal;
    EXPECT_EQ(refusal, cellsOrRefusal(inUtf16(sheet)));
}

// The initial pass of a large workbook reported nothing, so the window could neither show a bar
// nor handle its events until it ended. It reports its rows as it goes, out of the rows the
// sheet says it has (none said: no total), and never past that total when the sheet says too
// few.
TEST(ExcelReader, TheInitialPassReportsItsRowsOutOfTheSheetsOwnCount) {
    std::string rows = birthRow(1);
    for (int r = 2; r <= 601; ++r) rows += birthRow(r);
    const auto sheetWith = [&](const std::string& dimension) {
        return "<worksheet>" + dimension + "<sheetData>" + rows + "</sheetData></worksheet>";
    };
    ScratchDir dir;
    struct Row {
        const char* label;
        std::string path;
        long total;  // the total of the reports made along the way
        std::pair<long, long> last;
    } table[] = {
        {"sheet with its dimension", writePackage(dir.file("dimension.xlsx"), oneSheetPackage(sheetWith(R"(<dimension ref="A1:F601"/>)"))),
         601, {601, 601}},
        {"sheet without a dimension", writePackage(dir.file("none.xlsx"), oneSheetPackage(sheetWith(""))), 0, {601, 0}},
        {"dimension short of the rows", writePackage(dir.file("short.xlsx"), oneSheetPackage(sheetWith(R"(<dimension ref="A1:F10"/>)"))),
         -1, {601, 601}},
        {"XLS", dir.write("births.xls", compoundFile(biffWorkbook())), 3, {3, 3}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.label);
        std::vector<std::pair<long, long>> reports;
        const auto reader = makeExcelReader(row.path);
        reader->setProgress([&](long done, long total) { reports.emplace_back(done, total); });
        RunSettings cs;
        EXPECT_EQ(names(reader->readVariables(cs)), kBirthNames);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), row.last);
        long previous = 0;
        for (const auto& [done, total] : reports) {
            EXPECT_GT(done, previous);
            previous = done;
            if (row.total >= 0) {
                EXPECT_EQ(total, row.total) << done;
            }
            if (total > 0) {
                EXPECT_LE(done, total);
            }
        }
        if (row.total != 3) {
            EXPECT_GE(reports.size(), 3u);  // along the way, not only at the end
        }
    }
}

// A run from the command line names its roles before the file is read, and the first pass then
// keeps only the cells of the columns so named for the data pass. The read must come out as
// when every cell is kept: rows whose cells are all in other columns (in the middle and at the
// end) are still cases, names match as matchNamesToTranslation matches them (in capitals, the
// first of two equal names), and words in kept cells still reach the messages.
TEST(ExcelReader, CellsKeptForTheRolesNamedBeforehandReadAsAllCells) {
    const RoleNames roles = birthRoles();
    RoleVariableNames wanted;
    for (const auto& [role, name] : roles) wanted.at(static_cast<std::size_t>(role - 1)) = name;
    const std::string sheet =
        "<worksheet><sheetData>"
        R"(<row r="1"><c r="A1" t="inlineStr"><is><t>caseid</t></is></c><c r="B1" t="inlineStr"><is><t>weight</t></is></c>)"
        R"(<c r="C1" t="inlineStr"><is><t>V022</t></is></c><c r="D1" t="inlineStr"><is><t>V021</t></is></c><c r="E1" t="inlineStr"><is><t>x</t></is></c>)"
        R"(<c r="F1" t="inlineStr"><is><t>V008</t></is></c><c r="G1" t="inlineStr"><is><t>B3</t></is></c><c r="H1" t="inlineStr"><is><t>B5</t></is></c>)"
        R"(<c r="I1" t="inlineStr"><is><t>V021</t></is></c></row>)"
        R"(<row r="2"><c r="A2" t="inlineStr"><is><t>w 1</t></is></c><c r="B2"><v>1.5</v></c><c r="C2"><v>1</v></c><c r="D2"><v>7</v></c>)"
        R"(<c r="E2"><v>9</v></c><c r="F2"><v>1386</v></c><c r="G2"><v>1300</v></c><c r="H2"><v>1</v></c><c r="I2"><v>8</v></c></row>)"
        R"(<row r="3"><c r="A3" t="inlineStr"><is><t>w 2</t></is></c><c r="E3"><v>9</v></c></row>)"
        R"(<row r="4"><c r="A4" t="inlineStr"><is><t>w 3</t></is></c><c r="B4"><v>0.25</v></c><c r="C4"><v>2</v></c><c r="D4"><v>8</v></c>)"
        R"(<c r="F4"><v>1386</v></c><c r="G4"><v>1290</v></c><c r="H4" t="inlineStr"><is><t>yes</t></is></c><c r="I4"><v>7</v></c></row>)"
        R"(<row r="6"><c r="A6" t="inlineStr"><is><t>w 4</t></is></c><c r="B6"><v>2</v></c><c r="C6"><v>2</v></c><c r="D6"><v>8</v></c>)"
        R"(<c r="F6"><v>1386</v></c><c r="G6"><v>1280</v></c><c r="H6"><v>0</v></c></row>)"
        R"(<row r="7"><c r="E7" t="inlineStr"><is><t>n/a</t></is></c><c r="I7"><v>3</v></c><c r="J7"><v>5</v></c></row>)"
        R"(<row r="8"><c r="E8"><v>9</v></c></row>)"
        "</sheetData></worksheet>";
    ScratchDir dir;
    const std::string path = writePackage(dir.file("named.xlsx"), oneSheetPackage(sheet));
    const auto read = [&](const RoleVariableNames* names) {
        RunState state;
        state.settings.prepareControlSet();
        state.settings.currentfileName = path;
        SurveyFile file(state, {}, names);
        state.settings.varTranslation = matchNamesToTranslation(wanted, state.fileVariables);
        file.readCases(state);
        return state;
    };
    const RunState all = read(nullptr), named = read(&wanted);
    EXPECT_EQ(all.settings.varTranslation[2], 3);  // the first V021, not the one in I
    EXPECT_EQ(all.diagnostics.casesRead, 7);
    ASSERT_EQ(all.records.size(), 2u);
    EXPECT_EQ(all.records[1].dob, 1280);
    EXPECT_EQ(named.diagnostics.casesRead, all.diagnostics.casesRead);
    EXPECT_EQ(named.messageList, all.messageList);
    EXPECT_NE(std::find(all.messageList.begin(), all.messageList.end(),
                        "  --> Error: Missing or wrong status (alive/dead) of child. Case: 3, value yes"),
              all.messageList.end());
    ASSERT_EQ(named.records.size(), all.records.size());
    for (std::size_t i = 0; i < all.records.size(); ++i) {
        const CaseRecord &a = all.records[i], &n = named.records[i];
        EXPECT_EQ(std::tie(n.weight, n.stratum, n.cluster, n.interviewDate, n.dob, n.outcome),
                  std::tie(a.weight, a.stratum, a.cluster, a.interviewDate, a.dob, a.outcome)) << i;
    }
    EXPECT_EQ(all.fileVariables.size(), 10u);  // a column past the names, in row 7
    ASSERT_EQ(named.fileVariables.size(), all.fileVariables.size());
    for (std::size_t i = 0; i < all.fileVariables.size(); ++i) {
        EXPECT_EQ(named.fileVariables[i].varName, all.fileVariables[i].varName);
        EXPECT_EQ(named.fileVariables[i].holdsNumbers, all.fileVariables[i].holdsNumbers);
        EXPECT_EQ(named.fileVariables[i].isString, all.fileVariables[i].isString);
    }
}

// With the roles named, the cells of a column no role reads are not looked at once the column
// has shown a number; a cell there that refers to a shared string the workbook lacks is damage
// all the same, and the read is refused as when every cell is read.
TEST(ExcelReader, ADanglingSharedStringInAColumnNoRoleReadsIsRefused) {
    RoleVariableNames wanted;
    for (const auto& [role, name] : birthRoles()) wanted.at(static_cast<std::size_t>(role - 1)) = name;
    std::string rows = birthRow(1);
    rows.replace(rows.find("</row>"), 6, R"(<c t="inlineStr"><is><t>note</t></is></c></row>)");
    rows += R"(<row r="2"><c><v>1</v></c><c><v>2</v></c><c><v>3</v></c><c><v>1386</v></c><c><v>1300</v></c><c><v>1</v></c><c><v>4</v></c></row>)";
    rows += R"(<row r="3"><c><v>1</v></c><c><v>2</v></c><c><v>3</v></c><c><v>1386</v></c><c><v>1300</v></c><c><v>1</v></c><c t="s"><v>7</v></c></row>)";
    ScratchDir dir;
    std::vector<std::pair<std::string, std::string>> parts = oneSheetPackage(sheetOfRows(rows));
    parts[1].second = R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/>)"
                      R"(<Relationship Id="rId2" Type="x/sharedStrings" Target="sharedStrings.xml"/></Relationships>)";
    parts.push_back({"xl/sharedStrings.xml", "<sst><si><t>yes</t></si></sst>"});
    const std::string path = writePackage(dir.file("dangling.xlsx"), parts);
    const RoleVariableNames* const ways[] = {nullptr, &wanted};
    for (const RoleVariableNames* names : ways) {
        SCOPED_TRACE(names ? "roles named" : "every cell");
        RunState state;
        state.settings.prepareControlSet();
        state.settings.currentfileName = path;
        try {
            SurveyFile file(state, {}, names);
            state.settings.varTranslation = matchNamesToTranslation(wanted, state.fileVariables);
            file.readCases(state);
            ADD_FAILURE() << "the workbook was read";
        } catch (const ReadError& e) {
            EXPECT_NE(e.reason().find("refers to shared string \"7\", which the workbook does not have"), std::string::npos)
                << e.reason();
        }
    }
}

namespace {

/// What a read of a sheet's cases gives, for comparing two roads through the reader.
struct CasesRead {
    std::vector<std::array<double, 4>> cases;  // weight, cluster, birth, outcome
    std::vector<std::string> messages;
    std::vector<std::pair<std::string, bool>> variables;
    int counted = 0;
    std::string refused;
    bool stopped = false;
};

/// Reads the cases of the file at path with the roles of wanted, its first pass told names (all
/// cells when null); stopped at the stopAt-th progress report, if any.
CasesRead readCasesOf(const std::string& path, const RoleVariableNames* names, const RoleVariableNames& wanted, int stopAt = 0) {
    struct Stopped {};
    CasesRead out;
    RunState state;
    state.settings.prepareControlSet();
    state.settings.currentfileName = path;
    int reports = 0;
    const auto progress = [&](long, long total) {
        if (stopAt > 0 && total > 0 && ++reports == stopAt) throw Stopped{};
    };
    try {
        SurveyFile file(state, progress, names);
        state.settings.varTranslation = matchNamesToTranslation(wanted, state.fileVariables);
        file.readCases(state, progress);
        for (const FileVariable& v : state.fileVariables) out.variables.emplace_back(v.varName, v.holdsNumbers);
    } catch (const ReadError& e) {
        out.refused = e.reason();
    } catch (const Stopped&) {
        out.stopped = true;
    }
    for (const CaseRecord& c : state.records) out.cases.push_back({c.weight, double(c.cluster), double(c.dob), double(c.outcome)});
    out.messages = state.messageList;
    out.counted = state.diagnostics.casesRead;
    return out;
}

}  // namespace

// With the roles named, the sheet is read on a thread of its own that hands its cells over in
// batches. Over many batches the cases, messages, variables and refusals are those of an open
// that keeps every cell, and a data pass stopped from outside stops the sheet's reading too.
TEST(ExcelReader, ASheetReadAheadOfItsCasesReadsAsAllCells) {
    RoleVariableNames wanted;
    for (const auto& [role, name] : birthRoles()) wanted.at(static_cast<std::size_t>(role - 1)) = name;
    // A column no role reads (G, words and numbers, some rows with nothing else), gaps, texts
    // that spell no number, long texts.
    std::string rows = birthRow(1);
    rows.replace(rows.find("</row>"), 6, R"(<c t="inlineStr"><is><t>NOTE</t></is></c></row>)");
    for (int r = 2; r < 30000; ++r) {
        if (r % 131 == 0) continue;
        const std::string n = std::to_string(r);
        const std::string status = r % 97 == 0 ? R"(<c r="F)" + n + R"(" t="inlineStr"><is><t>yes</t></is></c>)"
                                               : R"(<c r="F)" + n + R"("><v>1</v></c>)";
        const std::string note = r % 50 == 0    ? R"(<c r="G)" + n + R"(" t="inlineStr"><is><t>)" + std::string(300, 'n') + "</t></is></c>"
                                 : r % 7 == 0 ? R"(<c r="G)" + n + R"("><v>)" + n + "</v></c>"
                                              : "";
        if (r % 173 == 0) {
            // A case of a cell no role reads alone.
            rows += R"(<row r=")" + n + R"("><c r="G)" + n + R"("><v>1</v></c></row>)";
            continue;
        }
        rows += R"(<row r=")" + n + R"("><c r="A)" + n + R"("><v>)" + std::to_string(r % 5 + 1) + R"(</v></c><c r="B)" + n +
                R"("><v>2</v></c><c r="C)" + n + R"("><v>)" + std::to_string(r % 40 + 1) + R"(</v></c><c r="D)" + n +
                R"("><v>1386</v></c><c r="E)" + n + R"("><v>)" + std::to_string(1300 + r % 80) + "</v></c>" + status + note +
                "</row>";
    }
    // The last case, too, of a cell no role reads alone.
    rows += R"(<row r="30002"><c r="G30002"><v>1</v></c></row>)";
    const std::string good = sheetOfRows(rows);
    // Rows out of order near the end: damage found after many batches of cases.
    const std::string damaged = sheetOfRows(rows + R"(<row r="5"><c r="A5"><v>1</v></c></row>)");
    using Read = CasesRead;
    const auto read = [&](const std::string& path, const RoleVariableNames* names, int stopAt) {
        return readCasesOf(path, names, wanted, stopAt);
    };
    ScratchDir dir;
    {
        SCOPED_TRACE("a good sheet");
        const std::string path = writePackage(dir.file("good.xlsx"), oneSheetPackage(good));
        const Read all = read(path, nullptr, 0), named = read(path, &wanted, 0);
        EXPECT_EQ(all.refused, "");
        EXPECT_EQ(named.counted, all.counted);
        EXPECT_EQ(named.cases, all.cases);
        EXPECT_EQ(named.messages, all.messages);
        EXPECT_EQ(named.variables, all.variables);
        EXPECT_GT(all.cases.size(), 25000u);
        EXPECT_GT(all.messages.size(), 250u);
        const Read stopped = read(path, &wanted, 20);
        EXPECT_TRUE(stopped.stopped);
    }
    {
        SCOPED_TRACE("rows out of order after many cases");
        const std::string path = writePackage(dir.file("damaged.xlsx"), oneSheetPackage(damaged));
        const Read all = read(path, nullptr, 0), named = read(path, &wanted, 0);
        EXPECT_NE(all.refused, "");
        EXPECT_EQ(named.refused, all.refused);
    }
}

// A large sheet read with the roles named is read in pieces ahead of its cases by threads of
// their own, each piece a run of whole rows that the sheet's reading takes where it stands at
// the run's start. Whatever the rows hold, and wherever the runs end, the cases, messages,
// variables and refusals are those of an open that keeps every cell; a refusal met after rows
// read ahead is the one reading every row in turn meets.
TEST(ExcelReader, RowsReadAheadInPiecesReadAsAllCells) {
    RoleVariableNames wanted;
    for (const auto& [role, name] : birthRoles()) wanted.at(static_cast<std::size_t>(role - 1)) = name;
    // A case of row r: cells of the common forms, the status now and then in words, and a
    // column no role reads (G) now and then.
    const auto caseCells = [](int r) {
        const std::string n = std::to_string(r);
        const auto cell = [&](char col, const std::string& value) { return "<c r=\"" + std::string(1, col) + n + "\"><v>" + value + "</v></c>"; };
        std::string cells = cell('A', std::to_string(r % 5 + 1) + ".25") + cell('B', "2") + cell('C', std::to_string(r % 40 + 1)) +
                            cell('D', "1386") + cell('E', std::to_string(1300 + r % 80));
        cells += r % 97 == 0 ? "<c r=\"F" + n + "\" t=\"inlineStr\"><is><t>yes</t></is></c>" : cell('F', "1");
        if (r % 7 == 0) cells += cell('G', n);
        return cells;
    };
    const auto plainRow = [&](int r) { return "<row r=\"" + std::to_string(r) + "\">" + caseCells(r) + "</row>"; };
    constexpr int LastRow = 16000;
    // The sheet of rows 2 to LastRow, each written by row (or left out where it gives "").
    const auto sheet = [&](const std::function<std::string(int)>& row, const std::string& tail = "") {
        std::string rows = birthRow(1);
        for (int r = 2; r <= LastRow; ++r) rows += row(r);
        return oneSheetPackage(sheetOfRows(rows + tail));
    };
    const auto withSharedStrings = [](std::vector<std::pair<std::string, std::string>> parts, const std::string& strings) {
        parts[1].second = R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/>)"
                          R"(<Relationship Id="rId2" Type="x/sharedStrings" Target="sharedStrings.xml"/></Relationships>)";
        parts.push_back({"xl/sharedStrings.xml", "<sst>" + strings + "</sst>"});
        return parts;
    };
    const auto replaceLast = [](std::vector<std::pair<std::string, std::string>> parts, const std::string& from, const std::string& to) {
        std::string& text = parts[2].second;
        text.replace(text.rfind(from), from.size(), to);
        return parts;
    };
    // The stored block in which byte at of the sheet lies: where its header starts.
    const auto blockOf = [](std::size_t at) { return at / 65535 * (65535 + 5); };
    const std::string plainSheet = sheet(plainRow)[2].second;
    const auto damagedRowAt = [&](std::size_t at) {
        std::vector<std::pair<std::string, std::string>> parts = sheet(plainRow);
        parts[2].second.replace(parts[2].second.find("</v>", at), 4, "</x>");
        return parts;
    };
    const auto breakBlockAt = [&](std::size_t at) {
        return [block = blockOf(at)](PackedPart& p) { p.packed[block + 3] ^= 1; };
    };
    struct Variant {
        const char* label;
        std::vector<std::pair<std::string, std::string>> parts;
        bool refused;
        std::function<void(PackedPart&)> damage = {};  // of the packed sheet, in stored blocks
    };
    const std::vector<Variant> variants = {
        {"rows of the common forms, and columns that show a number or words in one row only",
         sheet([&](int r) {
             std::string row = plainRow(r);
             const std::string n = std::to_string(r);
             if (r == 5000) row.insert(row.rfind("</row>"), "<c r=\"H" + n + "\"><v>4</v></c>");
             if (r == 6000) row.insert(row.rfind("</row>"), "<c r=\"I" + n + "\" t=\"inlineStr\"><is><t>x</t></is></c>");
             return row;
         }),
         false},
        {"rows and cells without references, after rows read ahead and before them",
         sheet([&](int r) {
             if (r < 9000 || r > 9400) return plainRow(r);
             std::string row = "<row>" + caseCells(r) + "</row>";
             for (std::size_t at = row.find(" r=\""); at != std::string::npos; at = row.find(" r=\"", at))
                 row.erase(at, row.find('"', at + 4) + 1 - at);
             return row;
         }),
         false},
        {"blanks and line ends between rows and between cells",
         sheet([&](int r) {
             std::string row = plainRow(r);
             if (r % 10 == 0) row = "\n  " + row;
             if (r % 13 == 0) row.insert(row.find("<c r=\"C"), "\r\n    ");
             return row;
         }),
         false},
        {"comments and sections that look like rows",
         sheet([&](int r) {
             if (r % 900 == 0) return "<!-- </row><row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>9</v></c></row> -->" + plainRow(r);
             if (r % 1100 == 0) {
                 std::string row = plainRow(r);
                 row.replace(row.find("<v>1386</v>"), 11, "<v><![CDATA[1386]]></v>");
                 return row;
             }
             return plainRow(r);
         }),
         false},
        {"rows numbered with gaps, rows left out, cells of another row",
         sheet([&](int r) {
             if (r % 500 == 0) return std::string();
             if (r % 777 == 0) {
                 // The cells name the next row, which is left out.
                 std::string row = plainRow(r);
                 const std::string n = std::to_string(r), next = std::to_string(r + 1);
                 for (std::size_t at = row.find("\"A" + n); at != std::string::npos; at = row.find(n + "\"", at + 1))
                     if (row.compare(at, n.size() + 1, n + "\"") == 0 && row[at - 1] >= 'A' && row[at - 1] <= 'G') row.replace(at, n.size(), next);
                 return row;
             }
             if (r % 777 == 1) return std::string();
             return plainRow(r);
         }),
         false},
        {"formulas, rich and escaped text, empty cells, a row of no value",
         sheet([&](int r) {
             std::string row = plainRow(r);
             const std::string n = std::to_string(r);
             const std::size_t end = row.rfind("</row>");
             if (r % 311 == 0) row.insert(end, "<c r=\"G" + n + "\"><f>1+1</f><v>2</v></c>");
             if (r % 313 == 0) row.insert(end, "<c r=\"H" + n + "\" t=\"inlineStr\"><is><t>a&amp;b</t></is></c>");
             if (r % 317 == 0) row.insert(end, "<c r=\"H" + n + "\" t=\"inlineStr\"><is><r><t>x</t></r><r><t>y</t></r></is></c>");
             if (r % 331 == 0) row.insert(end, "<c r=\"H" + n + "\" s=\"1\"/>");
             if (r % 1201 == 0) return "<row r=\"" + n + "\"><c r=\"A" + n + "\" s=\"2\"/></row>";
             return row;
         }),
         false},
        {"shared strings, in mapped columns and in others",
         withSharedStrings(sheet([&](int r) {
                               std::string row = plainRow(r);
                               const std::string n = std::to_string(r);
                               if (const std::size_t f = row.find("<c r=\"F" + n + "\">"); f != std::string::npos)
                                   row.replace(f, 6 + n.size() + 2, "<c r=\"F" + n + "\" t=\"s\">");
                               if (r % 3 == 0) row.insert(row.rfind("</row>"), "<c r=\"G" + n + "\" t=\"s\"><v>" + std::to_string(r % 4) + "</v></c>");
                               return row;
                           }),
                           "<si><t>no</t></si><si><t>1</t></si><si><t>2</t></si><si><t> 1 </t></si>"),
         false},
        {"words past ASCII in some pieces",
         sheet([&](int r) {
             std::string row = plainRow(r);
             if (r % 4000 < 300 && r % 50 == 0)
                 row.insert(row.rfind("</row>"), "<c r=\"H" + std::to_string(r) + "\" t=\"inlineStr\"><is><t>caf\xC3\xA9</t></is></c>");
             return row;
         }),
         false},
        {"a byte that is no character in a row read ahead",
         sheet([&](int r) {
             std::string row = plainRow(r);
             if (r == 7000) row.insert(row.rfind("</row>"), "<c r=\"H7000\" t=\"inlineStr\"><is><t>a\xFF</t></is></c>");
             return row;
         }),
         true},
        {"rows out of order after rows read ahead", sheet(plainRow, "<row r=\"5\"><c r=\"A5\"><v>1</v></c></row>"), true},
        {"packed data broken far into the sheet", sheet(plainRow), true, breakBlockAt(plainSheet.size() * 3 / 5)},
        {"a wrong CRC, found once every row is read ahead", sheet(plainRow), true, [](PackedPart& p) { p.crc ^= 1; }},
        {"a damaged row before a broken block", damagedRowAt(plainSheet.size() * 2 / 5), true,
         breakBlockAt(plainSheet.size() * 3 / 5)},
        {"a broken block in the window of a damaged row", damagedRowAt(blockOf(plainSheet.size() * 3 / 5) / 65540 * 65535 - 1000),
         true, breakBlockAt(plainSheet.size() * 3 / 5)},
        {"a cell not well-formed after rows read ahead", replaceLast(sheet(plainRow), "</v></c><c r=\"F", "</x></c><c r=\"F"), true},
        {"a dangling shared string in a column no role reads after rows read ahead",
         withSharedStrings(sheet(plainRow, "<row r=\"16001\"><c r=\"A16001\"><v>1</v></c><c r=\"G16001\" t=\"s\"><v>7</v></c></row>"),
                           "<si><t>1</t></si>"),
         true},
    };
    using Read = CasesRead;
    const auto read = [&](const std::string& path, const RoleVariableNames* names, int readers) {
        const int before = XlsxPieceReaders;
        XlsxPieceReaders = readers;
        Read out = readCasesOf(path, names, wanted);
        XlsxPieceReaders = before;
        return out;
    };
    ScratchDir dir;
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.label);
        std::string path = dir.file("sheet.xlsx");
        if (v.damage) {
            std::vector<PackedPart> parts;
            for (const auto& [name, text] : v.parts) parts.push_back(packedPart(name, text));
            v.damage(parts.back());
            std::ofstream(path, std::ios::binary) << zipOf(parts);
        } else {
            writePackage(path, v.parts);
        }
        const Read all = read(path, nullptr, 0);
        EXPECT_EQ(all.refused.empty(), !v.refused) << all.refused;
        if (!v.refused) {
            EXPECT_GT(all.cases.size(), 14000u);
        }
        for (const int readers : {0, 1, 3}) {
            SCOPED_TRACE(readers);
            const Read named = read(path, &wanted, readers);
            EXPECT_EQ(named.refused, all.refused);
            if (v.refused) continue;
            EXPECT_EQ(named.counted, all.counted);
            EXPECT_TRUE(named.cases == all.cases);
            EXPECT_EQ(named.messages, all.messages);
            EXPECT_EQ(named.variables, all.variables);
        }
    }
}

// The rows read ahead whose case passes every check as it stands are checked, and made records,
// by the threads that read them; every other row goes to the data pass as before. A read with
// those threads must give what a read of every row in turn gives: each field of each record, the
// values kept beside the records, every count, message and cluster.
TEST(ExcelReader, RowsCheckedAheadReadAsRowsCheckedOneByOne) {
    const std::vector<std::string>& columns = columnsOfEveryKindOfCase();
    // Besides the kinds of every reader, cells of a workbook's own (a leading ' marks words): a
    // birth written as words, words in mapped columns (where a case needs a value, and where it
    // needs none), words in a column no role reads.
    std::vector<std::string> kinds = everyKindOfCase();
    kinds.insert(kinds.end(), {"1;1;C;1386;'1300;1;;5;3", "1;1;C;1386;1300;'yes;;5;3", "1;1;C;1386;1300;1;'none;5;3",
                               "1;1;C;1386;1300;0;4;'none;3", "1;1;C;1386;1300;1;;5;3;'note"});
    const auto cellsOf = [](const std::string& fields, int row) {
        std::string cells;
        const std::string n = std::to_string(row);
        std::size_t col = 0;
        for (std::size_t from = 0; from <= fields.size(); ++col) {
            std::size_t to = fields.find(';', from);
            if (to == std::string::npos) to = fields.size();
            const std::string value = fields.substr(from, to - from);
            from = to + 1;
            if (value.empty()) continue;
            const std::string ref = std::string(1, static_cast<char>('A' + col)) + n;
            cells += value[0] == '\'' ? "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + value.substr(1) + "</t></is></c>"
                                      : "<c r=\"" + ref + "\"><v>" + value + "</v></c>";
        }
        return cells;
    };
    // Most rows plain; every other kind once in a while, and now and then a row left out (an
    // empty case), so that the pieces hold some of each.
    const auto survey = [&](const std::string& plainFactor, int records) {
        std::string names;
        for (const std::string& column : columns) names += "'" + column + ";";
        std::string rows = "<row r=\"1\">" + cellsOf(names, 1) + "</row>";
        for (int i = 0; i < records; ++i) {
            const int row = i + 2;
            if (i % 997 == 0) continue;
            const std::size_t kind = i % 5 != 0 ? 0 : static_cast<std::size_t>(i / 5) % kinds.size();
            std::string fields = kinds[kind];
            if (const std::size_t c = fields.find('C'); c != std::string::npos) fields.replace(c, 1, std::to_string(i % 50 + 1));
            if (kind == 0) fields.replace(fields.rfind(';') + 1, std::string::npos, plainFactor);
            rows += "<row r=\"" + std::to_string(row) + "\">" + cellsOf(fields, row) + "</row>";
        }
        return oneSheetPackage(sheetOfRows(rows));
    };
    const RoleNames birthsAndAges = {{1, "WEIGHT"}, {2, "V022"}, {3, "V021"}, {4, "V008"},
                                     {5, "B3"},     {6, "B5"},   {7, "B7"},   {8, "B8"}};
    RoleNames withFactor = birthsAndAges;
    withFactor.push_back({15, "HV270"});
    const auto read = [](const std::string& path, const RoleNames& roles, int readers) {
        const int before = XlsxPieceReaders;
        XlsxPieceReaders = readers;
        RunState state;
        state.settings.prepareControlSet();
        state.settings.currentfileName = path;
        state.settings.subGroupVarName = "HV270";
        RoleVariableNames names{};
        for (const auto& [role, name] : roles) names.at(static_cast<std::size_t>(role - 1)) = name;
        std::string refused;
        try {
            SurveyFile file(state, {}, &names);
            state.settings.varTranslation = matchNamesToTranslation(names, state.fileVariables);
            file.readCases(state, {});
        } catch (const ReadError& e) {
            refused = e.reason();
        }
        XlsxPieceReaders = before;
        std::vector<std::string> out = everythingRead(state);
        out.push_back(refused);
        return out;
    };
    const struct {
        const char* label;
        std::vector<std::pair<std::string, std::string>> parts;
        RoleNames roles;
    } rows[] = {
        {"group codes, a few score-like values", survey("4", 60'000), withFactor},
        {"wealth scores among the codes", survey("0.25", 60'000), withFactor},
        {"no factor", survey("4", 60'000), birthsAndAges},
    };
    ScratchDir dir;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string path = writePackage(dir.file("survey.xlsx"), row.parts, 1);
        const std::vector<std::string> oneByOne = read(path, row.roles, 0);
        EXPECT_GT(oneByOne.size(), 50'000u);
        EXPECT_EQ(oneByOne.back(), "");
        for (const int readers : {1, 3}) {
            SCOPED_TRACE(readers);
            const std::vector<std::string> ahead = read(path, row.roles, readers);
            ASSERT_EQ(ahead.size(), oneByOne.size());
            for (std::size_t i = 0; i < oneByOne.size(); ++i) ASSERT_EQ(ahead[i], oneByOne[i]) << "line " << i;
        }
    }
}

// With the roles named, the names pass reads the shared strings and the data pass takes them
// from it instead of reading them again. A workbook written again between the passes (other
// strings, the same sizes) must have its own strings read; an unchanged one gives the cases the
// strings spell, the same through either road.
TEST(ExcelReader, SharedStringsOfTheNamesPassServeTheDataPassOfTheSameFile) {
    RoleVariableNames wanted;
    for (const auto& [role, name] : birthRoles()) wanted.at(static_cast<std::size_t>(role - 1)) = name;
    const auto package = [](const std::string& birth) {
        std::string header, names;
        for (std::size_t i = 0; i < kBirthNames.size(); ++i) {
            header += "<c t=\"s\"><v>" + std::to_string(i) + "</v></c>";
            names += "<si><t>" + kBirthNames[i] + "</t></si>";
        }
        const std::string rows = "<row r=\"1\">" + header + "</row>" +
                                 R"(<row r="2"><c><v>1</v></c><c><v>2</v></c><c><v>3</v></c><c><v>1386</v></c><c t="s"><v>6</v></c><c><v>1</v></c></row>)";
        std::vector<std::pair<std::string, std::string>> parts = oneSheetPackage(sheetOfRows(rows));
        parts[1].second = R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/>)"
                          R"(<Relationship Id="rId2" Type="x/sharedStrings" Target="sharedStrings.xml"/></Relationships>)";
        parts.push_back({"xl/sharedStrings.xml", "<sst>" + names + "<si><t>" + birth + "</t></si></sst>"});
        return parts;
    };
    ScratchDir dir;
    const std::string path = dir.file("strings.xlsx");
    struct Row {
        const char* label;
        bool rewritten;
        int dob;
    } rows[] = {{"the same file", false, 1300}, {"a file written again between the passes", true, 1310}};
    const RoleVariableNames* const ways[] = {nullptr, &wanted};
    for (const Row& row : rows) {
        for (const RoleVariableNames* names : ways) {
            SCOPED_TRACE(std::string(row.label) + (names ? ", roles named" : ", every cell"));
            writePackage(path, package("1300"));
            RunState state;
            state.settings.prepareControlSet();
            state.settings.currentfileName = path;
            SurveyFile file(state, {}, names);
            if (row.rewritten) {
                const auto written = std::filesystem::last_write_time(path);
                writePackage(path, package("1310"));
                std::filesystem::last_write_time(path, written + std::chrono::seconds(1));
            }
            state.settings.varTranslation = matchNamesToTranslation(wanted, state.fileVariables);
            file.readCases(state);
            ASSERT_EQ(state.records.size(), 1u);
            EXPECT_EQ(state.records[0].dob, row.dob);
            EXPECT_EQ(state.fileVariables.size(), kBirthNames.size());
        }
    }
}

// One column may serve two roles (the stratum that is also the factor): each role gets its value,
// from the sheet and from the cells its first pass kept.
TEST(ExcelReader, AColumnServesEveryRoleMappedToIt) {
    ScratchDir dir;
    const std::string sheet = sheetOfRows(birthRow(1) + birthRow(2) + birthRow(3));
    const std::string path = writePackage(dir.file("two-roles.xlsx"), oneSheetPackage(sheet));
    RoleNames roles = birthRoles();
    roles.push_back({15, "V022"});
    for (const RunState& state : {readFile(path, roles), readFileOnce(path, roles)}) {
        ASSERT_EQ(state.records.size(), 2u);
        for (const CaseRecord& c : state.records) {
            EXPECT_EQ(c.stratum, 2);
            EXPECT_EQ(c.factor, 2);
            EXPECT_EQ(c.cluster, 3);
        }
    }
}

// The initial pass keeps the sheet's cells for the data pass; a workbook written again between
// the two (while the "Define data" dialog is open, say) must be read again, not from memory.
TEST(ExcelReader, AWorkbookWrittenAgainBetweenThePassesIsReadAgain) {
    ScratchDir dir;
    const std::string path = writePackage(dir.file("rewritten.xlsx"), oneSheetPackage(sheetOfRows(birthRow(1) + birthRow(2))));
    RunState state;
    state.settings.prepareControlSet();
    state.settings.currentfileName = path;
    readFileVariables(state);
    std::string rows = sheetOfRows(birthRow(1) + birthRow(2));
    rows.replace(rows.find("<v>1300</v>"), 11, "<v>1310</v>");
    const auto written = std::filesystem::last_write_time(path);
    writePackage(path, oneSheetPackage(rows));
    std::filesystem::last_write_time(path, written + std::chrono::seconds(1));
    for (const auto& [role, name] : birthRoles())
        state.settings.varTranslation.at(static_cast<std::size_t>(role - 1)) = kestrum::testing::variableIndex(state, name);
    readDataFile(state);
    ASSERT_EQ(state.records.size(), 1u);
    EXPECT_EQ(state.records[0].dob, 1310);
}

// The data pass reads the cells the initial pass kept, stored compactly where a value is a
// whole number that fits in 30 bits: values at and past that edge and the 32-bit one, and
// fractions, come back exact.
TEST(ExcelReader, KeptCellsComeBackExactForTheDataPass) {
    const std::vector<std::string> weights = {"2147483647", "2147483648", "4294967297", "0.1", "1e-300", "1",
                                              "536870911",  "536870912",  "1073741823", "1073741824"};
    std::string rows = birthRow(1);
    for (std::size_t i = 0; i < weights.size(); ++i)
        rows += R"(<row r=")" + std::to_string(i + 2) + R"("><c><v>)" + weights[i] +
                R"(</v></c><c><v>2</v></c><c><v>2147483647</v></c><c><v>1386</v></c><c><v>1300</v></c><c><v>1</v></c></row>)";
    ScratchDir dir;
    const RunState state = readFile(writePackage(dir.file("edges.xlsx"), oneSheetPackage(sheetOfRows(rows))), birthRoles());
    ASSERT_EQ(state.records.size(), weights.size());
    for (std::size_t i = 0; i < weights.size(); ++i) {
        SCOPED_TRACE(weights[i]);
        EXPECT_EQ(state.records[i].weight, std::stod(weights[i]));
        EXPECT_EQ(state.records[i].cluster, 2147483647);
    }
}

// A sheet of more than four million cells (fewer than 420,000 rows of ten columns) was read
// twice: its cells did not fit what the initial pass kept. Surveys of a million births and more
// come in such sheets; their cells are kept and the data pass does not open the file again.
TEST(ExcelReader, ASheetOfMillionsOfCellsIsReadOnce) {
    constexpr int Rows = 270000, Columns = 16;  // 4.3 million cells
    std::string sheet = "<worksheet><sheetData>" + birthRow(1);
    sheet.reserve(std::size_t{Rows} * 28 * Columns);
    const char* values[Columns] = {"1", "2", "3", "1386", "1300", "1", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"};
    for (int r = 2; r <= Rows; ++r) {
        const std::string n = std::to_string(r);
        sheet += "<row r=\"" + n + "\">";
        for (int c = 0; c < Columns; ++c) {
            sheet += "<c r=\"";
            sheet += static_cast<char>('A' + c);
            sheet += n + "\"><v>";
            sheet += values[c];
            sheet += "</v></c>";
        }
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    ScratchDir dir;
    auto parts = oneSheetPackage("");
    parts.back().second = std::move(sheet);  // the sheet part, not copied
    const std::string path = writePackage(dir.file("large.xlsx"), parts, 1);
    parts = {};
    RunState state;
    state.settings.prepareControlSet();
    state.settings.currentfileName = path;
    SurveyFile file(state);
    for (const auto& [role, name] : birthRoles())
        state.settings.varTranslation.at(static_cast<std::size_t>(role - 1)) = kestrum::testing::variableIndex(state, name);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, path.c_str(), IN_OPEN), 0);
    file.readCases(state);
    alignas(inotify_event) char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the data pass opened the file";
    ::close(watch);
    EXPECT_EQ(state.records.size(), std::size_t{Rows - 1});
    EXPECT_TRUE(state.messageList.empty());
}

TEST(ExcelReader, EmptyFirstSheetOffersNoVariables) {
    ScratchDir dir;
    const std::string path = dir.file("empty.xlsx");
    lxw_workbook* wb = workbook_new(path.c_str());
    workbook_add_worksheet(wb, "Empty");
    lxw_worksheet* second = workbook_add_worksheet(wb, "Full");
    worksheet_write_string(second, 0, 0, "WEIGHT", nullptr);
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
    RunState state;
    state.settings.currentfileName = path;
    EXPECT_THROW(readFileVariables(state), ReadError);
}

// Two workbooks of our own XLS writer with a few bits flipped. freexl dereferences a wild
// pointer on the first (the program died of SIGSEGV) and leaks 12 KB on the second, whose first
// sheet then reads as empty; the reader keeps freexl in a child process, so either is a refusal.
TEST(ExcelReader, DamagedXlsIsRefusedAndLeavesNothingBehind) {
    struct Row {
        const char* label;
        const char* fixture;
        const char* reason;
    } rows[] = {
        {"freexl leaks", "xls_flipped_bits_leak_in_freexl.xls", "the first sheet is empty"},
        {"freexl crashes", "xls_flipped_bits_crash_freexl.xls", "the workbook is damaged"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string path = std::string(KESTRUM_FIXTURES_DIR) + "/" + row.fixture;
        const auto heapInUse = [] { return mallinfo2().uordblks; };
        const std::size_t before = heapInUse();
        for (int i = 0; i < 20; ++i) {
            RunState state;
            state.settings.currentfileName = path;
            try {
                readFileVariables(state);
                FAIL() << "the workbook was read";
            } catch (const ReadError& e) {
                EXPECT_EQ(e.file(), path);
                EXPECT_NE(e.reason().find(row.reason), std::string::npos) << e.reason();
            }
        }
        EXPECT_LT(heapInUse(), before + 64 * 1024);
    }
}
