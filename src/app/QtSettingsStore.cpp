// The settings store on QSettings: the rows of storedSettings() (core/StoredSettings.h) read and
// written in their stored forms, "Period" at once, the recent-file list and "LatestFileSaved".
#include "QtSettingsStore.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "core/StoredSettings.h"
#include "core/Text.h"

namespace kestrum::app {

namespace {

QSettings programSettings() {
    // The INI format on every platform keeps the file readable and the tests simple.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, "Kestrum", "Kestrum");
}

std::optional<int> parseInt(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// The INI file keeps no kinds: every value comes back as text, so a kind is "the text parses".
// A value that does not parse, or parses but lies outside what the program can use, keeps the
// default and leaves one note for the log: the settings dialog never writes such a value, but a
// hand-edited or damaged file can hold one, and a group count of -1 or a loess degree of 1000
// would reach the estimators as a size.
class StoredValues {
public:
    StoredValues(const QSettings& s, std::vector<std::string>& notes) : s_(s), notes_(notes) {}

    std::optional<std::string> text(const char* name) const {
        const QVariant v = s_.value(name);
        if (!v.isValid()) return std::nullopt;
        // An unquoted text with commas comes back from the INI file as a list.
        if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(",").toStdString();
        if (!v.canConvert<QString>()) return std::nullopt;
        return v.toString().toStdString();
    }
    /// The stored whole number; nothing when none is stored, or (with a note that `taken` is
    /// used) when the stored text is not one.
    std::optional<int> integer(const char* name, const std::string& taken) const {
        const auto t = text(name);
        if (!t) return std::nullopt;
        const auto n = parseInt(trimWhitespace(*t));
        if (!n) unreadable(name, *t, "a whole number", taken);
        return n;
    }

    /// A flag: a whole number (not 0 is true), "true" or "false".
    void flag(const StoredSetting& row, RunSettings& cs) const {
        const auto t = text(row.key);
        if (!t) return;
        const std::string v = trimWhitespace(*t);
        if (const auto n = parseInt(v)) row.set(cs, *n != 0);
        else if (v == "true") row.set(cs, 1);
        else if (v == "false") row.set(cs, 0);
        else unreadable(row.key, *t, "a whole number, true or false", std::to_string(row.get(cs)));
    }
    /// A whole number in the row's range, the range the settings dialog accepts. A member
    /// outside an enumeration would reach switches that do not expect it.
    void number(const StoredSetting& row, RunSettings& cs) const {
        const auto n = integer(row.key, std::to_string(row.get(cs)));
        if (!n) return;
        if (*n >= row.lowest && *n <= row.highest) row.set(cs, *n);
        else outOfRange(row.key, *n, std::to_string(row.lowest) + ".." + std::to_string(row.highest), std::to_string(row.get(cs)));
    }

    void outOfRange(const char* name, int value, const std::string& range, const std::string& taken) const {
        notes_.push_back(std::string("Stored setting \"") + name + "\" = " + std::to_string(value) + " is outside " +
                         range + ": " + taken + " is used");
    }
    void unreadable(const char* name, const std::string& value, const std::string& kind, const std::string& taken) const {
        unusable(name, value, "is not " + kind, taken);
    }
    /// A stored value that reads but cannot be used, and why.
    void unusable(const char* name, const std::string& value, const std::string& why, const std::string& taken) const {
        notes_.push_back(std::string("Stored setting \"") + name + "\" = " + value + " " + why + ": " + taken +
                         " is used");
    }

private:
    const QSettings& s_;
    std::vector<std::string>& notes_;
};

constexpr const char* kIdentityRecode = "123456789A";

/// True for the text writePeriods writes: whole numbers, one blank between two (or no text).
bool isPeriodsText(const std::string& text) {
    if (text.empty()) return true;
    std::size_t start = 0;
    for (;;) {
        const std::size_t blank = text.find(' ', start);
        if (!parseInt(text.substr(start, blank == std::string::npos ? std::string::npos : blank - start))) return false;
        if (blank == std::string::npos) return true;
        start = blank + 1;
    }
}

bool isRecodeText(const std::string& text) {
    const auto valid = [](char c) { return (c >= '0' && c <= '9') || c == 'A'; };
    return text.size() >= 10 && std::all_of(text.begin(), text.begin() + 10, valid);
}

void readWealthRecode(const StoredValues& stored, const char* key, RunSettings& cs) {
    const std::optional<std::string> recode = stored.text(key);
    if (recode && !isRecodeText(*recode)) stored.unreadable(key, *recode, "ten recode characters 0 to 9 or A", kIdentityRecode);
    cs.recodeWealth = wealthRecodeFromText(recode.value_or(""));
}

/// A recode that sends every one of the wealth groups to 0 leaves a score factor no group at
/// all, and the run then fails on an empty table; each group keeps its number instead.
void keepAWealthGroup(const StoredValues& stored, RunSettings& cs) {
    const int groups = std::clamp(cs.numCreatedWealthGroups, 1, 10);
    if (std::any_of(cs.recodeWealth.begin(), cs.recodeWealth.begin() + groups, [](std::int16_t v) { return v > 0; })) return;
    stored.unusable("WealthConversion", wealthRecodeText(cs.recodeWealth),
                    "leaves none of the " + std::to_string(groups) + " wealth groups", kIdentityRecode);
    cs.recodeWealth = wealthRecodeFromText(kIdentityRecode);
}

void flushOrThrow(QSettings& settings, const char* what) {
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error(std::string("Could not store ") + what + " in " + settings.fileName().toStdString());
}

void readStoredSetting(const StoredValues& stored, const StoredSetting& row, RunSettings& cs) {
    switch (row.form) {
        case StoredForm::Flag: stored.flag(row, cs); return;
        case StoredForm::Whole: stored.number(row, cs); return;
        case StoredForm::WealthGroupCount:
            stored.number(row, cs);
            if (cs.isWealthRecoded) keepAWealthGroup(stored, cs);
            return;
        case StoredForm::Clamped:
            if (const auto n = stored.integer(row.key, std::to_string(row.get(cs)))) {
                const int inRange = std::clamp(*n, row.lowest, row.highest);
                if (inRange != *n)
                    stored.outOfRange(row.key, *n, std::to_string(row.lowest) + ".." + std::to_string(row.highest),
                                      std::to_string(inRange));
                row.set(cs, inRange);
            }
            return;
        case StoredForm::IntervalLength:
            if (const auto n = stored.integer(row.key, std::to_string(row.get(cs)))) {
                if (isIntervalLength(*n)) row.set(cs, *n);
                else stored.outOfRange(row.key, *n, "1, 2, 3, 4, 5 or 10", std::to_string(row.get(cs)));
            }
            return;
        case StoredForm::Text: cs.*row.text = stored.text(row.key).value_or(""); return;
        case StoredForm::TrimmedText: cs.*row.text = trimWhitespace(stored.text(row.key).value_or("")); return;
        case StoredForm::Periods:
            if (const auto period = stored.text(row.key)) {
                cs.periods = periodsFromText(*period);
                if (cs.periods.empty()) cs.periods = PeriodSettings{row.defaultValue};
                if (!isPeriodsText(*period))
                    stored.unreadable(row.key, *period, "whole numbers each after one blank", periodsText(cs.periods));
            }
            return;
        case StoredForm::WealthRecode:
            if (cs.isWealthRecoded) readWealthRecode(stored, row.key, cs);
            return;
        case StoredForm::WealthLabels:
            if (cs.isWealthRecoded) cs.wealthLabels = wealthLabelsFromText(stored.text(row.key).value_or(""));
            return;
    }
}

/// The value a save writes for the row, in the form a load reads back.
QVariant storedValue(const StoredSetting& row, const RunSettings& cs) {
    switch (row.form) {
        case StoredForm::Flag: return row.get(cs) != 0 ? 1 : 0;
        case StoredForm::Whole:
        case StoredForm::WealthGroupCount:
        case StoredForm::Clamped:
        case StoredForm::IntervalLength: return row.get(cs);
        case StoredForm::Text: return QString::fromStdString(cs.*row.text);
        case StoredForm::TrimmedText: return QString::fromStdString(trimWhitespace(cs.*row.text));
        case StoredForm::Periods: return QString::fromStdString(periodsText(cs.periods));
        case StoredForm::WealthRecode: return QString::fromStdString(wealthRecodeText(cs.recodeWealth));
        case StoredForm::WealthLabels: return QString::fromStdString(wealthLabelsText(cs.wealthLabels));
    }
    return {};
}

}  // namespace

std::string periodsText(const PeriodSettings& periods) {
    std::string out;
    for (int m : periods.members()) {
        if (!out.empty()) out += ' ';
        out += std::to_string(m);
    }
    return out;
}

PeriodSettings periodsFromText(const std::string& text) {
    PeriodSettings out;
    if (text.empty()) return out;
    std::size_t start = 0;
    while (true) {
        const std::size_t blank = text.find(' ', start);
        const std::string piece = text.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
        const int n = parseInt(piece).value_or(0);
        out.include(static_cast<std::uint8_t>(static_cast<unsigned>(n) & 0xFFu));
        if (blank == std::string::npos) break;
        start = blank + 1;
    }
    return out;
}

std::string wealthRecodeText(const std::array<std::int16_t, 10>& recode) {
    // One character per group: a value the text cannot hold in one character would shift every
    // later group, so such a recode is stored as the identity the reader would fall back to.
    std::string out;
    for (std::int16_t v : recode) {
        if (v < 0 || v > 10) return kIdentityRecode;
        out += v == 10 ? 'A' : static_cast<char>('0' + v);
    }
    return out;
}

std::array<std::int16_t, 10> wealthRecodeFromText(const std::string& text) {
    const std::string use = isRecodeText(text) ? text.substr(0, 10) : kIdentityRecode;
    std::array<std::int16_t, 10> out{};
    for (std::size_t k = 0; k < 10; ++k) out[k] = static_cast<std::int16_t>(use[k] == 'A' ? 10 : use[k] - '0');
    return out;
}

std::string wealthLabelsText(const std::array<std::string, 10>& labels) {
    std::string out;
    for (const std::string& label : labels) {
        // A backslash ends a label: one inside it would move every later label.
        std::string safe = label;
        std::replace(safe.begin(), safe.end(), '\\', '/');
        out += safe + '\\';
    }
    return out;
}

std::array<std::string, 10> wealthLabelsFromText(const std::string& text) {
    std::array<std::string, 10> out;
    std::size_t k = 0;
    for (char c : text) {
        if (k >= 10) break;
        if (c == '\\') ++k;
        else out[k] += c;
    }
    return out;
}

std::string commaText(const std::vector<std::string>& entries) {
    std::string out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) out += ',';
        const std::string& e = entries[i];
        if (!e.empty() && e.find_first_of(" ,\"") == std::string::npos) {
            out += e;
            continue;
        }
        out += '"';
        for (char c : e) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

std::vector<std::string> fromCommaText(const std::string& text) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    std::size_t i = 0;
    while (true) {
        std::string entry;
        if (i < text.size() && text[i] == '"') {
            ++i;
            while (i < text.size()) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        entry += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                entry += text[i++];
            }
            // Anything between the closing quote and the next comma belongs to the entry.
            while (i < text.size() && text[i] != ',') entry += text[i++];
        } else {
            while (i < text.size() && text[i] != ',') entry += text[i++];
        }
        out.push_back(entry);
        if (i >= text.size()) break;
        ++i;  // the comma
    }
    return out;
}

void addRecentFile(std::vector<std::string>& list, const std::string& name, std::size_t largest) {
    const QString wanted = QString::fromStdString(name);
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::string& e) {
                                  return QString::fromStdString(e).compare(wanted, Qt::CaseInsensitive) == 0;
                              }),
               list.end());
    list.insert(list.begin(), name);
    // One entry at a time: a longer stored list shrinks by one per addition.
    if (list.size() > largest) list.pop_back();
}

void applyWindowDisplayDefaults(RunSettings& cs) {
    for (const StoredSetting& row : storedSettings())
        if (row.firstStart) row.set(cs, *row.firstStart);
    cs.defaultSaveType = XlsxOutput;
}

void QtSettingsStore::loadSettings(RunSettings& cs) {
    // The first-start values are the fallback of every read: a value that is missing or cannot
    // be read leaves them, a stored one replaces them.
    applyStoredDefaults(cs);
    applyWindowDisplayDefaults(cs);
    const QSettings settings = programSettings();
    loadNotes_.clear();
    const StoredValues stored(settings, loadNotes_);
    for (const StoredSetting& row : storedSettings()) readStoredSetting(stored, row, cs);
    deriveFromStoredSettings(cs);
}

void QtSettingsStore::saveSettings(const RunSettings& given) {
    const RunSettings cs = given;
    QSettings s = programSettings();
    for (const StoredSetting& row : storedSettings()) {
        if (row.written != StoredWhen::OnQuit) continue;
        const QVariant value = storedValue(row, cs);
        s.setValue(row.key, value);
        if (row.alsoWrittenAs) s.setValue(row.alsoWrittenAs, value);
    }
    s.setValue("RecentFiles", QString::fromStdString(commaText(recentFiles_)));
    flushOrThrow(s, "the settings");
}

namespace {

constexpr const char* RolesGroup = "DefineDataRoles";
constexpr std::size_t RememberedFiles = 20;

struct FileRoles {
    QString file;
    QStringList roles;
};

std::vector<FileRoles> readFileRoles(QSettings& settings) {
    std::vector<FileRoles> list;
    const int n = settings.beginReadArray(RolesGroup);
    for (int i = 0; i < n; ++i) {
        settings.setArrayIndex(i);
        FileRoles entry{settings.value("File").toString(), settings.value("Roles").toStringList()};
        if (!entry.file.isEmpty() && entry.roles.size() == NumVariableRoles) list.push_back(std::move(entry));
    }
    settings.endArray();
    return list;
}

}  // namespace

std::optional<RoleVariableNames> QtSettingsStore::rolesForFile(const std::string& file) const {
    QSettings settings = programSettings();
    for (const FileRoles& entry : readFileRoles(settings)) {
        if (entry.file != QString::fromStdString(file)) continue;
        RoleVariableNames roles;
        for (std::size_t i = 0; i < roles.size(); ++i) roles[i] = entry.roles[static_cast<int>(i)].toStdString();
        return roles;
    }
    return std::nullopt;
}

void QtSettingsStore::writeRolesForFile(const std::string& file, const RoleVariableNames& roles) {
    QSettings settings = programSettings();
    std::vector<FileRoles> list = readFileRoles(settings);
    const QString name = QString::fromStdString(file);
    list.erase(std::remove_if(list.begin(), list.end(), [&name](const FileRoles& e) { return e.file == name; }),
               list.end());
    FileRoles entry{name, {}};
    for (const std::string& r : roles) entry.roles << QString::fromStdString(r);
    list.insert(list.begin(), std::move(entry));
    if (list.size() > RememberedFiles) list.resize(RememberedFiles);
    settings.remove(RolesGroup);
    settings.beginWriteArray(RolesGroup, static_cast<int>(list.size()));
    for (std::size_t i = 0; i < list.size(); ++i) {
        settings.setArrayIndex(static_cast<int>(i));
        settings.setValue("File", list[i].file);
        settings.setValue("Roles", list[i].roles);
    }
    settings.endArray();
    settings.sync();
}

void QtSettingsStore::writePeriods(const PeriodSettings& periods) {
    QSettings settings = programSettings();
    settings.setValue("Period", QString::fromStdString(periodsText(periods)));
    flushOrThrow(settings, "Period");
}

void QtSettingsStore::writeLatestFileSaved(const std::string& name) {
    QSettings settings = programSettings();
    settings.setValue("LatestFileSaved", QString::fromStdString(name));
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error("Could not store LatestFileSaved in " + settings.fileName().toStdString());
}

const std::vector<std::string>& QtSettingsStore::loadRecentFiles() {
    const QSettings settings = programSettings();
    recentFiles_ = fromCommaText(StoredValues(settings, loadNotes_).text("RecentFiles").value_or(""));
    return recentFiles_;
}

namespace {

/// A value set by whoever installs the program, trimmed; empty when it is not set.
std::string installationValue(const char* name) {
    return programSettings().value(name).toString().trimmed().toStdString();
}

}  // namespace

std::string QtSettingsStore::updateControlFile() const { return installationValue("UpdateControlFile"); }
std::string QtSettingsStore::websiteAddress() const { return installationValue("WebsiteAddress"); }
std::string QtSettingsStore::supportAddress() const { return installationValue("SupportAddress"); }

}  // namespace kestrum::app
