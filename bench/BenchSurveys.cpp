/*
 * Supplies the benchmarks with survey files, building one when it is first asked for and
 * afterwards finding it on disk by name. A recode copy starts as CSV text that is split into
 * fields, gathered into a table of equally long rows and handed to a workbook or SPSS writer; the
 * national survey comes straight from the generator and needs no source file. Both roads write to
 * a temporary name and rename it once the writer has returned, so a writer has to report failure
 * by throwing.
 */
#include "BenchSurveys.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <readstat.h>
#include <xlsxwriter.h>

#include "surveygen.h"

namespace kestrum::bench {

namespace fs = std::filesystem;

namespace {

/// A CSV field: quoted fields are texts, unquoted ones numbers, empty ones missing.
struct Field {
    std::string text;
    // Tells a quoted empty text from a missing value, since text is empty for both.
    bool quoted = false;
};

// Every row has as many fields as there are names, so one column index serves names, rows,
// textColumn and width alike.
struct Table {
    std::vector<std::string> names;
    std::vector<std::vector<Field>> rows;
    std::vector<bool> textColumn;
    std::vector<std::size_t> width;  // longest text of a column
};

std::vector<Field> splitLine(const std::string& line) {
    std::vector<Field> out(1);
    bool inQuotes = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (inQuotes) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                out.back().text += '"';
                ++i;
            } else if (c == '"') {
                inQuotes = false;
            } else {
                out.back().text += c;
            }
        } else if (c == '"') {
            inQuotes = out.back().quoted = true;
        } else if (c == ',') {
            out.emplace_back();
        } else if (c != '\r') {
            out.back().text += c;
        }
    }
    return out;
}

// Records are cut at line ends before quotes are looked at, so a quoted text must not contain a
// line break.
Table readTable(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    Table t;
    std::string line;
    std::getline(in, line);
    for (Field& f : splitLine(line)) t.names.push_back(f.text);
    t.textColumn.assign(t.names.size(), false);
    // At least 1, so a column whose texts are all empty still gets room in the SPSS file.
    t.width.assign(t.names.size(), 1);
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::vector<Field> row = splitLine(line);
        // Pads a short row with missing fields and cuts surplus ones, which keeps every later
        // lookup by column inside the row.
        row.resize(t.names.size());
        for (std::size_t c = 0; c < row.size(); ++c)
            if (row[c].quoted) {
                // A single quoted field makes the whole column text, for the rows before it as
                // well.
                t.textColumn[c] = true;
                t.width[c] = std::max(t.width[c], row[c].text.size());
            }
        t.rows.push_back(std::move(row));
    }
    return t;
}

void writeXlsx(const Table& t, const std::string& path) {
    lxw_workbook* book = workbook_new(path.c_str());
    if (book == nullptr) throw std::runtime_error("cannot create " + path);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "births");
    for (std::size_t c = 0; c < t.names.size(); ++c)
        worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), t.names[c].c_str(), nullptr);
    for (std::size_t r = 0; r < t.rows.size(); ++r)
        for (std::size_t c = 0; c < t.names.size(); ++c) {
            const Field& f = t.rows[r][c];
            const auto row = static_cast<lxw_row_t>(r + 1);
            const auto col = static_cast<lxw_col_t>(c);
            if (f.quoted)
                worksheet_write_string(sheet, row, col, f.text.c_str(), nullptr);
            else if (!f.text.empty())
                worksheet_write_number(sheet, row, col, std::strtod(f.text.c_str(), nullptr), nullptr);
        }
    // libxlsxwriter assembles the file only here and frees the workbook as well, so disk errors
    // surface in this code and book must not be used afterwards.
    if (const lxw_error rc = workbook_close(book); rc != LXW_NO_ERROR)
        throw std::runtime_error("cannot write " + path + ": " + lxw_strerror(rc));
}

// ReadStat's output callback; context is the stream writeSav passes when writing begins. The full
// length is reported whatever the stream did: a failed write leaves its mark on the stream, and
// writeSav tests that mark at the end.
ssize_t writeBytes(const void* bytes, size_t length, void* context) {
    static_cast<std::ofstream*>(context)->write(static_cast<const char*>(bytes), static_cast<std::streamsize>(length));
    return static_cast<ssize_t>(length);
}

void check(readstat_error_t rc, const std::string& path) {
    if (rc != READSTAT_OK) throw std::runtime_error("cannot write " + path + ": " + readstat_error_message(rc));
}

void writeSav(const Table& t, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    // The deleter frees the writer also when a check throws midway.
    std::unique_ptr<readstat_writer_t, void (*)(readstat_writer_t*)> w(readstat_writer_init(), readstat_writer_free);
    check(readstat_set_data_writer(w.get(), writeBytes), path);
    check(readstat_writer_set_compression(w.get(), READSTAT_COMPRESS_ROWS), path);
    // Each pass of the loop below adds exactly one variable, so vars[c] belongs to names[c].
    std::vector<readstat_variable_t*> vars;
    for (std::size_t c = 0; c < t.names.size(); ++c) {
        if (t.textColumn[c]) {
            vars.push_back(readstat_add_variable(w.get(), t.names[c].c_str(), READSTAT_TYPE_STRING, t.width[c]));
            continue;
        }
        vars.push_back(readstat_add_variable(w.get(), t.names[c].c_str(), READSTAT_TYPE_DOUBLE, 0));
        // A code column ("b4_code") takes its labels from the text column beside it ("b4"), as the
        // labelled variables of a DHS system file have them.
        const std::string& name = t.names[c];
        // More than five characters are required, so a column named just _code is not paired with
        // an empty name.
        if (name.size() <= 5 || name.substr(name.size() - 5) != "_code") continue;
        const auto text = std::find(t.names.begin(), t.names.end(), name.substr(0, name.size() - 5));
        if (text == t.names.end()) continue;
        const auto tc = static_cast<std::size_t>(text - t.names.begin());
        // Ordered by code; try_emplace keeps the text of the first row that has a code, and later
        // rows with the same code change nothing.
        std::map<double, std::string> labels;
        for (const std::vector<Field>& row : t.rows)
            if (!row[c].text.empty()) labels.try_emplace(std::strtod(row[c].text.c_str(), nullptr), row[tc].text);
        readstat_label_set_t* set = readstat_add_label_set(w.get(), READSTAT_TYPE_DOUBLE, (name + "_labels").c_str());
        for (const auto& [code, label] : labels) readstat_label_double_value(set, code, label.c_str());
        readstat_variable_set_label_set(vars.back(), set);
    }
    // The dictionary must be complete here, so variables and label sets are added before this
    // call. The row count is announced in advance, and exactly that many rows have to follow.
    check(readstat_begin_writing_sav(w.get(), &out, static_cast<long>(t.rows.size())), path);
    for (const std::vector<Field>& row : t.rows) {
        check(readstat_begin_row(w.get()), path);
        for (std::size_t c = 0; c < t.names.size(); ++c) {
            if (t.textColumn[c])
                check(readstat_insert_string_value(w.get(), vars[c], row[c].text.c_str()), path);
            else if (row[c].text.empty())
                check(readstat_insert_missing_value(w.get(), vars[c]), path);
            else
                check(readstat_insert_double_value(w.get(), vars[c], std::strtod(row[c].text.c_str(), nullptr)), path);
        }
        check(readstat_end_row(w.get()), path);
    }
    check(readstat_end_writing(w.get()), path);
    // Catches what writeBytes did not report, including bytes that were still buffered.
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

/// path in folder, made by write from the model births when it is not there yet.
template <class Write>
std::string copyOnce(const std::string& folder, const std::string& file, Write write) {
    const fs::path path = fs::path(folder) / file;
    // An existing file is taken as it stands. Without the source CSV the path is returned although
    // nothing is made, so a caller has to make sure that the file exists.
    if (fs::exists(path) || modelBirthsCsv().empty()) return path.string();
    fs::create_directories(folder);
    // Written under another name first, so that an interrupted run leaves no half file behind.
    const fs::path part = path.string() + ".part" + path.extension().string();
    write(readTable(modelBirthsCsv()), part.string());
    fs::rename(part, path);
    return path.string();
}

}  // namespace

std::string modelBirthsCsv() {
    const fs::path path = fs::path(KESTRUM_SHARED_DIR) / "data/external/dhs-model/zzbr62fl_core.csv";
    return fs::exists(path) ? path.string() : std::string();
}

std::string modelBirthsXlsx(const std::string& folder) { return copyOnce(folder, "model_births.xlsx", writeXlsx); }

std::string modelBirthsSav(const std::string& folder) { return copyOnce(folder, "model_births.sav", writeSav); }

std::string nationalSurveyCsv(const std::string& folder) {
    const fs::path path = fs::path(folder) / "national_survey.csv";
    // Only the name is checked: after a change to the design below, the old file must be deleted
    // to get a new survey.
    if (fs::exists(path)) return path.string();
    fs::create_directories(folder);
    surveygen::SurveyDesign s;
    s.seed = 1500;
    s.clusters = 1500;
    s.strata = 100;
    s.birthsPerCluster = 96.9;
    const fs::path part = path.string() + ".part";
    surveygen::writeCsv(surveygen::generateSurvey(s), part.string());
    fs::rename(part, path);
    return path.string();
}

}  // namespace kestrum::bench
