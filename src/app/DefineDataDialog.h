// The "Define data" dialog (DefineDataDialog) and the value-label viewer (ValueLabelsDialog), built from
// their Designer forms. The dialog lists a file's variables, starts from the automatic
// placement, lets the user drop, double-click, type and clear role slots, and on OK maps the
// roles and decides the analysis kind (the decisions live in DefineDataRules).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QLineEdit>
#include <QTableWidget>

#include "DefineDataRules.h"
#include "MainView.h"

class QAbstractButton;
namespace Ui {
class DefineDataDialog;
class ValueLabelsDialog;
}

/// The variable list: a drag carries the variable's name as plain text, so any text edit takes it.
class VariableGrid : public QTableWidget {
    Q_OBJECT
public:
    using QTableWidget::QTableWidget;

protected:
    QMimeData* mimeData(const QList<QTableWidgetItem*>& items) const override;
};

/// A role slot: a dropped name replaces the slot's text rather than being spliced into it.
class SlotEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

namespace kestrum::app {

class ValueLabelsDialog : public QDialog {
    Q_OBJECT
public:
    explicit ValueLabelsDialog(QWidget* parent = nullptr);
    ~ValueLabelsDialog() override;
    /// Caption and cells for one variable, set before each showing.
    void setLabels(const kestrum::app::ValueLabelView& view);
    QTableWidget* grid() const;

private:
    std::unique_ptr<Ui::ValueLabelsDialog> ui;
};

class DefineDataDialog : public QDialog {
    Q_OBJECT
public:
    explicit DefineDataDialog(QWidget* parent = nullptr);
    ~DefineDataDialog() override;

    /// Each showing starts here: roles not mapped, the file's variables in the grid and the
    /// automatic placement in the slots, or the roles remembered for this file when every name
    /// among them is a variable of it. No role is selected. The factor type keeps the item last
    /// chosen.
    void prepare(const std::string& fileName, const std::vector<kestrum::FileVariable>& variables,
                 kestrum::RunSettings& cs, const std::optional<kestrum::RoleVariableNames>& remembered = std::nullopt);

    SlotEdit* slotEdit(int slot) const { return edits_.at(static_cast<std::size_t>(slot)); }
    QAbstractButton* clearButton(int slot) const { return clears_.at(static_cast<std::size_t>(slot)); }
    VariableGrid* variableGrid() const;
    kestrum::app::RoleSlots slotTexts() const;
    /// 0 simple, 1 ratio, 2 inequity.
    int calcTypeIndex() const;
    /// The analysis kind the last accepted OK decided.
    kestrum::AnalysisKind definedAnalysis() const { return definedAnalysis_; }
    ValueLabelsDialog* valueLabels() const { return valueLabels_; }

    /// A double-click on the variable in this grid row (0 = first variable): it fills the
    /// selected role, or without one the role after the last one filled.
    void placeByDoubleClick(int row);
    /// The role slot the user last clicked or tabbed into (0 = role 1), or -1 for none.
    int selectedSlot() const { return selectedSlot_; }
    /// A right click on the variable in this grid row: its value labels in the viewer, modally.
    void showValueLabels(int row);

    /// The message box of refusals; tests replace it to read the text instead of blocking.
    std::function<void(const QString&)> messageBox;
    /// The yes/no question before an OK that maps variables no case can use; true goes on.
    std::function<bool(const QString&)> questionBox;
    /// Opens the help section of this name; the Help button asks for "define-data".
    std::function<void(const QString& section)> showHelp;

    void accept() override;
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void clearEdits();
    void selectSlot(int slot);
    void updateHint(int slot);

    std::unique_ptr<Ui::DefineDataDialog> ui;
    std::vector<SlotEdit*> edits_;
    std::vector<QAbstractButton*> clears_;
    ValueLabelsDialog* valueLabels_ = nullptr;
    std::vector<kestrum::FileVariable> variables_;
    kestrum::RunSettings* cs_ = nullptr;
    kestrum::AnalysisKind definedAnalysis_ = kestrum::FBH;
    int selectedSlot_ = -1;
};

/// One showing of the dialog for an interactive open; what MainView::defineData answers.
DefineDataOutcome runDefineData(DefineDataDialog& dialog, const std::string& fileName,
                                const std::vector<FileVariable>& variables, RunSettings& cs,
                                const std::optional<RoleVariableNames>& remembered = std::nullopt);

}  // namespace kestrum::app
