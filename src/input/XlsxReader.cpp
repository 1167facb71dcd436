// The first sheet of an XLSX package: _rels/.rels names the workbook part, the workbook's first
// <sheet> names a relationship, and that relationship the sheet part. Element and attribute
// names are compared by their local part, since writers are free to use prefixes ("x:c").
// Part names are looked up without regard to case, as Excel itself does.
//
// The small parts are unpacked whole (ISA-L) and parsed with expat. The sheet, which is most of
// the file and of the time, is scanned by our own scanner as it unpacks, a window at a time:
// memory is the window and the shared strings; cells reach the sink as they are scanned, and
// most are read ahead of the scanner, one at a time. What a part may make us allocate is
// bounded by what the file holds: a part unpacks to at most a fixed multiple of its packed
// size, and a sheet numbers at most as many empty rows (each a case) as it has rows with
// values; beyond that the file is refused as damaged.
#include "XlsxReader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <expat.h>
#include <sched.h>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zip.h>

#include "core/Text.h"
#include "CasePipeline.h"
#include "InputText.h"
#include "XmlScanner.h"

namespace kestrum::input {

namespace {

/// No part of a real workbook comes near this; a larger one is a damaged or hostile package.
constexpr std::uint64_t MaxPartBytes = std::uint64_t{1} << 30;
/// Spreadsheet XML packs to a tenth or so of its size, very regular sheets to a fiftieth; deflate
/// allows a thousandth. A part that unpacks to more than this multiple of its packed size (and
/// past PartBytesAlwaysAllowed) is a zip bomb, not a sheet.
constexpr std::uint64_t MaxUnpackRatio = 256;
constexpr std::uint64_t PartBytesAlwaysAllowed = std::uint64_t{16} << 20;
/// Each empty row between the rows of a sheet is a case of missing values. A sheet of survey
/// data has a few; one whose empty rows outnumber both this and its rows with values declares
/// cases the file does not hold.
constexpr int MaxEmptyRowsAlwaysAllowed = 1000;
/// Past any count of shared strings a part can hold.
constexpr long MaxSharedIndex = long{1} << 40;

/// The part after the last colon.
std::string_view localName(std::string_view qualified) {
    const std::size_t colon = qualified.rfind(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

/// The value of the attribute with this local name; with prefixed set, only one in some
/// namespace (r:id, not a plain id).
std::optional<std::string_view> attribute(XmlAttributes attributes, std::string_view local, bool prefixed = false) {
    for (const XmlAttribute& a : attributes)
        if (localName(a.name) == local && (!prefixed || a.name.size() > local.size())) return a.value;
    return std::nullopt;
}

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

/// Reads up to n bytes of part and lets them go: how many.
template <class Part>
std::size_t readAndDrop(Part& part, std::size_t n) {
    char scratch[1 << 14];
    return part.read(scratch, std::min(n, sizeof scratch));
}

/// Waits awake, for at most limit, until done(): whether it came. Between the threads that read
/// a part in pieces, what one waits for comes sooner than a thread put to sleep here would wake
/// (0.5-1 ms).
template <class Done>
bool waitAwake(std::chrono::microseconds limit, Done&& done) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (int spins = 1;; ++spins) {
        if (done()) return true;
        if (spins % 64 == 0 && std::chrono::steady_clock::now() > until) return false;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

/// What threads of their own read in each piece of a large part as it is inflated, ahead of the
/// part's scan, which takes what they read instead of reading it itself.
class PieceWork {
public:
    /// The bytes of piece number piece of the part's rest (past its head), PieceBytes of them
    /// but for the last, read before the ring's room for them is used again; plain when they
    /// are plain text (xmlscan::isPlainText).
    virtual void read(std::uint64_t piece, std::string_view bytes, bool plain) = 0;

protected:
    ~PieceWork() = default;
};

/// What a streamed part reports, element by element; depth 1 is the root element. Handlers may
/// throw: the parse stops and the exception reaches the caller of Package::parse.
class PartHandler {
public:
    virtual ~PartHandler() = default;
    virtual void start(std::string_view local, XmlAttributes attributes, int depth) = 0;
    virtual void end(std::string_view local, int depth) = 0;
    virtual void text(std::string_view chars) = 0;
};

struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
struct ParserFree {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

/// Expat's callbacks around a handler. No exception crosses expat: it is kept and the parse is
/// stopped, and Package::parse rethrows it.
struct ParseContext {
    ParseContext(XML_Parser p, PartHandler& h) : parser(p), handler(h) {}
    XML_Parser parser = nullptr;
    PartHandler& handler;
    int depth = 0;
    std::exception_ptr failure;
    bool doctype = false;
    std::vector<XmlAttribute> attributes;

    template <class Call>
    void guarded(Call&& call) {
        if (failure) return;
        try {
            call();
        } catch (...) {
            failure = std::current_exception();
            XML_StopParser(parser, XML_FALSE);
        }
    }
    static void onStart(void* self, const XML_Char* name, const XML_Char** attributes) {
        auto& c = *static_cast<ParseContext*>(self);
        c.attributes.clear();
        for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) c.attributes.push_back({a[0], a[1]});
        c.guarded([&] { c.handler.start(localName(name), c.attributes, ++c.depth); });
    }
    static void onEnd(void* self, const XML_Char* name) {
        auto& c = *static_cast<ParseContext*>(self);
        c.guarded([&] { c.handler.end(localName(name), c.depth--); });
    }
    static void onText(void* self, const XML_Char* chars, int length) {
        auto& c = *static_cast<ParseContext*>(self);
        c.guarded([&] { c.handler.text(std::string_view(chars, static_cast<std::size_t>(length))); });
    }
    // No part of a package has a document type; one that declares entities could make a few
    // bytes expand without end.
    static void onDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        auto& c = *static_cast<ParseContext*>(self);
        c.doctype = true;
        XML_StopParser(c.parser, XML_FALSE);
    }
};

class Package {
public:
    /// The package in bytes; unpackAhead lets a large part be inflated by a second thread.
    Package(const std::string& name, std::string_view bytes, bool unpackAhead = true)
        : name_(name), unpackAhead_(unpackAhead) {
        zip_error_t err;
        zip_error_init(&err);
        open(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err), err);
    }
    /// The package in the file at path, read piece by piece as its parts are.
    explicit Package(const std::string& path) : name_(path) {
        zip_error_t err;
        zip_error_init(&err);
        open(zip_source_file_create(path.c_str(), 0, -1, &err), err);
    }
    ~Package() {
        if (zip_ != nullptr) zip_discard(zip_);
    }
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    void open(zip_source_t* src, zip_error_t& err) {
        if (src == nullptr) fail(err);
        zip_ = zip_open_from_source(src, ZIP_RDONLY, &err);
        if (zip_ == nullptr) {
            zip_source_free(src);
            fail(err);
        }
        zip_error_fini(&err);
    }

    /// Unpacks and parses the part with expat, reporting it to handler; false when the package
    /// has no such part.
    bool parse(const std::string& partName, PartHandler& handler) {
        const std::optional<std::string> xml = unpack(partName);
        if (!xml) return false;
        parseWithExpat(partName, *xml, handler);
        return true;
    }

    /// As parse, for a part that may be large: a part in UTF-8 (what writers write) goes
    /// through our own scanner as it unpacks, with its handler's calls inlined.
    template <class Handler>
    bool parseLarge(const std::string& partName, Handler& handler) {
        std::optional<PartReader> part = openPart(partName);
        if (!part) return false;
        // The first bytes tell the encoding.
        std::string head(HeadBytes, '\0');
        std::size_t got = 0;
        for (std::size_t n = 1; n > 0 && got < head.size(); got += n) n = part->read(head.data() + got, head.size() - got);
        head.resize(got);
        if (!isUtf8Xml(head)) {
            std::string xml = std::move(head);
            readRest(*part, xml);
            parseWithExpat(partName, xml, handler);
            return true;
        }
        // A large deflated part is inflated by a second thread ahead of the scanner, and what
        // its handler can read in pieces is read by more, where the processors allow.
        std::optional<InflateAhead> ahead;
        if (unpackAhead_ && part->inflates() && part->size() >= AheadPartBytes) {
            const unsigned readers = pieceReaders(part->size());
            PieceWork* work = nullptr;
            if constexpr (requires { handler.readInPieces(std::uint64_t{}); })
                if (readers > 0) work = handler.readInPieces(head.size());
            ahead.emplace(*this, partName, *part, work, readers);
        }
        struct HeadThenRest {
            std::string_view head;
            PartReader* rest;
            InflateAhead* ahead;
            bool plain = false;
            std::size_t read(char* to, std::size_t room) {
                plain = false;
                if (head.empty()) {
                    if (ahead == nullptr) return rest->read(to, room);
                    const std::size_t n = ahead->read(to, room);
                    plain = ahead->readWasPlain();
                    return n;
                }
                const std::size_t n = std::min(room, head.size());
                std::memcpy(to, head.data(), n);
                head.remove_prefix(n);
                return n;
            }
            bool readWasPlain() const { return plain; }
            /// Passes over up to n bytes, as reading them would.
            std::size_t skip(std::size_t n) {
                if (head.empty()) return ahead != nullptr ? ahead->skip(n) : readAndDrop(*rest, n);
                n = std::min(n, head.size());
                head.remove_prefix(n);
                return n;
            }
        } source{head, &*part, ahead ? &*ahead : nullptr};
        scan(partName, source, handler);
        return true;
    }

    /// As parse, for a part of many small items (the shared strings): unpacked whole first, as
    /// parse does, so that damage to its packed data is refused before any fault of its XML;
    /// then, in UTF-8, through our own scanner.
    template <class Handler>
    bool parseUnpacked(const std::string& partName, Handler& handler) {
        const std::optional<std::string> xml = unpack(partName);
        if (!xml) return false;
        if (!isUtf8Xml(std::string_view(*xml).substr(0, HeadBytes))) {
            parseWithExpat(partName, *xml, handler);
            return true;
        }
        handler.expectBytes(xml->size());
        HeldByteSource source(*xml);
        scan(partName, source, handler);
        return true;
    }

    [[noreturn]] void fail(std::string_view reason) const { throw ReadError(name_, std::string(reason)); }

private:
    /// The part from source through our own scanner to handler, by local names; its faults in
    /// expat's terms.
    template <class Source, class Handler>
    void scan(const std::string& partName, Source& source, Handler& handler) {
        struct LocalNames {
            Handler& handler;
            void start(std::string_view name, XmlAttributes attributes, int depth) {
                handler.start(localName(name), attributes, depth);
            }
            void end(std::string_view name, int depth) { handler.end(localName(name), depth); }
            void text(std::string_view chars) { handler.text(chars); }
            auto readAhead(const char* from, const char* end, int depth, std::uint64_t offset) {
                if constexpr (requires { handler.readAhead(from, end, depth, offset); })
                    return handler.readAhead(from, end, depth, offset);
                else if constexpr (requires { handler.readAhead(from, end, depth); })
                    return handler.readAhead(from, end, depth);
                else
                    return from;
            }
        } local{handler};
        try {
            scanXml(source, local);
        } catch (const XmlFault& fault) {
            if (fault.doctype) failDoctype(partName);
            failXml(partName, XML_ErrorString(fault.error), fault.line);
        }
    }

    /// A part's bytes in pieces as they unpack. Deflated parts are inflated by ISA-L, which is
    /// several times faster than zlib, and checked against the size and CRC the directory gives
    /// once they end; other parts are read through libzip.
    class PartReader {
    public:
        PartReader(const Package& pkg, std::string partName, zip_file_t* file, bool inflate, std::uint64_t size,
                   std::uint32_t crc, std::uint64_t limit)
            : pkg_(pkg), partName_(std::move(partName)), file_(file), inflate_(inflate), size_(size), crc_(crc),
              limit_(limit) {
            if (inflate_) {
                state_ = std::make_unique<inflate_state>();
                isal_inflate_init(state_.get());
                state_->crc_flag = ISAL_DEFLATE;
                packed_ = std::make_unique_for_overwrite<unsigned char[]>(PackedBytes);
            }
        }

        /// Whether ISA-L inflates the part, and then the size the directory gives it.
        bool inflates() const { return inflate_; }
        /// From here on the CRC of what is read is another's to make, from crcSoFar(), and to
        /// check against expectedCrc(); the sizes are still checked here.
        void leaveCrc(bool leave) { crcLeft_ = leave; }
        std::uint32_t crcSoFar() const { return crcSoFar_; }
        std::uint32_t expectedCrc() const { return crc_; }
        std::uint64_t size() const { return size_; }
        /// The most the part may unpack to.
        std::uint64_t limit() const { return limit_; }

        /// Up to room bytes at to; 0 at the end of the part.
        std::size_t read(char* to, std::size_t room) {
            if (done_ || room == 0) return 0;
            const std::size_t n = inflate_ ? inflate(to, room) : readThrough(to, room);
            unpacked_ += n;
            if (unpacked_ > limit_) pkg_.failTooLarge(partName_, limit_);
            if (inflate_) {
                if (!crcLeft_) crcSoFar_ = crc32_gzip_refl(crcSoFar_, reinterpret_cast<const unsigned char*>(to), n);
                if (unpacked_ > size_) pkg_.failRead(partName_, "its packed data are damaged");
                if (done_) {
                    if (unpacked_ != size_) pkg_.failRead(partName_, "its packed data are damaged");
                    if (!crcLeft_ && crcSoFar_ != crc_) pkg_.failRead(partName_, "CRC error");
                }
            }
            return n;
        }

    private:
        std::size_t inflate(char* to, std::size_t room) {
            state_->next_out = reinterpret_cast<unsigned char*>(to);
            state_->avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(room, std::uint32_t{1} << 30));
            const std::uint32_t offered = state_->avail_out;
            // More packed data are read only once the inflater has made nothing of what it
            // holds: the last bytes of a part may wait in it, decoded, with none left to read.
            bool dry = false;
            while (state_->avail_out == offered) {
                if (state_->avail_in == 0 && dry) {
                    const zip_int64_t n = zip_fread(file_.get(), packed_.get(), PackedBytes);
                    if (n < 0) pkg_.failRead(partName_, zip_file_strerror(file_.get()));
                    if (n == 0) pkg_.failRead(partName_, "its packed data end early");
                    state_->next_in = packed_.get();
                    state_->avail_in = static_cast<std::uint32_t>(n);
                }
                const int rc = isal_inflate(state_.get());
                if (rc < 0 || rc == ISAL_NEED_DICT) pkg_.failRead(partName_, "its packed data are damaged");
                if (state_->block_state == ISAL_BLOCK_FINISH) {
                    done_ = true;
                    break;
                }
                dry = state_->avail_in == 0;
            }
            return offered - state_->avail_out;
        }
        std::size_t readThrough(char* to, std::size_t room) {
            const zip_int64_t n = zip_fread(file_.get(), to, room);
            if (n < 0) pkg_.failRead(partName_, zip_file_strerror(file_.get()));
            if (n == 0) done_ = true;
            return static_cast<std::size_t>(n);
        }

        static constexpr std::size_t PackedBytes = std::size_t{1} << 18;
        const Package& pkg_;
        std::string partName_;
        std::unique_ptr<zip_file_t, ZipFileCloser> file_;
        bool inflate_;
        std::uint64_t size_;
        std::uint32_t crc_;
        std::uint64_t limit_;
        std::unique_ptr<inflate_state> state_;
        std::unique_ptr<unsigned char[]> packed_;
        std::uint64_t unpacked_ = 0;
        std::uint32_t crcSoFar_ = 0;
        bool crcLeft_ = false;
        bool done_ = false;
    };

    /// The rest of a part (past the head parseLarge reads itself), inflated by a second thread
    /// into a ring of pieces and read from there, so that inflating overlaps the scan.
    ///
    /// Reads give the bytes, the ends and the refusals that reading the part itself gives. A
    /// refusal of the part (damaged packed data, a wrong size or CRC, too large a part) surfaces
    /// at the read that meets it, and that read depends on how the reads before it were cut,
    /// which the thread does not know. So once the thread has met a refusal, or a read wants
    /// more than four pieces, the next read opens the part afresh, reads it again as every read
    /// before did, and goes on with it itself: the refusal comes where it always comes.
    class InflateAhead {
    public:
        /// work, if any, is given every piece as it is inflated, by `readers` threads of its own.
        InflateAhead(Package& pkg, const std::string& partName, PartReader& part, PieceWork* work, unsigned readers)
            : pkg_(pkg), partName_(partName), part_(part), work_(work),
              ringPieces_(work != nullptr && readers > 0 ? ReadRingPieces : RingPieces), ringBytes_(ringPieces_ * PieceBytes),
              pieces_(std::make_unique_for_overwrite<char[]>(ringBytes_)), plainPieces_(ringPieces_),
              busy_(ringPieces_) {
            // The inflating is what the reading waits for: the CRC is made as the pieces are
            // taken, and with readers each checks the characters of the pieces it reads.
            crc_ = part_.crcSoFar();
            part_.leaveCrc(true);
            checkedByReaders_ = work_ != nullptr && readers > 0;
            try {
                thread_ = std::thread([this] { produce(); });
            } catch (const std::system_error&) {
                part_.leaveCrc(false);
                direct_ = &part_;  // no thread: the part is read as it is
                return;
            }
            try {
                for (unsigned i = 0; checkedByReaders_ && i < readers; ++i) readers_.emplace_back([this] { readPieces(); });
            } catch (const std::system_error&) {
                // Fewer readers: the scanner reads the rest itself.
            }
        }
        ~InflateAhead() { stop(); }
        InflateAhead(const InflateAhead&) = delete;
        InflateAhead& operator=(const InflateAhead&) = delete;

        std::size_t read(char* to, std::size_t room) {
            plain_ = false;
            if (direct_ != nullptr) return direct_->read(to, room);
            if (room <= MostRead)
                if (const std::optional<std::size_t> n = fromRing(to, room)) return *n;
            readAgain();
            return direct_->read(to, room);
        }

        /// Whether the bytes the last read gave are plain text (xmlscan::isPlainText), as the
        /// thread found them.
        bool readWasPlain() const { return plain_; }

        /// Passes over up to n bytes, as a read of them would: how many.
        std::size_t skip(std::size_t n) {
            plain_ = false;
            if (direct_ == nullptr) {
                if (const std::optional<std::size_t> got = fromRing(nullptr, std::min(n, MostRead))) return *got;
                readAgain();
            }
            return readAndDrop(*direct_, n);
        }

        static constexpr std::size_t PieceBytes = std::size_t{1} << 18;

    private:
        static constexpr std::size_t RingPieces = 8;
        // Readers of the pieces, and a scanner that keeps pace with the inflating, need pieces
        // enough in hand to ride out a thread put aside for a while.
        static constexpr std::size_t ReadRingPieces = 32;
        /// The most a read is given from the ring, a longer one reading the part itself; a skip
        /// passes over this much at a time.
        static constexpr std::size_t MostRead = std::size_t{4} * PieceBytes;

        /// The thread: the part piece by piece into the ring, until its end, a refusal or stop.
        void produce() {
            for (;;) {
                std::uint64_t at = 0;
                {
                    std::unique_lock lock(mutex_);
                    // Room: the piece there taken by the scanner, and not being read by a reader.
                    const auto room = [&] {
                        return stop_ || (produced_ + PieceBytes <= consumed_ + ringBytes_ && !busy_[producedSlot()]);
                    };
                    if (!room()) {
                        producerWaits_ = true;
                        changed_.wait(lock, room);
                        producerWaits_ = false;
                    }
                    if (stop_) return;
                    at = produced_;
                }
                // A piece never wraps: the ring holds whole pieces, and each piece is
                // filled whole unless the part ends.
                char* const piece = pieces_.get() + at % ringBytes_;
                std::size_t got = 0;
                bool failed = false;
                try {
                    for (std::size_t n = 1; n > 0 && got < PieceBytes; got += n) n = part_.read(piece + got, PieceBytes - got);
                } catch (...) {
                    failed = true;  // met again, in order, by readAgain
                }
                // Checked here, so that the scanner's thread need not check the characters,
                // unless the readers of the pieces check them.
                const bool plain = !failed && !checkedByReaders_ && xmlscan::isPlainText(std::string_view(piece, got));
                std::lock_guard lock(mutex_);
                if (failed) {
                    failed_ = true;
                } else {
                    plainPieces_[(at / PieceBytes) % ringPieces_] = plain;
                    produced_ += got;
                    ended_ = got < PieceBytes;
                    inflatedBytes_.store(produced_, std::memory_order_relaxed);
                }
                if (failed_ || ended_) endedOrStopped_.store(true, std::memory_order_relaxed);
                if (consumerWaits_ && (failed_ || ended_ || produced_ >= wanted_)) changed_.notify_all();
                if (readersWait_ > 0) {
                    if (failed_ || ended_)
                        pieceReady_.notify_all();
                    else
                        pieceReady_.notify_one();
                }
                if (failed_ || ended_) return;
            }
        }

        /// A read of room bytes (at most MostRead) given from the ring into to, or passed over
        /// when to is null: how many, none once the thread has met a refusal.
        std::optional<std::size_t> fromRing(char* to, std::size_t room) {
            std::unique_lock lock(mutex_);
            // A read is given whole by the thread or not at all.
            const auto ready = [&] { return failed_ || ended_ || produced_ >= consumed_ + room; };
            if (!ready()) awaitAwake(lock, consumed_ + room);
            if (!ready()) {
                wanted_ = consumed_ + room;
                consumerWaits_ = true;
                changed_.wait(lock, ready);
                consumerWaits_ = false;
            }
            if (failed_) return std::nullopt;
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(room, produced_ - consumed_));
            const bool last = ended_ && consumed_ + n == produced_;
            if (to != nullptr) {
                plain_ = true;
                for (std::uint64_t at = consumed_ / PieceBytes; n > 0 && at <= (consumed_ + n - 1) / PieceBytes; ++at)
                    plain_ = plain_ && plainPieces_[at % ringPieces_];
            }
            // The bytes from consumed_ stay in the ring until consumed_ passes them.
            lock.unlock();
            char* out = to;
            forRingBytes(n, [&](const char* bytes, std::size_t size) {
                if (out != nullptr) {
                    std::memcpy(out, bytes, size);
                    out += size;
                }
                crc_ = crc32_gzip_refl(crc_, reinterpret_cast<const unsigned char*>(bytes), size);
            });
            lock.lock();
            // A wrong CRC is the part's refusal, which reading the part again meets in its place.
            if (last && crc_ != part_.expectedCrc()) return std::nullopt;
            consumed_ += n;
            reads_.push_back(room);
            // The thread waits for a full ring to empty by four pieces: it is woken once for
            // several pieces, not once a piece. A read waits only for what four pieces hold, so
            // it never waits for a thread still waiting for room.
            if (producerWaits_ && produced_ + MostRead <= consumed_ + ringBytes_ && !busy_[producedSlot()]) changed_.notify_all();
            return n;
        }

        /// With readers, whose pieces the scanner waits for in turn, the scanner keeps pace with
        /// the inflating: what it waits for next comes sooner than a thread put to sleep would
        /// wake, so it waits awake, a while, for the thread to have inflated up to wanted.
        void awaitAwake(std::unique_lock<std::mutex>& lock, std::uint64_t wanted) {
            if (readers_.empty()) return;
            lock.unlock();
            waitAwake(ReaderSpin, [&] {
                return inflatedBytes_.load(std::memory_order_relaxed) >= wanted || endedOrStopped_.load(std::memory_order_relaxed);
            });
            lock.lock();
        }

        /// The pieces the thread has inflated, the last perhaps short; under the mutex.
        std::uint64_t inflatedPieces() const { return (produced_ + PieceBytes - 1) / PieceBytes; }

        /// Where in the ring the next piece is inflated to.
        std::size_t producedSlot() const { return static_cast<std::size_t>(produced_ / PieceBytes) % ringPieces_; }

        /// A reader: each piece inflated, in order, to work, until the part ends or fails, or
        /// stop.
        void readPieces() {
            std::unique_lock lock(mutex_);
            for (;;) {
                const std::uint64_t inflated = inflatedPieces();
                if (stop_ || (nextRead_ == inflated && (failed_ || ended_))) return;
                if (nextRead_ == inflated) {
                    // The next piece comes in a fraction of the time a thread put to sleep
                    // takes to wake: it is waited for awake, a while.
                    const std::uint64_t next = nextRead_;
                    lock.unlock();
                    waitAwake(ReaderSpin, [&] {
                        // Piece next has bytes once more than next whole pieces are inflated.
                        return inflatedBytes_.load(std::memory_order_relaxed) > next * PieceBytes ||
                               endedOrStopped_.load(std::memory_order_relaxed);
                    });
                    lock.lock();
                    if (inflatedPieces() > nextRead_ || stop_ || failed_ || ended_) continue;
                    ++readersWait_;
                    pieceReady_.wait(lock);
                    --readersWait_;
                    continue;
                }
                const std::uint64_t piece = nextRead_++;
                // A piece the scanner has taken may be in the inflating thread's hands again,
                // for a later piece: the readers have fallen that far behind, and it is left.
                if (produced_ / PieceBytes >= piece + ringPieces_) continue;
                const std::size_t slot = static_cast<std::size_t>(piece % ringPieces_);
                const auto bytes = static_cast<std::size_t>(std::min<std::uint64_t>(PieceBytes, produced_ - piece * PieceBytes));
                busy_[slot] = true;
                lock.unlock();
                const std::string_view text(pieces_.get() + slot * PieceBytes, bytes);
                const bool plain = xmlscan::isPlainText(text);
                {
                    // For the scanner too, if it comes to the piece later.
                    const std::lock_guard told(mutex_);
                    plainPieces_[slot] = plain;
                }
                try {
                    work_->read(piece, text, plain);
                } catch (...) {
                    // What was not read ahead the scanner reads itself.
                }
                lock.lock();
                busy_[slot] = false;
                if (producerWaits_) changed_.notify_all();
            }
        }

        /// The n bytes of the ring from consumed_, as visit(bytes, size) of the one or two runs
        /// they lie in.
        template <class Visit>
        void forRingBytes(std::size_t n, Visit&& visit) const {
            const std::size_t from = static_cast<std::size_t>(consumed_ % ringBytes_);
            const std::size_t first = std::min(n, ringBytes_ - from);
            visit(pieces_.get() + from, first);
            if (n > first) visit(pieces_.get(), n - first);
        }

        void stop() {
            if (!thread_.joinable()) return;
            {
                std::lock_guard lock(mutex_);
                stop_ = true;
                endedOrStopped_.store(true, std::memory_order_relaxed);
            }
            changed_.notify_all();
            pieceReady_.notify_all();
            thread_.join();
            for (std::thread& reader : readers_) reader.join();
            readers_.clear();
        }

        /// From here on the part is read in this thread, from the start: its head and every
        /// read so far once more, with the sizes they had, then the reads to come.
        void readAgain() {
            stop();
            std::optional<PartReader> opened = pkg_.openPart(partName_);  // as it opened before
            if (!opened) pkg_.fail("the part " + partName_ + " is missing");
            fresh_.emplace(std::move(*opened));
            std::size_t largest = HeadBytes;
            for (const std::size_t room : reads_) largest = std::max(largest, room);
            const auto scratch = std::make_unique_for_overwrite<char[]>(largest);
            const auto again = [&](std::size_t want) {
                for (std::size_t n = 1, got = 0; n > 0 && got < want; got += n) n = fresh_->read(scratch.get(), want - got);
            };
            again(HeadBytes);
            for (const std::size_t room : reads_) again(room);
            reads_.clear();
            direct_ = &*fresh_;
        }

        Package& pkg_;
        const std::string& partName_;
        PartReader& part_;
        PieceWork* work_;
        const std::size_t ringPieces_, ringBytes_;
        std::unique_ptr<char[]> pieces_;
        // Under the mutex: each piece in the ring, by its place, known to be plain text
        // (xmlscan::isPlainText); false until checked, and the scanner checks what is not known.
        std::vector<bool> plainPieces_;
        bool checkedByReaders_ = false;       // the readers check the pieces, not the inflating thread
        std::uint32_t crc_ = 0;               // of the part up to consumed_, made by the reading
        std::vector<char> busy_;         // under the mutex: the pieces being read by a reader
        std::thread thread_;
        std::vector<std::thread> readers_;
        std::mutex mutex_;
        std::condition_variable changed_, pieceReady_;
        // Under the mutex: the offsets in the rest of the part that the thread has inflated and
        // the reader taken, and how the thread has ended.
        std::uint64_t produced_ = 0, consumed_ = 0, wanted_ = 0;
        bool ended_ = false, failed_ = false, stop_ = false, producerWaits_ = false, consumerWaits_ = false;
        std::vector<std::size_t> reads_;  // the sizes of the reads given so far
        std::uint64_t nextRead_ = 0;               // under the mutex: the next piece for a reader
        // For readers waiting awake: the bytes inflated, and whether there will be no more.
        std::atomic<std::uint64_t> inflatedBytes_{0};
        std::atomic<bool> endedOrStopped_{false};
        static constexpr std::chrono::microseconds ReaderSpin{1500};
        int readersWait_ = 0;                      // under the mutex
        bool plain_ = false;                      // of the last read
        std::optional<PartReader> fresh_;
        PartReader* direct_ = nullptr;  // once set, every read goes to it
    };

    /// Parts that unpack to less are inflated in the scanner's own thread.
    static constexpr std::uint64_t AheadPartBytes = std::uint64_t{1} << 20;
    /// Parts that unpack to this or more are read in pieces by three readers, smaller ones by one.
    static constexpr std::uint64_t ThreePieceReadersBytes = std::uint64_t{16} << 20;

    /// The readers of a part's pieces (PieceWork), besides the inflating thread, the scanner and
    /// the thread the scanner hands its cells to: none where the processors this process may
    /// use cannot run them all at once, since they wait for one another awake.
    static unsigned pieceReaders(std::uint64_t partBytes) {
        if (XlsxPieceReaders >= 0) return static_cast<unsigned>(XlsxPieceReaders);
        const unsigned wanted = partBytes >= ThreePieceReadersBytes ? 3 : 1;
        return usableProcessors() >= 3 + wanted ? wanted : 0;
    }
    static unsigned usableProcessors() {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
        return std::max(1u, std::thread::hardware_concurrency());
    }

public:
    /// The size of the pieces a part is inflated in ahead of its scan, and read in by PieceWork.
    static constexpr std::size_t AheadPieceBytes = InflateAhead::PieceBytes;

private:

    /// The part to read; none when the package has no such part.
    std::optional<PartReader> openPart(const std::string& partName) const {
        const zip_int64_t index = zip_name_locate(zip_, partName.c_str(), ZIP_FL_NOCASE);
        if (index < 0) return std::nullopt;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) != 0) failRead(partName, zip_strerror(zip_));
        const std::uint64_t packed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
        const std::uint64_t limit = std::min(MaxPartBytes, std::max(PartBytesAlwaysAllowed, packed * MaxUnpackRatio));
        constexpr auto needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_CRC;
        const bool inflate =
            (st.valid & needed) == needed && st.comp_method == ZIP_CM_DEFLATE && st.encryption_method == ZIP_EM_NONE;
        if (inflate && st.size > limit) failTooLarge(partName, limit);
        // Deflated parts are read packed and inflated here; stored parts, and any other method
        // libzip knows, through libzip.
        zip_file_t* file = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), inflate ? ZIP_FL_COMPRESSED : 0);
        if (file == nullptr) failRead(partName, zip_strerror(zip_));
        return std::optional<PartReader>(std::in_place, *this, partName, file, inflate, inflate ? st.size : 0,
                                         inflate ? st.crc : 0, limit);
    }

    /// The rest of the part, appended to bytes.
    static void readRest(PartReader& part, std::string& bytes) {
        for (std::size_t n = 1; n > 0;) {
            const std::size_t have = bytes.size();
            bytes.resize(have + chunkBytes);
            n = part.read(bytes.data() + have, chunkBytes);
            bytes.resize(have + n);
        }
    }

    /// The whole part; none when the package has no such part.
    std::optional<std::string> unpack(const std::string& partName) const {
        std::optional<PartReader> part = openPart(partName);
        if (!part) return std::nullopt;
        std::string bytes;
        // Room for the size the directory gives, within the part's limit, taken once: a string
        // grown by doubling copies itself and first touches twice the pages. A wrong size is
        // the read's to refuse; untouched room costs nothing, and room refused is grown instead.
        if (part->inflates()) {
            try {
                bytes.reserve(static_cast<std::size_t>(std::min(part->size(), part->limit())) + chunkBytes);
            } catch (const std::bad_alloc&) {
            }
        }
        readRest(*part, bytes);
        return bytes;
    }

    [[noreturn]] void failTooLarge(const std::string& partName, std::uint64_t limit) const {
        fail("part " + partName + " unpacks to more than " +
             (limit == MaxPartBytes ? std::string("a workbook part can hold") : std::to_string(MaxUnpackRatio) + " times its packed size") +
             " (a damaged or hostile file)");
    }

    void parseWithExpat(const std::string& partName, std::string_view xml, PartHandler& handler) {
        const std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
        if (!parser) throw std::bad_alloc();
        ParseContext context(parser.get(), handler);
        XML_SetUserData(parser.get(), &context);
        XML_SetElementHandler(parser.get(), &ParseContext::onStart, &ParseContext::onEnd);
        XML_SetCharacterDataHandler(parser.get(), &ParseContext::onText);
        XML_SetStartDoctypeDeclHandler(parser.get(), &ParseContext::onDoctype);
        // In pieces that fit expat's int lengths.
        for (std::size_t pos = 0;;) {
            const std::size_t n = std::min(xml.size() - pos, std::size_t{chunkBytes});
            const bool last = pos + n == xml.size();
            if (XML_Parse(parser.get(), xml.data() + pos, static_cast<int>(n), last) != XML_STATUS_OK) {
                if (context.failure) std::rethrow_exception(context.failure);
                if (context.doctype) failDoctype(partName);
                failXml(partName, XML_ErrorString(XML_GetErrorCode(parser.get())), XML_GetCurrentLineNumber(parser.get()));
            }
            pos += n;
            if (last) break;
        }
    }

    static constexpr std::size_t HeadBytes = std::size_t{1} << 12;

    [[noreturn]] void failRead(const std::string& partName, std::string_view why) const {
        fail("cannot read part " + partName + " (" + std::string(why) + ")");
    }
    [[noreturn]] void failDoctype(const std::string& partName) const {
        fail("part " + partName + " declares a document type, which no workbook part has");
    }
    [[noreturn]] void failXml(const std::string& partName, std::string_view error, std::uint64_t line) const {
        fail("part " + partName + " is not well-formed XML (" + std::string(error) + " at line " + std::to_string(line) + ")");
    }

    static constexpr int chunkBytes = 1 << 18;

    [[noreturn]] void fail(zip_error_t& err) const {
        const std::string why = zip_error_strerror(&err);
        zip_error_fini(&err);
        throw ReadError(name_, "not an XLSX workbook (" + why + ")");
    }

    std::string name_;
    bool unpackAhead_ = true;
    zip_t* zip_ = nullptr;
};

/// A relationship target as a part name: absolute targets start at the package root, others
/// at the folder of the part that holds the relationship.
std::string resolveTarget(std::string_view sourceFolder, std::string_view target) {
    std::string joined = target.starts_with('/') ? std::string(target.substr(1)) : std::string(sourceFolder) + std::string(target);
    std::vector<std::string> segments;
    std::size_t pos = 0;
    while (pos <= joined.size()) {
        std::size_t slash = joined.find('/', pos);
        if (slash == std::string::npos) slash = joined.size();
        const std::string seg = joined.substr(pos, slash - pos);
        if (seg == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!seg.empty() && seg != ".") {
            segments.push_back(seg);
        }
        pos = slash + 1;
    }
    std::string out;
    for (const std::string& s : segments) {
        if (!out.empty()) out += '/';
        out += s;
    }
    return out;
}

std::string folderOf(const std::string& partName) {
    const std::size_t slash = partName.rfind('/');
    return slash == std::string::npos ? std::string() : partName.substr(0, slash + 1);
}

std::string relsOf(const std::string& partName) {
    const std::size_t slash = partName.rfind('/');
    const std::string file = slash == std::string::npos ? partName : partName.substr(slash + 1);
    return folderOf(partName) + "_rels/" + file + ".rels";
}

/// A whole decimal number as std::from_chars reads one (an optional minus, then digits only),
/// without its overhead for the few digits of a row or a string index; false for anything
/// else, and for magnitudes past limit.
bool parseWhole(std::string_view s, long limit, long& value) {
    const bool negative = !s.empty() && s[0] == '-';
    if (negative) s.remove_prefix(1);
    if (s.empty()) return false;
    long v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        if (v > limit) return false;
    }
    value = negative ? -v : v;
    return true;
}

/// "AB12" as a zero-based row and column; false for anything else.
bool parseCellRef(std::string_view ref, int& row, int& col) {
    std::size_t i = 0;
    long c = 0;
    while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
        c = c * 26 + ((ref[i] | 0x20) - 'a' + 1);
        if (c > XlsxMaxColumns) return false;
        ++i;
    }
    if (i == 0 || i == ref.size()) return false;
    long r = 0;
    if (!parseWhole(ref.substr(i), XlsxMaxRows, r) || r < 1) return false;
    row = static_cast<int>(r - 1);
    col = static_cast<int>(c - 1);
    return true;
}

/// The relationships of a part (the element children of its root <Relationships>): id, type
/// and target of each.
class RelationshipsHandler : public PartHandler {
public:
    struct Entry {
        std::string id, type, target;
        bool hasId = false;
    };
    std::vector<Entry> entries;

    void start(std::string_view local, XmlAttributes attributes, int depth) override {
        if (depth == 1) inRoot_ = local == "Relationships";
        if (depth != 2 || !inRoot_) return;
        const auto type = attribute(attributes, "Type");
        const auto target = attribute(attributes, "Target");
        if (!type || !target) return;
        const auto id = attribute(attributes, "Id");
        entries.push_back({std::string(id.value_or("")), std::string(*type), std::string(*target), id.has_value()});
    }
    void end(std::string_view, int) override {}
    void text(std::string_view) override {}

private:
    bool inRoot_ = false;
};

/// The sheets of the workbook part in workbook order: the <sheet> elements of its first <sheets>.
class WorkbookHandler : public PartHandler {
public:
    struct SheetEntry {
        std::string name;
        std::optional<std::string> relId;
    };
    std::vector<SheetEntry> sheets;

    void start(std::string_view local, XmlAttributes attributes, int depth) override {
        if (depth == 1) inWorkbook_ = local == "workbook";
        if (depth == 2 && inWorkbook_ && local == "sheets" && !sheetsSeen_) inSheets_ = sheetsSeen_ = true;
        if (depth == 3 && inSheets_ && local == "sheet") {
            const auto name = attribute(attributes, "name");
            const auto id = attribute(attributes, "id", true);
            sheets.push_back({std::string(name.value_or("")), id ? std::optional<std::string>(*id) : std::nullopt});
        }
    }
    void end(std::string_view, int depth) override {
        if (depth == 2) inSheets_ = false;
    }
    void text(std::string_view) override {}

private:
    bool inWorkbook_ = false, inSheets_ = false, sheetsSeen_ = false;
};

/// The text of a string item (<si> of the shared strings, <is> of a cell) as it streams by:
/// its plain <t>, or the <t> of every rich-text run; phonetic runs (<rPh>) are readings, not text.
/// depth is the depth of the item's element.
class StringItemText {
public:
    void begin(int itemDepth) {
        itemDepth_ = itemDepth;
        collecting_ = false;
    }
    void start(std::string_view local, int depth) {
        if (depth == itemDepth_ + 1) inRun_ = local == "r";
        collecting_ = local == "t" && (depth == itemDepth_ + 1 || (depth == itemDepth_ + 2 && inRun_));
    }
    void end() { collecting_ = false; }
    bool collecting() const { return collecting_; }

private:
    int itemDepth_ = 0;
    bool inRun_ = false, collecting_ = false;
};

/// The shared strings, held as one block of text and where each string ends, so that a table
/// of many short strings costs little more than its text.
class SharedStrings : public PartHandler {
public:
    std::size_t size() const { return ends_.size(); }
    std::string_view at(std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(text_).substr(begin, ends_[i] - begin);
    }
    /// The string read as a number, once for all the cells that hold it.
    std::optional<double> number(std::size_t i) const { return numbers_[i]; }

    /// The part unpacks to bytes: its text is no longer, and it holds fewer items than a fifth
    /// of them (the shortest is "<si/>").
    void expectBytes(std::size_t bytes) {
        text_.reserve(bytes);
        partBytes_ = bytes;
    }

    void start(std::string_view local, XmlAttributes attributes, int depth) override {
        if (depth == 1) {
            inTable_ = local == "sst";
            // The count the table gives, where the part can hold it, saves growing the lists.
            long count = 0;
            const auto unique = attribute(attributes, "uniqueCount");
            if (inTable_ && unique && parseWhole(*unique, static_cast<long>(partBytes_ / 5), count) && count > 0) {
                ends_.reserve(static_cast<std::size_t>(count));
                numbers_.reserve(static_cast<std::size_t>(count));
            }
        }
        if (!inTable_) return;
        if (depth == 2) {
            inItem_ = local == "si";
            if (inItem_) item_.begin(depth);
        } else if (inItem_) {
            item_.start(local, depth);
        }
    }
    void end(std::string_view, int depth) override {
        if (depth == 2 && inItem_) {
            ends_.push_back(text_.size());
            numbers_.push_back(tryParseNumber(at(ends_.size() - 1)));
            inItem_ = false;
        } else if (inItem_) {
            item_.end();
        }
    }
    void text(std::string_view chars) override {
        if (inItem_ && item_.collecting()) text_.append(chars);
    }

    /// Inside <sst>, the items of the plain form <si><t>text</t></si> (a writer's every item),
    /// read directly as start, text and end would read them; where the scanner goes on. Text
    /// with a reference, a line end to normalize or what may close a section is left to it.
    const char* readAhead(const char* from, const char* end, int depth) {
        if (depth != 1 || !inTable_) return from;
        for (;;) {
            const char* q = from;
            while (q != end && xmlscan::is(*q, xmlscan::Space)) ++q;
            const auto take = [&](std::string_view s) {
                if (static_cast<std::size_t>(end - q) < s.size() || std::memcmp(q, s.data(), s.size()) != 0) return false;
                q += s.size();
                return true;
            };
            if (!take("<si><t") || !(take(">") || take(" xml:space=\"preserve\">"))) return from;
            const char* text = q;
            for (; q != end && *q != '<'; ++q)
                if (*q == '&' || *q == '\r' || *q == ']') return from;
            const std::string_view chars(text, static_cast<std::size_t>(q - text));
            if (!take("</t></si>")) return from;
            text_.append(chars);
            ends_.push_back(text_.size());
            numbers_.push_back(tryParseNumber(at(ends_.size() - 1)));
            from = q;
        }
    }

private:
    std::size_t partBytes_ = 0;
    std::string text_;
    std::vector<std::size_t> ends_;
    std::vector<std::optional<double>> numbers_;
    StringItemText item_;
    bool inTable_ = false, inItem_ = false;
};

}  // namespace

/// The table of a workbook's shared strings, as a read found it.
class XlsxSharedStrings {
public:
    SharedStrings table;
};

namespace {

// What a byte is to the rows read ahead: a character of a name in ASCII, or one that ends
// an attribute value or makes it other than plain.
enum : std::uint8_t { OtherByte, AsciiNameChar, ValueStop };
constexpr std::array<std::uint8_t, 256> quickBytes() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 0x80; ++c)
        if (xmlscan::Classes[static_cast<std::size_t>(c)] & xmlscan::NameChar) t[static_cast<std::size_t>(c)] = AsciiNameChar;
    for (const char c : {'"', '\'', '<', '&', '\t', '\n', '\r'}) t[static_cast<unsigned char>(c)] = ValueStop;
    return t;
}
constexpr std::array<std::uint8_t, 256> QuickBytes = quickBytes();

/// The cells of one worksheet part, to the sink as they stream by; where names the sheet in
/// messages ("the first sheet", "sheet \"IGME\"").
class WorksheetHandler final : public PartHandler {
    /// How a cell's value is read, by its type attribute.
    enum class Kind { number, shared, inlineString, other };

public:
    WorksheetHandler(const Package& pkg, std::string where, const SharedStrings& shared, SheetCellSink& sink)
        : pkg_(pkg), where_(std::move(where)), shared_(shared), sink_(sink) {}

    bool isWorksheet() const { return isWorksheet_; }

    void start(std::string_view local, XmlAttributes attributes, int depth) override {
        switch (depth) {
            case 1: isWorksheet_ = local == "worksheet"; return;
            case 2:
                if (isWorksheet_ && local == "dimension" && !sheetDataSeen_) seeDimension(attributes);
                inSheetData_ = isWorksheet_ && local == "sheetData" && !sheetDataSeen_;
                if (inSheetData_) sheetDataSeen_ = true;
                return;
            case 3:
                if (inSheetData_ && local == "row") startRow(attribute(attributes, "r"));
                return;
            case 4:
                if (inRow_ && local == "c") startCell(attributes);
                return;
            default: break;
        }
        if (!inCell_) return;
        if (depth == 5) {
            // The first <v>, or for an inline string the first <is>, holds the value.
            if (local == "v" && !valueSeen_ && !inlineString_) {
                valueSeen_ = inValue_ = true;
            } else if (local == "is" && !valueSeen_ && inlineString_) {
                valueSeen_ = inInline_ = true;
                inlineText_.begin(depth);
            }
        } else if (inInline_) {
            inlineText_.start(local, depth);
        }
    }

    void end(std::string_view, int depth) override {
        switch (depth) {
            case 2: inSheetData_ = false; return;
            case 3: inRow_ = false; return;
            case 4:
                if (inCell_) endCell();
                return;
            case 5:
                inValue_ = inInline_ = false;
                return;
            default:
                if (inInline_) inlineText_.end();
        }
    }

    void text(std::string_view chars) override {
        if (inValue_ || (inInline_ && inlineText_.collecting())) value_.append(chars);
    }

private:
    /// <dimension ref="A1:J1001"/>: the last row it names is the sheet's row count. Writers
    /// may leave it out or get it wrong, so a reference that cannot be read is passed over.
    void seeDimension(XmlAttributes attributes) {
        const auto ref = attribute(attributes, "ref");
        if (!ref) return;
        const std::size_t colon = ref->find(':');
        int row = 0, col = 0;
        if (parseCellRef(colon == std::string_view::npos ? *ref : ref->substr(colon + 1), row, col)) sink_.sheetRows(row + 1);
    }

    /// A row begins; r: the value of its r attribute, if any.
    void startRow(std::optional<std::string_view> r) {
        inRow_ = true;
        col_ = -1;
        rowRef_ = rowReference(r);
        if (r) {
            long n = 0;
            const std::string_view s = *r;
            if (!parseWhole(s, XlsxMaxRows, n) || n < 1)
                pkg_.fail("row number \"" + std::string(s) + "\" of " + where_ + " is not valid");
            row_ = static_cast<int>(n - 1);
        } else {
            if (row_ + 1 >= XlsxMaxRows) pkg_.fail(where_ + " has more rows than a workbook can hold");
            ++row_;
        }
    }

    void startCell(XmlAttributes attributes) {
        inCell_ = true;
        cellRow_ = row_;
        // One pass over the attributes: a sheet has a cell for every value.
        std::optional<std::string_view> ref, t;
        for (const XmlAttribute& a : attributes) {
            const std::string_view name = localName(a.name);
            if (name == "r" && !ref)
                ref = a.value;
            else if (name == "t" && !t)
                t = a.value;
        }
        if (ref) {
            if (!parseCellRef(*ref, cellRow_, col_))
                pkg_.fail("cell reference \"" + std::string(*ref) + "\" of " + where_ + " is not valid");
        } else {
            if (col_ + 1 >= XlsxMaxColumns) pkg_.fail("a row of " + where_ + " has more cells than a workbook can hold");
            ++col_;
        }
        const std::string_view type = t.value_or("n");
        kind_ = type == "inlineStr" ? Kind::inlineString
                : type == "s"       ? Kind::shared
                : type == "n" || type == "b" ? Kind::number
                                             : Kind::other;
        inlineString_ = kind_ == Kind::inlineString;
        valueSeen_ = false;
        value_.clear();
    }

    void endCell() {
        inCell_ = false;
        if (valueSeen_) deliverCell(value_);
    }

    /// The value of the cell begun; whole, when the reader has read it already as digits only.
    void deliverCell(std::string_view value, std::optional<std::uint64_t> whole = std::nullopt) {
        seeRow(cellRow_);
        if (!sink_.needsValues(col_)) {
            // The value is not read, but a reference to a string the workbook lacks is damage all the same.
            if (kind_ == Kind::shared) sharedIndex(value, whole);
            if (cellRow_ != rowPresented_) sink_.rowPresent(rowPresented_ = cellRow_);
            return;
        }
        if (inlineString_) {
            sink_.text(cellRow_, col_, value);
        } else if (kind_ == Kind::shared) {
            const std::size_t i = sharedIndex(value, whole);
            sink_.parsedText(cellRow_, col_, shared_.at(i), shared_.number(i));
        } else if (kind_ == Kind::number) {
            if (whole)
                sink_.number(cellRow_, col_, static_cast<double>(*whole));
            else if (const std::optional<double> d = tryParseNumber(value))
                sink_.number(cellRow_, col_, *d);
            else
                sink_.text(cellRow_, col_, value);
        } else {
            // str (formula text), e (error value), d (date as text) and unknown kinds.
            sink_.text(cellRow_, col_, value);
        }
    }

    /// The shared string a cell's value refers to; a reference past the table is refused.
    std::size_t sharedIndex(std::string_view value, std::optional<std::uint64_t> whole) const {
        if (whole && *whole < shared_.size()) return static_cast<std::size_t>(*whole);
        long index = -1;
        if (!parseWhole(trimBlanksAndControls(value), MaxSharedIndex, index) || index < 0 ||
            static_cast<std::size_t>(index) >= shared_.size())
            pkg_.fail("a cell of " + where_ + " refers to shared string \"" + std::string(value) +
                      "\", which the workbook does not have");
        return static_cast<std::size_t>(index);
    }

    // Reading cells ahead of the scanner. Nearly every row of a sheet is one start tag, cells of
    // the form every writer uses and an end tag: read directly, a cell costs a fraction of its
    // events. Streaming writers put text in plain inline strings, one in every row of a survey
    // with a case id: those are read here too. Each cell is read whole and checked before it is
    // delivered. At a cell of any other form (formulas, rich or escaped text, cells without
    // references, references to replace, prefixed names, what is not well-formed) the row is
    // left open to the scanner, which reads that cell, or refuses it in its own terms, and the
    // cells after it are read ahead again; a row whose start tag has another form is the
    // scanner's to open.

    /// Start tags with more attributes are left to the scanner.
    static constexpr std::size_t MaxQuickAttributes = 8;

    /// The run of fewer than eight digits at q, read eight bytes at a time: past it, its value in
    /// value; null where eight bytes are not there to read or all eight are digits.
    [[gnu::always_inline]] static const char* shortDigits(const char* q, const char* end, std::uint64_t& value) {
        if (end - q < 8) return nullptr;
        std::uint64_t w = 0;
        std::memcpy(&w, q, 8);
        if constexpr (std::endian::native != std::endian::little) return nullptr;
        // A byte is a digit when its high half is 3 and its low half below 10; each half is
        // tested within its byte, so that nothing carries into the next.
        constexpr std::uint64_t ones = 0x0101010101010101u;
        const std::uint64_t other = (((w & 0xF0 * ones) ^ 0x30 * ones) | (((w & 0x0F * ones) + 0x06 * ones) & 0xF0 * ones));
        if (other == 0) return nullptr;
        const int n = std::countr_zero(other) / 8;  // the first byte is the lowest
        if (n == 0) {
            value = 0;
            return q;
        }
        // The digits to the top, zeros ahead of them, then the eight as one number.
        w = (w << (8 * (8 - n))) | ((0x30 * ones) >> (8 * n));
        w -= 0x30 * ones;
        w = w * 10 + (w >> 8);
        w = (((w & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
             (((w >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >> 32;
        value = w;
        return q + n;
    }

    /// The first of '<', '&', '\r' and ']' from q, eight bytes at a time: text up to it needs
    /// nothing replaced, and ends there or is the scanner's. end when there is none.
    static const char* textStop(const char* q, const char* end) {
        if constexpr (std::endian::native == std::endian::little) {
            constexpr std::uint64_t ones = 0x0101010101010101u, high = 0x8080808080808080u;
            // A zero byte of w ^ c is a byte c; below the first such byte no byte is flagged.
            const auto flagged = [](std::uint64_t x) { return (x - ones) & ~x & high; };
            for (; end - q >= 8; q += 8) {
                std::uint64_t w = 0;
                std::memcpy(&w, q, 8);
                const std::uint64_t m = flagged(w ^ ('<' * ones)) | flagged(w ^ ('&' * ones)) |
                                        flagged(w ^ ('\r' * ones)) | flagged(w ^ (']' * ones));
                if (m != 0) return q + std::countr_zero(m) / 8;
            }
        }
        for (; q != end; ++q)
            if (*q == '<' || *q == '&' || *q == '\r' || *q == ']') return q;
        return end;
    }

    /// How a cell's reference that repeats its row's number ends: the row's digits and the
    /// closing quote as the eight bytes there read (within mask), and the row; mask 0 for none.
    struct RowReference {
        std::uint64_t pattern = 0, mask = 0;
        std::size_t digits = 0;
        int row = 0;
    };
    /// The row's reference from the value of its r attribute: only for digits that name a row
    /// past zero and fit, with the quote, in eight bytes; else none.
    static RowReference rowReference(std::optional<std::string_view> r) {
        RowReference ref;
        if constexpr (std::endian::native != std::endian::little) return ref;
        if (!r || r->empty() || r->size() > 7) return ref;
        int row = 0;
        for (const char c : *r) {
            if (c < '0' || c > '9') return ref;
            row = row * 10 + (c - '0');
        }
        if (row == 0 || row > XlsxMaxRows) return ref;
        const std::size_t n = r->size() + 1;
        char bytes[8] = {};
        std::memcpy(bytes, r->data(), r->size());
        bytes[r->size()] = '"';
        std::memcpy(&ref.pattern, bytes, 8);
        ref.mask = n == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
        ref.digits = r->size();
        ref.row = row;
        return ref;
    }

    static constexpr std::uint64_t WholePowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

    /// Reads the cell at q ("<c") and delivers it, when it has one of the common forms
    /// <c r="AB12"[ s="3"][ t="s"|"n"|"b"|"str"|"e"]><v>value</v></c> (or with nothing inside,
    /// or self-closing) and <c r="AB12"[ s="3"] t="inlineStr"><is><t>text</t></is></c>: the
    /// position past it; else, or where it runs past end, null, with nothing delivered.
    const char* quickCell(const char* q, const char* end) {
        // Of a literal, so that each comparison is a few instructions, not a call.
        auto take = [&]<std::size_t N>(const char (&s)[N]) __attribute__((always_inline)) {
            constexpr std::size_t n = N - 1;
            if (static_cast<std::size_t>(end - q) < n || std::memcmp(q, s, n) != 0) return false;
            q += n;
            return true;
        };
        if (!take("<c r=\"")) return nullptr;
        int col = 0, row = 0;
        for (; q != end && *q >= 'A' && *q <= 'Z'; ++q)
            if ((col = col * 26 + (*q - 'A' + 1)) > XlsxMaxColumns) return nullptr;
        if (col == 0) return nullptr;
        // The digits only grow the number: past the last row at the end if ever before it.
        std::uint64_t w = 0;
        if (rowRef_.mask != 0 && end - q >= 8 && (std::memcpy(&w, q, 8), (w & rowRef_.mask) == rowRef_.pattern)) {
            row = rowRef_.row;
            q += rowRef_.digits;
        } else if (std::uint64_t digits = 0; const char* past = shortDigits(q, end, digits)) {
            if (digits > XlsxMaxRows) return nullptr;
            row = static_cast<int>(digits);
            q = past;
        } else {
            for (; q != end && *q >= '0' && *q <= '9'; ++q)
                if ((row = row * 10 + (*q - '0')) > XlsxMaxRows) return nullptr;
        }
        if (row == 0) return nullptr;
        --row;
        --col;
        // The three commonest forms, each in one comparison: a number with neither style nor
        // type, a shared string, an inline string.
        Kind kind = Kind::number;
        if (take("\"><v>")) {
        } else if (take("\" t=\"s\"><v>")) {
            kind = Kind::shared;
        } else if (take("\" t=\"inlineStr\"><is><t>")) {
            return quickInlineString(q, end, row, col);
        } else {
            if (!take("\"")) return nullptr;
            if (take(" s=\"")) {
                while (q != end && *q >= '0' && *q <= '9') ++q;
                if (!take("\"")) return nullptr;
            }
            if (take(" t=\"")) {
                if (take("s\""))
                    kind = Kind::shared;
                else if (take("n\"") || take("b\""))
                    kind = Kind::number;
                else if (take("str\"") || take("e\""))
                    kind = Kind::other;
                else if (take("inlineStr\""))
                    kind = Kind::inlineString;
                else
                    return nullptr;
            }
            if (take("/>")) return deliverEmptyCell(q, row, col, kind);
            if (!take(">")) return nullptr;
            if (kind == Kind::inlineString) {
                // The one plain text of a streaming writer: <is><t>text</t></is>.
                if (!take("<is><t") || !(take(">") || take(" xml:space=\"preserve\">"))) return nullptr;
                return quickInlineString(q, end, row, col);
            }
            if (!take("<v>")) return take("</c>") ? deliverEmptyCell(q, row, col, kind) : nullptr;
        }
        // The value, after its <v>: digits, a point and digits read as tryParseNumber's plain
        // form reads them, in the same steps, so that the number is the same to the last bit.
        const char* text = q;
        const bool negative = kind == Kind::number && q != end && *q == '-';
        if (negative) ++q;
        const char* digits = q;
        std::uint64_t whole = 0;
        // A code of one digit, the commonest value of a survey, in two comparisons.
        const auto digit = [](char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)) - unsigned{'0'}; };
        if (end - q >= 2 && digit(q[0]) <= 9 && digit(q[1]) > 9) {
            whole = digit(*q++);
        } else if (const char* past = shortDigits(q, end, whole)) {
            q = past;
        } else {
            for (; q != end && *q >= '0' && *q <= '9'; ++q) whole = whole * 10 + static_cast<std::uint64_t>(*q - '0');
        }
        const char* mark = nullptr;
        if (kind == Kind::number && q != end && *q == '.') {
            mark = q++;
            // Short runs on both sides of the point are the same sum of digits.
            if (std::uint64_t fraction = 0; const char* past = shortDigits(q, end, fraction)) {
                whole = whole * WholePowersOfTen[past - q] + fraction;
                q = past;
            } else {
                for (; q != end && *q >= '0' && *q <= '9'; ++q) whole = whole * 10 + static_cast<std::uint64_t>(*q - '0');
            }
        }
        const auto length = static_cast<std::size_t>(q - digits);  // the mark included
        const bool plain = q != end && *q == '<' && length <= 16 && (mark != nullptr ? length >= 2 : length >= 1 && length <= 15);
        const std::ptrdiff_t fraction = mark != nullptr ? q - mark - 1 : 0;
        if (!plain) q = textStop(q, end);
        if (q == end || *q != '<') return nullptr;
        const std::string_view value(text, static_cast<std::size_t>(q - text));
        if (!take("</v></c>")) return nullptr;
        col_ = col;
        if (!plain || kind == Kind::other) {
            cellRow_ = row;
            kind_ = kind;
            inlineString_ = false;
            deliverCell(value);
        } else if (kind == Kind::shared) {
            cellRow_ = row;
            kind_ = kind;
            inlineString_ = false;
            deliverCell(value, whole);
        } else {
            double number = static_cast<double>(whole);
            if (fraction > 0) number /= ExactPowersOfTen[fraction];
            deliverNumber(row, col, negative ? -number : number);
        }
        return q;
    }

    /// The text of an inline string from q (past its "<t>") through "</t></is></c>", delivered:
    /// the position past the cell, or null.
    const char* quickInlineString(const char* q, const char* end, int row, int col) {
        const char* text = q;
        q = textStop(q, end);
        constexpr std::string_view close = "</t></is></c>";
        if (static_cast<std::size_t>(end - q) < close.size() || std::memcmp(q, close.data(), close.size()) != 0)
            return nullptr;
        col_ = col;
        cellRow_ = row;
        kind_ = Kind::inlineString;
        inlineString_ = true;
        deliverCell(std::string_view(text, static_cast<std::size_t>(q - text)));
        return q + close.size();
    }

    /// A cell without a value read ahead, which tells the sink nothing: past it (q).
    const char* deliverEmptyCell(const char* q, int row, int col, Kind kind) {
        col_ = col;
        cellRow_ = row;
        kind_ = kind;
        inlineString_ = kind == Kind::inlineString;
        return q;
    }

    /// A number cell read ahead, as deliverCell delivers it.
    void deliverNumber(int row, int col, double number) {
        cellRow_ = row;
        seeRow(row);
        if (!sink_.needsValues(col)) {
            if (row != rowPresented_) sink_.rowPresent(rowPresented_ = row);
            return;
        }
        sink_.number(row, col, number);
    }

    static bool isBlank(char c) { return xmlscan::is(c, xmlscan::Space); }
    static const char* skipBlanks(const char* q, const char* end) {
        while (q != end && isBlank(*q)) ++q;
        return q;
    }
    /// Whether q starts the tag "<name" or "</name" (open given) with the name complete.
    static bool atTag(const char* q, const char* end, std::string_view open, std::string_view name) {
        const std::size_t n = open.size() + name.size();
        if (static_cast<std::size_t>(end - q) <= n) return false;
        if (std::memcmp(q, open.data(), open.size()) != 0 || std::memcmp(q + open.size(), name.data(), name.size()) != 0)
            return false;
        const char next = q[n];
        return isBlank(next) || next == '>' || next == '/';
    }
    /// The end tag "</name" at q, its blanks and '>': the position past it, or null.
    static const char* endTag(const char* q, const char* end, std::string_view name) {
        if (!atTag(q, end, "</", name)) return nullptr;
        q = skipBlanks(q + 2 + name.size(), end);
        return q != end && *q == '>' ? q + 1 : nullptr;
    }

    void addQuickAttribute(const XmlAttribute& attribute) {
        if (quickUsed_ == quickAttributes_.size()) quickAttributes_.resize(2 * quickUsed_ + 64);
        quickAttributes_[quickUsed_++] = attribute;
    }
    /// The attributes from q (just past the element name) through '>' or "/>", into
    /// quickAttributes_: the position past the tag, or null when the tag is not of the plain form.
    const char* quickTag(const char* q, const char* end, bool& empty) {
        quickUsed_ = 0;
        for (;;) {
            const char* blank = q;
            q = skipBlanks(q, end);
            if (q == end) return nullptr;
            if (*q == '>') {
                empty = false;
                return q + 1;
            }
            if (*q == '/') {
                if (q + 1 == end || q[1] != '>') return nullptr;
                empty = true;
                return q + 2;
            }
            if (q == blank || quickUsed_ == MaxQuickAttributes || !xmlscan::is(*q, xmlscan::NameStart)) return nullptr;
            const char* nameBegin = q;
            while (q != end && QuickBytes[static_cast<unsigned char>(*q)] == AsciiNameChar) ++q;
            if (q != end && static_cast<unsigned char>(*q) >= 0x80) return nullptr;
            const std::string_view name(nameBegin, static_cast<std::size_t>(q - nameBegin));
            q = skipBlanks(q, end);
            if (q == end || *q != '=') return nullptr;
            q = skipBlanks(q + 1, end);
            if (q == end || (*q != '"' && *q != '\'')) return nullptr;
            const char quote = *q++;
            const char* valueBegin = q;
            for (;; ++q) {
                while (q != end && QuickBytes[static_cast<unsigned char>(*q)] != ValueStop) ++q;
                if (q == end) return nullptr;
                if (*q == quote) break;
                if (*q != '"' && *q != '\'') return nullptr;  // '<', or what the scanner must replace
            }
            for (std::size_t i = 0; i < quickUsed_; ++i)
                if (quickAttributes_[i].name == name) return nullptr;
            addQuickAttribute({name, std::string_view(valueBegin, static_cast<std::size_t>(q - valueBegin))});
            ++q;
        }
    }

    /// The row start tag at q ("<row"), read and begun as start begins it: the position past
    /// it, or null when the scanner must read it. A writer's commonest tags,
    /// <row r="12"> and <row r="12" spans="1:13">, in a few comparisons.
    const char* quickRowStart(const char* q, const char* end, bool& empty) {
        const char* r = q + 8;  // past <row r="
        const char* p = r;
        if (end - q >= 64 && std::memcmp(q, "<row r=\"", 8) == 0) {
            while (*p >= '0' && *p <= '9' && p - r < 8) ++p;
            if (p != r && *p == '"') {
                const std::string_view number(r, static_cast<std::size_t>(p - r));
                const char* past = nullptr;
                if (p[1] == '>') {
                    past = p + 2;
                } else if (std::memcmp(p + 1, " spans=\"", 8) == 0) {
                    const char* s = p + 9;
                    while (((*s >= '0' && *s <= '9') || *s == ':') && s - p < 40) ++s;
                    if (s[0] == '"' && s[1] == '>') past = s + 2;
                }
                if (past != nullptr) {
                    empty = false;
                    beginRow(number);
                    return past;
                }
            }
        }
        q = quickTag(q + 4, end, empty);
        if (q != nullptr) startRow(attribute(XmlAttributes(quickAttributes_.data(), quickUsed_), "r"));
        return q;
    }

    /// As startRow, for a row number of digits only, followed by its closing quote.
    void beginRow(std::string_view digits) {
        int n = 0;
        for (const char c : digits) n = n * 10 + (c - '0');
        if (std::endian::native != std::endian::little || digits.size() > 7 || n < 1 || n > XlsxMaxRows) {
            startRow(digits);
            return;
        }
        inRow_ = true;
        col_ = -1;
        row_ = n - 1;
        // As rowReference makes it: the digits and the quote that follows them.
        std::memcpy(&rowRef_.pattern, digits.data(), 8);
        rowRef_.mask = digits.size() == 7 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * (digits.size() + 1))) - 1;
        rowRef_.pattern &= rowRef_.mask;
        rowRef_.digits = digits.size();
        rowRef_.row = n;
    }

    /// The cells from q read ahead while they have the common forms: where the first of any
    /// other form, or what is no cell, starts.
    const char* quickCells(const char* q, const char* end) {
        for (;;) {
            // Cells follow one another without blanks, as writers write them.
            const char* p = q != end && *q == '<' ? q : skipBlanks(q, end);
            if (end - p < 2 || p[0] != '<' || p[1] != 'c') return q;
            const char* past = quickCell(p, end);
            if (past == nullptr) {
                ++quickRefused_;
                return q;
            }
            ++quickRead_;
            q = past;
        }
    }

    /// The cells a piece's reader delivers, into a holder of rows, with what makes a row one
    /// to keep: the names' row excepted, every cell of the row's own number, and a value.
    class RowCells final : public SheetCellSink {
    public:
        explicit RowCells(std::unique_ptr<SheetRows> rows) : rows_(std::move(rows)) {}
        SheetRows& rows() { return *rows_; }
        void beginRow(int row) {
            row_ = row;
            cells_ = 0;
            whole_ = row > 0;
        }
        bool rowIsWhole() const { return whole_ && cells_ > 0; }
        void number(int row, int col, double value) override {
            see(row);
            rows_->number(row, col, value);
        }
        void text(int row, int col, std::string_view value) override {
            see(row);
            rows_->text(row, col, value);
        }
        void parsedText(int row, int col, std::string_view value, std::optional<double> asNumber) override {
            see(row);
            rows_->parsedText(row, col, value, asNumber);
        }

    private:
        void see(int row) {
            ++cells_;
            whole_ = whole_ && row == row_;
        }
        std::unique_ptr<SheetRows> rows_;
        int row_ = 0;
        std::size_t cells_ = 0;
        bool whole_ = false;
    };

public:
    /// What a piece's run of rows read ahead holds besides its cells: where it lies in the
    /// sheet, the line ends in it, its rows (each one past the one before) and its cells.
    struct RowRun {
        std::uint64_t begin = 0, end = 0, lines = 0;
        int firstRow = 0, lastRow = 0, rows = 0;
        std::size_t cells = 0;
    };

    /// Whole rows of the common forms read ahead in each piece of the sheet as it is inflated,
    /// by threads of their own, for a sink that takes rows whole. A piece's run starts with the
    /// first row that follows a row's end directly, and ends before the first row that is not
    /// whole in the piece, not of the common forms, not numbered one past the row before, or
    /// has a cell of another row or no value: everything in it reads as the scanner would read
    /// it from there. The scanner takes a run where it stands at the run's start between the
    /// rows of the sheet's data; whatever lies before such a place (a comment, text) only
    /// leaves its run untaken.
    class RowsAhead final : public PieceWork {
    public:
        /// For owner's sheet, whose rest starts at offset headBytes; holders made by its sink.
        RowsAhead(const WorksheetHandler& owner, std::uint64_t headBytes) : head_(headBytes) {
            for (Slot& slot : slots_) {
                std::unique_ptr<SheetRows> rows = owner.sink_.makeRows();
                if (!rows) return;
                slot.cells = std::make_unique<RowCells>(std::move(rows));
                slot.reader = std::make_unique<WorksheetHandler>(owner.pkg_, owner.where_, owner.shared_, *slot.cells);
            }
            ready_ = true;
        }
        /// Whether the sink makes holders of rows: else nothing is read ahead.
        bool ready() const { return ready_; }

        void read(std::uint64_t piece, std::string_view bytes, bool plain) override {
            // The characters of a piece that is not plain text are the scanner's to check; a
            // piece the scanner has passed is its own.
            if (!plain) return;
            if (piece < scannerPiece_.load(std::memory_order_relaxed)) return;
            Slot& slot = slots_[piece % Slots];
            const std::unique_lock lock(slot.mutex, std::try_to_lock);
            if (!lock.owns_lock()) return;  // being taken: this piece is the scanner's
            slot.piece.store(NoPiece, std::memory_order_relaxed);
            constexpr std::string_view joint = "</row><row r=\"";
            const std::size_t at = bytes.find(joint);
            if (at == std::string_view::npos) return;
            const char* const from = bytes.data() + at + 6;
            const std::uint64_t base = head_ + piece * Package::AheadPieceBytes;
            // Where the run starts is told at once: a scanner that gets there first waits for
            // the rest (take).
            slot.begin.store(base + static_cast<std::uint64_t>(from - bytes.data()), std::memory_order_relaxed);
            slot.piece.store(piece, std::memory_order_release);
            slot.cells->rows().clear();
            RowRun run;
            const char* const to = slot.reader->readRows(from, bytes.data() + bytes.size(), *slot.cells, run);
            if (run.rows == 0) {
                slot.piece.store(NoPiece, std::memory_order_relaxed);
                return;
            }
            run.begin = base + static_cast<std::uint64_t>(from - bytes.data());
            run.end = base + static_cast<std::uint64_t>(to - bytes.data());
            run.lines = xmlscan::countLines(std::string_view(from, static_cast<std::size_t>(to - from)), '\0');
            slot.run = run;
        }

        /// A run held for the scanner, let go with its holder.
        struct HeldRun {
            std::unique_lock<std::mutex> lock;
            const RowRun* run = nullptr;  // none when null
            const SheetRows* rows = nullptr;
        };
        /// The run read that starts at offset in the sheet, if there is one (yet).
        HeldRun take(std::uint64_t offset) {
            if (offset < head_) return {};
            const std::uint64_t piece = (offset - head_) / Package::AheadPieceBytes;
            if (piece != scannerPiece_.load(std::memory_order_relaxed)) scannerPiece_.store(piece, std::memory_order_relaxed);
            Slot& slot = slots_[piece % Slots];
            const auto holds = [&](std::memory_order order) {
                return slot.piece.load(order) == piece && slot.begin.load(std::memory_order_relaxed) == offset;
            };
            if (!holds(std::memory_order_acquire)) return {};
            // A run being read is waited for, a while: its reader is well on with it. A thread
            // put to sleep would take longer to wake than the reading takes.
            if (!waitAwake(MostWait, [&] { return slot.mutex.try_lock(); })) return {};
            std::unique_lock lock(slot.mutex, std::adopt_lock);
            // A run whose reading stopped short leaves the run before it in the slot.
            if (!holds(std::memory_order_relaxed) || slot.run.begin != offset) return {};
            return {std::move(lock), &slot.run, &slot.cells->rows()};
        }

    private:
        static constexpr std::size_t Slots = 40;  // past the pieces the inflating thread holds ahead
        static constexpr std::chrono::microseconds MostWait{2000};
        static constexpr std::uint64_t NoPiece = ~std::uint64_t{0};
        struct Slot {
            std::mutex mutex;  // held by the thread that reads into it, or by the scanner taking it
            std::atomic<std::uint64_t> piece{NoPiece}, begin{0};
            RowRun run;
            std::unique_ptr<RowCells> cells;
            std::unique_ptr<WorksheetHandler> reader;  // of the piece, with its own state
        };
        std::uint64_t head_;
        bool ready_ = false;
        std::array<Slot, Slots> slots_;
        std::atomic<std::uint64_t> scannerPiece_{0};  // the piece the scanner last looked for a run in
    };

    /// The rows of the sheet's pieces read ahead of the scanner, for a sink that takes them
    /// whole, in a sheet whose first headBytes are not in the pieces; none for another sink.
    PieceWork* readInPieces(std::uint64_t headBytes) {
        auto rows = std::make_unique<RowsAhead>(*this, headBytes);
        if (!rows->ready()) return nullptr;
        rowsAhead_ = std::move(rows);
        return rowsAhead_.get();
    }

private:
    /// As a piece's reader: the whole rows of the common forms from q, into cells, as a run
    /// (RowsAhead); where they end.
    const char* readRows(const char* q, const char* end, RowCells& cells, RowRun& run) {
        // Between the rows of the sheet's data, with the checks of the rows' order left to the
        // scanner that takes the run: here they only follow one another.
        inSheetData_ = true;
        inRow_ = false;
        lastRow_ = -1;
        rowsWithValues_ = XlsxMaxRows;
        for (;;) {
            if (end - q < 8 || std::memcmp(q, "<row r=\"", 8) != 0) break;
            bool empty = false;
            const char* past = nullptr;
            try {
                past = quickRowStart(q, end, empty);
            } catch (const ReadError&) {
                break;  // the scanner's to refuse
            }
            if (past == nullptr || empty || (run.rows > 0 && row_ != run.lastRow + 1)) break;
            cells.beginRow(row_);
            const std::size_t readBefore = quickRead_;
            const char* stop = nullptr;
            try {
                stop = quickCells(past, end);
            } catch (const ReadError&) {
                stop = nullptr;
            }
            const bool whole = stop != nullptr && end - stop >= 6 && std::memcmp(stop, "</row>", 6) == 0 && cells.rowIsWhole();
            cells.rows().endRow(whole);
            if (!whole) break;
            if (run.rows++ == 0) run.firstRow = row_;
            run.lastRow = row_;
            run.cells += quickRead_ - readBefore;
            q = stop + 6;
        }
        inRow_ = false;
        return q;
    }

    /// The run held (RowsAhead::take) delivered: the sink takes its rows, and the handler
    /// stands after them as if it had read them.
    void takeRun(const RowRun& run, const SheetRows& rows) {
        seeRow(run.firstRow);  // the checks of its first row; the others follow one another
        lastRow_ = run.lastRow;
        rowsWithValues_ += run.rows - 1;
        sink_.takeRows(rows);
        row_ = run.lastRow;
        col_ = -1;
        inRow_ = false;
        quickRead_ += run.cells;
    }

public:
    /// Inside <sheetData>, the rows read ahead, and inside a row its cells: where the scanner
    /// goes on, with the row left open to it where a cell is the scanner's to read, or past the
    /// window when it took a run of rows that ends there. offset: where from is in the sheet.
    XmlReadAhead readAhead(const char* from, const char* end, int depth, std::uint64_t offset) {
        // A sheet whose cells are mostly of other forms is left to the scanner.
        if (quickRefused_ > 16 && quickRefused_ > quickRead_) return {from, {}};
        if (depth == 3) return {inRow_ ? quickCells(from, end) : from, {}};
        if (depth != 2 || !inSheetData_) return {from, {}};
        const char* const entry = from;
        for (;;) {
            if (rowsAhead_ != nullptr) {
                const std::uint64_t at = offset + static_cast<std::uint64_t>(from - entry);
                // A run starts past the rows before it.
                if (const RowsAhead::HeldRun held = rowsAhead_->take(at); held.run != nullptr && held.run->firstRow > lastRow_) {
                    const RowRun& run = *held.run;
                    takeRun(run, *held.rows);
                    const std::uint64_t windowEnd = offset + static_cast<std::uint64_t>(end - entry);
                    if (run.end > windowEnd) return {from, {}, run.end, run.lines};
                    from += run.end - at;
                    continue;
                }
            }
            const char* q = skipBlanks(from, end);
            if (!atTag(q, end, "<", "row")) return {from, {}};
            bool empty = false;
            const char* past = quickRowStart(q, end, empty);
            if (past == nullptr) {
                ++quickRefused_;
                return {from, {}};
            }
            from = past;
            if (!empty) {
                const char* stop = quickCells(from, end);
                const char* after = endTag(skipBlanks(stop, end), end, "row");
                if (after == nullptr) return {stop, "row"};
                from = after;
            }
            inRow_ = false;
        }
    }
private:

    /// The rows reach the sink in ascending order, and the empty rows before each stay within
    /// what the file holds.
    void seeRow(int row) {
        if (row != lastRow_) startDeliveredRow(row);
    }
    // Out of line: once a row, and seeRow stays small enough to be inlined in every cell.
    [[gnu::noinline]] void startDeliveredRow(int row) {
        if (row < lastRow_)
            pkg_.fail("row " + std::to_string(row + 1) + " of " + where_ + " comes after row " +
                      std::to_string(lastRow_ + 1) + ": the rows are out of order");
        const int emptyRows = row - rowsWithValues_;
        if (emptyRows > MaxEmptyRowsAlwaysAllowed && emptyRows > rowsWithValues_)
            pkg_.fail("row " + std::to_string(row + 1) + " of " + where_ + " follows " + std::to_string(emptyRows) +
                      " empty rows, more than the rows with values (a damaged or hostile file)");
        lastRow_ = row;
        ++rowsWithValues_;
    }

    const Package& pkg_;
    std::string where_;
    const SharedStrings& shared_;
    SheetCellSink& sink_;
    bool isWorksheet_ = false, inSheetData_ = false, sheetDataSeen_ = false, inRow_ = false;
    int row_ = -1, col_ = -1;
    // The cell being read.
    bool inCell_ = false, inValue_ = false, inInline_ = false, inlineString_ = false, valueSeen_ = false;
    int cellRow_ = -1;
    Kind kind_ = Kind::number;
    std::string value_;
    StringItemText inlineText_;
    // The rows delivered so far.
    int lastRow_ = -1, rowsWithValues_ = 0;
    int rowPresented_ = -1;  // the last row told to the sink as present
    // The row start tag read ahead, the row's own number as its cells repeat it, and how
    // reading ahead has gone: cells read and cells (and row start tags) left to the scanner.
    std::vector<XmlAttribute> quickAttributes_;  // the first quickUsed_ of them
    std::size_t quickUsed_ = 0;
    RowReference rowRef_;
    std::size_t quickRead_ = 0, quickRefused_ = 0;
    std::unique_ptr<RowsAhead> rowsAhead_;  // the rows read ahead by the package's threads
};

/// What the workbook part and its relationships say: where the workbook part is, the sheets in
/// workbook order, the relationships by id, and the shared strings.
struct WorkbookLayout {
    struct Relationship {
        std::string type, part;
    };
    std::string workbookPart = "xl/workbook.xml";
    std::vector<WorkbookHandler::SheetEntry> sheets;
    std::map<std::string, Relationship, std::less<>> relationships;
    std::shared_ptr<const XlsxSharedStrings> shared;
};

/// The workbook part and its list of sheets.
void readSheets(Package& pkg, WorkbookLayout& layout) {
    RelationshipsHandler rels;
    if (pkg.parse("_rels/.rels", rels)) {
        for (const auto& r : rels.entries)
            if (endsWith(r.type, "/officeDocument")) {
                layout.workbookPart = resolveTarget("", r.target);
                break;
            }
    }
    WorkbookHandler workbook;
    if (!pkg.parse(layout.workbookPart, workbook)) pkg.fail("not an XLSX workbook (it has no workbook part)");
    layout.sheets = std::move(workbook.sheets);
}

/// The workbook's relationships and its shared strings; kept: those of an earlier read of the
/// same file, which take the place of its part.
void readRelationships(Package& pkg, WorkbookLayout& layout, const KeptSharedStrings& kept = nullptr) {
    const std::string& workbookPart = layout.workbookPart;
    std::string sharedPart;
    RelationshipsHandler rels;
    if (!pkg.parse(relsOf(workbookPart), rels)) pkg.fail("the workbook has no relationships part");
    for (const auto& r : rels.entries) {
        const std::string part = resolveTarget(folderOf(workbookPart), r.target);
        if (r.hasId) layout.relationships.try_emplace(r.id, WorkbookLayout::Relationship{r.type, part});
        if (endsWith(r.type, "/sharedStrings") && sharedPart.empty()) sharedPart = part;
    }
    if (kept) {
        layout.shared = kept;
        return;
    }
    auto shared = std::make_shared<XlsxSharedStrings>();
    if (!sharedPart.empty()) pkg.parseUnpacked(sharedPart, shared->table);
    layout.shared = std::move(shared);
}

void readWorksheet(Package& pkg, const std::string& sheetPart, const std::string& where, const SharedStrings& shared,
                   SheetCellSink& sink) {
    WorksheetHandler sheet(pkg, where, shared, sink);
    if (!pkg.parseLarge(sheetPart, sheet)) pkg.fail("the part of " + where + " (" + sheetPart + ") is missing");
    if (!sheet.isWorksheet()) pkg.fail(where + " is not a worksheet");
}

}  // namespace

namespace {

void readFirstSheet(Package& pkg, SheetCellSink& sink, KeptSharedStrings* kept = nullptr) {
    WorkbookLayout layout;
    readSheets(pkg, layout);
    if (layout.sheets.empty()) pkg.fail("the workbook has no sheets");
    const std::optional<std::string>& id = layout.sheets.front().relId;
    if (!id) pkg.fail("the first sheet of the workbook names no part");
    readRelationships(pkg, layout, kept != nullptr ? *kept : nullptr);
    if (kept != nullptr) *kept = layout.shared;
    const auto rel = layout.relationships.find(*id);
    if (rel == layout.relationships.end())
        pkg.fail("the part of the first sheet is not listed in the workbook's relationships");
    if (endsWith(rel->second.type, "/chartsheet")) pkg.fail("the first sheet is a chart, not a worksheet");
    readWorksheet(pkg, rel->second.part, "the first sheet", layout.shared->table, sink);
}

}  // namespace

void readXlsxFirstSheet(const std::string& name, std::string_view bytes, SheetCellSink& sink, XlsxUnpacking unpacking) {
    Package pkg(name, bytes, unpacking == XlsxUnpacking::Ahead);
    readFirstSheet(pkg, sink);
}

void readXlsxFirstSheetOfFile(const std::string& path, SheetCellSink& sink) {
    Package pkg(path);
    readFirstSheet(pkg, sink);
}

void readXlsxFirstSheetOfFile(const std::string& path, SheetCellSink& sink, KeptSharedStrings& kept) {
    Package pkg(path);
    readFirstSheet(pkg, sink, &kept);
}

void readXlsxWorksheets(const std::string& name, std::string_view bytes,
                        const std::function<SheetCellSink*(const std::string& sheetName)>& sinkFor) {
    Package pkg(name, bytes);
    WorkbookLayout layout;
    readSheets(pkg, layout);
    readRelationships(pkg, layout);
    for (const WorkbookHandler::SheetEntry& sheet : layout.sheets) {
        if (!sheet.relId || sheet.name.empty()) continue;
        const auto rel = layout.relationships.find(*sheet.relId);
        // A chart sheet or an entry without a part holds no cells.
        if (rel == layout.relationships.end() || !endsWith(rel->second.type, "/worksheet")) continue;
        if (SheetCellSink* sink = sinkFor(sheet.name))
            readWorksheet(pkg, rel->second.part, "sheet \"" + sheet.name + "\"", layout.shared->table, *sink);
    }
}

}  // namespace kestrum::input
