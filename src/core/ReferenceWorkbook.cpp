// The reference workbook in memory: cells kept as numbers or texts, sheets by name, and the
// row readers, which follow the reference workbook's fixed columns; a missing sheet reads as one
// without rows.
#include "ReferenceWorkbook.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "Text.h"

namespace kestrum {

namespace {

// Static storage lets cell() hand out a reference to it for any position outside the stored area,
// and its kind Empty makes such a position read as "" and as 0.
const ReferenceCell EmptyCell{};

// Yields a value only when the whole trimmed text is one number, whatever the locale: " 12.5 "
// gives 12.5, while "12 %", a blank text or a number too large for a double gives none.
std::optional<double> parseNumber(std::string_view s) {
    s = trimBlanksAndControls(s);
    if (s.empty()) return std::nullopt;
    // std::from_chars accepts a minus sign but no leading plus, so the plus is dropped first; a
    // lone "+" then leaves nothing to parse and gives no value.
    if (s.front() == '+') s.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Parsing stops at the first character that doesn't fit, so without the end check "12abc"
    // would pass as 12.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

const ReferenceSheet* sheetOf(const ReferenceWorkbook& book, std::string_view name) { return book.sheet(name); }

/// Whether the data of the sheet end at this row (column A, trimmed, is empty).
bool atEnd(const ReferenceSheet& s, int row) { return trimBlanksAndControls(s.text(row, 0)).empty(); }

// The entry for EstimateType::FullBirthHistories in estimateTypeOf spells out the same text, so a
// change of wording in the workbook has to be made in both places.
constexpr const char* FullBirthHistories = "Survey/Census with Full Birth Histories";

/// Whether an "IGME" row is one the charts take: both sexes, all wealth groups, a full birth
/// history, and an infant and a child rate.
bool usableIGMERow(const ReferenceSheet& s, int row) {
    // The texts are compared untrimmed, so "Total " is refused. A blank or unreadable rate cell
    // reads as 0, so the two rate tests also drop rows where that rate is missing.
    return s.text(row, 2) == "Total" && s.text(row, 3) == "Total" && s.text(row, 17) == FullBirthHistories &&
           s.number(row, 9) != 0 && s.number(row, 10) != 0;
}

// Column numbers count from 0. Only IMR and CHILD were checked by usableIGMERow; NEO and U5MR can
// still be 0 from a blank cell. The flags go through integer(), so a text such as "yes" counts as
// false.
void readIGMEValues(const ReferenceSheet& s, int row, ReferenceRates& record) {
    record.IMR = s.number(row, 9);
    record.CHILD = s.number(row, 10);
    record.NEO = s.number(row, 8);
    record.U5MR = s.number(row, 11);
    record.incNEO = s.integer(row, 12) != 0;
    record.incIMR = s.integer(row, 13) != 0;
    record.incCHILD = s.integer(row, 14) != 0;
    record.incU5MR = s.integer(row, 15) != 0;
    record.refdate = s.number(row, 5);
}

/// The row of country in "Classification", or -1: the search stops at the first name that does
/// not order before it, so the sheet must be sorted by character codes.
int classificationRow(const ReferenceSheet& s, const std::string& country) {
    // Row 0 holds the headings. The loop needs no row count, since a row past the last one reads
    // as empty and ends it.
    int r = 1;
    for (;;) {
        // The trimmed view points into this string, so the string needs a name to outlive the
        // comparisons below.
        const std::string text = s.text(r, 0);
        const std::string_view a = trimBlanksAndControls(text);
        if (a.empty() || !(a < std::string_view(country))) break;
        ++r;
    }
    // The stop row holds either the country or the place where it would have been. With Albania,
    // Brazil and Chad in rows 1 to 3, "Brazil" stops at row 2 and matches; "Benin" also stops at
    // row 2, doesn't match and gives -1.
    return trimBlanksAndControls(s.text(r, 0)) == country ? r : -1;
}

}  // namespace

// --- ReferenceSheet ------------------------------------------------------------------------------

const ReferenceCell& ReferenceSheet::cell(int row, int col) const {
    if (row < 0 || col < 0 || row >= static_cast<int>(rows_.size())) return EmptyCell;
    const auto& r = rows_[static_cast<std::size_t>(row)];
    // Each row has its own length, ending at the last column set in it, so the column is checked
    // against this row and not against a common width.
    return col < static_cast<int>(r.size()) ? r[static_cast<std::size_t>(col)] : EmptyCell;
}

std::string ReferenceSheet::text(int row, int col) const {
    const ReferenceCell& c = cell(row, col);
    if (c.kind == ReferenceCell::Text) return c.text;
    if (c.kind == ReferenceCell::Empty) return {};
    // Room for the longest result at 17 digits: sign, point, digits and a three-digit exponent
    // take 24 characters, plus the terminator.
    char buf[32];
    // The shortest decimal that reads back as the same number, as a cell shows it.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, c.number);
        if (std::strtod(buf, nullptr) == c.number) break;
    }
    return buf;
}

// A blank cell, an unreadable text and a real 0 all come back as 0; a caller that must tell them
// apart has to look at cell().
double ReferenceSheet::number(int row, int col) const {
    const ReferenceCell& c = cell(row, col);
    if (c.kind == ReferenceCell::Number) return c.number;
    if (c.kind == ReferenceCell::Text) return parseNumber(c.text).value_or(0.0);
    return 0;
}

long long ReferenceSheet::integer(int row, int col) const {
    const double v = number(row, col);
    // Converting a double outside the range of long long is undefined behaviour, so the limit sits
    // just below 2^63, about 9.22e18. NaN needs the isfinite test because it compares false with
    // any limit.
    if (!std::isfinite(v) || std::fabs(v) > 9.0e18) return 0;
    return static_cast<long long>(v);
}

// Grows the sheet as needed and leaves the gaps empty: set(3, 2, value) on a new sheet makes four
// rows, the last with three cells. Growth can move the storage, so references obtained from cell()
// must not be kept across a call.
void ReferenceSheet::set(int row, int col, ReferenceCell value) {
    if (row < 0 || col < 0) return;
    if (row >= static_cast<int>(rows_.size())) rows_.resize(static_cast<std::size_t>(row) + 1);
    auto& r = rows_[static_cast<std::size_t>(row)];
    if (col >= static_cast<int>(r.size())) r.resize(static_cast<std::size_t>(col) + 1);
    r[static_cast<std::size_t>(col)] = std::move(value);
}

// --- ReferenceWorkbook ---------------------------------------------------------------------------

const ReferenceSheet* ReferenceWorkbook::sheet(std::string_view name) const {
    // The map's std::less<> comparator allows the lookup by string_view without building a
    // std::string.
    const auto it = sheets_.find(name);
    return it == sheets_.end() ? nullptr : &it->second;
}

// The old sheets are destroyed here, so pointers obtained from sheet() before the call must not be
// used after it.
void ReferenceWorkbook::assign(std::string fileName, ReferenceSheets sheets) {
    sheets_ = std::move(sheets);
    fileName_ = std::move(fileName);
    error_.clear();
    open_ = true;
}

// Earlier content is dropped too: after a failed open each sheet lookup gives nullptr, and the row
// readers report no rows.
void ReferenceWorkbook::fail(std::string fileName, std::string error) {
    sheets_.clear();
    fileName_ = std::move(fileName);
    error_ = std::move(error);
    open_ = false;
}

// Built on the first call and shared by all callers. The language makes that construction
// thread-safe, but nothing here locks later reads and changes.
ReferenceWorkbook& theReferenceWorkbook() {
    static ReferenceWorkbook book;
    return book;
}

std::optional<ReferenceRates> readHMDRow(const ReferenceWorkbook& book, int& row) {
    const ReferenceSheet* s = sheetOf(book, "HMD");
    ReferenceRates record;
    // The null test must come first because atEnd takes the sheet by reference. On this return row
    // is unchanged, so a loop can call until there is no value.
    if (s == nullptr || atEnd(*s, row)) return std::nullopt;
    record.IMR = s->number(row, 1);
    record.CHILD = s->number(row, 2);
    record.U5MR = s->number(row, 3);
    record.dataLabel = s->text(row, 4) + " " + s->text(row, 0);
    record.Country = s->text(row, 0);
    ++row;
    return record;
}

std::optional<ReferenceRates> readDHSRow(const ReferenceWorkbook& book, int& row) {
    const ReferenceSheet* s = sheetOf(book, "DHS");
    ReferenceRates record;
    if (s == nullptr || atEnd(*s, row)) return std::nullopt;
    record.NEO = s->number(row, 2);
    record.IMR = s->number(row, 3);
    record.CHILD = s->number(row, 4);
    record.U5MR = s->number(row, 5);
    record.dataLabel = s->text(row, 0) + " " + s->text(row, 1);
    record.Country = s->text(row, 0);
    ++row;
    return record;
}

std::optional<ReferenceRates> readLTFullRow(const ReferenceWorkbook& book, int& row, int key) {
    const ReferenceSheet* s = sheetOf(book, "LTFULL");
    ReferenceRates record;
    if (s == nullptr || atEnd(*s, row)) return std::nullopt;
    // The counter stays on the first row of the next group. With keys 1, 1, 2 in rows 1 to 3, the
    // third call with key 1 stops at row 3, where key 2 goes on.
    if (s->integer(row, 0) != key) return std::nullopt;
    record.IMR = s->number(row, 2);
    // U5MR comes before CHILD on this sheet, the reverse of "HMD" and "DHS".
    record.U5MR = s->number(row, 3);
    record.CHILD = s->number(row, 4);
    ++row;
    return record;
}

std::optional<ReferenceRates> readIGMECountryRow(const ReferenceWorkbook& book, const std::string& country, int& row) {
    const ReferenceSheet* s = sheetOf(book, "IGME");
    ReferenceRates record;
    if (s == nullptr) return std::nullopt;
    const std::string wanted = toUpperAscii(country);
    for (; !atEnd(*s, row); ++row) {
        if (toUpperAscii(s->text(row, 0)) != wanted || !usableIGMERow(*s, row)) continue;
        readIGMEValues(*s, row, record);
        record.dataLabel = std::string(trimBlanksAndControls(s->text(row, 1)));
        record.time = std::string(trimBlanksAndControls(s->text(row, 4)));
        record.Country = std::string(trimBlanksAndControls(s->text(row, 0)));
        // Returning skips the loop's own increment; without this step the next call would find the
        // same row again.
        ++row;
        return record;
    }
    // row now stands at the end of the data, so a search for another country has to start again
    // from 1.
    return std::nullopt;
}

std::optional<ReferenceRates> readIGMERow(const ReferenceWorkbook& book, int& row) {
    const ReferenceSheet* s = sheetOf(book, "IGME");
    ReferenceRates record;
    if (s == nullptr) return std::nullopt;
    for (; !atEnd(*s, row); ++row) {
        if (!usableIGMERow(*s, row)) continue;
        readIGMEValues(*s, row, record);
        record.dataLabel = s->text(row, 0) + " " + s->text(row, 1);
        record.Country = s->text(row, 0);
        ++row;
        return record;
    }
    return std::nullopt;
}

std::string regionOfCountry(const ReferenceWorkbook& book, const std::string& country, int classification) {
    const ReferenceSheet* s = sheetOf(book, "Classification");
    if (s == nullptr) return "country not found";
    const int r = classificationRow(*s, country);
    if (r < 0) return "country not found";
    // Classification 0 is column G and 2 is column I (index 8). An empty region cell gives "",
    // which differs from the text for a country that isn't found.
    return std::string(trimBlanksAndControls(s->text(r, 6 + classification)));
}

int regionDiffers(const ReferenceWorkbook& book, const std::string& country, int classification,
                  const std::string& region) {
    const ReferenceSheet* s = sheetOf(book, "Classification");
    if (s == nullptr) return 1;
    const int r = classificationRow(*s, country);
    if (r < 0) return 1;
    // Works on the row itself and not on the result of regionOfCountry, so a region spelled
    // "country not found" can't match a missing country.
    return trimBlanksAndControls(s->text(r, 6 + classification)) == region ? 0 : 1;
}

EstimateType estimateTypeOf(std::string_view text) {
    static constexpr std::pair<std::string_view, EstimateType> Texts[] = {
        {"HMIS", EstimateType::Hmis},
        {"Others", EstimateType::Others},
        {"Population Based Study", EstimateType::PopulationBased},
        {"Survey with Full Pregnancy History", EstimateType::FullPregnancyHistory},
        {"Survey with Reproductive Calendar", EstimateType::ReproductiveCalendar},
        {"Survey/Census with Full Birth Histories", EstimateType::FullBirthHistories},
        {"Survey/Census with Household deaths", EstimateType::HouseholdDeaths},
        {"Survey/Census with Sibling Survival Histories", EstimateType::SiblingHistories},
        {"Survey/Census with Summary Birth Histories", EstimateType::SummaryBirthHistories},
        {"Vital Registration", EstimateType::VitalRegistration},
        {"Estimate", EstimateType::None},
    };
    for (const auto& [t, member] : Texts)
        if (t == text) return member;
    // An unknown text and "Estimate" both end as None, so the caller can't tell them apart.
    return EstimateType::None;
}

}  // namespace kestrum
