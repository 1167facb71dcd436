// Text helpers shared by the workbook model and its emitters: lenient UTF-8 decoding (labels
// from data files may arrive in a single-byte code page), UTF-8 and UTF-16 encoding, and a case
// fold for comparing sheet names the way Excel does, and labels made safe for file names. Internal to the output library.
#pragma once

#include <string>
#include <string_view>

namespace kestrum::output::text {

/// Code points of a UTF-8 text; a byte that does not start a valid sequence is taken as the
/// Latin-1 character of that value, so every input decodes.
std::u32string decodeUtf8(std::string_view s);
std::string encodeUtf8(std::u32string_view s);
std::u16string toUtf16(std::u32string_view s);

/// The text as valid UTF-8 (invalid bytes read as Latin-1).
std::string validUtf8(std::string_view s);

/// Lower case for Latin, Greek and Cyrillic letters; other code points unchanged.
char32_t foldCase(char32_t c);
std::u32string foldCase(std::u32string s);

/// A label as part of a file name: folder separators, characters no file name may hold and ".."
/// would put the file somewhere else or nowhere, so they become "_".
std::string safeFileNamePart(std::string_view s);

}  // namespace kestrum::output::text
