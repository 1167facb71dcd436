// The CSV emitter: one sheet of the workbook model as text, its used area row by row, texts in
// double quotes with the quotes inside doubled (the original left them single, which breaks
// the file), numbers as their cell's number format shows them, CR LF line ends, UTF-8.
#include "Emitters.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "TextCodec.h"

namespace kestrum::output {

namespace {

std::string csvField(const Sheet& sheet, int row, int col) {
    const Cell& c = sheet.cell(row, col);
    switch (c.kind) {
    case CellKind::Empty: return {};
    case CellKind::Text: {
        std::string out = "\"";
        for (char ch : text::validUtf8(c.text)) {
            if (ch == '"') out.push_back('"');
            out.push_back(ch);
        }
        out.push_back('"');
        return out;
    }
    case CellKind::Integer:
    case CellKind::Number: return formatNumber(c.number, sheet.formatAt(row, col).numberFormat.value_or("General"));
    }
    return {};
}

}  // namespace

void WriteCsv(const Workbook& book, int sheetIndex, const std::string& path, std::vector<std::string>& log) {
    std::string out;
    if (book.sheetCount() == 0 && sheetIndex == 0) {
        log.push_back("The workbook had no sheets; an empty file was written to " + path);
    } else {
        const Sheet& sheet = book.sheet(sheetIndex);
        if (!sheet.charts().empty()) {
            const std::size_t charts = sheet.charts().size();
            log.push_back("Bar charts are not written in the csv format: " + std::to_string(charts) +
                          (charts == 1 ? " chart was" : " charts were") + " left out of " + path);
        }
        int r1 = -1, r2 = -1, c1 = -1, c2 = -1;
        for (const auto& [pos, cell] : sheet.cells()) {
            if (r1 < 0) r1 = pos.first;
            r2 = pos.first;
            c1 = c1 < 0 ? pos.second : std::min(c1, pos.second);
            c2 = std::max(c2, pos.second);
        }
        for (int r = r1; r >= 0 && r <= r2; ++r) {
            std::vector<std::string> fields;
            for (int c = c1; c <= c2; ++c) fields.push_back(csvField(sheet, r, c));
            // Separators after the last field that shows something are left off.
            while (!fields.empty() && fields.back().empty()) fields.pop_back();
            for (std::size_t i = 0; i < fields.size(); ++i) out += (i ? "," : "") + fields[i];
            out += "\r\n";
        }
    }

    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) throw WriteError(path, std::strerror(errno));
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    file.close();
    if (!file) throw WriteError(path, "writing the file failed");
}

}  // namespace kestrum::output
