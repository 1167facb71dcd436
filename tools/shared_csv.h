// Reading the CSV copies of the published tables in ../shared/data for the table generators:
// comma-separated, double quotes around fields that need them, a header line naming the columns.
#pragma once

#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrum::tools {

/// One data line, by column name.
using Row = std::map<std::string, std::string>;

[[noreturn]] inline void fail(const std::string& why) { throw std::runtime_error(why); }

inline std::vector<std::string> splitCsvLine(const std::string& line) {
    std::vector<std::string> out;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            out.push_back(field);
            field.clear();
        } else if (c != '\r') {
            field += c;
        }
    }
    out.push_back(field);
    return out;
}

/// Every data line of the file; the header must be exactly expectedHeader, and a line with
/// another number of fields stops the generator (a table is never written from a damaged copy).
inline std::vector<Row> readCsv(const std::string& path, const std::vector<std::string>& expectedHeader) {
    std::ifstream in(path);
    if (!in) fail("cannot read " + path);
    std::string line;
    std::getline(in, line);
    if (splitCsvLine(line) != expectedHeader) fail("unexpected header in " + path);
    std::vector<Row> rows;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const auto f = splitCsvLine(line);
        if (f.size() != expectedHeader.size()) fail("short line in " + path + ": " + line);
        Row r;
        for (std::size_t i = 0; i < f.size(); ++i) r[expectedHeader[i]] = f[i];
        rows.push_back(std::move(r));
    }
    return rows;
}

}  // namespace kestrum::tools
