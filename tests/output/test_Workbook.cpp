// The workbook model: format overlays in the order laid, numbers rendered as Excel shows them
// through a number format, area sort, valid sheet names, and the sheet list of a workbook.
// Expected strings are what an Excel cell shows for that value and format.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "output/Workbook.h"

using namespace kestrum::output;

namespace {

TEST(CellFormat, OverlaysFoldInTheOrderLaid) {
    Sheet s("S");
    CellFormat first;
    first.numberFormat = "0.0";
    first.bold = true;
    first.fillColor = 0xFF0000;
    CellFormat second;
    second.numberFormat = "###";
    second.bold = false;
    second.borderTop = BorderStyle::Thin;
    s.applyFormat({0, 0, 2, 2}, first);   // A1:C3
    s.applyFormat({1, 1, 3, 3}, second);  // B2:D4

    struct Row {
        const char* label;
        int row, col;
        std::optional<std::string> numberFormat;
        std::optional<bool> bold;
        std::optional<std::uint32_t> fill;
        std::optional<BorderStyle> top;
    };
    const Row rows[] = {
        {"first only", 0, 0, "0.0", true, 0xFF0000, std::nullopt},
        {"both: the later wins where it sets a field", 1, 1, "###", false, 0xFF0000, BorderStyle::Thin},
        {"second only", 3, 3, "###", false, std::nullopt, BorderStyle::Thin},
        {"neither", 4, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        const CellFormat f = s.formatAt(r.row, r.col);
        EXPECT_EQ(f.numberFormat, r.numberFormat);
        EXPECT_EQ(f.bold, r.bold);
        EXPECT_EQ(f.fillColor, r.fill);
        EXPECT_EQ(f.borderTop, r.top);
    }
    // Formats apply to cells written later as well as earlier.
    s.setNumber(1, 1, 2.5);
    EXPECT_EQ(s.formatAt(1, 1).numberFormat, "###");
}

TEST(Sheet, CellsAndUsedArea) {
    Sheet s("S");
    EXPECT_EQ(s.lastRow(), -1);
    EXPECT_EQ(s.lastCol(), -1);
    EXPECT_EQ(s.cell(3, 3).kind, CellKind::Empty);

    s.setText(2, 5, "x");
    s.setInteger(7, 1, 42);
    s.setNumber(0, 0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(s.lastRow(), 7);
    EXPECT_EQ(s.lastCol(), 5);
    EXPECT_EQ(s.cell(7, 1).kind, CellKind::Integer);
    EXPECT_EQ(s.cell(7, 1).number, 42);
    EXPECT_TRUE(std::isnan(s.cell(0, 0).number));  // stored as it is; the emitters write text

    s.setNumber(2, 5, 1.5);  // a later write replaces kind and value
    EXPECT_EQ(s.cell(2, 5).kind, CellKind::Number);
    EXPECT_TRUE(s.cell(2, 5).text.empty());

    s.clearCell(7, 1);
    EXPECT_EQ(s.lastRow(), 2);
    EXPECT_THROW(s.setText(-1, 0, "x"), std::out_of_range);
}

TEST(Sheet, MergesRejectOverlapsAndIgnoreSingleCells) {
    Sheet s("S");
    s.merge({0, 0, 0, 3});
    s.merge({0, 0, 0, 0});
    s.merge({0, 0, 0, 3});  // the same merge twice is one merge
    EXPECT_EQ(s.merges().size(), 1u);
    EXPECT_THROW(s.merge({0, 2, 1, 4}), std::invalid_argument);
    EXPECT_THROW(s.merge({2, 2, 1, 1}), std::invalid_argument);
}

struct FormatCase {
    double value;
    const char* format;
    const char* shown;
};

TEST(FormatNumber, RendersAsExcelShows) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const FormatCase cases[] = {
        // General: integers without decimals, no trailing zeros, up to 10 significant digits.
        {0, "General", "0"},
        {12, "General", "12"},
        {-7, "General", "-7"},
        {12.5, "General", "12.5"},
        {0.1 + 0.2, "General", "0.3"},
        {2.0 / 3.0, "General", "0.6666666667"},
        {1234567.891, "General", "1234567.891"},
        {12345678901, "General", "12345678901"},
        {123456789012, "General", "1.23457E+11"},
        {0.0001, "General", "0.0001"},
        {0.00001, "General", "1E-05"},
        {-1.5e15, "General", "-1.5E+15"},
        {12, "", "12"},
        // Fixed decimals, rounded half away from zero on the shown decimal digits.
        {2.5, "0", "3"},
        {-2.5, "0", "-3"},
        {0.4, "0", "0"},
        {-0.3, "0", "-0"},
        {0.05, "0.0", "0.1"},
        {12.25, "0.0", "12.3"},
        {-1.25, "0.0", "-1.3"},
        {2.675, "0.00", "2.68"},
        {1.005, "0.00", "1.01"},
        {1.0 / 3.0, "0.000", "0.333"},
        {2, "0.000", "2.000"},
        {0, "#0.0", "0.0"},
        {123.45, "#0.0", "123.5"},
        {-0.04, "#0.0", "-0.0"},
        {3.14159, "#0.00", "3.14"},
        // "#" shows no insignificant zero, yet the decimal point always stands.
        {12.5, "###.##", "12.5"},
        {12, "###.##", "12."},
        {0.5, "###.##", ".5"},
        {0, "###.##", "."},
        {1234.567, "###.##", "1234.57"},
        {-12.5, "###.##", "-12.5"},
        {0, "###", ""},
        {0.4, "###", ""},
        {12.4, "###", "12"},
        {123456, "###", "123456"},
        // Thousands separators, scaling, percent, literals and sections.
        {1234567, "#,##0", "1,234,567"},
        {999.5, "#,##0", "1,000"},
        {0, "#,##0", "0"},
        {-1234, "#,##0", "-1,234"},
        {1234.5, "#,##0.000", "1,234.500"},
        {1234567, "#,##0,", "1,235"},
        {0.1234, "0.0%", "12.3%"},
        {1, "0.0%", "100.0%"},
        {-0.005, "0.0%", "-0.5%"},
        {12.34, "0.0\" yrs\"", "12.3 yrs"},
        {-1.5, "0.0;(0.0)", "(1.5)"},
        {1.5, "0.0;(0.0)", "1.5"},
        {0, "0.0;-0.0;\"none\"", "none"},
        {-1.5, "0;", ""},  // an empty section hides its values
        {12345.678, "0.00E+00", "1.23E+04"},
        {0.000123, "0.0E+00", "1.2E-04"},
        {9.999, "0.00E+00", "1.00E+01"},
        {12345, "##0.0E+0", "12.3E+3"},
        // Codes not rendered here (fractions, dates) show the number as General does.
        {1.5, "# ?/?", "1.5"},
        // Not numbers to Excel: shown as text whatever the format.
        {nan, "#0.0", "NaN"},
        {inf, "General", "Inf"},
        {-inf, "0", "-Inf"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(std::string("format \"") + c.format + "\", value " + std::to_string(c.value));
        EXPECT_EQ(formatNumber(c.value, c.format), c.shown);
    }
}

TEST(SortArea, NumbersThenTextsWithoutCaseThenEmptyStable) {
    // key column 0 in rows 1..6; column 1 numbers the rows so their moves can be followed.
    auto build = [] {
        Sheet s("S");
        s.setText(0, 0, "header");
        s.setText(1, 0, "b");
        s.setNumber(2, 0, 3);
        s.setText(3, 0, "A");
        s.setNumber(5, 0, 1);
        s.setText(6, 0, "a");
        for (int r = 1; r <= 6; ++r) s.setInteger(r, 1, r);
        for (int r = 0; r <= 7; ++r) s.setInteger(r, 2, 100 + r);  // outside the range
        s.setText(7, 0, "below");
        return s;
    };
    struct Row {
        const char* label;
        bool ascending;
        std::vector<int> order;  // row numbers from column 1, top to bottom
    };
    const Row rows[] = {
        {"ascending", true, {5, 2, 3, 6, 1, 4}},
        {"descending keeps the empty key last", false, {1, 3, 6, 2, 5, 4}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Sheet s = build();
        s.sortArea({1, 0, 6, 1}, 0, row.ascending);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(s.cell(1 + i, 1).number, row.order[static_cast<std::size_t>(i)]) << "row " << 1 + i;
        EXPECT_EQ(s.cell(0, 0).text, "header");
        EXPECT_EQ(s.cell(7, 0).text, "below");
        for (int r = 0; r <= 7; ++r) EXPECT_EQ(s.cell(r, 2).number, 100 + r);
        // The row whose key was empty keeps an empty key after the move.
        EXPECT_EQ(s.cell(6, 0).kind, CellKind::Empty);
    }
    Sheet s = build();
    EXPECT_THROW(s.sortArea({1, 0, 6, 1}, 2, true), std::invalid_argument);
}

TEST(SheetName, MadeValidAndUnique) {
    const std::string thirtyOne(31, 'x');
    struct Row {
        const char* label;
        std::string name;
        std::vector<std::string> taken;
        std::string expected;
    };
    const Row rows[] = {
        {"valid name unchanged", "Raw_SimpleFBH_TSS", {}, "Raw_SimpleFBH_TSS"},
        {"forbidden characters", "a[b]c:d*e?f/g\\h", {}, "a_b_c_d_e_f_g_h"},
        {"cut to 31 characters", std::string(40, 'y'), {}, std::string(31, 'y')},
        {"31 characters, one of two bytes", std::string(30, 'x') + "ø", {}, std::string(30, 'x') + "ø"},
        {"cut at a character, not a byte", thirtyOne + "ø", {}, thirtyOne},
        {"duplicate without regard to case", "Data", {"data"}, "Data (2)"},
        {"next free number", "Data", {"DATA", "data (2)"}, "Data (3)"},
        {"duplicate at full length", thirtyOne, {thirtyOne}, std::string(27, 'x') + " (2)"},
        {"non-ASCII case", "Ærø", {"ærø"}, "Ærø (2)"},
        {"empty", "", {}, "Sheet1"},
        {"empty with Sheet1 taken", "", {"sheet1"}, "Sheet2"},
        {"apostrophes at the ends", "'quoted'", {}, "quoted"},
        {"name Excel keeps for itself", "History", {}, "History (2)"},
        {"en dash kept", "2005–2009", {}, "2005–2009"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        EXPECT_EQ(makeValidSheetName(r.name, r.taken), r.expected);
    }
}

TEST(Workbook, SheetListOperations) {
    Workbook book;
    EXPECT_THROW(book.lastSheet(), std::out_of_range);
    Sheet& first = book.addSheet();
    EXPECT_EQ(first.name(), "Sheet1");
    book.addSheet("Raw");
    EXPECT_EQ(book.addSheet().name(), "Sheet3");
    // A writer's reference stays valid while sheets are added after it and others deleted.
    for (int i = 0; i < 50; ++i) book.addSheet("More" + std::to_string(i));
    book.deleteSheet(1);
    first.setText(0, 0, "still here");
    EXPECT_EQ(&book.sheet(0), &first);
    EXPECT_EQ(book.sheet(0).cell(0, 0).text, "still here");
    EXPECT_EQ(book.sheet(1).name(), "Sheet3");

    EXPECT_EQ(book.findSheet("sheet3"), &book.sheet(1));
    EXPECT_EQ(book.findSheet("Raw"), nullptr);
    EXPECT_EQ(&book.lastSheet(), &book.sheet(book.sheetCount() - 1));
    EXPECT_THROW(book.sheet(book.sheetCount()), std::out_of_range);
    EXPECT_THROW(book.deleteSheet(-1), std::out_of_range);

    book.clear(2);
    ASSERT_EQ(book.sheetCount(), 2);
    EXPECT_EQ(book.sheet(0).name(), "Sheet1");
    EXPECT_EQ(book.sheet(1).name(), "Sheet2");
    EXPECT_TRUE(book.sheet(0).cells().empty());
    book.clear(0);
    EXPECT_EQ(book.sheetCount(), 0);
}

}  // namespace
