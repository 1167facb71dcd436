// The program's settings file as QSettings(IniFormat, UserScope) keeps it on Linux, read and
// written without Qt. Only a file in the very form QSettings writes is taken: its bytes must be
// what QSettings would write for what they hold, so whatever else a file holds (comments, other
// spacing or quoting, a byte-order mark, kinds of value other than texts and lists) is left to
// QSettings itself. The same holds for the places QSettings looks: where the environment leaves
// the file's place in doubt, or a file it would also read exists, nothing here is used. No Qt.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrum::app {

/// One stored value: a text, or a list of two or more texts (a comma outside quotes).
struct IniValue {
    std::vector<std::string> texts;
    bool isList = false;
    bool operator==(const IniValue&) const = default;
};

/// Every value of a file by its full key ("Group/Key"; a key of [General] bare), texts in UTF-8.
using IniEntries = std::map<std::string, IniValue>;

/// The bytes QSettings writes for entries: [General] first, then each group in the order of
/// its name, the keys of each in the order of their names (QSettings on Linux keeps no order of
/// the file), names escaped and texts quoted and escaped as it does. Nothing when an entry is
/// outside the texts and names these bytes can hold exactly: a text that is not UTF-8, holds a
/// zero or starts with "@" (QSettings' mark of other kinds), a name that is not ASCII.
std::optional<std::string> iniFileBytes(const IniEntries& entries);

/// The entries of a file, when its bytes are exactly what iniFileBytes gives for them (an empty
/// file holds none); nothing otherwise.
std::optional<IniEntries> readIniFileBytes(std::string_view bytes);

/// The text QSettings gives back for a value: a list's texts joined by commas.
std::string iniValueText(const IniValue& value);

/// Where QSettings(IniFormat, UserScope, organization, application) keeps its file, and the
/// other files it also reads (the organization's file, then those of every system folder).
struct IniFilePlaces {
    std::string file;
    std::vector<std::string> alsoRead;
};
/// Nothing when the environment leaves the place in doubt: no absolute home folder or a
/// relative XDG_CONFIG_HOME, or a folder named with "." or "..".
std::optional<IniFilePlaces> iniFilePlaces(const std::string& organization, const std::string& application);

}  // namespace kestrum::app
