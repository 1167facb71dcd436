/*
 * Stores the accepted cases as compact records with optional side arrays, and checks whether their
 * weights and still-birth gestations can be used. Adding a case stores its record first, then
 * compares the other values with what that record implies; a side array is created at the first
 * difference. Reads fall back on the implied value while an array is empty. So a side array is
 * either empty or exactly as long as the records, and code that adds or removes records must keep
 * it so.
 */
#include "Records.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace kestrum {

std::string unusableWeightsReason(const CaseRecords& records) {
    constexpr double Headroom = 1000;
    constexpr double Limit = std::numeric_limits<double>::max() / Headroom;
    long long notFinite = 0;
    double sum = 0;
    records.forEach([&](const CompactRecord& rec, std::size_t) {
        // A weight that is not finite is counted and left out of the sum, so the message can say
        // how many records are at fault.
        if (!std::isfinite(rec.weight)) ++notFinite;
        else sum += rec.weight;
    });
    char buf[256];
    if (notFinite > 0) {
        std::snprintf(buf, sizeof buf, "The weights cannot be used: %lld accepted record(s) have a weight that is not a finite number",
                      notFinite);
        return buf;
    }
    // Finite weights can still add up to infinity, which fails this comparison too and is refused
    // with the same message.
    if (!(sum < Limit)) {
        std::snprintf(buf, sizeof buf,
                      "The weights cannot be used: their sum is too large to compute with (it must stay below %.3g); "
                      "divide the weights by a common factor",
                      Limit);
        return buf;
    }
    return {};
}

std::optional<GestationRange> stillBirthGestationsNotInWeeks(const CaseRecords& records) {
    // Weeks of a still birth start here under the widest definition.
    constexpr int FewestWeeks = 20;
    std::optional<GestationRange> range;
    bool weeks = false;
    records.forEach([&](const CompactRecord& r, std::size_t) {
        // forEach cannot stop early, so once one gestation has reached 20 the remaining records
        // are passed over here. A negative age counts as an unknown gestation.
        if (weeks || r.outcome != StillBirth || r.ageDeath < 0) return;
        if (r.ageDeath >= FewestWeeks) {
            weeks = true;
            return;
        }
        const int g = r.ageDeath;
        if (!range) range = GestationRange{g, g};
        range->lowest = std::min(range->lowest, g);
        range->highest = std::max(range->highest, g);
    });
    // One still birth at 20 or more settles it for the whole file: gestations 5, 7 and 9 give the
    // range 5 to 9, but with a 24 among them the result is nullopt.
    if (weeks) return std::nullopt;
    return range;
}

namespace {

/// A century-month code as a record holds it. The pipeline refuses dates outside 1900-2100,
/// so a code beyond 16 bits is a fault of the caller, never of a file.
std::int16_t monthCode(int value, const char* what) {
    if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max())
        throw std::out_of_range(std::string(what) + " " + std::to_string(value) + " is no century-month code");
    return static_cast<std::int16_t>(value);
}

/// The value at the nearest bound of the narrow type: every comparison with a constant of that
/// type comes out as with the value itself.
template <class Narrow>
Narrow saturated(int value) {
    // For 16 bits, 40000 becomes 32767. The clamp works in int, so the value is narrowed only once
    // it is known to fit.
    return static_cast<Narrow>(std::clamp<int>(value, std::numeric_limits<Narrow>::min(), std::numeric_limits<Narrow>::max()));
}

/// Equal to the last bit (0 and -0 differ), and any two NaNs alike: what decides whether a side
/// array must hold a value the record does not imply.
bool sameValue(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace

CaseRecords::CaseRecords(const std::vector<CaseRecord>& cases) {
    reserve(cases.size());
    for (const CaseRecord& c : cases) push_back(c);
}

// The records and their side arrays go together, or old side values would attach to new records.
// The reserved room goes too, so reserve can take effect again.
void CaseRecords::clear() {
    records_.clear();
    decimalBirth_.clear();
    decimalAgeAtDeath_.clear();
    scores_.clear();
    replicateWeights_.clear();
    women_.clear();
}

template <class T, class Implied>
void CaseRecords::materialise(RecordBlocks<T>& side, std::size_t count, Implied implied) {
    // Expects side to be empty, since the implied values are appended from index 0. It asks for
    // the same first-block room as the records, so that it can grow alongside them without
    // copying.
    side.reserve(records_.firstBlockRoom());
    for (std::size_t j = 0; j < count; ++j) side.push_back(implied(records_[j]));
}

template <class Implied>
void CaseRecords::keepSide(RecordBlocks<double>& side, double value, Implied implied) {
    if (side.size() != 0) {
        side.push_back(value);
        return;
    }
    // The record is already stored, so its index is size() - 1 and only the i records before it
    // are filled in. If three whole-month births are followed by 1200.5, three implied values are
    // written, then 1200.5, and both arrays hold four items.
    const std::size_t i = records_.size() - 1;
    if (sameValue(value, implied(records_[i]))) return;
    materialise(side, i, implied);
    side.push_back(value);
}

template <class Implied>
void CaseRecords::setSide(RecordBlocks<double>& side, std::size_t i, double value, Implied implied) {
    if (i >= size()) throw std::out_of_range("record " + std::to_string(i + 1) + " does not exist");
    if (side.size() == 0) {
        // Setting a value the record already implies creates no array, which saves 8 bytes for
        // each case.
        if (sameValue(value, implied(records_[i]))) return;
        materialise(side, size(), implied);
    }
    side[i] = value;
}

void CaseRecords::push_back(const CaseRecord& c) {
    CompactRecord r;
    r.weight = c.weight;
    r.clusterEntry = c.clusterEntry;
    r.factor = c.factor;
    r.cluster = c.cluster;
    r.stratum = c.stratum;
    r.interviewDate = monthCode(c.interviewDate, "interview date");
    r.dob = monthCode(c.dob, "date of birth");
    r.ageDeath = saturated<std::int16_t>(c.ageDeath);
    r.outcome = saturated<std::int8_t>(c.outcome);
    // The record must be stored before the side values, because keepSide takes the last record as
    // the one they belong to.
    records_.push_back(r);
    keepSide(decimalBirth_, c.decimalBirth, impliedBirth);
    keepSide(decimalAgeAtDeath_, c.decimalAgeAtDeath, impliedAgeAtDeath);
    keepSide(scores_, c.score, impliedScore);
    // A new case starts with its own weight as replicate weight; the replicateWeight of the case
    // passed in is not read.
    if (replicateWeights_.size() != 0) replicateWeights_.push_back(c.weight);
    const WomanCounts w{c.womanAge, c.deadBoys, c.deadGirls, c.birthsBoys, c.birthsGirls};
    const bool counts = w.womanAge != 0 || w.deadBoys != 0 || w.deadGirls != 0 || w.birthsBoys != 0 || w.birthsGirls != 0;
    if (women_.size() != 0) {
        women_.push_back(w);
    } else if (counts) {
        // The new record is already counted, hence the minus one: the cases before it get zero
        // counts and its own follow.
        materialise(women_, records_.size() - 1, [](const CompactRecord&) { return WomanCounts{}; });
        women_.push_back(w);
    }
}

void CaseRecords::pushRecord(const CompactRecord& r) {
    records_.push_back(r);
    // Arrays that exist must grow by one item here, or later indexes would point at another
    // record's value. Arrays that do not exist can stay so, since the record implies its values.
    if (decimalBirth_.size() != 0) decimalBirth_.push_back(impliedBirth(r));
    if (decimalAgeAtDeath_.size() != 0) decimalAgeAtDeath_.push_back(impliedAgeAtDeath(r));
    if (scores_.size() != 0) scores_.push_back(impliedScore(r));
    if (replicateWeights_.size() != 0) replicateWeights_.push_back(r.weight);
    if (women_.size() != 0) women_.push_back({});
}

// A file with scores and woman counts, for example, takes 32 + 8 + 20 = 60 bytes a case.
std::size_t CaseRecords::bytesPerCase() const {
    std::size_t bytes = sizeof(CompactRecord);
    for (const RecordBlocks<double>* side : {&decimalBirth_, &decimalAgeAtDeath_, &scores_, &replicateWeights_})
        if (side->size() != 0) bytes += sizeof(double);
    if (women_.size() != 0) bytes += sizeof(WomanCounts);
    return bytes;
}

// Builds a fresh copy, so changing the result does not change the stored case; the setters do
// that. The index is not checked here, unlike in at().
CaseRecord CaseRecords::operator[](std::size_t i) const {
    const CompactRecord& r = records_[i];
    CaseRecord c;
    c.weight = r.weight;
    c.replicateWeight = replicateWeight(i);
    c.interviewDate = r.interviewDate;
    c.cluster = r.cluster;
    c.stratum = r.stratum;
    c.dob = r.dob;
    c.factor = r.factor;
    c.outcome = r.outcome;
    c.ageDeath = r.ageDeath;
    if (women_.size() != 0) {
        const WomanCounts& w = women_[i];
        c.womanAge = w.womanAge;
        c.deadBoys = w.deadBoys;
        c.deadGirls = w.deadGirls;
        c.birthsBoys = w.birthsBoys;
        c.birthsGirls = w.birthsGirls;
    }
    c.score = score(i);
    c.decimalBirth = decimalBirth(i);
    c.decimalAgeAtDeath = decimalAgeAtDeath(i);
    c.clusterEntry = r.clusterEntry;
    return c;
}

CaseRecord CaseRecords::at(std::size_t i) const {
    // This also covers back() on an empty list, where size() - 1 wraps round to the largest index.
    if (i >= size()) throw std::out_of_range("record " + std::to_string(i + 1) + " does not exist");
    return (*this)[i];
}

std::vector<CaseRecord> CaseRecords::cases() const {
    std::vector<CaseRecord> all;
    all.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) all.push_back((*this)[i]);
    return all;
}

// If a record without stored scores went from factor 3 to 1, its score would also read as 1.
// Writing out the implied scores first keeps it at 3.
void CaseRecords::setFactor(std::size_t i, int factor) {
    if (i >= size()) throw std::out_of_range("record " + std::to_string(i + 1) + " does not exist");
    // The score a record without scores implies is its factor: it must not change with it.
    if (scores_.size() == 0) materialise(scores_, size(), impliedScore);
    records_[i].factor = factor;
}

void CaseRecords::setEveryFactor(int factor) {
    if (empty()) return;
    if (scores_.size() == 0) materialise(scores_, size(), impliedScore);
    records_.forEachMutable([factor](CompactRecord& r, std::size_t) { r.factor = factor; });
}

void CaseRecords::setScore(std::size_t i, double score) { setSide(scores_, i, score, impliedScore); }
void CaseRecords::setDecimalAgeAtDeath(std::size_t i, double age) { setSide(decimalAgeAtDeath_, i, age, impliedAgeAtDeath); }
void CaseRecords::setDecimalBirth(std::size_t i, double birth) { setSide(decimalBirth_, i, birth, impliedBirth); }

void CaseRecords::setReplicateWeight(std::size_t i, double weight) {
    if (i >= size()) throw std::out_of_range("record " + std::to_string(i + 1) + " does not exist");
    // Always kept once set: the plain pass sets every record's, replicate after replicate.
    if (replicateWeights_.size() == 0) materialise(replicateWeights_, size(), impliedReplicateWeight);
    replicateWeights_[i] = weight;
}

void CaseRecords::erase(const std::vector<std::size_t>& dropped) {
    if (dropped.empty()) return;
    // Taken before the records are compacted, because size() shrinks with them while the side
    // arrays still have the old length.
    const std::size_t n = size();
    auto compact = [&](auto& blocks) {
        if (blocks.size() == 0) return;
        std::size_t kept = 0, next = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // Only the next dropped index is compared, so the list must be ascending and free of
            // duplicates: a repeated index would never match again, and the drops after it would
            // be missed.
            if (next < dropped.size() && dropped[next] == i) {
                ++next;
                continue;
            }
            // Items move only towards the front, so none is overwritten before it is read. With
            // five records and 1 and 3 dropped, item 2 goes to 1, item 4 goes to 2, and three are
            // kept.
            if (kept != i) blocks[kept] = blocks[i];
            ++kept;
        }
        blocks.truncate(kept);
    };
    compact(records_);
    compact(decimalBirth_);
    compact(decimalAgeAtDeath_);
    compact(scores_);
    compact(replicateWeights_);
    compact(women_);
}

FileVariable::FileVariable(std::string varname, std::string varlabel, bool isString,
                                   int MisVal1, int MisVal2, int MisVal3, int Missformat,
                                   const std::vector<std::pair<int, std::string>>& ValList)
    : varName(std::move(varname)), varLabel(std::move(varlabel)), isString(isString),
      misVal1(MisVal1), misVal2(MisVal2), misVal3(MisVal3), missFormat(Missformat) {
    valList.reserve(ValList.size());
    for (const auto& [value, label] : ValList) {
        valList.emplace_back(value, label);
        // Values outside the run keep their label but are not counted: 0, 1, 1, 2 gives 2, with
        // four labels in valList.
        if (value == numValues + 1) ++numValues;
    }
}

}  // namespace kestrum
