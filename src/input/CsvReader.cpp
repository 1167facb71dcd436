// The CSV reader. Our own splitter rather than a library's: a case number has to name the line
// a record starts on, and a stray quote must spoil one field, not swallow the lines after it.
// An open from the window loads the file whole, decoded to UTF-8, once: the initial pass keeps
// the text for its data pass. A run that knows its roles reads a UTF-8 file once, in pieces
// through one buffer (OnePass), so that the file is never held whole beside its records: the
// header in the initial pass, the checks of the text, the look at what each column holds and
// the cases all in the data pass; threads of their own read the file and split the records
// ahead of the cases.
#include "CsvReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/Text.h"
#include "BatchHandoff.h"
#include "InputText.h"
#include "LabelFile.h"
#include "PassCache.h"

namespace kestrum::input {

namespace {

/// The missing value of text files: no survey value is this number, and storeCaseValue turns
/// it into the missing marker.
constexpr double TextSystemMissing = -999999999.0;

/// Large texts are looked at in pieces of this size, so that the window can handle its events
/// between them.
constexpr std::size_t TextPiece = std::size_t{16} << 20;
/// The checks of the text look at it in pieces small enough to stay in the cache between them.
constexpr std::size_t CheckPiece = std::size_t{256} << 10;

/// The pieces a text is read in, and the first size of the buffer that holds a window of it:
/// small enough to stay in the cache while the records in it are split.
constexpr std::size_t StreamPiece = std::size_t{1} << 20;

ReadError notText(const std::string& name) {
    return ReadError(name, "the file is not a text file (it holds NUL bytes; a UTF-16 file needs a byte-order mark)");
}

/// The decoded text of a file's bytes; binary files and lines past MaxCsvLineBytes are refused
/// here, before any splitting, a binary file first wherever its NUL byte stands. lines, when
/// given, gets the text's lines as the splitter numbers them. onPiece, when given, is called
/// between pieces.
FileText textOf(const std::string& name, FileBytes bytes, long* lines = nullptr,
                const std::function<void()>& onPiece = {}) {
    FileText text(std::move(bytes));
    const std::string_view all = text.view();
    // One pass over the text for both checks (and the count of its lines).
    LongLineFinder finder(MaxCsvLineBytes);
    bool tooLong = false;
    for (std::size_t at = 0; at < all.size(); at += CheckPiece) {
        const std::string_view piece = all.substr(at, CheckPiece);
        if (piece.find('\0') != std::string_view::npos) throw notText(name);
        if (!tooLong) tooLong = finder.feed(piece);
        if (onPiece && (at + CheckPiece) % TextPiece == 0) onPiece();
    }
    if (tooLong) throw ReadError(name, lineTooLongReason(finder.line(), MaxCsvLineBytes));
    if (lines) *lines = static_cast<long>(finder.lines());
    return text;
}

/// A file's bytes as the CSV reader loads them: a line past MaxCsvLineBytes ends the load.
FileBytes csvFileBytes(const std::string& path) { return FileBytes::ofFile(path, MaxCsvLineBytes); }

/// What the checks of a file's text found, for a text that is read in pieces: the bytes the
/// checks read, the byte-order mark before the text, and the text's lines as the splitter
/// numbers them.
struct CheckedText {
    std::uint64_t size = 0;
    std::size_t skipped = 0;
    long lines = 0;
};

/// The checks textOf makes of a file's bytes (refusing what it refuses, for the same reason),
/// made on the file read in pieces, for a text that needs no decoding: UTF-8, with or without
/// its byte-order mark. Nothing when the text must be read whole as textOf reads it (UTF-16,
/// Windows-1252, a file that cannot be opened or changed its size while it was read), which
/// then finds what this found and says why a file cannot be read.
std::optional<CheckedText> checkFileText(const std::string& path, const std::function<void()>& onPiece = {}) {
    refuseUnlessRegularFile(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::unique_ptr<FileByteSource> file = FileByteSource::open(path, size);
    if (!file) return std::nullopt;
    std::vector<char> buffer(StreamPiece);
    // As FileBytes::ofFile and textOf judge the file: a long line is refused as soon as it is
    // read, bytes that are not text once all are read.
    LongLineFinder lines(MaxCsvLineBytes);
    Utf8Checker utf8;
    bool nul = false, marked = false;
    std::uint64_t got = 0;
    for (;;) {
        std::size_t n = 0;
        try {
            n = file->read(buffer.data(), buffer.size());
        } catch (const ReadError&) {
            return std::nullopt;
        }
        if (n == 0) break;
        const std::string_view bytes(buffer.data(), n);
        if (got == 0) {
            if (n < std::min<std::uint64_t>(size, 3)) return std::nullopt;
            if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") return std::nullopt;
            marked = bytes.substr(0, 3) == "\xEF\xBB\xBF";
        }
        if (lines.feed(bytes)) throw ReadError(path, lineTooLongReason(lines.line(), MaxCsvLineBytes));
        if (!nul) nul = std::memchr(bytes.data(), 0, n) != nullptr;
        // After the UTF-8 byte-order mark the text is taken as it stands.
        if (!marked) utf8.feed(bytes);
        got += n;
        if (onPiece) onPiece();
    }
    if (got != size || (!marked && !utf8.valid())) return std::nullopt;
    if (nul) throw notText(path);
    // The mark is no text: a file of the mark alone has no line.
    return CheckedText{size, marked ? 3u : 0u, marked && size == 3 ? 0L : static_cast<long>(lines.lines())};
}

std::string_view firstNonBlankLine(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        if (!trimBlanksAndControls(line).empty()) return line;
        pos = end + 1;
    }
    return {};
}

[[noreturn]] void unclosedQuote(const std::string& name, const CsvSyntaxError& e) {
    if (e.tooLong())
        throw ReadError(name, "the quoted field that starts on line " + std::to_string(e.line() + 1) +
                                  " of the file is longer than " + std::to_string(MaxCsvLineBytes >> 20) + " MB (" +
                                  std::to_string(MaxCsvLineBytes) + " bytes), the longest field a text data file may have");
    throw ReadError(name, formatInts("the quoted field that starts on line %d of the file is never closed", e.line() + 1));
}

/// The header of the text: its separator, its fields, and the splitter at the first data line.
struct Header {
    char separator;
    std::vector<std::string> names;
    CsvSplitter rest;
};

Header readHeader(const std::string& name, CsvSplitter splitter) {
    std::vector<std::string> names;
    try {
        if (!splitter.next(names)) throw ReadError(name, "the file is empty: it has no line with variable names");
    } catch (const CsvSyntaxError& e) {
        unclosedQuote(name, e);
    }
    return {splitter.separator(), std::move(names), splitter};
}

Header readHeader(const std::string& name, std::string_view text) {
    return readHeader(name, CsvSplitter(text, detectCSVSeparator(firstNonBlankLine(text))));
}

Header readHeader(const std::string& name, TextWindow& window) {
    // The separator is the first line's that is not blank: the window is read on until it holds
    // one whole.
    while (!window.atEnd() && firstNonBlankLine(window.view()).empty()) window.advance(0);
    return readHeader(name, CsvSplitter(window, detectCSVSeparator(firstNonBlankLine(window.view()))));
}

}  // namespace

char detectCSVSeparator(std::string_view headerLine) {
    if (headerLine.find(';') != std::string_view::npos) return ';';
    if (headerLine.find('\t') != std::string_view::npos) return '\t';
    return ',';
}

CsvSyntaxError::CsvSyntaxError(int line, bool tooLong)
    : std::runtime_error(tooLong ? "a quoted field is longer than the longest field taken"
                                 : "a quoted field is not closed before the end of the file"),
      line_(line),
      tooLong_(tooLong) {}

CsvSplitter::CsvSplitter(std::string_view text, char separator) : text_(text), sep_(separator) {}

CsvSplitter::CsvSplitter(TextWindow& window, char separator)
    : text_(window.view()), window_(&window), textEnds_(window.atEnd()), sep_(separator) {}

void CsvSplitter::moveWindow(std::size_t keep) {
    window_->advance(keep);
    text_ = window_->view();
    textEnds_ = window_->atEnd();
    pos_ -= keep;
    recordStart_ = 0;
    nextCr_ = nextLf_ = nextQuote_ = Unsearched;
}

void CsvSplitter::skipLineEnd() {
    if (pos_ >= text_.size()) return;
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
    ++line_;
}

std::size_t CsvSplitter::nextOf(std::size_t& cached, char c) {
    if (cached == Unsearched || cached < pos_) {
        const void* hit = std::memchr(text_.data() + pos_, c, text_.size() - pos_);
        cached = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data()) : text_.size();
    }
    return cached;
}

std::string_view CsvSplitter::readQuoted(std::string* slot) {
    const int openLine = line_;
    ++pos_;
    const std::size_t opened = pos_;
    // The field's text is a plain piece of the text unless a doubled quote or text after the
    // closing quote makes it up of several: only then is it copied.
    std::string_view piece;
    bool copied = false;
    for (bool first = true;; first = false) {
        const std::size_t q = nextOf(nextQuote_, '"');
        if (q == text_.size()) {
            if (!textEnds_) throw PastTheWindow{};
            throw CsvSyntaxError(openLine);
        }
        // Its lines are each short enough, but a field may run over many of them.
        if (q - opened > MaxCsvLineBytes) throw CsvSyntaxError(openLine, true);
        for (std::size_t i = pos_; i < q; ++i) {
            // Line ends inside the quotes still count as text lines.
            if (text_[i] == '\n' || (text_[i] == '\r' && (i + 1 >= text_.size() || text_[i + 1] != '\n'))) ++line_;
        }
        const std::string_view part = text_.substr(pos_, q - pos_);
        pos_ = q + 1;
        const bool doubled = pos_ < text_.size() && text_[pos_] == '"';
        if (slot) {
            if (first && !doubled) {
                piece = part;
            } else {
                if (!copied) slot->clear();
                copied = true;
                slot->append(part);
                if (doubled) *slot += '"';
            }
        }
        if (!doubled) break;
        ++pos_;
    }
    // Anything between the closing quote and the separator belongs to the field.
    const std::size_t start = pos_;
    const std::size_t end = lineEnd();
    const char* p = text_.data() + pos_;
    const char* const stop = text_.data() + end;
    while (p < stop && *p != sep_) ++p;
    pos_ = static_cast<std::size_t>(p - text_.data());
    std::string_view rest = text_.substr(start, pos_ - start);
    while (!rest.empty() && isBlank(rest.back())) rest.remove_suffix(1);
    if (!slot) return {};
    if (!copied && rest.empty()) return piece;
    if (!copied) slot->assign(piece);
    slot->append(rest);
    return *slot;
}

std::string_view CsvSplitter::readField(std::size_t slot) {
    while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '"') {
        while (copies_.size() <= slot) copies_.emplace_back();
        return readQuoted(&copies_[slot]);
    }
    // An unquoted field ends at the separator or the line end; no line end is inside it.
    const std::size_t start = pos_;
    const char* p = text_.data() + pos_;
    const char* const stop = text_.data() + lineEnd();
    while (p < stop && *p != sep_) ++p;
    pos_ = static_cast<std::size_t>(p - text_.data());
    std::string_view value = text_.substr(start, pos_ - start);
    while (!value.empty() && isBlank(value.back())) value.remove_suffix(1);
    return value;
}

void CsvSplitter::passOverRest() {
    // Only a quote that opens a field can carry the record past its line end: up to the next
    // quote the fields are passed over whole.
    std::size_t fieldStart = pos_;
    for (;;) {
        const std::size_t end = lineEnd();
        const std::size_t q = nextOf(nextQuote_, '"');
        if (q >= end) {
            pos_ = end;
            return;
        }
        std::size_t b = q;
        while (b > fieldStart && isBlank(text_[b - 1])) --b;
        if (b != fieldStart && text_[b - 1] != sep_) {
            // A quote inside an unquoted field is a character of it.
            pos_ = q + 1;
            continue;
        }
        pos_ = q;
        readQuoted(nullptr);
        if (!atSeparator()) return;
        fieldStart = ++pos_;
    }
}

void CsvSplitter::splitPlainLine(std::vector<std::string_view>& fields, std::size_t wanted, std::size_t end) const {
    if (wanted == 0) return;
    const char* const base = text_.data();
    const char* start = base + pos_;
    const char* const stop = base + end;
    // Inlined at each call: a call per field would cost as much as the sweep.
    const auto add = [&](const char* fieldEnd) __attribute__((always_inline)) {
        const char* b = start;
        const char* e = fieldEnd;
        while (b < e && isBlank(*b)) ++b;
        while (e > b && isBlank(e[-1])) --e;
        fields.emplace_back(b, static_cast<std::size_t>(e - b));
        start = fieldEnd + 1;
        return fields.size() == wanted;
    };
    const char* p = start;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes at a time: the high bit of each byte that equals the separator, exactly
        // (no carry runs from one byte into the next).
        constexpr std::uint64_t Low7 = 0x7F7F7F7F7F7F7F7FULL;
        const std::uint64_t pattern = 0x0101010101010101ULL * static_cast<unsigned char>(sep_);
        for (; stop - p >= 8; p += 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            const std::uint64_t x = word ^ pattern;
            std::uint64_t hits = ~(((x & Low7) + Low7) | x | Low7);
            for (; hits != 0; hits &= hits - 1)
                if (add(p + (std::countr_zero(hits) >> 3))) return;
        }
    }
    for (; p < stop; ++p)
        if (*p == sep_ && add(p)) return;
    add(stop);
}

bool CsvSplitter::next(std::vector<std::string_view>& fields, std::size_t wanted) {
    if (!window_) return nextInText(fields, wanted);
    // A window ends on a line end: only a quoted field can carry a record past it, and then the
    // record is read again from its start in the window read on.
    for (;;) {
        try {
            if (nextInText(fields, wanted)) return true;
            if (textEnds_) return false;
            moveWindow(pos_);
        } catch (const PastTheWindow&) {
            pos_ = recordStart_;
            line_ = recordLine_;
            moveWindow(pos_);
        }
    }
}

bool CsvSplitter::nextInText(std::vector<std::string_view>& fields, std::size_t wanted) {
    fields.clear();
    // Skip empty and blank lines.
    for (;;) {
        std::size_t p = pos_;
        while (p < text_.size() && isBlank(text_[p])) ++p;
        if (p >= text_.size()) {
            pos_ = p;
            return false;
        }
        if (text_[p] != '\r' && text_[p] != '\n') break;
        pos_ = p;
        skipLineEnd();
    }
    recordLine_ = line_;
    recordStart_ = pos_;
    // Most lines hold no quote: they are split at their separators in one sweep.
    const std::size_t end = lineEnd();
    if (nextOf(nextQuote_, '"') >= end) {
        splitPlainLine(fields, wanted, end);
        pos_ = end;
        skipLineEnd();
        return true;
    }
    for (;;) {
        if (fields.size() == wanted) {
            passOverRest();
            break;
        }
        fields.push_back(readField(fields.size()));
        if (!atSeparator()) break;
        ++pos_;
    }
    skipLineEnd();
    return true;
}

bool CsvSplitter::next(std::vector<std::string>& fields, const std::vector<bool>* kept) {
    if (!next(views_)) return false;
    fields.resize(views_.size());
    for (std::size_t i = 0; i < views_.size(); ++i) {
        if (kept && (i >= kept->size() || !(*kept)[i]))
            fields[i].clear();
        else
            fields[i].assign(views_[i]);
    }
    return true;
}

namespace {

/// The look of an initial pass at the cases: what each column holds. It stops once every column
/// has shown a number, and only the cells of columns still without one are looked at.
class ColumnLook {
public:
    ColumnLook(std::size_t columns, bool decimalComma)
        : contents_(columns), unsettled_(columns), sawText_(columns, 0), decimalComma_(decimalComma) {
        for (std::size_t i = 0; i < columns; ++i) unsettled_[i] = i;
    }
    /// True once no later record can change what the look finds.
    bool done() const { return unsettled_.empty(); }
    /// The fields of a record the look needs: up to the last column still without a number.
    std::size_t reach() const { return unsettled_.empty() ? 0 : unsettled_.back() + 1; }
    /// Looks at a record's first fields (at least reach() of them, fewer in a short record).
    void see(const std::vector<std::string_view>& fields) {
        bool numbered = false;
        for (std::size_t i : unsettled_) {
            if (i >= fields.size()) break;
            if (tryParseNumber(fields[i], decimalComma_)) {
                contents_.seeNumber(i);
                numbered = true;
            } else if (!sawText_[i] && !trimBlanksAndControls(fields[i]).empty()) {
                // A column of words shows that once; after it only a number changes anything.
                contents_.seeParsedText(i, fields[i], false);
                sawText_[i] = true;
            }
        }
        if (numbered) std::erase_if(unsettled_, [&](std::size_t i) { return contents_.holdsNumber(i); });
    }
    void markVariables(std::vector<FileVariable>& vars) const { contents_.markVariables(vars); }
    /// What another look at other records of the same file found: a column holds a number, or
    /// words, when either look saw it, as one look at all the records would have.
    void include(const ColumnLook& other) {
        contents_.include(other.contents_);
        for (std::size_t i = 0; i < sawText_.size() && i < other.sawText_.size(); ++i) sawText_[i] |= other.sawText_[i];
        std::erase_if(unsettled_, [&](std::size_t i) { return contents_.holdsNumber(i); });
    }

private:
    ColumnContents contents_;
    std::vector<std::size_t> unsettled_;
    std::vector<char> sawText_;
    bool decimalComma_;
};

/// The variables of a header, one per name, before any look at the cases.
std::vector<FileVariable> variablesOf(const Header& h) {
    std::vector<FileVariable> vars;
    vars.reserve(h.names.size());
    for (const std::string& n : h.names)
        vars.emplace_back(std::string(trimBlanksAndControls(n)), "", false, 1, -99, -99, -99,
                          std::vector<std::pair<int, std::string>>{});
    return vars;
}

/// text: the text whole (a string_view) or a window of it (TextWindow&). progress: lines looked
/// at out of the file's lines, when given.
template <typename Text>
std::vector<FileVariable> readInitial(const std::string& name, Text&& text, RunSettings& cs,
                                      const std::function<void(long, long)>& progress = {}, long lines = 0) {
    cs.spssSystemMissingVal = TextSystemMissing;
    Header h = readHeader(name, text);
    cs.separator = static_cast<char16_t>(h.separator);
    std::vector<FileVariable> vars = variablesOf(h);
    // A text file declares no types: what its columns hold decides which of them can serve.
    // A quote left open ends the look without a verdict (the data pass reports it), since the
    // rest of the file was not seen.
    ColumnLook look(vars.size(), h.separator != ',');
    std::vector<std::string_view> fields;
    // A column of words is looked at to the end of the file: on a large survey that takes
    // seconds, which the window shows.
    long looked = 0;
    try {
        while (!look.done() && h.rest.next(fields, look.reach())) {
            if (progress && ++looked % 256 == 0) progress(h.rest.line(), std::max(lines, static_cast<long>(h.rest.line())));
            look.see(fields);
        }
        look.markVariables(vars);
    } catch (const CsvSyntaxError&) {
    }
    return vars;
}

/// A text read in one pass must be read another way: it is not what the pass can take (not
/// UTF-8, a NUL byte, a line too long, a file that changed while it was read).
struct NeedsAnotherRead {};

/// A text split in pieces must be split by one thread from its start: a cut fell inside a
/// quoted field over lines.
struct NeedsOneSplitter {};

/// The records of a window's text split by several threads at once. The text is cut into
/// pieces at line ends, in order; each thread splits a piece of its own as a text of its own,
/// and the data pass takes the pieces' records in the text's order. A piece splits as the whole
/// text would split it when it starts a record, as the first does; so each piece after one
/// that splits to its end without a quote left open does too. Where a cut fell inside a quoted
/// field over several lines, the piece before it ends in an open quote, and the text is read
/// again by one splitter (NeedsOneSplitter): a survey's fields seldom hold line ends.
class PieceSplit {
public:
    struct Record {
        int line;        // the line it starts on, from the piece's first line
        int found;       // its number of fields, where it has fewer than the split reads
        int plain = -1;  // its place in the piece's plain records, when it is a plain case
        int values = 0;  // else where its mapped fields' numbers and texts start
    };
    /// A field's text: where it lies in the piece's text, or in its copies with InCopies set.
    struct FieldText {
        std::uint32_t at = 0, size = 0;
    };
    static constexpr std::uint32_t InCopies = std::uint32_t{1} << 31;
    struct Piece {
        enum class State { Free, Cut, Split };
        State state = State::Free;
        std::string text;
        std::vector<Record> records;
        std::vector<double> numbers;    // the mapped fields' numbers, record by record, but a plain case's
        std::vector<FieldText> fields;  // likewise, their texts
        std::vector<CompactRecord> plainRecords;  // of the records that are plain cases
        std::string copies;             // quoted fields the splitter had to put together
        int lines = 0;                  // the line ends in the piece
        std::optional<ColumnLook> look;
        std::exception_ptr failure;                // what the cut or the split stopped at
        // A quote open in the text's last piece; its line counts from the piece's first line.
        std::optional<CsvSyntaxError> openQuote;
        bool last = false;

        std::string_view fieldText(std::size_t i) const {
            const FieldText f = fields[i];
            return (f.at & InCopies) != 0 ? std::string_view(copies).substr(f.at & ~InCopies, f.size)
                                          : std::string_view(text).substr(f.at, f.size);
        }
    };

    /// Splits the text of window from keep (where its present view starts a record) on threads
    /// threads, in pieces of about pieceBytes. mapped: the fields whose numbers and texts a
    /// record keeps; reads: the fields a record is read to; look: a look at the cases made anew
    /// for each piece (null for none); plain: what tells the plain cases from the mapped fields'
    /// numbers (null for none).
    PieceSplit(TextWindow& window, std::size_t keep, char separator, std::vector<std::size_t> mapped,
               bool decimalComma, std::size_t reads, const ColumnLook* look, const PlainCases* plain,
               std::size_t pieceBytes, unsigned threads)
        : window_(window),
          keep_(keep),
          separator_(separator),
          mapped_(std::move(mapped)),
          decimalComma_(decimalComma),
          reads_(reads),
          plain_(plain),
          pieceBytes_(std::max<std::size_t>(pieceBytes, 1)),
          pieces_(4 * std::max(threads, 1u)) {
        if (look) look_.emplace(*look);
        try {
            for (unsigned t = 0; t < std::max(threads, 1u); ++t) threads_.emplace_back([this] { work(); });
        } catch (...) {
            stop();
            throw;
        }
    }
    ~PieceSplit() { stop(); }
    PieceSplit(const PieceSplit&) = delete;
    PieceSplit& operator=(const PieceSplit&) = delete;

    /// The next piece, in the text's order, once it is split; it is the caller's until release.
    const Piece& next() {
        Piece& p = pieces_[taken_ % pieces_.size()];
        std::unique_lock lock(mutex_);
        split_.wait(lock, [&] { return p.state == Piece::State::Split; });
        return p;
    }
    /// Gives the piece next returned back, to be cut again.
    void release() {
        {
            std::lock_guard lock(mutex_);
            pieces_[taken_ % pieces_.size()].state = Piece::State::Free;
            ++taken_;
        }
        // One piece is free: one thread can cut it. (A broadcast to threads that are waking
        // anyway can wait for them, and does on a busy machine.)
        free_.notify_one();
    }

private:
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        free_.notify_all();
        threads_.clear();
    }

    void work() {
        std::vector<std::string_view> fields;
        for (;;) {
            Piece* p = nullptr;
            {
                // One thread cuts at a time, in order. The data pass gives pieces back under the
                // other lock, which is never held while the window reads on.
                std::lock_guard cutting(cutMutex_);
                {
                    std::unique_lock lock(mutex_);
                    free_.wait(lock, [&] { return stopped_ || ended_ || pieces_[cuts_ % pieces_.size()].state == Piece::State::Free; });
                    if (stopped_ || ended_) return;
                    p = &pieces_[cuts_++ % pieces_.size()];
                    p->state = Piece::State::Cut;
                }
                cut(*p);
                if (p->last) {
                    {
                        std::lock_guard lock(mutex_);
                        ended_ = true;
                    }
                    // The others wait for no piece after the last.
                    free_.notify_all();
                }
            }
            if (!p->failure) split(*p, fields);
            {
                std::lock_guard lock(mutex_);
                p->state = Piece::State::Split;
            }
            split_.notify_one();  // only the data pass waits for a piece
        }
    }

    /// The next piece of the text into p, under the cutting lock: the window is read on by one
    /// thread at a time, and the pieces are cut in order.
    void cut(Piece& p) {
        p.text.clear();
        p.records.clear();
        p.numbers.clear();
        p.fields.clear();
        p.plainRecords.clear();
        p.copies.clear();
        p.lines = 0;
        p.look.reset();
        p.failure = nullptr;
        p.openQuote.reset();
        p.last = false;
        try {
            std::string_view rest;
            for (;;) {
                const std::string_view view = window_.view();
                rest = view.substr(std::min(keep_, view.size()));
                if (rest.size() >= pieceBytes_ || window_.atEnd()) break;
                window_.advance(keep_);
                keep_ = 0;
            }
            // The window ends on a line end (or the text's): a piece ends on its last LF within
            // the size, or with the window when none is.
            std::size_t take = rest.size();
            if (take > pieceBytes_)
                if (const void* lf = ::memrchr(rest.data(), '\n', pieceBytes_))
                    take = static_cast<std::size_t>(static_cast<const char*>(lf) - rest.data()) + 1;
            if (take >= InCopies) throw NeedsOneSplitter{};
            p.text.assign(rest.data(), take);
            keep_ += take;
            p.last = window_.atEnd() && keep_ >= window_.view().size();
        } catch (...) {
            p.failure = std::current_exception();
            p.last = true;
        }
    }

    void split(Piece& p, std::vector<std::string_view>& fields) const {
        CsvSplitter splitter(p.text, separator_);
        if (look_) p.look.emplace(*look_);
        ColumnLook* const look = p.look ? &*p.look : nullptr;
        std::size_t reach = look ? std::max(reads_, look->reach()) : reads_;
        const char* const text = p.text.data();
        const auto keepText = [&](std::string_view field) {
            if (field.empty()) return FieldText{};
            if (field.data() >= text && field.data() + field.size() <= text + p.text.size())
                return FieldText{static_cast<std::uint32_t>(field.data() - text), static_cast<std::uint32_t>(field.size())};
            if (p.copies.size() + field.size() >= InCopies) throw NeedsOneSplitter{};
            const FieldText kept{static_cast<std::uint32_t>(p.copies.size()) | InCopies, static_cast<std::uint32_t>(field.size())};
            p.copies.append(field);
            return kept;
        };
        try {
            while (splitter.next(fields, reach)) {
                if (look && !look->done()) {
                    look->see(fields);
                    if (look->done()) reach = reads_;
                }
                const std::size_t first = p.numbers.size();
                if (first > static_cast<std::size_t>(std::numeric_limits<int>::max())) throw NeedsOneSplitter{};
                p.records.push_back({splitter.line(), static_cast<int>(fields.size()), -1, static_cast<int>(first)});
                for (const std::size_t index : mapped_) {
                    if (index < fields.size()) {
                        p.numbers.push_back(parseNumber(fields[index], decimalComma_));
                        p.fields.push_back(keepText(fields[index]));
                    } else {
                        p.numbers.push_back(MissingNumber);
                        p.fields.push_back({});
                    }
                }
                // The checks of most cases are made here, beside the split, and not by the data
                // pass, which every case waits for.
                CompactRecord record;
                if (plain_ && fields.size() >= reads_ && plain_->record(p.numbers.data() + first, record)) {
                    p.records.back().plain = static_cast<int>(p.plainRecords.size());
                    p.plainRecords.push_back(record);
                    // Its numbers and texts are not needed: the pieces stay small.
                    p.numbers.resize(first);
                    p.fields.resize(first);
                }
            }
            p.lines = splitter.nextLine();
        } catch (const CsvSyntaxError& e) {
            // Before the last piece, a quote open at a piece's end may be one a cut fell inside.
            if (p.last)
                p.openQuote.emplace(e);
            else
                p.failure = std::make_exception_ptr(NeedsOneSplitter{});
        } catch (...) {
            p.failure = std::current_exception();
        }
    }

    TextWindow& window_;
    std::size_t keep_;  // where in the window's view the next piece starts
    const char separator_;
    const std::vector<std::size_t> mapped_;
    const bool decimalComma_;
    const std::size_t reads_;
    const PlainCases* const plain_;
    const std::size_t pieceBytes_;
    std::optional<ColumnLook> look_;  // as no record has changed it
    // Piece i of the text in pieces_[i % size]: four a thread, so that the threads keep ahead
    // through a pause of the data pass, and a thread sleeps only once the data pass is far behind.
    std::vector<Piece> pieces_;
    std::mutex cutMutex_;             // the window, keep_
    std::mutex mutex_;                // the pieces' states and the counts below
    std::condition_variable free_, split_;
    std::size_t cuts_ = 0, taken_ = 0;  // the pieces cut, and taken back by the data pass
    bool ended_ = false;                // the last piece is cut
    bool stopped_ = false;
    std::vector<std::jthread> threads_;  // last: they start once the rest is there
};

/// The threads that split a file of about this many records in pieces, and the pieces' size:
/// threads are dear to start and to wake, and a small file is read before more than one pays.
unsigned pieceSplitThreads(long records) {
    if (records >= 400'000) return 3;
    if (records >= 150'000) return 2;
    return 1;
}
std::size_t pieceSplitBytes(long records) {
    if (records >= 400'000) return std::size_t{256} << 10;
    if (records >= 150'000) return std::size_t{128} << 10;
    return std::size_t{64} << 10;
}

/// The cases of a text whose header h has read: text is the text whole (a FileText, whose text
/// behind each finished case is given back as the read goes on, FileText::giveBackBefore) or a
/// window of it (TextWindow&, read on as the records pass), and h's splitter splits it. The
/// pipeline keeps nothing of a case's text past finishCase, so a large file is not held whole
/// beside its records. lines: the text's lines, or an estimate (room for the records only).
/// look: when given, the initial pass read only the names, and its look at the cases is made
/// here, in the same pass. inPieces: a window is split by threads in pieces (which throws
/// NeedsOneSplitter where that cannot be done); else by this thread.
template <typename Text>
void readRecords(const std::string& name, Text& source, Header& h, long lines, CasePipeline& pipeline,
                 const std::vector<FileVariable>& fileVariables, ColumnLook* look, bool inPieces = true) {
    constexpr bool whole = std::is_same_v<Text, FileText>;
    pipeline.settings().spssSystemMissingVal = TextSystemMissing;
    CsvSplitter& splitter = h.rest;
    const int expected = static_cast<int>(h.names.size());
    if (expected != static_cast<int>(fileVariables.size()))
        throw ReadError(name, formatInts("the file now has %d variables, %d when it was opened; open it again", expected,
                                     static_cast<int>(fileVariables.size())));

    struct Mapped {
        int role;
        int index;
    };
    std::vector<Mapped> mapped;
    int highestIndex = -1;
    for (int role = 1; role <= NumVariableRoles; ++role) {
        if (!pipeline.isMapped(role)) continue;
        const int index = pipeline.variableIndex(role);
        if (index < 0 || index >= expected)
            throw ReadError(name, formatInts("variable role %d is mapped to variable %d, but the file has %d variables",
                                         role, index + 1, expected));
        mapped.push_back({role, index});
        if (index > highestIndex) highestIndex = index;
    }

    // Decimal commas cannot be told from separators in comma files; in the others they are
    // what a European spreadsheet writes.
    const bool decimalComma = h.separator != ',';
    const int firstDataLine = splitter.nextLine();
    pipeline.setRecordPlaces(RecordPlace::TextLine);
    pipeline.reserveCases(std::max(0L, lines - firstDataLine));
    // The fields after the last mapped one (and the last one the look still needs) are passed
    // over unread.
    const auto wanted = [&] {
        const std::size_t reads = static_cast<std::size_t>(highestIndex + 1);
        return look ? std::max(reads, look->reach()) : reads;
    };
    std::size_t reach = wanted();
    std::vector<std::string_view> fields;
    int cases = 0;
    // One record into the pipeline. found: the record's number of fields, where it has fewer
    // than wanted; field(k): the number and text of the k-th mapped field.
    const auto takeCase = [&](int caseNr, int lineNr, int found, auto&& field) __attribute__((always_inline)) {
        if (found <= highestIndex)
            pipeline.addNote(formatInts("Line %d : %d fields found, %d expected; the missing fields are treated as missing values",
                                    caseNr, found, expected));
        for (std::size_t k = 0; k < mapped.size(); ++k) {
            const Mapped& m = mapped[k];
            if (m.index < found) {
                const auto [number, text] = field(k);
                pipeline.storeCaseValue(m.role, number, text);
            } else {
                pipeline.storeCaseValue(m.role, MissingNumber);
            }
        }
        pipeline.finishCase(caseNr, lineNr);
        ++cases;
    };
    // The record the splitter has just returned: cases count from 1, as in the other readers,
    // skipped blank lines keep their numbers, and the header is line 1 as an editor shows it.
    const auto caseNumber = [&] { return splitter.line() - firstDataLine + 1; };
    const auto seeFields = [&](const std::vector<std::string_view>& split, std::size_t& reads) {
        if (look && !look->done()) {
            look->see(split);
            if (look->done()) reads = wanted();
        }
    };
    try {
        if (whole || !inPieces) {
            // The text whole, or a window whose split in pieces met a quoted field over a cut:
            // split here, record by record.
            while (splitter.next(fields, reach)) {
                seeFields(fields, reach);
                takeCase(caseNumber(), splitter.line() + 1, static_cast<int>(fields.size()), [&](std::size_t k) {
                    const std::string_view text = fields[static_cast<std::size_t>(mapped[k].index)];
                    return std::pair{parseNumber(text, decimalComma), text};
                });
                if constexpr (whole) source.giveBackBefore(splitter.position());
            }
        } else if constexpr (!whole) {
            // A window read from a file: threads of their own split pieces of it and parse their
            // numbers, while this one checks and keeps the cases in the text's order. What the
            // split stops at (an open quote, a file that cannot be read on) follows the records
            // before it, as on one thread; which of a case's error and a check of the text comes
            // first is the window's source's to say (OnePass).
            const long records = lines - firstDataLine;
            std::vector<std::size_t> indexes;
            std::vector<int> roles;
            for (const Mapped& m : mapped) {
                indexes.push_back(static_cast<std::size_t>(m.index));
                roles.push_back(m.role);
            }
            const PlainCases plain(pipeline, roles);
            PieceSplit pieces(source, splitter.position(), h.separator, std::move(indexes), decimalComma,
                              static_cast<std::size_t>(highestIndex + 1), look, plain.possible() ? &plain : nullptr,
                              pieceSplitBytes(records), pieceSplitThreads(records));
            // The text line each piece starts on.
            for (int pieceLine = firstDataLine;;) {
                const PieceSplit::Piece& p = pieces.next();
                for (std::size_t r = 0; r < p.records.size(); ++r) {
                    if (const int plainAt = p.records[r].plain; plainAt >= 0) {
                        pipeline.finishPlainCase(p.plainRecords[static_cast<std::size_t>(plainAt)]);
                        ++cases;
                        continue;
                    }
                    const int line = pieceLine + p.records[r].line;
                    takeCase(line - firstDataLine + 1, line + 1, p.records[r].found, [&](std::size_t k) {
                        const std::size_t at = static_cast<std::size_t>(p.records[r].values) + k;
                        return std::pair{p.numbers[at], p.fieldText(at)};
                    });
                }
                if (look && p.look) look->include(*p.look);
                if (p.failure) std::rethrow_exception(p.failure);
                if (p.openQuote) throw CsvSyntaxError(pieceLine + p.openQuote->line(), p.openQuote->tooLong());
                pieceLine += p.lines;
                const bool last = p.last;
                pieces.release();
                if (last) break;
            }
        }
    } catch (const CsvSyntaxError& e) {
        unclosedQuote(name, e);
    }
    pipeline.diagnostics().casesRead = cases;
    pipeline.finishCases();

    const std::string factorName =
        pipeline.isMapped(15) ? fileVariables.at(static_cast<std::size_t>(pipeline.variableIndex(15))).varName : "";
    getSetCSVValueLabels(pipeline.settings(), pipeline, factorName);
}

/// The data pass over a text whose initial pass was made apart (see readRecords).
template <typename Text>
void readData(const std::string& name, Text& source, long lines, CasePipeline& pipeline,
              const std::vector<FileVariable>& fileVariables, bool inPieces = true) {
    Header h = [&] {
        if constexpr (std::is_same_v<Text, FileText>)
            return readHeader(name, source.view());
        else
            return readHeader(name, source);
    }();
    readRecords(name, source, h, lines, pipeline, fileVariables, nullptr, inPieces);
}

/// A file's bytes on their way to the splitter, judged as checkFileText judges them as they
/// pass: a line past MaxCsvLineBytes, a NUL byte, bytes that cannot be UTF-8 (unless after the
/// UTF-8 byte-order mark) or a read error stop the read with NeedsAnotherRead at once.
class CheckedPieces : public ByteSource {
public:
    CheckedPieces(ByteSource& source, bool marked) : source_(source), marked_(marked) {}
    std::size_t read(char* into, std::size_t room) override {
        if (ended_) return 0;
        std::size_t n = 0;
        try {
            // Pieces no longer than StreamPiece: a line inside one is never too long.
            n = source_.read(into, std::min(room, StreamPiece));
        } catch (const ReadError&) {
            throw NeedsAnotherRead{};
        }
        if (n == 0) {
            if (!marked_ && !utf8_.valid()) throw NeedsAnotherRead{};
            ended_ = true;
            return 0;
        }
        if (std::memchr(into, 0, n) != nullptr) throw NeedsAnotherRead{};
        if (!marked_) {
            utf8_.feed(std::string_view(into, n));
            if (utf8_.failed()) throw NeedsAnotherRead{};
        }
        checkLineLengths(into, n);
        return n;
    }
    /// True once every byte was read and passed.
    bool ended() const { return ended_; }
    /// Reads and judges what is left.
    void readRest() {
        std::vector<char> scratch(StreamPiece);
        while (read(scratch.data(), scratch.size()) > 0) {
        }
    }

private:
    void checkLineLengths(const char* p, std::size_t n) {
        // Only the lines the piece starts and ends in can be long: the first line end and the
        // last one are enough. CR, LF and CR LF end lines; a line's length leaves them out.
        const char* const end = p + n;
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', n));
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>((lf ? lf : end) - p)));
        const char* first = cr ? cr : lf;
        if (first == nullptr) {
            line_ += n;
        } else {
            line_ += static_cast<std::size_t>(first - p);
            if (line_ > MaxCsvLineBytes) throw NeedsAnotherRead{};
            const char* lastLf = static_cast<const char*>(::memrchr(p, '\n', n));
            const char* after = lastLf ? lastLf + 1 : p;
            const char* lastCr = static_cast<const char*>(::memrchr(after, '\r', static_cast<std::size_t>(end - after)));
            line_ = static_cast<std::size_t>(end - ((lastCr ? lastCr : lastLf) + 1));
        }
        if (line_ > MaxCsvLineBytes) throw NeedsAnotherRead{};
    }

    ByteSource& source_;
    bool marked_;
    Utf8Checker utf8_;
    std::size_t line_ = 0;  // the length of the line the last piece ended in, so far
    bool ended_ = false;
};

/// A source's pieces read by a thread of its own, a few ahead of the reader: the same bytes, and
/// what the source throws once the bytes before it are taken, so that the file's reads and the
/// checks of its text are off the splitting thread.
class ReadAheadSource : public ByteSource {
public:
    explicit ReadAheadSource(ByteSource& source) : source_(source), reading_([this] { readAhead(); }) {}
    ~ReadAheadSource() override { finish(); }
    ReadAheadSource(const ReadAheadSource&) = delete;
    ReadAheadSource& operator=(const ReadAheadSource&) = delete;

    std::size_t read(char* into, std::size_t room) override {
        // Every piece but the last holds bytes.
        if (current_ != nullptr && taken_ == current_->size && !current_->last) {
            pieces_.putEmpty(current_);
            current_ = nullptr;
        }
        if (current_ == nullptr) {
            current_ = pieces_.takeFull();
            taken_ = 0;
        }
        if (current_->last) {
            // The end, or what the source threw there, at every read from now on.
            if (current_->failure) std::rethrow_exception(current_->failure);
            return 0;
        }
        const std::size_t n = std::min(room, current_->size - taken_);
        std::memcpy(into, current_->bytes.data() + taken_, n);
        taken_ += n;
        return n;
    }
    /// Stops the reading ahead and waits for it: the source is the caller's again, past the
    /// pieces read ahead. What the source threw meanwhile, or null.
    std::exception_ptr finish() {
        if (reading_.joinable()) {
            pieces_.stop();
            reading_.join();
        }
        return failure_;
    }

private:
    static constexpr std::size_t PieceBytes = std::size_t{256} << 10;
    struct Piece {
        std::vector<char> bytes;
        std::size_t size = 0;
        bool last = false;
        std::exception_ptr failure;
        void clear() {
            size = 0;
            last = false;
            failure = nullptr;
        }
    };
    void readAhead() {
        for (;;) {
            Piece* p = pieces_.takeEmpty();
            if (p == nullptr) return;
            if (p->bytes.size() < PieceBytes) p->bytes.resize(PieceBytes);
            try {
                p->size = source_.read(p->bytes.data(), PieceBytes);
            } catch (...) {
                p->size = 0;
                p->failure = failure_ = std::current_exception();
            }
            // Once handed over, the piece is the reader's.
            const bool last = p->last = p->size == 0;
            pieces_.putFull(p);
            if (last) return;
        }
    }

    ByteSource& source_;
    BatchHandoff<Piece> pieces_;
    Piece* current_ = nullptr;
    std::size_t taken_ = 0;
    std::exception_ptr failure_;  // written by the reading thread, read once it has ended
    std::thread reading_;
};

/// One pass over a UTF-8 text file, for a run that knows its roles: the initial pass reads the
/// header alone, and the data pass goes on from there, making the initial pass's look at the
/// cases as it reads them, with the checks of the text made on its pieces as they pass. A text
/// that fails a check, or that this pass cannot take at all (UTF-16, Windows-1252), is read
/// again as before, which finds what the checks found and says why.
class OnePass {
public:
    /// The header of the file read, or nothing when the file must be read another way.
    static std::unique_ptr<OnePass> start(const std::string& path, RunSettings& cs) {
        refuseUnlessRegularFile(path);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return nullptr;
        const auto size = static_cast<std::uint64_t>(st.st_size);
        char head[3] = {};
        const std::size_t headSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof head));
        {
            std::unique_ptr<FileByteSource> peek = FileByteSource::open(path, headSize);
            try {
                if (!peek || peek->read(head, headSize) != headSize) return nullptr;
            } catch (const ReadError&) {
                return nullptr;
            }
        }
        const std::string_view mark(head, headSize);
        if (mark.substr(0, 2) == "\xFF\xFE" || mark.substr(0, 2) == "\xFE\xFF") return nullptr;
        const bool marked = mark == "\xEF\xBB\xBF";
        std::unique_ptr<FileByteSource> file = FileByteSource::open(path, size);
        if (!file) return nullptr;
        try {
            std::unique_ptr<OnePass> pass(new OnePass(path, std::move(file), marked, size));
            cs.spssSystemMissingVal = TextSystemMissing;
            cs.separator = static_cast<char16_t>(pass->header_->separator);
            return pass;
        } catch (const NeedsAnotherRead&) {
        } catch (const ReadError&) {
            // An empty file or a header that cannot be read: the whole read says which.
        }
        return nullptr;
    }

    std::vector<FileVariable> variables() const { return variablesOf(*header_); }

    /// The data pass, and the variables as a look at every case finds them. Throws
    /// NeedsAnotherRead when the text fails a check, even after a case error: the checks of the
    /// whole text come first, as when it is checked before it is read. inPieces: as readRecords.
    std::vector<FileVariable> readCases(CasePipeline& pipeline, const std::vector<FileVariable>& fileVariables,
                                        bool inPieces = true) {
        ColumnLook look(header_->names.size(), header_->separator != ',');
        try {
            readRecords(path_, window_, *header_, estimatedLines(), pipeline, fileVariables, &look, inPieces);
        } catch (const NeedsAnotherRead&) {
            throw;
        } catch (...) {
            // A check of the text comes before a case's error, as when the whole text is checked
            // first: one the pieces read ahead failed, or one of the rest.
            if (const std::exception_ptr failure = ahead_.finish()) {
                try {
                    std::rethrow_exception(failure);
                } catch (const NeedsAnotherRead&) {
                    throw;
                } catch (...) {
                }
            }
            if (!pieces_.ended()) pieces_.readRest();
            throw;
        }
        std::vector<FileVariable> vars = variables();
        look.markVariables(vars);
        return vars;
    }

private:
    OnePass(std::string path, std::unique_ptr<FileByteSource> file, bool marked, std::uint64_t size)
        : path_(std::move(path)),
          file_(std::move(file)),
          pieces_(*file_, marked),
          ahead_(pieces_),
          window_(ahead_, StreamPiece, marked ? 3 : 0),
          size_(size) {
        header_.emplace(readHeader(path_, window_));
    }

    /// The file's lines as the first window's lines foretell them, for the room of the records
    /// (a hint: more go into further blocks).
    long estimatedLines() const {
        const std::string_view seen = window_.view();
        const std::size_t from = std::min(header_->rest.position(), seen.size());
        const long before = header_->rest.nextLine();
        const auto lines = static_cast<long>(std::count(seen.begin() + static_cast<std::ptrdiff_t>(from), seen.end(), '\n'));
        if (window_.atEnd() || from >= seen.size()) return before + lines + 1;
        // The rest of the file at the first piece's bytes a line, and a sixteenth more.
        const double perLine = static_cast<double>(seen.size() - from) / static_cast<double>(std::max(1L, lines));
        return before + static_cast<long>(static_cast<double>(size_ - from) / perLine * 1.0625) + 1;
    }

    std::string path_;
    std::unique_ptr<FileByteSource> file_;
    CheckedPieces pieces_;
    ReadAheadSource ahead_;
    TextWindow window_;
    std::uint64_t size_;
    std::optional<Header> header_;
};

}  // namespace

std::vector<FileVariable> readCSVInitial(const std::string& name, std::string bytes, RunSettings& cs) {
    return readInitial(name, textOf(name, FileBytes::held(std::move(bytes))).view(), cs);
}

void readCSVData(const std::string& name, std::string bytes, CasePipeline& pipeline,
                 const std::vector<FileVariable>& fileVariables) {
    long lines = 0;
    FileText text = textOf(name, FileBytes::held(std::move(bytes)), &lines);
    readData(name, text, lines, pipeline, fileVariables);
}

std::unique_ptr<SurveyReader> makeCsvReader(const std::string& path) {
    // What the initial pass leaves for the data pass: the checked text's facts, for a text read
    // in pieces again, or the text itself where it was read whole.
    struct Kept {
        CheckedText checked;
        std::optional<FileText> text;
    };
    using TextCache = PassCache<Kept>;
    class FileReader : public SurveyReader {
    public:
        explicit FileReader(std::string path) : path_(std::move(path)) {}
        std::vector<FileVariable> readVariables(RunSettings& cs) override {
            onePass_.reset();
            completed_.reset();
            oneSplitter_ = onePassAgain_ = false;
            // With the roles known, the data pass follows at once (a run from the command line):
            // a UTF-8 file is then read once, the header now and the rest in the data pass.
            if (roleNames())
                if ((onePass_ = OnePass::start(path_, cs))) return onePass_->variables();
            std::optional<TextCache::Entry> entry = TextCache::stamp(path_);
            // Loading and checking report no total: the window only handles its events meanwhile.
            const auto onPiece = [this] { reportProgress(0, 0); };
            const auto progress = [this](long done, long total) { reportProgress(done, total); };
            // Else (and for a file the one pass cannot take: UTF-16, Windows-1252, or one it
            // refuses) the text is held for the data pass, so that an open reads the file once.
            Kept kept;
            FileText text = textOf(path_, FileBytes::ofFile(path_, MaxCsvLineBytes, onPiece), &kept.checked.lines, onPiece);
            std::vector<FileVariable> vars = readInitial(path_, text.view(), cs, progress, kept.checked.lines);
            kept.text = std::move(text);
            // Held until the data pass, or until the open ends.
            if (entry) {
                entry->content = std::move(kept);
                kept_.keep(std::move(*entry));
            }
            return vars;
        }
        void readCases(CasePipeline& pipeline, const std::vector<FileVariable>& fileVariables) override {
            completed_.reset();
            std::unique_ptr<OnePass> pass = std::move(onePass_);
            if (!pass && onePassAgain_) {
                // The one pass again, after its split in pieces met a quoted field over a cut.
                onePassAgain_ = false;
                pass = OnePass::start(path_, pipeline.settings());
                if (!pass) againWhole_ = true;
            }
            if (pass) {
                try {
                    completed_ = pass->readCases(pipeline, fileVariables, !oneSplitter_);
                    return;
                } catch (const NeedsAnotherRead&) {
                    againWhole_ = true;
                    throw ReadAgain{};
                } catch (const NeedsOneSplitter&) {
                    oneSplitter_ = onePassAgain_ = true;
                    throw ReadAgain{};
                }
            }
            if (againWhole_) {
                // After a pass that had to stop: the text whole, decoded, with its own look at
                // the cases, as an open reads it.
                againWhole_ = false;
                long lines = 0;
                FileText text = textOf(path_, csvFileBytes(path_), &lines);
                std::vector<FileVariable> vars = readInitial(path_, text.view(), pipeline.settings());
                readData(path_, text, lines, pipeline, vars);
                completed_ = std::move(vars);
                return;
            }
            std::optional<Kept> kept = kept_.take(path_);
            if (!kept) {
                kept.emplace();
                if (std::optional<CheckedText> checked = checkFileText(path_))
                    kept->checked = *checked;
                else
                    kept->text = textOf(path_, csvFileBytes(path_), &kept->checked.lines);
            }
            if (kept->text) {
                readData(path_, *kept->text, kept->checked.lines, pipeline, fileVariables);
                return;
            }
            try {
                Stream stream(path_, kept->checked);
                readData(path_, stream.window, kept->checked.lines, pipeline, fileVariables, !oneSplitter_);
            } catch (const NeedsOneSplitter&) {
                oneSplitter_ = true;
                throw ReadAgain{};
            }
        }

        std::optional<std::vector<FileVariable>> completedVariables() override {
            std::optional<std::vector<FileVariable>> vars = std::move(completed_);
            completed_.reset();
            return vars;
        }

    private:
        /// The checked text of the file, read again in pieces.
        struct Stream {
            Stream(const std::string& path, const CheckedText& checked)
                : file(FileByteSource::open(path, checked.size)), window(source(path), StreamPiece, checked.skipped) {}
            ByteSource& source(const std::string& path) {
                if (!file) throw ReadError(path, std::string("cannot open the file (") + std::strerror(errno) + ")");
                return *file;
            }
            std::unique_ptr<FileByteSource> file;
            TextWindow window;
        };

        std::string path_;
        TextCache kept_;
        std::unique_ptr<OnePass> onePass_;
        bool againWhole_ = false;  // the one pass stopped: the next data pass reads the text whole
        // A split in pieces met a quoted field over a cut: this file is split by one thread from
        // now on, and the one pass that stopped so is made again.
        bool oneSplitter_ = false, onePassAgain_ = false;
        std::optional<std::vector<FileVariable>> completed_;
    };
    return std::make_unique<FileReader>(path);
}

}  // namespace kestrum::input
