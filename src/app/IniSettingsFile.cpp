// The settings file's bytes as QSettings writes them, and a reader that takes a file only when
// its bytes are those a write of what it holds would give: then QSettings reads the same values
// from it, since it reads back what it writes (a list of one text aside, which no bytes give).
#include "IniSettingsFile.h"

#include <cstdint>
#include <cstdlib>

namespace kestrum::app {

namespace {

bool isHexDigit(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::uint32_t hexValue(char c) {
    return c <= '9' ? static_cast<std::uint32_t>(c - '0') : static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
}

/// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more = 0;
        std::uint32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) more = 1, cp = c & 0x1Fu;
        else if (c >= 0xE0 && c <= 0xEF) more = 2, cp = c & 0x0Fu;
        else if (c >= 0xF0 && c <= 0xF4) more = 3, cp = c & 0x07u;
        else return false;
        if (i + static_cast<std::size_t>(more) >= s.size()) return false;
        for (int k = 1; k <= more; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0u) != 0x80u) return false;
            cp = (cp << 6) | (d & 0x3Fu);
        }
        if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

bool isPlainText(const std::string& text) {
    return isUtf8(text) && text.find('\0') == std::string::npos && (text.empty() || text.front() != '@');
}

/// A full key as QSettings makes them: ASCII, non-empty parts between single slashes. (A key
/// that ended in a slash would be written with a backslash before its "=", which hides it.)
bool isKeyName(const std::string& key) {
    if (key.empty() || key.front() == '/' || key.back() == '/' || key.find("//") != std::string::npos) return false;
    for (char c : key)
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\0') return false;
    return true;
}

/// A key or group name: "/" as a backslash, letters, digits, "_", "-" and "." as they are,
/// every other (ASCII) character as "%" and two upper-case hex digits.
void appendEscapedName(const std::string& name, std::string& out) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '/') out += '\\';
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.')
            out += ch;
        else {
            out += '%';
            out += hex[c / 16];
            out += hex[c % 16];
        }
    }
}

std::string lowerHex(unsigned c) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), hex[c % 16]);
        c /= 16;
    } while (c != 0);
    return out;
}

/// A text as QSettings writes it: control characters escaped (a hex escape makes the hex digits
/// after it escapes too, so that they are not read into it), backslashes and quotes escaped, and
/// the whole in quotes when it holds ";", "," or "=" or starts or ends with a blank.
void appendEscapedText(const std::string& text, std::string& out) {
    const std::size_t start = out.size();
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == ';' || c == ',' || c == '=') needsQuotes = true;
        if (escapeNextIfDigit && isHexDigit(c)) {
            out += "\\x" + lowerHex(c);
            continue;
        }
        escapeNextIfDigit = false;
        switch (c) {
            case '\a': out += "\\a"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\v': out += "\\v"; break;
            case '"':
            case '\\':
                out += '\\';
                out += ch;
                break;
            default:
                if (c <= 0x1F) {
                    out += "\\x" + lowerHex(c);
                    escapeNextIfDigit = true;
                } else {
                    out += ch;  // UTF-8 bytes as they are
                }
        }
    }
    if (needsQuotes || (start < out.size() && (out[start] == ' ' || out.back() == ' '))) {
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(start), '"');
        out += '"';
    }
}

void appendUtf8(std::uint32_t cp, std::string& out) {
    if (cp < 0x80) out += static_cast<char>(cp);
    else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void chopTrailingBlanks(std::string& s, std::size_t limit) {
    while (s.size() > limit && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
}

/// A value as QSettings reads it: escapes replaced, quotes removed, a comma outside quotes
/// between the texts of a list, blanks around an unquoted text dropped. Escapes give UTF-16
/// units; one that is a surrogate leaves the value unusable here (false).
bool readValue(std::string_view v, IniValue& out) {
    std::string text;
    bool inQuotes = false;
    bool quoted = false;
    std::size_t i = 0;
    std::size_t chopLimit = 0;
    const auto skipBlanks = [&] {
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
        chopLimit = text.size();
    };
    const auto addUnit = [&](std::uint32_t unit) {
        if (unit >= 0xD800 && unit <= 0xDFFF) return false;
        appendUtf8(unit, text);
        chopLimit = text.size();
        return true;
    };
    skipBlanks();
    while (i < v.size()) {
        const char c = v[i];
        if (c == '\\') {
            if (++i >= v.size()) break;
            const char e = v[i++];
            switch (e) {
                case 'a': text += '\a'; chopLimit = text.size(); continue;
                case 'b': text += '\b'; chopLimit = text.size(); continue;
                case 'f': text += '\f'; chopLimit = text.size(); continue;
                case 'n': text += '\n'; chopLimit = text.size(); continue;
                case 'r': text += '\r'; chopLimit = text.size(); continue;
                case 't': text += '\t'; chopLimit = text.size(); continue;
                case 'v': text += '\v'; chopLimit = text.size(); continue;
                case '"':
                case '?':
                case '\'':
                case '\\': text += e; chopLimit = text.size(); continue;
                default: break;
            }
            if (e == 'x') {
                if (i >= v.size() || !isHexDigit(static_cast<unsigned char>(v[i]))) {
                    chopLimit = text.size();
                    continue;
                }
                std::uint32_t unit = 0;
                while (i < v.size() && isHexDigit(static_cast<unsigned char>(v[i])))
                    unit = ((unit << 4) + hexValue(v[i++])) & 0xFFFFu;
                if (!addUnit(unit)) return false;
            } else if (e >= '0' && e <= '7') {
                std::uint32_t unit = static_cast<std::uint32_t>(e - '0');
                while (i < v.size() && v[i] >= '0' && v[i] <= '7') unit = ((unit << 3) + static_cast<std::uint32_t>(v[i++] - '0')) & 0xFFFFu;
                if (!addUnit(unit)) return false;
            } else {
                // Any other escaped character (a line end among them) is dropped.
                chopLimit = text.size();
            }
            continue;
        }
        if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) skipBlanks();
            continue;
        }
        if (c == ',' && !inQuotes) {
            if (!quoted) chopTrailingBlanks(text, chopLimit);
            out.isList = true;
            out.texts.push_back(std::move(text));
            text.clear();
            quoted = false;
            ++i;
            skipBlanks();
            continue;
        }
        text += c;
        ++i;
    }
    if (!quoted) chopTrailingBlanks(text, chopLimit);
    out.texts.push_back(std::move(text));
    return true;
}

std::string unescapedName(std::string_view escaped) {
    std::string name(escaped);
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool isCleanAbsoluteFolder(const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    std::size_t start = 0;
    while (start < path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string_view part = std::string_view(path).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "." || part == "..") return false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return isUtf8(path);
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

std::optional<std::string> iniFileBytes(const IniEntries& entries) {
    // Group by the part of the key before its first slash; std::map orders ASCII names as
    // QString does.
    std::map<std::string, std::map<std::string, const IniValue*>> groups;
    for (const auto& [key, value] : entries) {
        if (!isKeyName(key)) return std::nullopt;
        if (value.texts.empty() || (value.isList && value.texts.size() < 2) || (!value.isList && value.texts.size() != 1))
            return std::nullopt;
        for (const std::string& t : value.texts)
            if (!isPlainText(t)) return std::nullopt;
        const std::size_t slash = key.find('/');
        if (slash == std::string::npos) groups[""][key] = &value;
        else groups[key.substr(0, slash)][key.substr(slash + 1)] = &value;
    }
    std::string out;
    bool first = true;
    for (const auto& [group, keys] : groups) {
        if (!first) out += '\n';
        first = false;
        std::string header;
        appendEscapedName(group, header);
        if (header.empty()) header = "General";
        else if (equalsNoCase(header, "general")) header = "%General";
        out += '[' + header + "]\n";
        for (const auto& [key, value] : keys) {
            appendEscapedName(key, out);
            out += '=';
            for (std::size_t i = 0; i < value->texts.size(); ++i) {
                if (i != 0) out += ", ";
                appendEscapedText(value->texts[i], out);
            }
            out += '\n';
        }
    }
    return out;
}

std::optional<IniEntries> readIniFileBytes(std::string_view bytes) {
    IniEntries entries;
    std::optional<std::string> group;  // none before the first header
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t end = bytes.find('\n', pos);
        if (end == std::string_view::npos) return std::nullopt;  // every line ends with a line end
        const std::string_view line = bytes.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty()) continue;
        if (line.front() == '[') {
            if (line.back() != ']') return std::nullopt;
            const std::string_view name = line.substr(1, line.size() - 2);
            group = equalsNoCase(name, "general") ? std::string() : unescapedName(name) + '/';
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!group || equals == std::string_view::npos) return std::nullopt;
        IniValue value;
        if (!readValue(line.substr(equals + 1), value)) return std::nullopt;
        entries[*group + unescapedName(line.substr(0, equals))] = std::move(value);
    }
    const std::optional<std::string> again = iniFileBytes(entries);
    if (!again || *again != bytes) return std::nullopt;
    return entries;
}

std::string iniValueText(const IniValue& value) {
    std::string out;
    for (std::size_t i = 0; i < value.texts.size(); ++i) {
        if (i != 0) out += ',';
        out += value.texts[i];
    }
    return out;
}

std::optional<IniFilePlaces> iniFilePlaces(const std::string& organization, const std::string& application) {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    std::string userFolder;
    if (configHome != nullptr && *configHome != '\0') {
        userFolder = configHome;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home == '\0') return std::nullopt;
        userFolder = withoutTrailingSlashes(home) + "/.config";
    }
    userFolder = withoutTrailingSlashes(userFolder);
    if (!isCleanAbsoluteFolder(userFolder)) return std::nullopt;

    IniFilePlaces places;
    places.file = userFolder + '/' + organization + '/' + application + ".ini";
    places.alsoRead.push_back(userFolder + '/' + organization + ".ini");
    // The system folders: those of XDG_CONFIG_DIRS, and /etc/xdg in any case (the folder Qt is
    // built with on Linux), so that a file in either leaves the reading to QSettings.
    std::vector<std::string> systemFolders;
    const char* configDirs = std::getenv("XDG_CONFIG_DIRS");
    const std::string dirs = configDirs != nullptr ? configDirs : "";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t colon = dirs.find(':', start);
        const std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!dir.empty()) systemFolders.push_back(withoutTrailingSlashes(dir));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    systemFolders.push_back("/etc/xdg");
    for (const std::string& dir : systemFolders) places.alsoRead.push_back(dir + '/' + organization + '/' + application + ".ini");
    for (const std::string& dir : systemFolders) places.alsoRead.push_back(dir + '/' + organization + ".ini");
    return places;
}

}  // namespace kestrum::app
