// A small XML scanner for a UTF-8 document held whole in memory, for the one part of a workbook
// that is large: the sheet, a few million tags where expat spends most of the read. It reports
// elements and text to a handler as expat would (names as written, attribute values and text
// with references replaced and line ends normalized) and refuses what is not well-formed XML in
// the same terms, with expat's own wording. Document types are refused outright: no part of a
// workbook has one. The handler is a template parameter, so that its calls are inlined.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <expat.h>

namespace kestrum::input {

/// An attribute of a start tag, its value with references replaced.
struct XmlAttribute {
    std::string_view name, value;
};
using XmlAttributes = std::span<const XmlAttribute>;

/// Why a document was refused: expat's error, or a document type; offset is where the scan
/// stopped.
struct XmlFault {
    XML_Error error = XML_ERROR_NONE;
    bool doctype = false;
    std::size_t offset = 0;
};

/// True when the document is in UTF-8 (no byte-order mark of UTF-16, and an XML declaration,
/// if any, that names no other encoding), the one encoding scanXml reads.
bool isUtf8Xml(std::string_view doc);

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

/// Refuses bytes that are no XML character: control characters other than tab and line ends,
/// and anything that is not well-formed UTF-8 or encodes a surrogate, U+FFFE or U+FFFF.
void checkCharacters(std::string_view doc);

/// Whether a name with characters past ASCII (rare in a workbook) is a name to expat, whose
/// tables of name characters decide.
bool isXmlName(std::string_view name);

/// Appends the character the reference at s[i] ('&') stands for to out; returns the index past
/// its ';'.
std::size_t appendReference(std::string_view s, std::size_t i, std::size_t base, std::string& out);

}  // namespace xmlscan

/// Scans doc (UTF-8, as isUtf8Xml tells) and reports to handler, which has
///   start(std::string_view name, XmlAttributes attributes, int depth)  (the root has depth 1)
///   end(std::string_view name, int depth)
///   text(std::string_view chars)                                      (in pieces, maybe)
/// and may have
///   const char* readAhead(const char* from, const char* end, int depth)
/// which is offered the document before each token inside the root, with the number of open
/// elements. It may read whole elements there itself, each one well-formed and with nothing
/// the scanner would have to replace in it, and returns where the scanner goes on (from, when
/// it reads nothing). The elements it reads are reported by it alone.
/// Throws XmlFault when the document is not well-formed or has a document type; what the
/// handler throws passes through.
template <class Handler>
void scanXml(std::string_view doc, Handler& handler) {
    using namespace xmlscan;
    checkCharacters(doc);
    const char* const begin = doc.data();
    const char* const end = begin + doc.size();
    const char* p = begin;
    auto at = [&](const char* q) { return static_cast<std::size_t>(q - begin); };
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
        if (q == end) refuse(XML_ERROR_UNCLOSED_TOKEN, at(q));
        if (!is(*q, NameStart)) refuse(XML_ERROR_INVALID_TOKEN, at(q));
        const char* first = q;
        bool ascii = true;
        for (; q != end && is(*q, NameChar); ++q) ascii = ascii && static_cast<unsigned char>(*q) < 0x80;
        if (!ascii && !isXmlName(std::string_view(first, static_cast<std::size_t>(q - first))))
            refuse(XML_ERROR_INVALID_TOKEN, at(first));
        return q;
    };

    if (startsWith(p, "\xEF\xBB\xBF")) p += 3;
    // The XML declaration, only at the very start.
    if (startsWith(p, "<?xml") && p + 5 != end && is(p[5], Space)) {
        const char* close = find(p, "?>");
        if (close == end) refuse(XML_ERROR_UNCLOSED_TOKEN, at(p));
        p = close + 2;
    }

    std::vector<std::string_view> open;  // the names of the open elements
    std::vector<XmlAttribute> attributes;
    std::deque<std::string> decoded;  // attribute values with references replaced, reused; never moved
    std::string text;
    bool rootSeen = false;

    while (p != end) {
        if constexpr (requires { handler.readAhead(p, end, 0); }) {
            if (!open.empty()) {
                p = handler.readAhead(p, end, static_cast<int>(open.size()));
                if (p == end) break;
            }
        }
        if (open.empty()) {
            // Before and after the root only comments, processing instructions and blanks.
            p = skipSpace(p);
            if (p == end) break;
            if (*p != '<') refuse(rootSeen ? XML_ERROR_JUNK_AFTER_DOC_ELEMENT : XML_ERROR_INVALID_TOKEN, at(p));
        } else if (*p != '<') {
            const char* stop = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
            if (stop == nullptr) stop = end;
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
            p = stop;
            continue;
        }
        // p is at '<'.
        const char* q = p + 1;
        if (q == end) refuse(XML_ERROR_UNCLOSED_TOKEN, at(p));
        if (*q == '/') {
            if (open.empty()) refuse(rootSeen ? XML_ERROR_JUNK_AFTER_DOC_ELEMENT : XML_ERROR_INVALID_TOKEN, at(p));
            const char* nameEnd = name(q + 1);
            const std::string_view closing(q + 1, static_cast<std::size_t>(nameEnd - q - 1));
            q = skipSpace(nameEnd);
            if (q == end) refuse(XML_ERROR_UNCLOSED_TOKEN, at(p));
            if (*q != '>') refuse(XML_ERROR_INVALID_TOKEN, at(q));
            if (closing != open.back()) refuse(XML_ERROR_TAG_MISMATCH, at(p));
            handler.end(closing, static_cast<int>(open.size()));
            open.pop_back();
            p = q + 1;
        } else if (*q == '!') {
            if (startsWith(q, "!--")) {
                const char* dashes = find(q + 3, "--");
                if (dashes == end) refuse(XML_ERROR_UNCLOSED_TOKEN, at(p));
                if (dashes + 2 == end) refuse(XML_ERROR_UNCLOSED_TOKEN, at(p));
                if (dashes[2] != '>') refuse(XML_ERROR_INVALID_TOKEN, at(dashes));
                p = dashes + 3;
            } else if (startsWith(q, "![CDATA[") && !open.empty()) {
                const char* close = find(q + 8, "]]>");
                if (close == end) refuse(XML_ERROR_UNCLOSED_CDATA_SECTION, at(p));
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
                throw XmlFault{XML_ERROR_NONE, true, at(p)};
            } else {
                refuse(end - q < 8 ? XML_ERROR_UNCLOSED_TOKEN : XML_ERROR_INVALID_TOKEN, at(p));
            }
        } else if (*q == '?') {
            const char* targetEnd = name(q + 1);
            const std::string_view target(q + 1, static_cast<std::size_t>(targetEnd - q - 1));
            if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l')
                refuse(XML_ERROR_MISPLACED_XML_PI, at(p));
            if (targetEnd == end) refuse(XML_ERROR_UNCLOSED_TOKEN, at(p));
            if (!startsWith(targetEnd, "?>") && !is(*targetEnd, Space)) refuse(XML_ERROR_INVALID_TOKEN, at(targetEnd));
            const char* close = find(targetEnd, "?>");
            if (close == end) refuse(XML_ERROR_UNCLOSED_TOKEN, at(p));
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
                if (q == end) refuse(XML_ERROR_UNCLOSED_TOKEN, at(p));
                if (*q == '>') {
                    ++q;
                    break;
                }
                if (*q == '/') {
                    if (q + 1 == end) refuse(XML_ERROR_UNCLOSED_TOKEN, at(p));
                    if (q[1] != '>') refuse(XML_ERROR_INVALID_TOKEN, at(q));
                    q += 2;
                    empty = true;
                    break;
                }
                if (q == blank) refuse(XML_ERROR_INVALID_TOKEN, at(q));  // no blank before the name
                const char* attrEnd = name(q);
                const std::string_view attr(q, static_cast<std::size_t>(attrEnd - q));
                q = skipSpace(attrEnd);
                if (q == end) refuse(XML_ERROR_UNCLOSED_TOKEN, at(p));
                if (*q != '=') refuse(XML_ERROR_INVALID_TOKEN, at(q));
                q = skipSpace(q + 1);
                if (q == end) refuse(XML_ERROR_UNCLOSED_TOKEN, at(p));
                if (*q != '"' && *q != '\'') refuse(XML_ERROR_INVALID_TOKEN, at(q));
                const char quote = *q++;
                const char* valueBegin = q;
                bool plain = true;
                for (; q != end && *q != quote; ++q) {
                    if (*q == '<') refuse(XML_ERROR_INVALID_TOKEN, at(q));
                    if (*q == '&' || *q == '\t' || *q == '\n' || *q == '\r') plain = false;
                }
                if (q == end) refuse(XML_ERROR_UNCLOSED_TOKEN, at(p));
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
                for (const XmlAttribute& a : attributes)
                    if (a.name == attr) refuse(XML_ERROR_DUPLICATE_ATTRIBUTE, at(attr.data()));
                attributes.push_back({attr, value});
            }
            rootSeen = true;
            open.push_back(element);
            const int depth = static_cast<int>(open.size());
            handler.start(element, XmlAttributes(attributes), depth);
            if (empty) {
                handler.end(element, depth);
                open.pop_back();
            }
            p = q;
        }
    }
    if (!open.empty() || !rootSeen) refuse(XML_ERROR_NO_ELEMENTS, at(end));
}

}  // namespace kestrum::input
