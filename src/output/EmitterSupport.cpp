// Shared emitter helpers: format table keyed by value, cell placement from the format overlays,
// file sheet names and cell-text limits. The overlay order of the model decides each cell's
// format; cells covered by the same overlays share one resolved format.
#include "EmitterSupport.h"

#include <charconv>
#include <type_traits>
#include <utility>

#include "TextCodec.h"

namespace kestrum::output::detail {

namespace {

// Appends one field to a format key. An unset field writes "-|" and a set one "+", its value and
// "|", so an unset bold ("-|") and a bold set to false ("+0|") stay different formats.
template <typename T>
void keyPart(std::string& key, const std::optional<T>& v) {
    if (!v) {
        key += "-|";
        return;
    }
    if constexpr (std::is_same_v<T, std::string>) {
        // The length in front keeps a "|" inside the text from reading as the end of the field:
        // the font name "a|b" gives "+3:a|b|".
        key += "+" + std::to_string(v->size()) + ":" + *v;
    } else if constexpr (std::is_same_v<T, double>) {
        char buf[40];
        // Hex digits give the double exactly, so two sizes share a key only when their bits agree;
        // 11.0 becomes "1.6p+3".
        const auto res = std::to_chars(buf, buf + sizeof buf, *v, std::chars_format::hex);
        key += "+" + std::string(buf, res.ptr);
    } else {
        key += "+" + std::to_string(static_cast<long long>(*v));
    }
    key += "|";
}

// The key stands for the whole format in the table: a field not added here would let two formats
// that differ only in it share one id.
std::string keyOf(const CellFormat& f) {
    std::string key;
    keyPart(key, f.numberFormat);
    keyPart(key, f.hAlign);
    keyPart(key, f.vAlign);
    keyPart(key, f.wrap);
    keyPart(key, f.fontName);
    keyPart(key, f.fontSize);
    keyPart(key, f.bold);
    keyPart(key, f.italic);
    keyPart(key, f.underline);
    keyPart(key, f.fontColor);
    keyPart(key, f.fillColor);
    keyPart(key, f.borderLeft);
    keyPart(key, f.borderRight);
    keyPart(key, f.borderTop);
    keyPart(key, f.borderBottom);
    return key;
}

}  // namespace

// Entering the empty format first gives it id 0, which placeCells relies on as "no format".
FormatTable::FormatTable() { idOf(CellFormat{}); }

int FormatTable::idOf(const CellFormat& fmt) {
    // size() is taken before the push, so a new format's id is the index it is about to get in
    // formats_; for a known key emplace changes nothing and the old id comes back.
    const auto [it, added] = ids_.emplace(keyOf(fmt), size());
    if (added) formats_.push_back(fmt);
    return it->second;
}

// Merges two sequences sorted by row, then column: the written cells and the covered positions.
// The results point into the sheet's cells, so the sheet must outlive them unchanged.
std::vector<PlacedCell> placeCells(const Sheet& sheet, FormatTable& table) {
    const auto& overlays = sheet.formats();
    // For every covered cell, the overlays that cover it, in the order they were laid.
    std::map<std::pair<int, int>, std::vector<int>> cover;
    for (std::size_t i = 0; i < overlays.size(); ++i) {
        const Range& r = overlays[i].first;
        for (int row = r.row1; row <= r.row2; ++row)
            for (int col = r.col1; col <= r.col2; ++col) cover[{row, col}].push_back(static_cast<int>(i));
    }
    // Overlay lists already resolved. With overlay 0 on A1:B1 and overlay 1 on B1, the lists are
    // {0} and {0, 1}, and each is worked out once however many cells share it.
    std::map<std::vector<int>, int> resolved;
    auto formatIdOf = [&](const std::vector<int>& seq) {
        const auto it = resolved.find(seq);
        if (it != resolved.end()) return it->second;
        CellFormat f;
        for (int i : seq) f.overlay(overlays[static_cast<std::size_t>(i)].second);
        const int id = table.idOf(f);
        resolved.emplace(seq, id);
        return id;
    };

    std::vector<PlacedCell> out;
    out.reserve(sheet.cells().size());
    auto ci = sheet.cells().begin();
    auto fi = cover.begin();
    const auto ce = sheet.cells().end();
    const auto fe = cover.end();
    while (ci != ce || fi != fe) {
        if (fi == fe || (ci != ce && ci->first < fi->first)) {
            out.push_back({ci->first.first, ci->first.second, &ci->second, 0});
            ++ci;
        } else if (ci == ce || fi->first < ci->first) {
            const int id = formatIdOf(fi->second);
            // Overlays can add up to the default format; such an empty cell has nothing to store
            // and is left out.
            if (id != 0) out.push_back({fi->first.first, fi->first.second, nullptr, id});
            ++fi;
        } else {
            out.push_back({ci->first.first, ci->first.second, &ci->second, formatIdOf(fi->second)});
            ++ci;
            ++fi;
        }
    }
    return out;
}

std::vector<std::string> fileSheetNames(const Workbook& book, std::vector<std::string>& log) {
    std::vector<std::string> names;
    for (int i = 0; i < book.sheetCount(); ++i) {
        const std::string& given = book.sheet(i).name();
        names.push_back(makeValidSheetName(given, names));
        if (names.back() != given) log.push_back("Sheet \"" + given + "\" was written as \"" + names.back() + "\"");
    }
    return names;
}

CellText cellText(const std::string& s) {
    std::string valid = text::validUtf8(s);
    if (valid.size() <= kMaxCellText) return {std::move(valid)};  // bytes >= code units
    std::u32string cps = text::decodeUtf8(valid);
    // Characters from 0x10000 up take two UTF-16 units and are never split: after 32766
    // single-unit characters such a one would reach 32768, so the text ends before it.
    std::size_t units = 0, keep = 0;
    for (; keep < cps.size(); ++keep) {
        const std::size_t u = cps[keep] >= 0x10000 ? 2 : 1;
        if (units + u > kMaxCellText) break;
        units += u;
    }
    // Many bytes need not mean many units: 20000 two-byte characters are 40000 bytes but only
    // 20000 units, and are returned whole.
    if (keep == cps.size()) return {std::move(valid)};
    cps.resize(keep);
    return {text::encodeUtf8(cps), true};
}

std::string cellName(int row, int col) {
    std::string letters;
    // Letters count from 1, without a zero digit, hence the c - 1: column 27 starts as c = 28,
    // gives "B", then c = 1 gives "A" in front, so "AB".
    for (int c = col + 1; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
}

}  // namespace kestrum::output::detail
