/*
 * Runs two dialogs: one edits the program's settings, the other the recode of ten wealth groups
 * with their labels. Static tables pair widgets with fields of the shared controlset, and both the
 * wiring and the loading walk those tables. Showing the settings dialog copies the fields into the
 * widgets; from then on each accepted user action writes straight into the controlset, so there is
 * no separate apply step. The wealth dialog instead collects its values in members of its own,
 * which the settings dialog copies only after OK. Loading must not set off the handlers, so they
 * listen to signals of user actions or are blocked meanwhile.
 */
#include "Settingsform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>

#include "ui_TCollWealthForm.h"
#include "ui_TSettings.h"

using kestrum::controlset;

namespace kestrum::app {

// Builds the caption by walking groups 1 to 10 and comparing each code with the one just before
// it: an equal code extends the list, another opens a new "code=group" part. Codes 1,1,2,2
// followed by zeros give "1=1,2 2=3,4".
std::string WealthCollapseCaption(bool collapsing, const std::array<std::int16_t, 10>& recode) {
    std::string caption = "Collapse wealth categories: ";
    if (!collapsing) return caption + "No";
    caption += std::to_string(recode[0]) + "=1";
    for (int k = 2; k <= 10; ++k) {
        const int r = recode[static_cast<std::size_t>(k - 1)];
        // A group coded 0 is left out, but it still counts as the predecessor of the next one:
        // codes 1,0,1 give "1=1 1=3", not "1=1,3".
        if (r == 0) continue;
        if (r == recode[static_cast<std::size_t>(k - 2)])
            caption += "," + std::to_string(k);
        else
            caption += " " + std::to_string(r) + "=" + std::to_string(k);
    }
    return caption;
}

// Both bounds are inclusive and surrounding blanks are ignored. Empty text, a fraction or a number
// too large for int fails in toInt and gives nullopt, as a value out of range does: with 2 to 10,
// " 7 " gives 7 and "11" gives nothing.
std::optional<int> WholeNumberInRange(const QString& text, int low, int high) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < low || value > high) return std::nullopt;
    return value;
}

}  // namespace kestrum::app

using namespace kestrum::app;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The life-table list shows the UN 2011 tables, the older tables and the logit relation in that
// order; the field numbers them 0, 2 and 1 as the indirect estimator reads them.
constexpr int kLifeTableOfItem[3] = {0, 2, 1};

// The inverse of kLifeTableOfItem: field value 2 is found at item 1 and value 1 at item 2. A value
// that is not in the table falls back to item 0.
int lifeTableItem(int matchType) {
    for (int item = 0; item < 3; ++item)
        if (kLifeTableOfItem[item] == matchType) return item;
    return 0;
}

// Ties a tick box to one member of the PrintFormats set. The box is a pointer to member, so the
// table can be constexpr and is applied to the dialog's own ui object later.
struct OutputBox {
    QCheckBox* Ui::TSettings::*box;
    kestrum::tOutputFormats kind;
};
constexpr OutputBox kOutputBoxes[] = {
    {&Ui::TSettings::cPresentation, kestrum::prPresentation}, {&Ui::TSettings::cNewCME, kestrum::prCMEINFO},
    {&Ui::TSettings::cRaw, kestrum::prRaw},                   {&Ui::TSettings::cCEBCS, kestrum::prCEBCS},
    {&Ui::TSettings::cOptimal, kestrum::prOptimal},           {&Ui::TSettings::cDocument, kestrum::prDocumentation},
    {&Ui::TSettings::cRcodebox, kestrum::prLagrange5q0}};

// The plain tick boxes: ticked means the field is true.
struct TickBox {
    QCheckBox* Ui::TSettings::*box;
    bool controlset::*field;
};
// A row here is enough to have a box both loaded and written back, since connectControls and
// InitializeSettingsForm loop over the table. Boxes whose click does more than set one bool are
// wired by hand instead.
constexpr TickBox kTickBoxes[] = {
    {&Ui::TSettings::cIncludeFirstYear, &controlset::includeFirstYear},
    {&Ui::TSettings::cNeonatalMonth, &controlset::bNeonatalSpan},
    {&Ui::TSettings::c0weight, &controlset::b0weight},
    {&Ui::TSettings::cUseWomen, &controlset::bUseWomen},
    {&Ui::TSettings::cRunandSave, &controlset::RunAtOpen},
    {&Ui::TSettings::cPresorted, &controlset::bPresorted},
    {&Ui::TSettings::cDeleteCases, &controlset::bDeleteBad},
    {&Ui::TSettings::CBPresentationGraphs, &controlset::bMakeExcelGraphsInPresentation},
    {&Ui::TSettings::cOopti, &controlset::bOnlyOptToCME},
    {&Ui::TSettings::cFiveOpt, &controlset::bIncludeSROpt},
    {&Ui::TSettings::cIneqU5MRonly, &controlset::bWealthOnly5q0},
    {&Ui::TSettings::cMortBeyond, &controlset::bOutputFivePlus},
    {&Ui::TSettings::cIndirectIMR, &controlset::ExportIMRIndirect},
    {&Ui::TSettings::cAllLT, &controlset::exportAllFamilies},
    {&Ui::TSettings::c2534, &controlset::ExportAverage},
    {&Ui::TSettings::CBInvertPeriods, &controlset::bInvertPeriods},
    {&Ui::TSettings::cMultiple, &controlset::bMultisheet},
    {&Ui::TSettings::ShowOtherCheckBox, &controlset::bShowOtherSurvey},
    {&Ui::TSettings::ShowDHSCheckBox, &controlset::bShowDHS},
    {&Ui::TSettings::HMDCheckbox, &controlset::bShowHMD},
    {&Ui::TSettings::IGMECheckBox, &controlset::bShowIgme},
    {&Ui::TSettings::cbUseTitles, &controlset::bQGUseTitles},
    {&Ui::TSettings::DDPercentbox, &controlset::bDDUsePercent},
    {&Ui::TSettings::DayTotalCheckBox, &controlset::bDDLimitMonth},
    {&Ui::TSettings::MonthTotalCheckBox, &controlset::bDDLimit24Months},
    {&Ui::TSettings::UseWeightsBox, &controlset::bQGUseWeights},
    {&Ui::TSettings::AverageCB, &controlset::qcSRAverage},
    {&Ui::TSettings::LoessCB, &controlset::qcSRLoess}};

struct NumberEdit {
    QLineEdit* Ui::TSettings::*edit;
    int controlset::*field;
    // Inclusive limits for what the user types. Loading does not apply them: a stored value
    // outside the limits is shown as it is.
    int low, high;
};
constexpr NumberEdit kNumberEdits[] = {
    {&Ui::TSettings::eMaxOptimal, &controlset::DefaultPeriod, 2, 10},
    {&Ui::TSettings::eWealthValues, &controlset::numCreatedWealthGroups, 2, 10},
    {&Ui::TSettings::meMaxErrors, &controlset::MaxErrors, 0, 2000},
    {&Ui::TSettings::meMaxWarnings, &controlset::MaxWarnings, 0, 2000},
    {&Ui::TSettings::meMaxDisplayedinLog, &controlset::MaxDisplayedinLog, 0, 2000},
    {&Ui::TSettings::MaxIMREdit, &controlset::MaxIMR, 50, 500}};

// A list that shows an enumeration: the item's index is the member.
template <class Enum>
void showMember(QComboBox* list, Enum member) {
    // The items must stand in the order of the enumeration's values, starting at 0, because the
    // index is used as the value in both directions.
    const int item = static_cast<int>(member);
    // A value beyond the last item clears the selection instead of showing a wrong member.
    list->setCurrentIndex(item < list->count() ? item : -1);
}

}  // namespace

// --- the wealth-collapse dialog ------------------------------------------------------------

TCollWealthForm::TCollWealthForm(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TCollWealthForm>()) {
    ui->setupUi(this);
    // Column 0 of both grids holds the fixed group numbers and is made read-only; column 1 is
    // filled by load. Groups count from 1, rows from 0.
    for (int k = 1; k <= 10; ++k) {
        auto* original = new QTableWidgetItem(QString::number(k));
        original->setFlags(original->flags() & ~Qt::ItemIsEditable);
        ui->RecodeGrid->setItem(k - 1, 0, original);
        auto* code = new QTableWidgetItem(QString::number(k));
        code->setFlags(code->flags() & ~Qt::ItemIsEditable);
        ui->LabelGrid->setItem(k - 1, 0, code);
    }
    messageBox = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
    connect(ui->OkButton, &QPushButton::clicked, this, &TCollWealthForm::OkClick);
    connect(ui->CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

TCollWealthForm::~TCollWealthForm() = default;

// Call this before each run of the dialog, or the cells still show what was typed the last time.
// setItem hands each new item to the grid, which deletes the one it replaces.
void TCollWealthForm::load(const std::array<std::int16_t, 10>& recode, const std::array<std::string, 10>& labels) {
    for (int k = 0; k < 10; ++k) {
        ui->RecodeGrid->setItem(k, 1, new QTableWidgetItem(QString::asprintf("%.0f", double(recode[std::size_t(k)]))));
        ui->LabelGrid->setItem(k, 1, new QTableWidgetItem(qs(labels[std::size_t(k)])));
    }
}

// Checks all ten rows into local arrays first and stores them only when every row has passed. A
// refused row therefore leaves recode_ and labels_ as they were and the dialog open.
void TCollWealthForm::OkClick() {
    std::array<std::int16_t, 10> recode{};
    std::array<std::string, 10> labels;
    for (int k = 1; k <= 10; ++k) {
        // item returns null for a cell that was never filled; it is then read as empty text.
        const QTableWidgetItem* cell = ui->RecodeGrid->item(k - 1, 1);
        const QString text = cell ? cell->text().trimmed() : QString();
        bool whole = false;
        const int value = text.toInt(&whole);
        // 0 leaves the group out of every collapsed group. The stored form keeps one character
        // per group, so a larger group would not survive a restart; refuse it rather than store
        // a recode that later changes by itself.
        if (whole && (value < 0 || value > 10)) {
            messageBox(QString("The recode of group %1 must be a whole number from 0 to 10").arg(k));
            // Puts the cursor on the refused cell, so the user sees which row to change.
            ui->RecodeGrid->setCurrentCell(k - 1, 1);
            return;
        }
        // Text that does not read as a whole number, an empty cell included, gives the group its
        // own number: a blank in row 4 stores 4. The cast cannot lose anything, since the value is
        // between 0 and 10 here.
        recode[std::size_t(k - 1)] = static_cast<std::int16_t>(whole ? value : k);
        const QTableWidgetItem* label = ui->LabelGrid->item(k - 1, 1);
        labels[std::size_t(k - 1)] = label ? label->text().toStdString() : std::string();
    }
    recode_ = recode;
    labels_ = labels;
    accept();
}

// --- the settings dialog -------------------------------------------------------------------

TSettings::TSettings(controlset& cs, QWidget* parent)
    : QDialog(parent), cs_(cs), ui(std::make_unique<Ui::TSettings>()), collapse_(std::make_unique<TCollWealthForm>(this)) {
    ui->setupUi(this);
    messageBox = [this](const QString& text) { QMessageBox::information(this, windowTitle(), text); };
    // The folder dialog returns an empty string when the user cancels; nullopt lets
    // chooseFolderFor tell that apart from a choice.
    chooseFolder = [this](const QString& caption, const QString& start) -> std::optional<QString> {
        const QString folder = QFileDialog::getExistingDirectory(this, caption, start);
        if (folder.isEmpty()) return std::nullopt;
        return folder;
    };
    // cCollapseWealthClick asks through this callable and needs only the answer: true for OK,
    // false for any other way of closing.
    runCollapseDialog = [](TCollWealthForm& dialog) { return dialog.exec() == QDialog::Accepted; };
    // Called once, from the constructor. A second call would connect every handler again and run
    // each of them twice per action.
    connectControls();
}

TSettings::~TSettings() = default;

// Reloads at every show, before the base class handles the event. Text that was typed but never
// accepted is thus replaced by the value the field really holds.
void TSettings::showEvent(QShowEvent* event) {
    InitializeSettingsForm();
    QDialog::showEvent(event);
}

void TSettings::connectTick(QCheckBox* box, bool controlset::*field) {
    // clicked comes from the user (mouse or keyboard) only, so loading writes nothing back.
    connect(box, &QCheckBox::clicked, this, [this, field](bool ticked) { cs_.*field = ticked; });
}

// textEdited fires at each keystroke, but not for setText. Text out of range leaves the field at
// its last accepted value: typing 120 where 50 to 500 is allowed ignores "1" and "12" and stores
// 120.
void TSettings::connectWholeNumber(QLineEdit* edit, int low, int high, int controlset::*field) {
    connect(edit, &QLineEdit::textEdited, this, [this, low, high, field](const QString& text) {
        if (const auto value = WholeNumberInRange(text, low, high)) cs_.*field = *value;
    });
}

void TSettings::connectControls() {
    Ui::TSettings& u = *ui;
    for (const TickBox& t : kTickBoxes) connectTick(u.*t.box, t.field);
    for (const NumberEdit& n : kNumberEdits) connectWholeNumber(u.*n.edit, n.low, n.high, n.field);
    // All output boxes share one slot, which reads every box again, so it need not know which one
    // was clicked.
    for (const OutputBox& o : kOutputBoxes) connect(u.*o.box, &QCheckBox::clicked, this, &TSettings::cOutputDemandsClick);

    // A list item chosen by the user (activated) writes the field; a selection from code does not.
    connect(u.cCalcMethod, &QComboBox::activated, this,
            [this](int item) { cs_.DirectEstimationType = static_cast<kestrum::tDirectEstimationType>(item); });
    // Logit implies log: item 2 sets both flags, item 1 only bLogMeasures, item 0 neither.
    // InitializeSettingsForm relies on this when it tests the logit flag first.
    connect(u.cbScaling, &QComboBox::activated, this, [this](int item) {
        cs_.scaling = static_cast<kestrum::tScaling>(item);
        cs_.bLogMeasures = item == 1 || item == 2;
        cs_.bLogitMeasures = item == 2;
    });
    // bProduceSB is derived from the choice and must change with ReportSB; item 0 is the one that
    // turns it off.
    connect(u.cbStillbirth, &QComboBox::activated, this, [this](int item) {
        cs_.ReportSB = static_cast<kestrum::tReportSB>(item);
        cs_.bProduceSB = item != 0;
    });
    connect(u.cbNeonatal, &QComboBox::activated, this,
            [this](int item) { cs_.NeonatalType = static_cast<kestrum::tNeonatal>(item); });
    connect(u.cbLifeTable, &QComboBox::activated, this, [this](int item) { cs_.LTMatchType = kLifeTableOfItem[item]; });
    connect(u.cbDataformat, &QComboBox::activated, this,
            [this](int item) { cs_.DefaultDataType = static_cast<kestrum::tDataIfile>(item); });
    connect(u.cbOutputformat, &QComboBox::activated, this,
            [this](int item) { cs_.DefaultSaveType = static_cast<kestrum::tOutfile>(item); });
    connect(u.cISO, &QComboBox::activated, this, [this](int item) { cs_.ISOType = item; });
    connect(u.qDefIntervalCombo, &QComboBox::activated, this, &TSettings::qDefIntervalComboChange);
    // Type and name are stored together, the name being the text of the chosen item, so the two
    // stay in step.
    connect(u.RegionClassComboBox, &QComboBox::activated, this, [this](int item) {
        cs_.RegionType = static_cast<kestrum::tCountryGroupType>(item);
        cs_.RegionTypeName = ui->RegionClassComboBox->itemText(item).toStdString();
    });
    connect(u.qChartType, &QComboBox::activated, this,
            [this](int item) { cs_.BarLine = static_cast<kestrum::tgBarLine>(item); });
    connect(u.MatchToBox, &QComboBox::activated, this,
            [this](int item) { cs_.LagrangeMatch = static_cast<kestrum::tLagrangeMatch>(item); });
    connect(u.Lagrangeweighttypebox, &QComboBox::activated, this,
            [this](int item) { cs_.LagrangeWeight = static_cast<kestrum::tLagrangeWeight>(item); });

    // Not in kTickBoxes, because ticking this box first opens a dialog that can take the tick
    // back.
    connect(u.cCollapseWealth, &QCheckBox::clicked, this, &TSettings::cCollapseWealthClick);
    connect(u.ShowRegionCheckBox, &QCheckBox::clicked, this, [this](bool ticked) {
        cs_.bMarkRegion = ticked;
        ui->RegionClassComboBox->setEnabled(ticked);
    });
    // Unticking opens the edit and takes over the number it shows, if valid, without waiting for a
    // keystroke. The limits 50 and 500 repeat those of MaxIMREdit in kNumberEdits and must be
    // changed together with them.
    connect(u.AutoMAXIMRCheckbox, &QCheckBox::clicked, this, [this](bool ticked) {
        cs_.bMaxIMRAutomatic = ticked;
        ui->MaxIMREdit->setEnabled(!ticked);
        if (!ticked)
            if (const auto value = WholeNumberInRange(ui->MaxIMREdit->text(), 50, 500)) cs_.MaxIMR = *value;
    });
    connect(u.qSRPlotRadio_0, &QRadioButton::clicked, this, [this] { cs_.SRPlotAxis = kestrum::tgReal; });
    connect(u.qSRPlotRadio_1, &QRadioButton::clicked, this, [this] { cs_.SRPlotAxis = kestrum::tgLog; });
    // Spin boxes report every change, also those made while loading; loading blocks their signals.
    connect(u.RunningMeanEdit, &QSpinBox::valueChanged, this, [this](int value) { cs_.qcSRRunmean = value; });
    connect(u.LoessDegreeEdit, &QSpinBox::valueChanged, this, [this](int value) { cs_.qcSRLoessDegree = value; });
    connect(u.LoessAlphaEdit, &QDoubleSpinBox::valueChanged, this, [this](double value) { cs_.qcSRLoessAlpha = value; });

    connect(u.bDatafolder, &QPushButton::clicked, this, [this] { chooseFolderFor(true); });
    connect(u.bSetOutputFolder, &QPushButton::clicked, this, [this] { chooseFolderFor(false); });
    // Closing has nothing left to store, since the handlers have written each change already.
    connect(u.CloseButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TSettings::InitializeSettingsForm() {
    Ui::TSettings& u = *ui;
    // These blockers last until the function returns, so they must stay at its top scope. Other
    // widgets need none: setChecked, setText and setCurrentIndex do not emit clicked, textEdited
    // or activated.
    const QSignalBlocker blockRunning(u.RunningMeanEdit), blockDegree(u.LoessDegreeEdit), blockAlpha(u.LoessAlphaEdit);

    showMember(u.cCalcMethod, cs_.DirectEstimationType);
    // The scale follows the two flags the estimators read, so a stale scaling cannot disagree.
    const int scale = cs_.bLogitMeasures ? 2 : cs_.bLogMeasures ? 1 : 0;
    // The only setting that loading changes. With both flags set the scale is 2, with bLogMeasures
    // alone 1, otherwise 0, whatever scaling held before.
    cs_.scaling = static_cast<kestrum::tScaling>(scale);
    u.cbScaling->setCurrentIndex(scale);
    showMember(u.cbStillbirth, cs_.ReportSB);
    showMember(u.cbNeonatal, cs_.NeonatalType);
    u.cbLifeTable->setCurrentIndex(lifeTableItem(cs_.LTMatchType));
    showMember(u.cbDataformat, cs_.DefaultDataType);
    showMember(u.cbOutputformat, cs_.DefaultSaveType);
    showMember(u.cISO, cs_.ISOType);
    showMember(u.RegionClassComboBox, cs_.RegionType);
    showMember(u.qChartType, cs_.BarLine);
    showMember(u.MatchToBox, cs_.LagrangeMatch);
    showMember(u.Lagrangeweighttypebox, cs_.LagrangeWeight);
    const int interval = cs_.qcInterval;
    // Intervals 1 to 5 sit at items 0 to 4 and interval 10 at item 5; any other length shows no
    // selection. qDefIntervalComboChange does the reverse and must use the same layout.
    u.qDefIntervalCombo->setCurrentIndex(interval == 10 ? 5 : (interval >= 1 && interval <= 5 ? interval - 1 : -1));

    for (const TickBox& t : kTickBoxes) (u.*t.box)->setChecked(cs_.*t.field);
    for (const NumberEdit& n : kNumberEdits) (u.*n.edit)->setText(QString::number(cs_.*n.field));
    UpdateSaveFormatOptions();

    u.cCollapseWealth->setChecked(cs_.bRecodeWealth);
    // Passes the stored flag, so the caption agrees with the tick set just above.
    setWealthMenuLabels(cs_.bRecodeWealth);
    u.ShowRegionCheckBox->setChecked(cs_.bMarkRegion);
    u.RegionClassComboBox->setEnabled(cs_.bMarkRegion);
    u.AutoMAXIMRCheckbox->setChecked(cs_.bMaxIMRAutomatic);
    u.MaxIMREdit->setEnabled(!cs_.bMaxIMRAutomatic);
    (cs_.SRPlotAxis == kestrum::tgLog ? u.qSRPlotRadio_1 : u.qSRPlotRadio_0)->setChecked(true);
    // A spin box clamps what it is given to its own range. As its signals are blocked, a field
    // outside that range keeps its value until the user changes the box.
    u.RunningMeanEdit->setValue(cs_.qcSRRunmean);
    u.LoessDegreeEdit->setValue(cs_.qcSRLoessDegree);
    u.LoessAlphaEdit->setValue(cs_.qcSRLoessAlpha);

    u.DataFolderLabel->setText(qs(cs_.DataFolder));
    u.OutputFolderLabel->setText(cs_.SaveFolder.empty() ? QString("Output folder: Current")
                                                        : "Output folder: " + qs(cs_.SaveFolder));
}

void TSettings::UpdateSaveFormatOptions() {
    for (const OutputBox& o : kOutputBoxes) ((*ui).*o.box)->setChecked(cs_.PrintFormats.has(o.kind));
}

// Makes PrintFormats agree with the boxes, one include or exclude per box. A format without a box
// in kOutputBoxes keeps its state. The boxes must have been loaded before, as a stale one would
// overwrite its format.
void TSettings::cOutputDemandsClick() {
    for (const OutputBox& o : kOutputBoxes) {
        if (((*ui).*o.box)->isChecked())
            cs_.PrintFormats.include(o.kind);
        else
            cs_.PrintFormats.exclude(o.kind);
    }
}

// Reads the recode from cs_, so a new recode has to be stored before this is called.
void TSettings::setWealthMenuLabels(bool collapsing) {
    ui->cCollapseWealth->setText(qs(WealthCollapseCaption(collapsing, cs_.RecodeWealth)));
}

// Ticking edits a copy of the recode and labels in the dialog; only OK brings both back into cs_.
// Unticking leaves them stored, so the next tick starts from the same values.
void TSettings::cCollapseWealthClick(bool ticked) {
    if (ticked) {
        collapse_->load(cs_.RecodeWealth, cs_.WealthLabels);
        if (runCollapseDialog(*collapse_)) {
            cs_.RecodeWealth = collapse_->recode();
            cs_.WealthLabels = collapse_->labels();
        } else {
            // Cancel takes back the tick too: collapsing stays off, as it was before the dialog.
            ticked = false;
            const QSignalBlocker block(ui->cCollapseWealth);
            ui->cCollapseWealth->setChecked(false);
        }
    }
    // Reached on all three paths: OK, cancel and untick. After a cancel ticked is already false,
    // so caption and field both say that nothing is collapsed.
    setWealthMenuLabels(ticked);
    cs_.bRecodeWealth = ticked;
}

// Item 2 gives 3 years and item 5 gives 10. The chosen interval must also be one that is computed:
// with Periods holding only 5, choosing 3 makes it 3 and 5 and tells the user so.
void TSettings::qDefIntervalComboChange(int item) {
    cs_.qcInterval = static_cast<std::uint8_t>(item == 5 ? 10 : item + 1);
    if (!cs_.Periods.has(cs_.qcInterval)) {
        cs_.Periods.include(cs_.qcInterval);
        messageBox(QString::asprintf("Warning: %d year intervals were not set to be computed, setting has been changed",
                                     int(cs_.qcInterval)));
    }
}

// One routine for both folders: data picks the caption, the folder the dialog starts in, and the
// field and label to update. A cancelled choice changes none of them.
void TSettings::chooseFolderFor(bool data) {
    const QString caption = data ? "Choose folder for data" : "Choose folder for saving files";
    const auto folder = chooseFolder(caption, qs(data ? cs_.DataFolder : cs_.SaveFolder));
    if (!folder) return;
    if (data) {
        cs_.DataFolder = folder->toStdString();
        ui->DataFolderLabel->setText("Data folder: " + *folder);
    } else {
        cs_.SaveFolder = folder->toStdString();
        ui->OutputFolderLabel->setText("Save folder: " + *folder);
    }
}
