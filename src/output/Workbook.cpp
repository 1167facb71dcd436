// The workbook model: sheets with typed cells in a map, formats as an ordered list of range
// overlays, merges, sizes, panes, area sort and chart descriptors; valid sheet names; and the
// rendering of a number through an Excel number format, which the CSV emitter and the sheet
// writers share. No file, no library, no locale: numbers are always written the C way.
#include "Workbook.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <string_view>

#include "TextCodec.h"

namespace kestrum::output {

namespace {

void checkCell(int row, int col) {
    if (row < 0 || col < 0)
        throw std::out_of_range("cell (" + std::to_string(row) + ", " + std::to_string(col) + ") is outside the sheet");
}

void checkRange(const Range& r, const char* what) {
    if (r.row1 < 0 || r.col1 < 0 || r.row2 < r.row1 || r.col2 < r.col1)
        throw std::invalid_argument(std::string(what) + ": range (" + std::to_string(r.row1) + ", " +
                                    std::to_string(r.col1) + ")-(" + std::to_string(r.row2) + ", " +
                                    std::to_string(r.col2) + ") is not a valid range");
}

bool overlaps(const Range& a, const Range& b) {
    return a.row1 <= b.row2 && b.row1 <= a.row2 && a.col1 <= b.col2 && b.col1 <= a.col2;
}

template <typename T>
void take(std::optional<T>& to, const std::optional<T>& from) {
    if (from) to = from;
}

}  // namespace

void CellFormat::overlay(const CellFormat& o) {
    take(numberFormat, o.numberFormat);
    take(hAlign, o.hAlign);
    take(vAlign, o.vAlign);
    take(wrap, o.wrap);
    take(fontName, o.fontName);
    take(fontSize, o.fontSize);
    take(bold, o.bold);
    take(italic, o.italic);
    take(underline, o.underline);
    take(fontColor, o.fontColor);
    take(fillColor, o.fillColor);
    take(borderLeft, o.borderLeft);
    take(borderRight, o.borderRight);
    take(borderTop, o.borderTop);
    take(borderBottom, o.borderBottom);
}

// ---- Sheet ----

void Sheet::setText(int row, int col, std::string text) {
    checkCell(row, col);
    Cell& c = cells_[{row, col}];
    c.kind = CellKind::Text;
    c.text = std::move(text);
    c.number = 0;
}

void Sheet::setInteger(int row, int col, long long value) {
    checkCell(row, col);
    Cell& c = cells_[{row, col}];
    c.kind = CellKind::Integer;
    c.text.clear();
    c.number = static_cast<double>(value);
}

void Sheet::setNumber(int row, int col, double value) {
    checkCell(row, col);
    Cell& c = cells_[{row, col}];
    c.kind = CellKind::Number;
    c.text.clear();
    c.number = value;
}

void Sheet::clearCell(int row, int col) { cells_.erase({row, col}); }

const Cell& Sheet::cell(int row, int col) const {
    static const Cell empty;
    const auto it = cells_.find({row, col});
    return it == cells_.end() ? empty : it->second;
}

int Sheet::lastRow() const { return cells_.empty() ? -1 : cells_.rbegin()->first.first; }

int Sheet::lastCol() const {
    int last = -1;
    for (const auto& [pos, c] : cells_) last = std::max(last, pos.second);
    return last;
}

void Sheet::applyFormat(const Range& range, const CellFormat& fmt) {
    checkRange(range, "applyFormat");
    formats_.emplace_back(range, fmt);
}

CellFormat Sheet::formatAt(int row, int col) const {
    CellFormat f;
    for (const auto& [range, fmt] : formats_)
        if (range.contains(row, col)) f.overlay(fmt);
    return f;
}

void Sheet::merge(const Range& range) {
    checkRange(range, "merge");
    // A single cell is already "merged"; Excel refuses to store it as a merge.
    if (range.row1 == range.row2 && range.col1 == range.col2) return;
    for (const Range& m : merges_) {
        if (m == range) return;
        // Overlapping merges make Excel report the file as damaged.
        if (overlaps(m, range)) throw std::invalid_argument("merge: range overlaps an earlier merge");
    }
    merges_.push_back(range);
}

void Sheet::setColumnWidth(int col, double width) {
    checkCell(0, col);
    widths_[col] = width;
}

std::optional<double> Sheet::columnWidth(int col) const {
    const auto it = widths_.find(col);
    return it == widths_.end() ? std::nullopt : std::optional<double>(it->second);
}

void Sheet::setRowHeight(int row, double height) {
    checkCell(row, 0);
    heights_[row] = height;
}

std::optional<double> Sheet::rowHeight(int row) const {
    const auto it = heights_.find(row);
    return it == heights_.end() ? std::nullopt : std::optional<double>(it->second);
}

void Sheet::freezePanes(int row, int col) {
    checkCell(row, col);
    frozen_ = {row, col};
}

namespace {

/// Sort key of a cell: its class (number, text, empty) and its value.
struct SortKey {
    int rank = 2;           // 0 number, 1 text, 2 empty
    double number = 0;
    std::u32string folded;  // texts without regard to case
};

SortKey keyOf(const Cell& c) {
    SortKey k;
    switch (c.kind) {
    case CellKind::Integer:
    case CellKind::Number: k.rank = 0; k.number = c.number; break;
    case CellKind::Text: k.rank = 1; k.folded = text::foldCase(text::decodeUtf8(c.text)); break;
    case CellKind::Empty: break;
    }
    return k;
}

/// Strict weak order for ascending sort; not-a-number sorts after every other number.
bool lessNumber(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

}  // namespace

void Sheet::sortArea(const Range& range, int keyColumn, bool ascending) {
    checkRange(range, "sortArea");
    if (keyColumn < range.col1 || keyColumn > range.col2)
        throw std::invalid_argument("sortArea: key column " + std::to_string(keyColumn) + " is outside the range");

    const int rows = range.row2 - range.row1 + 1;
    std::vector<SortKey> keys;
    keys.reserve(static_cast<std::size_t>(rows));
    for (int r = range.row1; r <= range.row2; ++r) keys.push_back(keyOf(cell(r, keyColumn)));

    std::vector<int> order(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) order[static_cast<std::size_t>(i)] = i;
    // Empty keys stay last in both directions, as Excel keeps blanks at the bottom.
    std::stable_sort(order.begin(), order.end(), [&](int ia, int ib) {
        const SortKey& a = keys[static_cast<std::size_t>(ia)];
        const SortKey& b = keys[static_cast<std::size_t>(ib)];
        if (a.rank == 2 || b.rank == 2) return a.rank < b.rank;
        if (a.rank != b.rank) return ascending ? a.rank < b.rank : a.rank > b.rank;
        if (a.rank == 0) return ascending ? lessNumber(a.number, b.number) : lessNumber(b.number, a.number);
        return ascending ? a.folded < b.folded : b.folded < a.folded;
    });

    std::vector<std::vector<std::pair<int, Cell>>> rowCells(static_cast<std::size_t>(rows));
    for (int r = range.row1; r <= range.row2; ++r) {
        auto it = cells_.lower_bound({r, range.col1});
        while (it != cells_.end() && it->first.first == r && it->first.second <= range.col2) {
            rowCells[static_cast<std::size_t>(r - range.row1)].emplace_back(it->first.second, std::move(it->second));
            it = cells_.erase(it);
        }
    }
    for (int i = 0; i < rows; ++i)
        for (auto& [col, c] : rowCells[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])])
            cells_[{range.row1 + i, col}] = std::move(c);
}

void Sheet::addBarChart(BarChart chart) { charts_.push_back(std::move(chart)); }

// ---- Workbook ----

Sheet& Workbook::addSheet(std::string name) {
    if (name.empty()) {
        // The pack's default: "Sheet" and the new sheet's number, unless that name is in use.
        for (int n = sheetCount() + 1;; ++n) {
            name = "Sheet" + std::to_string(n);
            if (!findSheet(name)) break;
        }
    }
    return sheets_.emplace_back(std::move(name));
}

Sheet& Workbook::sheet(int index) {
    if (index < 0 || index >= sheetCount())
        throw std::out_of_range("sheet " + std::to_string(index) + " does not exist (the workbook has " +
                                std::to_string(sheetCount()) + ")");
    return *std::next(sheets_.begin(), index);
}

const Sheet& Workbook::sheet(int index) const { return const_cast<Workbook*>(this)->sheet(index); }

Sheet& Workbook::lastSheet() {
    if (sheets_.empty()) throw std::out_of_range("the workbook has no sheet");
    return sheets_.back();
}

Sheet* Workbook::findSheet(const std::string& name) {
    for (Sheet& s : sheets_)
        if (s.name() == name) return &s;
    const std::u32string folded = text::foldCase(text::decodeUtf8(name));
    for (Sheet& s : sheets_)
        if (text::foldCase(text::decodeUtf8(s.name())) == folded) return &s;
    return nullptr;
}

void Workbook::deleteSheet(int index) {
    sheet(index);  // range check
    sheets_.erase(std::next(sheets_.begin(), index));
}

void Workbook::clear(int count) {
    sheets_.clear();
    for (int i = 1; i <= count; ++i) sheets_.emplace_back("Sheet" + std::to_string(i));
}

// ---- Sheet names ----

std::string makeValidSheetName(const std::string& name, const std::vector<std::string>& taken) {
    constexpr std::size_t kMaxUnits = 31;  // Excel counts UTF-16 code units
    std::u32string base;
    for (char32_t c : text::decodeUtf8(name)) {
        if (c < 0x20 || c == 0x7F) continue;
        if (std::u32string_view(U"[]:*?/\\").find(c) != std::u32string_view::npos) c = U'_';
        base.push_back(c);
    }
    // Excel rejects a name that starts or ends with an apostrophe.
    while (!base.empty() && base.front() == U'\'') base.erase(base.begin());
    while (!base.empty() && base.back() == U'\'') base.pop_back();

    auto units = [](const std::u32string& s) { return text::toUtf16(s).size(); };
    auto cut = [&](std::u32string s, std::size_t maxUnits) {
        while (units(s) > maxUnits) s.pop_back();
        return s;
    };
    std::vector<std::u32string> folded;
    for (const std::string& t : taken) folded.push_back(text::foldCase(text::decodeUtf8(t)));
    folded.push_back(U"history");  // Excel keeps this name for its own use
    auto isFree = [&](const std::u32string& s) {
        return std::find(folded.begin(), folded.end(), text::foldCase(s)) == folded.end();
    };

    if (base.empty()) {
        for (int n = 1;; ++n) {
            std::u32string candidate = U"Sheet";
            for (char c : std::to_string(n)) candidate.push_back(static_cast<char32_t>(c));
            if (isFree(candidate)) return text::encodeUtf8(candidate);
        }
    }
    base = cut(base, kMaxUnits);
    if (isFree(base)) return text::encodeUtf8(base);
    // Excel's own way of naming a copy: "name (2)".
    for (int n = 2;; ++n) {
        std::u32string suffix = U" (";
        for (char c : std::to_string(n)) suffix.push_back(static_cast<char32_t>(c));
        suffix.push_back(U')');
        std::u32string candidate = cut(base, kMaxUnits - suffix.size()) + suffix;
        if (isFree(candidate)) return text::encodeUtf8(candidate);
    }
}

// ---- Number formats ----

namespace {

/// A non-negative finite number as 15 significant decimal digits, the precision Excel shows:
/// value = d[0].d[1]d[2]... x 10^exp.
struct Decimal {
    std::string digits;
    int exp = 0;
    bool zero() const { return digits == "0"; }
};

Decimal toDecimal(double v) {
    if (v == 0) return {"0", 0};
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
    const std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    Decimal d;
    d.digits.push_back(s[0]);
    const std::size_t e = s.find('e');
    d.digits.append(s.substr(2, e - 2));
    int exp = 0;
    const std::string_view es = s.substr(e + 1);
    std::from_chars(es.data() + (es[0] == '+' ? 1 : 0), es.data() + es.size(), exp);
    d.exp = exp;
    return d;
}

/// Keeps `count` leading digits, rounding half away from zero on the decimal digits (so 2.675
/// with two decimals shows 2.68, as in Excel). count may be 0 or negative.
Decimal roundDigits(Decimal d, int count) {
    if (d.zero() || count >= static_cast<int>(d.digits.size())) return d;
    if (count < 0) return {"0", 0};
    const bool up = d.digits[static_cast<std::size_t>(count)] >= '5';
    d.digits.resize(static_cast<std::size_t>(count));
    if (up) {
        int i = count - 1;
        while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') d.digits[static_cast<std::size_t>(i--)] = '0';
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            d.digits.resize(std::max<std::size_t>(1, static_cast<std::size_t>(count)));
            ++d.exp;
        } else {
            ++d.digits[static_cast<std::size_t>(i)];
        }
    }
    if (d.digits.empty()) return {"0", 0};
    return d;
}

/// Integer digits (empty for a zero integer part) and exactly `decimals` fraction digits of an
/// already rounded decimal.
void digitsOf(const Decimal& d, int decimals, std::string& intPart, std::string& fracPart) {
    intPart.clear();
    fracPart.clear();
    auto digitAt = [&](int power) {
        const int idx = d.exp - power;
        return (!d.zero() && idx >= 0 && idx < static_cast<int>(d.digits.size())) ? d.digits[static_cast<std::size_t>(idx)]
                                                                                  : '0';
    };
    if (!d.zero())
        for (int p = d.exp; p >= 0; --p) intPart.push_back(digitAt(p));
    for (int p = -1; p >= -decimals; --p) fracPart.push_back(digitAt(p));
}

void fixedDigits(double v, int decimals, std::string& intPart, std::string& fracPart) {
    const Decimal d = toDecimal(v);
    digitsOf(roundDigits(d, d.exp + decimals + 1), decimals, intPart, fracPart);
}

/// Excel's "General": up to 10 significant digits (all digits of an integer of up to 11
/// digits), no trailing zeros; scientific with 6 significant digits from 12 integer digits on
/// and below 0.0001, as a standard-width cell shows it.
std::string renderGeneral(double v) {
    if (v == 0) return "0";
    std::string out = v < 0 ? "-" : "";
    const double a = std::fabs(v);
    const Decimal d = toDecimal(a);
    if (d.exp >= -4 && d.exp <= 10) {
        const int significant = std::max(10, d.exp + 1);
        std::string ip, fp;
        fixedDigits(a, std::max(0, significant - d.exp - 1), ip, fp);
        while (!fp.empty() && fp.back() == '0') fp.pop_back();
        out += ip.empty() ? "0" : ip;
        if (!fp.empty()) out += "." + fp;
        return out;
    }
    const Decimal m = roundDigits(d, 6);
    std::string mant = m.digits;
    while (mant.size() > 1 && mant.back() == '0') mant.pop_back();
    out.push_back(mant[0]);
    if (mant.size() > 1) out += "." + mant.substr(1);
    const int e = m.exp;
    out += e < 0 ? "E-" : "E+";
    const std::string es = std::to_string(std::abs(e));
    if (es.size() < 2) out.push_back('0');
    out += es;
    return out;
}

/// One section of a number format, split into literal text and placeholders.
struct Section {
    enum Kind : std::uint8_t { Literal, Digit, Point, Exponent };
    struct Token {
        Kind kind;
        std::string text;  // Literal: its text; Digit: "0", "#" or "?"; Exponent: "+" or "-"
    };
    std::vector<Token> tokens;
    bool general = false;   // "General", text, or codes not rendered here (dates, fractions)
    bool grouping = false;  // "," between integer placeholders
    int scale = 0;          // each "," after the last integer placeholder divides by 1000
    int percents = 0;       // each "%" multiplies by 100
};

bool isPlaceholder(char c) { return c == '0' || c == '#' || c == '?'; }

Section parseSection(std::string_view code) {
    Section s;
    bool afterPoint = false, anyDigit = false, inExponent = false;
    auto literal = [&](std::string t) {
        if (!s.tokens.empty() && s.tokens.back().kind == Section::Literal) s.tokens.back().text += t;
        else s.tokens.push_back({Section::Literal, std::move(t)});
    };
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        const char lc = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (lc == 'g' && code.substr(i).size() >= 7) {
            std::string word;
            for (char w : code.substr(i, 7)) word.push_back(static_cast<char>(w >= 'A' && w <= 'Z' ? w + 32 : w));
            if (word == "general") {
                s.general = true;
                return s;
            }
        }
        if (isPlaceholder(c)) {
            s.tokens.push_back({Section::Digit, std::string(1, c)});
            anyDigit = true;
        } else if (c == '.' && !afterPoint && !inExponent) {
            s.tokens.push_back({Section::Point, "."});
            afterPoint = true;
        } else if (lc == 'e' && anyDigit && !inExponent && i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-')) {
            s.tokens.push_back({Section::Exponent, std::string(1, code[++i])});
            inExponent = true;
        } else if (c == ',') {
            const bool prevDigit = !s.tokens.empty() && s.tokens.back().kind == Section::Digit;
            const bool nextDigit = i + 1 < code.size() && isPlaceholder(code[i + 1]);
            if (prevDigit && nextDigit && !afterPoint && !inExponent) s.grouping = true;
            else if (anyDigit && (prevDigit || (i > 0 && code[i - 1] == ','))) ++s.scale;
            else literal(",");
        } else if (c == '%') {
            ++s.percents;
            literal("%");
        } else if (c == '"') {
            const std::size_t end = code.find('"', i + 1);
            literal(std::string(code.substr(i + 1, (end == std::string_view::npos ? code.size() : end) - i - 1)));
            i = end == std::string_view::npos ? code.size() : end;
        } else if (c == '\\' && i + 1 < code.size()) {
            literal(std::string(1, code[++i]));
        } else if (c == '_' && i + 1 < code.size()) {
            ++i;  // room the width of the next character takes
            literal(" ");
        } else if (c == '*' && i + 1 < code.size()) {
            ++i;  // repeat-to-fill has no meaning outside a cell
        } else if (c == '[') {
            const std::size_t end = code.find(']', i);
            i = end == std::string_view::npos ? code.size() : end;  // colours and conditions
        } else if (c == '@' || c == '/' || lc == 'd' || lc == 'm' || lc == 'y' || lc == 'h' || lc == 's') {
            // Text, fractions, dates and times: the number is shown as General shows it.
            s.general = true;
            return s;
        } else {
            literal(std::string(1, c));
        }
    }
    return s;
}

std::string renderSection(double a, const Section& s) {
    if (s.general) return renderGeneral(a);
    for (int i = 0; i < s.percents; ++i) a *= 100;
    for (int i = 0; i < s.scale; ++i) a /= 1000;

    const std::size_t n = s.tokens.size();
    std::size_t expAt = n;
    for (std::size_t i = 0; i < n; ++i)
        if (s.tokens[i].kind == Section::Exponent) expAt = i;
    std::size_t pointAt = expAt;
    for (std::size_t i = 0; i < expAt; ++i)
        if (s.tokens[i].kind == Section::Point) pointAt = i;
    int decimals = 0, integers = 0, expDigits = 0;
    bool integerHash = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (s.tokens[i].kind != Section::Digit) continue;
        if (i > expAt) ++expDigits;
        else if (i > pointAt) ++decimals;
        else {
            ++integers;
            integerHash = integerHash || s.tokens[i].text == "#";
        }
    }

    std::string ip, fp;
    int exponent = 0;
    if (expAt < n) {
        // Scientific: the exponent leaves as many integer digits as there are placeholders, or
        // (with "#" among them, as in "##0.0E+0") is a multiple of their count.
        const Decimal raw = toDecimal(a);
        const int width = std::max(1, integers);
        auto pick = [&](int e10) {
            if (integerHash && width > 1) return (e10 >= 0 ? e10 / width : -((-e10 + width - 1) / width)) * width;
            return e10 - (width - 1);
        };
        Decimal m = raw;
        if (!raw.zero()) {
            exponent = pick(raw.exp);
            m = roundDigits(raw, raw.exp - exponent + decimals + 1);
            if (pick(m.exp) != exponent) {  // rounding carried into a new leading digit
                exponent = pick(m.exp);
                m = roundDigits(raw, raw.exp - exponent + decimals + 1);
            }
            m.exp -= exponent;
        }
        digitsOf(m, decimals, ip, fp);
    } else {
        fixedDigits(a, decimals, ip, fp);
    }

    // Integer part, right to left: each placeholder takes one digit, the leftmost takes the rest.
    std::size_t leftmost = pointAt;
    for (std::size_t i = 0; i < pointAt; ++i)
        if (s.tokens[i].kind == Section::Digit) {
            leftmost = i;
            break;
        }
    std::string rev;
    int di = static_cast<int>(ip.size()) - 1;
    int placed = 0;
    auto putDigit = [&](char d) {
        if (s.grouping && placed > 0 && placed % 3 == 0) rev.push_back(',');
        rev.push_back(d);
        ++placed;
    };
    for (std::size_t k = pointAt; k-- > 0;) {
        const Section::Token& t = s.tokens[k];
        if (t.kind == Section::Literal) {
            rev.append(t.text.rbegin(), t.text.rend());
            continue;
        }
        const char ph = t.text[0];
        if (k == leftmost) {
            if (di < 0) {
                if (ph == '0') putDigit('0');
                else if (ph == '?') rev.push_back(' ');
            }
            while (di >= 0) putDigit(ip[static_cast<std::size_t>(di--)]);
        } else if (di >= 0) {
            putDigit(ip[static_cast<std::size_t>(di--)]);
        } else if (ph == '0') {
            putDigit('0');
        } else if (ph == '?') {
            rev.push_back(' ');
        }
    }
    std::string out(rev.rbegin(), rev.rend());

    // Fraction part: trailing zeros under "#" vanish and under "?" become blanks.
    std::vector<char> phs;
    for (std::size_t i = pointAt; i < expAt; ++i)
        if (s.tokens[i].kind == Section::Digit) phs.push_back(s.tokens[i].text[0]);
    std::vector<char> shown(phs.size());
    bool trailing = true;
    for (std::size_t j = phs.size(); j-- > 0;) {
        const char d = fp[j];
        if (trailing && d == '0' && phs[j] != '0') {
            shown[j] = phs[j] == '?' ? ' ' : '\0';
        } else {
            trailing = false;
            shown[j] = d;
        }
    }
    std::size_t fj = 0;
    for (std::size_t i = pointAt; i < expAt; ++i) {
        const Section::Token& t = s.tokens[i];
        if (t.kind == Section::Digit) {
            const char d = shown[fj++];
            if (d != '\0') out.push_back(d);
        } else {
            out += t.text;
        }
    }

    if (expAt < n) {
        out.push_back('E');
        if (exponent < 0) out.push_back('-');
        else if (s.tokens[expAt].text == "+") out.push_back('+');
        std::string e = std::to_string(std::abs(exponent));
        while (static_cast<int>(e.size()) < expDigits) e.insert(e.begin(), '0');
        bool digitsDone = false;
        for (std::size_t i = expAt + 1; i < n; ++i) {
            if (s.tokens[i].kind == Section::Digit) {
                if (!digitsDone) out += e;
                digitsDone = true;
            } else {
                out += s.tokens[i].text;
            }
        }
    }
    return out;
}

std::vector<std::string_view> splitSections(std::string_view code) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (code[i] == '"') quoted = !quoted;
        else if (code[i] == '\\' && !quoted) ++i;
        else if (code[i] == ';' && !quoted) {
            parts.push_back(code.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(code.substr(std::min(start, code.size())));
    return parts;
}

}  // namespace

std::string formatNumber(double value, const std::string& numberFormat) {
    // Excel has no such numbers; these texts stand in for them in every emitter.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
    if (value == 0) value = 0;  // no "-0"
    if (numberFormat.empty()) return renderGeneral(value);

    const std::vector<std::string_view> parts = splitSections(numberFormat);
    std::size_t pick = 0;
    if (value < 0 && parts.size() >= 2) pick = 1;
    else if (value == 0 && parts.size() >= 3) pick = 2;
    // An empty section hides the values it is for, as in "0;".
    if (parts[pick].empty()) return {};
    const std::string body = renderSection(std::fabs(value), parseSection(parts[pick]));
    // The sections after the first carry their own signs; the first alone gets a "-".
    return value < 0 && pick == 0 ? "-" + body : body;
}

}  // namespace kestrum::output
