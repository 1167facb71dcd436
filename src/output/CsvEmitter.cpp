// The CSV emitter: a sheet of the workbook model as text (every sheet a file of its own), its used area row by row, texts in
// double quotes with the quotes inside doubled (RFC 4180), CR LF line ends, UTF-8. Numbers are
// data here, not a display: each is written plain, in full precision and without grouping, as
// the workbook cell holds it; a number format's thousands separator would split one cell into
// several for every CSV reader.
#include "Emitters.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "TextCodec.h"

namespace kestrum::output {

namespace {

/// The shortest text that reads back as the same double, in the C locale whatever the
/// user's; "NaN", "Inf" and "-Inf" as the other emitters write them.
std::string plainNumber(double value) {
    if (!std::isfinite(value)) return formatNumber(value, "General");
    if (value == 0) value = 0;  // no "-0"
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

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
    case CellKind::Number: return plainNumber(c.number);
    }
    return {};
}

/// The CSV text of one sheet.
std::string csvText(const Sheet& sheet) {
    std::string out;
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
    return out;
}


std::string chartsNote(std::size_t charts, const std::string& where) {
    return "Bar charts are not written in the csv format: " + std::to_string(charts) +
           (charts == 1 ? " chart was" : " charts were") + " left out of " + where;
}

/// A sheet name as part of a file name, also without the trailing dots and blanks that Windows
/// drops.
std::string fileNamePart(const std::string& sheetName) {
    std::string out = text::safeFileNamePart(sheetName);
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace

void writeCsv(const Workbook& book, int sheetIndex, const std::string& path, std::vector<std::string>& log,
              StagedFiles* staged) {
    std::string out;
    if (book.sheetCount() == 0 && sheetIndex == 0) {
        log.push_back("The workbook had no sheets; an empty file was written to " + path);
    } else {
        const Sheet& sheet = book.sheet(sheetIndex);
        if (!sheet.charts().empty()) log.push_back(chartsNote(sheet.charts().size(), path));
        out = csvText(sheet);
    }
    StagedFiles::writeText(path, staged, out);
}

std::vector<std::string> writeCsvSheets(const Workbook& book, const std::string& path, std::vector<std::string>& log,
                                        StagedFiles* staged) {
    // The sheets of one workbook are one set: all their files or none.
    StagedFiles own;
    StagedFiles& files = staged ? *staged : own;
    if (book.sheetCount() == 0) {
        writeCsv(book, 0, path, log, &files);
        if (!staged) own.commit();
        return {path};
    }
    std::string stem = path;
    if (stem.size() >= 4) {
        std::string tail = stem.substr(stem.size() - 4);
        for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (tail == ".csv") stem.resize(stem.size() - 4);
    }
    std::vector<std::string> written, parts;
    std::size_t charts = 0;
    for (int i = 0; i < book.sheetCount(); ++i) {
        const Sheet& sheet = book.sheet(i);
        // Unique without regard to case, as the sheets themselves: a file system may not tell
        // "Raw" from "RAW".
        parts.push_back(makeValidSheetName(fileNamePart(sheet.name()), parts));
        written.push_back(stem + " " + parts.back() + ".csv");
        charts += sheet.charts().size();
        StagedFiles::writeText(written.back(), &files, csvText(sheet));
    }
    if (!staged) own.commit();
    if (charts > 0) log.push_back(chartsNote(charts, "the csv files " + stem + " *.csv"));
    return written;
}

}  // namespace kestrum::output
