// Text helpers the CSV and Excel readers and the label file share: loading a file's bytes,
// turning them into UTF-8 (byte-order mark, else UTF-8 when valid, else Windows-1252), trimming
// blanks, and the one locale-independent number parser every reader converts a value with.
// No run state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrum::input {

/// The value a field or cell gets when it holds no number; the case checks report it.
inline constexpr double MissingNumber = -99.0;

/// All bytes of the file. Throws ReadError naming the file when it cannot be opened or read.
std::string LoadFileBytes(const std::string& path);

/// True when text is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

/// The text of a file's bytes as UTF-8: a byte-order mark selects UTF-8 or UTF-16 (little or
/// big endian); without one the bytes are taken as UTF-8 when valid, else as Windows-1252, the
/// code page survey files written on Windows come in. Broken UTF-16 becomes U+FFFD.
std::string ToUtf8Text(std::string bytes);

/// text without the characters 1..32 (and NUL) at either end, as the readers trim names.
std::string_view TrimBlanks(std::string_view text);

/// The number a field holds, or nothing. Accepts exactly plain decimal numbers: an
/// optional sign, digits with at most one decimal mark, an optional exponent ("1.5", "-3",
/// "1e3", ".5", "5."); surrounding blanks are ignored. "NA", "nan", "inf", hexadecimal,
/// thousands separators, empty text and numbers beyond the double range are not numbers.
/// With acceptDecimalComma a "," may stand for the decimal point (";" and tab files).
std::optional<double> TryParseNumber(std::string_view text, bool acceptDecimalComma = false);

/// TryParseNumber, with MissingNumber for text that is not a number.
inline double ParseNumber(std::string_view text, bool acceptDecimalComma = false) {
    return TryParseNumber(text, acceptDecimalComma).value_or(MissingNumber);
}

}  // namespace kestrum::input
