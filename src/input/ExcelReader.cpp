// The Excel reader over the cells of the first sheet. XLSX goes through our own package reader,
// XLS through freexl. The data pass holds one row of the mapped columns at a time, so a long or
// wide workbook costs no more than the roles it feeds. The initial pass of a file keeps the
// sheet's cell values (up to a bound) for the data pass that follows while the file is
// unchanged, so that a sheet is unpacked and parsed once per open.
#include "ExcelReader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <thread>

#include <freexl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/Text.h"
#include "BatchHandoff.h"
#include "InputText.h"
#include "LabelFile.h"
#include "PassCache.h"

namespace kestrum::input {

namespace {

/// As for text files: no cell value is this number, and storeCaseValue turns it into the
/// missing marker.
constexpr double WorkbookSystemMissing = -999999999.0;

const char* freexlMessage(int rc) {
    switch (rc) {
        case FREEXL_FILE_NOT_FOUND: return "the file does not exist or cannot be read";
        case FREEXL_INSUFFICIENT_MEMORY: return "not enough memory";
        case FREEXL_INVALID_CFBF_HEADER:
        case FREEXL_CFBF_INVALID_SIGNATURE:
        case FREEXL_CFBF_INVALID_SECTOR_SIZE: return "not an XLS workbook (bad compound-file header)";
        case FREEXL_CFBF_READ_ERROR:
        case FREEXL_CFBF_SEEK_ERROR:
        case FREEXL_CFBF_EMPTY_FAT_CHAIN:
        case FREEXL_CFBF_ILLEGAL_FAT_ENTRY:
        case FREEXL_INVALID_MINI_STREAM:
        case FREEXL_CFBF_ILLEGAL_MINI_FAT_ENTRY: return "the compound file is damaged";
        case FREEXL_BIFF_INVALID_BOF:
        case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "the file holds no Excel 97-2003 workbook";
        case FREEXL_BIFF_INVALID_SST:
        case FREEXL_BIFF_ILLEGAL_SST_INDEX: return "the workbook's string table is damaged";
        case FREEXL_BIFF_ILLEGAL_SHEET_INDEX: return "the workbook has no such sheet";
        case FREEXL_INVALID_CHARACTER:
        case FREEXL_UNSUPPORTED_CHARSET: return "the workbook's text is in an unknown character set";
        case FREEXL_ILLEGAL_CELL_ROW_COL: return "a cell lies outside the sheet";
        case FREEXL_ILLEGAL_RK_VALUE: return "a number cell is damaged";
        case FREEXL_CRAFTED_FILE: return "the workbook is severely damaged";
        default: return "the workbook cannot be read";
    }
}

// freexl 1.0.6 reads past a stack buffer, dereferences wild pointers and leaks on damaged files
// (fuzzing and flipped bits found each within minutes), and a damaged file can keep it busy for
// a long time. So the workbook is read in a child process: the child opens it with freexl,
// walks the first sheet and writes its cells to a pipe; the parent delivers them to the sink.
// A child that dies, or runs past a time that grows with the file's size, leaves only a refusal
// behind, and whatever freexl allocated goes with the child.

// One message of the child: a tag byte, then the tag's fields in the machine's own layout.
enum XlsMessage : unsigned char { XlsNumber = 1, XlsText = 2, XlsEnd = 3, XlsFailed = 4, XlsNoWorkbook = 5, XlsRows = 6 };

class PipeWriter {
public:
    explicit PipeWriter(int fd) : fd_(fd) {}
    template <typename T>
    void put(const T& v) {
        buf_.append(reinterpret_cast<const char*>(&v), sizeof v);
        if (buf_.size() >= 1 << 16) flush();
    }
    void putBytes(const char* p, std::uint32_t n) {
        put(n);
        buf_.append(p, n);
        if (buf_.size() >= 1 << 16) flush();
    }
    void flush() {
        std::size_t done = 0;
        while (done < buf_.size()) {
            const ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ::_exit(3);  // the parent has gone
            done += static_cast<std::size_t>(n);
        }
        buf_.clear();
    }

private:
    int fd_;
    std::string buf_;
};

}  // namespace
}  // namespace kestrum::input

// Present only in a build with a sanitizer (the fuzzing and sanitizer builds).
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace kestrum::input {
namespace {

/// The child's whole work; it never returns. Only C calls and our buffer, no exceptions.
[[noreturn]] void walkXlsInChild(const std::string& path, int fd) {
    // A crash of freexl here is the expected end of a damaged file, told to the parent by the
    // child's death: no fuzzer or sanitizer handler inherited from the parent may report it as
    // the parent's own.
    if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(nullptr);
    for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) std::signal(sig, SIG_DFL);
    PipeWriter out(fd);
    const void* handle = nullptr;
    const auto finish = [&](XlsMessage tag, int rc) {
        // Closed on every path, also after a failed open that left a handle behind.
        if (handle != nullptr) freexl_close(handle);
        out.put(tag);
        out.put(rc);
        out.flush();
        ::_exit(0);
    };
    int rc = freexl_open(path.c_str(), &handle);
    if (rc != FREEXL_OK) finish(XlsFailed, rc);
    // freexl answers OK yet gives no workbook for files it cannot handle, those with embedded
    // charts among them.
    if (handle == nullptr) finish(XlsNoWorkbook, 0);
    unsigned sheets = 0;
    if ((rc = freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets)) != FREEXL_OK) finish(XlsFailed, rc);
    if (sheets == 0) finish(XlsFailed, FREEXL_BIFF_ILLEGAL_SHEET_INDEX);
    if ((rc = freexl_select_active_worksheet(handle, 0)) != FREEXL_OK) finish(XlsFailed, rc);
    // Counts, not last indices, whatever the header comment says.
    unsigned rows = 0;
    unsigned short cols = 0;
    if ((rc = freexl_worksheet_dimensions(handle, &rows, &cols)) != FREEXL_OK) finish(XlsFailed, rc);
    out.put(XlsRows);
    out.put(static_cast<std::uint32_t>(rows));
    FreeXL_CellValue v;
    for (unsigned r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < cols; ++c) {
            if ((rc = freexl_get_cell_value(handle, r, c, &v)) != FREEXL_OK) finish(XlsFailed, rc);
            const auto head = [&](XlsMessage tag) {
                out.put(tag);
                out.put(static_cast<std::uint32_t>(r));
                out.put(c);
            };
            switch (v.type) {
                case FREEXL_CELL_INT:
                    head(XlsNumber);
                    out.put(static_cast<double>(v.value.int_value));
                    break;
                case FREEXL_CELL_DOUBLE:
                    head(XlsNumber);
                    out.put(v.value.double_value);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    if (v.value.text_value != nullptr) {
                        head(XlsText);
                        out.putBytes(v.value.text_value, static_cast<std::uint32_t>(std::strlen(v.value.text_value)));
                    }
                    break;
                default: break;
            }
        }
    }
    finish(XlsEnd, FREEXL_OK);
    ::_exit(0);
}

/// The child and its pipe, from fork to reaping; a child still running when the read ends
/// (a refusal, a throwing sink) is killed.
class XlsChild {
public:
    XlsChild(const std::string& path, std::chrono::steady_clock::duration allowed)
        : path_(path), deadline_(std::chrono::steady_clock::now() + allowed) {
        int fds[2];
        if (::pipe(fds) != 0) throw ReadError(path, std::string("cannot start the XLS reader (") + std::strerror(errno) + ")");
        pid_ = ::fork();
        if (pid_ < 0) {
            const int e = errno;
            ::close(fds[0]);
            ::close(fds[1]);
            throw ReadError(path, std::string("cannot start the XLS reader (") + std::strerror(e) + ")");
        }
        if (pid_ == 0) {
            ::close(fds[0]);
            walkXlsInChild(path, fds[1]);
        }
        ::close(fds[1]);
        fd_ = fds[0];
    }
    ~XlsChild() {
        if (fd_ >= 0) ::close(fd_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    XlsChild(const XlsChild&) = delete;
    XlsChild& operator=(const XlsChild&) = delete;

    /// Exactly n bytes of the pipe; false when the child ended first. Throws past the deadline.
    bool read(void* to, std::size_t n) {
        auto* p = static_cast<char*>(to);
        while (n > 0) {
            if (pos_ == buf_.size()) {
                if (!fill()) return false;
                continue;
            }
            const std::size_t k = std::min(n, buf_.size() - pos_);
            std::memcpy(p, buf_.data() + pos_, k);
            pos_ += k;
            p += k;
            n -= k;
        }
        return true;
    }
    template <typename T>
    T get() {
        T v{};
        if (!read(&v, sizeof v)) damaged();
        return v;
    }
    /// The child ended without its last message: it crashed on the file, or gave up.
    [[noreturn]] void damaged() const {
        throw ReadError(path_, "the workbook is damaged: the XLS reader stopped on it");
    }

private:
    bool fill() {
        buf_.resize(1 << 16);
        pos_ = 0;
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                throw ReadError(path_, "the workbook is damaged: reading it takes far longer than its size allows");
            pollfd pfd{fd_, POLLIN, 0};
            const int ready = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
            if (ready < 0 && errno != EINTR) damaged();
            if (ready <= 0) continue;
            const ssize_t n = ::read(fd_, buf_.data(), buf_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                buf_.clear();
                return false;
            }
            buf_.resize(static_cast<std::size_t>(n));
            return true;
        }
    }

    std::string path_;
    std::chrono::steady_clock::time_point deadline_;
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string buf_;
    std::size_t pos_ = 0;
};

/// The time a read of the file may take: freexl walks every cell of the declared area (at most
/// 65,536 rows of 256 columns, about a second), plus a generous rate per byte of the file.
std::chrono::steady_clock::duration allowedXlsTime(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    const auto megabytes = ec ? 0 : static_cast<long long>(size >> 20);
    return std::chrono::seconds(20) + std::chrono::seconds(2) * megabytes;
}

void readXlsFirstSheet(const std::string& path, SheetCellSink& sink) {
    XlsChild child(path, allowedXlsTime(path));
    std::string text;
    while (true) {
        const auto tag = child.get<unsigned char>();
        if (tag == XlsNumber || tag == XlsText) {
            const auto row = child.get<std::uint32_t>();
            const auto col = child.get<unsigned short>();
            // An XLS sheet has 65,536 rows of 256 columns, a cell at most 32,767 characters;
            // anything else is a child whose memory freexl has spoilt.
            if (row >= 65536 || col >= 256) child.damaged();
            if (tag == XlsNumber) {
                sink.number(static_cast<int>(row), col, child.get<double>());
            } else {
                const auto bytes = child.get<std::uint32_t>();
                if (bytes > 4 * 32767) child.damaged();
                text.resize(bytes);
                if (!child.read(text.data(), text.size())) child.damaged();
                sink.text(static_cast<int>(row), col, text);
            }
            continue;
        }
        if (tag == XlsRows) {
            // A count past what a sheet can hold comes from a damaged header: no total then.
            const auto rows = child.get<std::uint32_t>();
            if (rows <= 65536) sink.sheetRows(static_cast<int>(rows));
            continue;
        }
        const int rc = child.get<int>();
        switch (tag) {
            case XlsEnd: return;
            case XlsFailed: throw ReadError(path, freexlMessage(rc));
            case XlsNoWorkbook:
                throw ReadError(path, "the XLS workbook cannot be read (one with a chart cannot; save it as XLSX)");
            default: child.damaged();
        }
    }
}

std::string signatureOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return loadFileBytes(path);  // throws with the reason
    std::string head(8, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
}

/// Initial pass: the names in row 0, the last used column of the sheet, and which columns hold
/// numbers in the rows below; its progress in rows, out of the rows the sheet says it has.
class HeaderSink final : public SheetCellSink {
public:
    explicit HeaderSink(ReadProgress progress = {}) : progress_(std::move(progress)) {}
    void number(int row, int col, double value) override {
        seeRow(row);
        see(col);
        if (row != 0)
            contents_.seeNumber(static_cast<std::size_t>(col));
        else
            nameNumber(col, value);
    }
    void text(int row, int col, std::string_view value) override {
        seeRow(row);
        if (!isName(row, col, value)) contents_.seeText(static_cast<std::size_t>(col), value, false);
    }
    void parsedText(int row, int col, std::string_view value, std::optional<double> asNumber) override {
        seeRow(row);
        if (!isName(row, col, value)) contents_.seeParsedText(static_cast<std::size_t>(col), value, asNumber.has_value());
    }
    void sheetRows(int rows) override { sheetRows_ = rows; }
    void rowPresent(int row) override { seeRow(row); }
    /// The end of the sheet: every row is done.
    void finish() const {
        const long rows = row_ + 1;
        if (progress_) progress_(rows, sheetRows_ > 0 ? rows : 0);
    }
    int lastColumn() const { return lastColumn_; }
    std::string name(int col) const {
        const auto it = names_.find(col);
        return it == names_.end() ? std::string() : it->second;
    }
    /// The columns' contents below the names, as the data pass would read them.
    const ColumnContents& contents() const { return contents_; }
    /// Cells of whole rows below the names, of columns up to lastColumn, seen at once: look is
    /// what they hold, and lastRow the last of them.
    void include(const ColumnContents& look, int lastColumn, int lastRow) {
        contents_.include(look);
        lastColumn_ = std::max(lastColumn_, lastColumn);
        if (lastRow >= 0) row_ = lastRow;
    }
    /// Whether a cell of row in col can no longer change what this pass says of the column:
    /// below the names, once the column has shown a number.
    bool isSettled(int row, int col) const {
        return row != 0 && contents_.holdsNumber(static_cast<std::size_t>(col));
    }

private:
    // Out of line: once a column, and number stays small enough to be inlined in every cell.
    [[gnu::noinline]] void nameNumber(int col, double value) {
        char buf[32];
        const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
        names_[col] = ec == std::errc() ? std::string(buf, end) : std::string();
    }
    void see(int col) {
        if (col > lastColumn_) lastColumn_ = col;
    }
    void seeRow(int row) {
        if (row == row_) return;
        row_ = row;
        // A sheet's claim can fall short of its rows; the count never passes its total.
        if (progress_ && ++rowsSeen_ % 256 == 0) progress_(row + 1, sheetRows_ > 0 ? std::max(sheetRows_, row + 1) : 0);
    }
    /// Takes a text cell of row 0 as the column's name.
    bool isName(int row, int col, std::string_view value) {
        see(col);
        if (row != 0) return false;
        names_[col] = std::string(trimBlanksAndControls(value));
        return true;
    }
    std::map<int, std::string> names_;
    ColumnContents contents_{0};
    int lastColumn_ = -1;
    ReadProgress progress_;
    int sheetRows_ = 0, row_ = -1;
    long rowsSeen_ = 0;
};

/// Items appended to blocks of a fixed size, so that a growing list is never moved.
template <class T>
class BlockList {
public:
    void push(const T& item) {
        if (next_ == blockEnd_) addBlock();
        *next_++ = item;
    }
    const T& operator[](std::size_t i) const { return blocks_[i / BlockItems][i % BlockItems]; }
    std::size_t size() const {
        return blocks_.empty() ? 0 : (blocks_.size() - 1) * BlockItems + static_cast<std::size_t>(next_ - blocks_.back().get());
    }
    template <class Visit>
    void forEach(Visit&& visit) const {
        for (std::size_t b = 0; b < blocks_.size(); ++b) {
            const T* item = blocks_[b].get();
            const T* last = b + 1 == blocks_.size() ? next_ : item + BlockItems;
            for (; item != last; ++item) visit(*item);
        }
    }

private:
    static constexpr std::size_t BlockItems = std::size_t{1} << 16;
    // Out of line: once in 65,536 pushes, and push stays small enough to be inlined.
    [[gnu::noinline]] void addBlock() {
        blocks_.push_back(std::make_unique_for_overwrite<T[]>(BlockItems));
        next_ = blocks_.back().get();
        blockEnd_ = next_ + BlockItems;
    }
    std::vector<std::unique_ptr<T[]>> blocks_;
    T* next_ = nullptr;
    T* blockEnd_ = nullptr;
};

/// Texts appended one after another into chunks that never move, read back in the same order.
class TextChunks {
public:
    void append(std::string_view text) {
        if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < text.size()) {
            chunks_.emplace_back();
            chunks_.back().reserve(std::max(ChunkBytes, text.size()));
        }
        chunks_.back().append(text);
    }
    /// Where the next text is read from.
    struct Cursor {
        std::size_t chunk = 0, at = 0;
    };
    /// The text of size bytes at the cursor, which moves past it; size as appended, in the
    /// order appended (a text that did not fit its chunk's rest starts the next chunk).
    std::string_view next(Cursor& cursor, std::size_t size) const {
        if (cursor.at + size > chunks_[cursor.chunk].size()) {
            ++cursor.chunk;
            cursor.at = 0;
        }
        const std::string_view text(chunks_[cursor.chunk].data() + cursor.at, size);
        cursor.at += size;
        return text;
    }

private:
    static constexpr std::size_t ChunkBytes = std::size_t{1} << 20;
    std::vector<std::string> chunks_;
};

/// The values of a sheet's cells as the data pass reads them (text through the number parser,
/// and the text itself where it spells no number, for the messages), in sheet order, kept by
/// the initial pass of a file so that the data pass that follows need not unpack and parse the
/// sheet again. Past MaxBytes the recording is given up.
class RecordedCells {
public:
    void add(int row, int col, double value) {
        if (!complete_) return;
        place(row, col);
        std::int32_t small = 0;
        if (isSmallInteger(value, small)) {
            push(static_cast<std::uint32_t>(small) & Low);
        } else {
            push(Wide | static_cast<std::uint32_t>(wide_.size()));
            wide_.push(value);
            bytes_ += sizeof(double);
        }
        endCell(col);
    }
    /// A text cell that spells no number: the data pass reads it as missing, with its text.
    void addText(int row, int col, std::string_view text) {
        if (text.empty()) return add(row, col, MissingNumber);
        if (!complete_) return;
        if (text.size() >= TextCell) return giveUp();
        place(row, col);
        push(Column | TextCell | static_cast<std::uint32_t>(text.size()));
        texts_.append(text);
        bytes_ += text.size();
        endCell(col);
    }
    /// A cell that is not kept: only its row counts, as a case.
    void markRow(int row) { lastRow_ = std::max(lastRow_, row); }
    bool complete() const { return complete_; }
    /// The last row with a cell, kept or not; -1 for none.
    int lastRow() const { return lastRow_; }
    /// The cells are added in columns numbered densely: the cells of column columns[i] as if
    /// in column i, so that the columns left out cost no words. Replay gives them back.
    void setColumns(std::vector<int> columns) { columns_ = std::move(columns); }
    void replay(SheetCellSink& sink) const {
        int row = -1, col = 0;
        const auto column = [&] { return columns_.empty() ? col++ : columns_[static_cast<std::size_t>(col++)]; };
        TextChunks::Cursor text;
        words_.forEach([&](std::uint32_t word) {
            const std::uint32_t low = word & Low;
            switch (word & ~Low) {
                case Small: sink.number(row, column(), static_cast<std::int32_t>(low << 2) >> 2); break;
                case Column:
                    if (low & TextCell)
                        sink.parsedText(row, column(), texts_.next(text, low & ~TextCell), std::nullopt);
                    else
                        col = static_cast<int>(low);
                    break;
                case Wide: sink.number(row, column(), wide_[low]); break;
                default:
                    row = static_cast<int>(low);
                    col = 0;
            }
        });
    }

private:
    // Most cells of a survey hold whole numbers and follow the cell before them in their row:
    // four bytes each, twelve for any other value, four more where a column is skipped, four
    // and its bytes for a text. The bound holds the largest sheets surveys come in: 1.8 million
    // rows of ten columns take about 80 MB with whole numbers only and about 220 MB with
    // fractions in every cell, the most cells a sheet can have (1,048,576 rows) about 60
    // columns of whole numbers.
    static constexpr std::size_t MaxBytes = std::size_t{256} << 20;
    // A word: in its top two bits what it is, in the other thirty the value.
    //   Small   a cell in the next column, its value a whole number of 30 bits
    //   Column  the column of the cell that follows (below 16,384), or with TextCell a text
    //           cell in the next column, its size in the bits below, its bytes the next text
    //   Wide    a cell in the next column, its value the one of wide_ at this index
    //   RowMark the row of the cells that follow, from its first column
    static constexpr std::uint32_t Low = (1u << 30) - 1, Small = 0, Column = 1u << 30, Wide = 2u << 30, RowMark = 3u << 30;
    static constexpr std::uint32_t TextCell = 1u << 29;

    static bool isSmallInteger(double value, std::int32_t& small) {
        constexpr double bound = 1 << 29;
        if (!(value >= -bound && value < bound)) return false;  // NaN too
        small = static_cast<std::int32_t>(value);
        return static_cast<double>(small) == value && !(value == 0 && std::signbit(value));
    }
    void push(std::uint32_t word) {
        words_.push(word);
        bytes_ += sizeof word;
    }
    void place(int row, int col) {
        lastRow_ = std::max(lastRow_, row);
        if (row != row_) {
            push(RowMark | static_cast<std::uint32_t>(row));
            row_ = row;
            nextColumn_ = 0;
        }
        if (col != nextColumn_) push(Column | static_cast<std::uint32_t>(col));
    }
    void endCell(int col) {
        nextColumn_ = col + 1;
        if (bytes_ > MaxBytes) giveUp();
    }
    void giveUp() {
        complete_ = false;
        words_ = {};
        wide_ = {};
        texts_ = {};
    }

    BlockList<std::uint32_t> words_;
    BlockList<double> wide_;
    TextChunks texts_;
    std::vector<int> columns_;  // by dense column, the sheet's; empty: the same
    std::size_t bytes_ = 0;
    int row_ = -1, nextColumn_ = 0, lastRow_ = -1;
    bool complete_ = true;
};

/// The initial pass's sink that also records the cells for the data pass: of every column, or
/// when the names the roles will be mapped to are known, of the columns so named (and the rows
/// of the others, which are cases all the same).
class RecordingSink : public SheetCellSink {
public:
    RecordingSink(HeaderSink& pass, RecordedCells& cells, const std::optional<RoleVariableNames>& roleNames)
        : pass_(pass), cells_(cells), roleNames_(roleNames) {}
    void number(int row, int col, double value) override {
        pass_.number(row, col, value);
        if (const int kept = keptColumn(row, col); kept >= 0) {
            cells_.add(row, kept, value);
        } else {
            cells_.markRow(row);
            dropIfSettled(row, col);
        }
    }
    void text(int row, int col, std::string_view value) override {
        if (keptColumn(row, col) >= 0) return parsedText(row, col, value, tryParseNumber(value));
        pass_.text(row, col, value);
        cells_.markRow(row);
        dropIfSettled(row, col);
    }
    void parsedText(int row, int col, std::string_view value, std::optional<double> asNumber) override {
        pass_.parsedText(row, col, value, asNumber);
        const int kept = keptColumn(row, col);
        if (kept < 0) {
            cells_.markRow(row);
            dropIfSettled(row, col);
        } else if (asNumber) {
            cells_.add(row, kept, *asNumber);
        } else {
            cells_.addText(row, kept, value);
        }
    }
    void rowPresent(int row) override {
        pass_.rowPresent(row);
        cells_.markRow(row);
    }
    void sheetRows(int rows) override { pass_.sheetRows(rows); }

private:
    /// The column the cell is kept in, -1 for none: the sheet's own, or with the names of the
    /// roles given the dense number of a column so named. The names (row 0) are then not
    /// kept: the data pass reads no case from them.
    int keptColumn(int row, int col) {
        if (!roleNames_) return col;
        if (row == 0) return -1;
        if (!columnsChosen_) chooseColumns();
        return static_cast<std::size_t>(col) < kept_.size() ? kept_[static_cast<std::size_t>(col)] : -1;
    }
    /// A column no role reads that has shown a number is settled for the initial pass: its
    /// later cells count only as the rows they are in (the column was seen when it settled).
    void dropIfSettled(int row, int col) {
        if (roleNames_ && pass_.isSettled(row, col)) dropValuesOf(col);
    }
    /// Once the names (row 0) are all read: the columns matchNamesToTranslation could map,
    /// every column of a wanted name (the first of them is the one mapped).
    void chooseColumns() {
        columnsChosen_ = true;
        kept_.assign(static_cast<std::size_t>(pass_.lastColumn() + 1), -1);
        std::vector<int> columns;
        for (std::size_t c = 0; c < kept_.size(); ++c) {
            const std::string name = toUpperInLocale(pass_.name(static_cast<int>(c)));
            if (name.empty() || std::find(roleNames_->begin(), roleNames_->end(), name) == roleNames_->end()) continue;
            kept_[c] = static_cast<int>(columns.size());
            columns.push_back(static_cast<int>(c));
        }
        cells_.setColumns(std::move(columns));
    }

    HeaderSink& pass_;
    RecordedCells& cells_;
    const std::optional<RoleVariableNames>& roleNames_;
    bool columnsChosen_ = false;
    std::vector<int> kept_;  // by the sheet's column, its dense one or -1
};

using SheetCache = PassCache<RecordedCells>;
using StringsCache = PassCache<KeptSharedStrings>;

/// Data pass: the cases row by row as the sheet streams by, so that only one row of values is
/// held. Every row from 1 to the last with a value is a case; an empty row between them is a
/// case whose every value is missing, its row number the case number.
class CaseSink : public SheetCellSink {
public:
    CaseSink(CasePipeline& pipeline, std::vector<int> roles, std::vector<int> columns, std::size_t variables)
        : pipeline_(pipeline), roles_(std::move(roles)), columns_(std::move(columns)), firstRole_(variables, -1),
          nextRole_(columns_.size(), -1), values_(columns_.size(), MissingNumber), texts_(columns_.size()) {
        // A column may serve more than one role: its roles in a chain, in ascending order.
        for (std::size_t i = columns_.size(); i-- > 0;) {
            int& first = firstRole_[static_cast<std::size_t>(columns_[i])];
            nextRole_[i] = first;
            first = static_cast<int>(i);
        }
    }
    void number(int row, int col, double value) override { store(row, col, value); }
    /// A row with a cell in a column no role reads is a case all the same.
    void rowPresent(int row) override {
        if (row == row_) return;
        finishRowsBefore(row);
        row_ = row;
    }
    /// Whether a role reads column col.
    bool isMapped(int col) const { return firstRoleOf(col) >= 0; }
    /// The roles read, in the order PlainCases takes their numbers.
    const std::vector<int>& roles() const { return roles_; }
    /// Each role that reads column col, by its place in roles().
    template <class Visit>
    void forRolesOf(int col, Visit&& visit) const {
        for (int i = firstRoleOf(col); i >= 0; i = nextRole_[static_cast<std::size_t>(i)]) visit(static_cast<std::size_t>(i));
    }
    /// The case of row, which PlainCases told plain, in its place: the rows before it first.
    void filePlain(int row, const CompactRecord& record) {
        if (row != row_) {
            finishRowsBefore(row);
            row_ = row;
        }
        pipeline_.finishPlainCase(record);
        rowFiled_ = true;
    }
    void text(int row, int col, std::string_view value) override {
        // Text cells are read with the same number parser as CSV fields, without decimal commas:
        // a workbook stores real numbers as numbers.
        if (row != row_ || isMapped(col)) parsedText(row, col, value, tryParseNumber(value));
    }
    /// A text that spells no number is missing, and the messages show it as written ("yes").
    void parsedText(int row, int col, std::string_view value, std::optional<double> asNumber) override {
        if (asNumber)
            store(row, col, *asNumber);
        else if (row != row_ || isMapped(col))
            store(row, col, MissingNumber, value);
    }
    /// Finishes the last case, the row lastRow when the cells seen end before it (their
    /// rows past the last one seen hold no mapped cell); the number of cases.
    int finish(int lastRow = -1) {
        if (lastRow > row_) {
            finishRowsBefore(lastRow);
            row_ = lastRow;
        }
        finishRowsBefore(row_ + 1);
        return std::max(row_, 0);
    }

private:
    int firstRoleOf(int col) const {
        return static_cast<std::size_t>(col) < firstRole_.size() ? firstRole_[static_cast<std::size_t>(col)] : -1;
    }
    void store(int row, int col, double value, std::string_view written = {}) {
        if (row != row_) {
            finishRowsBefore(row);
            row_ = row;
        }
        forRolesOf(col, [&](std::size_t i) {
            values_[i] = value;
            std::string& text = texts_[i];
            if (!written.empty() || !text.empty()) text.assign(written);
        });
    }
    /// The cases of the rows before row: the row read so far, then the empty rows up to row.
    void finishRowsBefore(int row) {
        for (int r = std::max(row_, 1); r < row; ++r) {
            if (r == row_ && rowFiled_) continue;
            for (std::size_t i = 0; i < roles_.size(); ++i) {
                if (r == row_)
                    pipeline_.storeCaseValue(roles_[i], values_[i], texts_[i]);
                else
                    pipeline_.storeCaseValue(roles_[i], MissingNumber);
            }
            pipeline_.finishCase(r, r + 1);  // the row number the sheet shows (the header is row 1)
        }
        rowFiled_ = false;
        std::fill(values_.begin(), values_.end(), MissingNumber);
        for (std::string& text : texts_) text.clear();
    }

    CasePipeline& pipeline_;
    std::vector<int> roles_, columns_;
    std::vector<int> firstRole_, nextRole_;  // by column, by role: the roles a column serves
    std::vector<double> values_;
    std::vector<std::string> texts_;  // of a text cell that spells no number, else empty
    int row_ = -1;
    bool rowFiled_ = false;  // row_ is a plain case, filed already
};

/// The initial pass of a run that knows its roles beforehand: the names in row 0 only. The
/// read stops at the first cell below them; that cell's column counts, so that a sheet with
/// cells is never taken for an empty one.
class HeaderRowSink final : public SheetCellSink {
public:
    /// Thrown to end the read once the names are all read.
    struct NamesRead {};
    explicit HeaderRowSink(HeaderSink& header) : header_(header) {}
    void number(int row, int col, double value) override {
        header_.number(row, col, value);
        stopBelowNames(row);
    }
    void text(int row, int col, std::string_view value) override {
        header_.text(row, col, value);
        stopBelowNames(row);
    }
    void parsedText(int row, int col, std::string_view value, std::optional<double> asNumber) override {
        header_.parsedText(row, col, value, asNumber);
        stopBelowNames(row);
    }

private:
    static void stopBelowNames(int row) {
        if (row > 0) throw NamesRead{};
    }
    HeaderSink& header_;
};

/// The cells the cases are made of, as the sheet's reading thread hands them to the data pass:
/// a mapped cell's number, or its text where it spells none; a row with a cell no role reads;
/// the rows the sheet claims; rows read ahead one after another whose cases PlainCases told
/// plain, with their records.
struct CaseCells {
    /// The cells of a batch for a sheet that claims this many rows: a sixteenth of them, from
    /// 8,192 to 32,768. A small sheet's batches stay small beside its records; a large sheet's
    /// hand over less often, and each hand-over may have to wake the other thread.
    static std::size_t capacityFor(int rows) {
        return static_cast<std::size_t>(std::clamp(rows / 16, 8192, 32768));
    }
    static constexpr std::size_t TextBytesPerCell = 8;  // a batch of long texts goes sooner
    /// plainCases: the cases of rows row to row + col - 1, their records next in records.
    enum class Kind : std::uint8_t { number, text, rowPresent, sheetRows, plainCases };
    /// A batch of many plain cases goes sooner: its records take more room than its cells.
    static constexpr std::size_t RecordsPerBatch = 8192;
    /// 24 bytes, as a batch's cells and the rows read ahead are many.
    struct Cell {
        Kind kind;
        int row, col;
        // The end of the cell's text in texts (its start: the cell before's end). A batch is
        // full from a few hundred KB of texts and a text lies in one part, of at most 1 GiB.
        std::uint32_t textEnd;
        double value;
    };
    static_assert(sizeof(Cell) == 24);
    /// The last row a cell stands for.
    static int lastRowOf(const Cell& c) { return c.kind == Kind::plainCases ? c.row + c.col - 1 : c.row; }
    std::size_t capacity = 0;  // set as the batch is taken
    std::vector<Cell> cells;
    CopiedTexts texts;
    std::vector<CompactRecord> records;  // of the plainCases cells, in their order
    std::exception_ptr failure;  // what stopped the sheet's reading after these cells
    bool last = false;

    void clear() {
        cells.clear();
        texts.clear();
        records.clear();
        failure = nullptr;
        last = false;
    }
    /// The batch taken by the reading, to hold up to this many cells.
    void begin(std::size_t cellCount) {
        capacity = cellCount;
        cells.reserve(cellCount);
        records.reserve(2 * RecordsPerBatch);  // room that is touched only as it fills
    }
    bool full() const {
        return cells.size() >= capacity || texts.size() >= capacity * TextBytesPerCell || records.size() >= RecordsPerBatch;
    }
    void add(Kind kind, int row, int col, double value, std::string_view text = {}) {
        const std::size_t end = text.empty() ? texts.size() : texts.append(text);
        cells.push_back({kind, row, col, static_cast<std::uint32_t>(end), value});
    }
    /// Adds some of them, from cells whose texts end in fromTexts, as many as fit the batch:
    /// how many. fromRecords: the records of the plainCases cells among them, those taken
    /// removed from its front.
    std::size_t addSome(std::span<const Cell> from, std::string_view fromTexts, std::size_t textsBefore,
                        std::span<const CompactRecord>& fromRecords) {
        const std::size_t room = std::min(from.size(), capacity > cells.size() ? capacity - cells.size() : 1);
        const std::span<const Cell> taken = from.first(std::max<std::size_t>(room, 1));
        const std::size_t textEnd = taken.back().textEnd;
        const std::size_t base = texts.size();
        if (textEnd > textsBefore) texts.append(fromTexts.substr(textsBefore, textEnd - textsBefore));
        const std::size_t at = cells.size();
        cells.insert(cells.end(), taken.begin(), taken.end());
        std::size_t plain = 0;
        for (std::size_t i = at; i < cells.size(); ++i) {
            cells[i].textEnd = static_cast<std::uint32_t>(cells[i].textEnd - textsBefore + base);
            if (cells[i].kind == Kind::plainCases) plain += static_cast<std::size_t>(cells[i].col);
        }
        records.insert(records.end(), fromRecords.begin(), fromRecords.begin() + static_cast<std::ptrdiff_t>(plain));
        fromRecords = fromRecords.subspan(plain);
        return taken.size();
    }
};

/// What a sheet's cells hand over to the cases, through Out::add(kind, row, col, value, text):
/// in a column a role reads, the cell's number, or the text that spells none; in any other,
/// that its row has a cell, said once a row.
template <class Out>
class CellsForCases {
protected:
    explicit CellsForCases(const CaseSink& cases) : cases_(cases) {}
    void numberCell(int row, int col, double value) {
        if (cases_.isMapped(col))
            out().add(CaseCells::Kind::number, row, col, value);
        else
            present(row);
    }
    /// A text cell, whose number (optional<double>) number() gives when asked.
    template <class Number>
    void textCell(int row, int col, std::string_view value, Number&& number) {
        if (!cases_.isMapped(col)) return present(row);
        if (const std::optional<double> n = number())
            out().add(CaseCells::Kind::number, row, col, *n);
        else
            out().add(CaseCells::Kind::text, row, col, 0, value);
    }
    void present(int row) {
        if (row != lastRow_) out().add(CaseCells::Kind::rowPresent, row, -1, 0);
    }

    const CaseSink& cases_;
    int lastRow_ = -1;  // the row of the last cell handed over, kept by Out::add

private:
    Out& out() { return static_cast<Out&>(*this); }
};

/// Whole rows read ahead of the data pass's reading (SheetRows): the cells they hand over to
/// the cases, and their look, as CasesAndContentsSink makes them from their cells one by one.
class RowsOfCases final : public SheetRows, private CellsForCases<RowsOfCases> {
public:
    /// plain: when given, a row whose case it tells plain hands over its record instead of its
    /// cells, so that the thread that keeps the cases only files it.
    RowsOfCases(const CaseSink& cases, const PlainCases* plain)
        : CellsForCases(cases), plain_(plain), rowNumbers_(cases.roles().size(), MissingNumber) {}
    void clear() override {
        cells_.clear();
        texts_.clear();
        records_.clear();
        startRow();
        look_ = ColumnContents(0);
        lastColumn_ = -1;
        lastRow_ = keptLastRow_ = -1;
        keptCells_ = keptTexts_ = 0;
        seen_.clear();
    }
    void number(int row, int col, double value) override {
        see(col, {}, [] { return true; });
        numberCell(row, col, value);
    }
    void text(int row, int col, std::string_view value) override {
        see(col, value, [&] { return tryParseNumber(value, false).has_value(); });
        textCell(row, col, value, [&] { return tryParseNumber(value); });
    }
    void parsedText(int row, int col, std::string_view value, std::optional<double> asNumber) override {
        see(col, value, [&] { return asNumber.has_value(); });
        textCell(row, col, value, [&] { return asNumber; });
    }
    void endRow(bool keep) override {
        if (keep) {
            // The look of the row's cells, seen only now that the row is kept.
            for (const Seen& s : seen_) {
                lastColumn_ = std::max(lastColumn_, s.col);
                look_.seeParsedText(static_cast<std::size_t>(s.col), s.text, s.isNumber);
            }
            CompactRecord record;
            if (plain_ != nullptr && rowPlain_ && cells_.size() > keptCells_ && plain_->record(rowNumbers_.data(), record)) {
                // Its cells hold only numbers, every one in the record; a row that follows
                // plain rows joins their cell.
                const int row = cells_.back().row;
                cells_.resize(keptCells_);
                if (!cells_.empty() && cells_.back().kind == CaseCells::Kind::plainCases &&
                    cells_.back().row + cells_.back().col == row)
                    ++cells_.back().col;
                else
                    cells_.push_back({CaseCells::Kind::plainCases, row, 1, static_cast<std::uint32_t>(texts_.size()), 0});
                records_.push_back(record);
            }
            keptCells_ = cells_.size();
            keptTexts_ = texts_.size();
            keptLastRow_ = lastRow_;
        } else {
            cells_.resize(keptCells_);
            texts_.resize(keptTexts_);
            lastRow_ = keptLastRow_;
        }
        seen_.clear();
        startRow();
    }

    /// The cells handed over, each a CaseCells cell, its text from the end of the one before.
    const std::vector<CaseCells::Cell>& cells() const { return cells_; }
    /// The records of the plainCases cells, in their order.
    std::span<const CompactRecord> records() const { return records_; }
    std::string_view texts() const { return texts_; }
    const ColumnContents& look() const { return look_; }
    int lastColumn() const { return lastColumn_; }

private:
    friend class CellsForCases<RowsOfCases>;
    struct Seen {
        int col;
        std::string_view text;  // the cell's own, while its piece is read
        bool isNumber;
    };
    /// A cell for the look, which a row's end takes in: only one that may change it. A column
    /// that holds a number already changes no more, nor does words in one that holds words.
    template <class IsNumber>
    void see(int col, std::string_view text, IsNumber&& isNumber) {
        const auto c = static_cast<std::size_t>(col);
        if (col <= lastColumn_ && look_.holdsNumber(c)) return;
        const bool number = isNumber();
        if (col <= lastColumn_ && !number && look_.holdsText(c)) return;
        seen_.push_back({col, text, number});
    }
    void add(CaseCells::Kind kind, int row, int col, double value, std::string_view text = {}) {
        texts_.append(text);
        cells_.push_back({kind, row, col, static_cast<std::uint32_t>(texts_.size()), value});
        lastRow_ = row;
        if (plain_ == nullptr) return;
        if (kind == CaseCells::Kind::number)
            cases_.forRolesOf(col, [&](std::size_t i) { rowNumbers_[i] = value; });
        else if (kind == CaseCells::Kind::text)
            rowPlain_ = false;  // its words go to the messages
    }
    void startRow() {
        if (plain_ == nullptr) return;
        std::fill(rowNumbers_.begin(), rowNumbers_.end(), MissingNumber);
        rowPlain_ = true;
    }
    const PlainCases* plain_;
    std::vector<double> rowNumbers_;  // of the row being read, by role as PlainCases takes them
    bool rowPlain_ = true;            // no cell of the row being read is words in a mapped column
    std::vector<CompactRecord> records_;
    std::vector<CaseCells::Cell> cells_;
    std::string texts_;
    ColumnContents look_{0};
    int lastColumn_ = -1;
    int keptLastRow_ = -1;  // lastRow_ at the last row kept
    std::size_t keptCells_ = 0, keptTexts_ = 0;
    std::vector<Seen> seen_;  // the look of the row being read
};

/// The data pass of a run that read only the names first: the cases, and at the same time the
/// look at every row that the initial pass of an open makes, which completes the variables.
/// The sheet is read on a thread of its own, which makes the look and hands the cells of the
/// cases over to the thread that keeps them (takeCases).
class CasesAndContentsSink final : public SheetCellSink, private CellsForCases<CasesAndContentsSink> {
public:
    /// Thrown into the sheet's reading when the data pass has stopped.
    struct Stopped {};
    /// rowsAhead: whether whole rows may be read ahead by threads of their own (makeRows).
    /// plain: for those rows, the check of a plain case (PlainCases), if any.
    CasesAndContentsSink(HeaderSink& header, const CaseSink& cases, BatchHandoff<CaseCells>& handoff, bool rowsAhead,
                         const PlainCases* plain)
        : CellsForCases(cases), header_(header), handoff_(handoff), rowsAhead_(rowsAhead), plain_(plain) {}
    void number(int row, int col, double value) override {
        header_.number(row, col, value);
        numberCell(row, col, value);
        dropIfSettled(row, col);
    }
    void text(int row, int col, std::string_view value) override {
        header_.text(row, col, value);
        textCell(row, col, value, [&] { return tryParseNumber(value); });
        dropIfSettled(row, col);
    }
    void parsedText(int row, int col, std::string_view value, std::optional<double> asNumber) override {
        header_.parsedText(row, col, value, asNumber);
        textCell(row, col, value, [&] { return asNumber; });
        dropIfSettled(row, col);
    }
    void rowPresent(int row) override {
        header_.rowPresent(row);
        present(row);
    }
    /// The rows the sheet claims, as the room the records take at once (a hint, never a bound).
    void sheetRows(int rows) override {
        header_.sheetRows(rows);
        cellsPerBatch_ = CaseCells::capacityFor(rows);
        add(CaseCells::Kind::sheetRows, rows, 0, 0);
    }
    std::unique_ptr<SheetRows> makeRows() override {
        if (!rowsAhead_) return nullptr;
        return std::make_unique<RowsOfCases>(cases_, plain_);
    }
    void takeRows(const SheetRows& rows) override {
        const auto& taken = static_cast<const RowsOfCases&>(rows);
        header_.include(taken.look(), taken.lastColumn(), taken.cells().empty() ? -1 : CaseCells::lastRowOf(taken.cells().back()));
        // In batches as add fills them.
        std::span<const CaseCells::Cell> cells(taken.cells());
        std::span<const CompactRecord> records = taken.records();
        std::size_t textsBefore = 0;
        while (!cells.empty()) {
            if (batch_ == nullptr) {
                if ((batch_ = handoff_.takeEmpty()) == nullptr) throw Stopped{};
                batch_->begin(cellsPerBatch_);
            }
            const std::size_t n = batch_->addSome(cells, taken.texts(), textsBefore, records);
            textsBefore = cells[n - 1].textEnd;
            lastRow_ = CaseCells::lastRowOf(cells[n - 1]);
            cells = cells.subspan(n);
            if (batch_->full()) {
                handoff_.putFull(batch_);
                batch_ = nullptr;
            }
        }
        for (int col = 0; col <= taken.lastColumn(); ++col) dropIfSettled(1, col);
        rowsTaken_ = true;
    }
    /// Whether some of the cells came in rows read ahead.
    bool rowsTaken() const { return rowsTaken_; }
    /// The sheet is read, or its reading failed: the last batch goes over.
    void end(std::exception_ptr failure) {
        if (batch_ == nullptr && (batch_ = handoff_.takeEmpty()) == nullptr) return;
        batch_->failure = std::move(failure);
        batch_->last = true;
        handoff_.putFull(batch_);
        batch_ = nullptr;
    }

    /// The cells handed over, into cases, until the last batch; what stopped the reading is
    /// given after the cells before it.
    static std::exception_ptr takeCases(BatchHandoff<CaseCells>& handoff, CaseSink& cases, CasePipeline& pipeline) {
        std::exception_ptr failure;
        for (bool last = false; !last;) {
            CaseCells* b = handoff.takeFull();
            std::size_t from = 0, record = 0;
            for (const CaseCells::Cell& c : b->cells) {
                switch (c.kind) {
                    case CaseCells::Kind::plainCases:
                        for (int k = 0; k < c.col; ++k) cases.filePlain(c.row + k, b->records[record++]);
                        break;
                    case CaseCells::Kind::number: cases.number(c.row, c.col, c.value); break;
                    case CaseCells::Kind::text:
                        cases.parsedText(c.row, c.col, b->texts.view(from, c.textEnd), std::nullopt);
                        break;
                    case CaseCells::Kind::rowPresent: cases.rowPresent(c.row); break;
                    case CaseCells::Kind::sheetRows: pipeline.reserveCases(c.row); break;
                }
                from = c.textEnd;
            }
            last = b->last;
            failure = b->failure;
            handoff.putEmpty(b);
        }
        return failure;
    }

private:
    friend class CellsForCases<CasesAndContentsSink>;
    void add(CaseCells::Kind kind, int row, int col, double value, std::string_view text = {}) {
        if (batch_ == nullptr) {
            if ((batch_ = handoff_.takeEmpty()) == nullptr) throw Stopped{};
            batch_->begin(cellsPerBatch_);
        }
        batch_->add(kind, row, col, value, text);
        if (kind != CaseCells::Kind::sheetRows) lastRow_ = row;
        if (batch_->full()) {
            handoff_.putFull(batch_);
            batch_ = nullptr;
        }
    }
    /// A column no role reads, once it has shown a number, changes nothing more for either.
    void dropIfSettled(int row, int col) {
        if (!cases_.isMapped(col) && header_.isSettled(row, col)) dropValuesOf(col);
    }
    HeaderSink& header_;
    BatchHandoff<CaseCells>& handoff_;
    CaseCells* batch_ = nullptr;
    std::size_t cellsPerBatch_ = CaseCells::capacityFor(0);  // until the sheet claims its rows
    bool rowsAhead_;
    const PlainCases* plain_;
    bool rowsTaken_ = false;
};

}  // namespace

WorkbookFormat detectWorkbookFormat(std::string_view firstBytes) {
    if (firstBytes.starts_with(std::string_view("PK\x03\x04", 4))) return WorkbookFormat::xlsx;
    if (firstBytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return WorkbookFormat::xls;
    return WorkbookFormat::unknown;
}

WorkbookSource WorkbookSource::file(std::string path) { return WorkbookSource(std::move(path), {}, false); }

WorkbookSource WorkbookSource::Bytes(std::string name, std::string bytes) {
    return WorkbookSource(std::move(name), std::move(bytes), true);
}

void WorkbookSource::readFirstSheet(SheetCellSink& sink, KeptSharedStrings* kept) const {
    const WorkbookFormat format = detectWorkbookFormat(inMemory_ ? std::string_view(bytes_) : signatureOf(name_));
    switch (format) {
        case WorkbookFormat::xlsx:
            if (inMemory_)
                readXlsxFirstSheet(name_, bytes_, sink);
            else if (kept != nullptr)
                readXlsxFirstSheetOfFile(name_, sink, *kept);
            else
                readXlsxFirstSheetOfFile(name_, sink);
            return;
        case WorkbookFormat::xls:
            if (inMemory_) throw ReadError(name_, "an XLS workbook can be read from a file only");
            readXlsFirstSheet(name_, sink);
            return;
        case WorkbookFormat::unknown: break;
    }
    throw ReadError(name_, "not an Excel workbook (neither an XLSX package nor an XLS compound file)");
}

namespace {

/// The variables the initial pass saw: a name (row 0) for every column up to the last with a
/// cell, and what the rows below hold.
std::vector<FileVariable> variablesOf(const WorkbookSource& workbook, const HeaderSink& header);

std::vector<FileVariable> readInitial(const WorkbookSource& workbook, RunSettings& cs, RecordedCells* record,
                                     const ReadProgress& progress = {},
                                     const std::optional<RoleVariableNames>& roleNames = std::nullopt) {
    cs.spssSystemMissingVal = WorkbookSystemMissing;
    HeaderSink header(progress);
    if (record != nullptr) {
        RecordingSink recording(header, *record, roleNames);
        workbook.readFirstSheet(recording);
    } else {
        workbook.readFirstSheet(header);
    }
    header.finish();
    return variablesOf(workbook, header);
}

/// The names of row 0 only (the read stops below them), as the variables until the data pass
/// completes them; kept: the shared strings the read found, for the data pass.
std::vector<FileVariable> readNames(const WorkbookSource& workbook, RunSettings& cs, KeptSharedStrings* kept) {
    cs.spssSystemMissingVal = WorkbookSystemMissing;
    HeaderSink header;
    HeaderRowSink names(header);
    try {
        workbook.readFirstSheet(names, kept);
    } catch (const HeaderRowSink::NamesRead&) {
    }
    return variablesOf(workbook, header);
}

std::vector<FileVariable> variablesOf(const WorkbookSource& workbook, const HeaderSink& header) {
    if (header.lastColumn() < 0) throw ReadError(workbook.name(), "the first sheet is empty");
    std::vector<FileVariable> vars;
    vars.reserve(static_cast<std::size_t>(header.lastColumn()) + 1);
    for (int c = 0; c <= header.lastColumn(); ++c)
        vars.emplace_back(header.name(c), "", false, 1, -99, -99, -99,
                          std::vector<std::pair<int, std::string>>{});
    header.contents().markVariables(vars);
    return vars;
}

/// The data pass. recorded: the cells the initial pass kept, else the sheet is read again;
/// completed: when given, the initial pass read only the names, and the data pass makes its
/// look at every row too and gives the variables it completes there, with the shared strings
/// that pass kept, if any; with rowsAhead, whole rows may be read by threads of their own
/// ahead of the sheet's reading, and a sheet refused after some were taken throws ReadAgain,
/// to be read again without them, which gives its refusal as every other read does.
void readData(const WorkbookSource& workbook, CasePipeline& pipeline, const std::vector<FileVariable>& fileVariables,
              const RecordedCells* recorded, std::vector<FileVariable>* completed = nullptr,
              KeptSharedStrings* kept = nullptr, bool rowsAhead = false) {
    RunSettings& cs = pipeline.settings();
    cs.spssSystemMissingVal = WorkbookSystemMissing;
    const int variables = static_cast<int>(fileVariables.size());
    std::vector<int> roles, columns;
    for (int role = 1; role <= NumVariableRoles; ++role) {
        if (!pipeline.isMapped(role)) continue;
        const int index = pipeline.variableIndex(role);
        if (index < 0 || index >= variables)
            throw ReadError(workbook.name(), formatInts("variable role %d is mapped to variable %d, but the file has %d variables",
                                                    role, index + 1, variables));
        roles.push_back(role);
        columns.push_back(index);
    }

    pipeline.setRecordPlaces(RecordPlace::SheetRow);
    CaseSink cases(pipeline, roles, columns, fileVariables.size());
    if (recorded != nullptr) {
        pipeline.reserveCases(recorded->lastRow());
        recorded->replay(cases);
    } else if (completed != nullptr) {
        HeaderSink header;
        BatchHandoff<CaseCells> handoff;
        const PlainCases plain(pipeline, roles);
        CasesAndContentsSink both(header, cases, handoff, rowsAhead, plain.possible() ? &plain : nullptr);
        {
            std::jthread reading([&] {
                try {
                    workbook.readFirstSheet(both, kept);
                    both.end(nullptr);
                } catch (const CasesAndContentsSink::Stopped&) {
                } catch (...) {
                    both.end(std::current_exception());
                }
            });
            std::exception_ptr failure;
            try {
                failure = CasesAndContentsSink::takeCases(handoff, cases, pipeline);
            } catch (...) {
                handoff.stop();
                reading.join();
                throw;
            }
            if (failure) {
                reading.join();
                if (both.rowsTaken()) throw ReadAgain{};
                std::rethrow_exception(failure);
            }
        }
        *completed = variablesOf(workbook, header);
    } else {
        workbook.readFirstSheet(cases);
    }
    pipeline.diagnostics().casesRead = cases.finish(recorded != nullptr ? recorded->lastRow() : -1);
    pipeline.finishCases();

    const std::string factorName =
        pipeline.isMapped(15) ? fileVariables.at(static_cast<std::size_t>(pipeline.variableIndex(15))).varName : "";
    getSetCSVValueLabels(cs, pipeline, factorName);
}

}  // namespace

std::vector<FileVariable> readExcelInitial(const WorkbookSource& workbook, RunSettings& cs) {
    return readInitial(workbook, cs, nullptr);
}

void readExcelData(const WorkbookSource& workbook, CasePipeline& pipeline,
                   const std::vector<FileVariable>& fileVariables) {
    readData(workbook, pipeline, fileVariables, nullptr);
}

std::unique_ptr<SurveyReader> makeExcelReader(const std::string& path) {
    // The initial pass keeps the sheet's cells for the reader's data pass.
    class FileReader : public SurveyReader {
    public:
        explicit FileReader(const std::string& path) : path_(path), workbook_(WorkbookSource::file(path)) {}
        std::vector<FileVariable> readVariables(RunSettings& cs) override {
            // With the roles known, the data pass follows at once (a run from the command line):
            // an XLSX sheet is then read once, the names first and the rest in the data pass,
            // rather than keeping its cells in between. An XLS sheet, a few thousand rows at
            // most, is kept.
            completed_.reset();
            streamed_ = roleNames() && detectWorkbookFormat(signatureOf(path_)) == WorkbookFormat::xlsx;
            if (streamed_) {
                // The shared strings are read once, for both passes.
                std::optional<StringsCache::Entry> entry = StringsCache::stamp(path_);
                KeptSharedStrings strings;
                std::vector<FileVariable> vars = readNames(workbook_, cs, &strings);
                if (entry && strings) {
                    entry->content = std::move(strings);
                    keptStrings_.keep(std::move(*entry));
                }
                return vars;
            }
            std::optional<SheetCache::Entry> entry = SheetCache::stamp(path_);
            std::vector<FileVariable> vars = readInitial(workbook_, cs, entry ? &entry->content : nullptr,
                                                         [this](long done, long total) { reportProgress(done, total); },
                                                         roleNames());
            if (entry && entry->content.complete()) kept_.keep(std::move(*entry));
            return vars;
        }
        void readCases(CasePipeline& pipeline, const std::vector<FileVariable>& fileVariables) override {
            if (streamed_) {
                std::vector<FileVariable> completed;
                KeptSharedStrings strings = keptStrings_.take(path_).value_or(nullptr);
                try {
                    readData(workbook_, pipeline, fileVariables, nullptr, &completed, &strings, rowsAhead_);
                } catch (const ReadAgain&) {
                    rowsAhead_ = false;  // the refusal is found reading every row in turn
                    throw;
                }
                completed_ = std::move(completed);
                return;
            }
            const std::optional<RecordedCells> cells = kept_.take(path_);
            readData(workbook_, pipeline, fileVariables, cells ? &*cells : nullptr);
        }
        std::optional<std::vector<FileVariable>> completedVariables() override {
            std::optional<std::vector<FileVariable>> vars = std::move(completed_);
            completed_.reset();
            return vars;
        }

    private:
        std::string path_;
        WorkbookSource workbook_;
        SheetCache kept_;
        StringsCache keptStrings_;
        bool streamed_ = false;
        bool rowsAhead_ = true;
        std::optional<std::vector<FileVariable>> completed_;
    };
    return std::make_unique<FileReader>(path);
}

}  // namespace kestrum::input
