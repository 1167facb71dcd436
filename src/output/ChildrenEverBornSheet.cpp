// The children-ever-born sheet of a summary birth history: women, and children born alive,
// surviving and dead per woman by group of women, in total and by sex, laid out on the
// workbook's last sheet (A1:K13). The data part is the core's ChildrenEverBornTable.
#include "SheetWriters.h"
#include "core/Text.h"

namespace kestrum::output {

void saveFile(const ChildrenEverBornTable& table, Workbook& workbook, const std::string& headingLabel, bool isNotGendered) {
    Sheet& s = workbook.lastSheet();
    const bool byAge = table.isAgeGrouped();
    s.setText(0, 0, byAge ? "Children ever born, children dead by age of woman"
                          : "Children ever born, children dead by time since first birth");
    s.setText(1, 0, headingLabel);
    s.setText(4, 0, "Years");
    const int last = table.stopAt();
    for (int g = 0; g <= last; ++g) s.setText(5 + g, 0, ageGroupLabel(g, byAge ? 1 : 2));

    // One formatter set up step by step: what the first step sets (bold) stays for the others.
    CellFormat f;
    f.fontSize = 12;
    f.bold = true;
    f.hAlign = HAlign::Left;
    s.applyFormat({0, 0, 1, 0}, f);
    f.fontSize = 9;
    f.hAlign = HAlign::Center;
    s.applyFormat({3, 1, 4, 10}, f);
    f.hAlign = HAlign::Left;
    s.applyFormat({4, 0, 12, 0}, f);

    s.setText(3, 2, "Total");
    s.setText(4, 1, "Women");
    s.merge({3, 2, 3, 4});
    if (!isNotGendered) {
        s.setText(3, 5, "Boys");
        s.setText(3, 8, "Girls");
        s.merge({3, 5, 3, 7});
        s.merge({3, 8, 3, 10});
    }
    CellFormat border;
    border.borderBottom = BorderStyle::Thin;
    for (int col : {2, 5, 8}) s.applyFormat({3, col, 3, col}, border);
    const char* const heads[3] = {"Born alive", "Surviving", "Dead"};
    for (int block = 0; block < (isNotGendered ? 1 : 3); ++block)
        for (int i = 0; i < 3; ++i) s.setText(4, 2 + 3 * block + i, heads[i]);

    CellFormat womenFormat, perWoman;
    womenFormat.numberFormat = "###,###";
    perWoman.numberFormat = "0.00";
    const int lastColumn = isNotGendered ? DeadColumn : GirlsDeadColumn;
    for (int g = 0; g <= last; ++g) {
        const auto& row = table.Table()[static_cast<std::size_t>(g)];
        const int r = 5 + g;
        s.setNumber(r, 1, row[WomenColumn]);
        s.applyFormat({r, 1, r, 1}, womenFormat);
        // A group without women has no per-woman values.
        if (row[WomenColumn] <= 0) continue;
        for (int c = TotalColumn; c <= lastColumn; ++c) {
            s.setNumber(r, 1 + c, row[static_cast<std::size_t>(c)] / row[WomenColumn]);
            s.applyFormat({r, 1 + c, r, 1 + c}, perWoman);
        }
    }
}

}  // namespace kestrum::output
