// Text helpers of the output library: lenient UTF-8 decoding, UTF-8 and UTF-16 encoding and the
// case fold used for sheet-name comparison. No locale is consulted, so results never depend on
// the machine's settings.
#include "TextCodec.h"

#include "core/Text.h"

namespace kestrum::output::text {

// Converts text between UTF-8, code points and UTF-16, folds case and cleans file-name parts.
// Decoding never fails: a byte that starts no valid sequence becomes the code point of the same
// value, so validUtf8 can repair text by decoding and encoding it again. The case fold works on
// decoded code points, one for one, so a folded string keeps its length.
std::u32string decodeUtf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        int len = 0;
        char32_t cp = 0;
        if (b0 < 0x80) {
            len = 1;
            cp = b0;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            cp = b0 & 0x0F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            cp = b0 & 0x07;
        }
        // len is still 0 for a stray continuation byte and for C0, C1 and F5 to FF, which start no
        // sequence. The length test also keeps the loop below from reading past the end of a
        // cut-off sequence.
        bool ok = len > 0 && i + static_cast<std::size_t>(len) <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((b & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (ok) {
            out.push_back(cp);
            i += static_cast<std::size_t>(len);
        } else {
            // Only one byte is consumed, so decoding resumes at the very next one: E9 followed by
            // "t" gives U+00E9 and then "t".
            out.push_back(b0);
            ++i;
        }
    }
    return out;
}

std::string encodeUtf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) appendUtf8(out, c);
    return out;
}

std::u16string toUtf16(std::u32string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (char32_t c : s) {
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            // The 20 bits left after the subtraction are split ten and ten: U+1F600 gives 0xF600,
            // hence D83D and DE00.
            const char32_t v = c - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        }
    }
    return out;
}

// Pure ASCII is copied without decoding.
std::string validUtf8(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return encodeUtf8(decodeUtf8(s));
    return std::string(s);
}

char32_t foldCase(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 0x20;
    if ((c >= 0xC0 && c <= 0xDE) && c != 0xD7) return c + 0x20;      // Latin-1 capitals
    if (c >= 0x100 && c <= 0x17F) {                                   // Latin Extended-A pairs
        // In these two ranges capitals are even and the small letter follows; in the rest they are
        // odd, as 0x139 with 0x13A.
        const bool evenUpper = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
        if (evenUpper) return (c % 2 == 0) ? c + 1 : c;
        // The small form of this capital lies back in Latin-1, outside the pairs.
        if (c == 0x178) return 0xFF;
        return (c % 2 == 1 && c != 0x149 && c != 0x17F) ? c + 1 : c;
    }
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;    // Greek
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;                    // Cyrillic
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    return c;
}

std::u32string foldCase(std::u32string s) {
    for (char32_t& c : s) c = foldCase(c);
    return s;
}

std::string safeFileNamePart(std::string_view s) {
    std::string out;
    // Unsigned, so that bytes of multi-byte characters do not count as below 32 and pass
    // unchanged.
    for (unsigned char c : s) {
        const bool bad = c < 32 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
                         c == '<' || c == '>' || c == '|';
        out += bad ? '_' : static_cast<char>(c);
    }
    // Searches from the start after each replacement until no pair of dots is left: "a...b"
    // becomes "a_.b". Single dots stay.
    for (std::size_t p; (p = out.find("..")) != std::string::npos;) out.replace(p, 2, "_");
    return out;
}

}  // namespace kestrum::output::text
