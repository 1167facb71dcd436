/*
 * Connects the role slots, the variable grid and the value-label viewer to the rules that place
 * and map variables. prepare() has to run before a showing, because it stores the settings pointer
 * and the variable list that the handlers rely on. While the dialog is open the slot texts are the
 * working state; accept() has acceptSlots() turn them into column numbers in the caller's
 * settings, then asks about doubtful choices before it closes. runDefineData() is one complete
 * round of prepare, modal showing and answer.
 */
#include "DefineDataDialog.h"

#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QMessageBox>
#include <QMimeData>

#include "core/RunState.h"
#include "ui_DefineDataDialog.h"
#include "ui_ValueLabelsDialog.h"

using namespace kestrum;

// Adds plain text to the data the base class builds, since SlotEdit accepts a drag only when it
// has text. If several items are dragged, the first one's text is the one carried.
QMimeData* VariableGrid::mimeData(const QList<QTableWidgetItem*>& items) const {
    QMimeData* data = QTableWidget::mimeData(items);
    if (data && !items.isEmpty() && items.first()) data->setText(items.first()->text());
    return data;
}

// Qt sends a widget the later move and drop events only if it accepts the enter event.
void SlotEdit::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasText()) event->acceptProposedAction();
}

// Replaces QLineEdit's handling, which follows an insertion point inside the text; the position
// means nothing here because a drop replaces the whole text.
void SlotEdit::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasText()) event->acceptProposedAction();
}

void SlotEdit::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasText()) return;
    // setText() emits textChanged when the text differs, so the slot's hint follows a drop just as
    // it follows typing.
    setText(event->mimeData()->text());
    event->acceptProposedAction();
}

namespace kestrum::app {

ValueLabelsDialog::ValueLabelsDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::ValueLabelsDialog>()) {
    ui->setupUi(this);
    connect(ui->OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

// Defined here because the header only forward-declares the Ui class, and unique_ptr needs the
// complete type to delete it.
ValueLabelsDialog::~ValueLabelsDialog() = default;

QTableWidget* ValueLabelsDialog::grid() const { return ui->ValueLabelGrid; }

void ValueLabelsDialog::setLabels(const ValueLabelView& view) {
    setWindowTitle(QString::fromStdString(view.caption));
    QTableWidget* g = ui->ValueLabelGrid;
    g->clearContents();
    g->setHorizontalHeaderLabels({"Value", "Value label"});
    // The row count follows the view, so no rows of the previously shown variable are left over. A
    // variable without labels gives an empty grid, and the caption says why.
    g->setRowCount(static_cast<int>(view.rows.size()));
    for (int r = 0; r < g->rowCount(); ++r)
        for (int c = 0; c < 2; ++c)
            g->setItem(r, c, new QTableWidgetItem(QString::fromStdString(view.rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)])));
    g->resizeColumnToContents(0);
}

DefineDataDialog::DefineDataDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::DefineDataDialog>()) {
    ui->setupUi(this);
    // The order is that of the roles: index i is role i + 1, here as in clears_, varTranslation
    // and RoleCaptions. An edit out of place would map its variable to another role.
    edits_ = {ui->WeightEdit, ui->StratumEdit, ui->ClusterEdit, ui->InterviewEdit, ui->BirthEdit,
              ui->AliveEdit, ui->AgedeathEdit, ui->CurrentAgeEdit, ui->AgeWomEdit, ui->TSFBEdit,
              ui->DeadBoysEdit, ui->DeadGirlsEdit, ui->LiveBoysEdit, ui->LiveGirlsEdit, ui->FactorEdit};
    // Same order as edits_, because one index i pairs each button with its edit and its mapping
    // below.
    clears_ = {ui->WeightClearButton, ui->StratumClearButton, ui->ClusterClearButton, ui->InterviewClearButton, ui->BirthClearButton, ui->AliveClearButton, ui->AgeAtDeathClearButton, ui->CurrentAgeClearButton,
               ui->AgeOfWomanClearButton, ui->TimeSinceFirstBirthClearButton, ui->DeadBoysClearButton, ui->DeadGirlsClearButton, ui->LiveBoysClearButton, ui->LiveGirlsClearButton, ui->FactorClearButton};
    // Parented to this dialog, so Qt deletes the viewer and the raw pointer needs no delete.
    valueLabels_ = new ValueLabelsDialog(this);
    messageBox = [this](const QString& text) { QMessageBox::information(this, windowTitle(), text); };
    questionBox = [this](const QString& text) {
        // The last argument makes No the default button, so pressing Enter goes back to the slots
        // instead of going on.
        return QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
               QMessageBox::Yes;
    };

    for (int i = 0; i < NumVariableRoles; ++i) {
        edits_[static_cast<std::size_t>(i)]->installEventFilter(this);
        // The signal also fires for changes made by code, so typing, drops, double-clicks and
        // clearing all refresh the hint without calling updateHint() themselves.
        connect(edits_[static_cast<std::size_t>(i)], &QLineEdit::textChanged, this, [this, i] { updateHint(i); });
        connect(clears_[static_cast<std::size_t>(i)], &QAbstractButton::clicked, this, [this, i] {
            edits_[static_cast<std::size_t>(i)]->clear();
            // cs_ is null until the first prepare(), so the button may then only clear the text.
            if (cs_) cs_->varTranslation[static_cast<std::size_t>(i)] = NotMapped;
        });
    }
    VariableGrid* grid = ui->SPSSVariableGrid;
    grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    connect(grid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { placeByDoubleClick(row); });
    connect(grid, &QWidget::customContextMenuRequested, this, [this, grid](const QPoint& pos) {
        // For a scroll area such as this grid the position is in viewport coordinates, which is
        // what rowAt() expects. Below the last row it returns -1.
        const int row = grid->rowAt(pos.y());
        if (row >= 0) showValueLabels(row);
    });
    connect(ui->OKButton, &QPushButton::clicked, this, &DefineDataDialog::accept);
    connect(ui->CancelButton, &QPushButton::clicked, this, &DefineDataDialog::reject);
    connect(ui->HelpButton, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so the button does nothing until a handler is
        // set.
        if (showHelp) showHelp("define-data");
    });
}

DefineDataDialog::~DefineDataDialog() = default;

VariableGrid* DefineDataDialog::variableGrid() const { return ui->SPSSVariableGrid; }

void DefineDataDialog::clearEdits() {
    for (SlotEdit* e : edits_) e->clear();
    ui->SPSSVariableGrid->clearContents();
    ui->SPSSVariableGrid->setRowCount(0);
}

bool DefineDataDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        // Only the user's own click or key selects a role; the focus a showing gives the first
        // edit does not.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
            reason == Qt::ShortcutFocusReason)
            for (int i = 0; i < NumVariableRoles; ++i)
                if (watched == edits_[static_cast<std::size_t>(i)]) selectSlot(i);
    }
    // The event is only observed: passing it on lets the edit take the focus as usual.
    return QDialog::eventFilter(watched, event);
}

// A slot of -1 removes the mark and leaves no role selected. The old edit loses its style before
// the new one gets it, so selecting the same slot again keeps the mark.
void DefineDataDialog::selectSlot(int slot) {
    // The selection outlasts the focus, which a double-click moves to the list: it is marked.
    if (selectedSlot_ >= 0) edits_[static_cast<std::size_t>(selectedSlot_)]->setStyleSheet(QString());
    selectedSlot_ = slot;
    if (slot >= 0) edits_[static_cast<std::size_t>(slot)]->setStyleSheet("QLineEdit { border: 2px solid palette(highlight); }");
}

void DefineDataDialog::prepare(const std::string& fileName, const std::vector<FileVariable>& variables, RunSettings& cs,
                               const std::optional<RoleVariableNames>& remembered) {
    // Only the address is kept, so the caller's settings must outlive the showing; accept(),
    // reject() and the clear buttons write through it.
    cs_ = &cs;
    resetVariableRoles(cs);
    // Emptying the edits first makes the setText() calls below real changes. If a slot kept the
    // same name from the previous file, textChanged would not fire and its hint would still show
    // that file's labels.
    clearEdits();
    selectSlot(-1);
    // Grid row, index in this copy and column number in varTranslation are the same number, so the
    // grid must keep the order of the list.
    variables_ = variables;
    VariableGrid* grid = ui->SPSSVariableGrid;
    grid->setRowCount(static_cast<int>(variables_.size()));
    for (int r = 0; r < grid->rowCount(); ++r) {
        const FileVariable& v = variables_[static_cast<std::size_t>(r)];
        auto* name = new QTableWidgetItem(QString::fromStdString(v.varName));
        // Only names of numeric variables can be selected and dragged; labels never.
        name->setFlags(v.isString ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        // Only this list says that a label is missing; results take the name in its place.
        auto* label = new QTableWidgetItem(v.varLabel.empty() ? QString("Variable label is missing")
                                                              : QString::fromStdString(v.varLabel));
        label->setFlags(Qt::ItemIsEnabled);
        grid->setItem(r, 0, name);
        grid->setItem(r, 1, label);
    }
    // Remembered roles are taken whole or not at all: a single name that this file lacks sends
    // every slot back to the automatic placement.
    const RoleSlots texts = remembered && rememberedSlotsFit(*remembered, variables_) ? *remembered
                                                                                     : initialSlots(fileName, variables_);
    for (int i = 0; i < NumVariableRoles; ++i)
        edits_[static_cast<std::size_t>(i)]->setText(QString::fromStdString(texts[static_cast<std::size_t>(i)]));
}

// The texts are passed on as typed; trimming blanks is left to the rules that read them.
RoleSlots DefineDataDialog::slotTexts() const {
    RoleSlots texts;
    for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = edits_[i]->text().toStdString();
    return texts;
}

// Simple is the answer whenever neither of the other two is checked. acceptSlots() uses the number
// only when a factor is mapped.
int DefineDataDialog::calcTypeIndex() const {
    if (ui->RatioRadio->isChecked()) return 1;
    if (ui->InequityRadio->isChecked()) return 2;
    return 0;
}

void DefineDataDialog::updateHint(int slot) {
    SlotEdit* e = edits_[static_cast<std::size_t>(slot)];
    e->setToolTip(QString::fromStdString(hintForSlotText(e->text().toStdString(), variables_)));
}

void DefineDataDialog::placeByDoubleClick(int row) {
    if (row < 0 || row >= static_cast<int>(variables_.size())) return;
    const FileVariable& v = variables_[static_cast<std::size_t>(row)];
    // A string variable is refused before any slot changes. Its name can still be typed into a
    // slot, and then accept() asks about it.
    if (v.isString) {
        messageBox(QString::fromLatin1(StringVariableMessage));
        return;
    }
    // A selected role stays selected, so another double-click overwrites the same slot. Without a
    // selection the slot is worked out from the texts each time, so repeated double-clicks walk on
    // through the roles.
    const int slot = selectedSlot_ >= 0 ? selectedSlot_ : doubleClickSlot(slotTexts());
    edits_[static_cast<std::size_t>(slot)]->setText(QString::fromStdString(v.varName));
}

void DefineDataDialog::showValueLabels(int row) {
    if (row < 0 || row >= static_cast<int>(variables_.size())) return;
    valueLabels_->setLabels(valueLabelsFor(variables_[static_cast<std::size_t>(row)]));
    valueLabels_->exec();
}

void DefineDataDialog::accept() {
    if (!cs_) return;
    // The settings are already changed after this call, even if the dialog then stays open. That
    // does no lasting harm, since the next OK or a Cancel resets the roles first.
    const auto analysis = acceptSlots(slotTexts(), calcTypeIndex(), variables_, *cs_);
    if (!analysis) {
        // The message is built from the mapping and not from the texts, so a mistyped name is
        // reported as a missing role.
        messageBox(QString::fromStdString(insufficientRolesMessage(cs_->varTranslation)));
        return;
    }
    // Said here, while the user can still change the slots: after the read, the log alone
    // would tell why every case was refused.
    if (const std::string warning = unusableRolesWarning(cs_->varTranslation, variables_);
        !warning.empty() && !questionBox(QString::fromStdString(warning)))
        return;
    // A full birth history sets no new cebsisGenderLess, so the value may stem from an earlier
    // choice and must not raise this question.
    if (*analysis != FBH)
        if (const std::string warning = unusedOtherSexWarning(cs_->varTranslation, cs_->cebsisGenderLess, variables_);
            !warning.empty() && !questionBox(QString::fromStdString(warning)))
            return;
    // Stored only after each check has passed; until then the kind from the last accepted showing
    // remains.
    definedAnalysis_ = *analysis;
    QDialog::accept();
}

// Escape ends here too. The reset drops a mapping written by an OK that was refused or answered
// with No.
void DefineDataDialog::reject() {
    if (cs_) resetVariableRoles(*cs_);
    QDialog::reject();
}

DefineDataOutcome runDefineData(DefineDataDialog& dialog, const std::string& fileName,
                                const std::vector<FileVariable>& variables, RunSettings& cs,
                                const std::optional<RoleVariableNames>& remembered) {
    dialog.prepare(fileName, variables, cs, remembered);
    const bool ok = dialog.exec() == QDialog::Accepted;
    // After a cancel the analysis is still that of the last accepted showing, or FBH if there was
    // none, so it means something only together with Accepted.
    return {ok ? DefineDataOutcome::Kind::Accepted : DefineDataOutcome::Kind::Cancelled, dialog.definedAnalysis()};
}

}  // namespace kestrum::app
