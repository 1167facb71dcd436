#include "XmlScanner.h"

#include "core/Text.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <new>

namespace kestrum::input {

bool isUtf8Xml(std::string_view head) {
    std::string_view doc = head;
    if (doc.starts_with("\xFE\xFF") || doc.starts_with("\xFF\xFE") || doc.starts_with(std::string_view("\0<", 2)) ||
        doc.starts_with(std::string_view("<\0", 2)))
        return false;
    if (doc.starts_with("\xEF\xBB\xBF")) doc.remove_prefix(3);
    if (!doc.starts_with("<?xml")) return true;
    const std::string_view declaration = doc.substr(0, doc.find("?>"));
    const std::size_t key = declaration.find("encoding");
    if (key == std::string_view::npos) return true;
    const std::size_t open = declaration.find_first_of("\"'", key);
    if (open == std::string_view::npos) return false;
    const std::size_t close = declaration.find(declaration[open], open + 1);
    if (close == std::string_view::npos) return false;
    const std::string_view encoding = declaration.substr(open + 1, close - open - 1);
    constexpr std::string_view utf8 = "utf-8";
    return encoding.size() == utf8.size() &&
           std::equal(encoding.begin(), encoding.end(), utf8.begin(), [](char a, char b) { return (a | 0x20) == b; });
}

namespace xmlscan {

namespace {

/// The length of the UTF-8 sequence at s[i] (a byte past ASCII) that encodes an XML character.
std::size_t utf8Length(std::string_view s, std::size_t i, std::size_t base) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        refuse(XML_ERROR_INVALID_TOKEN, base + i);
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= s.size()) refuse(XML_ERROR_PARTIAL_CHAR, base + i);
        const unsigned char c = byte(i + k);
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) refuse(XML_ERROR_INVALID_TOKEN, base + i);
    }
    if (b == 0xEF && byte(i + 1) == 0xBF && byte(i + 2) >= 0xBE) refuse(XML_ERROR_INVALID_TOKEN, base + i);  // U+FFFE, U+FFFF
    return length;
}

/// Whether the bytes from s[i] (a byte past ASCII) to the end are the start of a longer sequence.
bool cutShort(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return s.size() - i < length;
}

bool isXmlChar(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

/// The bytes checkCharacters passes at once where they are plain.
constexpr std::size_t CheckBlock = 64;

/// Whether the CheckBlock bytes at p are all printable ASCII or a space: none below 0x20, none past 0x7F.
bool isPlainAscii(const char* p) {
#if defined(__SSE2__)
    // As signed bytes, those past ASCII are negative: one comparison finds both kinds.
    const __m128i space = _mm_set1_epi8(0x20);
    __m128i flagged = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k)
        flagged = _mm_or_si128(flagged, _mm_cmplt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p) + k), space));
    return _mm_movemask_epi8(flagged) == 0;
#else
    // Eight words tested at once, each for a byte past ASCII or below a space. A borrow
    // between bytes may flag a plain block, never the other way round.
    constexpr std::uint64_t spaces = 0x2020202020202020u, high = 0x8080808080808080u;
    std::uint64_t w[CheckBlock / 8];
    std::memcpy(w, p, sizeof w);
    std::uint64_t flagged = 0;
    for (const std::uint64_t x : w) flagged |= x | (x - spaces);
    return (flagged & high) == 0;
#endif
}

}  // namespace

std::size_t checkCharacters(std::string_view doc, std::size_t base, bool last) {
    const std::size_t n = doc.size();
    std::size_t i = 0;
    while (i < n) {
        // Most blocks are printable ASCII throughout and are passed in a few instructions; a
        // block with any byte past ASCII or below a space is looked at byte by byte.
        const std::size_t blockEnd = std::min(n, i + CheckBlock);
        if (blockEnd - i == CheckBlock && isPlainAscii(doc.data() + i)) {
            i = blockEnd;
            continue;
        }
        while (i < blockEnd) {
            const auto b = static_cast<unsigned char>(doc[i]);
            if (b >= 0x80) {
                // A sequence the piece cuts short is checked with the piece that follows.
                if (!last && n - i < 4 && cutShort(doc, i)) return i;
                i += utf8Length(doc, i, base);
            } else if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') {
                refuse(XML_ERROR_INVALID_TOKEN, base + i);
            } else {
                ++i;
            }
        }
    }
    return n;
}

bool isPlainText(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
#if defined(__SSE2__)
    // As signed bytes, those past ASCII are below a space too; of those, only the three blanks
    // are let through.
    const __m128i space = _mm_set1_epi8(0x20), tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'),
                  cr = _mm_set1_epi8('\r');
    const auto load = [](const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    const auto below = [&](__m128i v) { return _mm_cmplt_epi8(v, space); };
    const auto flagged = [&](__m128i v) {
        const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        return _mm_andnot_si128(blank, below(v));
    };
    // A block of four at a time, one test for all four. Most blocks hold no byte below a space
    // at all, blanks included: those need no look at the blanks.
    for (; end - p >= 64; p += 64) {
        const __m128i a = load(p), b = load(p + 16), c = load(p + 32), d = load(p + 48);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(below(a), below(b)), _mm_or_si128(below(c), below(d)))) == 0)
            continue;
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(flagged(a), flagged(b)), _mm_or_si128(flagged(c), flagged(d)))) != 0)
            return false;
    }
    for (; end - p >= 16; p += 16)
        if (_mm_movemask_epi8(flagged(load(p))) != 0) return false;
#endif
    for (; p != end; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        if (b >= 0x80 || (b < 0x20 && b != '\t' && b != '\n' && b != '\r')) return false;
    }
    return true;
}

std::uint64_t countLines(std::string_view text, char next) {
    // A line ends at "\n", "\r\n" or a lone "\r", as XML normalizes them.
    // A window has no storage before its first read, and memchr may not be given a null
    // pointer, even for no bytes.
    if (text.empty()) return 0;
    std::uint64_t lines = 0;
    const char* const end = text.data() + text.size();
    for (const char* q = text.data();; ++q, ++lines) {
        q = static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(end - q)));
        if (q == nullptr) break;
    }
    for (const char* q = text.data();; ++q) {
        q = static_cast<const char*>(std::memchr(q, '\r', static_cast<std::size_t>(end - q)));
        if (q == nullptr) break;
        if ((q + 1 == end ? next : q[1]) != '\n') ++lines;
    }
    return lines;
}

bool isXmlName(std::string_view name) {
    const std::string element = "<" + std::string(name) + "/>";
    const XML_Parser parser = XML_ParserCreate("UTF-8");
    if (parser == nullptr) throw std::bad_alloc();
    const bool ok = XML_Parse(parser, element.data(), static_cast<int>(element.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

std::size_t appendReference(std::string_view s, std::size_t i, std::size_t base, std::string& out) {
    const std::size_t semicolon = s.find(';', i + 1);
    if (semicolon == std::string_view::npos) refuse(XML_ERROR_INVALID_TOKEN, base + i);
    const std::string_view body = s.substr(i + 1, semicolon - i - 1);
    if (body.starts_with('#')) {
        const bool hex = body.size() > 1 && body[1] == 'x';
        const std::string_view digits = body.substr(hex ? 2 : 1);
        if (digits.empty()) refuse(XML_ERROR_INVALID_TOKEN, base + i);
        std::uint32_t c = 0;
        for (const char d : digits) {
            int v = -1;
            if (d >= '0' && d <= '9') v = d - '0';
            else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
            else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
            if (v < 0) refuse(XML_ERROR_INVALID_TOKEN, base + i);
            c = c * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
            if (c > 0x10FFFF) c = 0x110000;  // stays out of range, whatever digits follow
        }
        if (!isXmlChar(c)) refuse(XML_ERROR_BAD_CHAR_REF, base + i);
        appendUtf8(out, c);
    } else if (body == "amp") {
        out += '&';
    } else if (body == "lt") {
        out += '<';
    } else if (body == "gt") {
        out += '>';
    } else if (body == "quot") {
        out += '"';
    } else if (body == "apos") {
        out += '\'';
    } else {
        bool isName = !body.empty() && is(body[0], NameStart);
        for (const char c : body) isName = isName && is(c, NameChar);
        refuse(isName ? XML_ERROR_UNDEFINED_ENTITY : XML_ERROR_INVALID_TOKEN, base + i);
    }
    return semicolon + 1;
}

}  // namespace xmlscan

}  // namespace kestrum::input
