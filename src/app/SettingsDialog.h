// The settings dialog (SettingsDialog) and the wealth-collapse dialog (WealthRecodeDialog), built from
// their Designer forms. Every control of the settings dialog writes its RunSettings field the
// moment the user changes it; there is no Cancel, only Close. Nothing is stored here: the fields
// reach the settings store on quit, and the main window refreshes its interval boxes after the
// dialog closes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QDialog>
#include <QString>

#include "core/RunSettings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
namespace Ui {
class SettingsDialog;
class WealthRecodeDialog;
}

namespace kestrum::app {

/// "Collapse wealth categories: " and "No", or the summary of the recode, e.g. recode values
/// 1,1,2,2,3,3,4,4,5,5 give "Collapse wealth categories: 1=1,2 2=3,4 3=5,6 4=7,8 5=9,10".
std::string wealthCollapseCaption(bool collapsing, const std::array<std::int16_t, 10>& recode);

/// A whole-number edit's value: the trimmed text read as a whole number within [low, high];
/// nothing for any other text (an edit emptied while typing leaves its field alone).
std::optional<int> wholeNumberInRange(const QString& text, int low, int high);


/// The recode of the ten wealth groups and their labels. Ok takes a "Recode" cell's whole
/// number 0..10 (0: the group is not used), the group's own number for an empty cell or text
/// that is not a whole number, and refuses a whole number outside 0..10 (only those survive a
/// restart).
class WealthRecodeDialog : public QDialog {
    Q_OBJECT
public:
    explicit WealthRecodeDialog(QWidget* parent = nullptr);
    ~WealthRecodeDialog() override;

    /// Fills the "Recode" and "Label" cells before the dialog is shown.
    void load(const std::array<std::int16_t, 10>& recode, const std::array<std::string, 10>& labels);
    /// The values Ok accepted; valid after the dialog was accepted.
    const std::array<std::int16_t, 10>& recode() const { return recode_; }
    const std::array<std::string, 10>& labels() const { return labels_; }

    /// How the refusal reaches the user; tests replace it.
    std::function<void(const QString&)> messageBox;

private:
    void okClick();

    std::unique_ptr<Ui::WealthRecodeDialog> ui;
    std::array<std::int16_t, 10> recode_{};
    std::array<std::string, 10> labels_;
};

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    /// The dialog edits cs directly for as long as it lives.
    explicit SettingsDialog(kestrum::RunSettings& cs, QWidget* parent = nullptr);
    ~SettingsDialog() override;

    /// Loads every control from its field. Loading writes nothing back and opens nothing.
    void initializeSettingsForm();
    /// The seven output boxes from printFormats.
    void updateSaveFormatOptions();
    /// The caption of the collapse box from the current recode.
    void setWealthMenuLabels(bool collapsing);

    /// The interval message and the folder dialog; tests replace them.
    std::function<void(const QString&)> messageBox;
    std::function<std::optional<QString>(const QString& caption, const QString& start)> chooseFolder;
    /// Shows the collapse dialog modally; true when it was accepted. Tests replace it.
    std::function<bool(WealthRecodeDialog&)> runCollapseDialog;
    /// Opens the help section of this name; the Help button asks for the section of the tab on
    /// view ("settings-calculation", "settings-data", ...).
    std::function<void(const QString& section)> showHelp;

    WealthRecodeDialog& collapseDialog() { return *collapse_; }

protected:
    /// Every activation reloads the controls from the settings.
    void showEvent(QShowEvent* event) override;

private:
    void connectControls();
    void connectWholeNumber(QLineEdit* edit, int low, int high, int kestrum::RunSettings::*field);
    void connectTick(QCheckBox* box, bool kestrum::RunSettings::*field);
    void cCollapseWealthClick(bool ticked);
    void qDefIntervalComboChange(int item);
    void cOutputDemandsClick();
    void chooseFolderFor(bool data);
    /// No output folder: results are saved beside the data file, as before a folder was chosen.
    void useDataFileFolder();

    kestrum::RunSettings& cs_;
    std::unique_ptr<Ui::SettingsDialog> ui;
    std::unique_ptr<WealthRecodeDialog> collapse_;
};

}  // namespace kestrum::app
