// Independent readers of what the emitters write, for the output tests: the XLSX parts read
// with libzip and parsed with pugixml, and XLS files read with freexl. They share no code with
// the emitters, so a test that passes shows another program can read the file.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <freexl.h>
#include <pugixml.hpp>
#include <zip.h>

#include "TempFolder.h"

namespace readback {

using testfiles::fileBytes;
using testfiles::TempDir;

/// The parts of an XLSX package.
class XlsxPackage {
public:
    explicit XlsxPackage(const std::string& path) {
        int err = 0;
        zip_ = zip_open(path.c_str(), ZIP_RDONLY, &err);
    }
    ~XlsxPackage() {
        if (zip_) zip_discard(zip_);
    }
    XlsxPackage(const XlsxPackage&) = delete;
    XlsxPackage& operator=(const XlsxPackage&) = delete;

    bool ok() const { return zip_ != nullptr; }
    bool has(const std::string& part) const { return zip_ && zip_name_locate(zip_, part.c_str(), 0) >= 0; }

    std::string text(const std::string& part) const {
        std::string out;
        if (!zip_) return out;
        zip_file_t* f = zip_fopen(zip_, part.c_str(), 0);
        if (!f) return out;
        char buf[8192];
        zip_int64_t n;
        while ((n = zip_fread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
        zip_fclose(f);
        return out;
    }

    /// The part parsed; an empty document when it is missing or not well-formed XML.
    pugi::xml_document xml(const std::string& part) const {
        pugi::xml_document doc;
        const std::string t = text(part);
        if (!doc.load_buffer(t.data(), t.size())) doc.reset();
        return doc;
    }

private:
    zip_t* zip_ = nullptr;
};

/// A cell as an XLSX sheet part holds it, shared strings resolved.
struct XlsxCell {
    std::string type;   // the "t" attribute: "s" shared string, "str", or "" for a number
    std::string value;  // number text, or the resolved string
    int style = 0;      // the "s" attribute
};

inline std::vector<std::string> xlsxSheetNames(const XlsxPackage& pkg) {
    std::vector<std::string> names;
    const auto doc = pkg.xml("xl/workbook.xml");
    for (auto s : doc.child("workbook").child("sheets").children("sheet")) names.push_back(s.attribute("name").value());
    return names;
}

inline std::vector<std::string> xlsxSharedStrings(const XlsxPackage& pkg) {
    std::vector<std::string> out;
    const auto doc = pkg.xml("xl/sharedStrings.xml");
    for (auto si : doc.child("sst").children("si")) out.push_back(si.child("t").text().get());
    return out;
}

/// Cells of xl/worksheets/sheetN.xml by their reference ("A1").
inline std::map<std::string, XlsxCell> xlsxCells(const XlsxPackage& pkg, int sheetNumber) {
    const std::vector<std::string> sst = xlsxSharedStrings(pkg);
    std::map<std::string, XlsxCell> out;
    const auto doc = pkg.xml("xl/worksheets/sheet" + std::to_string(sheetNumber) + ".xml");
    for (auto row : doc.child("worksheet").child("sheetData").children("row"))
        for (auto c : row.children("c")) {
            XlsxCell cell;
            cell.type = c.attribute("t").value();
            cell.style = c.attribute("s").as_int(0);
            const std::string v = c.child("v").text().get();
            if (cell.type == "s") {
                const auto i = static_cast<std::size_t>(std::stoul(v));
                cell.value = i < sst.size() ? sst[i] : "<bad index>";
            } else {
                cell.value = v;
            }
            out[c.attribute("r").value()] = cell;
        }
    return out;
}

/// A cell as freexl returns it.
struct XlsCell {
    unsigned char type = FREEXL_CELL_NULL;
    long long intValue = 0;
    double doubleValue = 0;
    std::string text;
};

struct XlsSheet {
    std::string name;
    unsigned rows = 0;
    unsigned short cols = 0;
    std::map<std::pair<unsigned, unsigned>, XlsCell> cells;  // non-null cells only
};

struct XlsBook {
    int openResult = FREEXL_OK;
    bool opened = false;
    unsigned xfCount = 0, formatCount = 0, stringCount = 0;
    std::vector<XlsSheet> sheets;
};

/// Everything freexl reads from an XLS file.
inline XlsBook readXls(const std::string& path) {
    XlsBook book;
    const void* h = nullptr;
    book.openResult = freexl_open(path.c_str(), &h);
    // freexl can answer FREEXL_OK and still leave the handle empty (seen with files it
    // cannot parse), so both are checked.
    book.opened = book.openResult == FREEXL_OK && h != nullptr;
    if (!book.opened) {
        if (h) freexl_close(h);
        return book;
    }
    unsigned n = 0;
    freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &n);
    freexl_get_info(h, FREEXL_BIFF_XF_COUNT, &book.xfCount);
    freexl_get_info(h, FREEXL_BIFF_FORMAT_COUNT, &book.formatCount);
    freexl_get_info(h, FREEXL_BIFF_STRING_COUNT, &book.stringCount);
    for (unsigned i = 0; i < n; ++i) {
        XlsSheet sheet;
        const char* name = nullptr;
        if (freexl_get_worksheet_name(h, static_cast<unsigned short>(i), &name) == FREEXL_OK && name) sheet.name = name;
        freexl_select_active_worksheet(h, static_cast<unsigned short>(i));
        freexl_worksheet_dimensions(h, &sheet.rows, &sheet.cols);
        for (unsigned r = 0; r < sheet.rows; ++r)
            for (unsigned c = 0; c < sheet.cols; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(h, r, static_cast<unsigned short>(c), &v) != FREEXL_OK) continue;
                if (v.type == FREEXL_CELL_NULL) continue;
                XlsCell cell;
                cell.type = v.type;
                if (v.type == FREEXL_CELL_INT) cell.intValue = v.value.int_value;
                else if (v.type == FREEXL_CELL_DOUBLE) cell.doubleValue = v.value.double_value;
                else if (v.value.text_value) cell.text = v.value.text_value;
                sheet.cells[{r, c}] = cell;
            }
        book.sheets.push_back(sheet);
    }
    freexl_close(h);
    return book;
}

}  // namespace readback
