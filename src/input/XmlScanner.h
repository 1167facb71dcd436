// A small XML scanner for a UTF-8 document that arrives in pieces, for the one part of a workbook
// that is large: the sheet, a few million tags where expat spends most of the read. It holds a
// window of the document, not the whole of it. It reports elements and text to a handler as
// expat would (names as written, attribute values and text with references replaced and line
// ends normalized) and refuses what is not well-formed XML in the same terms, with expat's own
// wording. Document types are refused outright: no part of a workbook has one. The handler is a
// template parameter, so that its calls are inlined.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

#include <expat.h>

namespace kestrum::input {

/// An attribute of a start tag, its value with references replaced.
struct XmlAttribute {
    std::string_view name, value;
};
using XmlAttributes = std::span<const XmlAttribute>;

/// Why a document was refused: expat's error, or a document type; offset is where the scan
/// stopped, line the line of that place.
struct XmlFault {
    XML_Error error = XML_ERROR_NONE;
    bool doctype = false;
    std::size_t offset = 0;
    std::uint64_t line = 0;
};

/// True when the document that starts with head is in UTF-8 (no byte-order mark of UTF-16, and
/// an XML declaration, if any, that names no other encoding), the one encoding scanXml reads.
bool isUtf8Xml(std::string_view head);

namespace xmlscan {

enum : std::uint8_t { NameChar = 1, NameStart = 2, Space = 4 };

constexpr std::array<std::uint8_t, 256> charClasses() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
        if (letter) t[c] = NameChar | NameStart;
        if ((c >= '0' && c <= '9') || c == '-' || c == '.') t[c] = NameChar;
    }
    t[' '] = t['\t'] = t['\n'] = t['\r'] = Space;
    return t;
}
inline constexpr std::array<std::uint8_t, 256> Classes = charClasses();

inline bool is(char c, std::uint8_t cls) { return (Classes[static_cast<unsigned char>(c)] & cls) != 0; }

[[noreturn]] inline void refuse(XML_Error error, std::size_t offset) { throw XmlFault{error, false, offset}; }

/// Thrown within the scanner when a token runs past the bytes read so far.
struct NeedMore {};

/// A token that meets the end of what is read: more may complete it, else it is refused.
[[noreturn]] inline void ranOut(bool last, XML_Error error, std::size_t offset) {
    if (!last) throw NeedMore{};
    refuse(error, offset);
}

/// Refuses bytes that are no XML character: control characters other than tab and line ends,
/// and anything that is not well-formed UTF-8 or encodes a surrogate, U+FFFE or U+FFFF. piece
/// starts at offset base of the document; with more to follow (not last) a UTF-8 sequence the
/// piece cuts short is left for the next one. Returns how many bytes it checked.
std::size_t checkCharacters(std::string_view piece, std::size_t base, bool last);

/// Whether text is ASCII without control characters other than tab and line ends: bytes that
/// checkCharacters passes whole, wherever a piece of them ends.
bool isPlainText(std::string_view text);

/// The number of line ends in text, followed by the character next (0 for none).
std::uint64_t countLines(std::string_view text, char next);

/// Whether a name with characters past ASCII (rare in a workbook) is a name to expat, whose
/// tables of name characters decide.
bool isXmlName(std::string_view name);

/// Appends the character the reference at s[i] ('&') stands for to out; returns the index past
/// its ';'.
std::size_t appendReference(std::string_view s, std::size_t i, std::size_t base, std::string& out);

/// The part of the document the scanner works in: from the token it reads to the last byte
/// checked. Source has std::size_t read(char* to, std::size_t room), which writes at most room
/// bytes and returns how many, 0 at the end of the document, and may have bool readWasPlain(),
/// true when the bytes of the last read are known to be plain text (isPlainText): those need
/// no check of their characters.
template <class Source>
class Window {
public:
    explicit Window(Source& source) : source_(source) {}
    const char* end() const { return data_.get() + checked_; }
    /// True once the source has given all of the document.
    bool last() const { return last_; }
    std::size_t offsetOf(const char* q) const { return base_ + static_cast<std::size_t>(q - data_.get()); }
    /// The line of a place in the window.
    std::uint64_t lineOf(std::size_t offset) const {
        const std::size_t at = offset - base_;
        return linesBefore_ + countLines(std::string_view(data_.get(), at), at < filled_ ? data_[at] : '\0') + 1;
    }
    /// Lets go of the window, and of the document up to offset, which lies past the bytes
    /// checked: from is where the scan stood in the window, and lines the line ends from there
    /// to offset. Reads on, and returns where offset now is. The source must have
    /// std::size_t skip(std::size_t n), which passes over at most n bytes and returns how many.
    const char* skipTo(const char* from, std::uint64_t offset, std::uint64_t lines) {
        const auto at = static_cast<std::size_t>(from - data_.get());
        linesBefore_ += countLines(std::string_view(data_.get(), at), at < filled_ ? data_[at] : '\0') + lines;
        const std::uint64_t ahead = offset - base_;
        if (ahead <= filled_) {
            // Bytes read but not yet checked (a sequence cut short) stay, to be checked.
            const auto kept = static_cast<std::size_t>(ahead);
            std::memmove(data_.get(), data_.get() + kept, filled_ - kept);
            filled_ -= kept;
        } else {
            const std::uint64_t pass = ahead - filled_;
            for (std::uint64_t passed = 0; passed < pass && !last_;) {
                const std::size_t n = source_.skip(static_cast<std::size_t>(std::min<std::uint64_t>(pass - passed, SIZE_MAX)));
                if (n == 0) last_ = true;
                passed += n;
            }
            filled_ = 0;
        }
        checked_ = 0;
        base_ = offset;
        return refill(data_.get());
    }

    /// Lets go of what lies before keep, reads more, and returns where keep now is.
    const char* refill(const char* keep) {
        auto kept = static_cast<std::size_t>(keep - data_.get());
        // A "\r" that ends all there is may start a "\r\n": it stays, so that its line end is
        // counted once.
        const std::size_t stays = kept > 0 && kept == filled_ && data_[kept - 1] == '\r' ? 1 : 0;
        kept -= stays;
        linesBefore_ += countLines(std::string_view(data_.get(), kept), kept < filled_ ? data_[kept] : '\0');
        base_ += kept;
        if (kept > 0) std::memmove(data_.get(), keep, filled_ - kept);
        filled_ -= kept;
        checked_ -= kept;
        if (filled_ == capacity_) {
            // One token as long as the window: the window grows.
            const std::size_t capacity = capacity_ == 0 ? InitialBytes : 2 * capacity_;
            auto grown = std::make_unique_for_overwrite<char[]>(capacity);
            if (filled_ > 0) std::memcpy(grown.get(), data_.get(), filled_);
            data_ = std::move(grown);
            capacity_ = capacity;
        }
        // Bytes left unchecked before (a sequence cut short) are never plain.
        bool plain = checked_ == filled_;
        while (!last_ && filled_ < capacity_) {
            const std::size_t n = source_.read(data_.get() + filled_, capacity_ - filled_);
            if (n == 0) last_ = true;
            filled_ += n;
            if constexpr (requires { source_.readWasPlain(); })
                plain = plain && (n == 0 || source_.readWasPlain());
            else
                plain = false;
        }
        if (plain)
            checked_ = filled_;
        else
            checked_ += checkCharacters(std::string_view(data_.get() + checked_, filled_ - checked_), base_ + checked_, last_);
        return data_.get() + stays;
    }

private:
    static constexpr std::size_t InitialBytes = std::size_t{1} << 18;
    Source& source_;
    std::unique_ptr<char[]> data_;
    std::size_t capacity_ = 0, filled_ = 0, checked_ = 0;
    std::size_t base_ = 0;  // the offset in the document of the window's first byte
    std::uint64_t linesBefore_ = 0;
    bool last_ = false;
};

/// The names of the open elements, copied: the window they were read in moves on.
class NameStack {
public:
    bool empty() const { return ends_.empty(); }
    std::size_t size() const { return ends_.size(); }
    void push(std::string_view name) {
        chars_.append(name);
        ends_.push_back(chars_.size());
    }
    std::string_view back() const {
        const std::size_t begin = ends_.size() > 1 ? ends_[ends_.size() - 2] : 0;
        return std::string_view(chars_).substr(begin, ends_.back() - begin);
    }
    void pop() {
        ends_.pop_back();
        chars_.resize(ends_.empty() ? 0 : ends_.back());
    }

private:
    std::string chars_;
    std::vector<std::size_t> ends_;
};

}  // namespace xmlscan

/// What a handler's readAhead read: where the scanner goes on, and the element whose start tag
/// it read last and left open, if any (a name that outlives the call).
struct XmlReadAhead {
    const char* next = nullptr;
    std::string_view opened;
    /// Where the scanner goes on when it is past the window: the offset in the document, and
    /// the line ends from next to there; 0 for none (next holds).
    std::uint64_t skipTo = 0, skippedLines = 0;
};

/// Scans the document source gives (UTF-8, as isUtf8Xml tells) and reports to handler, which has
///   start(std::string_view name, XmlAttributes attributes, int depth)  (the root has depth 1)
///   end(std::string_view name, int depth)
///   text(std::string_view chars)                                      (in pieces, maybe)
/// and may have
///   const char* readAhead(const char* from, const char* end, int depth)   or
///   XmlReadAhead readAhead(const char* from, const char* end, int depth)
/// (either with a fourth argument, std::uint64_t offset: where from is in the document)
/// which is offered the document before each token inside the root, with the number of open
/// elements. It may read whole elements there itself, each one well-formed and with nothing
/// the scanner would have to replace in it, and returns where the scanner goes on (from, when
/// it reads nothing). The elements it reads are reported by it alone. With the second form it
/// may end on the start tag of one more element, read as whole elements are and reported by
/// it: the scanner goes on inside that element, which it closes as its own. With the offset it
/// may also have read whole elements past the window's end, none left open, and give the offset
/// where the scanner goes on (skipTo), when the source can skip. What the handler is given lives
/// as long as the call.
/// Throws XmlFault when the document is not well-formed or has a document type; what the
/// handler and the source throw passes through.
template <class Source, class Handler>
void scanXml(Source& source, Handler& handler) {
    using namespace xmlscan;
    Window<Source> window(source);
    const char* end = nullptr;
    auto at = [&](const char* q) { return window.offsetOf(q); };
    auto startsWith = [&](const char* q, std::string_view s) {
        return static_cast<std::size_t>(end - q) >= s.size() && std::memcmp(q, s.data(), s.size()) == 0;
    };
    // The first position of s at or after q, or end.
    auto find = [&](const char* q, std::string_view s) { return std::search(q, end, s.begin(), s.end()); };
    auto skipSpace = [&](const char* q) {
        while (q != end && is(*q, Space)) ++q;
        return q;
    };
    auto name = [&](const char* q) {
        if (q == end) ranOut(window.last(), XML_ERROR_UNCLOSED_TOKEN, at(q));
        if (!is(*q, NameStart)) refuse(XML_ERROR_INVALID_TOKEN, at(q));
        const char* first = q;
        bool ascii = true;
        for (; q != end && is(*q, NameChar); ++q) ascii = ascii && static_cast<unsigned char>(*q) < 0x80;
        if (!ascii && !isXmlName(std::string_view(first, static_cast<std::size_t>(q - first))))
            refuse(XML_ERROR_INVALID_TOKEN, at(first));
        return q;
    };

    NameStack open;
    std::vector<XmlAttribute> attributes;
    std::deque<std::string> decoded;  // attribute values with references replaced, reused; never moved
    std::string text;
    bool started = false, rootSeen = false;

    // One token from p: the position past it.
    auto scanToken = [&](const char* p) -> const char* {
        if (!started) {
            // The byte-order mark and the XML declaration, only at the very start.
            if (end - p < 64 && !window.last()) throw NeedMore{};
            if (startsWith(p, "\xEF\xBB\xBF")) p += 3;
            if (startsWith(p, "<?xml") && p + 5 != end && is(p[5], Space)) {
                const char* close = find(p, "?>");
                if (close == end) ranOut(window.last(), XML_ERROR_UNCLOSED_TOKEN, at(p));
                p = close + 2;
            }
            started = true;
            return p;
        }
        if (open.empty()) {
            // Before and after the root only comments, processing instructions and blanks.
            p = skipSpace(p);
            if (p == end) return p;
            if (*p != '<') refuse(rootSeen ? XML_ERROR_JUNK_AFTER_DOC_ELEMENT : XML_ERROR_INVALID_TOKEN, at(p));
        } else if (*p != '<') {
            const char* stop = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
            if (stop == nullptr) {
                if (!window.last()) throw NeedMore{};
                stop = end;
            }
            const std::string_view chars(p, static_cast<std::size_t>(stop - p));
            if (chars.find("]]>") != std::string_view::npos) refuse(XML_ERROR_INVALID_TOKEN, at(p) + chars.find("]]>"));
            if (chars.find_first_of("&\r") == std::string_view::npos) {
                handler.text(chars);
            } else {
                text.clear();
                for (std::size_t i = 0; i < chars.size();) {
                    if (chars[i] == '&') {
                        i = appendReference(chars, i, at(p), text);
                    } else if (chars[i] == '\r') {
                        text += '\n';
                        i += i + 1 < chars.size() && chars[i + 1] == '\n' ? 2 : 1;
                    } else {
                        text += chars[i++];
                    }
                }
                handler.text(text);
            }
            return stop;
        }
        // p is at '<'.
        const char* q = p + 1;
        if (q == end) ranOut(window.last(), XML_ERROR_UNCLOSED_TOKEN, at(p));
        if (*q == '/') {
            if (open.empty()) refuse(rootSeen ? XML_ERROR_JUNK_AFTER_DOC_ELEMENT : XML_ERROR_INVALID_TOKEN, at(p));
            const char* nameEnd = name(q + 1);
            const std::string_view closing(q + 1, static_cast<std::size_t>(nameEnd - q - 1));
            q = skipSpace(nameEnd);
            if (q == end) ranOut(window.last(), XML_ERROR_UNCLOSED_TOKEN, at(p));
            if (*q != '>') refuse(XML_ERROR_INVALID_TOKEN, at(q));
            if (closing != open.back()) refuse(XML_ERROR_TAG_MISMATCH, at(p));
            handler.end(closing, static_cast<int>(open.size()));
            open.pop();
            p = q + 1;
        } else if (*q == '!') {
            if (startsWith(q, "!--")) {
                const char* dashes = find(q + 3, "--");
                if (dashes == end) ranOut(window.last(), XML_ERROR_UNCLOSED_TOKEN, at(p));
                if (dashes + 2 == end) ranOut(window.last(), XML_ERROR_UNCLOSED_TOKEN, at(p));
                if (dashes[2] != '>') refuse(XML_ERROR_INVALID_TOKEN, at(dashes));
                p = dashes + 3;
            } else if (startsWith(q, "![CDATA[") && !open.empty()) {
                const char* close = find(q + 8, "]]>");
                if (close == end) ranOut(window.last(), XML_ERROR_UNCLOSED_CDATA_SECTION, at(p));
                const std::string_view chars(q + 8, static_cast<std::size_t>(close - q - 8));
                if (chars.find('\r') == std::string_view::npos) {
                    handler.text(chars);
                } else {
                    text.clear();
                    for (std::size_t i = 0; i < chars.size(); ++i)
                        if (chars[i] != '\r')
                            text += chars[i];
                        else if (i + 1 == chars.size() || chars[i + 1] != '\n')
                            text += '\n';
                    handler.text(text);
                }
                p = close + 3;
            } else if (startsWith(q, "!DOCTYPE") && open.empty() && !rootSeen) {
                throw XmlFault{XML_ERROR_NONE, true, at(p), 0};
            } else {
                if (end - q < 8) ranOut(window.last(), XML_ERROR_UNCLOSED_TOKEN, at(p));
                refuse(XML_ERROR_INVALID_TOKEN, at(p));
            }
        } else if (*q == '?') {
            const char* targetEnd = name(q + 1);
            const std::string_view target(q + 1, static_cast<std::size_t>(targetEnd - q - 1));
            if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l')
                refuse(XML_ERROR_MISPLACED_XML_PI, at(p));
            if (targetEnd == end) ranOut(window.last(), XML_ERROR_UNCLOSED_TOKEN, at(p));
            if (!startsWith(targetEnd, "?>") && !is(*targetEnd, Space)) refuse(XML_ERROR_INVALID_TOKEN, at(targetEnd));
            const char* close = find(targetEnd, "?>");
            if (close == end) ranOut(window.last(), XML_ERROR_UNCLOSED_TOKEN, at(p));
            p = close + 2;
        } else {
            if (open.empty() && rootSeen) refuse(XML_ERROR_JUNK_AFTER_DOC_ELEMENT, at(p));
            const char* nameEnd = name(q);
            const std::string_view element(q, static_cast<std::size_t>(nameEnd - q));
            attributes.clear();
            std::size_t decodedUsed = 0;
            q = nameEnd;
            bool empty = false;
            for (;;) {
                const char* blank = q;
                q = skipSpace(q);
                if (q == end) ranOut(window.last(), XML_ERROR_UNCLOSED_TOKEN, at(p));
                if (*q == '>') {
                    ++q;
                    break;
                }
                if (*q == '/') {
                    if (q + 1 == end) ranOut(window.last(), XML_ERROR_UNCLOSED_TOKEN, at(p));
                    if (q[1] != '>') refuse(XML_ERROR_INVALID_TOKEN, at(q));
                    q += 2;
                    empty = true;
                    break;
                }
                if (q == blank) refuse(XML_ERROR_INVALID_TOKEN, at(q));  // no blank before the name
                const char* attrEnd = name(q);
                const std::string_view attr(q, static_cast<std::size_t>(attrEnd - q));
                q = skipSpace(attrEnd);
                if (q == end) ranOut(window.last(), XML_ERROR_UNCLOSED_TOKEN, at(p));
                if (*q != '=') refuse(XML_ERROR_INVALID_TOKEN, at(q));
                q = skipSpace(q + 1);
                if (q == end) ranOut(window.last(), XML_ERROR_UNCLOSED_TOKEN, at(p));
                if (*q != '"' && *q != '\'') refuse(XML_ERROR_INVALID_TOKEN, at(q));
                const char quote = *q++;
                const char* valueBegin = q;
                bool plain = true;
                for (; q != end && *q != quote; ++q) {
                    if (*q == '<') refuse(XML_ERROR_INVALID_TOKEN, at(q));
                    if (*q == '&' || *q == '\t' || *q == '\n' || *q == '\r') plain = false;
                }
                if (q == end) ranOut(window.last(), XML_ERROR_UNCLOSED_TOKEN, at(p));
                std::string_view value(valueBegin, static_cast<std::size_t>(q - valueBegin));
                ++q;
                if (!plain) {
                    // Each blank character of the value is a space, a line end one space.
                    if (decoded.size() == decodedUsed) decoded.emplace_back();
                    std::string& out = decoded[decodedUsed++];
                    out.clear();
                    for (std::size_t i = 0; i < value.size();) {
                        const char c = value[i];
                        if (c == '&') {
                            i = appendReference(value, i, at(valueBegin), out);
                        } else if (c == '\t' || c == '\n' || c == '\r') {
                            out += ' ';
                            i += c == '\r' && i + 1 < value.size() && value[i + 1] == '\n' ? 2 : 1;
                        } else {
                            out += c;
                            ++i;
                        }
                    }
                    value = out;
                }
                attributes.push_back({attr, value});
            }
            // As in expat, a tag is read whole before its attributes are compared.
            for (std::size_t j = 1; j < attributes.size(); ++j)
                for (std::size_t i = 0; i < j; ++i)
                    if (attributes[i].name == attributes[j].name)
                        refuse(XML_ERROR_DUPLICATE_ATTRIBUTE, at(attributes[j].name.data()));
            rootSeen = true;
            open.push(element);
            const int depth = static_cast<int>(open.size());
            handler.start(element, XmlAttributes(attributes), depth);
            if (empty) {
                handler.end(element, depth);
                open.pop();
            }
            p = q;
        }
        return p;
    };

    const char* p = nullptr;
    try {
        for (;;) {
            if (p == end) {
                if (window.last()) break;
                p = window.refill(p);
                end = window.end();
                continue;
            }
            constexpr bool withOffset = requires { handler.readAhead(p, end, 0, std::uint64_t{}); };
            if constexpr (withOffset || requires { handler.readAhead(p, end, 0); }) {
                if (!open.empty()) {
                    const auto ahead = [&] {
                        if constexpr (withOffset)
                            return handler.readAhead(p, end, static_cast<int>(open.size()), std::uint64_t{window.offsetOf(p)});
                        else
                            return handler.readAhead(p, end, static_cast<int>(open.size()));
                    }();
                    if constexpr (std::is_same_v<decltype(ahead), const XmlReadAhead>) {
                        if constexpr (requires { source.skip(std::size_t{}); }) {
                            if (ahead.skipTo != 0) {
                                p = window.skipTo(ahead.next, ahead.skipTo, ahead.skippedLines);
                                end = window.end();
                                continue;
                            }
                        } else if (ahead.skipTo != 0) {
                            throw std::logic_error("XML scan: a skip asked of a source that cannot skip");
                        }
                        p = ahead.next;
                        if (!ahead.opened.empty()) open.push(ahead.opened);
                    } else {
                        p = ahead;
                    }
                    if (p == end) continue;
                }
            }
            const char* const token = p;
            try {
                p = scanToken(p);
            } catch (const NeedMore&) {
                p = window.refill(token);
                end = window.end();
            }
        }
        if (!open.empty() || !rootSeen) refuse(XML_ERROR_NO_ELEMENTS, at(end));
    } catch (XmlFault& fault) {
        fault.line = window.lineOf(fault.offset);
        throw;
    }
}

}  // namespace kestrum::input
