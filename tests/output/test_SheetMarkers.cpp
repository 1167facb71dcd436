// Markers and values without a number in the result sheets: each sheet saved in the three
// formats and read back, so that a reader finds a marker as the marker, a number never scaled
// into a plausible estimate, and never a text where a number belongs.
#include <gtest/gtest.h>

#include <cmath>

#include "ResultsFixture.h"
#include "SheetReadBack.h"
#include "output/Emitters.h"
#include "output/PresentationSheets.h"
#include "output/SaveAndPrint.h"

using namespace kestrum;
using namespace kestrum::output;
using readback::SavedFormat;
using readback::SavedSheet;

namespace {

constexpr SavedFormat kFormats[] = {SavedFormat::Xlsx, SavedFormat::Xls, SavedFormat::Csv};

/// Sheet `sheet` of book as another program reads it after a save in format.
SavedSheet savedSheet(const Workbook& book, int sheet, SavedFormat format, const readback::TempDir& dir) {
    std::vector<std::string> log;
    const std::string path = dir.file("book" + std::to_string(sheet) + "." + readback::formatName(format));
    switch (format) {
        case SavedFormat::Xlsx: WriteXlsx(book, path, log); break;
        case SavedFormat::Xls: WriteXls(book, path, log); break;
        case SavedFormat::Csv: WriteCsv(book, sheet, path, log); break;
    }
    return readback::readSavedSheet(format, path, format == SavedFormat::Csv ? 0 : sheet);
}

std::string textAt(const SavedSheet& s, int row, int col) {
    auto it = s.find({row, col});
    return it == s.end() ? "" : it->second.text;
}

/// The column whose text in row headerRow is name (-1 when there is none).
int columnOf(const SavedSheet& s, int headerRow, const std::string& name) {
    for (const auto& [pos, cell] : s)
        if (pos.first == headerRow && !cell.isNumber && cell.text == name) return pos.second;
    return -1;
}

/// The first row at or below firstRow whose texts in the given columns are the given texts.
int rowOf(const SavedSheet& s, int firstRow, const std::vector<std::pair<int, std::string>>& keys) {
    int last = 0;
    for (const auto& entry : s) last = std::max(last, entry.first.first);
    for (int r = firstRow; r <= last; ++r) {
        bool all = true;
        for (const auto& [col, text] : keys) all = all && textAt(s, r, col) == text;
        if (all) return r;
    }
    return -1;
}

/// The cell must be a number; its value, or not-a-number when it is not.
double numberAt(const SavedSheet& s, int row, int col) {
    auto it = s.find({row, col});
    if (it == s.end() || !it->second.isNumber) {
        ADD_FAILURE() << "row " << row << ", column " << col << " holds no number: \""
                      << (it == s.end() ? "" : it->second.text) << "\"";
        return std::nan("");
    }
    return it->second.number;
}

}  // namespace

TEST(SheetMarkers, StillBirthMeasuresWithoutAValueAreTheMissingMarker) {
    // A group without births in a period (0/0), a group in one cluster only (its replicate
    // without that cluster has no births) and a ratio over a neonatal rate of 0 have no value:
    // the sheets and the grid show the missing marker 9999 as a number, never NaN or Inf.
    const RunState state = kestrum::testing::pregnancyHistoryWithResults();
    const controlset& cs = state.GlobalControlSet;
    const auto& list = state.PeriodResultLists[5];
    ASSERT_GE(list.size(), 2u);
    const std::string latest = list[0].pYearString, earlier = list[1].pYearString;

    Workbook book;
    book.addSheet();
    SaveAndPrint::WriteRawSBSummary(book, cs, state.GlobalDataDiag, state.PeriodResultLists);
    book.addSheet();
    SaveAndPrint::WritePresentationSBSheets(book, cs, state.GlobalDataDiag, state.PeriodResultLists, "15.12.2026", {});
    book.deleteSheet(book.sheetCount() - 1);
    ASSERT_EQ(book.sheetCount(), 2);

    struct Layout {
        const char* label;
        int sheet, headerRow, firstDataRow, firstNumberColumn;
        int period, measure, factor;  // lead columns
        int rate, ratioNMR, ratioENMR;  // estimate columns of 22+, SB/NMR, SB/ENMR
    } layouts[] = {
        {"raw still-birth sheet", 0, 0, 1, 17, 14, 15, 16, 17, 25, 27},
        {"still-birth presentation sheet", 1, 3, 4, 3, 0, 1, 2, 3, 11, 13},
    };
    readback::TempDir dir;
    for (SavedFormat format : kFormats)
        for (const Layout& l : layouts) {
            SCOPED_TRACE(std::string(readback::formatName(format)) + ", " + l.label);
            const SavedSheet s = savedSheet(book, l.sheet, format, dir);
            int values = 0, missing = 0;
            for (const auto& [pos, cell] : s) {
                if (pos.first < l.firstDataRow || pos.second < l.firstNumberColumn) continue;
                ++values;
                EXPECT_TRUE(cell.isNumber) << "row " << pos.first << ", column " << pos.second << ": " << cell.text;
                if (cell.isNumber && cell.number == 9999) ++missing;
            }
            EXPECT_GT(values, 0);
            EXPECT_GT(missing, 0);

            const int noBirths = rowOf(s, l.firstDataRow, {{l.period, earlier}, {l.measure, "Stillbirth"}, {l.factor, "Rural"}});
            ASSERT_GE(noBirths, 0);
            EXPECT_EQ(numberAt(s, noBirths, l.rate), 9999);
            EXPECT_EQ(numberAt(s, noBirths, l.rate + 1), 9999);

            const int oneCluster = rowOf(s, l.firstDataRow, {{l.period, latest}, {l.measure, "Stillbirth"}, {l.factor, "Rural"}});
            ASSERT_GE(oneCluster, 0);
            const double rate = numberAt(s, oneCluster, l.rate);
            EXPECT_GT(rate, 0);
            EXPECT_LT(rate, 1000);
            EXPECT_EQ(numberAt(s, oneCluster, l.rate + 1), 9999);

            const int total = rowOf(s, l.firstDataRow, {{l.period, latest}, {l.measure, "Stillbirth"}, {l.factor, "Total"}});
            ASSERT_GE(total, 0);
            EXPECT_EQ(numberAt(s, total, l.ratioNMR), 9999);
            EXPECT_EQ(numberAt(s, total, l.ratioENMR), 9999);
        }

    TextGrid grid;
    SaveAndPrint::FillStillbirthGrid(grid, list, cs);
    for (int r = 2; r < grid.rowCount(); ++r)
        for (int c = 3; c < grid.colCount(); ++c) {
            const std::string& t = grid.cell(r, c);
            EXPECT_TRUE(t.empty() || t.find_first_not_of("0123456789.-") == std::string::npos)
                << "grid row " << r << ", column " << c << ": " << t;
        }
    int noBirths = -1;
    for (int r = 2; r < grid.rowCount() && noBirths < 0; ++r)
        if (grid.cell(r, 0) == earlier && grid.cell(r, 1) == "Stillbirth" && grid.cell(r, 2) == "Rural") noBirths = r;
    ASSERT_GE(noBirths, 0);
    EXPECT_EQ(grid.cell(noBirths, 3), "9999.00");
}
