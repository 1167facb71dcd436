// The reference workbook is read whole at start-up by the XLSX reader of the survey input: every
// worksheet's cells are kept as numbers or texts (shared, inline and formula strings). The row
// readers follow the reference workbook's fixed columns; a missing sheet reads as one without
// rows.
#include "ExtraData.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

#include "input/CasePipeline.h"
#include "input/XlsxReader.h"

namespace kestrum::output {

namespace {

// Static, so that cell() can return a reference to it for any position outside the stored cells.
const ExtraCell EmptyCell{};

// Removes blanks and control characters at both ends; the unsigned cast keeps UTF-8 bytes above
// 127 from counting as negative and being stripped. The result is a view into the argument, which
// must outlive it.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

// The whole text must be a number: " +3.5 " gives 3.5, while "12 %" and a blank text give nothing.
// The decimal sign is a point whatever the locale.
std::optional<double> parseNumber(std::string_view s) {
    s = trimmed(s);
    if (s.empty()) return std::nullopt;
    // from_chars does not accept a leading plus sign.
    if (s.front() == '+') s.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

/// Each worksheet's cells into its ExtraSheet.
class ExtraSheetSink : public input::SheetCellSink {
public:
    // Keeps only a reference: the sheet must stay in place while its cells are being read.
    explicit ExtraSheetSink(ExtraSheet& sheet) : sheet_(sheet) {}
    void number(int row, int col, double value) override { sheet_.set(row, col, {ExtraCell::Number, value, {}}); }
    void text(int row, int col, std::string_view value) override {
        sheet_.set(row, col, {ExtraCell::Text, 0, std::string(value)});
    }

private:
    ExtraSheet& sheet_;
};

const ExtraSheet* sheetOf(const ExtraDataBook& holder, std::string_view name) { return holder.sheet(name); }

/// Whether the data of the sheet end at this row (column A, trimmed, is empty).
bool atEnd(const ExtraSheet& s, int row) { return trimmed(s.text(row, 0)).empty(); }

/// a..z to A..Z; every other character as it is.
std::string upperAscii(std::string_view s) {
    std::string out(s);
    for (char& ch : out)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return out;
}

constexpr const char* FullBirthHistories = "Survey/Census with Full Birth Histories";

/// Whether an "IGME" row is one the charts take: both sexes, all wealth groups, a full birth
/// history, and an infant and a child rate.
bool usableIGMERow(const ExtraSheet& s, int row) {
    // The texts are compared untrimmed. An empty or non-numeric rate cell reads as 0, so the tests
    // against 0 also reject rows where a rate is missing.
    return s.text(row, 2) == "Total" && s.text(row, 3) == "Total" && s.text(row, 17) == FullBirthHistories &&
           s.number(row, 9) != 0 && s.number(row, 10) != 0;
}

// Fills the fields both IGME readers share; labels, country and time are left to the callers,
// which treat them differently. A flag is set by a number whose whole part is not 0, so 1 sets it
// and 0.5 does not.
void readIGMEValues(const ExtraSheet& s, int row, RateData& record) {
    record.IMR = s.number(row, 9);
    record.CHILD = s.number(row, 10);
    record.NEO = s.number(row, 8);
    record.U5MR = s.number(row, 11);
    record.IncNEO = s.integer(row, 12) != 0;
    record.IncIMR = s.integer(row, 13) != 0;
    record.IncCHILD = s.integer(row, 14) != 0;
    record.IncU5MR = s.integer(row, 15) != 0;
    record.Refdate = s.number(row, 5);
}

/// The row of country in "Classification", or -1: the search stops at the first name that does
/// not order before it, so the sheet must be sorted by character codes.
int classificationRow(const ExtraSheet& s, const std::string& country) {
    int r = 1;
    for (;;) {
        // Held in a local because trimmed returns a view, which would dangle on the temporary that
        // text() returns.
        const std::string text = s.text(r, 0);
        const std::string_view a = trimmed(text);
        if (a.empty() || !(a < std::string_view(country))) break;
        ++r;
    }
    // The search may have stopped at a later name or at the end of the data. With "Chad" and
    // "China" in the sheet, "Chile" stops at "China", which is not equal, so the result is -1.
    return trimmed(s.text(r, 0)) == country ? r : -1;
}

}  // namespace

// --- ExtraSheet ---------------------------------------------------------------------------------

const ExtraCell& ExtraSheet::cell(int row, int col) const {
    // Rows have lengths of their own, so the column is checked against its own row. The reference
    // returned for a stored cell holds until the next set(), which may move the cells.
    if (row < 0 || col < 0 || row >= static_cast<int>(rows_.size())) return EmptyCell;
    const auto& r = rows_[static_cast<std::size_t>(row)];
    return col < static_cast<int>(r.size()) ? r[static_cast<std::size_t>(col)] : EmptyCell;
}

std::string ExtraSheet::text(int row, int col) const {
    const ExtraCell& c = cell(row, col);
    if (c.kind == ExtraCell::Text) return c.text;
    if (c.kind == ExtraCell::Empty) return {};
    char buf[32];
    // The shortest decimal that reads back as the same number, as a cell shows it.
    for (int precision = 1; precision <= 17; ++precision) {
        // Raises the precision until the text reads back as the same double: 2015 fails with one
        // to three digits and comes out as "2015" with four. Seventeen digits are enough for every
        // finite double.
        std::snprintf(buf, sizeof buf, "%.*g", precision, c.number);
        if (std::strtod(buf, nullptr) == c.number) break;
    }
    return buf;
}

// A missing cell, a text that is no number and a stored 0 all give 0; a caller that must tell them
// apart has to look at cell().
double ExtraSheet::number(int row, int col) const {
    const ExtraCell& c = cell(row, col);
    if (c.kind == ExtraCell::Number) return c.number;
    if (c.kind == ExtraCell::Text) return parseNumber(c.text).value_or(0.0);
    return 0;
}

long long ExtraSheet::integer(int row, int col) const {
    const double v = number(row, col);
    // Converting a NaN or a value beyond the range of long long is undefined, so both are caught
    // before the cast; 9.0e18 lies just below the limit of about 9.22e18.
    if (!std::isfinite(v) || std::fabs(v) > 9.0e18) return 0;
    return static_cast<long long>(v);
}

// Grows the sheet only as far as needed, with empty cells in the gaps: setting row 4, column 2 in
// an empty sheet makes five rows, of which only the last has cells, three of them. A second value
// for a cell replaces the first, and negative positions are ignored.
void ExtraSheet::set(int row, int col, ExtraCell value) {
    if (row < 0 || col < 0) return;
    if (row >= static_cast<int>(rows_.size())) rows_.resize(static_cast<std::size_t>(row) + 1);
    auto& r = rows_[static_cast<std::size_t>(row)];
    if (col >= static_cast<int>(r.size())) r.resize(static_cast<std::size_t>(col) + 1);
    r[static_cast<std::size_t>(col)] = std::move(value);
}

// --- ExtraDataBook ------------------------------------------------------------------------------

const ExtraSheet* ExtraDataBook::sheet(std::string_view name) const {
    // The map's std::less<> allows the lookup by string_view without building a string. The
    // pointer holds until the next assign() or fail().
    const auto it = sheets_.find(name);
    return it == sheets_.end() ? nullptr : &it->second;
}

// Replaces everything at once, so pointers from sheet() to the earlier content become invalid. The
// old error is cleared to keep errorText() in step with isOpen().
void ExtraDataBook::assign(std::string fileName, std::map<std::string, ExtraSheet, std::less<>> sheets) {
    sheets_ = std::move(sheets);
    fileName_ = std::move(fileName);
    error_.clear();
    open_ = true;
}

// Drops the earlier sheets too, so that after a failed reopening the readers find no rows instead
// of old ones.
void ExtraDataBook::fail(std::string fileName, std::string error) {
    sheets_.clear();
    fileName_ = std::move(fileName);
    error_ = std::move(error);
    open_ = false;
}

ExtraDataBook& TheExtraDataBook() {
    // Made at the first call and kept to the end of the program; only its creation is guarded
    // against concurrent calls, not later use.
    static ExtraDataBook book;
    return book;
}

namespace ExtraData {

std::string ExtraDataPath(const std::string& cdataFolder) {
    std::string path = cdataFolder;
    // An empty folder gets no slash, which leaves the path relative instead of pointing at the
    // root; "cdata" and "cdata/" give the same path.
    if (!path.empty() && path.back() != '/') path += '/';
    return path + "ExtraData.xlsx";
}

std::map<std::string, ExtraSheet, std::less<>> ReadWorkbookSheets(const std::string& name, std::string_view bytes) {
    std::map<std::string, ExtraSheet, std::less<>> out;
    std::unique_ptr<ExtraSheetSink> sink;  // one sheet is read at a time
    try {
        input::ReadXlsxWorksheets(name, bytes, [&](const std::string& sheetName) -> input::SheetCellSink* {
            // References to map elements stay valid as more sheets are added, so the sink can hold
            // this one.
            ExtraSheet& sheet = out[sheetName];
            sheet = ExtraSheet{};  // of two sheets with one name (a damaged workbook) the last counts
            // Frees the sink of the sheet before. The reader gets a plain pointer, while ownership
            // stays here until the next sheet or the end of the call.
            sink = std::make_unique<ExtraSheetSink>(sheet);
            return sink.get();
        });
    } catch (const input::ReadError& e) {
        // The reader's error becomes this module's own type with its message kept; other
        // exceptions pass through as they are.
        throw ExtraDataError(e.what());
    }
    return out;
}

// Lets no standard exception out: every failure, the two thrown here included, ends in
// holder.fail() and false.
bool OpenExtraDataFile(ExtraDataBook& holder, const std::string& path) {
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw ExtraDataError(path + ": the file cannot be opened");
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) throw ExtraDataError(path + ": the file cannot be read");
        // The sheets are read completely before assign() runs, so a workbook that breaks off
        // midway never leaves the holder half filled.
        holder.assign(path, ReadWorkbookSheets(path, bytes));
        return true;
    } catch (const std::exception& e) {
        holder.fail(path, e.what());
        return false;
    }
}

bool OpenExtraData(ExtraDataBook& holder, const std::string& cdataFolder) {
    return OpenExtraDataFile(holder, ExtraDataPath(cdataFolder));
}

// When it returns false, neither row nor record has changed. On success NEO, Time and the flags
// keep what the record held before, so a reused record can carry values from another reader.
bool ReadHMDRow(const ExtraDataBook& holder, int& row, RateData& record) {
    const ExtraSheet* s = sheetOf(holder, "HMD");
    if (s == nullptr || atEnd(*s, row)) return false;
    record.IMR = s->number(row, 1);
    record.CHILD = s->number(row, 2);
    record.U5MR = s->number(row, 3);
    record.DataLabel = s->text(row, 4) + " " + s->text(row, 0);
    record.Country = s->text(row, 0);
    ++row;
    return true;
}

// The rates start one column further right than in "HMD", with NEO in front, and the label begins
// with the country instead of ending with it.
bool ReadDHSRow(const ExtraDataBook& holder, int& row, RateData& record) {
    const ExtraSheet* s = sheetOf(holder, "DHS");
    if (s == nullptr || atEnd(*s, row)) return false;
    record.NEO = s->number(row, 2);
    record.IMR = s->number(row, 3);
    record.CHILD = s->number(row, 4);
    record.U5MR = s->number(row, 5);
    record.DataLabel = s->text(row, 0) + " " + s->text(row, 1);
    record.Country = s->text(row, 0);
    ++row;
    return true;
}

bool ReadLTFullRow(const ExtraDataBook& holder, int& row, int key, RateData& record) {
    const ExtraSheet* s = sheetOf(holder, "LTFULL");
    if (s == nullptr || atEnd(*s, row)) return false;
    // Leaves row where it is, so the next key can start there: with keys 1, 1, 2 in rows 1 to 3,
    // key 1 reads two rows and fails at row 3, where key 2 goes on.
    if (s->integer(row, 0) != key) return false;
    record.IMR = s->number(row, 2);
    record.U5MR = s->number(row, 3);
    record.CHILD = s->number(row, 4);
    ++row;
    return true;
}

bool ReadIGMECountryRow(const ExtraDataBook& holder, const std::string& country, int& row, RateData& record) {
    const ExtraSheet* s = sheetOf(holder, "IGME");
    if (s == nullptr) return false;
    // Both sides are folded by the same function, which changes only a to z, so names that differ
    // in the case of an accented letter do not match.
    const std::string wanted = upperAscii(country);
    for (; !atEnd(*s, row); ++row) {
        if (upperAscii(s->text(row, 0)) != wanted || !usableIGMERow(*s, row)) continue;
        readIGMEValues(*s, row, record);
        record.DataLabel = std::string(trimmed(s->text(row, 1)));
        record.Time = std::string(trimmed(s->text(row, 4)));
        record.Country = std::string(trimmed(s->text(row, 0)));
        // The return skips the loop's own increment; without this step the next call would find
        // the same row again.
        ++row;
        return true;
    }
    return false;
}

// Walks the rows of all countries in sheet order. At the end row stays on the first row with an
// empty column A, so further calls return false at once.
bool ReadIGMERow(const ExtraDataBook& holder, int& row, RateData& record) {
    const ExtraSheet* s = sheetOf(holder, "IGME");
    if (s == nullptr) return false;
    for (; !atEnd(*s, row); ++row) {
        if (!usableIGMERow(*s, row)) continue;
        readIGMEValues(*s, row, record);
        record.DataLabel = s->text(row, 0) + " " + s->text(row, 1);
        record.Country = s->text(row, 0);
        ++row;
        return true;
    }
    return false;
}

std::string RegionOfCountry(const ExtraDataBook& holder, const std::string& country, int classification) {
    const ExtraSheet* s = sheetOf(holder, "Classification");
    if (s == nullptr) return "country not found";
    const int r = classificationRow(*s, country);
    if (r < 0) return "country not found";
    // Classification 1 reads column index 7, that is column H. A column beyond the row's cells
    // gives an empty region, not "country not found".
    return std::string(trimmed(s->text(r, 6 + classification)));
}

// A missing sheet or an unknown country counts as different, so 1 alone does not show that the
// country has another region.
int RegionDiffers(const ExtraDataBook& holder, const std::string& country, int classification,
                  const std::string& region) {
    const ExtraSheet* s = sheetOf(holder, "Classification");
    if (s == nullptr) return 1;
    const int r = classificationRow(*s, country);
    if (r < 0) return 1;
    // Only the cell is trimmed; blanks around the caller's region make it differ.
    return trimmed(s->text(r, 6 + classification)) == region ? 0 : 1;
}

tEsttype EstimateTypeIndex(std::string_view text) {
    static constexpr std::pair<std::string_view, tEsttype> Texts[] = {
        {"HMIS", teHMIS},
        {"Others", teOthers},
        {"Population Based Study", tePopbased},
        {"Survey with Full Pregnancy History", teFullPregnacy},
        {"Survey with Reproductive Calendar", teRepCal},
        {"Survey/Census with Full Birth Histories", teFull},
        {"Survey/Census with Household deaths", teHouse},
        {"Survey/Census with Sibling Survival Histories", teSibling},
        {"Survey/Census with Summary Birth Histories", teSummary},
        {"Vital Registration", teVital},
        {"Estimate", teNone},
    };
    // The first equal text wins. "Estimate" has an entry of its own but gives the same result as
    // an unknown text, so callers cannot tell the two apart.
    for (const auto& [t, member] : Texts)
        if (t == text) return member;
    return teNone;
}

}  // namespace ExtraData

}  // namespace kestrum::output
