// A small grid of texts: the data part of a result grid on screen (cells, merged header cells,
// fixed rows and columns, column widths, hidden columns) that other units fill or read back.
// The window copies it into a widget; tests read it directly. No Qt.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace kestrum {

class TextGrid {
public:
    TextGrid() = default;
    TextGrid(int rows, int cols) { resize(rows, cols); }
    void resize(int rows, int cols) {
        rows_ = rows;
        cols_ = cols;
        cells_.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), std::string());
    }
    void clear() {
        resize(0, 0);
        spans_.clear();
        widths_.clear();
        hidden_.clear();
        fixedRows_ = fixedCols_ = 0;
    }
    int rowCount() const { return rows_; }
    int colCount() const { return cols_; }
    /// Empty text outside the grid.
    const std::string& cell(int row, int col) const {
        static const std::string none;
        if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return none;
        return cells_[index(row, col)];
    }
    /// Grows the grid when the cell lies outside it.
    void setCell(int row, int col, std::string text) {
        if (row >= rows_ || col >= cols_) grow(std::max(rows_, row + 1), std::max(cols_, col + 1));
        cells_[index(row, col)] = std::move(text);
    }

    /// A cell merged over `rows` x `cols` cells from (row, col).
    struct Span {
        int row, col, rows, cols;
        bool operator==(const Span&) const = default;
    };
    void merge(int row, int col, int rows, int cols) { spans_.push_back({row, col, rows, cols}); }
    const std::vector<Span>& spans() const { return spans_; }

    void setFixed(int rows, int cols) {
        fixedRows_ = rows;
        fixedCols_ = cols;
    }
    int fixedRows() const { return fixedRows_; }
    int fixedCols() const { return fixedCols_; }

    /// Width of a column in pixels (0: the widget's own).
    void setColumnWidth(int col, int width) {
        if (col >= static_cast<int>(widths_.size())) widths_.resize(static_cast<std::size_t>(col) + 1, 0);
        widths_[static_cast<std::size_t>(col)] = width;
    }
    int columnWidth(int col) const {
        return col >= 0 && col < static_cast<int>(widths_.size()) ? widths_[static_cast<std::size_t>(col)] : 0;
    }

    /// A hidden column keeps its cells; the widget does not show it.
    void setColumnHidden(int col, bool hidden) {
        if (col < 0) return;
        if (col >= static_cast<int>(hidden_.size())) hidden_.resize(static_cast<std::size_t>(col) + 1, false);
        hidden_[static_cast<std::size_t>(col)] = hidden;
    }
    bool columnHidden(int col) const {
        return col >= 0 && col < static_cast<int>(hidden_.size()) && hidden_[static_cast<std::size_t>(col)];
    }

private:
    std::size_t index(int r, int c) const {
        return static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(c);
    }
    void grow(int rows, int cols) {
        std::vector<std::string> next(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
        for (int r = 0; r < rows_; ++r)
            for (int c = 0; c < cols_; ++c)
                next[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c)] =
                    std::move(cells_[index(r, c)]);
        cells_ = std::move(next);
        rows_ = rows;
        cols_ = cols;
    }
    int rows_ = 0, cols_ = 0;
    std::vector<std::string> cells_;
    std::vector<Span> spans_;
    std::vector<int> widths_;
    std::vector<bool> hidden_;
    int fixedRows_ = 0, fixedCols_ = 0;
};

}  // namespace kestrum
