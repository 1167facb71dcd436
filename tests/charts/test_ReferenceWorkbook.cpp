// The reference workbook: the row readers on a small workbook written with libxlsxwriter, the
// region lookup and the source kinds, a missing or damaged file, and the shipped
// cdata/ExtraData.xlsx against the published model life tables it was made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <zip.h>

#include "QualityFixtures.h"
#include "output/Emitters.h"
#include "core/RunSettings.h"
#include "core/ReferenceWorkbook.h"
#include "input/ReferenceWorkbookReader.h"
#include "charts/ReferenceCountry.h"
#include "output/Workbook.h"

using namespace kestrum::output;
using namespace kestrum::charts;
using namespace kestrum;
using qualityfixtures::TempDir;

namespace {

// The method text the readers of IGME survey series accept. It has to match the text for
// EstimateType::FullBirthHistories exactly, letter case and blanks included, or the rows built
// with it would be passed over for their method and not for the cell under test.
const char* const FBH = "Survey/Census with Full Birth Histories";

/// One "IGME" row: A country, B series, C, D sex and wealth, E period, F date, I..L rates,
/// M..P flags, R method.
void igmeRow(Sheet& s, int r, const std::string& country, const std::string& series, const std::string& sex,
             const std::string& method, double imr, double childMortality, double neo = 30, double u5mr = 90) {
    s.setText(r, 0, country);
    s.setText(r, 1, series);
    s.setText(r, 2, "Total");
    s.setText(r, 3, sex);
    // The blanks around the period are deliberate: the reader by country must return "2010-2014"
    // without them.
    s.setText(r, 4, " 2010-2014 ");
    s.setNumber(r, 5, 2012.5);
    // Columns 8 to 11 hold NEO, IMR, CHILD and U5MR in that order, although the parameters come as
    // imr, childMortality, neo, u5mr. Columns 6, 7 and 16 stay unset.
    s.setNumber(r, 8, neo);
    s.setNumber(r, 9, imr);
    s.setNumber(r, 10, childMortality);
    s.setNumber(r, 11, u5mr);
    // The flags 1, 0, 2, 0 are expected back as true, false, true, false for NEO, IMR, CHILD and
    // U5MR, so a value other than 1 also counts as set.
    s.setInteger(r, 12, 1);
    s.setInteger(r, 13, 0);
    s.setInteger(r, 14, 2);
    s.setInteger(r, 15, 0);
    s.setText(r, 17, method);
}

/// A workbook holding the cases of the readers' edge rows.
std::string writeFixture(const TempDir& dir) {
    // Row and column numbers count from 0 and row 0 is the heading row, so data start at row 1.
    // The expected values in the fixture's tests depend on these positions; a row inserted here
    // shifts the row counters they check.
    Workbook book;
    Sheet& hmd = book.addSheet("HMD");
    hmd.setText(0, 0, "Country");
    const char* hmdCountries[] = {"Sweden", "Norway", "Japan"};
    for (int r = 1; r <= 3; ++r) {
        hmd.setText(r, 0, hmdCountries[r - 1]);
        hmd.setNumber(r, 1, 10.0 * r);
        hmd.setNumber(r, 2, 2.5 * r);
        hmd.setNumber(r, 3, 12.0 * r);
        hmd.setInteger(r, 4, 1950 + r);  // a number read as text
    }
    hmd.setText(4, 0, "   ");  // blanks only: the data end here
    // A filled row behind the blank one tells stopping apart from skipping: a reader that merely
    // passed over row 4 would return this row as a fourth country.
    hmd.setText(5, 0, "After the end");

    Sheet& dhs = book.addSheet("DHS");
    dhs.setText(1, 0, "Kenya");
    dhs.setText(1, 1, "2014 DHS");
    dhs.setNumber(1, 2, 22);
    dhs.setNumber(1, 3, 39);
    dhs.setNumber(1, 4, 14);
    dhs.setNumber(1, 5, 52);

    Sheet& lt = book.addSheet("LTFULL");
    // Keys ascend, with one key repeated and 3 to 8 absent, so a single pass meets a family of two
    // rows, families of one row and families with none. Each rate carries its row number, for
    // example IMR 103 in row 3, which shows exactly which row a read came from.
    const int keys[] = {1, 1, 2, 9};
    for (int r = 1; r <= 4; ++r) {
        lt.setInteger(r, 0, keys[r - 1]);
        lt.setNumber(r, 2, 100.0 + r);  // IMR
        lt.setNumber(r, 3, 200.0 + r);  // U5MR
        lt.setNumber(r, 4, 300.0 + r);  // CHILD
    }

    // Each row but 4 and 5 carries one peculiarity, named at its end where it has one, and is
    // otherwise usable. This way a row that is wrongly accepted or dropped points to a single
    // rule. Row 5 alone sets its own NEO and U5MR, 11 and 24, in place of the defaults 30 and 90.
    Sheet& ig = book.addSheet("IGME");
    igmeRow(ig, 1, "Viet Nam", "DHS 2002", "Male", FBH, 30, 10);                                       // sex not Total
    igmeRow(ig, 2, "Viet Nam", "Census 2009", "Total", "Survey/Census with Summary Birth Histories", 30, 10);
    igmeRow(ig, 3, "Viet Nam", "MICS 2011", "Total", FBH, 0, 10);                                      // IMR 0
    igmeRow(ig, 4, "Kenya", "DHS 2014", "Total", FBH, 39, 14);
    igmeRow(ig, 5, "VIET NAM", " MICS 2014 ", "Total", FBH, 19, 5, 11, 24);
    igmeRow(ig, 6, " Viet Nam", "DHS 1997", "Total", FBH, 29, 8);                                      // leading blank
    igmeRow(ig, 7, "Viet Nam", "MICS 2006", "Total", FBH, 25, 0);                                      // CHILD 0

    // Names must stay in ascending order, the order the shipped sheet is also held to. The regions
    // of classification k stand in column 6 + k, so classification 36 is column 42. The blank at
    // the end of the third region tests trimming.
    Sheet& cls = book.addSheet("Classification");
    const char* names[] = {"Albania", "Kenya", "Viet Nam"};
    const char* regions[] = {"Europe", "Sub-Saharan Africa", "East Asia and Pacific "};
    for (int r = 1; r <= 3; ++r) {
        cls.setText(r, 0, names[r - 1]);
        cls.setText(r, 6, regions[r - 1]);             // classification 0
        cls.setText(r, 6 + 36, std::string("R") + names[r - 1]);  // classification 36
    }

    const std::string path = dir.file("ExtraData.xlsx");
    std::vector<std::string> log;
    writeXlsx(book, path, log);
    return path;
}

// Googletest builds a new object for each test, so each one writes and opens its own workbook. The
// order of the members matters: path is initialised from dir, so dir has to be declared first, and
// the file is written before SetUp runs. The temporary folder also outlives the book, as members
// are destroyed in reverse order.
class ReferenceWorkbookFixture : public ::testing::Test {
protected:
    // The workbook is opened by its folder alone, so the file name used in writeFixture has to be
    // the one the opener looks for.
    void SetUp() override { ASSERT_TRUE(input::openReferenceWorkbook(book, dir.path())) << book.errorText(); }
    TempDir dir;
    std::string path = writeFixture(dir);
    ReferenceWorkbook book;
};

// The row counter is both input and output: a successful read moves it to the next row, a failed
// one leaves it where the data ended. The label is made of the text in column E and the country,
// so row 3 with 1953 and Japan gives "1953 Japan".
TEST_F(ReferenceWorkbookFixture, HMDRowsEndAtTheFirstBlankCountry) {
    std::optional<ReferenceRates> d;
    int row = 1;
    for (int r = 1; r <= 3; ++r) {
        SCOPED_TRACE(r);
        ASSERT_TRUE((d = readHMDRow(book, row)));
        EXPECT_EQ(row, r + 1);
        EXPECT_EQ(d->IMR, 10.0 * r);
        EXPECT_EQ(d->CHILD, 2.5 * r);
        EXPECT_EQ(d->U5MR, 12.0 * r);
    }
    EXPECT_EQ(d->dataLabel, "1953 Japan");
    EXPECT_EQ(d->Country, "Japan");
    EXPECT_FALSE((d = readHMDRow(book, row)));
    // The counter stays on the blank row 4, so repeating the call cannot step over it to the text
    // in row 5.
    EXPECT_EQ(row, 4);
}

TEST_F(ReferenceWorkbookFixture, DHSRowFillsItsFieldsAndLeavesTheOthersAtTheirDefaults) {
    std::optional<ReferenceRates> d;
    int row = 1;
    ASSERT_TRUE((d = readDHSRow(book, row)));
    EXPECT_EQ(d->NEO, 22);
    EXPECT_EQ(d->IMR, 39);
    EXPECT_EQ(d->CHILD, 14);
    EXPECT_EQ(d->U5MR, 52);
    EXPECT_EQ(d->dataLabel, "Kenya 2014 DHS");
    // The sheet has no columns for period, reference date or inclusion flags, so these keep the
    // values of a fresh ReferenceRates and do not hold anything from another row.
    EXPECT_EQ(d->time, "");
    EXPECT_EQ(d->refdate, 0);
    EXPECT_FALSE(d->incIMR);
    EXPECT_FALSE((d = readDHSRow(book, row)));
    EXPECT_EQ(row, 2);
}

TEST_F(ReferenceWorkbookFixture, LifeTableFamiliesAreReadKeyByKeyFromOneCounter) {
    // Rows hold keys 1, 1, 2, 9.
    std::map<int, std::vector<double>> imrByKey;
    // The counter is set once, outside the loop over keys. Each family starts where the previous
    // one stopped, which works only while the sheet lists its keys in ascending order and the
    // caller asks for them in that order.
    int row = 1;
    for (int key = 1; key <= 9; ++key) {
        std::optional<ReferenceRates> d;
        while ((d = readLTFullRow(book, row, key))) {
            imrByKey[key].push_back(d->IMR);
            // The fixture writes 100 + r, 200 + r and 300 + r into neighbouring columns, so these
            // fixed distances fail if two columns are swapped or a value comes from another row.
            EXPECT_EQ(d->U5MR, d->IMR + 100);
            EXPECT_EQ(d->CHILD, d->IMR + 200);
        }
        // Row 4 holds key 9. A request for keys 3 to 8 has to leave the counter there, or the last
        // family would be lost when its turn comes.
        if (key >= 3 && key <= 8) {
            EXPECT_EQ(row, 4) << "key " << key << " stops at row 4 without advancing";
        }
    }
    EXPECT_EQ(imrByKey[1], (std::vector<double>{101, 102}));
    EXPECT_EQ(imrByKey[2], (std::vector<double>{103}));
    EXPECT_EQ(imrByKey[9], (std::vector<double>{104}));
    // Indexing a map adds absent keys, but the three lookups above use just the keys expected to
    // exist. A size of 3 therefore shows that none of the keys 3 to 8 returned a row.
    EXPECT_EQ(imrByKey.size(), 3u);
    EXPECT_EQ(row, 5);
}

TEST_F(ReferenceWorkbookFixture, IGMERowsOfACountrySkipUnusableRowsAndCompareTheNameUntrimmed) {
    std::optional<ReferenceRates> d;
    int row = 1;
    // Rows 1-3 (Male, summary births, IMR 0) and row 4 (Kenya) are passed over; row 5's
    // "VIET NAM" matches; row 6's " Viet Nam" does not, row 7 has CHILD 0.
    ASSERT_TRUE((d = readIGMECountryRow(book, "Viet Nam", row)));
    // The counter stands behind the accepted row 5, not behind the first row looked at: one call
    // passes over as many unusable rows as it needs to.
    EXPECT_EQ(row, 6);
    EXPECT_EQ(d->IMR, 19);
    EXPECT_EQ(d->CHILD, 5);
    EXPECT_EQ(d->NEO, 11);
    EXPECT_EQ(d->U5MR, 24);
    EXPECT_EQ(d->dataLabel, "MICS 2014");
    EXPECT_EQ(d->time, "2010-2014");
    EXPECT_EQ(d->Country, "VIET NAM");
    EXPECT_TRUE(d->incNEO);
    EXPECT_FALSE(d->incIMR);
    EXPECT_TRUE(d->incCHILD);
    EXPECT_FALSE(d->incU5MR);
    EXPECT_EQ(d->refdate, 2012.5);
    // No later row qualifies, so the search runs through rows 6 and 7 and leaves the counter at 8,
    // one past the last row. This differs from the HMD reader, which stops on the row that ends
    // its data.
    EXPECT_FALSE((d = readIGMECountryRow(book, "Viet Nam", row)));
    EXPECT_EQ(row, 8);
}

TEST_F(ReferenceWorkbookFixture, IGMERowsOfAllCountriesKeepTheirTextsUntrimmed) {
    std::vector<std::string> labels;
    int row = 1;
    std::optional<ReferenceRates> d;
    while ((d = readIGMERow(book, row))) labels.push_back(d->dataLabel + "|" + d->Country);
    // Rows 4, 5 and 6 pass the same tests on sex, method, IMR and CHILD. The label joins country
    // and series with one blank, and since " MICS 2014 " keeps its own, "VIET NAM" is followed by
    // two blanks. The reader by country instead returns the trimmed series alone.
    EXPECT_EQ(labels, (std::vector<std::string>{"Kenya DHS 2014|Kenya", "VIET NAM  MICS 2014 |VIET NAM",
                                                " Viet Nam DHS 1997| Viet Nam"}));
}

// The lookup has three outcomes a caller must tell apart: a region, an empty text for a country
// that is listed without one, and the text "country not found". Names are compared exactly here,
// unlike in the IGME reader by country, which ignores letter case.
TEST_F(ReferenceWorkbookFixture, RegionsOfCountriesUnderAClassification) {
    struct Row {
        const char* country;
        int k;
        const char* region;
    };
    const Row rows[] = {
        {"Viet Nam", 0, "East Asia and Pacific"},  // trimmed
        {"Kenya", 36, "RKenya"},
        {"Albania", 5, ""},                      // found, no region under that classification
        {"kenya", 0, "country not found"},       // exact, case-sensitive
        {"Zimbabwe", 0, "country not found"},    // sorts after every name
        {"Bhutan", 0, "country not found"},      // between two names
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.country);
        EXPECT_EQ(regionOfCountry(book, r.country, r.k), r.region);
    }
    // The result is 0 for the same region and 1 for a different one. The Viet Nam case passes
    // because the region is trimmed before it is compared.
    EXPECT_EQ(regionDiffers(book, "Kenya", 0, "Sub-Saharan Africa"), 0);
    EXPECT_EQ(regionDiffers(book, "Viet Nam", 0, "East Asia and Pacific"), 0);
    EXPECT_EQ(regionDiffers(book, "Kenya", 0, "Europe"), 1);
    // An unknown country counts as different even when the text compared with is the very one the
    // lookup returns for it, so two unknown countries are never taken to share a region.
    EXPECT_EQ(regionDiffers(book, "Zimbabwe", 0, "country not found"), 1);
}

// A change of letter case or one blank at the end already gives None, so texts have to be passed
// as they stand in the sheet. "Estimate" is a legitimate text without a survey kind, and maps to
// None just like an empty or unknown one.
TEST(EstimateType, ExactTextsOnly) {
    struct Row {
        const char* text;
        EstimateType kind;
    };
    const Row rows[] = {
        {"Vital Registration", EstimateType::VitalRegistration},
        {"vital registration", EstimateType::None},
        {"Vital Registration ", EstimateType::None},
        {"Estimate", EstimateType::None},
        {"HMIS", EstimateType::Hmis},
        {"Survey/Census with Full Birth Histories", EstimateType::FullBirthHistories},
        {"Survey/Census with Summary Birth Histories", EstimateType::SummaryBirthHistories},
        {"Survey with Full Pregnancy History", EstimateType::FullPregnancyHistory},
        {"", EstimateType::None},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(estimateTypeOf(r.text), r.kind);
    }
}

TEST(ReferenceWorkbookReader, AMissingOrDamagedWorkbookIsReportedAndReadsAsEmpty) {
    TempDir dir;
    // The content begins like a zip file but holds no archive, so the failure comes from reading
    // the package and not from a missing file.
    qualityfixtures::writeFile(dir.file("damaged.xlsx"), "PK\x03\x04 this is no zip archive");
    struct Row {
        const char* label;
        std::string path;
    };
    const Row rows[] = {{"missing", dir.file("ExtraData.xlsx")}, {"damaged", dir.file("damaged.xlsx")}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        ReferenceWorkbook book;
        EXPECT_FALSE(input::openReferenceWorkbookFile(book, r.path));
        EXPECT_FALSE(book.isOpen());
        EXPECT_NE(book.errorText().find(r.path), std::string::npos) << book.errorText();
        // Readers may be called on a book that failed to open: they return nothing and leave the
        // counter at 1, so callers need no check of their own before the first read.
        std::optional<ReferenceRates> d;
        int row = 1;
        EXPECT_FALSE((d = readHMDRow(book, row)));
        EXPECT_FALSE((d = readLTFullRow(book, row, 1)));
        EXPECT_FALSE((d = readIGMERow(book, row)));
        EXPECT_EQ(row, 1);
        EXPECT_EQ(regionOfCountry(book, "Kenya", 0), "country not found");
        // Even an empty region counts as different here, because the country was not found. An
        // empty text would otherwise look like a listed country without a region.
        EXPECT_EQ(regionDiffers(book, "Kenya", 0, ""), 1);
    }
}

/// The bytes of a zip package holding the given parts.
std::string zipBytes(const TempDir& dir, const std::map<std::string, std::string>& parts) {
    const std::string path = dir.file("package.zip");
    std::filesystem::remove(path);
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(z, nullptr);
    for (const auto& [name, text] : parts) {
        // The last argument 0 leaves the buffer with the caller, and libzip reads it only when the
        // archive is closed. The texts in parts must therefore stay alive and unchanged until
        // zip_close; iterating by reference ensures that, while a copy made inside the loop would
        // be gone by then.
        zip_source_t* src = zip_source_buffer(z, text.data(), text.size(), 0);
        EXPECT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE), 0) << name;
    }
    // The archive is written to disk by this call, so the file can be read back only after it.
    EXPECT_EQ(zip_close(z), 0);
    return qualityfixtures::fileBytes(path);
}

// A package as other writers make it: a workbook part of another name, prefixed element names,
// sheets listed in another order than their parts, a chart sheet, rich and inline strings, a
// formula string, rows and cells without references.
std::map<std::string, std::string> handMadeParts() {
    // Neighbouring string literals are joined by the compiler before any + is applied, so each +
    // below has one of these std::string objects on one side. Two literals with a + between them
    // would not compile.
    const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    // The targets come in three forms: absolute from the package root, relative to the folder of
    // the workbook part, and relative through "..", where "../xl/worksheets/s2.xml" seen from xl/
    // leads to xl/worksheets/s2.xml. Sheet names lead to parts through the relationship ids, so
    // neither the order of the sheets nor their sheetId decides which part is read.
    return {
        {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"r1\" Type=\"" + rel + "/officeDocument\" Target=\"/xl/book.xml\"/>"
                        "</Relationships>"},
        {"xl/book.xml", "<x:workbook xmlns:x=\"" + ns + "\" xmlns:r=\"" + rel + "\"><x:sheets>"
                        "<x:sheet name=\"Chart\" sheetId=\"3\" r:id=\"rId3\"/>"
                        "<x:sheet name=\"HMD\" sheetId=\"2\" r:id=\"rId2\"/>"
                        "<x:sheet name=\"DHS\" sheetId=\"1\" r:id=\"rId1\"/>"
                        "</x:sheets></x:workbook>"},
        {"xl/_rels/book.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/s1.xml\"/>"
         "<Relationship Id=\"rId2\" Type=\"" + rel + "/worksheet\" Target=\"../xl/worksheets/s2.xml\"/>"
         "<Relationship Id=\"rId3\" Type=\"" + rel + "/chartsheet\" Target=\"chartsheets/c1.xml\"/>"
         "<Relationship Id=\"rId4\" Type=\"" + rel + "/sharedStrings\" Target=\"strings.xml\"/>"
         "</Relationships>"},
        {"xl/strings.xml", "<sst xmlns=\"" + ns + "\"><si><t>Sweden</t></si>"
                           "<si><r><t>Nor</t></r><r><t>way</t></r><rPh><t>NORUWEI</t></rPh></si></sst>"},
        {"xl/worksheets/s2.xml",
         "<x:worksheet xmlns:x=\"" + ns + "\"><x:sheetData>"
         "<x:row r=\"2\"><x:c r=\"A2\" t=\"s\"><x:v>0</x:v></x:c><x:c r=\"B2\"><x:v>10.5</x:v></x:c>"
         "<x:c r=\"C2\" t=\"inlineStr\"><x:is><x:t> 2.5 </x:t></x:is></x:c>"
         "<x:c r=\"E2\" t=\"str\"><x:f>1949+1</x:f><x:v>1950</x:v></x:c></x:row>"
         "<x:row><x:c t=\"s\"><x:v>1</x:v></x:c><x:c><x:v>7</x:v></x:c></x:row>"
         "</x:sheetData></x:worksheet>"},
        {"xl/worksheets/s1.xml", "<worksheet xmlns=\"" + ns + "\"><sheetData/></worksheet>"},
        {"xl/chartsheets/c1.xml", "<chartsheet xmlns=\"" + ns + "\"/>"},
    };
}

TEST(ReferenceWorkbookReader, FindsEveryWorksheetByNameInPackagesOfOtherWriters) {
    TempDir dir;
    ReferenceWorkbook book;
    // The parts are read straight from bytes, without a file name to go by. The first argument
    // only labels the source.
    book.assign("hand-made", input::readReferenceSheets("hand-made", zipBytes(dir, handMadeParts())));
    EXPECT_NE(book.sheet("HMD"), nullptr);
    EXPECT_NE(book.sheet("DHS"), nullptr);
    EXPECT_EQ(book.sheet("Chart"), nullptr) << "a chart sheet holds no cells";
    EXPECT_EQ(book.sheet("hmd"), nullptr) << "names are compared exactly";
    std::optional<ReferenceRates> d;
    // Row 1 counted from 0 is the row marked r="2" in the XML. The row after it has no reference
    // and so takes the next number, and its cells fill columns A and B in turn.
    int row = 1;
    ASSERT_TRUE((d = readHMDRow(book, row)));
    EXPECT_EQ(d->Country, "Sweden");
    EXPECT_EQ(d->IMR, 10.5);
    EXPECT_EQ(d->CHILD, 2.5) << "a text that reads as a number";
    // The year comes from the stored result of the formula cell, 1950, not from its formula text
    // 1949+1.
    EXPECT_EQ(d->dataLabel, "1950 Sweden");
    ASSERT_TRUE((d = readHMDRow(book, row)));
    EXPECT_EQ(d->Country, "Norway") << "rich-text runs without their phonetic reading";
    EXPECT_EQ(d->IMR, 7);
    EXPECT_FALSE((d = readHMDRow(book, row)));
}

TEST(ReferenceWorkbookReader, DamagedPackagesAreErrorsNamingTheFault) {
    struct Row {
        const char* label;
        std::string part, content;  // replaced part ("" content: removed)
        const char* expected;
    };
    // In the first case the string table is well-formed but empty, so index 0 used by the HMD
    // sheet points at no entry. The expected texts are fragments of the message, and rewording the
    // reader's errors means changing them here too.
    const Row rows[] = {
        {"a shared string the workbook lacks", "xl/strings.xml", "<sst/>", "shared string"},
        {"a sheet part missing", "xl/worksheets/s2.xml", "", "is missing"},
        {"a sheet part that is no XML", "xl/worksheets/s2.xml", "<x:worksheet", "not well-formed"},
        {"no workbook part", "xl/book.xml", "", "no workbook part"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        TempDir dir;
        // Each case starts from a fresh set of parts and changes exactly one, so the reported
        // fault can have no other cause.
        auto parts = handMadeParts();
        if (r.content.empty())
            parts.erase(r.part);
        else
            parts[r.part] = r.content;
        try {
            // This function reports faults by throwing, whereas openReferenceWorkbookFile returns
            // false and keeps the message in the book. If it returns normally, the next line
            // records the failure.
            input::readReferenceSheets("damaged.xlsx", zipBytes(dir, parts));
            ADD_FAILURE() << "no error";
        } catch (const input::ReferenceWorkbookError& e) {
            EXPECT_NE(std::string(e.what()).find("damaged.xlsx"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(r.expected), std::string::npos) << e.what();
        }
    }
}

// The shipped workbook, as tools/make_extradata wrote it.
class ShippedReferenceWorkbook : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(input::openReferenceWorkbook(book, qualityfixtures::shippedCdata())) << book.errorText();
    }
    ReferenceWorkbook book;
};

TEST_F(ShippedReferenceWorkbook, HoldsTheFiveSheets) {
    for (const char* name : {"Classification", "HMD", "DHS", "LTFULL", "IGME"}) EXPECT_NE(book.sheet(name), nullptr) << name;
    std::optional<ReferenceRates> d;
    int row = 1;
    EXPECT_FALSE((d = readDHSRow(book, row))) << "no public source: headings only";
}

TEST_F(ShippedReferenceWorkbook, HumanMortalityDatabasePeriodsPerThousand) {
    // Every 5-year period of the 39 populations of the HMD copy, in the file's order.
    int row = 1, periods = 0;
    std::optional<ReferenceRates> d;
    // Periods are counted apart from the map because a repeated label would overwrite its entry
    // and make the map smaller than the number of rows.
    std::map<std::string, ReferenceRates> byLabel;
    while ((d = readHMDRow(book, row))) {
        ++periods;
        byLabel[d->dataLabel] = *d;
    }
    EXPECT_EQ(periods, 719);
    // PROVENANCE.md of the quality tables: Sweden, Japan and the USA in 2000-04, HMD U5MR and
    // IMR per 1000; a part of a country keeps the HMD's own name.
    struct Case {
        const char* label;
        double imr, u5mr;
    };
    const Case cases[] = {{"2000-2004 Sweden", 3.29, 3.93},
                          {"2000-2004 Japan", 3.02, 4.10},
                          {"2000-2004 United States of America", 6.89, 8.14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Stops before the lookup below, which would otherwise add an all-default entry for a
        // missing label and compare zeros.
        ASSERT_TRUE(byLabel.count(c.label));
        const ReferenceRates& r = byLabel[c.label];
        // The expected rates are given to two decimals, so half a unit of the last place is the
        // largest difference rounding can cause.
        EXPECT_NEAR(r.IMR, c.imr, 0.005);
        EXPECT_NEAR(r.U5MR, c.u5mr, 0.005);
        // CHILD is the probability of dying between ages 1 and 5 for those who survived the first
        // year. For Sweden, 1 - 0.99607 / 0.99671 gives about 0.64 per 1000, not the plain
        // difference of U5MR and IMR.
        EXPECT_NEAR(r.CHILD, (1 - (1 - r.U5MR / 1000) / (1 - r.IMR / 1000)) * 1000, 0.02);
    }
    EXPECT_EQ(std::count_if(byLabel.begin(), byLabel.end(), [](const auto& e) { return e.second.Country == "Scotland"; }), 31);
}

TEST_F(ShippedReferenceWorkbook, LifeTablesAreTheNineFamiliesPerThousandInLegendOrder) {
    int row = 1;
    for (int key = 1; key <= 9; ++key) {
        SCOPED_TRACE(key);
        ReferenceRates first, last;
        int n = 0;
        while (const auto d = readLTFullRow(book, row, key)) {
            if (n == 0) first = *d;
            last = *d;
            EXPECT_NEAR(d->CHILD, (1 - (1 - d->U5MR / 1000) / (1 - d->IMR / 1000)) * 1000, 1e-9);
            ++n;
        }
        // One row per year of life expectancy from 100 down to 20, both included, makes 81. The
        // row numbers checked further down rest on this count.
        EXPECT_EQ(n, 81) << "e0 100 down to 20";
        EXPECT_LT(first.IMR, last.IMR) << "mortality rises along the line";
    }
    std::optional<ReferenceRates> d;
    EXPECT_FALSE((d = readLTFullRow(book, row, 9)));

    const std::string shared = qualityfixtures::sharedData();
    // The checks on the sheet's structure have run by this point. Without the published table the
    // test ends here and is reported as skipped.
    if (shared.empty()) GTEST_SKIP() << "no shared data folder";
    // key 1 is UN Latin American, key 6 Coale-Demeny West (the West of the UN 2011 tables), both
    // sexes, e0 20 and 60, from the published table (each family runs from e0 100 down to 20).
    std::ifstream in(shared + "/un_emlt2011_abridged_qx.csv");
    std::map<std::string, std::pair<double, double>> published;  // family,e0 -> q1, q5
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::stringstream s(line);
        std::string family, sex, e0, q1, q5;
        std::getline(s, family, ',');
        std::getline(s, sex, ',');
        std::getline(s, e0, ',');
        std::getline(s, q1, ',');
        std::getline(s, q5, ',');
        // Only rows for both sexes are kept, and only these have their rates converted to numbers.
        // The life expectancy stays text in the key, so it has to be written as in the checks
        // below, "20" and not "20.0".
        if (sex == "both") published[family + "," + e0] = {std::stod(q1), std::stod(q5)};
    }
    const ReferenceSheet& lt = *book.sheet("LTFULL");
    struct Check {
        int sheetRow;
        const char* key;
    };
    // Within the sheet, family k at life expectancy e stands in row (k - 1) * 81 + 101 - e. Key 6
    // at 60 gives 5 * 81 + 41 = 446, and key 9 at 20 gives 8 * 81 + 81 = 729, the last row.
    const Check checks[] = {{81, "UN_Latin_American,20"}, {41, "UN_Latin_American,60"}, {5 * 81 + 41, "CD_West,60"},
                            {9 * 81, "CD_South,20"}, {1, "UN_Latin_American,100"}};
    for (const Check& c : checks) {
        SCOPED_TRACE(c.key);
        // A table that could not be opened leaves the map empty and fails here, so it cannot pass
        // unnoticed.
        ASSERT_TRUE(published.count(c.key));
        // The published table holds probabilities and the sheet rates per 1000, hence the factor.
        EXPECT_NEAR(lt.number(c.sheetRow, 2), published[c.key].first * 1000, 1e-6);
        EXPECT_NEAR(lt.number(c.sheetRow, 3), published[c.key].second * 1000, 1e-6);
    }
}

TEST_F(ShippedReferenceWorkbook, IGMEEstimatesAreNoSurveySeries) {
    // The sheet holds the published estimates; the readers of survey series pass over them.
    const ReferenceSheet& ig = *book.sheet("IGME");
    // Row 0 is the heading, so 0 can stand for "not found" until a matching row turns up.
    int vietNam2015 = 0;
    for (int r = 1; r < ig.rowCount(); ++r)
        if (ig.text(r, 0) == "Viet Nam" && ig.text(r, 4) == "2015") vietNam2015 = r;
    ASSERT_GT(vietNam2015, 0);
    // igme2020_u5mr_imr_nmr.csv: VNM 2015 NMR 11.4, IMR 17.2, U5MR 21.5.
    EXPECT_EQ(ig.number(vietNam2015, 8), 11.4);
    EXPECT_EQ(ig.number(vietNam2015, 9), 17.2);
    EXPECT_EQ(ig.number(vietNam2015, 11), 21.5);
    // CHILD is derived from the two published rates: 1 - 0.9785 / 0.9828 is about 4.375 per 1000.
    EXPECT_NEAR(ig.number(vietNam2015, 10), (1 - (1 - 0.0215) / (1 - 0.0172)) * 1000, 1e-9);
    EXPECT_EQ(ig.number(vietNam2015, 5), 2015.5);
    EXPECT_EQ(estimateTypeOf(ig.text(vietNam2015, 17)), EstimateType::None);
    std::optional<ReferenceRates> d;
    int row = 1;
    EXPECT_FALSE((d = readIGMECountryRow(book, "Viet Nam", row)));
    // The whole sheet was searched: the counter ends at the row count, so no Viet Nam row was
    // accepted at any point.
    EXPECT_EQ(row, ig.rowCount());
}

TEST_F(ShippedReferenceWorkbook, ClassificationIsSortedSoTheLookupFindsEveryCountry) {
    const ReferenceSheet& cls = *book.sheet("Classification");
    ASSERT_GT(cls.rowCount(), 200);
    for (int r = 2; r < cls.rowCount(); ++r) {
        // The comparison is strict, so a repeated name fails as well as one out of order.
        ASSERT_LT(cls.text(r - 1, 0), cls.text(r, 0)) << "row " << r;
        // Any classification would do, since a listed country without a region returns an empty
        // text, which still differs from "country not found".
        EXPECT_NE(regionOfCountry(book, cls.text(r, 0), 20), "country not found") << cls.text(r, 0);
    }
    EXPECT_EQ(cls.text(0, 6), "UNICEF Program Region 1");
    EXPECT_EQ(cls.text(0, 6 + 36), "UNICEF Report Region 2");
}

TEST_F(ShippedReferenceWorkbook, ClassificationHoldsTheRegionsOfTheUNIGMECountryTable) {
    // Texts of classification_igme_2019.csv (the UN IGME country table), matched by ISO3 to the
    // program's names; a country the table lacks keeps its row without regions.
    struct Case {
        const char* country;
        RegionClassification k;
        const char* region;
    };
    const Case cases[] = {{"Kenya", WBRegion1, "Sub-Saharan Africa"},
                          {"Kenya", AURegion2, "Eastern Africa"},
                          {"Kenya", UNICEFReportRegion2, "Eastern and Southern Africa"},
                          {"Viet Nam", WHORegion1, "Western Pacific"},
                          {"Cote DIvoire", WBRegion1, "Sub-Saharan Africa"},
                          {"Sweden", SDGSimpleRegion5, "North America, Europe, Australia and New Zealand"},
                          {"Sweden", UNICEFProgRegion3, ""},
                          {"Antarctica", WBRegion1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.country) + " " + std::to_string(c.k));
        EXPECT_EQ(regionOfCountry(book, c.country, c.k), c.region);
    }
    const ReferenceSheet& cls = *book.sheet("Classification");
    int withRegions = 0;
    // The negated test yields a bool that adds 1 for each country with a region under this
    // classification and 0 for the others.
    for (int r = 1; r < cls.rowCount(); ++r) withRegions += !cls.text(r, 6 + WHORegion1).empty();
    EXPECT_EQ(withRegions, 196);
    EXPECT_EQ(regionDiffers(book, "Uganda", WBRegion1, regionOfCountry(book, "Kenya", WBRegion1)), 0);
    EXPECT_EQ(regionDiffers(book, "Sweden", WBRegion1, regionOfCountry(book, "Kenya", WBRegion1)), 1);
}

}  // namespace

// --- the survey's country in the reference data ---------------------------------------------------

namespace {

// Folded names keep only unaccented lower-case letters, and the same name in UTF-8 or Latin-1
// bytes folds alike. A name without Latin letters folds to an empty text, so an empty result must
// not be taken as a match between two names. When adding rows, note that a hex escape swallows any
// hex digits directly behind it.
TEST(FoldCountryName, CaseAccentsAndPunctuationDoNotCount) {
    const std::pair<const char*, const char*> rows[] = {
        {"Cote DIvoire", "cotedivoire"},          {"C\xc3\xb4te d'Ivoire", "cotedivoire"},  // UTF-8 o circumflex
        {"C\xf4te d\x92Ivoire", "cotedivoire"},   // Latin-1 o circumflex, Windows right quote
        {" kenya ", "kenya"},                     {"Guinea-Bissau", "guineabissau"},
        {"S\xc3\xa3o Tom\xc3\xa9 and Pr\xc3\xadncipe", "saotomeandprincipe"},
        {"T\xc3\xbcrkiye", "turkiye"},             {"\xe4\xb8\xad\xe5\x9b\xbd", ""},  // no Latin letter at all
    };
    for (const auto& [name, folded] : rows) EXPECT_EQ(foldCountryName(name), folded) << name;
}

TEST(MatchReferenceCountry, ByCodeThenByNameElseAsTyped) {
    // Column A the reference name, B its ISO3 code, sorted by character codes.
    ReferenceWorkbook book;
    auto cell = [](const char* t) { return ReferenceCell{ReferenceCell::Text, 0, t}; };
    ReferenceSheet cls;
    const std::pair<const char*, const char*> rows[] = {
        {"Cote DIvoire", "CIV"}, {"Kenya", "KEN"}, {"Republic of Korea", "KOR"}, {"Vietnam", "VNM"}, {"Zanzibar Isles", ""}};
    cls.set(0, 0, cell("Country"));
    for (int r = 1; r <= 5; ++r) {
        cls.set(r, 0, cell(rows[r - 1].first));
        // A name without a code leaves its cell unset, which makes "Zanzibar Isles" reachable by
        // its folded name alone.
        if (*rows[r - 1].second) cls.set(r, 1, cell(rows[r - 1].second));
    }
    book.assign("fixture.xlsx", {{"Classification", cls}});
    struct Case {
        const char* country;
        const char* code;
        const char* name;
        bool matched;
    };
    // The code may have two letters or be numeric, while the sheet holds three-letter codes, so KE
    // and 404 both lead to KEN and from there to "Kenya". The name returned is the sheet's
    // spelling. Without a match the typed name comes back unchanged and matched is false.
    const Case cases[] = {
        {"kenya", "", "Kenya", true},                       // the country table's key, any case
        {"Cote d'Ivoire", "", "Cote DIvoire", true},        // the apostrophe is no part of the key
        {"C\xc3\xb4te d\xe2\x80\x99Ivoire", "", "Cote DIvoire", true},
        {"Viet Nam", "", "Vietnam", true},                  // another spelling, the same code
        {"Kenia", "KE", "Kenya", true},                     // an unknown name with a known code
        {"Kenia", "404", "Kenya", true},
        {"zanzibar-isles", "", "Zanzibar Isles", true},     // no code: the folded name
        {"Zedland", "", "Zedland", false},
        {"", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.country);
        const ReferenceCountry m = matchReferenceCountry(book, c.country, c.code);
        EXPECT_EQ(m.name, c.name);
        EXPECT_EQ(m.matched, c.matched);
    }
    // Without the sheet (a workbook that could not be read) a known country keeps the program's name.
    ReferenceWorkbook none;
    none.fail("ExtraData.xlsx", "missing");
    EXPECT_EQ(matchReferenceCountry(none, "kenya", "").name, "Kenya");
    EXPECT_FALSE(matchReferenceCountry(none, "Zedland", "").matched);
}

TEST_F(ShippedReferenceWorkbook, SurveyCountriesFindTheirReferenceNames) {
    // The shipped sheet spells the country "Viet Nam" where the small sheet above has "Vietnam".
    // Both directions work because the spellings meet in a common code.
    const std::pair<const char*, const char*> rows[] = {
        {"kenya", "Kenya"}, {"Cote d'Ivoire", "Cote DIvoire"}, {"Vietnam", "Viet Nam"}, {"NIGERIA", "Nigeria"}};
    for (const auto& [country, name] : rows) EXPECT_EQ(matchReferenceCountry(book, country, "").name, name) << country;
}

}  // namespace
