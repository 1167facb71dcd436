// The case pipeline every reader feeds: the case buffer, how a raw value of each of the fifteen
// variable roles is stored, the case checks with their messages and counters, and the child
// record of an accepted case. A read works on a scratch run state that replaces the program's
// only when the whole file was read, so a failed read leaves no partial records behind.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/HugePages.h"
#include "core/RunState.h"
#include "core/WealthGroups.h"

namespace kestrum::input {

/// One case as the readers deliver it; fields keep their value between cases (a role that no
/// mapped variable writes stays at its last value, zero for the whole read when unmapped).
struct CaseFields {
    double weight = 0;
    int interviewDate = 0;
    int cluster = 0;
    int stratum = 0;
    int dob = 0;
    int status = 0;
    int agedeath = 0;
    int curage = 0;
    int group = 0;
    int deadb = 0, deadg = 0, birthb = 0, birthg = 0;
    int factor = 0;
    double factorValue = 0;      // not a number when the factor is missing
    bool factorMissing = false;
    bool factorIsScore = false;  // a wealth score, not a group code
    double dobValue = 0;
    double agedeathValue = 0;
};

/// Check result of a case.
enum CaseResult : int { CaseAccepted = 0, CaseAcceptedWithMissing = 1, CaseRejected = 2 };

/// A file that could not be read: the file's name and the reason.
class ReadError : public std::runtime_error {
public:
    ReadError(const std::string& file, const std::string& reason) : ReadError(file, reason, file + ": " + reason) {}
    /// A folder named where a data file was expected: "<path> is a folder, not a data file".
    static ReadError folder(const std::string& path) {
        return ReadError(path, "is a folder, not a data file", path + " is a folder, not a data file");
    }
    /// Anything else that is not a regular file (a FIFO, a device, a socket), which could block a
    /// read for ever or never end: "<path> is not a regular file".
    static ReadError notRegularFile(const std::string& path) {
        return ReadError(path, "is not a regular file", path + " is not a regular file");
    }
    const std::string& file() const { return file_; }
    const std::string& reason() const { return reason_; }

protected:
    ReadError(const std::string& file, const std::string& reason, const std::string& message)
        : std::runtime_error(message), file_(file), reason_(reason) {}

private:
    std::string file_, reason_;
};

/// A file that was read but whose factor is not a grouping the results can hold: the run is
/// refused, not the file.
class FactorRefused : public ReadError {
public:
    using ReadError::ReadError;
};

/// The dates a survey record can hold, as century-month codes: January 1900 to December 2100.
/// A date outside is a damaged value of its case, never the end of a period list or a table.
inline constexpr int FirstPlausibleMonth = 1;
inline constexpr int LastPlausibleMonth = 2412;

/// How the messages of a read name a record for someone who opens the file: the line of a text
/// file and the row of a sheet as an editor numbers them (the header is line or row 1), the
/// case of an SPSS file as SPSS numbers it.
enum class RecordPlace { SpssCase, TextLine, SheetRow };

/// The kind of checks of a read: FBH when the date of birth is mapped, else AOW when the age of
/// woman is mapped, else TSFB (also when none of the three is: rules 1 to 4 and 16 still run).
AnalysisKind analysisFromTranslation(const RoleColumns& trans);

class CasePipeline;

/// Which cases of a read pass every check as they stand, told from the numbers of the mapped
/// roles on any thread, ahead of the pipeline: a birth history's case with a weight above zero,
/// whole dates of 1900-2100 in their order, a child born alive with its ages, and a group code
/// of the groups (or no factor). Such a case leaves no message and counts only as accepted, so
/// the pipeline just files its record (finishPlainCase). Every other case goes through
/// storeCaseValue and finishCase: a read gives the same whichever of its cases are told plain.
class PlainCases {
public:
    /// roles: the mapped roles whose numbers record() gets, in that order. Made before the cases
    /// and never changed, so that threads share it.
    PlainCases(const CasePipeline& pipeline, const std::vector<int>& roles);
    /// False when no case of the read is plain: not a birth history, or the counts of a woman
    /// mapped.
    bool possible() const { return possible_; }
    /// The record of a plain case, but for its cluster entry, from its numbers as the file holds
    /// them (storeCaseValue's raw values); false when the case is not plain.
    bool record(const double* numbers, CompactRecord& out) const;

private:
    bool possible_ = false;
    std::vector<int> roles_;
    double systemMissing_ = 0;
    bool interviewMapped_ = false, factorMapped_ = false;
    bool factorChecked_ = false;  // group codes are checked against the groups (no scores yet)
    int largestLabel_ = 0;        // an SPSS factor's codes past its labels are messages; 0: none
    const AnalysisSettings* settings_ = nullptr;  // the pipeline's, which the cases leave as they are
};

class CasePipeline {
public:
    /// The start of a read. The scratch state starts from the program's settings; its
    /// diagnostics, messages, clusters and records start empty. isSpssFile enables the check of
    /// factor values against the value labels.
    CasePipeline(const RunState& program, bool isSpssFile);

    AnalysisKind kind() const { return kind_; }
    const RunSettings& settings() const { return scratch_.settings; }
    RunSettings& settings() { return scratch_.settings; }
    FileDiagnostics& diagnostics() { return scratch_.diagnostics; }
    const FileDiagnostics& diagnostics() const { return scratch_.diagnostics; }
    /// True when role (1..15) is mapped to a file variable; its variable index.
    bool isMapped(int role) const;
    int variableIndex(int role) const;

    /// Where the cases finished so far are reported, out of the count reserveCases was given (0
    /// before): every few hundred cases, so that the window can show the read going on.
    void setProgress(std::function<void(long done, long total)> progress) { progress_ = std::move(progress); }

    /// How the messages name records (SpssCase until a reader says otherwise).
    void setRecordPlaces(RecordPlace places) { places_ = places; }

    /// Stores one raw value of role 1..15 (the file's missing value becomes -99). Roles 2..15
    /// are truncated to 32-bit integers; a value outside that range (or not finite) is an error
    /// of its case, reported by finishCase. A factor value is a wealth score (isWealthScore) or
    /// a group code; -99 is missing, never a score. written is the value as the file spells it
    /// (a text file's field), for the messages; empty when the file holds the number itself.
    /// It is not copied: its bytes must stay as they are until finishCase of the case returns.
    void storeCaseValue(int role, double raw, std::string_view written = {});
    /// The rest of one case: sex-less totals, the checks and, unless rejected, the case's
    /// place in the cluster list and its child record. caseNr is the number the messages of
    /// the checks have always used; place the record's line, row or case (RecordPlace) that
    /// the messages naming a variable and its value give. Returns the check result.
    CaseResult finishCase(int caseNr, int place);
    CaseResult finishCase(int caseNr) { return finishCase(caseNr, caseNr); }
    /// A case PlainCases told plain, in its place among the others, instead of its values and
    /// finishCase: accepted, with its record.
    void finishPlainCase(CompactRecord record);
    /// The end of the cases, before the factor's value list is made: decides from all the
    /// factor's values of the accepted cases whether it holds wealth scores (decimalWealth) or
    /// group codes (FactorValueTally), in diagnostics().factorKindNote. With group codes a
    /// score-like value is an error of its case, which leaves the records; with scores the
    /// messages on codes outside the groups are withdrawn. commit calls it when a reader did not.
    void finishCases();
    /// Appends a reader's note on the file to messageList (a damaged line, say); it is not a
    /// case check and counts in no counter.
    void addNote(const std::string& text) { scratch_.messageList.push_back(text); }

    /// Largest and smallest group code of the accepted cases (-100 and a large number before
    /// the first); missing values, wealth scores and codes above MaxFactorValues (a message of
    /// their case) are no codes.
    int largestFactor() const { return largestFactor_; }
    int smallestFactor() const { return smallestFactor_; }
    /// Smallest and largest whole code above MaxFactorValues among the accepted cases; 0 and 0
    /// when there is none.
    std::pair<int, int> codesBeyondGroups() const { return {smallestBeyond_, largestBeyond_}; }
    int acceptedCases() const { return static_cast<int>(scratch_.records.size()); }
    /// Room for the records of this many cases (the file's lines, its header's case count, its
    /// sheet's last row) in one block. The count is a hint, not a limit: more cases go into
    /// further blocks, and room the cases do not fill is never touched, so it takes no memory
    /// (but for the few megabytes the pages of a large room are taken ahead of the records).
    void reserveCases(long cases);
    /// How many records fit before the records must move.
    std::size_t roomForCases() const { return scratch_.records.room(); }

    /// Moves the read into the program's run state: settings, diagnostics, records, messages
    /// and clusters (closed and adjusted by the open road).
    void commit(RunState& program);

    const CaseFields& buffer() const { return rec_; }

private:
    friend class PlainCases;
    void reportProgress();
    void applyGenderless();
    CaseResult checkCase(int caseNr);
    /// Births and deaths after the interview, negative ages at death: errors of the case.
    void checkBirthAndDeathDates(CaseResult& result);
    void addCaseMessage(const std::string& text, int counter, bool missing, CaseResult& result);
    bool isUnfit(int role) const { return (unfitRoles_ >> role & 1u) != 0; }
    /// "Line 12 of the file", "Row 12 of the sheet", "Case 12".
    std::string placeText(int place) const;
    /// "b7 = -3": the role's variable and its value as the file holds it.
    std::string valueText(int role) const;
    /// The value alone, as valueText gives it, or "missing" where the file holds none (an empty
    /// field or cell, the system-missing value): not the marker the checks see.
    std::string heldValue(int role) const;
    void takeFactorAsScores();
    void rejectScoresAmongCodes();
    /// The bookkeeping of one accepted case: dates, deaths and interview dates.
    void countAcceptedCase(const CompactRecord& c);

    RunState scratch_;
    AnalysisKind kind_;
    bool isSpss_;
    CaseFields rec_;
    RecordPlace places_ = RecordPlace::SpssCase;
    int place_ = 0;  // of the case being finished
    // By role (1..15): the file's name of its variable, and the case's value as the file holds it
    // (the reader's bytes, valid until the case is finished: a copy per value and case is a
    // measurable part of reading a large file).
    std::array<std::string, NumVariableRoles + 1> variableNames_;
    std::array<double, NumVariableRoles + 1> rawValues_{};
    std::array<std::string_view, NumVariableRoles + 1> writtenValues_;
    std::uint32_t unfitRoles_ = 0;  // bit r: the case's value of role r does not fit an integer
    int largestFactor_ = -100;
    int smallestFactor_ = 2147483647;
    int smallestBeyond_ = 0, largestBeyond_ = 0;
    // Positions in messageList of the messages on group codes outside the groups (0, or above
    // the labels); they are withdrawn when the factor turns out to hold wealth scores.
    std::vector<std::size_t> codeMessages_;
    // The accepted cases whose factor value looks like a score, in file order: where their
    // record and the messages stood, and the value as written (in pendingTexts_).
    struct PendingScore {
        std::size_t record, messagesBefore;
        int place;
        std::size_t textAt, textSize;
    };
    FactorValueTally factorTally_;
    std::vector<PendingScore> pendingScores_;
    std::string pendingTexts_;
    bool casesFinished_ = false;
    std::function<void(long, long)> progress_;
    long finished_ = 0, expected_ = 0;
    FileDiagnostics seed_;  // the diagnostics at the start of the read
    // Takes the pages of the room reserved ahead of the records; last, so that its thread has
    // stopped before the records go.
    PageTaker pageTaker_;
};

/// Leaves the program's run state as after a failed read: no records, diagnostics reset, an
/// empty cluster list and the one message that says why.
void discardFailedRead(RunState& program, const std::string& message);

}  // namespace kestrum::input
