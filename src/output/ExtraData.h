// The reference workbook (ExtraData): "ExtraData.xlsx" in cdata, read once at start-up, with the
// sheets "Classification", "HMD", "DHS", "LTFULL" and "IGME", and the row readers the quality
// charts draw their comparison points from. The package is streamed with libzip and expat (every
// worksheet, by name); the rows shipped are made by tools/make_extradata.cpp (cdata/README.md).
// No run state, no Qt.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrum::output {

/// One comparison row as read. A reader overwrites only the fields it reads.
struct RateData {
    double IMR = 0;
    double CHILD = 0;
    double U5MR = 0;
    double NEO = 0;
    double EarlyNeo = 0;  // not filled by the readers
    std::string DataLabel;
    std::string Country;
    std::string Time;
    bool IncNEO = false;
    bool IncIMR = false;
    bool IncCHILD = false;
    bool IncU5MR = false;
    double Refdate = 0;  // decimal year
};

/// Kinds of data source, matched by EstimateTypeIndex on the text given with each member.
enum tEsttype : int {
    teHMIS,          // "HMIS"
    teOthers,        // "Others"
    tePopbased,      // "Population Based Study"
    teFullPregnacy,  // "Survey with Full Pregnancy History"
    teRepCal,        // "Survey with Reproductive Calendar"
    teFull,          // "Survey/Census with Full Birth Histories"
    teHouse,         // "Survey/Census with Household deaths"
    teSibling,       // "Survey/Census with Sibling Survival Histories"
    teSummary,       // "Survey/Census with Summary Birth Histories"
    teVital,         // "Vital Registration"
    teNone,          // "Estimate", and every text that matches no member
};

/// One plotted comparison point as the chart window keeps it.
struct tRates {
    double ValueX = 0;
    double ValueY = 0;
    std::string Time;
    bool Included = false;
    double Refdate = 0;
    std::string DataLabel;
    std::string Country;
    std::string Source;
    tEsttype estimationtype = teNone;
};

/// A cell of a reference sheet as stored: empty, a number or a text.
struct ExtraCell {
    enum Kind : unsigned char { Empty, Number, Text } kind = Empty;
    double number = 0;
    std::string text;
};

/// The cells of one worksheet, rows and columns from 0 (row 0 holds the headings).
class ExtraSheet {
public:
    /// The cell as stored; an empty cell outside the used area.
    const ExtraCell& cell(int row, int col) const;
    /// The cell as text: a text as stored, a number as its shortest decimal ("2015", "0.5"),
    /// an empty cell as "".
    std::string text(int row, int col) const;
    /// The cell as a number: a number as stored, a text that reads as a number (blanks around it
    /// allowed) as that number, anything else 0.
    double number(int row, int col) const;
    /// The number truncated toward zero (0 for anything that is not a number).
    long long integer(int row, int col) const;
    int rowCount() const { return static_cast<int>(rows_.size()); }

    void set(int row, int col, ExtraCell value);

private:
    std::vector<std::vector<ExtraCell>> rows_;
};

/// The one holder of the opened reference workbook (kept for the whole run).
class ExtraDataBook {
public:
    /// The sheet of this name (exact, case-sensitive), or nullptr.
    const ExtraSheet* sheet(std::string_view name) const;
    bool isOpen() const { return open_; }
    /// The file last opened (or tried).
    const std::string& fileName() const { return fileName_; }
    /// Why the last open failed; empty after a successful one.
    const std::string& errorText() const { return error_; }

    /// Replaces the content (used by the readers below).
    void assign(std::string fileName, std::map<std::string, ExtraSheet, std::less<>> sheets);
    void fail(std::string fileName, std::string error);

private:
    std::map<std::string, ExtraSheet, std::less<>> sheets_;
    std::string fileName_;
    std::string error_;
    bool open_ = false;
};

/// The reference workbook could not be read: the file and the reason.
class ExtraDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The program's one holder.
ExtraDataBook& TheExtraDataBook();

namespace ExtraData {

/// "ExtraData.xlsx" in the cdata folder.
std::string ExtraDataPath(const std::string& cdataFolder);

/// Reads every worksheet of an XLSX package held in memory; name is used in messages.
/// Throws ExtraDataError naming name and the reason.
std::map<std::string, ExtraSheet, std::less<>> ReadWorkbookSheets(const std::string& name, std::string_view bytes);

/// Reads cdataFolder/ExtraData.xlsx into holder. False when the file is missing or cannot be
/// read (holder.errorText() says why; the caller shows "Could not read extra data"); the holder
/// is then empty and every reader below finds no row.
bool OpenExtraData(ExtraDataBook& holder, const std::string& cdataFolder);
/// The same for a workbook at any path.
bool OpenExtraDataFile(ExtraDataBook& holder, const std::string& path);

// The row readers. row is the caller's counter, 1 for the first data row: on success it is left
// on the row after the one read; on failure where the reader stopped. A sheet's data end at the
// first row whose column A, trimmed of blanks, is empty. A missing sheet has no rows.

/// "HMD": IMR = B, CHILD = C, U5MR = D, DataLabel = E + " " + A, Country = A.
bool ReadHMDRow(const ExtraDataBook& holder, int& row, RateData& record);
/// "DHS": NEO = C, IMR = D, CHILD = E, U5MR = F, DataLabel = A + " " + B, Country = A.
bool ReadDHSRow(const ExtraDataBook& holder, int& row, RateData& record);
/// "LTFULL" rows of family key 1..9 (rows grouped by key ascending): IMR = C, U5MR = D,
/// CHILD = E. False without advancing at a row of another key: read key 1 until false, then
/// key 2 from the same row, and so on.
bool ReadLTFullRow(const ExtraDataBook& holder, int& row, int key, RateData& record);
/// "IGME": the next usable row of country (column A compared untrimmed, a..z upper-cased),
/// usable meaning C and D "Total", R "Survey/Census with Full Birth Histories", J and K not 0.
/// Unusable rows advance the counter. Fills IMR, CHILD, NEO, U5MR, DataLabel (B trimmed), Time,
/// Country (trimmed), the four inclusion flags and Refdate.
bool ReadIGMECountryRow(const ExtraDataBook& holder, const std::string& country, int& row, RateData& record);
/// The same search for any country; DataLabel = A + " " + B and Country = A untrimmed, Time
/// not set.
bool ReadIGMERow(const ExtraDataBook& holder, int& row, RateData& record);

/// The region of country under classification k (column 6 + k of "Classification", trimmed),
/// or "country not found". Column A is sorted by character codes and searched up to the first
/// name that does not order before country; the match is exact and case-sensitive.
std::string RegionOfCountry(const ExtraDataBook& holder, const std::string& country, int classification);
/// 0 when the country is found and its region under k, trimmed, equals region exactly; else 1.
int RegionDiffers(const ExtraDataBook& holder, const std::string& country, int classification,
                  const std::string& region);

/// The member whose text equals text exactly (case-sensitive, untrimmed); teNone otherwise.
tEsttype EstimateTypeIndex(std::string_view text);

}  // namespace ExtraData

}  // namespace kestrum::output
