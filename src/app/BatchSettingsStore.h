// The settings store of a batch run: it reads the window's settings file itself and writes
// "LatestFileSaved" into it as QSettings would, so that a batch run need not load Qt. Whenever
// the file or its place is anything but plain (see IniSettingsFile.h), the key is not yet in
// the file, or another program holds the file's lock, it hands the work to the store on
// QSettings, which it makes only then: no stored setting is misread or lost. No Qt.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IniSettingsFile.h"
#include "SettingsStore.h"

namespace kestrum::app {

class BatchSettingsStore : public SettingsStore {
public:
    /// makeQtStore gives the store on QSettings; it is called at most once, on the first
    /// load or write this store does not do itself, and may throw when that store cannot be had.
    explicit BatchSettingsStore(std::function<std::unique_ptr<SettingsStore>()> makeQtStore);
    ~BatchSettingsStore() override;

    /// As the store on QSettings loads: the same values and the same notes.
    void loadSettings(RunSettings& cs) override;
    std::vector<std::string> loadNotes() const override;
    /// Replaces the stored "LatestFileSaved" under the file's lock with a new file put in the
    /// old one's place, as QSettings saves; throws std::runtime_error as the store on QSettings
    /// does when the file cannot be written.
    void writeLatestFileSaved(const std::string& name) override;

    /// Whether the store on QSettings has been made (for the tests).
    bool handedOver() const { return qtStore_ != nullptr; }

private:
    SettingsStore& qtStore();
    /// The plain file's entries, or nothing when it is not plain or a file QSettings would also
    /// read exists.
    std::optional<IniEntries> plainEntries() const;
    bool replaceLatestFileSaved(const std::string& name);

    std::function<std::unique_ptr<SettingsStore>()> makeQtStore_;
    std::unique_ptr<SettingsStore> qtStore_;
    std::vector<std::string> loadNotes_;
};

}  // namespace kestrum::app
