// The settings store on QSettings: the rows of storedSettings() (core/StoredSettings.h) read and
// written in their stored forms, "Period" at once, the recent-file list and "LatestFileSaved".
#include "QtSettingsStore.h"

#include <algorithm>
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

// Each call opens its own object on the same file. QSettings cannot be copied, so the return has
// to construct it in place.
QSettings programSettings() {
    // The INI format on every platform keeps the file readable and the tests simple.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, "Kestrum", "Kestrum");
}

/// The text of a stored value. The INI file keeps no kinds, so every value comes back as text,
/// except that an unquoted text with commas comes back as a list.
std::optional<std::string> storedText(const QSettings& settings, const char* name) {
    const QVariant v = settings.value(name);
    // A missing key gives no value at all, which the caller can tell from a stored empty text.
    if (!v.isValid()) return std::nullopt;
    // Joining undoes the split: 1,5,10 arrives as three strings and leaves as one text again.
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(",").toStdString();
    if (!v.canConvert<QString>()) return std::nullopt;
    return v.toString().toStdString();
}

// The sync must come before the status check: setValue changes only memory, and a failed write
// shows in the status once the file has been written.
void flushOrThrow(QSettings& settings, const char* what) {
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error(std::string("Could not store ") + what + " in " + settings.fileName().toStdString());
}

/// The value a save writes for the row, in the form a load reads back.
QVariant storedValue(const StoredSetting& row, const RunSettings& cs) {
    // There is no default case, so a compiler can warn when a new StoredForm is not handled here.
    switch (row.form) {
        case StoredForm::Flag: return row.get(cs) != 0 ? 1 : 0;
        case StoredForm::Whole:
        case StoredForm::WealthGroupCount:
        case StoredForm::Clamped:
        case StoredForm::IntervalLength: return row.get(cs);
        // For the text forms row.text is a pointer to a member of RunSettings and must be set; the
        // number forms go through row.get instead.
        case StoredForm::Text: return QString::fromStdString(cs.*row.text);
        case StoredForm::TrimmedText: return QString::fromStdString(trimWhitespace(cs.*row.text));
        case StoredForm::Periods: return QString::fromStdString(periodsText(cs.periods));
        case StoredForm::WealthRecode: return QString::fromStdString(wealthRecodeText(cs.recodeWealth));
        case StoredForm::WealthLabels: return QString::fromStdString(wealthLabelsText(cs.wealthLabels));
    }
    return {};
}

}  // namespace

// Moves a name to the front, or adds it there. Entries equal but for case are removed first, so
// the newest spelling survives: adding "b" to a, B, c gives b, a, c. Comparing as QString makes
// this hold for letters outside ASCII too.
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

void QtSettingsStore::loadSettings(RunSettings& cs) {
    const QSettings settings = programSettings();
    // The lambda borrows the local settings object, so it may be used only during this call. The
    // notes of an earlier load are replaced.
    loadNotes_ = loadStoredSettings(cs, [&settings](const char* name) { return storedText(settings, name); });
}

void QtSettingsStore::saveSettings(const RunSettings& given) {
    const RunSettings cs = given;
    QSettings s = programSettings();
    for (const StoredSetting& row : storedSettings()) {
        // Rows with another time of writing keep what the file already holds for them.
        if (row.written != StoredWhen::OnQuit) continue;
        const QVariant value = storedValue(row, cs);
        s.setValue(row.key, value);
        // Some rows have a second key, which must get the same value so that the two never
        // disagree after a save.
        if (row.alsoWrittenAs) s.setValue(row.alsoWrittenAs, value);
    }
    // This overwrites the stored list with recentFiles_, so the member has to be filled, as
    // loadRecentFiles does, before a save.
    s.setValue("RecentFiles", QString::fromStdString(commaText(recentFiles_)));
    flushOrThrow(s, "the settings");
}

namespace {

constexpr const char* RolesGroup = "DefineDataRoles";
constexpr std::size_t RememberedFiles = 20;

// One remembered data file with its variable names, held in the order of the role index.
struct FileRoles {
    QString file;
    QStringList roles;
};

// Not const, because reading an array moves the position inside the settings object; endArray must
// restore it before other keys are used.
std::vector<FileRoles> readFileRoles(QSettings& settings) {
    std::vector<FileRoles> list;
    const int n = settings.beginReadArray(RolesGroup);
    for (int i = 0; i < n; ++i) {
        settings.setArrayIndex(i);
        FileRoles entry{settings.value("File").toString(), settings.value("Roles").toStringList()};
        // Entries without a file name or with the wrong number of roles are dropped. rolesForFile
        // relies on that count when it indexes the list, and the next writeRolesForFile removes
        // the dropped entries from the file as well.
        if (!entry.file.isEmpty() && entry.roles.size() == NumVariableRoles) list.push_back(std::move(entry));
    }
    settings.endArray();
    return list;
}

}  // namespace

std::optional<RoleVariableNames> QtSettingsStore::rolesForFile(const std::string& file) const {
    QSettings settings = programSettings();
    for (const FileRoles& entry : readFileRoles(settings)) {
        // File names must match exactly here, including case, unlike in addRecentFile.
        if (entry.file != QString::fromStdString(file)) continue;
        RoleVariableNames roles;
        for (std::size_t i = 0; i < roles.size(); ++i) roles[i] = entry.roles[static_cast<int>(i)].toStdString();
        return roles;
    }
    return std::nullopt;
}

// Reads the whole array, changes it in memory and writes it back. The file's old entry is taken
// out and the new one put first, so the list runs from the latest written to the oldest.
void QtSettingsStore::writeRolesForFile(const std::string& file, const RoleVariableNames& roles) {
    QSettings settings = programSettings();
    std::vector<FileRoles> list = readFileRoles(settings);
    const QString name = QString::fromStdString(file);
    list.erase(std::remove_if(list.begin(), list.end(), [&name](const FileRoles& e) { return e.file == name; }),
               list.end());
    FileRoles entry{name, {}};
    for (const std::string& r : roles) entry.roles << QString::fromStdString(r);
    list.insert(list.begin(), std::move(entry));
    // Cuts from the end, so a 21st file pushes out the one written longest ago.
    if (list.size() > RememberedFiles) list.resize(RememberedFiles);
    // Must come after the read and before the write: without it, entries with higher indexes from
    // a longer array would stay in the file.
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

// Writes this one key and leaves the other settings alone; throws if the file cannot be written.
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

// Returns a reference to the member, so a later load changes the list the caller is holding.
const std::vector<std::string>& QtSettingsStore::loadRecentFiles() {
    const QSettings settings = programSettings();
    recentFiles_ = fromCommaText(storedText(settings, "RecentFiles").value_or(""));
    return recentFiles_;
}

namespace {

/// A value set by whoever installs the program, trimmed; empty when it is not set.
std::string installationValue(const char* name) {
    // Read from the settings on each call; this class keeps no copy.
    return programSettings().value(name).toString().trimmed().toStdString();
}

}  // namespace

std::string QtSettingsStore::updateControlFile() const { return installationValue("UpdateControlFile"); }
std::string QtSettingsStore::websiteAddress() const { return installationValue("WebsiteAddress"); }
std::string QtSettingsStore::supportAddress() const { return installationValue("SupportAddress"); }

}  // namespace kestrum::app

// The caller owns the returned object. It comes back as the base type, so the caller can use it
// without knowing the Qt class.
kestrum::app::SettingsStore* kestrumNewQtSettingsStore() { return new kestrum::app::QtSettingsStore; }
