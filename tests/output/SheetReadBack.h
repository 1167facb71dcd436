// One sheet of a saved file read back as typed cells, whatever the format it was saved in:
// XLSX and XLS through the independent readers of ReadBack.h, CSV by an RFC 4180 reader. A
// test then checks what another program would find in a cell: a number or a text.
#pragma once

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "ReadBack.h"

namespace readback {

enum class SavedFormat { Xlsx, Xls, Csv };

inline const char* formatName(SavedFormat f) {
    switch (f) {
        case SavedFormat::Xlsx: return "xlsx";
        case SavedFormat::Xls: return "xls";
        case SavedFormat::Csv: return "csv";
    }
    return "";
}

struct SavedCell {
    bool isNumber = false;
    double number = 0;
    std::string text;  // a text cell's text
};

/// (row, column), both zero-based -> cell; empty cells are absent.
using SavedSheet = std::map<std::pair<int, int>, SavedCell>;

/// Zero-based row and column of an A1 reference.
inline std::pair<int, int> cellPosition(const std::string& ref) {
    int col = 0;
    std::size_t i = 0;
    for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z'; ++i) col = col * 26 + (ref[i] - 'A' + 1);
    return {std::stoi(ref.substr(i)) - 1, col - 1};
}

/// A CSV field: quoted or not, and its content with doubled quotes made single.
struct CsvField {
    bool quoted = false;
    std::string content;
};

/// A CSV text split into records and fields as RFC 4180 reads it: a quoted field may hold
/// commas, doubled quotes and line ends; records end with CR LF or LF. `wellFormed` is false
/// when a quote stands inside an unquoted field, text follows a closing quote, or a quoted
/// field is not closed.
inline std::vector<std::vector<CsvField>> csvRecords(const std::string& text, bool* wellFormed = nullptr) {
    std::vector<std::vector<CsvField>> records;
    bool ok = true;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        std::vector<CsvField> record;
        for (;;) {
            CsvField field;
            if (i < n && text[i] == '"') {
                field.quoted = true;
                bool closed = false;
                for (++i; i < n; ++i) {
                    if (text[i] != '"') {
                        field.content.push_back(text[i]);
                    } else if (i + 1 < n && text[i + 1] == '"') {
                        field.content.push_back('"');
                        ++i;
                    } else {
                        ++i;
                        closed = true;
                        break;
                    }
                }
                if (!closed) ok = false;
            }
            while (i < n && text[i] != ',' && text[i] != '\n' && !(text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) {
                if (field.quoted || text[i] == '"') ok = false;
                field.content.push_back(text[i++]);
            }
            record.push_back(field);
            if (i < n && text[i] == ',') {
                ++i;
                continue;
            }
            if (i < n) i += text[i] == '\r' ? 2 : 1;
            break;
        }
        records.push_back(record);
    }
    if (wellFormed) *wellFormed = ok;
    return records;
}

/// Sheet sheetIndex (zero-based) of an XLSX or XLS file, or the one sheet of a CSV file.
inline SavedSheet readSavedSheet(SavedFormat format, const std::string& path, int sheetIndex) {
    SavedSheet out;
    if (format == SavedFormat::Xlsx) {
        XlsxPackage pkg(path);
        for (const auto& [ref, c] : xlsxCells(pkg, sheetIndex + 1)) {
            if (c.type.empty() && c.value.empty()) continue;  // a blank that only carries a format
            SavedCell cell;
            cell.isNumber = c.type.empty() || c.type == "n";
            if (cell.isNumber) cell.number = std::strtod(c.value.c_str(), nullptr);
            else cell.text = c.value;
            out[cellPosition(ref)] = cell;
        }
    } else if (format == SavedFormat::Xls) {
        const XlsBook book = readXls(path);
        if (sheetIndex >= static_cast<int>(book.sheets.size())) return out;
        for (const auto& [pos, c] : book.sheets[static_cast<std::size_t>(sheetIndex)].cells) {
            SavedCell cell;
            cell.isNumber = c.type == FREEXL_CELL_INT || c.type == FREEXL_CELL_DOUBLE;
            cell.number = c.type == FREEXL_CELL_INT ? static_cast<double>(c.intValue) : c.doubleValue;
            cell.text = c.text;
            out[{static_cast<int>(pos.first), static_cast<int>(pos.second)}] = cell;
        }
    } else {
        const auto records = csvRecords(fileBytes(path));
        for (std::size_t row = 0; row < records.size(); ++row) {
            int col = 0;
            for (const CsvField& f : records[row]) {
                if (!f.content.empty() || f.quoted) {
                    SavedCell cell;
                    char* end = nullptr;
                    const double v = std::strtod(f.content.c_str(), &end);
                    // A spreadsheet program reads "NaN" and "Inf" as texts, though strtod takes them.
                    cell.isNumber = !f.quoted && end == f.content.c_str() + f.content.size() && std::isfinite(v);
                    if (cell.isNumber) cell.number = v;
                    else cell.text = f.content;
                    out[{static_cast<int>(row), col}] = cell;
                }
                ++col;
            }
        }
    }
    return out;
}

}  // namespace readback
