// One sheet of a saved file read back as typed cells, whatever the format it was saved in:
// XLSX and XLS through the independent readers of ReadBack.h, CSV by splitting its lines. A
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

/// A CSV line split into fields: a quoted field is text (doubled quotes inside), any other
/// field that is not empty is read as a number when it is one and as text otherwise.
inline std::vector<std::pair<bool, std::string>> csvFields(const std::string& line) {
    std::vector<std::pair<bool, std::string>> fields;  // (quoted, content)
    std::size_t i = 0;
    while (i <= line.size()) {
        std::string field;
        bool quoted = false;
        if (i < line.size() && line[i] == '"') {
            quoted = true;
            for (++i; i < line.size(); ++i) {
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        field.push_back('"');
                        ++i;
                    } else {
                        ++i;
                        break;
                    }
                } else {
                    field.push_back(line[i]);
                }
            }
        }
        while (i < line.size() && line[i] != ',') field.push_back(line[i++]);
        fields.emplace_back(quoted, field);
        ++i;
    }
    return fields;
}

/// Sheet sheetIndex (zero-based) of an XLSX or XLS file, or the one sheet of a CSV file.
inline SavedSheet readSavedSheet(SavedFormat format, const std::string& path, int sheetIndex) {
    SavedSheet out;
    if (format == SavedFormat::Xlsx) {
        XlsxPackage pkg(path);
        for (const auto& [ref, c] : xlsxCells(pkg, sheetIndex + 1)) {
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
        std::istringstream lines(fileBytes(path));
        std::string line;
        for (int row = 0; std::getline(lines, line); ++row) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            int col = 0;
            for (const auto& [quoted, content] : csvFields(line)) {
                if (!content.empty() || quoted) {
                    SavedCell cell;
                    char* end = nullptr;
                    const double v = std::strtod(content.c_str(), &end);
                    // A spreadsheet program reads "NaN" and "Inf" as texts, though strtod takes them.
                    cell.isNumber = !quoted && end == content.c_str() + content.size() && std::isfinite(v);
                    if (cell.isNumber) cell.number = v;
                    else cell.text = content;
                    out[{row, col}] = cell;
                }
                ++col;
            }
        }
    }
    return out;
}

}  // namespace readback
