// The records that hold one survey file in memory: the file diagnostics (FileDiagnostics), the
// accepted cases (CaseRecords: a 32-byte record each, and side arrays for what only some files
// have), and the file's variables with their value labels. The readers fill them; the
// estimators, writers and charts read them. No Qt, no I/O.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "HugePages.h"
#include "SurveyFacts.h"

namespace kestrum {

/// Diagnostics of the file just read. Dates are century-month codes.
struct FileDiagnostics : SurveyFacts {
    bool stopProcessing = false;
    bool skipAndGoToNextFile = false;
    int casesRead = 0;
    int numCases = 0;
    int missing = 0;
    int errorsFound = 0;
    int firstSurveyDate = 0;
    int lastSurveyDate = 0;
    int earliestBirth = 0;
    int latestBirth = 0;
    int cmcAverageTimeOfSurvey = 0;
    double decimalYearTimeofSurvey = 0;
    int numMissingDateDeath = 0;
    int numStrata = 0;
    int numClusters = 0;
    int numDeaths = 0;
    // 64-bit: a pooled or census-size file sums more interview dates than 32 bits hold.
    std::int64_t sumInterviewDates = 0;
    bool hasPregnancy = false;
    int numStillBirths = 0;
    int numAbortions = 0;
    int numMiscarriages = 0;
    std::array<int, 16> numMissingsFound{};
    std::array<int, 16> numErrorsFound{};
    /// The first message of each check that refused a case, by the index of numErrorsFound:
    /// what a refusal of the whole file names as its main reason.
    std::array<std::string, 16> firstErrorMessage{};
    /// The log's line on what the factor was read as (wealth scores or group codes) and why;
    /// empty without a factor.
    std::string factorKindNote;
    /// Why the still-birth measures are refused (still births whose gestation cannot be weeks,
    /// stillBirthGestationsNotInWeeks), for the log and the documentation sheet; empty when they
    /// are not.
    std::string gestationNote;
    /// Size of the file in bytes, -1 when unknown.
    std::int64_t fileBytes = -1;
    /// The variable of each role as the file names it, by role index; empty for a role without one.
    std::array<std::string, 15> roleVariables{};
};

/// The codes of CaseRecord::outcome: a live birth that died or survives, or a pregnancy loss.
enum ChildOutcome : int { Dead = 0, Alive = 1, StillBirth = 2, Miscarriage = 3, Abortion = 4 };

/// One accepted case as read: a birth or pregnancy of a full birth history, or a woman of a
/// summary birth history. The run keeps it in CaseRecords, which holds only what is read.
struct CaseRecord {
    double weight = 0;
    double replicateWeight = 0;
    int interviewDate = 0;
    int cluster = 0;
    int stratum = 0;
    int dob = 0;
    int factor = 0;
    int outcome = 0;
    int ageDeath = 0;
    int wealth = 0;
    int womanAge = 0;
    int deadBoys = 0, deadGirls = 0;
    int birthsBoys = 0, birthsGirls = 0;
    /// The factor's value as read, the household's wealth score when the file holds scores;
    /// not a number when the factor is missing, which is never a score.
    double score = 0;
    double decimalBirth = 0;
    double decimalAgeAtDeath = 0;
    /// Position of the record's entry in the cluster list (ClusterList), so that a
    /// replicate deletes exactly the records of its entry; -1 until the record is placed.
    int clusterEntry = -1;

    int getCategory() const { return factor; }
    /// False when the record's factor is missing: it takes no part in any wealth ranking.
    bool hasScore() const { return !std::isnan(score); }
};

/// What a run reads of one accepted case, in the narrowest type that holds it: 32 bytes. The
/// dates are century-month codes of January 1900 to December 2100 (the pipeline refuses
/// others); an age at death or gestation beyond 16 bits is held at the nearest bound, which
/// keeps every comparison a run makes with it (its exact value stays in the day ages).
struct CompactRecord {
    double weight = 0;
    std::int32_t clusterEntry = -1;
    std::int32_t factor = 0;
    std::int32_t cluster = 0;
    std::int32_t stratum = 0;
    std::int16_t interviewDate = 0;
    std::int16_t dob = 0;
    std::int16_t ageDeath = 0;
    std::int8_t outcome = 0;
};
static_assert(sizeof(CompactRecord) == 32, "a record is 32 bytes a case");

/// Items in blocks that are never moved once filled: the first block as large as the room
/// asked for, the others of a fixed size, so that growing past the room copies nothing.
template <class T>
class RecordBlocks {
public:
    static constexpr std::size_t BlockSize = std::size_t{1} << 16;

    std::size_t size() const { return size_; }
    /// Room for n items in the first block; only before the first item, and a hint only: a
    /// room that cannot be had is not taken.
    void reserve(std::size_t n) {
        if (!blocks_.empty() || n <= first_) return;
        std::vector<T> block;
        try {
            block.reserve(n);
        } catch (const std::bad_alloc&) {
            return;
        } catch (const std::length_error&) {
            return;
        }
        first_ = n;
        blocks_.push_back(std::move(block));
    }
    /// The room of the first block (0 before the first item or reserve).
    std::size_t firstBlockRoom() const { return blocks_.empty() ? 0 : first_; }
    /// Where the first block's room lies (nullptr before the first item or reserve): its items
    /// never move.
    void* firstBlockData() { return blocks_.empty() ? nullptr : static_cast<void*>(blocks_.front().data()); }
    void push_back(const T& item) {
        if (blocks_.empty() || blocks_.back().size() == roomOfBlock(blocks_.size() - 1)) addBlock();
        blocks_.back().push_back(item);
        ++size_;
    }
    T& operator[](std::size_t i) {
        const auto [b, o] = locate(i);
        return blocks_[b][o];
    }
    const T& operator[](std::size_t i) const {
        const auto [b, o] = locate(i);
        return blocks_[b][o];
    }
    /// Keeps the first n items; the first block keeps its room.
    void truncate(std::size_t n) {
        while (size_ > n) {
            std::vector<T>& last = blocks_.back();
            const std::size_t drop = std::min(last.size(), size_ - n);
            last.resize(last.size() - drop);
            size_ -= drop;
            if (last.empty() && blocks_.size() > 1) blocks_.pop_back();
        }
    }
    void clear() {
        blocks_.clear();
        first_ = 0;
        size_ = 0;
    }
    /// Calls f(item, index) for every item in order.
    template <class F>
    void forEach(F&& f) const {
        std::size_t index = 0;
        for (const std::vector<T>& block : blocks_)
            for (const T& item : block) f(item, index++);
    }
    template <class F>
    void forEachMutable(F&& f) {
        std::size_t index = 0;
        for (std::vector<T>& block : blocks_)
            for (T& item : block) f(item, index++);
    }

private:
    std::size_t roomOfBlock(std::size_t b) const { return b == 0 ? first_ : BlockSize; }
    void addBlock() {
        if (blocks_.empty() && first_ == 0) first_ = BlockSize;
        std::vector<T> block;
        block.reserve(roomOfBlock(blocks_.size()));
        blocks_.push_back(std::move(block));
    }
    std::pair<std::size_t, std::size_t> locate(std::size_t i) const {
        if (i < first_) return {0, i};
        const std::size_t j = i - first_;
        return {1 + j / BlockSize, j % BlockSize};
    }
    std::vector<std::vector<T>> blocks_;
    std::size_t first_ = 0;
    std::size_t size_ = 0;
};

/// The accepted cases of the file in file order: a compact record each, and beside them what
/// only some files or some analyses have, each array only once a case needs it: fractional
/// dates of birth and ages at death (day data), factor values that are not the factor's code
/// (wealth scores), the counts of a woman of a summary birth history, and the replicate weights
/// of the plain replicate pass. Records are never moved as the file grows.
class CaseRecords {
public:
    CaseRecords() = default;
    /// The cases as read, in order (tests and the summary road build them so).
    CaseRecords(const std::vector<CaseRecord>& cases);
    CaseRecords(std::initializer_list<CaseRecord> cases) : CaseRecords(std::vector<CaseRecord>(cases)) {}

    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.size() == 0; }
    void clear();
    /// Room for n records before the first (see RecordBlocks::reserve).
    void reserve(std::size_t n) { records_.reserve(n); }
    /// How many records fit in the room reserved.
    std::size_t room() const { return records_.firstBlockRoom(); }
    /// The memory of that room, in which the records are written in order and never move.
    void* roomData() { return records_.firstBlockData(); }
    /// What a case takes in memory: its compact record and its place in the side arrays that
    /// exist (32 bytes for a birth history of whole dates and group codes).
    std::size_t bytesPerCase() const;

    void push_back(const CaseRecord& c);
    /// A case whose values as read are all what its compact record implies: whole dates and
    /// ages, its group code as its factor's value, no counts of a woman.
    void pushRecord(const CompactRecord& r);
    template <class... Args>
    void emplace_back(Args&&... args) {
        push_back(CaseRecord(std::forward<Args>(args)...));
    }

    /// The compact record of case i, what the estimators read.
    const CompactRecord& record(std::size_t i) const { return records_[i]; }
    /// Case i as read, with every field.
    CaseRecord operator[](std::size_t i) const;
    CaseRecord at(std::size_t i) const;
    CaseRecord front() const { return at(0); }
    CaseRecord back() const { return at(size() - 1); }
    /// Every case as read, in order.
    std::vector<CaseRecord> cases() const;

    /// The cases as read, for a range-for over copies (const CaseRecord& c : records).
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = CaseRecord;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = CaseRecord;
        Iterator(const CaseRecords* records, std::size_t i) : records_(records), i_(i) {}
        CaseRecord operator*() const { return (*records_)[i_]; }
        Iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return i_ == other.i_; }

    private:
        const CaseRecords* records_;
        std::size_t i_;
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }

    /// Calls f(record, index) for every compact record in file order.
    template <class F>
    void forEach(F&& f) const {
        records_.forEach(std::forward<F>(f));
    }

    /// The date of birth as read: a fraction of a month when the file has one.
    double decimalBirth(std::size_t i) const { return decimalBirth_.size() != 0 ? decimalBirth_[i] : impliedBirth(records_[i]); }
    /// The age at death as read (day data: days as hundredths of a month).
    double decimalAgeAtDeath(std::size_t i) const {
        return decimalAgeAtDeath_.size() != 0 ? decimalAgeAtDeath_[i] : impliedAgeAtDeath(records_[i]);
    }
    /// The factor's value as read (the household's wealth score when the file holds scores);
    /// not a number when the factor is missing, which is never a score.
    double score(std::size_t i) const { return scores_.size() != 0 ? scores_[i] : impliedScore(records_[i]); }
    /// False when the record's factor is missing: it takes no part in any wealth ranking.
    bool hasScore(std::size_t i) const { return !std::isnan(score(i)); }
    double replicateWeight(std::size_t i) const {
        return replicateWeights_.size() != 0 ? replicateWeights_[i] : records_[i].weight;
    }

    /// The factor of record i, and of every record; the scores stay as read.
    void setFactor(std::size_t i, int factor);
    void setEveryFactor(int factor);
    void setClusterEntry(std::size_t i, int entry) { records_[i].clusterEntry = entry; }
    void setScore(std::size_t i, double score);
    void setDecimalAgeAtDeath(std::size_t i, double age);
    void setDecimalBirth(std::size_t i, double birth);
    /// Replicate weights of every record, set by a replicate of the plain pass; until then and
    /// after clearReplicateWeights a record's replicate weight is its weight.
    void setReplicateWeight(std::size_t i, double weight);
    void clearReplicateWeights() { replicateWeights_.clear(); }
    /// Keeps only the records whose index is not in dropped (ascending), in order.
    void erase(const std::vector<std::size_t>& dropped);

private:
    struct WomanCounts {
        std::int32_t womanAge = 0, deadBoys = 0, deadGirls = 0, birthsBoys = 0, birthsGirls = 0;
    };
    // What a record implies where its side array does not exist.
    static double impliedBirth(const CompactRecord& r) { return r.dob; }
    static double impliedAgeAtDeath(const CompactRecord& r) { return r.ageDeath; }
    static double impliedScore(const CompactRecord& r) {
        return r.factor == -99 ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(r.factor);
    }
    static double impliedReplicateWeight(const CompactRecord& r) { return r.weight; }
    /// Makes side hold what the first count records imply.
    template <class T, class Implied>
    void materialise(RecordBlocks<T>& side, std::size_t count, Implied implied);
    /// The side value of the record just added: kept only once a record does not imply it.
    template <class Implied>
    void keepSide(RecordBlocks<double>& side, double value, Implied implied);
    template <class Implied>
    void setSide(RecordBlocks<double>& side, std::size_t i, double value, Implied implied);

    RecordBlocks<CompactRecord> records_;
    RecordBlocks<double> decimalBirth_, decimalAgeAtDeath_, scores_, replicateWeights_;
    RecordBlocks<WomanCounts> women_;
};

/// Why the weights of records cannot be computed with, or empty when they can: a weight that is
/// not a finite number, or weights whose sum comes too near the largest double for the sums of
/// a run (a weight enters a sum times up to 12 months of exposure and twice for a stratum of
/// two clusters; the limit leaves far more room than that). Such sums would overflow and every
/// estimate would be missing without a word.
std::string unusableWeightsReason(const CaseRecords& records);

/// The lowest and highest gestation of the still births whose gestation is known.
struct GestationRange {
    int lowest = 0, highest = 0;
};
/// The gestations of the still births when they cannot be completed weeks, or nullopt when they
/// can (or no still birth has a known gestation). A still birth is a loss at 20 weeks or more
/// by every definition in use, so still births none of which reaches 20 were recorded in months
/// (or in a code): taken as weeks they all fall before week 22 and every rate would be 0.
/// Miscarriages and abortions are left out, since a file of early losses may rightly hold
/// none of 20 weeks.
std::optional<GestationRange> stillBirthGestationsNotInWeeks(const CaseRecords& records);

struct ValueLabel {
    int value = 0;
    std::string valueLabel;
    ValueLabel(int value, std::string valueLabel)
        : value(value), valueLabel(std::move(valueLabel)) {}
};

/// A variable of the input file.
struct FileVariable {
    std::string varName;
    std::string varLabel;
    bool isString = false;
    /// False when the initial pass looked at every case (text files and workbooks) and none
    /// held a number in this variable: a column of words or blanks, which no case can use.
    bool holdsNumbers = true;
    std::vector<ValueLabel> valList;
    int numValues = 0;
    int misVal1 = 0, misVal2 = 0, misVal3 = 0;
    int missFormat = 0;

    /// Copies the value labels in order; numValues counts the values that continue the run
    /// 1, 2, 3, ... in list order (1, 2, 3, 5 gives 3; 2, 1 gives 1).
    FileVariable(std::string varname, std::string varlabel, bool isString, int MisVal1,
                     int MisVal2, int MisVal3, int Missformat,
                     const std::vector<std::pair<int, std::string>>& ValList);
};

}  // namespace kestrum
