// Text helpers the CSV and Excel readers and the label file share: loading a file's bytes,
// turning them into UTF-8 (byte-order mark, else UTF-8 when valid, else Windows-1252), trimming
// blanks, and the one locale-independent number parser every reader converts a value with.
// No run state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrum::input {

/// The value a field or cell gets when it holds no number; the case checks report it.
inline constexpr double MissingNumber = -99.0;

/// Throws ReadError when path names a folder ("<path> is a folder, not a data file") or anything
/// else that is not a regular file ("<path> is not a regular file"): a FIFO without a writer
/// would block an open for ever, and a device such as /dev/zero would never end. Asks the file
/// system only, so it is safe before any open; a path that does not exist passes, for the
/// reader to say why it cannot be opened.
void refuseUnlessRegularFile(const std::string& path);

/// True when path is a regular file (or a link to one); asks the file system only.
bool isRegularFile(const std::string& path);

/// Finds the first line longer than a limit in text fed piece by piece, as a file is read: CR,
/// LF and CR LF end lines (a CR LF split between two pieces counts once), lines are counted
/// from 1, and a line's length leaves out its line end.
class LongLineFinder {
public:
    explicit LongLineFinder(std::size_t longest) : longest_(longest) {}
    /// Feeds the next bytes; true once a line longer than the limit has been seen (line() is
    /// then its number, and feeding more changes nothing).
    bool feed(std::string_view bytes);
    std::uint64_t line() const { return line_; }
    /// The lines of the text fed so far, a last line without a line end included (0 for no
    /// text); what the splitter would number them. Meaningful while nothing too long was found.
    std::uint64_t lines() const { return length_ > 0 ? line_ : line_ - 1; }

private:
    std::size_t longest_;
    std::uint64_t line_ = 1;
    std::size_t length_ = 0;  // of the current line so far
    bool afterCr_ = false;    // the last byte fed was a CR
    bool found_ = false;
};

/// "line N of the file is longer than ..." for a file whose line N is longer than longest bytes.
std::string lineTooLongReason(std::uint64_t line, std::size_t longest);

/// All bytes of the file. Throws ReadError naming the file when it cannot be opened or read,
/// or is not a regular file (refuseUnlessRegularFile).
std::string loadFileBytes(const std::string& path);

/// Frees what a ByteBuffer took: a mapping of its own (mapped bytes from base) or an array.
struct ByteBufferRelease {
    void* base = nullptr;
    std::size_t mapped = 0;
    void operator()(char* data) const;
};

/// Bytes not set to zero first, for a file read whole: the reading writes each of them, and
/// zeroing them before would touch every page once more. A large buffer is a mapping of its own,
/// whose pages can be given back as the reading passes them.
class ByteBuffer {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(std::size_t size);
    char* data() { return data_.get(); }
    const char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {data_.get(), size_}; }
    /// Gives the memory of the bytes before offset back to the system, in the whole huge pages
    /// that lie before it, for a reader that has passed them for good; a buffer on the heap
    /// (below HugePagesFrom) keeps its bytes. The bytes given back stay out of reach: reading
    /// one of them ends the program, where a page given back plainly would read as zeros.
    void giveBackBefore(std::size_t offset) {
        if (offset >= nextGiveBack_) giveBackPages(offset);
    }

private:
    void giveBackPages(std::size_t offset);

    std::unique_ptr<char[], ByteBufferRelease> data_;
    std::size_t size_ = 0;
    // The bytes before givenBack_ are given back; nothing is before nextGiveBack_ can be.
    std::size_t givenBack_ = 0;
    std::size_t nextGiveBack_ = static_cast<std::size_t>(-1);
};

/// The bytes of a file. A regular file is read whole into a buffer of its size, so that a file
/// another program shortens meanwhile gives a short read, not a crash (as a mapping would); such
/// a file is read again as loadFileBytes reads it. Anything that is not a regular file is
/// refused before it is opened (refuseUnlessRegularFile).
class FileBytes {
public:
    FileBytes() = default;
    /// The bytes of the file at path. Throws ReadError naming the file like loadFileBytes. With
    /// longestLine, a file not marked as UTF-16 is refused (lineTooLongReason) as soon as its
    /// reading meets a line longer than that, so a file of one endless line costs neither the
    /// memory nor the time of reading it whole. onPiece, when given, is called after each piece
    /// of a megabyte read that way.
    static FileBytes ofFile(const std::string& path, std::size_t longestLine = 0,
                            const std::function<void()>& onPiece = {});
    /// Bytes already in memory.
    static FileBytes held(std::string bytes);
    std::string_view view() const { return read_.empty() ? buffer_.view() : std::string_view(read_); }
    /// ByteBuffer::giveBackBefore for the bytes of a file read whole; held bytes are kept.
    void giveBackBefore(std::size_t offset) {
        if (read_.empty()) buffer_.giveBackBefore(offset);
    }

private:
    ByteBuffer buffer_;
    std::string read_;
};

/// A file's bytes as UTF-8 text, decoded as toUtf8Text decodes them; bytes that are UTF-8
/// already (no byte-order mark, or the UTF-8 one) are kept as they are, not copied.
class FileText {
public:
    FileText() = default;
    explicit FileText(FileBytes bytes);
    std::string_view view() const { return decoded_ ? std::string_view(*decoded_) : bytes_.view().substr(skipped_); }
    std::size_t size() const { return view().size(); }
    /// Gives back the memory of the text before offset (of the view), as FileBytes does, where
    /// the text is the file's bytes; a decoded copy is kept whole. Nothing may read the text
    /// before offset afterwards.
    void giveBackBefore(std::size_t offset) {
        if (!decoded_) bytes_.giveBackBefore(skipped_ + offset);
    }

private:
    FileBytes bytes_;
    std::optional<std::string> decoded_;
    std::size_t skipped_ = 0;  // the UTF-8 byte-order mark, left out of the view
};

/// Where a text read piece by piece comes from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    /// Up to room of the next bytes into `into`; 0 at the end. Throws ReadError.
    virtual std::size_t read(char* into, std::size_t room) = 0;
};

/// A file's bytes from its start up to a size, read with read(2). A file another program
/// shortens meanwhile is a ReadError when its end comes early: its last cases would otherwise
/// be left out with no word (a mapping would end the program instead).
class FileByteSource : public ByteSource {
public:
    /// The first size bytes of the file at path; nothing when it cannot be opened.
    static std::unique_ptr<FileByteSource> open(const std::string& path, std::uint64_t size);
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;
    std::size_t read(char* into, std::size_t room) override;

private:
    FileByteSource(int fd, std::string path, std::uint64_t size);

    std::string path_;
    int fd_ = -1;
    std::uint64_t left_;
};

/// Bytes in memory, at most `largest` of them a read, so that a test can put the ends of the
/// pieces wherever it likes.
class HeldByteSource : public ByteSource {
public:
    explicit HeldByteSource(std::string_view bytes, std::size_t largest = static_cast<std::size_t>(-1))
        : bytes_(bytes), largest_(largest) {}
    std::size_t read(char* into, std::size_t room) override;

private:
    std::string_view bytes_;
    std::size_t largest_;
};

/// A text read in pieces into one buffer that is used again, for a reader that passes over each
/// record once: the file is never in memory whole, and the buffer's pages stay warm. The window
/// is the text read so far up to its last line end (all of it once the text has ended), so that
/// a line never stops at its end while more text follows; a record that runs past the window
/// (a quoted field over several lines) is carried to the front by advance, which grows the
/// buffer when the record fills it.
class TextWindow {
public:
    /// capacity: the buffer's first size; skip: bytes at the start of the text left out (a
    /// byte-order mark).
    TextWindow(ByteSource& source, std::size_t capacity, std::size_t skip = 0);
    std::string_view view() const { return {buffer_.data(), cut_}; }
    /// True when the window holds the text to its end.
    bool atEnd() const { return ended_; }
    /// Drops the window's text before keep and reads on, until the window holds more than the
    /// text from keep it held (or the text has ended); the new window starts with that text.
    void advance(std::size_t keep);

private:
    /// Reads into the free room until the window has grown past the given size, or the end.
    void fill(std::size_t windowBefore);

    ByteSource& source_;
    std::vector<char> buffer_;
    std::size_t filled_ = 0;  // bytes read into the buffer, from its front
    std::size_t cut_ = 0;     // the window's end
    bool ended_ = false;
};

/// Judges text fed piece by piece as isValidUtf8 judges it whole: a character split between
/// two pieces is put together first.
class Utf8Checker {
public:
    void feed(std::string_view bytes);
    /// True when everything fed, as one text, is well-formed UTF-8.
    bool valid() const { return !bad_ && held_ == 0; }
    /// True once the bytes fed cannot be the start of well-formed UTF-8, whatever follows.
    bool failed() const { return bad_; }

private:
    char pending_[4] = {};
    std::size_t held_ = 0;  // the first bytes of a character the last piece ended in
    bool bad_ = false;
};

/// True when text is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view text);

/// The text of a file's bytes as UTF-8: a byte-order mark selects UTF-8 or UTF-16 (little or
/// big endian); without one the bytes are taken as UTF-8 when valid, else as Windows-1252, the
/// code page survey files written on Windows come in. Broken UTF-16 becomes U+FFFD.
std::string toUtf8Text(std::string bytes);

/// The number a field holds, or nothing. Accepts exactly plain decimal numbers: an
/// optional sign, digits with at most one decimal mark, an optional exponent ("1.5", "-3",
/// "1e3", ".5", "5."); surrounding blanks are ignored. "NA", "nan", "inf", hexadecimal,
/// thousands separators and empty text are not numbers. A number beyond the double range is
/// infinite (0 when too small), so the checks refuse it as written, not as a missing value.
/// With acceptDecimalComma a "," may stand for the decimal point (";" and tab files).
std::optional<double> tryParseNumber(std::string_view text, bool acceptDecimalComma = false);

/// The powers of ten a double holds exactly.
inline constexpr double ExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

/// tryParseNumber for the text its plain forms leave: blanks, signs, exponents, long numbers.
std::optional<double> parseNumberFully(std::string_view text, bool acceptDecimalComma);

[[gnu::always_inline]] inline std::optional<double> tryParseNumber(std::string_view text, bool acceptDecimalComma) {
    // Inline, as the readers call it for nearly every field: most fields are whole numbers or
    // short decimals written plainly. Up to 15 digits they are exact in a double, and so is a
    // power of ten up to 1e22, so one division rounds correctly and gives the value the full
    // conversion gives (a minus zero included).
    const char* const b = text.data();
    const char* const e = b + text.size();
    // An empty field (a child alive has no age at death) is the commonest field that is none.
    if (b == e) return std::nullopt;
    {
        const char* const digits = b + (*b == '-' ? 1 : 0);
        if (digits != e && e - digits <= 16) {
            std::uint64_t value = 0;
            const char* p = digits;
            const auto addDigits = [&]() __attribute__((always_inline)) {
                for (; p != e; ++p) {
                    const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
                    if (digit > 9) break;
                    value = value * 10 + digit;
                }
            };
            addDigits();
            if (p == e) {
                if (e - digits <= 15) return digits != b ? -static_cast<double>(value) : static_cast<double>(value);
            } else if (*p == '.' || (acceptDecimalComma && *p == ',')) {
                const char* const mark = p++;
                addDigits();
                // The digits without the mark: at least one, at most 15.
                if (p == e && e - digits >= 2) {
                    double number = static_cast<double>(value);
                    if (e - mark > 1) number /= ExactPowersOfTen[e - mark - 1];
                    return digits != b ? -number : number;
                }
            }
        }
    }
    return parseNumberFully(text, acceptDecimalComma);
}

/// tryParseNumber, with MissingNumber for text that is not a number.
[[gnu::always_inline]] inline double parseNumber(std::string_view text, bool acceptDecimalComma = false) {
    return tryParseNumber(text, acceptDecimalComma).value_or(MissingNumber);
}

}  // namespace kestrum::input
