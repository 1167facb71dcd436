// The XLS emitter: our own BIFF8 (Excel 97) writer, records laid out as Microsoft's file-format
// documentation [MS-XLS] gives them, in the "Workbook" stream of an OLE2 file written with
// libgsf. Cells, fonts, number formats, XF formats with borders and fills, a palette of the
// colours used, merges, panes, column widths and row heights. Bar charts are left out and
// sheets past 256 columns or 65,536 rows are refused, each with a log line.
#include "Emitters.h"
#include "XlsEmitterEntry.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <gsf/gsf-infile.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include "EmitterSupport.h"
#include "TextCodec.h"

namespace kestrum::output {

namespace {

using detail::FormatTable;
using detail::PlacedCell;

constexpr int kMaxRows = 65536;
constexpr int kMaxCols = 256;
constexpr std::size_t kMaxRecordData = 8224;  // longer records continue in CONTINUE records
constexpr int kMaxXf = 4000;                  // Excel 97 stops at about 4,000 cell formats

// Record types.
constexpr std::uint16_t rBOF = 0x0809, rEOF = 0x000A, rCODEPAGE = 0x0042, rWINDOW1 = 0x003D,
                        rDATEMODE = 0x0022, rFONT = 0x0031, rFORMAT = 0x041E, rXF = 0x00E0,
                        rSTYLE = 0x0293, rPALETTE = 0x0092, rBOUNDSHEET = 0x0085, rSST = 0x00FC,
                        rCONTINUE = 0x003C, rEXTSST = 0x00FF, rDEFCOLWIDTH = 0x0055, rCOLINFO = 0x007D,
                        rDIMENSIONS = 0x0200, rROW = 0x0208, rNUMBER = 0x0203, rRK = 0x027E,
                        rLABELSST = 0x00FD, rBLANK = 0x0201, rWINDOW2 = 0x023E, rPANE = 0x0041,
                        rMERGEDCELLS = 0x00E5;

class Bytes {
public:
    void u8(unsigned v) { d_.push_back(static_cast<std::uint8_t>(v)); }
    void u16(unsigned v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u32(std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void f64(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        u32(static_cast<std::uint32_t>(bits));
        u32(static_cast<std::uint32_t>(bits >> 32));
    }
    void record(std::uint16_t type, const Bytes& body) {
        u16(type);
        u16(static_cast<unsigned>(body.size()));
        d_.insert(d_.end(), body.d_.begin(), body.d_.end());
    }
    void patch32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) d_[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void append(const Bytes& b) { d_.insert(d_.end(), b.d_.begin(), b.d_.end()); }
    void clear() { d_.clear(); }
    std::size_t size() const { return d_.size(); }
    const std::uint8_t* data() const { return d_.data(); }
    void padTo(std::size_t n) {
        if (d_.size() < n) d_.resize(n, 0);
    }

private:
    std::vector<std::uint8_t> d_;
};

/// A BIFF8 string: one byte per character when every character fits in Latin-1, else UTF-16.
struct BiffString {
    std::u16string units;
    bool wide = false;
};

BiffString biffString(const std::string& utf8) {
    BiffString s;
    s.units = text::toUtf16(text::decodeUtf8(utf8));
    for (char16_t u : s.units)
        if (u > 0xFF) s.wide = true;
    return s;
}

void putChars(Bytes& b, const BiffString& s, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i) {
        if (s.wide) b.u16(s.units[i]);
        else b.u8(s.units[i]);
    }
}

BiffString cut(BiffString s, std::size_t maxUnits) {
    if (s.units.size() > maxUnits) {
        s.units.resize(maxUnits);
        if (!s.units.empty() && s.units.back() >= 0xD800 && s.units.back() <= 0xDBFF) s.units.pop_back();
    }
    return s;
}

/// ShortXLUnicodeString: 8-bit length (font and sheet names).
void shortString(Bytes& b, const BiffString& s) {
    b.u8(static_cast<unsigned>(s.units.size()));
    b.u8(s.wide ? 1 : 0);
    putChars(b, s, 0, s.units.size());
}

/// XLUnicodeString: 16-bit length (number formats).
void longString(Bytes& b, const BiffString& s) {
    b.u16(static_cast<unsigned>(s.units.size()));
    b.u8(s.wide ? 1 : 0);
    putChars(b, s, 0, s.units.size());
}

/// Excel 97's 56-colour palette (colour indices 8 to 63). Colours the workbook uses that are
/// not in it take over entries the file does not refer to, so fills and fonts keep their
/// exact colour; past 56 distinct colours the nearest entry is used.
class Palette {
public:
    static constexpr std::array<std::uint32_t, 56> kDefault = {
        0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
        0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
        0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
        0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
        0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
        0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

    Palette() : entries_(kDefault) {}

    std::uint16_t indexOf(std::uint32_t rgb) {
        rgb &= 0xFFFFFF;
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i] == rgb) {
                used_[i] = true;
                return static_cast<std::uint16_t>(8 + i);
            }
        // Take over the last entry no cell refers to.
        for (std::size_t i = entries_.size(); i-- > 0;)
            if (!used_[i]) {
                entries_[i] = rgb;
                used_[i] = true;
                changed_ = true;
                return static_cast<std::uint16_t>(8 + i);
            }
        approximated_ = true;
        std::size_t best = 0;
        long bestDist = -1;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const long dr = long((entries_[i] >> 16) & 0xFF) - long((rgb >> 16) & 0xFF);
            const long dg = long((entries_[i] >> 8) & 0xFF) - long((rgb >> 8) & 0xFF);
            const long db = long(entries_[i] & 0xFF) - long(rgb & 0xFF);
            const long dist = dr * dr + dg * dg + db * db;
            if (bestDist < 0 || dist < bestDist) {
                bestDist = dist;
                best = i;
            }
        }
        return static_cast<std::uint16_t>(8 + best);
    }

    bool changed() const { return changed_; }
    bool approximated() const { return approximated_; }
    const std::array<std::uint32_t, 56>& entries() const { return entries_; }

private:
    std::array<std::uint32_t, 56> entries_;
    std::array<bool, 56> used_{};
    bool changed_ = false;
    bool approximated_ = false;
};

struct Font {
    std::string name = "Arial";
    int twips = 200;
    bool bold = false, italic = false, underline = false;
    std::uint16_t color = 0x7FFF;  // automatic
    bool operator==(const Font&) const = default;
};

/// What one sheet puts in the file.
struct SheetPlan {
    const Sheet* sheet;
    std::string name;
    std::vector<PlacedCell> placed;
};

std::uint16_t builtinNumberFormat(const std::string& code, bool& found) {
    static const std::vector<std::pair<std::string, std::uint16_t>> builtin = {
        {"General", 0}, {"0", 1}, {"0.00", 2}, {"#,##0", 3}, {"#,##0.00", 4},
        {"0%", 9}, {"0.00%", 10}, {"0.00E+00", 11}, {"@", 49}};
    for (const auto& [c, id] : builtin)
        if (c == code) {
            found = true;
            return id;
        }
    found = false;
    return 0;
}

unsigned biffBorder(std::optional<BorderStyle> b) {
    switch (b.value_or(BorderStyle::None)) {
    case BorderStyle::None: return 0;
    case BorderStyle::Thin: return 1;
    case BorderStyle::Medium: return 2;
    case BorderStyle::Thick: return 5;
    case BorderStyle::Double: return 6;
    }
    return 0;
}

class XlsWriter {
public:
    /// The book for `path`, written into `file` (the temporary file that stands for it).
    XlsWriter(const Workbook& book, const std::string& path, const std::string& file, std::vector<std::string>& log)
        : book_(book), path_(path), file_(file), log_(log) {}

    void write() {
        plan();
        Bytes stream;
        std::vector<std::size_t> sheetOffsetAt = writeGlobals(stream);
        for (std::size_t i = 0; i < plans_.size(); ++i) {
            stream.patch32(sheetOffsetAt[i], static_cast<std::uint32_t>(stream.size()));
            writeSheet(stream, plans_[i], i == 0);
        }
        // Short streams would go to the OLE2 mini-stream; some Excel versions expect the
        // workbook in regular sectors, so the stream is padded past the 4,096-byte cutoff.
        stream.padTo(4096);
        save(stream);
    }

private:
    // ---- planning: what goes into the file ----

    void plan() {
        const std::vector<std::string> names = detail::fileSheetNames(book_, log_);
        int charts = 0;
        for (int i = 0; i < book_.sheetCount(); ++i) {
            const Sheet& s = book_.sheet(i);
            const std::string& name = names[static_cast<std::size_t>(i)];
            int lastRow = std::max(s.lastRow(), s.rowHeights().empty() ? -1 : s.rowHeights().rbegin()->first);
            int lastCol = std::max(s.lastCol(), s.columnWidths().empty() ? -1 : s.columnWidths().rbegin()->first);
            for (const auto& [r, f] : s.formats()) {
                lastRow = std::max(lastRow, r.row2);
                lastCol = std::max(lastCol, r.col2);
            }
            for (const Range& m : s.merges()) {
                lastRow = std::max(lastRow, m.row2);
                lastCol = std::max(lastCol, m.col2);
            }
            if (lastCol >= kMaxCols || lastRow >= kMaxRows) {
                std::string why;
                if (lastCol >= kMaxCols) why = std::to_string(lastCol + 1) + " columns (the xls format holds 256)";
                if (lastRow >= kMaxRows) {
                    if (!why.empty()) why += " and ";
                    why += std::to_string(lastRow + 1) + " rows (the xls format holds 65,536)";
                }
                log_.push_back("Sheet \"" + s.name() + "\" was not written to " + path_ + ": it has " + why);
                continue;
            }
            charts += static_cast<int>(s.charts().size());
            plans_.push_back({&s, name, detail::placeCells(s, formats_)});
        }
        if (plans_.empty()) {
            log_.push_back(book_.sheetCount() == 0
                               ? "The workbook had no sheets; an empty sheet \"Sheet1\" was written to " + path_
                               : "No sheet fitted the xls format; an empty sheet \"Sheet1\" was written to " + path_);
            plans_.push_back({&emptySheet_, "Sheet1", {}});
        }
        if (charts > 0)
            log_.push_back("Bar charts are not written in the xls format: " + std::to_string(charts) +
                           (charts == 1 ? " chart was" : " charts were") + " left out of " + path_);
        if (formats_.size() + 15 > kMaxXf)
            throw WriteError(path_, "the workbook has " + std::to_string(formats_.size()) +
                                        " distinct cell formats, more than the xls format holds");

        for (SheetPlan& p : plans_)
            for (PlacedCell& c : p.placed) {
                if (!c.cell) continue;
                if (c.cell->kind == CellKind::Text && !c.cell->text.empty()) {
                    const detail::CellText t = detail::cellText(c.cell->text);
                    if (t.cut)
                        log_.push_back("Sheet \"" + p.sheet->name() + "\", cell " + detail::cellName(c.row, c.col) +
                                       ": the text was cut to the 32,767 characters a cell holds");
                    intern(t.text);
                } else if ((c.cell->kind == CellKind::Number || c.cell->kind == CellKind::Integer) &&
                           !std::isfinite(c.cell->number)) {
                    intern(formatNumber(c.cell->number, "General"));
                }
            }
        for (int id = 1; id < formats_.size(); ++id) xfs_.push_back(xfBody(formats_.at(id)));
        if (palette_.approximated())
            log_.push_back("The workbook uses more than 56 colours; in " + path_ +
                           " some are shown as the nearest colour of the xls palette");
    }

    std::uint32_t intern(const std::string& s) {
        ++sstTotal_;
        const auto [it, added] = sstIndex_.emplace(s, static_cast<std::uint32_t>(sst_.size()));
        if (added) sst_.push_back(biffString(s));
        return it->second;
    }

    std::uint32_t sstOf(const std::string& s) const { return sstIndex_.at(s); }

    std::uint16_t fontIndex(const CellFormat& f) {
        Font font;
        if (f.fontName) font.name = *f.fontName;
        if (f.fontSize) font.twips = std::clamp(static_cast<int>(std::lround(*f.fontSize * 20)), 20, 8180);
        font.bold = f.bold.value_or(false);
        font.italic = f.italic.value_or(false);
        font.underline = f.underline.value_or(false);
        if (f.fontColor) font.color = palette_.indexOf(*f.fontColor);
        for (std::size_t i = 0; i < fonts_.size(); ++i)
            if (fonts_[i] == font) return static_cast<std::uint16_t>(i == 0 ? 0 : i + 4);
        fonts_.push_back(font);
        // Font index 4 does not exist in BIFF: the fifth FONT record is font 5.
        return static_cast<std::uint16_t>(fonts_.size() - 1 + 4);
    }

    std::uint16_t numberFormatIndex(const std::optional<std::string>& code) {
        if (!code) return 0;
        bool found = false;
        const std::uint16_t builtin = builtinNumberFormat(*code, found);
        if (found) return builtin;
        for (std::size_t i = 0; i < numberFormats_.size(); ++i)
            if (numberFormats_[i] == *code) return static_cast<std::uint16_t>(164 + i);
        numberFormats_.push_back(*code);
        return static_cast<std::uint16_t>(164 + numberFormats_.size() - 1);
    }

    /// The 20-byte body of a cell XF that states every attribute itself.
    Bytes xfBody(const CellFormat& f) {
        Bytes b;
        b.u16(fontIndex(f));
        b.u16(numberFormatIndex(f.numberFormat));
        b.u16(0x0001);  // locked, parent style XF 0
        unsigned alc = 0;
        switch (f.hAlign.value_or(HAlign::General)) {
        case HAlign::General: alc = 0; break;
        case HAlign::Left: alc = 1; break;
        case HAlign::Center: alc = 2; break;
        case HAlign::Right: alc = 3; break;
        }
        unsigned alcV = 2;
        switch (f.vAlign.value_or(VAlign::Bottom)) {
        case VAlign::Top: alcV = 0; break;
        case VAlign::Center: alcV = 1; break;
        case VAlign::Bottom: alcV = 2; break;
        }
        b.u8(alc | (f.wrap.value_or(false) ? 0x08u : 0u) | (alcV << 4));
        b.u8(0);     // rotation
        b.u8(0);     // indent, shrink, reading order
        b.u8(0xFC);  // number, font, alignment, border, fill and protection all set here
        const unsigned l = biffBorder(f.borderLeft), r = biffBorder(f.borderRight), t = biffBorder(f.borderTop),
                       btm = biffBorder(f.borderBottom);
        auto colour = [](unsigned style) { return style ? 0x40u : 0u; };  // automatic colour
        b.u32(l | (r << 4) | (t << 8) | (btm << 12) | (colour(l) << 16) | (colour(r) << 23));
        const std::uint32_t fill = f.fillColor ? 1u : 0u;
        b.u32(colour(t) | (colour(btm) << 7) | (fill << 26));
        const unsigned fore = f.fillColor ? palette_.indexOf(*f.fillColor) : 0x40u;
        b.u16(fore | (0x41u << 7));
        return b;
    }

    // ---- the workbook globals ----

    static Bytes bof(unsigned kind) {
        Bytes b;
        b.u16(0x0600);  // BIFF8
        b.u16(kind);    // 0x0005 workbook globals, 0x0010 worksheet
        b.u16(0x0DBB);  // build and year of the writing application, as Excel 97 wrote them
        b.u16(0x07CC);
        b.u32(0);
        b.u32(0x00000006);  // lowest BIFF version that can read the file
        return b;
    }

    static Bytes styleXf(bool first) {
        Bytes b;
        b.u16(0);
        b.u16(0);
        b.u16(0xFFF5);  // locked, style XF, no parent
        b.u8(0x20);     // bottom-aligned
        b.u8(0);
        b.u8(0);
        b.u8(first ? 0x00 : 0xF4);
        b.u32(0);
        b.u32(0);
        b.u16(0x20C0);  // automatic pattern colours
        return b;
    }

    static Bytes fontBody(const Font& f) {
        Bytes b;
        b.u16(static_cast<unsigned>(f.twips));
        // Bit 0 marked bold before BIFF5; some readers still look at it.
        b.u16((f.italic ? 0x0002u : 0u) | (f.bold ? 0x0001u : 0u));
        b.u16(f.color);
        b.u16(f.bold ? 700 : 400);
        b.u16(0);  // no super- or subscript
        b.u8(f.underline ? 1 : 0);
        b.u8(0);   // family
        b.u8(0);   // character set
        b.u8(0);
        shortString(b, cut(biffString(f.name), 31));
        return b;
    }

    std::vector<std::size_t> writeGlobals(Bytes& g) {
        g.record(rBOF, bof(0x0005));
        {
            Bytes b;
            b.u16(1200);  // strings are UTF-16
            g.record(rCODEPAGE, b);
        }
        {
            Bytes b;
            b.u16(0);
            b.u16(0);
            b.u16(0x4000);
            b.u16(0x2000);
            b.u16(0x0038);  // scroll bars and sheet tabs shown
            b.u16(0);       // first sheet active
            b.u16(0);
            b.u16(1);       // one sheet selected
            b.u16(0x0258);  // tab bar takes 60 % of the width
            g.record(rWINDOW1, b);
        }
        {
            Bytes b;
            b.u16(0);  // 1900 date system
            g.record(rDATEMODE, b);
        }
        for (int i = 0; i < 4; ++i) g.record(rFONT, fontBody(fonts_[0]));
        for (std::size_t i = 1; i < fonts_.size(); ++i) g.record(rFONT, fontBody(fonts_[i]));
        for (std::size_t i = 0; i < numberFormats_.size(); ++i) {
            Bytes b;
            b.u16(static_cast<unsigned>(164 + i));
            longString(b, cut(biffString(numberFormats_[i]), 255));
            g.record(rFORMAT, b);
        }
        // Excel expects the 15 style XFs and the default cell XF 15 before any other.
        for (int i = 0; i < 15; ++i) g.record(rXF, styleXf(i == 0));
        {
            Bytes b;
            b.u16(0);
            b.u16(0);
            b.u16(0x0001);
            b.u8(0x20);
            b.u8(0);
            b.u8(0);
            b.u8(0);
            b.u32(0);
            b.u32(0);
            b.u16(0x20C0);
            g.record(rXF, b);
        }
        for (const Bytes& xf : xfs_) g.record(rXF, xf);
        {
            Bytes b;
            b.u16(0x8000);  // built-in style "Normal" on XF 0
            b.u8(0);
            b.u8(0xFF);
            g.record(rSTYLE, b);
        }
        if (palette_.changed()) {
            Bytes b;
            b.u16(56);
            for (std::uint32_t c : palette_.entries()) {
                b.u8((c >> 16) & 0xFF);
                b.u8((c >> 8) & 0xFF);
                b.u8(c & 0xFF);
                b.u8(0);
            }
            g.record(rPALETTE, b);
        }
        std::vector<std::size_t> offsetAt;
        for (const SheetPlan& p : plans_) {
            Bytes b;
            b.u32(0);  // stream position of the sheet's BOF, filled in once known
            b.u8(0);   // visible
            b.u8(0);   // worksheet
            shortString(b, biffString(p.name));
            offsetAt.push_back(g.size() + 4);
            g.record(rBOUNDSHEET, b);
        }
        writeSst(g);
        g.record(rEOF, Bytes());
        return offsetAt;
    }

    /// The shared strings, continued in CONTINUE records past 8,224 bytes; a string split
    /// over two records repeats its one-byte/two-byte flag at the start of the next.
    void writeSst(Bytes& g) {
        const std::size_t unique = sst_.size();
        const std::size_t perBucket = std::max<std::size_t>(8, (unique + 127) / 128);
        std::vector<std::pair<std::uint32_t, std::uint16_t>> buckets;

        Bytes body;
        std::uint16_t type = rSST;
        std::size_t recordStart = g.size();
        auto flush = [&]() {
            g.record(type, body);
            body.clear();
            type = rCONTINUE;
            recordStart = g.size();
        };
        body.u32(sstTotal_);
        body.u32(static_cast<std::uint32_t>(unique));
        for (std::size_t i = 0; i < unique; ++i) {
            const BiffString& s = sst_[i];
            const std::size_t charSize = s.wide ? 2 : 1;
            // The length and flags never split from the first character.
            if (body.size() + 3 + charSize > kMaxRecordData) flush();
            if (i % perBucket == 0)
                buckets.emplace_back(static_cast<std::uint32_t>(recordStart + 4 + body.size()),
                                     static_cast<std::uint16_t>(4 + body.size()));
            body.u16(static_cast<unsigned>(s.units.size()));
            body.u8(s.wide ? 1 : 0);
            std::size_t done = 0;
            while (done < s.units.size()) {
                std::size_t room = (kMaxRecordData - body.size()) / charSize;
                std::size_t take = std::min(room, s.units.size() - done);
                // Never part a surrogate pair: readers decode each record's piece alone.
                if (take > 1 && take < s.units.size() - done && s.units[done + take - 1] >= 0xD800 &&
                    s.units[done + take - 1] <= 0xDBFF)
                    --take;
                putChars(body, s, done, take);
                done += take;
                if (done < s.units.size()) {
                    flush();
                    body.u8(s.wide ? 1 : 0);
                }
            }
        }
        flush();

        Bytes ext;
        ext.u16(static_cast<unsigned>(perBucket));
        for (const auto& [pos, offset] : buckets) {
            ext.u32(pos);
            ext.u16(offset);
            ext.u16(0);
        }
        g.record(rEXTSST, ext);
    }

    // ---- one sheet ----

    void writeSheet(Bytes& out, const SheetPlan& p, bool first) {
        const Sheet& s = *p.sheet;
        out.record(rBOF, bof(0x0010));
        {
            Bytes b;
            b.u16(8);
            out.record(rDEFCOLWIDTH, b);
        }
        for (const auto& [col, width] : s.columnWidths()) {
            // Width in 1/256 of a character, padding included, as Excel stores it.
            const double pixels = width < 1 ? std::floor(width * 12 + 0.5) : std::floor(width * 7 + 0.5) + 5;
            const double units = width < 1 ? pixels * 256 / 12 : pixels * 256 / 7;
            Bytes b;
            b.u16(static_cast<unsigned>(col));
            b.u16(static_cast<unsigned>(col));
            b.u16(static_cast<unsigned>(std::clamp(units, 0.0, 65535.0)));
            b.u16(15);
            b.u16(0x0002);  // width set by the user
            b.u16(0);
            out.record(rCOLINFO, b);
        }
        {
            int r1 = kMaxRows, r2 = -1, c1 = kMaxCols, c2 = -1;
            for (const PlacedCell& c : p.placed) {
                r1 = std::min(r1, c.row);
                r2 = std::max(r2, c.row);
                c1 = std::min(c1, c.col);
                c2 = std::max(c2, c.col);
            }
            Bytes b;
            b.u32(r2 < 0 ? 0 : static_cast<std::uint32_t>(r1));
            b.u32(r2 < 0 ? 0 : static_cast<std::uint32_t>(r2 + 1));
            b.u16(r2 < 0 ? 0 : static_cast<unsigned>(c1));
            b.u16(r2 < 0 ? 0 : static_cast<unsigned>(c2 + 1));
            b.u16(0);
            out.record(rDIMENSIONS, b);
        }
        for (const auto& [row, height] : s.rowHeights()) {
            int c1 = -1, c2 = -1;
            for (const PlacedCell& c : p.placed)
                if (c.row == row) {
                    if (c1 < 0) c1 = c.col;
                    c2 = c.col;
                }
            Bytes b;
            b.u16(static_cast<unsigned>(row));
            b.u16(c1 < 0 ? 0 : static_cast<unsigned>(c1));
            b.u16(c1 < 0 ? 0 : static_cast<unsigned>(c2 + 1));
            b.u16(static_cast<unsigned>(std::clamp(std::lround(height * 20), 0L, 8192L)));
            b.u16(0);
            b.u16(0);
            b.u32(0x000F0140);  // custom height, default XF 15
            out.record(rROW, b);
        }
        for (const PlacedCell& c : p.placed) writeCell(out, c);
        {
            const auto [fr, fc] = s.frozen();
            const bool frozen = fr > 0 || fc > 0;
            Bytes b;
            unsigned grbit = 0x00B6;  // gridlines, headers, zeros, default grid colour, outline symbols
            if (first) grbit |= 0x0600;  // selected and shown
            if (frozen) grbit |= 0x0108;
            b.u16(grbit);
            b.u16(0);
            b.u16(0);
            b.u16(0x40);
            b.u16(0);
            b.u16(0);
            b.u16(0);
            b.u32(0);
            out.record(rWINDOW2, b);
            if (frozen) {
                Bytes pane;
                pane.u16(static_cast<unsigned>(fc));
                pane.u16(static_cast<unsigned>(fr));
                pane.u16(static_cast<unsigned>(fr));
                pane.u16(static_cast<unsigned>(fc));
                pane.u8(fr > 0 && fc > 0 ? 0 : (fr > 0 ? 2 : 1));  // active pane: the scrolling one
                pane.u8(0);
                out.record(rPANE, pane);
            }
        }
        const auto& merges = s.merges();
        for (std::size_t start = 0; start < merges.size(); start += 1026) {
            const std::size_t n = std::min<std::size_t>(1026, merges.size() - start);
            Bytes b;
            b.u16(static_cast<unsigned>(n));
            for (std::size_t i = start; i < start + n; ++i) {
                b.u16(static_cast<unsigned>(merges[i].row1));
                b.u16(static_cast<unsigned>(merges[i].row2));
                b.u16(static_cast<unsigned>(merges[i].col1));
                b.u16(static_cast<unsigned>(merges[i].col2));
            }
            out.record(rMERGEDCELLS, b);
        }
        out.record(rEOF, Bytes());
    }

    void writeCell(Bytes& out, const PlacedCell& c) {
        Bytes b;
        b.u16(static_cast<unsigned>(c.row));
        b.u16(static_cast<unsigned>(c.col));
        b.u16(static_cast<unsigned>(15 + c.formatId));
        // Excel stores no empty text (and freexl reads none from the string table): an empty
        // text is an empty cell with its format.
        if (!c.cell || c.cell->kind == CellKind::Empty || (c.cell->kind == CellKind::Text && c.cell->text.empty())) {
            out.record(rBLANK, b);
            return;
        }
        if (c.cell->kind == CellKind::Text) {
            b.u32(sstOf(detail::cellText(c.cell->text).text));
            out.record(rLABELSST, b);
            return;
        }
        const double v = c.cell->number;
        if (!std::isfinite(v)) {
            b.u32(sstOf(formatNumber(v, "General")));
            out.record(rLABELSST, b);
            return;
        }
        // Whole numbers of an integer cell go into an RK record, which readers hand back as
        // integers; it holds 30-bit signed values.
        if (c.cell->kind == CellKind::Integer && v >= -536870912.0 && v <= 536870911.0 && v == std::floor(v)) {
            const auto i = static_cast<std::int32_t>(v);
            b.u32((static_cast<std::uint32_t>(i) << 2) | 0x2u);
            out.record(rRK, b);
            return;
        }
        b.f64(v);
        out.record(rNUMBER, b);
    }

    // ---- the OLE2 container ----

    void save(const Bytes& stream) {
        static std::once_flag once;
        std::call_once(once, [] { gsf_init(); });
        // Written into the file the save staged, not through libgsf's own file by name, which
        // it would write under a hidden name of its own and rename: a name no interrupt of
        // the save could remove.
        std::FILE* file = std::fopen(file_.c_str(), "wb");
        if (!file) throw WriteError(path_, std::strerror(errno));
        GsfOutput* sink = gsf_output_stdio_new_FILE(file_.c_str(), file, FALSE);
        if (!sink) {
            std::fclose(file);
            throw WriteError(path_, "the file could not be created");
        }
        GsfOutfile* ole = gsf_outfile_msole_new(sink);
        g_object_unref(sink);
        if (!ole) throw WriteError(path_, "the OLE2 container could not be started");
        GsfOutput* child = gsf_outfile_new_child(ole, "Workbook", FALSE);
        std::string failure;
        if (!child) {
            failure = "the Workbook stream could not be added";
        } else {
            if (!gsf_output_write(child, stream.size(), stream.data())) failure = errorOf(child, "writing failed");
            if (!gsf_output_close(child) && failure.empty()) failure = errorOf(child, "closing the stream failed");
            g_object_unref(child);
        }
        if (!gsf_output_close(GSF_OUTPUT(ole)) && failure.empty()) failure = errorOf(GSF_OUTPUT(ole), "closing the file failed");
        g_object_unref(ole);
        if (!failure.empty()) throw WriteError(path_, failure);
    }

    static std::string errorOf(GsfOutput* out, const char* fallback) {
        const GError* e = gsf_output_error(out);
        return e && e->message ? e->message : fallback;
    }

    const Workbook& book_;
    const std::string& path_;
    const std::string& file_;
    std::vector<std::string>& log_;
    const Sheet emptySheet_{"Sheet1"};
    std::vector<SheetPlan> plans_;
    FormatTable formats_;
    Palette palette_;
    std::vector<Font> fonts_{Font{}};
    std::vector<std::string> numberFormats_;
    std::vector<Bytes> xfs_;
    std::vector<BiffString> sst_;
    std::map<std::string, std::uint32_t> sstIndex_;
    std::uint32_t sstTotal_ = 0;
};

}  // namespace

}  // namespace kestrum::output

void kestrumWriteXls(const kestrum::output::Workbook& book, const std::string& path, const std::string& file,
                     std::vector<std::string>& log) {
    kestrum::output::XlsWriter(book, path, file, log).write();
}
