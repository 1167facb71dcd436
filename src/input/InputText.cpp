// Loading, decoding and number parsing shared by the CSV and Excel readers and the label file.
// Numbers never go through the C library's locale-dependent strtod: std::from_chars after a
// strict check of the form, so "nan", "inf" and hexadecimal text stay missing values.
#include "InputText.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <optional>
#include <utility>

#include "core/HugePages.h"
#include "core/Text.h"
#include "CasePipeline.h"

namespace kestrum::input {

namespace {

std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[2 * i]);
        const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
        return bigEndian ? (char32_t{a} << 8) | b : (char32_t{b} << 8) | a;
    };
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char32_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        appendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? char32_t{0xFFFD} : u);
    }
    if (bytes.size() % 2 != 0) appendUtf8(out, 0xFFFD);
    return out;
}

std::string cp1252ToUtf8(std::string_view bytes) {
    // 0x80..0x9F of Windows-1252; the five unassigned codes keep their C1 code point, as
    // Windows itself converts them.
    static constexpr char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out += ch;
        else if (b < 0xA0)
            appendUtf8(out, high[b - 0x80]);
        else
            appendUtf8(out, b);
    }
    return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void refuseUnlessRegularFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) throw ReadError::folder(path);
    if (!S_ISREG(st.st_mode)) throw ReadError::notRegularFile(path);
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string loadFileBytes(const std::string& path) {
    // A folder opens like a file here, and its seek size is no size at all.
    refuseUnlessRegularFile(path);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ReadError(path, std::string("cannot open the file (") + std::strerror(errno) + ")");
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) throw ReadError(path, "cannot read the file");
    in.seekg(0, std::ios::beg);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (size > 0 && !in.read(bytes.data(), size)) throw ReadError(path, "cannot read the file");
    return bytes;
}

ByteBuffer::ByteBuffer(std::size_t size) : size_(size) {
    if (size < HugePagesFrom) {
        data_ = std::unique_ptr<char[], ByteBufferRelease>(new char[size]);
        return;
    }
    // A mapping of its own, aligned to a huge page, so that its pages are given back by whole
    // huge pages (giveBackPages).
    const std::size_t mapped = size + HugePageBytes;
    void* base = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::bad_alloc();
    const auto at = (reinterpret_cast<std::uintptr_t>(base) + HugePageBytes - 1) & ~(std::uintptr_t{HugePageBytes} - 1);
    char* data = reinterpret_cast<char*>(at);
    data_ = std::unique_ptr<char[], ByteBufferRelease>(data, ByteBufferRelease{base, mapped});
    nextGiveBack_ = HugePageBytes;
}

void ByteBuffer::giveBackPages(std::size_t offset) {
    // The buffer starts on a huge page: whole ones are given back, none is split.
    const std::size_t end = std::min(offset, size_) & ~(HugePageBytes - 1);
    if (!data_ || end <= givenBack_) return;
    // A fresh mapping without access in their place frees the pages and keeps the addresses
    // reserved, so that no later mapping can put other bytes where the text was.
    void* const at = data_.get() + givenBack_;
    if (::mmap(at, end - givenBack_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0) ==
        MAP_FAILED) {
        // The bytes then simply stay until the buffer goes.
        nextGiveBack_ = static_cast<std::size_t>(-1);
        return;
    }
    givenBack_ = end;
    nextGiveBack_ = end + HugePageBytes;
}

void ByteBufferRelease::operator()(char* data) const {
    if (mapped > 0)
        ::munmap(base, mapped);
    else
        delete[] data;
}

FileBytes FileBytes::held(std::string bytes) {
    FileBytes held;
    held.read_ = std::move(bytes);
    return held;
}

bool LongLineFinder::feed(std::string_view bytes) {
    // memchr finds the line ends; the next CR and the next LF are each looked for once and
    // kept until passed, so that a file of lone CRs costs no more than one of LFs.
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    const char* nextCr = nullptr;
    const char* nextLf = nullptr;
    const auto find = [&](const char*& cached, char c) {
        if (cached == nullptr || (cached < p && cached != end)) {
            const void* hit = std::memchr(p, c, static_cast<std::size_t>(end - p));
            cached = hit ? static_cast<const char*>(hit) : end;
        }
        return cached;
    };
    while (!found_ && p < end) {
        if (afterCr_) {
            afterCr_ = false;
            if (*p == '\n') {
                ++p;
                continue;
            }
        }
        const char* cr = find(nextCr, '\r');
        const char* lf = find(nextLf, '\n');
        const char* lineEnd = cr < lf ? cr : lf;
        length_ += static_cast<std::size_t>(lineEnd - p);
        if (length_ > longest_) {
            found_ = true;
            break;
        }
        if (lineEnd == end) break;
        ++line_;
        length_ = 0;
        afterCr_ = *lineEnd == '\r';
        p = lineEnd + 1;
    }
    return found_;
}

std::string lineTooLongReason(std::uint64_t line, std::size_t longest) {
    return "line " + std::to_string(line) + " of the file is longer than " + std::to_string(longest >> 20) + " MB (" +
           std::to_string(longest) + " bytes), the longest line a text data file may have";
}

FileBytes FileBytes::ofFile(const std::string& path, std::size_t longestLine, const std::function<void()>& onPiece) {
    FileBytes file;
    refuseUnlessRegularFile(path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    bool done = false;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        ByteBuffer buffer(static_cast<std::size_t>(st.st_size));
        // Read in pieces when lines are looked at, so that a line past the limit stops the read
        // with no more than the limit of it in memory. UTF-16 is looked at once decoded: its
        // bytes hold line-end bytes inside other characters.
        constexpr std::size_t piece = std::size_t{1} << 20;
        std::optional<LongLineFinder> lines;
        if (longestLine > 0) lines.emplace(longestLine);
        std::size_t got = 0;
        while (got < buffer.size()) {
            const std::size_t want = lines ? std::min(piece, buffer.size() - got) : buffer.size() - got;
            const ssize_t n = ::read(fd, buffer.data() + got, want);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (lines && got == 0 && n >= 2) {
                const std::string_view mark(buffer.data(), 2);
                if (mark == "\xFF\xFE" || mark == "\xFE\xFF") lines.reset();
            }
            if (lines && lines->feed(std::string_view(buffer.data() + got, static_cast<std::size_t>(n)))) {
                ::close(fd);
                throw ReadError(path, lineTooLongReason(lines->line(), longestLine));
            }
            got += static_cast<std::size_t>(n);
            if (onPiece) onPiece();
        }
        // A file that changed size while it was read is read again the plain way, which
        // reports what it finds.
        if (got == buffer.size()) {
            file.buffer_ = std::move(buffer);
            done = true;
        }
    }
    if (fd >= 0) ::close(fd);
    if (!done) file.read_ = loadFileBytes(path);
    return file;
}

std::unique_ptr<FileByteSource> FileByteSource::open(const std::string& path, std::uint64_t size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::unique_ptr<FileByteSource>(new FileByteSource(fd, path, size));
}

FileByteSource::FileByteSource(int fd, std::string path, std::uint64_t size)
    : path_(std::move(path)), fd_(fd), left_(size) {
    // The pieces are read in order: the kernel may read ahead of them.
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

FileByteSource::~FileByteSource() { ::close(fd_); }

std::size_t FileByteSource::read(char* into, std::size_t room) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(room, left_));
    if (want == 0) return 0;
    for (;;) {
        const ssize_t n = ::read(fd_, into, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ReadError(path_, "cannot read the file");
        if (n == 0)
            throw ReadError(path_, "the file became shorter while it was read (another program changed it); "
                                   "read it again once nothing writes to it");
        left_ -= static_cast<std::uint64_t>(n);
        return static_cast<std::size_t>(n);
    }
}

std::size_t HeldByteSource::read(char* into, std::size_t room) {
    const std::size_t n = std::min({room, largest_, bytes_.size()});
    std::memcpy(into, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
}

TextWindow::TextWindow(ByteSource& source, std::size_t capacity, std::size_t skip)
    : source_(source), buffer_(std::max<std::size_t>(capacity, 16)) {
    while (filled_ < skip) {
        const std::size_t n = source_.read(buffer_.data() + filled_, skip - filled_);
        if (n == 0) break;
        filled_ += n;
    }
    filled_ = 0;
    fill(0);
}

void TextWindow::fill(std::size_t windowBefore) {
    while (!ended_ && cut_ <= windowBefore) {
        // A record longer than half the buffer makes it grow, so that each read still brings
        // in as much again as is carried.
        if (filled_ > buffer_.size() / 2) buffer_.resize(2 * buffer_.size());
        const std::size_t from = filled_;
        const std::size_t n = source_.read(buffer_.data() + from, buffer_.size() - from);
        if (n == 0) {
            ended_ = true;
            cut_ = filled_;
            return;
        }
        filled_ += n;
        const char* const base = buffer_.data();
        if (const void* lf = ::memrchr(base + from, '\n', n)) {
            cut_ = static_cast<std::size_t>(static_cast<const char*>(lf) - base) + 1;
            continue;
        }
        // A CR ends a line once the byte after it is known not to be an LF (none was read).
        const std::size_t start = std::max(cut_, from > 0 ? from - 1 : 0);
        if (filled_ - 1 > start)
            if (const void* cr = ::memrchr(base + start, '\r', filled_ - 1 - start))
                cut_ = static_cast<std::size_t>(static_cast<const char*>(cr) - base) + 1;
    }
}

void TextWindow::advance(std::size_t keep) {
    keep = std::min(keep, cut_);
    std::memmove(buffer_.data(), buffer_.data() + keep, filled_ - keep);
    filled_ -= keep;
    cut_ -= keep;
    fill(cut_);
}

namespace {

/// The bytes of the UTF-8 character a byte starts (1 for a byte that starts none).
std::size_t utf8Length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

}  // namespace

void Utf8Checker::feed(std::string_view bytes) {
    if (bad_) return;
    if (held_ > 0) {
        const std::size_t length = utf8Length(static_cast<unsigned char>(pending_[0]));
        const std::size_t taken = std::min(length - held_, bytes.size());
        std::memcpy(pending_ + held_, bytes.data(), taken);
        held_ += taken;
        bytes.remove_prefix(taken);
        if (held_ < length) return;
        held_ = 0;
        if (!isValidUtf8(std::string_view(pending_, length))) {
            bad_ = true;
            return;
        }
    }
    // A character the piece ends inside is held until the next piece completes it.
    std::size_t whole = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto b = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((b & 0xC0) == 0x80) continue;
        if (utf8Length(b) > back) whole = bytes.size() - back;
        break;
    }
    if (!isValidUtf8(bytes.substr(0, whole))) {
        bad_ = true;
        return;
    }
    held_ = bytes.size() - whole;
    std::memcpy(pending_, bytes.data() + whole, held_);
}

bool isValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        // Survey files are nearly all ASCII: eight bytes at a time while no byte has its top bit.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if (word & 0x8080808080808080u) break;
            p += 8;
        }
        if (p == end) break;
        const unsigned char b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        int more;
        char32_t cp;
        if (b >= 0xC2 && b <= 0xDF) {
            more = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            more = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            more = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (end - p <= more) return false;
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if ((more == 2 && cp < 0x800) || (more == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += more + 1;
    }
    return true;
}

namespace {

/// The UTF-8 text of bytes, or nothing when the bytes are that text already.
std::optional<std::string> decodedText(std::string_view bytes) {
    auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    if (starts("\xEF\xBB\xBF")) return std::string(bytes.substr(3));
    if (starts("\xFF\xFE")) return utf16ToUtf8(bytes.substr(2), false);
    if (starts("\xFE\xFF")) return utf16ToUtf8(bytes.substr(2), true);
    if (isValidUtf8(bytes)) return std::nullopt;
    return cp1252ToUtf8(bytes);
}

}  // namespace

std::string toUtf8Text(std::string bytes) {
    std::optional<std::string> decoded = decodedText(bytes);
    return decoded ? std::move(*decoded) : std::move(bytes);
}

FileText::FileText(FileBytes bytes) : bytes_(std::move(bytes)) {
    // UTF-8 after its byte-order mark is the text already: the mark is left out of the view.
    if (bytes_.view().substr(0, 3) == "\xEF\xBB\xBF") {
        skipped_ = 3;
        return;
    }
    decoded_ = decodedText(bytes_.view());
    // The bytes are not needed beside their decoded copy.
    if (decoded_) bytes_ = FileBytes();
}

std::optional<double> parseNumberFully(std::string_view text, bool acceptDecimalComma) {
    const char* b = text.data();
    const char* e = b + text.size();
    // One look at the characters checks the form and gathers the digits; no copy
    // unless the number needs the full conversion.
    while (b < e && static_cast<unsigned char>(*b) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(e[-1]) <= 32) --e;
    // The longest text taken, as the copy of the full conversion below has room for.
    constexpr std::ptrdiff_t Longest = 127;
    if (b == e || e - b > Longest) return std::nullopt;
    const char* p = b;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    // Digits past 19 may wrap the sum; such a number takes the full conversion anyway.
    std::uint64_t digitsValue = 0;
    std::size_t wholeDigits = 0, fractionDigits = 0;
    const auto addDigits = [&]() __attribute__((always_inline)) {
        const char* const from = p;
        for (; p < e; ++p) {
            const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
            if (digit > 9) break;
            digitsValue = digitsValue * 10 + digit;
        }
        return static_cast<std::size_t>(p - from);
    };
    wholeDigits = addDigits();
    const char* mark = nullptr;
    if (p < e && (*p == '.' || (acceptDecimalComma && *p == ','))) {
        mark = p++;
        fractionDigits = addDigits();
    }
    if (wholeDigits + fractionDigits == 0) return std::nullopt;
    const char* exponent = nullptr;
    if (p < e && (*p == 'e' || *p == 'E')) {
        exponent = p++;
        if (p < e && (*p == '+' || *p == '-')) ++p;
        const char* expDigits = p;
        while (p < e && isDigit(*p)) ++p;
        if (p == expDigits) return std::nullopt;
    }
    if (p != e) return std::nullopt;
    // Survey values are whole numbers and short decimals: up to 2^53 the digits are exact in a
    // double, and so is a power of ten up to 1e22, so one division rounds correctly and gives
    // the value the full conversion gives (a minus zero included).
    if (!exponent && wholeDigits + fractionDigits <= 19 && digitsValue <= (std::uint64_t{1} << 53)) {
        double value = static_cast<double>(digitsValue);
        if (fractionDigits > 0) value /= ExactPowersOfTen[fractionDigits];
        return negative ? -value : value;
    }
    // The full conversion, on a copy with the sign and decimal mark std::from_chars takes.
    char buf[Longest + 2];
    std::size_t n = 0;
    if (negative) buf[n++] = '-';
    for (const char* c = *b == '+' || *b == '-' ? b + 1 : b; c < e; ++c) buf[n++] = c == mark ? '.' : (c == exponent ? 'e' : *c);
    double value = 0;
    const auto [end, ec] = std::from_chars(buf, buf + n, value);
    if (ec == std::errc::result_out_of_range && end == buf + n) {
        // A number past the range of a double is still a number the file holds: it reads as
        // infinite (or 0 when too small), so the checks refuse it as a value, not as missing.
        buf[n] = '\0';
        return std::strtod(buf, nullptr);
    }
    if (ec != std::errc() || end != buf + n || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace kestrum::input
