// The floor of the batch road's cost: the least work that gives its under-five mortality.
// A plain reader of a comma-separated birth history that parses only the seven columns the
// estimate reads, makes one pass over the bytes (streaming, no record is kept: each birth goes
// straight into per-cluster sums of every five-year period before the survey; or holding the
// file and a small record per birth, as the program does) and takes the stratified jackknife
// from those sums. The same arithmetic, in the same order, as the program's direct estimator,
// so the numbers agree to the last digit. Bench code only; depends on nothing of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrum::bench {

/// The column names of the roles, matched without regard to letter case.
struct FloorRoles {
    std::string weight = "v005", stratum = "v022", cluster = "v021", interview = "v008", birth = "b3",
                alive = "b5", ageAtDeath = "b7";
};

/// One five-year period: the periods count back from each birth's interview (0 is the latest),
/// firstYear is the calendar year the estimator labels it with. q5q0 is the probability of dying
/// before age five, se its jackknife standard error (9999 when no standard error can be had).
struct FloorPeriod {
    int yearsBack = 0;
    int firstYear = 0;
    double q5q0 = 0, se = 0;
};

struct FloorResult {
    long lines = 0;     // data lines (blank lines left out)
    long accepted = 0;  // cases the program would accept
    int clusters = 0, strata = 0;
    std::vector<FloorPeriod> periods;  // the latest first
};

/// Stream: every birth goes into the sums as it is read, and no birth is kept. Held: as the
/// program works, the whole file is read into memory, each birth kept as a small record (24
/// bytes), and the sums are made by one pass over the records per period.
enum class FloorMode { Stream, Held };

/// Feeds a file's bytes piece by piece; lines may be split between pieces.
class FloorEstimator {
public:
    /// stratified: the stratified jackknife (the program's --Variance:STR), else the plain one.
    explicit FloorEstimator(FloorRoles roles = {}, bool stratified = true, FloorMode mode = FloorMode::Stream);
    /// Room for this many held births.
    void reserve(std::size_t births) { held_.reserve(births); }
    /// Throws std::runtime_error when the header lacks a role's column.
    void feed(std::string_view bytes);
    FloorResult finish();

private:
    void header(std::string_view line);
    void caseLine(std::string_view line);
    /// Adds the birth to the sums of every period it lives in, or of period onlyBack alone.
    void addBirth(int entry, double weight, int interview, int birth, bool dead, int age, int onlyBack);

    struct HeldBirth {
        double weight;
        int entry;
        std::int16_t interview, birth, ageDeath;  // century months fit in 16 bits
        bool dead;
    };

    FloorRoles roles_;
    bool stratified_;
    FloorMode mode_;
    std::vector<HeldBirth> held_;
    bool headerDone_ = false;
    std::string carry_;                 // a line split between two pieces
    std::vector<signed char> roleOf_;   // by column: the role, or -1
    std::size_t lastRoleColumn_ = 0;
    long lines_ = 0, accepted_ = 0;
    int earliestBirth_ = 2400, firstInterview_ = 2400, lastInterview_ = 0;
    // Cluster entries by (stratum, cluster) pair in order of first appearance, strata likewise.
    std::unordered_map<unsigned long long, int> entryOf_;
    std::unordered_map<int, int> groupOf_;
    std::vector<int> groupOfEntry_, groupSize_;
    int lastEntry_ = -1, lastStratum_ = 0, lastCluster_ = 0;
    // By entry: for each period back from the interview, deaths and exposure of the eight age
    // segments (16 sums).
    std::vector<std::vector<double>> sums_;
};

/// The whole file at path, in pieces of 4 MB or (held) at once. Throws std::runtime_error.
FloorResult floorEstimateFile(const std::string& path, const FloorRoles& roles = {}, bool stratified = true,
                              FloorMode mode = FloorMode::Stream);

}  // namespace kestrum::bench
