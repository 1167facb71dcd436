/*
 * Shows the fields of one RunSettings object in a form and writes each accepted user change
 * straight back into that object, which the dialog holds by reference. The constructor builds the
 * form and connects the controls once, and each show event then loads the controls from the fields
 * again. Tables that pair a control with a field drive both directions for the simple controls,
 * while lists, folders and the wealth recode have handlers of their own. Loading must not look
 * like editing, so the handlers hang on signals that fire for user actions, and the spin boxes are
 * silenced while they load. The wealth-collapse dialog works on its own copy of the recode and
 * labels, which is taken over after it was accepted.
 */
#include "SettingsDialog.h"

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

#include "core/StoredSettings.h"
#include "ui_WealthRecodeDialog.h"
#include "ui_SettingsDialog.h"

using kestrum::RunSettings;

namespace kestrum::app {

// Walks the ten groups in order and joins neighbours that share a recode value. Groups with the
// same value that are not adjacent get separate entries: 1,2,1 followed by zeros gives "1=1 2=2
// 1=3".
std::string wealthCollapseCaption(bool collapsing, const std::array<std::int16_t, 10>& recode) {
    std::string caption = "Collapse wealth categories: ";
    if (!collapsing) return caption + "No";
    caption += std::to_string(recode[0]) + "=1";
    for (int k = 2; k <= 10; ++k) {
        const int r = recode[static_cast<std::size_t>(k - 1)];
        // A group recoded to 0 belongs to no collapsed group, so it is left out: 1,1,2 followed by
        // zeros gives "1=1,2 2=3".
        if (r == 0) continue;
        // Compares with the group just before, not with the last entry written, so a 0 in between
        // also starts a new entry: 1,0,1 gives "1=1 1=3".
        if (r == recode[static_cast<std::size_t>(k - 2)])
            caption += "," + std::to_string(k);
        else
            caption += " " + std::to_string(r) + "=" + std::to_string(k);
    }
    return caption;
}

// The conversion flag is tested as well as the range because toInt returns 0 on failure, and 0 may
// lie inside the range. Empty text, "2.5" and a number too large for int all give nothing; both
// limits themselves are accepted.
std::optional<int> wholeNumberInRange(const QString& text, int low, int high) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < low || value > high) return std::nullopt;
    return value;
}


namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The life-table list shows the UN 2011 tables, the older tables and the logit relation in that
// order; the field numbers them 0, 2 and 1 as the indirect estimator reads them.
constexpr int kLifeTableOfItem[3] = {0, 2, 1};

// Without an output folder a save goes beside the data file, not into the current folder.
constexpr const char* kDataFileFolderCaption = "Output folder: the data file's folder";

// The reverse of kLifeTableOfItem: a stored 2 is found at item 1, a stored 1 at item 2. Loading
// uses this direction, the list's handler indexes the array directly, so both follow a change of
// the array.
int lifeTableItem(int matchType) {
    for (int item = 0; item < 3; ++item)
        if (kLifeTableOfItem[item] == matchType) return item;
    // An unknown number shows the first item; the field itself keeps its value until the user
    // picks from the list.
    return 0;
}

// Ties an output box to the member of printFormats it stands for. The box is a pointer to a form
// member, so the table can be constant and is applied to the dialog's own form with .* at run
// time.
struct OutputBox {
    QCheckBox* Ui::SettingsDialog::*box;
    kestrum::OutputFormat kind;
};
// Connecting, loading and storing all loop over this table, so a further output box needs a row
// here and no other code.
constexpr OutputBox kOutputBoxes[] = {
    {&Ui::SettingsDialog::cPresentation, kestrum::PresentationSheets}, {&Ui::SettingsDialog::cNewCME, kestrum::DatabaseLayoutSheets},
    {&Ui::SettingsDialog::cRaw, kestrum::RawSheets},                   {&Ui::SettingsDialog::cCEBCS, kestrum::ChildrenEverBornSheets},
    {&Ui::SettingsDialog::cOptimal, kestrum::OptimalSheets},           {&Ui::SettingsDialog::cDocument, kestrum::DocumentationSheets},
    {&Ui::SettingsDialog::cRcodebox, kestrum::LagrangeRScript}};

// The plain tick boxes: ticked means the field is true.
struct TickBox {
    // The box within the form, resolved against the dialog's ui when the table is walked.
    QCheckBox* Ui::SettingsDialog::*box;
    bool RunSettings::*field;
};
// Boxes whose click does more than set one flag are not listed here: the wealth collapse, the
// region marking and the automatic maximum have their own handlers in connectControls. A row here
// for one of them would connect it twice.
constexpr TickBox kTickBoxes[] = {
    {&Ui::SettingsDialog::cIncludeFirstYear, &RunSettings::includeFirstYear},
    {&Ui::SettingsDialog::cNeonatalMonth, &RunSettings::neonatalSpan},
    {&Ui::SettingsDialog::c0weight, &RunSettings::zeroWeightForChildlessWomen},
    {&Ui::SettingsDialog::cUseWomen, &RunSettings::useWomen},
    {&Ui::SettingsDialog::cRunandSave, &RunSettings::runAtOpen},
    {&Ui::SettingsDialog::cPresorted, &RunSettings::presorted},
    {&Ui::SettingsDialog::cDeleteCases, &RunSettings::deleteBad},
    {&Ui::SettingsDialog::CBPresentationGraphs, &RunSettings::makeExcelGraphsInPresentation},
    {&Ui::SettingsDialog::cOopti, &RunSettings::onlyOptToCME},
    {&Ui::SettingsDialog::cFiveOpt, &RunSettings::includeSROpt},
    {&Ui::SettingsDialog::cIneqU5MRonly, &RunSettings::wealthOnly5q0},
    {&Ui::SettingsDialog::cMortBeyond, &RunSettings::outputFivePlus},
    {&Ui::SettingsDialog::cIndirectIMR, &RunSettings::exportIMRIndirect},
    {&Ui::SettingsDialog::cAllLT, &RunSettings::exportAllFamilies},
    {&Ui::SettingsDialog::c2534, &RunSettings::exportAverage},
    {&Ui::SettingsDialog::CBInvertPeriods, &RunSettings::invertPeriods},
    {&Ui::SettingsDialog::cMultiple, &RunSettings::multisheet},
    {&Ui::SettingsDialog::ShowOtherCheckBox, &RunSettings::showOtherSurvey},
    {&Ui::SettingsDialog::ShowDHSCheckBox, &RunSettings::showDHS},
    {&Ui::SettingsDialog::HMDCheckbox, &RunSettings::showHMD},
    {&Ui::SettingsDialog::IGMECheckBox, &RunSettings::showIgme},
    {&Ui::SettingsDialog::cbUseTitles, &RunSettings::qcUseTitles},
    {&Ui::SettingsDialog::DDPercentbox, &RunSettings::deathAgesInPercent},
    {&Ui::SettingsDialog::DayTotalCheckBox, &RunSettings::deathDaysToOneMonth},
    {&Ui::SettingsDialog::MonthTotalCheckBox, &RunSettings::deathMonthsTo24},
    {&Ui::SettingsDialog::UseWeightsBox, &RunSettings::qcUseWeights},
    {&Ui::SettingsDialog::AverageCB, &RunSettings::qcSRAverage},
    {&Ui::SettingsDialog::LoessCB, &RunSettings::qcSRLoess}};

// Each edit accepts the range a load accepts for its stored setting.
struct NumberEdit {
    QLineEdit* Ui::SettingsDialog::*edit;
    int RunSettings::*field;
    // The name storedSetting looks up to get the lowest and highest accepted value, so the limits
    // are not repeated in this file.
    const char* storedAs;
};
// MaxIMREdit is handled here like the others; its enabling and the automatic tick are dealt with
// separately.
constexpr NumberEdit kNumberEdits[] = {
    {&Ui::SettingsDialog::eMaxOptimal, &RunSettings::defaultPeriod, "DefaultPeriod"},
    {&Ui::SettingsDialog::eWealthValues, &RunSettings::numCreatedWealthGroups, "WealthGroups"},
    {&Ui::SettingsDialog::meMaxErrors, &RunSettings::maxErrors, "MaxMissing"},
    {&Ui::SettingsDialog::meMaxWarnings, &RunSettings::maxWarnings, "MaxNumWarnings"},
    {&Ui::SettingsDialog::meMaxDisplayedinLog, &RunSettings::maxDisplayedinLog, "MaxNumDisplayed"},
    {&Ui::SettingsDialog::MaxIMREdit, &RunSettings::maxIMR, "MaxIMR"}};

// A list that shows an enumeration: the item's index is the member.
template <class Enum>
void showMember(QComboBox* list, Enum member) {
    // Relies on the form listing its items in the order of the enumeration. A value past the end
    // gives index -1, which leaves the list without a selection instead of showing a wrong item.
    // The plain int isoType goes through here too.
    const int item = static_cast<int>(member);
    list->setCurrentIndex(item < list->count() ? item : -1);
}

}  // namespace

// --- the wealth-collapse dialog ------------------------------------------------------------

WealthRecodeDialog::WealthRecodeDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::WealthRecodeDialog>()) {
    ui->setupUi(this);
    // Row k - 1 belongs to group k in both grids. Column 0 holds the fixed group number and is
    // made read-only; column 1 is filled by load. The grids take ownership of the items.
    for (int k = 1; k <= 10; ++k) {
        auto* original = new QTableWidgetItem(QString::number(k));
        original->setFlags(original->flags() & ~Qt::ItemIsEditable);
        ui->RecodeGrid->setItem(k - 1, 0, original);
        auto* code = new QTableWidgetItem(QString::number(k));
        code->setFlags(code->flags() & ~Qt::ItemIsEditable);
        ui->LabelGrid->setItem(k - 1, 0, code);
    }
    // Set as a replaceable function, so okClick can report a refusal without opening a window
    // itself.
    messageBox = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
    connect(ui->OkButton, &QPushButton::clicked, this, &WealthRecodeDialog::okClick);
    connect(ui->CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here because the header only declares the form class, and unique_ptr needs the complete
// type to delete it.
WealthRecodeDialog::~WealthRecodeDialog() = default;

// Puts a new item into each cell of column 1; setItem deletes the one it replaces, so text left
// from a cancelled visit does not come back.
void WealthRecodeDialog::load(const std::array<std::int16_t, 10>& recode, const std::array<std::string, 10>& labels) {
    for (int k = 0; k < 10; ++k) {
        ui->RecodeGrid->setItem(k, 1, new QTableWidgetItem(QString::asprintf("%.0f", double(recode[std::size_t(k)]))));
        ui->LabelGrid->setItem(k, 1, new QTableWidgetItem(qs(labels[std::size_t(k)])));
    }
}

// Collects everything in local arrays and copies them to the members after all ten rows have
// passed. A refusal therefore leaves recode_ and labels_ as they were and the dialog open.
void WealthRecodeDialog::okClick() {
    std::array<std::int16_t, 10> recode{};
    std::array<std::string, 10> labels;
    for (int k = 1; k <= 10; ++k) {
        const QTableWidgetItem* cell = ui->RecodeGrid->item(k - 1, 1);
        // A grid cell without an item yields a null pointer, which is treated as empty text.
        const QString text = cell ? cell->text().trimmed() : QString();
        bool whole = false;
        const int value = text.toInt(&whole);
        // 0 leaves the group out of every collapsed group. The stored form keeps one character
        // per group, so a larger group would not survive a restart; refuse it rather than store
        // a recode that later changes by itself.
        if (whole && (value < 0 || value > 10)) {
            messageBox(QString("The recode of group %1 must be a whole number from 0 to 10").arg(k));
            // Moves to the offending cell so the user can correct it; the rows after it have not
            // been checked yet.
            ui->RecodeGrid->setCurrentCell(k - 1, 1);
            return;
        }
        // For group 3, "1" gives 1, while an empty cell or "2.5" gives 3, so the group keeps its
        // own number. The cast cannot lose anything, since the value is within 0 to 10 here.
        recode[std::size_t(k - 1)] = static_cast<std::int16_t>(whole ? value : k);
        const QTableWidgetItem* label = ui->LabelGrid->item(k - 1, 1);
        labels[std::size_t(k - 1)] = label ? label->text().toStdString() : std::string();
    }
    // Must come before accept, because the caller reads recode() and labels() as soon as the
    // dialog has closed.
    recode_ = recode;
    labels_ = labels;
    accept();
}

// --- the settings dialog -------------------------------------------------------------------

SettingsDialog::SettingsDialog(RunSettings& cs, QWidget* parent)
    : QDialog(parent), cs_(cs), ui(std::make_unique<Ui::SettingsDialog>()), collapse_(std::make_unique<WealthRecodeDialog>(this)) {
    // Creates the controls, so it has to run before connectControls uses their pointers.
    ui->setupUi(this);
    messageBox = [this](const QString& text) { QMessageBox::information(this, windowTitle(), text); };
    // Turns the empty name that getExistingDirectory returns on cancel into nullopt, so callers
    // can tell a cancel from a choice.
    chooseFolder = [this](const QString& caption, const QString& start) -> std::optional<QString> {
        const QString folder = QFileDialog::getExistingDirectory(this, caption, start);
        if (folder.isEmpty()) return std::nullopt;
        return folder;
    };
    runCollapseDialog = [](WealthRecodeDialog& dialog) { return dialog.exec() == QDialog::Accepted; };
    // Done once in the constructor, not on each show: repeated connections would run every handler
    // several times per click.
    connectControls();
}

// Defined where the form class is complete, as unique_ptr needs it for deletion.
SettingsDialog::~SettingsDialog() = default;

// Loads before the base class handles the event, so a dialog that is kept and shown again displays
// the current fields, including changes made elsewhere in the meantime.
void SettingsDialog::showEvent(QShowEvent* event) {
    initializeSettingsForm();
    QDialog::showEvent(event);
}

void SettingsDialog::connectTick(QCheckBox* box, bool RunSettings::*field) {
    // clicked comes from the user (mouse or keyboard) only, so loading writes nothing back.
    connect(box, &QCheckBox::clicked, this, [this, field](bool ticked) { cs_.*field = ticked; });
}

// textEdited fires for typing but not for setText, so loading does not come through here. Each
// keystroke is judged by itself: with a range of 10 to 500, typing 250 ignores "2", stores 25,
// then stores 250. Text out of range leaves the last accepted value in the field, although the
// edit still shows the text.
void SettingsDialog::connectWholeNumber(QLineEdit* edit, int low, int high, int RunSettings::*field) {
    connect(edit, &QLineEdit::textEdited, this, [this, low, high, field](const QString& text) {
        if (const auto value = wholeNumberInRange(text, low, high)) cs_.*field = *value;
    });
}

void SettingsDialog::connectControls() {
    Ui::SettingsDialog& u = *ui;
    // The spin boxes offer what a load accepts (the span in hundredths); set before they are
    // connected, so a range never writes a field.
    for (auto [box, storedAs] : {std::pair{u.RunningMeanEdit, "SRRunmean"}, std::pair{u.LoessDegreeEdit, "SRLoessDegree"}}) {
        const kestrum::StoredSetting& stored = kestrum::storedSetting(storedAs);
        box->setRange(stored.lowest, stored.highest);
    }
    const kestrum::StoredSetting& span = kestrum::storedSetting("SRLoessAlpha");
    // The stored limits are whole hundredths while the box and its field work in units: a limit of
    // 50 becomes 0.5.
    u.LoessAlphaEdit->setRange(span.lowest / 100.0, span.highest / 100.0);
    for (const TickBox& t : kTickBoxes) connectTick(u.*t.box, t.field);
    for (const NumberEdit& n : kNumberEdits) {
        const kestrum::StoredSetting& stored = kestrum::storedSetting(n.storedAs);
        connectWholeNumber(u.*n.edit, stored.lowest, stored.highest, n.field);
    }
    // All output boxes share one handler, which reads every box again instead of tracking which
    // one was clicked.
    for (const OutputBox& o : kOutputBoxes) connect(u.*o.box, &QCheckBox::clicked, this, &SettingsDialog::cOutputDemandsClick);

    // A list item chosen by the user (activated) writes the field; a selection from code does not.
    connect(u.cCalcMethod, &QComboBox::activated, this,
            [this](int item) { cs_.directEstimationType = static_cast<kestrum::DirectEstimationKind>(item); });
    // One list drives two flags: item 0 clears both, item 1 sets logMeasures alone, item 2 sets
    // both. Loading has to undo this by testing logitMeasures first.
    connect(u.cbScaling, &QComboBox::activated, this, [this](int item) {
        cs_.logMeasures = item == 1 || item == 2;
        cs_.logitMeasures = item == 2;
    });
    // Keeps the two fields in step: any item but the first also switches produceSB on, and the
    // first switches it off.
    connect(u.cbStillbirth, &QComboBox::activated, this, [this](int item) {
        cs_.reportSB = static_cast<kestrum::StillbirthReport>(item);
        cs_.produceSB = item != 0;
    });
    connect(u.cbNeonatal, &QComboBox::activated, this,
            [this](int item) { cs_.neonatalType = static_cast<kestrum::NeonatalMethod>(item); });
    // The item index is not the stored number here: item 1 stores 2 and item 2 stores 1.
    connect(u.cbLifeTable, &QComboBox::activated, this, [this](int item) { cs_.ltMatchType = kLifeTableOfItem[item]; });
    connect(u.cbDataformat, &QComboBox::activated, this,
            [this](int item) { cs_.defaultDataType = static_cast<kestrum::InputFileKind>(item); });
    connect(u.cbOutputformat, &QComboBox::activated, this,
            [this](int item) { cs_.defaultSaveType = static_cast<kestrum::OutputFileKind>(item); });
    connect(u.cISO, &QComboBox::activated, this, [this](int item) { cs_.isoType = item; });
    connect(u.qDefIntervalCombo, &QComboBox::activated, this, &SettingsDialog::qDefIntervalComboChange);
    connect(u.RegionClassComboBox, &QComboBox::activated, this,
            [this](int item) { cs_.regionType = static_cast<kestrum::RegionClassification>(item); });
    connect(u.qChartType, &QComboBox::activated, this,
            [this](int item) { cs_.barLine = static_cast<kestrum::BarOrLine>(item); });
    connect(u.MatchToBox, &QComboBox::activated, this,
            [this](int item) { cs_.lagrangeMatch = static_cast<kestrum::LagrangeMatch>(item); });
    connect(u.Lagrangeweighttypebox, &QComboBox::activated, this,
            [this](int item) { cs_.lagrangeWeight = static_cast<kestrum::LagrangeWeight>(item); });

    connect(u.cCollapseWealth, &QCheckBox::clicked, this, &SettingsDialog::cCollapseWealthClick);
    connect(u.ShowRegionCheckBox, &QCheckBox::clicked, this, [this](bool ticked) {
        cs_.markRegion = ticked;
        ui->RegionClassComboBox->setEnabled(ticked);
    });
    // The edit is disabled while the automatic maximum is on. When the tick is removed, the number
    // it shows is taken into maxIMR at once, without waiting for the user to type; text out of
    // range leaves maxIMR unchanged.
    connect(u.AutoMAXIMRCheckbox, &QCheckBox::clicked, this, [this](bool ticked) {
        cs_.maxIMRAutomatic = ticked;
        ui->MaxIMREdit->setEnabled(!ticked);
        const kestrum::StoredSetting& imr = kestrum::storedSetting("MaxIMR");
        if (!ticked)
            if (const auto value = wholeNumberInRange(ui->MaxIMREdit->text(), imr.lowest, imr.highest)) cs_.maxIMR = *value;
    });
    // clicked is used rather than toggled because toggled would also fire when loading checks the
    // button.
    connect(u.qSRPlotRadio_0, &QRadioButton::clicked, this, [this] { cs_.srPlotAxis = kestrum::RealAxis; });
    connect(u.qSRPlotRadio_1, &QRadioButton::clicked, this, [this] { cs_.srPlotAxis = kestrum::LogAxis; });
    // Spin boxes report every change, also those made while loading; loading blocks their signals.
    connect(u.RunningMeanEdit, &QSpinBox::valueChanged, this, [this](int value) { cs_.qcSRRunmean = value; });
    connect(u.LoessDegreeEdit, &QSpinBox::valueChanged, this, [this](int value) { cs_.qcSRLoessDegree = value; });
    connect(u.LoessAlphaEdit, &QDoubleSpinBox::valueChanged, this, [this](double value) { cs_.qcSRLoessAlpha = value; });

    connect(u.DataFolderButton, &QPushButton::clicked, this, [this] { chooseFolderFor(true); });
    connect(u.OutputFolderButton, &QPushButton::clicked, this, [this] { chooseFolderFor(false); });
    connect(u.DataFileFolderButton, &QPushButton::clicked, this, &SettingsDialog::useDataFileFolder);
    connect(u.CloseButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(u.HelpButton, &QPushButton::clicked, this, [this] {
        // showHelp has no default, and calling an empty std::function throws, hence the test. The
        // section follows the tab's caption in lower case, so a tab "Data" asks for
        // "settings-data"; renaming a tab changes the section asked for.
        if (showHelp) showHelp("settings-" + ui->PageControl->tabText(ui->PageControl->currentIndex()).toLower());
    });
}

// Copies fields to controls in one direction. Lists, tick boxes and edits need no blocking,
// because their handlers listen to signals that code does not trigger.
void SettingsDialog::initializeSettingsForm() {
    Ui::SettingsDialog& u = *ui;
    // The blockers last until the function returns and so cover the setValue calls near its end.
    const QSignalBlocker blockRunning(u.RunningMeanEdit), blockDegree(u.LoessDegreeEdit), blockAlpha(u.LoessAlphaEdit);

    showMember(u.cCalcMethod, cs_.directEstimationType);
    // The list shows the two flags the estimators read.
    const int scale = cs_.logitMeasures ? 2 : cs_.logMeasures ? 1 : 0;
    u.cbScaling->setCurrentIndex(scale);
    showMember(u.cbStillbirth, cs_.reportSB);
    showMember(u.cbNeonatal, cs_.neonatalType);
    u.cbLifeTable->setCurrentIndex(lifeTableItem(cs_.ltMatchType));
    showMember(u.cbDataformat, cs_.defaultDataType);
    showMember(u.cbOutputformat, cs_.defaultSaveType);
    showMember(u.cISO, cs_.isoType);
    showMember(u.RegionClassComboBox, cs_.regionType);
    showMember(u.qChartType, cs_.barLine);
    showMember(u.MatchToBox, cs_.lagrangeMatch);
    showMember(u.Lagrangeweighttypebox, cs_.lagrangeWeight);
    const int interval = cs_.qcInterval;
    // The list offers 1 to 5 and 10 years: 3 shows item 2, 10 shows item 5, and 7 shows no
    // selection. qDefIntervalComboChange does the reverse.
    u.qDefIntervalCombo->setCurrentIndex(interval == 10 ? 5 : (interval >= 1 && interval <= 5 ? interval - 1 : -1));

    for (const TickBox& t : kTickBoxes) (u.*t.box)->setChecked(cs_.*t.field);
    for (const NumberEdit& n : kNumberEdits) (u.*n.edit)->setText(QString::number(cs_.*n.field));
    updateSaveFormatOptions();

    // setChecked does not emit clicked, so a stored collapse is shown without opening the collapse
    // dialog.
    u.cCollapseWealth->setChecked(cs_.isWealthRecoded);
    setWealthMenuLabels(cs_.isWealthRecoded);
    u.ShowRegionCheckBox->setChecked(cs_.markRegion);
    u.RegionClassComboBox->setEnabled(cs_.markRegion);
    u.AutoMAXIMRCheckbox->setChecked(cs_.maxIMRAutomatic);
    // The edit is open for typing just when the automatic maximum is off, the same rule its click
    // handler applies.
    u.MaxIMREdit->setEnabled(!cs_.maxIMRAutomatic);
    (cs_.srPlotAxis == kestrum::LogAxis ? u.qSRPlotRadio_1 : u.qSRPlotRadio_0)->setChecked(true);
    // A spin box limits a value to its range. With the signals blocked, a field outside that range
    // shows the nearest limit but keeps its own value until the user changes the box.
    u.RunningMeanEdit->setValue(cs_.qcSRRunmean);
    u.LoessDegreeEdit->setValue(cs_.qcSRLoessDegree);
    u.LoessAlphaEdit->setValue(cs_.qcSRLoessAlpha);

    u.DataFolderLabel->setText(qs(cs_.dataFolder));
    // An empty saveFolder is how "beside the data file" is represented, so it gets a caption of
    // its own instead of a blank path.
    u.OutputFolderLabel->setText(cs_.saveFolder.empty() ? QString(kDataFileFolderCaption)
                                                        : "Output folder: " + qs(cs_.saveFolder));
    // The button clears the output folder, so it is enabled only when there is one to clear.
    u.DataFileFolderButton->setEnabled(!cs_.saveFolder.empty());
}

// Does by hand what a reload would show for an empty saveFolder, so the label and the button stay
// in step with the field.
void SettingsDialog::useDataFileFolder() {
    cs_.saveFolder.clear();
    ui->OutputFolderLabel->setText(kDataFileFolderCaption);
    ui->DataFileFolderButton->setEnabled(false);
}

// Checking boxes from code does not run cOutputDemandsClick, so printFormats is not rewritten
// while some boxes still show an old state.
void SettingsDialog::updateSaveFormatOptions() {
    for (const OutputBox& o : kOutputBoxes) ((*ui).*o.box)->setChecked(cs_.printFormats.has(o.kind));
}

void SettingsDialog::cOutputDemandsClick() {
    // Includes or excludes each listed format by its box. A format in printFormats that has no box
    // is left as it is.
    for (const OutputBox& o : kOutputBoxes) {
        if (((*ui).*o.box)->isChecked())
            cs_.printFormats.include(o.kind);
        else
            cs_.printFormats.exclude(o.kind);
    }
}

void SettingsDialog::setWealthMenuLabels(bool collapsing) {
    // Reads the recode from cs_, so a new recode must be stored there before this is called.
    ui->cCollapseWealth->setText(qs(wealthCollapseCaption(collapsing, cs_.recodeWealth)));
}

// Unticking leaves recodeWealth and wealthLabels in place, so ticking again opens the dialog with
// the previous recode. Ticking changes them after the dialog was accepted, never on a cancel.
void SettingsDialog::cCollapseWealthClick(bool ticked) {
    if (ticked) {
        collapse_->load(cs_.recodeWealth, cs_.wealthLabels);
        if (runCollapseDialog(*collapse_)) {
            cs_.recodeWealth = collapse_->recode();
            cs_.wealthLabels = collapse_->labels();
        } else {
            // Cancel takes back the tick too: collapsing stays off, as it was before the dialog.
            ticked = false;
            const QSignalBlocker block(ui->cCollapseWealth);
            ui->cCollapseWealth->setChecked(false);
        }
    }
    // Runs after the recode was copied, so the caption shows the accepted values; after a cancel,
    // ticked is false and the caption ends in "No".
    setWealthMenuLabels(ticked);
    cs_.isWealthRecoded = ticked;
}

void SettingsDialog::qDefIntervalComboChange(int item) {
    // Items 0 to 4 mean 1 to 5 years and item 5 means 10: item 2 stores 3.
    cs_.qcInterval = static_cast<std::uint8_t>(item == 5 ? 10 : item + 1);
    // The default interval has to be among the periods that are computed, so a missing one is
    // added and the user is told. Periods that were already set stay set.
    if (!cs_.periods.has(cs_.qcInterval)) {
        cs_.periods.include(cs_.qcInterval);
        messageBox(QString::asprintf("Warning: %d year intervals were not set to be computed, setting has been changed",
                                     int(cs_.qcInterval)));
    }
}

void SettingsDialog::chooseFolderFor(bool data) {
    const QString caption = data ? "Choose folder for data" : "Choose folder for saving files";
    // The dialog starts at the folder now in use, which is an empty string when none is set.
    const auto folder = chooseFolder(caption, qs(data ? cs_.dataFolder : cs_.saveFolder));
    // A cancel leaves the field, the label and the button untouched.
    if (!folder) return;
    if (data) {
        cs_.dataFolder = folder->toStdString();
        ui->DataFolderLabel->setText("Data folder: " + *folder);
    } else {
        cs_.saveFolder = folder->toStdString();
        ui->OutputFolderLabel->setText("Save folder: " + *folder);
        // There is now an output folder to clear, so the way back to the data file's folder is
        // offered.
        ui->DataFileFolderButton->setEnabled(true);
    }
}

}  // namespace kestrum::app
