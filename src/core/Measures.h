// The measures of the direct side and the array shapes the estimators and results share:
// probabilities of dying by row and subgroup value, the ten ratios, the inequity table and the
// still-birth tables. Marker values are defined here once.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace kestrum {

enum MortalityMeasure : int {
    None,
    Neonatal, PostNeoNatal, Q1q0, Q2q0, Q3q0, Q4q0, Q5q0, Q4q1, EarlyNeonatalRate, LateNeonatalRate,
    Q5q5, Q10q5, Q5q15, Q3q15, Q15q5,
    GRNeo, GR1q0, GR5q0, GR4q1, GRENMR, GRLNMR, NeoIMR, NeoU5R, IMRU5MR, ENMRNMR,
    LowHiDif, LowHiDifSt, LowHiRatio, AttrRisk, ARP, ConsIndex
};

enum WealthMeasure : int {
    LowHiDiff, LowHiDiffSt, LowHighRatio, AttriRisk, ARPercent, ConsenIndex, NoInequity
};

inline constexpr int NumProbabilityRows = 15;   // rows 1..15 of the probability arrays
inline constexpr int NumRatios = 10;            // measures 16..25 at index measure - 16
inline constexpr int NumInequityKinds = 7;      // WealthMeasure including NoInequity
inline constexpr int NumStillBirthRows = 51;    // rows 0..50
inline constexpr int NumGestationRows = 47;     // rows 0..46 of deathsByGestAge
inline constexpr int NumOutcomeTypes = 3;       // still birth, miscarriage, abortion

/// Age segments of the synthetic-cohort method in months, segment k = [lower, upper), k = 1..23
/// (index 0 unused): 0-1, 1-3, 3-6, 6-12, 12-24, 24-36, 36-48, 48-60, then years 5..20.
inline constexpr std::array<int, 24> SegmentLower = {0,  0,  1,  3,  6,   12,  24,  36,
                                                     48, 60, 72, 84, 96, 108, 120, 132,
                                                     144, 156, 168, 180, 192, 204, 216, 228};
inline constexpr std::array<int, 24> SegmentUpper = {0,  1,  3,   6,   12,  24,  36,  48,
                                                     60, 72, 84,  96,  108, 120, 132, 144,
                                                     156, 168, 180, 192, 204, 216, 228, 240};

inline bool isProbability(int m) { return m >= Neonatal && m <= Q15q5; }
inline bool isRatio(int m) { return m >= GRNeo && m <= ENMRNMR; }

/// Marker values of the direct side. They are results, never numbers to compute with.
inline constexpr double NoValue = 9999;          // no value, undefined inequity quotient
inline constexpr double UndefinedRatio = 99999;  // undefined ratio or failed log of a ratio
inline constexpr double FailedSE = 1000;         // a standard error from here up is no standard error

inline bool isMarker(double x) { return x == NoValue || x == UndefinedRatio; }

/// A dense rows x cols table of doubles ([row][value] in the estimator's terms).
class Table2 {
public:
    Table2() = default;
    Table2(int rows, int cols, double fill = 0) { resize(rows, cols, fill); }
    void resize(int rows, int cols, double fill = 0) {
        rows_ = rows;
        cols_ = cols;
        v_.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), fill);
    }
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    bool empty() const { return v_.empty(); }
    double& operator()(int r, int c) { return v_[index(r, c)]; }
    double operator()(int r, int c) const { return v_[index(r, c)]; }
    /// Checked access: std::out_of_range outside the table.
    double& at(int r, int c) { check(r, c); return v_[index(r, c)]; }
    double at(int r, int c) const { check(r, c); return v_[index(r, c)]; }
    void fill(double x) { std::fill(v_.begin(), v_.end(), x); }
    /// The cells in row order, for whole-table arithmetic.
    std::vector<double>& raw() { return v_; }
    const std::vector<double>& raw() const { return v_; }
    bool operator==(const Table2&) const = default;

private:
    std::size_t index(int r, int c) const {
        return static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(c);
    }
    void check(int r, int c) const {
        if (r < 0 || r >= rows_ || c < 0 || c >= cols_) throw std::out_of_range("table index out of range");
    }
    int rows_ = 0, cols_ = 0;
    std::vector<double> v_;
};

/// A dense [row][value][type] table of doubles (still-birth measures).
class Table3 {
public:
    Table3() = default;
    Table3(int rows, int cols, int depth) { resize(rows, cols, depth); }
    void resize(int rows, int cols, int depth, double fill = 0) {
        rows_ = rows;
        cols_ = cols;
        depth_ = depth;
        v_.assign(static_cast<std::size_t>(rows) * cols * depth, fill);
    }
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    int depth() const { return depth_; }
    bool empty() const { return v_.empty(); }
    double& operator()(int r, int c, int d) { return v_[index(r, c, d)]; }
    double operator()(int r, int c, int d) const { return v_[index(r, c, d)]; }
    double& at(int r, int c, int d) { check(r, c, d); return v_[index(r, c, d)]; }
    double at(int r, int c, int d) const { check(r, c, d); return v_[index(r, c, d)]; }
    void fill(double x) { std::fill(v_.begin(), v_.end(), x); }
    std::vector<double>& raw() { return v_; }
    const std::vector<double>& raw() const { return v_; }
    bool operator==(const Table3&) const = default;

private:
    std::size_t index(int r, int c, int d) const {
        return (static_cast<std::size_t>(r) * cols_ + static_cast<std::size_t>(c)) * depth_ +
               static_cast<std::size_t>(d);
    }
    void check(int r, int c, int d) const {
        if (r < 0 || r >= rows_ || c < 0 || c >= cols_ || d < 0 || d >= depth_)
            throw std::out_of_range("table index out of range");
    }
    int rows_ = 0, cols_ = 0, depth_ = 0;
    std::vector<double> v_;
};

using MeasureTable = Table2;
using RatioValues = std::array<double, NumRatios>;
/// [WealthMeasure][probability row - 1]
using InequityValues = std::array<std::array<double, NumProbabilityRows>, NumInequityKinds>;
using StillbirthTable = Table3;

}  // namespace kestrum
