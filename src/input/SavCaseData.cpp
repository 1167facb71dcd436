// The layout walk of a system file: the 176-byte header, the dictionary records up to the
// termination record (999), then the case data, where every case is the same number of 8-byte
// units (one per variable record, continuation records of long strings included). The layout is
// the one the SPSS system-file format has kept since its first release, as PSPP's
// documentation of the format sets it out.
#include "SavCaseData.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <limits>
#include <string_view>

#include "SpssReader.h"

namespace kestrum::input {

namespace {

/// The file's bytes in order, from memory or from the file. A file is read in large pieces:
/// compressed data are walked 8 bytes at a time, and each seek of a stream would drop its buffer.
class ByteStream {
public:
    explicit ByteStream(const SpssSource& source) {
        if (source.bytes) {
            memory_ = source.bytes.get();
            size_ = memory_->size();
            return;
        }
        file_.open(source.name, std::ios::binary);
        if (!file_) return;
        file_.seekg(0, std::ios::end);
        const std::streamoff end = file_.tellg();
        file_.seekg(0, std::ios::beg);
        if (end > 0) size_ = static_cast<std::uint64_t>(end);
    }
    std::uint64_t size() const { return size_; }
    std::uint64_t position() const { return pos_; }
    std::uint64_t left() const { return pos_ < size_ ? size_ - pos_ : 0; }

    /// Up to n bytes into out; the number read.
    std::size_t read(char* out, std::size_t n) {
        std::size_t done = 0;
        while (done < n && left() > 0) {
            const std::string_view here = at();
            if (here.empty()) break;
            const std::size_t take = std::min(n - done, here.size());
            std::memcpy(out + done, here.data(), take);
            done += take;
            pos_ += take;
        }
        return done;
    }
    /// False when fewer than n bytes are left; nothing is skipped then.
    bool skip(std::uint64_t n) {
        if (n > left()) return false;
        pos_ += n;
        return true;
    }

private:
    /// The bytes from the position on that are at hand (none past the end or a failed read).
    std::string_view at() {
        if (memory_) return std::string_view(*memory_).substr(static_cast<std::size_t>(pos_));
        if (pos_ < bufferAt_ || pos_ >= bufferAt_ + buffer_.size()) {
            buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left(), 1 << 16)));
            file_.clear();
            file_.seekg(static_cast<std::streamoff>(pos_), std::ios::beg);
            file_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
            buffer_.resize(static_cast<std::size_t>(file_.gcount()));
            bufferAt_ = pos_;
        }
        return std::string_view(buffer_).substr(static_cast<std::size_t>(pos_ - bufferAt_));
    }

    const std::string* memory_ = nullptr;
    std::ifstream file_;
    std::string buffer_;
    std::uint64_t bufferAt_ = 0;
    std::uint64_t size_ = 0, pos_ = 0;
};

/// Integers in the byte order the header's layout code shows.
class Fields {
public:
    explicit Fields(ByteStream& in) : in_(in) {}
    void setSwapped(bool swapped) { swapped_ = swapped; }
    std::optional<std::int32_t> int32() {
        unsigned char b[4];
        if (in_.read(reinterpret_cast<char*>(b), 4) != 4) return std::nullopt;
        return static_cast<std::int32_t>(swapped_ ? std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3]
                                                  : std::uint32_t{b[3]} << 24 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[1]} << 8 | b[0]);
    }
    std::optional<std::int64_t> int64() {
        const auto a = int32(), b = int32();
        if (!a || !b) return std::nullopt;
        const auto lo = static_cast<std::uint32_t>(swapped_ ? *b : *a), hi = static_cast<std::uint32_t>(swapped_ ? *a : *b);
        return static_cast<std::int64_t>(std::uint64_t{hi} << 32 | lo);
    }

private:
    ByteStream& in_;
    bool swapped_ = false;
};

constexpr std::int32_t NoCompression = 0, BytecodeCompression = 1, ZlibCompression = 2;

struct Layout {
    std::int32_t compression = 0;
    std::uint64_t caseUnits = 0;  // 8-byte units per case
};

/// Reads the header and the dictionary; the stream is then at the first byte of the case data.
/// Nothing for a layout this walk does not know.
std::optional<Layout> readLayout(ByteStream& in, Fields& f) {
    char head[64];
    if (in.read(head, sizeof head) != sizeof head) return std::nullopt;
    if (std::memcmp(head, "$FL2", 4) != 0 && std::memcmp(head, "$FL3", 4) != 0) return std::nullopt;
    const auto layoutCode = f.int32();
    if (!layoutCode) return std::nullopt;
    if (*layoutCode != 2 && *layoutCode != 3) {
        const auto u = static_cast<std::uint32_t>(*layoutCode);
        const std::uint32_t swapped = (u >> 24) | ((u >> 8) & 0xFF00u) | ((u << 8) & 0xFF0000u) | (u << 24);
        if (swapped != 2 && swapped != 3) return std::nullopt;
        f.setSwapped(true);
    }
    Layout layout;
    const auto nominalCaseSize = f.int32();
    const auto compression = f.int32();
    if (!nominalCaseSize || !compression) return std::nullopt;
    layout.compression = *compression;
    if (!in.skip(176 - in.position())) return std::nullopt;

    for (;;) {
        const auto type = f.int32();
        if (!type) return std::nullopt;
        switch (*type) {
            case 2: {  // a variable, or an 8-byte continuation of a long string
                const auto width = f.int32(), hasLabel = f.int32(), missing = f.int32();
                if (!width || !hasLabel || !missing || !in.skip(4 + 4 + 8)) return std::nullopt;
                if (*hasLabel != 0) {
                    const auto length = f.int32();
                    if (!length || *length < 0 || !in.skip((static_cast<std::uint64_t>(*length) + 3) / 4 * 4)) return std::nullopt;
                }
                const std::int64_t values = *missing < 0 ? -std::int64_t{*missing} : *missing;
                if (!in.skip(static_cast<std::uint64_t>(values) * 8)) return std::nullopt;
                ++layout.caseUnits;
                break;
            }
            case 3: {  // value labels, always followed by the record of their variables (4)
                const auto count = f.int32();
                if (!count || *count < 0) return std::nullopt;
                for (std::int32_t i = 0; i < *count; ++i) {
                    unsigned char length = 0;
                    if (!in.skip(8) || in.read(reinterpret_cast<char*>(&length), 1) != 1) return std::nullopt;
                    if (!in.skip((std::uint64_t{length} + 8) / 8 * 8 - 1)) return std::nullopt;
                }
                const auto four = f.int32(), variables = f.int32();
                if (!four || *four != 4 || !variables || *variables < 0 ||
                    !in.skip(static_cast<std::uint64_t>(*variables) * 4))
                    return std::nullopt;
                break;
            }
            case 6: {  // document lines of 80 bytes
                const auto lines = f.int32();
                if (!lines || *lines < 0 || !in.skip(static_cast<std::uint64_t>(*lines) * 80)) return std::nullopt;
                break;
            }
            case 7: {  // extension: subtype, element size, element count
                const auto subtype = f.int32(), size = f.int32(), count = f.int32();
                if (!subtype || !size || !count || *size < 0 || *count < 0 ||
                    !in.skip(static_cast<std::uint64_t>(*size) * static_cast<std::uint64_t>(*count)))
                    return std::nullopt;
                break;
            }
            case 999:
                if (!f.int32() || layout.caseUnits == 0) return std::nullopt;
                return layout;
            default: return std::nullopt;
        }
    }
}

SavDataCut cutInside(std::uint64_t units, std::uint64_t caseUnits) {
    const std::uint64_t whole = units / caseUnits;
    const long cases = whole > static_cast<std::uint64_t>(std::numeric_limits<long>::max() - 1)
                           ? std::numeric_limits<long>::max() - 1
                           : static_cast<long>(whole);
    return {cases, "inside case " + std::to_string(cases + 1)};
}

SavDataCut cutBlock(std::uint64_t units, std::uint64_t caseUnits) {
    SavDataCut cut = cutInside(units, caseUnits);
    cut.where = "inside a compressed block, after " + std::to_string(cut.wholeCases) + " whole cases";
    return cut;
}

std::optional<SavDataCut> bytecodeCut(ByteStream& in, std::uint64_t caseUnits) {
    // Codes of the bytecode: 0 fills a block, 1..251 a small whole number, 252 the end of the
    // data, 253 a value whose 8 raw bytes follow the block, 254 blanks, 255 system-missing.
    std::uint64_t units = 0;
    for (;;) {
        std::array<unsigned char, 8> block{};
        const std::size_t got = in.read(reinterpret_cast<char*>(block.data()), block.size());
        if (got == 0) break;
        if (got < block.size()) return cutBlock(units, caseUnits);
        for (unsigned char code : block) {
            if (code == 0) continue;
            if (code == 252) return units % caseUnits == 0 ? std::nullopt : std::optional(cutInside(units, caseUnits));
            if (code == 253 && !in.skip(8)) return cutBlock(units, caseUnits);
            ++units;
        }
    }
    if (units % caseUnits != 0) return cutInside(units, caseUnits);
    return std::nullopt;
}

}  // namespace

std::optional<SavDataCut> savDataCut(const SpssSource& source) {
    ByteStream in(source);
    Fields f(in);
    const std::optional<Layout> layout = readLayout(in, f);
    if (!layout) return std::nullopt;
    switch (layout->compression) {
        case NoCompression: {
            const std::uint64_t bytes = in.left();
            if (bytes % (layout->caseUnits * 8) == 0) return std::nullopt;
            return cutInside(bytes / 8, layout->caseUnits);
        }
        case BytecodeCompression: return bytecodeCut(in, layout->caseUnits);
        case ZlibCompression: {
            // The header of the zlib data: its own offset, then the offset and length of the index
            // of blocks, which the writer puts last.
            const auto headerAt = f.int64(), indexAt = f.int64(), indexLength = f.int64();
            if (!headerAt || !indexAt || !indexLength || *indexAt < 0 || *indexLength < 0) return std::nullopt;
            const std::uint64_t end = static_cast<std::uint64_t>(*indexAt) + static_cast<std::uint64_t>(*indexLength);
            if (end <= in.size()) return std::nullopt;
            return SavDataCut{0, "inside its compressed data"};
        }
        default: return std::nullopt;
    }
}

std::optional<long> savCasesRoom(const SpssSource& source) {
    ByteStream in(source);
    Fields f(in);
    const std::optional<Layout> layout = readLayout(in, f);
    if (!layout || layout->caseUnits == 0) return std::nullopt;
    constexpr std::uint64_t ZlibLargestRatio = 1032;
    std::uint64_t units = 0;
    switch (layout->compression) {
        case NoCompression: units = in.left() / 8; break;
        case BytecodeCompression: units = in.left(); break;
        case ZlibCompression: units = in.left() * ZlibLargestRatio; break;
        default: return std::nullopt;
    }
    return static_cast<long>(std::min<std::uint64_t>(units / layout->caseUnits, std::numeric_limits<long>::max()));
}

}  // namespace kestrum::input
