// The reference workbook: "ExtraData.xlsx" in cdata, with the sheets "Classification", "HMD",
// "DHS", "LTFULL" and "IGME", held as numbers and texts, and the row readers the quality charts
// draw their comparison points from. The input library reads the file into it
// (input/ReferenceWorkbookReader.h); the rows shipped are made by tools/make_extradata.cpp
// (cdata/README.md). No run state, no file, no Qt.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrum {

/// One comparison row as read. A reader fills only the fields it reads; the others keep their
/// defaults.
struct ReferenceRates {
    double IMR = 0;
    double CHILD = 0;
    double U5MR = 0;
    double NEO = 0;
    double earlyNeo = 0;  // not filled by the readers
    std::string dataLabel;
    std::string Country;
    std::string time;
    bool incNEO = false;
    bool incIMR = false;
    bool incCHILD = false;
    bool incU5MR = false;
    double refdate = 0;  // decimal year
};

/// Kinds of data source of a comparison series, matched by estimateTypeOf on the text given
/// with each member.
enum class EstimateType : int {
    Hmis,                   // "HMIS"
    Others,                 // "Others"
    PopulationBased,        // "Population Based Study"
    FullPregnancyHistory,   // "Survey with Full Pregnancy History"
    ReproductiveCalendar,   // "Survey with Reproductive Calendar"
    FullBirthHistories,     // "Survey/Census with Full Birth Histories"
    HouseholdDeaths,        // "Survey/Census with Household deaths"
    SiblingHistories,       // "Survey/Census with Sibling Survival Histories"
    SummaryBirthHistories,  // "Survey/Census with Summary Birth Histories"
    VitalRegistration,      // "Vital Registration"
    None,                   // "estimate", and every text that matches no member
};

/// A cell of a reference sheet as stored: empty, a number or a text.
struct ReferenceCell {
    enum Kind : unsigned char { Empty, Number, Text } kind = Empty;
    double number = 0;
    std::string text;
};

/// The cells of one worksheet, rows and columns from 0 (row 0 holds the headings).
class ReferenceSheet {
public:
    /// The cell as stored; an empty cell outside the used area.
    const ReferenceCell& cell(int row, int col) const;
    /// The cell as text: a text as stored, a number as its shortest decimal ("2015", "0.5"),
    /// an empty cell as "".
    std::string text(int row, int col) const;
    /// The cell as a number: a number as stored, a text that reads as a number (blanks around it
    /// allowed) as that number, anything else 0.
    double number(int row, int col) const;
    /// The number truncated toward zero (0 for anything that is not a number).
    long long integer(int row, int col) const;
    int rowCount() const { return static_cast<int>(rows_.size()); }

    void set(int row, int col, ReferenceCell value);

private:
    std::vector<std::vector<ReferenceCell>> rows_;
};

/// The sheets of a reference workbook by name.
using ReferenceSheets = std::map<std::string, ReferenceSheet, std::less<>>;

/// The one holder of the opened reference workbook (kept for the whole run).
class ReferenceWorkbook {
public:
    /// The sheet of this name (exact, case-sensitive), or nullptr.
    const ReferenceSheet* sheet(std::string_view name) const;
    bool isOpen() const { return open_; }
    /// The file last opened (or tried).
    const std::string& fileName() const { return fileName_; }
    /// Why the last open failed; empty after a successful one.
    const std::string& errorText() const { return error_; }

    /// Replaces the content (used by the reader).
    void assign(std::string fileName, ReferenceSheets sheets);
    void fail(std::string fileName, std::string error);

private:
    ReferenceSheets sheets_;
    std::string fileName_;
    std::string error_;
    bool open_ = false;
};

/// The program's one holder.
ReferenceWorkbook& theReferenceWorkbook();

// The row readers. row is the caller's counter, 1 for the first data row: on success it is left
// on the row after the one read; on failure (no value) where the reader stopped. A sheet's data
// end at the first row whose column A, trimmed of blanks, is empty. A missing sheet has no rows.

/// "HMD": IMR = B, CHILD = C, U5MR = D, dataLabel = E + " " + A, Country = A.
std::optional<ReferenceRates> readHMDRow(const ReferenceWorkbook& book, int& row);
/// "DHS": NEO = C, IMR = D, CHILD = E, U5MR = F, dataLabel = A + " " + B, Country = A.
std::optional<ReferenceRates> readDHSRow(const ReferenceWorkbook& book, int& row);
/// "LTFULL" rows of family key 1..9 (rows grouped by key ascending): IMR = C, U5MR = D,
/// CHILD = E. No value without advancing at a row of another key: read key 1 until there is
/// none, then key 2 from the same row, and so on.
std::optional<ReferenceRates> readLTFullRow(const ReferenceWorkbook& book, int& row, int key);
/// "IGME": the next usable row of country (column A compared untrimmed, a..z upper-cased),
/// usable meaning C and D "Total", R "Survey/Census with Full Birth Histories", J and K not 0.
/// Unusable rows advance the counter. Fills IMR, CHILD, NEO, U5MR, dataLabel (B trimmed), time,
/// Country (trimmed), the four inclusion flags and refdate.
std::optional<ReferenceRates> readIGMECountryRow(const ReferenceWorkbook& book, const std::string& country, int& row);
/// The same search for any country; dataLabel = A + " " + B and Country = A untrimmed, time
/// not set.
std::optional<ReferenceRates> readIGMERow(const ReferenceWorkbook& book, int& row);

/// The region of country under classification k (column 6 + k of "Classification", trimmed),
/// or "country not found". Column A is sorted by character codes and searched up to the first
/// name that does not order before country; the match is exact and case-sensitive.
std::string regionOfCountry(const ReferenceWorkbook& book, const std::string& country, int classification);
/// 0 when the country is found and its region under k, trimmed, equals region exactly; else 1.
int regionDiffers(const ReferenceWorkbook& book, const std::string& country, int classification,
                  const std::string& region);

/// The member whose text equals text exactly (case-sensitive, untrimmed); None otherwise.
EstimateType estimateTypeOf(std::string_view text);

}  // namespace kestrum
