// How a saved XLSX sheet looks, read from its parts with pugixml: the effective style of a cell
// (number format, bold, italic, size, alignment, wrap, top and bottom borders), the merged
// ranges, row heights and column widths. Shares no code with the emitter.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "ReadBack.h"

namespace readback {

struct CellLook {
    std::string numberFormat = "General";
    bool bold = false, italic = false, wrap = false;
    double size = 11;
    std::string hAlign;                // "" general, "left", "center", "right"
    std::string borderTop, borderBottom;  // "" none, "thin", "medium", ...
};

class SheetLook {
public:
    SheetLook(const XlsxPackage& pkg, int sheetNumber) {
        readStyles(pkg);
        // The document must outlive the nodes read from it.
        const pugi::xml_document doc = pkg.xml("xl/worksheets/sheet" + std::to_string(sheetNumber) + ".xml");
        const auto ws = doc.child("worksheet");
        for (auto row : ws.child("sheetData").children("row")) {
            if (row.attribute("customHeight").as_bool()) heights_[row.attribute("r").as_int()] = row.attribute("ht").as_double();
            for (auto c : row.children("c")) styleOf_[c.attribute("r").value()] = c.attribute("s").as_int(0);
        }
        for (auto m : ws.child("mergeCells").children("mergeCell")) merges_.insert(m.attribute("ref").value());
        for (auto col : ws.child("cols").children("col"))
            for (int c = col.attribute("min").as_int(); c <= col.attribute("max").as_int(); ++c)
                widths_[c] = col.attribute("width").as_double();
    }

    /// The look of a cell by reference ("B6"); a cell that is not written has the default look.
    CellLook cell(const std::string& ref) const {
        const auto it = styleOf_.find(ref);
        const int xf = it == styleOf_.end() ? 0 : it->second;
        return xf < static_cast<int>(xfs_.size()) ? xfs_[static_cast<std::size_t>(xf)] : CellLook{};
    }
    bool merged(const std::string& range) const { return merges_.count(range) > 0; }
    const std::set<std::string>& merges() const { return merges_; }
    /// Height of a 1-based row in points; 0 when it has the default height.
    double height(int row) const {
        const auto it = heights_.find(row);
        return it == heights_.end() ? 0 : it->second;
    }
    /// Width of a 1-based column as stored (Excel adds padding to the characters given).
    double width(int col) const {
        const auto it = widths_.find(col);
        return it == widths_.end() ? 0 : it->second;
    }

private:
    void readStyles(const XlsxPackage& pkg) {
        const pugi::xml_document doc = pkg.xml("xl/styles.xml");
        const auto ss = doc.child("styleSheet");
        std::map<int, std::string> formats = {{0, "General"}, {1, "0"}, {2, "0.00"}};
        for (auto f : ss.child("numFmts").children("numFmt"))
            formats[f.attribute("numFmtId").as_int()] = f.attribute("formatCode").value();
        struct Font {
            bool b = false, i = false;
            double sz = 11;
        };
        std::vector<Font> fonts;
        for (auto f : ss.child("fonts").children("font"))
            fonts.push_back({!f.child("b").empty(), !f.child("i").empty(), f.child("sz").attribute("val").as_double(11)});
        std::vector<std::pair<std::string, std::string>> borders;
        for (auto b : ss.child("borders").children("border"))
            borders.emplace_back(b.child("top").attribute("style").value(), b.child("bottom").attribute("style").value());
        for (auto xf : ss.child("cellXfs").children("xf")) {
            CellLook look;
            const int nf = xf.attribute("numFmtId").as_int();
            look.numberFormat = formats.count(nf) ? formats[nf] : "id " + std::to_string(nf);
            const auto fi = static_cast<std::size_t>(xf.attribute("fontId").as_int());
            if (fi < fonts.size()) {
                look.bold = fonts[fi].b;
                look.italic = fonts[fi].i;
                look.size = fonts[fi].sz;
            }
            const auto bi = static_cast<std::size_t>(xf.attribute("borderId").as_int());
            if (bi < borders.size()) {
                look.borderTop = borders[bi].first;
                look.borderBottom = borders[bi].second;
            }
            look.hAlign = xf.child("alignment").attribute("horizontal").value();
            look.wrap = xf.child("alignment").attribute("wrapText").as_bool();
            xfs_.push_back(look);
        }
    }

    std::vector<CellLook> xfs_;
    std::map<std::string, int> styleOf_;
    std::set<std::string> merges_;
    std::map<int, double> heights_, widths_;
};

/// The 1-based number of the sheet part of a sheet name (libxlsxwriter numbers them in order).
inline int sheetNumber(const XlsxPackage& pkg, const std::string& name) {
    const std::vector<std::string> names = xlsxSheetNames(pkg);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i) + 1;
    return 0;
}

/// A cell reference from zero-based row and column ("B6" for 5, 1).
inline std::string ref(int row, int col) {
    std::string letters;
    for (int c = col + 1; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
}

}  // namespace readback
