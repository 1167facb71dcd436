// The batch road's own store against QSettings itself: files that QSettings wrote, with awkward
// values in every row of the settings table, load to the same settings and notes; writing
// "LatestFileSaved" gives the very bytes QSettings gives; and each file or place the store does
// not fully read is handed to the store on QSettings, with the same result.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "app/BatchSettingsStore.h"
#include "app/IniSettingsFile.h"
#include "app/QtSettingsStore.h"
#include "core/StoredSettings.h"
#include "SettingsFolderPerTest.h"

using namespace kestrum;
using namespace kestrum::app;
namespace fs = std::filesystem;

namespace {

fs::path gConfigHome;  // XDG_CONFIG_HOME of the test that runs, set for each test
int gFolders = 0;

/// A configuration folder not used before in this process, for QSettings and the batch store
/// alike: QSettings keeps what it read of a file by its name and size, and a file of the same
/// size written in the same instant would be taken for the one it read.
fs::path useFreshFolder() {
    const fs::path folder = gConfigHome / ("fresh-" + std::to_string(++gFolders));
    fs::create_directories(folder);
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(folder.string()));
    return folder;
}

fs::path settingsFile(const fs::path& folder) { return folder / "Kestrum" / "Kestrum.ini"; }

QSettings rawSettings() { return QSettings(QSettings::IniFormat, QSettings::UserScope, "Kestrum", "Kestrum"); }

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

/// A batch store whose hand-over makes a store on QSettings and counts.
struct CountedStore {
    int handOvers = 0;
    BatchSettingsStore store{[this] {
        ++handOvers;
        return std::unique_ptr<SettingsStore>(new QtSettingsStore);
    }};
};

// Awkward stored values: texts with blanks at their ends, commas, quotes, backslashes,
// semicolons, equals signs, control characters (one before a hex digit), non-ASCII and empty;
// lists; numbers in and out of range, signed and padded.
const std::vector<QVariant> kAwkward = {
    QString("7"),
    QString(" 3 "),
    QString("+4"),
    QString("true"),
    QString("false"),
    QString("x y"),
    QString("a,b"),
    QString("semi;colon"),
    QString("eq=ual"),
    QString("quo\"te"),
    QString("back\\slash\\"),
    QString("tab\tand\nline"),
    QString(QChar(0x1b)) + "9f",
    QString::fromUtf8("C\xc3\xb4te d\xe2\x80\x99Ivoire \xe6\xbc\xa2 \xf0\x9f\x98\x80"),
    QString(""),
    QStringList{"1", "2"},
    QStringList{" a ", "b,c", ""},
    2,
    250,
    -1,
    QString("123456789A"),
    QString("0000000000"),
    QString("Poorest\\\\Richest\\"),
    QString("1 2 5 10"),
    QString("10  2"),
};

std::string describe(const QVariant& v) {
    return v.typeId() == QMetaType::QStringList ? "[" + v.toStringList().join("|").toStdString() + "]"
                                                : v.toString().toStdString();
}

/// Every value a load sets, row by row.
void expectSameSettings(const RunSettings& a, const RunSettings& b) {
    for (const StoredSetting& row : storedSettings()) {
        SCOPED_TRACE(row.key);
        if (row.get) {
            EXPECT_EQ(row.get(a), row.get(b));
        }
        if (row.text) {
            EXPECT_EQ(a.*row.text, b.*row.text);
        }
    }
    EXPECT_EQ(periodsText(a.periods), periodsText(b.periods));
    EXPECT_EQ(a.recodeWealth, b.recodeWealth);
    EXPECT_EQ(a.wealthLabels, b.wealthLabels);
    EXPECT_EQ(a.defaultSaveType, b.defaultSaveType);
}

struct Loaded {
    RunSettings settings;
    std::vector<std::string> notes;
};

Loaded loadWith(SettingsStore& store) {
    Loaded out;
    out.settings.prepareControlSet();
    store.loadSettings(out.settings);
    out.notes = store.loadNotes();
    return out;
}

// Texts and lists QSettings itself wrote, read back by the plain reader: the same bytes from
// the entries, the same texts as QSettings gives.
TEST(IniSettingsFile, ReadsAndWritesTheBytesQSettingsWrites) {
    for (const QVariant& value : kAwkward) {
        SCOPED_TRACE(describe(value));
        const fs::path folder = useFreshFolder();
        {
            QSettings s = rawSettings();
            s.setValue("Value", value);
            s.setValue("Group/Sub/Key", value);
            s.setValue("a.b-c_d", value);
        }
        const std::string bytes = bytesOf(settingsFile(folder));
        const std::optional<IniEntries> entries = readIniFileBytes(bytes);
        ASSERT_TRUE(entries.has_value()) << bytes;
        EXPECT_EQ(iniFileBytes(*entries), bytes);
        const QSettings s = rawSettings();
        for (const char* key : {"Value", "Group/Sub/Key", "a.b-c_d"}) {
            const QVariant back = s.value(key);
            const std::string text = back.typeId() == QMetaType::QStringList ? back.toStringList().join(",").toStdString()
                                                                             : back.toString().toStdString();
            ASSERT_EQ(entries->count(key), 1u) << key;
            EXPECT_EQ(iniValueText(entries->at(key)), text) << key;
        }
    }
}

// What the plain reader refuses: bytes QSettings writes differently for what they hold, and
// values of other kinds. Each is left to QSettings.
TEST(IniSettingsFile, RefusesAnyOtherForm) {
    const struct {
        const char* label;
        const char* bytes;
    } rows[] = {
        {"a comment", "; kept by hand\n[General]\nMaxIMR=90\n"},
        {"a byte-order mark", "\xef\xbb\xbf[General]\nMaxIMR=90\n"},
        {"blanks around the equals sign", "[General]\nMaxIMR = 90\n"},
        {"quotes it does not need", "[General]\nMaxIMR=\"90\"\n"},
        {"no line end at the end", "[General]\nMaxIMR=90"},
        {"Windows line ends", "[General]\r\nMaxIMR=90\r\n"},
        {"keys out of order", "[General]\nMaxIMR=90\nAutoMaxIMR=0\n"},
        {"a key twice", "[General]\nMaxIMR=90\nMaxIMR=91\n"},
        {"a group before [General]", "[A]\nb=1\n\n[General]\nMaxIMR=90\n"},
        {"no blank line between groups", "[General]\nMaxIMR=90\n[A]\nb=1\n"},
        {"a key before any group", "MaxIMR=90\n"},
        {"a line without a value", "[General]\nMaxIMR\n"},
        {"a lower-case general group", "[general]\nMaxIMR=90\n"},
        {"an escaped key", "[General]\nMax%49MR=90\n"},
        {"another kind of value", "[General]\nMaxIMR=@Variant(\\0\\0\\0\\x2\\0\\0\\0Z)\n"},
        {"an empty list", "[General]\nRecentFiles=@Invalid()\n"},
        {"a text that starts with @", "[General]\nSurveyType=@@DHS\n"},
        {"a hex escape QSettings writes as it is", "[General]\nSurveyType=\\xe9\n"},
        {"a surrogate escape", "[General]\nSurveyType=\\xd800\n"},
        {"a zero", "[General]\nSurveyType=\\0\n"},
        {"bytes that are not UTF-8", "[General]\nSurveyType=\xe9t\xe9\n"},
        {"a key that ends in a slash", "[A]\nb\\=1\n"},
    };
    for (const auto& row : rows) EXPECT_FALSE(readIniFileBytes(row.bytes).has_value()) << row.label;
    EXPECT_EQ(readIniFileBytes(""), IniEntries{});
}

// Every row of the settings table, each with every awkward value in turn (row i takes value
// i + round), written by QSettings: the batch store loads the same settings and the same log
// notes as the store on QSettings, without handing over.
TEST(BatchSettingsStore, LoadsEveryRowAsTheStoreOnQSettings) {
    const auto rows = storedSettings();
    for (std::size_t round = 0; round < kAwkward.size(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        useFreshFolder();
        {
            QSettings s = rawSettings();
            for (std::size_t i = 0; i < rows.size(); ++i) s.setValue(rows[i].key, kAwkward[(i + round) % kAwkward.size()]);
            s.setValue("RecentFiles", QStringList{"/d/a b.sav", "/d/c.sav"});
            s.setValue("DefineDataRoles/1/File", "/d/a b.sav");
            s.setValue("DefineDataRoles/1/Roles", QStringList{"v005", "v022", "", "v021"});
            s.setValue("DefineDataRoles/size", 1);
        }
        QtSettingsStore qt;
        const Loaded expected = loadWith(qt);
        CountedStore batch;
        const Loaded got = loadWith(batch.store);
        EXPECT_EQ(batch.handOvers, 0);
        expectSameSettings(got.settings, expected.settings);
        EXPECT_EQ(got.notes, expected.notes);
    }
}

// The file QSettings wrote for a saved window, with "LatestFileSaved" from an earlier run:
// replacing it gives the bytes the store on QSettings gives, keeps the file's permissions and
// leaves no lock or temporary file.
TEST(BatchSettingsStore, WritesLatestFileSavedAsQSettingsDoes) {
    const char* names[] = {"/out/plain.xlsx", "/out/a b, c; d=e.xlsx", " lead and trail ", "C:\\x\\\"y\".xlsx",
                           "/out/C\xc3\xb4te d\xe2\x80\x99Ivoire.xlsx", "/out/tab\there\x1b" "1f.xlsx", ""};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string viaQt;
        for (const bool batchWrites : {false, true}) {
            const fs::path folder = useFreshFolder();
            {
                QSettings s = rawSettings();
                RunSettings window;
                window.prepareControlSet();
                QtSettingsStore().saveSettings(window);
                s.setValue("LatestFileSaved", "/out/earlier.xlsx");
                s.setValue("Period", "1 5");
                s.setValue("DefineDataRoles/1/Roles", QStringList{"v005", "", "a,b"});
            }
            const fs::path file = settingsFile(folder);
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
            if (batchWrites) {
                CountedStore batch;
                batch.store.writeLatestFileSaved(name);
                EXPECT_EQ(batch.handOvers, 0);
                EXPECT_EQ(bytesOf(file), viaQt);
                EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
                EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
                // Read from a copy: QSettings takes a file of the size it read, written in the
                // same millisecond, for the one it read.
                const fs::path copy = folder / "copy.ini";
                fs::copy_file(file, copy);
                const QSettings back(QString::fromStdString(copy.string()), QSettings::IniFormat);
                EXPECT_EQ(back.value("LatestFileSaved").toString().toStdString(), name);
            } else {
                QtSettingsStore().writeLatestFileSaved(name);
                viaQt = bytesOf(file);
            }
        }
    }
}

// Where the batch store hands over, and that the result is what the store on QSettings gives:
// a file it does not fully read, a file QSettings would read beside it, a key not yet stored, a
// lock left by another program.
TEST(BatchSettingsStore, HandsOverWhatItDoesNotFullyRead) {
    const struct {
        const char* label;
        const char* userFile;     // the bytes of the settings file, or none
        const char* besideFile;   // a file beside it that QSettings reads too: "org" or "system"
        const char* besideBytes;
    } loads[] = {
        {"a comment", "; kept by hand\n[General]\nMaxIMR=90\n", nullptr, nullptr},
        {"spacing of its own", "[General]\nMaxIMR = 91\n", nullptr, nullptr},
        {"a value of another kind", "[General]\nMaxIMR=92\nSurveyType=@Invalid()\n", nullptr, nullptr},
        {"the organization's file", "[General]\nMaxIMR=93\n", "org", "[General]\nAutoMaxIMR=0\n"},
        {"a system file", nullptr, "system", "[General]\nMaxIMR=94\n"},
    };
    const fs::path systemFolder = gConfigHome / "system";
    for (const auto& row : loads) {
        SCOPED_TRACE(row.label);
        const fs::path folder = useFreshFolder();
        ::setenv("XDG_CONFIG_DIRS", systemFolder.c_str(), 1);
        if (row.userFile) writeBytes(settingsFile(folder), row.userFile);
        fs::path beside;
        if (row.besideFile) {
            beside = std::string(row.besideFile) == "org" ? folder / "Kestrum.ini" : systemFolder / "Kestrum" / "Kestrum.ini";
            writeBytes(beside, row.besideBytes);
        }
        QtSettingsStore qt;
        const Loaded expected = loadWith(qt);
        CountedStore batch;
        const Loaded got = loadWith(batch.store);
        EXPECT_EQ(batch.handOvers, 1);
        expectSameSettings(got.settings, expected.settings);
        EXPECT_EQ(got.notes, expected.notes);
        EXPECT_NE(got.settings.maxIMR, 150) << "the test reads no stored value";
        if (!beside.empty()) fs::remove(beside);
        ::unsetenv("XDG_CONFIG_DIRS");
    }

    const struct {
        const char* label;
        std::function<void(const fs::path& file)> prepare;
    } writes[] = {
        {"no settings file", [](const fs::path& file) { fs::remove(file); }},
        {"no LatestFileSaved yet", [](const fs::path& file) { writeBytes(file, "[General]\nMaxIMR=90\n"); }},
        {"a comment", [](const fs::path& file) { writeBytes(file, "; kept\n[General]\nLatestFileSaved=/old\n"); }},
        {"a lock left by a program that ended",
         [](const fs::path& file) {
             // No process has this number: the store on QSettings judges the lock stale.
             writeBytes(fs::path(file.string() + ".lock"), "2147483646\nkestrum\n\n");
         }},
        {"a link to the file",
         [](const fs::path& file) {
             const fs::path target = file.parent_path() / "target.ini";
             fs::rename(file, target);
             fs::create_symlink(target, file);
         }},
    };
    for (const auto& row : writes) {
        SCOPED_TRACE(row.label);
        const fs::path folder = useFreshFolder();
        writeBytes(settingsFile(folder), "[General]\nLatestFileSaved=/old\nMaxIMR=90\n");
        row.prepare(settingsFile(folder));
        CountedStore batch;
        batch.store.writeLatestFileSaved("/out/new.xlsx");
        EXPECT_EQ(batch.handOvers, 1);
        EXPECT_EQ(rawSettings().value("LatestFileSaved").toString(), "/out/new.xlsx");
        EXPECT_FALSE(fs::exists(settingsFile(folder).string() + ".lock"));
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    char pattern[] = "/tmp/kestrum-batchstore-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    if (!dir) return 1;
    ::unsetenv("XDG_CONFIG_DIRS");
    kestrum::testing::giveEachTestItsOwnSettings(dir, gConfigHome);
    const int result = RUN_ALL_TESTS();
    std::error_code ec;
    fs::remove_all(dir, ec);
    return result;
}
