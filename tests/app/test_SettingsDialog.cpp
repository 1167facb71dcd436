// The settings dialog and the wealth-collapse dialog driven offscreen: every list writes its
// field and is shown again on reopening, the tick boxes and number edits write theirs, the
// comparison interval joins the computed ones with its warning, the collapse rule and its
// caption, the folder labels, and a choice that survives a quit and a restart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include "app/QtSettingsStore.h"
#include "app/SettingsDialog.h"
#include "SettingsFolderPerTest.h"

using namespace kestrum;
using namespace kestrum::app;

namespace {

// Drives the dialogs as a user would and then reads the settings record they share with the test.
// The fixture prepares the record, builds the dialog on it and shows it; helpers find controls by
// object name and raise the signals Qt keeps for user actions. Control changes reach the record at
// once, while a change made straight to the record is seen after the dialog is hidden and shown
// again. Callbacks stand in for message boxes, folder choice and the nested collapse dialog, so
// nothing waits for a person. The main function must set the platform and the settings folder
// before it creates the application object.
std::filesystem::path gConfigHome;  // XDG_CONFIG_HOME of the test that runs, set for each test

class SettingsDialogTest : public ::testing::Test {
protected:
    // The record gets its defaults before the dialog is built on it, and the callbacks are in
    // place before the first show, so that no real message box or nested dialog can stop the run.
    void SetUp() override {
        cs.prepareControlSet();
        applyStoredDefaults(cs);
        dialog = std::make_unique<SettingsDialog>(cs);
        dialog->messageBox = [this](const QString& text) { messages.push_back(text.toStdString()); };
        // The script is looked up through the fixture when the dialog asks for it, so a test can
        // replace collapseScript after SetUp and even between two clicks.
        dialog->runCollapseDialog = [this](WealthRecodeDialog& form) { return collapseScript(form); };
        dialog->show();
    }
    // Showing loads the controls from the record. A test that writes to cs directly calls this
    // before it looks at a control.
    void reopen() {
        dialog->hide();
        dialog->show();
    }
    // EXPECT is used because ASSERT needs a function that returns void. A wrong object name is
    // therefore reported by name before the caller uses the null pointer.
    template <class W>
    W* control(const char* name) {
        W* w = dialog->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // A user's choice of a list item: selection plus the activation only a user raises.
    void choose(const char* list, const QString& item) {
        auto* box = control<QComboBox>(list);
        // findText gives -1 for an item the list does not hold. The ASSERT leaves this helper and
        // not the calling test, which goes on to its own checks and may report further failures.
        const int index = box->findText(item);
        ASSERT_GE(index, 0) << item.toStdString();
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    QString shown(const char* list) { return control<QComboBox>(list)->currentText(); }
    // The whole text at once, as a paste over the edit's text gives it.
    void type(const char* edit, const QString& text) {
        // setText raises textChanged but not textEdited, so the second signal is raised by hand.
        // setText also skips validators, which lets text that is not a number reach the dialog's
        // own check.
        auto* e = control<QLineEdit>(edit);
        e->setText(text);
        emit e->textEdited(text);
    }

    // Declared before the dialog and so destroyed after it: the dialog works on this record for as
    // long as it lives.
    RunSettings cs;
    std::unique_ptr<SettingsDialog> dialog;
    std::vector<std::string> messages;
    // Without a script of its own a test answers the collapse dialog with false, the same answer
    // as a cancel.
    std::function<bool(WealthRecodeDialog&)> collapseScript = [](WealthRecodeDialog&) { return false; };
};

TEST_F(SettingsDialogTest, EveryListWritesItsFieldAndShowsItAgainOnReopening) {
    struct Case {
        const char* list;
        const char* item;
        // Enum and plain integer fields are both read as int, so one table can hold lists of
        // either kind.
        std::function<int(const RunSettings&)> field;
        int want;
    };
    // The rows run in order on one dialog. cbLifeTable goes through 1 and 2 before the item for 0,
    // so the 0 has to be written and cannot be left over from the start.
    const std::vector<Case> cases = {
        {"cCalcMethod", "Tools for Demographic Estimation", [](const RunSettings& c) { return int(c.directEstimationType); }, TfdeEstimation},
        {"cCalcMethod", "RHS", [](const RunSettings& c) { return int(c.directEstimationType); }, RhsEstimation},
        {"cbLifeTable", "Logit", [](const RunSettings& c) { return c.ltMatchType; }, 1},
        {"cbLifeTable", "Standard (old) life tables", [](const RunSettings& c) { return c.ltMatchType; }, 2},
        {"cbLifeTable", "UN 2011 v1.3", [](const RunSettings& c) { return c.ltMatchType; }, 0},
        {"cbNeonatal", "DHS type estimates", [](const RunSettings& c) { return int(c.neonatalType); }, DhsNeonatal},
        {"cbDataformat", "*.sav (SPSS)", [](const RunSettings& c) { return int(c.defaultDataType); }, SpssInput},
        {"cbOutputformat", "csv", [](const RunSettings& c) { return int(c.defaultSaveType); }, CsvOutput},
        {"cISO", "3 digit numerical ISO country code (M49)", [](const RunSettings& c) { return c.isoType; }, 2},
        {"qChartType", "Line", [](const RunSettings& c) { return int(c.barLine); }, LineChartLook},
        {"MatchToBox", "5q0 (U5MR)", [](const RunSettings& c) { return int(c.lagrangeMatch); }, Match5q0},
        {"Lagrangeweighttypebox", "Proportional to inverse standard error", [](const RunSettings& c) { return int(c.lagrangeWeight); }, SEWeight},
        {"RegionClassComboBox", "SDG Region 3", [](const RunSettings& c) { return int(c.regionType); }, SDGRegion3},
    };
    for (const Case& c : cases) {
        choose(c.list, c.item);
        EXPECT_EQ(c.field(cs), c.want) << c.list << " " << c.item;
        // The choice has to come back from the record, which shows that the list maps the value to
        // the item as well as the item to the value.
        reopen();
        EXPECT_EQ(shown(c.list).toStdString(), c.item) << c.list;
    }
}

TEST_F(SettingsDialogTest, ScalingAndStillBirthListsSetTheirFlagsToo) {
    struct Case { const char* item; bool log, logit; };
    // One list stands for two flags, and logit includes log. The order goes from both flags to log
    // alone to none, so the second and third rows each have to clear a flag that the row before
    // had set.
    for (const Case& c : {Case{"Logit transformed", true, true}, Case{"Log transformed", true, false},
                          Case{"Real", false, false}}) {
        choose("cbScaling", c.item);
        EXPECT_EQ(cs.logMeasures, c.log) << c.item;
        EXPECT_EQ(cs.logitMeasures, c.logit) << c.item;
        reopen();
        EXPECT_EQ(shown("cbScaling").toStdString(), c.item);
    }
    // This list also writes two fields, the kind of report and whether still births are produced
    // at all. Going back to "None" must clear the second one too.
    choose("cbStillbirth", "Summary omitting termination and miscarriage");
    EXPECT_EQ(cs.reportSB, OnlyStillbirthReportSummary);
    EXPECT_TRUE(cs.produceSB);
    choose("cbStillbirth", "None");
    EXPECT_EQ(cs.reportSB, NoStillbirthReport);
    EXPECT_FALSE(cs.produceSB);
}

TEST_F(SettingsDialogTest, LoadingShowsTheScaleOfTheFlagsAndWritesNothingElseBack) {
    // The record is changed while the dialog is hidden, so the next show has to load a state that
    // no control has produced.
    dialog->hide();
    cs.logMeasures = true;
    cs.logitMeasures = false;
    cs.isWealthRecoded = true;
    cs.recodeWealth = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
    cs.maxErrors = 17;
    bool collapseOpened = false;
    // The assignment is also the return value: if the dialog were opened, the script would note it
    // and answer Ok, and the tick box would take that as a user's choice.
    collapseScript = [&](WealthRecodeDialog&) { return collapseOpened = true; };
    // This copy is taken before the show, so anything that loading writes back from half-filled
    // controls would differ from it.
    const RunSettings before = cs;
    dialog->show();
    EXPECT_EQ(shown("cbScaling").toStdString(), "Log transformed");
    // Showing a dialog must not pop up another one on its own.
    EXPECT_FALSE(collapseOpened);
    // Loading has to tick this box for a record that collapses. The same box opens the collapse
    // dialog when a user ticks it, which is why the two cases need telling apart.
    EXPECT_TRUE(control<QCheckBox>("cCollapseWealth")->isChecked());
    EXPECT_EQ(control<QCheckBox>("cCollapseWealth")->text().toStdString(),
              "Collapse wealth categories: 1=1,2 2=3,4 3=5,6 4=7,8 5=9,10");
    EXPECT_EQ(control<QLineEdit>("meMaxErrors")->text().toStdString(), "17");
    EXPECT_EQ(cs.recodeWealth, before.recodeWealth);
    EXPECT_EQ(cs.printFormats, before.printFormats);
}

TEST_F(SettingsDialogTest, TickBoxesAndOutputBoxesWriteTheirFields) {
    struct Case { const char* box; std::function<bool(const RunSettings&)> field; };
    const std::vector<Case> cases = {
        {"cIncludeFirstYear", [](const RunSettings& c) { return c.includeFirstYear; }},
        {"cRunandSave", [](const RunSettings& c) { return c.runAtOpen; }},
        {"cDeleteCases", [](const RunSettings& c) { return c.deleteBad; }},
        {"cMultiple", [](const RunSettings& c) { return c.multisheet; }},
        {"IGMECheckBox", [](const RunSettings& c) { return c.showIgme; }},
        {"LoessCB", [](const RunSettings& c) { return c.qcSRLoess; }},
        {"cPresentation", [](const RunSettings& c) { return c.printFormats.has(PresentationSheets); }},
        {"cRcodebox", [](const RunSettings& c) { return c.printFormats.has(LagrangeRScript); }},
        {"cDocument", [](const RunSettings& c) { return c.printFormats.has(DocumentationSheets); }},
    };
    // Two clicks test both directions without knowing the default: the first must give the
    // opposite of the starting value and the second must bring it back.
    for (const Case& c : cases) {
        auto* box = control<QCheckBox>(c.box);
        const bool was = c.field(cs);
        box->click();
        EXPECT_EQ(c.field(cs), !was) << c.box;
        box->click();
        EXPECT_EQ(c.field(cs), was) << c.box;
    }
    // The other output kinds stay as they were when one box changes.
    const bool raw = cs.printFormats.has(RawSheets);
    control<QCheckBox>("cCEBCS")->click();
    EXPECT_EQ(cs.printFormats.has(RawSheets), raw);
}

// The dialog accepts what a load of the stored value accepts: a number the dialog takes and the
// next start refuses would be lost, one the dialog refuses and a load takes cannot be chosen.
TEST_F(SettingsDialogTest, NumberControlsAcceptTheRangesOfTheirStoredSettings) {
    const struct {
        const char* edit;
        const char* storedAs;
        // A pointer to member lets one loop check the same field that the edit writes, with the
        // limits read from the stored setting of the other name.
        int RunSettings::*field;
    } edits[] = {
        {"eMaxOptimal", "DefaultPeriod", &RunSettings::defaultPeriod},
        {"eWealthValues", "WealthGroups", &RunSettings::numCreatedWealthGroups},
        {"meMaxErrors", "MaxMissing", &RunSettings::maxErrors},
        {"meMaxWarnings", "MaxNumWarnings", &RunSettings::maxWarnings},
        {"meMaxDisplayedinLog", "MaxNumDisplayed", &RunSettings::maxDisplayedinLog},
        {"MaxIMREdit", "MaxIMR", &RunSettings::maxIMR},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.edit);
        const StoredSetting& stored = storedSetting(e.storedAs);
        // Each refused number follows an accepted one, so a refusal shows as an unchanged field.
        // For MaxIMR, with a range of 50 to 500, the steps are 50, 49, 500 and 501, and the field
        // reads 50, 50, 500 and 500.
        type(e.edit, QString::number(stored.lowest));
        EXPECT_EQ(cs.*e.field, stored.lowest);
        type(e.edit, QString::number(stored.lowest - 1));
        EXPECT_EQ(cs.*e.field, stored.lowest);
        type(e.edit, QString::number(stored.highest));
        EXPECT_EQ(cs.*e.field, stored.highest);
        type(e.edit, QString::number(stored.highest + 1));
        EXPECT_EQ(cs.*e.field, stored.highest);
    }
    const StoredSetting& runmean = storedSetting("SRRunmean");
    // A spin box holds its value within its own limits, so the limits themselves are compared and
    // no number outside them is tried.
    EXPECT_EQ(control<QSpinBox>("RunningMeanEdit")->minimum(), runmean.lowest);
    EXPECT_EQ(control<QSpinBox>("RunningMeanEdit")->maximum(), runmean.highest);
    const StoredSetting& degree = storedSetting("SRLoessDegree");
    EXPECT_EQ(control<QSpinBox>("LoessDegreeEdit")->minimum(), degree.lowest);
    EXPECT_EQ(control<QSpinBox>("LoessDegreeEdit")->maximum(), degree.highest);
    const StoredSetting& span = storedSetting("SRLoessAlpha");
    // The smoothing span is stored in hundredths and edited as a fraction, 0.29 against 29.
    // Rounding is needed because such a product can fall just below the whole number, and cutting
    // it off would give 28.
    EXPECT_EQ(std::lround(control<QDoubleSpinBox>("LoessAlphaEdit")->minimum() * 100), span.lowest);
    EXPECT_EQ(std::lround(control<QDoubleSpinBox>("LoessAlphaEdit")->maximum() * 100), span.highest);
    // An unknown name throws, so a misspelt row in the table above stops the test and cannot pass
    // against the limits of some other setting.
    EXPECT_THROW(storedSetting("NoSuchSetting"), std::out_of_range);
}

TEST_F(SettingsDialogTest, NumberEditsTakeOnlyWholeNumbersInTheirRange) {
    cs.maxErrors = 5;
    reopen();
    struct Case { const char* text; int want; };
    // The first text sets 250 and the next three must leave it: empty, mixed with a letter, and
    // one above the limit of 2000. The last row shows that 0 is a number of its own and is not
    // treated as empty.
    for (const Case& c : {Case{" 250 ", 250}, Case{"", 250}, Case{"12a", 250}, Case{"2001", 250}, Case{"0", 0}}) {
        type("meMaxErrors", c.text);
        EXPECT_EQ(cs.maxErrors, c.want) << "\"" << c.text << "\"";
    }
    type("eMaxOptimal", "1");
    // The start value is not fixed here, so the check is just that 1, which lies below the lowest
    // allowed 2, was not taken.
    EXPECT_NE(cs.defaultPeriod, 1);
    type("eMaxOptimal", "7");
    EXPECT_EQ(cs.defaultPeriod, 7);

    auto* autoImr = control<QCheckBox>("AutoMAXIMRCheckbox");
    // The box is brought to the ticked state first, so the test does not depend on the default.
    if (!autoImr->isChecked()) autoImr->click();
    EXPECT_FALSE(control<QLineEdit>("MaxIMREdit")->isEnabled());
    // No textEdited follows this setText, so the dialog has not been told of the 320. It has to
    // read the edit itself when the box is unticked.
    control<QLineEdit>("MaxIMREdit")->setText("320");
    autoImr->click();  // unticked: the edit is enabled and its number taken
    EXPECT_FALSE(cs.maxIMRAutomatic);
    EXPECT_TRUE(control<QLineEdit>("MaxIMREdit")->isEnabled());
    EXPECT_EQ(cs.maxIMR, 320);

    // Spin boxes raise valueChanged for values set in code as well, so no signal has to be raised
    // by hand.
    control<QSpinBox>("RunningMeanEdit")->setValue(9);
    control<QDoubleSpinBox>("LoessAlphaEdit")->setValue(0.85);
    EXPECT_EQ(cs.qcSRRunmean, 9);
    EXPECT_DOUBLE_EQ(cs.qcSRLoessAlpha, 0.85);
    control<QRadioButton>("qSRPlotRadio_1")->click();
    EXPECT_EQ(cs.srPlotAxis, LogAxis);
}

TEST_F(SettingsDialogTest, AComparisonIntervalNotComputedIsAddedWithAWarning) {
    // With 5 as the one computed interval, 1 and 10 both have to be added, while 5 needs nothing.
    cs.periods = PeriodSettings{5};
    choose("qDefIntervalCombo", "1 year");
    EXPECT_EQ(cs.qcInterval, 1);
    // The missing interval joins the set and does not replace it: 5 is still computed.
    EXPECT_TRUE(cs.periods.has(1) && cs.periods.has(5));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Warning: 1 year intervals were not set to be computed, setting has been changed");
    choose("qDefIntervalCombo", "5 years");  // already computed: no message
    choose("qDefIntervalCombo", "10 years");
    EXPECT_EQ(cs.qcInterval, 10);
    EXPECT_TRUE(cs.periods.has(10));
    // Three choices give two messages, one for 1 year and one for 10 years. The choice of 5 years
    // in between stays silent.
    EXPECT_EQ(messages.size(), 2u);
    reopen();
    EXPECT_EQ(shown("qDefIntervalCombo").toStdString(), "10 years");
}

TEST_F(SettingsDialogTest, UntickingTheRegionMarkDisablesTheRegionList) {
    auto* mark = control<QCheckBox>("ShowRegionCheckBox");
    // Ticked first if needed, so the click below is sure to be an untick.
    if (!mark->isChecked()) mark->click();
    EXPECT_TRUE(control<QComboBox>("RegionClassComboBox")->isEnabled());
    mark->click();
    EXPECT_FALSE(cs.markRegion);
    EXPECT_FALSE(control<QComboBox>("RegionClassComboBox")->isEnabled());
}

TEST_F(SettingsDialogTest, CollapseOkTakesTheRecodeCellsAndCancelKeepsThem) {
    // Every group starts as itself. After the reopen the grid shows these numbers, and the cells
    // the script checks are known.
    cs.isWealthRecoded = false;
    cs.recodeWealth = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    reopen();
    // The script runs inside the click on the box below, on a form that the settings dialog has
    // already filled. Column 0 holds the group and column 1 its recode, so row 3 is group 4.
    collapseScript = [](WealthRecodeDialog& form) {
        auto* recode = form.findChild<QTableWidget*>("RecodeGrid");
        auto* labels = form.findChild<QTableWidget*>("LabelGrid");
        EXPECT_EQ(recode->item(3, 0)->text().toStdString(), "4");
        EXPECT_EQ(recode->item(3, 1)->text().toStdString(), "4");
        const char* values[10] = {"1", "1", "2", "2", "3", "3", "4", "4", "5", ""};
        for (int r = 0; r < 10; ++r) recode->item(r, 1)->setText(values[r]);
        labels->item(0, 1)->setText("Poorest two");
        form.findChild<QPushButton*>("OkButton")->click();
        // The result stands in for the return value of a real run of the dialog: Ok must have
        // closed the form as accepted.
        return form.result() == QDialog::Accepted;
    };
    auto* box = control<QCheckBox>("cCollapseWealth");
    box->click();
    EXPECT_TRUE(cs.isWealthRecoded);
    // The empty cell gives group 10 its own number.
    const std::array<std::int16_t, 10> want = {1, 1, 2, 2, 3, 3, 4, 4, 5, 10};
    EXPECT_EQ(cs.recodeWealth, want);
    EXPECT_EQ(cs.wealthLabels[0], "Poorest two");
    // The caption lists each new group with the old groups it takes. Group 9 alone goes to 5, and
    // group 10 stays by itself at the end.
    EXPECT_EQ(box->text().toStdString(), "Collapse wealth categories: 1=1,2 2=3,4 3=5,6 4=7,8 5=9 10=10");

    box->click();  // unticked: collapsing off, recode kept for later
    EXPECT_FALSE(cs.isWealthRecoded);
    EXPECT_EQ(box->text().toStdString(), "Collapse wealth categories: No");
    // The fixture's callback reads collapseScript at the time of the click, so this second script
    // is used from here on.
    collapseScript = [](WealthRecodeDialog& form) {
        form.findChild<QTableWidget*>("RecodeGrid")->item(0, 1)->setText("7");
        form.findChild<QPushButton*>("CancelButton")->click();
        return form.result() == QDialog::Accepted;
    };
    box->click();
    // Cancel leaves collapsing as it was before the box was ticked.
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(cs.isWealthRecoded);
    // The script had put 7 in the first cell. Group 1 still has its earlier 1, so the cells are
    // taken over on Ok and not while they are edited.
    EXPECT_EQ(cs.recodeWealth, want);
    EXPECT_EQ(box->text().toStdString(), "Collapse wealth categories: No");
}

// The built-in recode keeps five groups and marks the other five 0, "not used": Ok on the
// dialog as it opens must take it.
TEST_F(SettingsDialogTest, CollapseOkTakesTheBuiltInRecodeWithItsUnusedGroups) {
    // Both ASSERTs guard the premise: if the defaults changed, the rest would no longer test a
    // recode with unused groups.
    ASSERT_FALSE(cs.isWealthRecoded);
    const std::array<std::int16_t, 10> builtIn = {1, 2, 3, 4, 5, 0, 0, 0, 0, 0};
    ASSERT_EQ(cs.recodeWealth, builtIn);
    std::vector<std::string> refusals;
    collapseScript = [&](WealthRecodeDialog& form) {
        // The form has a message callback of its own, apart from that of the settings dialog. It
        // is set inside the script because the form does not exist before the click.
        form.messageBox = [&](const QString& text) { refusals.push_back(text.toStdString()); };
        EXPECT_EQ(form.findChild<QTableWidget*>("RecodeGrid")->item(5, 1)->text().toStdString(), "0");
        form.findChild<QPushButton*>("OkButton")->click();
        return form.result() == QDialog::Accepted;
    };
    auto* box = control<QCheckBox>("cCollapseWealth");
    box->click();
    // The text after the check is evaluated on failure alone, so front() is never called on an
    // empty list.
    EXPECT_TRUE(refusals.empty()) << refusals.front();
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(cs.isWealthRecoded);
    EXPECT_EQ(cs.recodeWealth, builtIn);
    EXPECT_EQ(box->text().toStdString(), "Collapse wealth categories: 1=1 2=2 3=3 4=4 5=5");
}

TEST_F(SettingsDialogTest, CollapseRefusesAGroupBeyondTen) {
    // The form is used without the settings dialog, so the refusal and the state of the form
    // between two clicks on Ok can be seen directly.
    WealthRecodeDialog form;
    std::vector<std::string> refusals;
    form.messageBox = [&](const QString& text) { refusals.push_back(text.toStdString()); };
    form.load({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {});
    form.show();
    // Row 2 is group 3, the number the message must give. Its rows count from 0 and the groups
    // from 1.
    form.findChild<QTableWidget*>("RecodeGrid")->item(2, 1)->setText("12");
    form.findChild<QPushButton*>("OkButton")->click();
    // A refusal leaves the form open, so the user can correct the cell. The same form is then
    // accepted on the second Ok.
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0], "The recode of group 3 must be a whole number from 0 to 10");
    form.findChild<QTableWidget*>("RecodeGrid")->item(2, 1)->setText("abc");  // not a number: its own group
    form.findChild<QPushButton*>("OkButton")->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.recode()[2], 3);
}

// The caption depends on its two arguments alone, so it is tested without a dialog.
TEST(WealthCollapseCaption, SummarisesTheRecode) {
    struct Case { std::array<std::int16_t, 10> recode; const char* want; };
    const Case cases[] = {
        {{1, 1, 2, 2, 3, 3, 4, 4, 5, 5}, "1=1,2 2=3,4 3=5,6 4=7,8 5=9,10"},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "1=1 2=2 3=3 4=4 5=5 6=6 7=7 8=8 9=9 10=10"},
        {{1, 1, 1, 2, 2, 0, 0, 0, 0, 0}, "1=1,2,3 2=4,5"},  // groups recoded to 0 are left out
    };
    for (const Case& c : cases)
        EXPECT_EQ(wealthCollapseCaption(true, c.recode), std::string("Collapse wealth categories: ") + c.want);
    // When collapsing is off the recode is ignored, even one that does merge groups.
    EXPECT_EQ(wealthCollapseCaption(false, cases[0].recode), "Collapse wealth categories: No");
}

TEST_F(SettingsDialogTest, FolderButtonsSetTheFolderAndItsLabel) {
    cs.saveFolder.clear();
    cs.dataFolder.clear();
    reopen();
    // No output folder saves beside the data file: the label says so, not "Current".
    EXPECT_EQ(control<QLabel>("OutputFolderLabel")->text().toStdString(), "Output folder: the data file's folder");
    EXPECT_FALSE(control<QPushButton>("DataFileFolderButton")->isEnabled());
    EXPECT_EQ(control<QLabel>("DataFolderLabel")->text().toStdString(), "");
    std::vector<std::string> captions;
    // The callback refers to this variable and reads it at each click, so changing it changes the
    // next answer. An empty optional is a cancelled choice.
    std::optional<QString> answer = QString("/data/surveys");
    dialog->chooseFolder = [&](const QString& caption, const QString&) {
        captions.push_back(caption.toStdString());
        return answer;
    };
    control<QPushButton>("DataFolderButton")->click();
    EXPECT_EQ(cs.dataFolder, "/data/surveys");
    EXPECT_EQ(control<QLabel>("DataFolderLabel")->text().toStdString(), "Data folder: /data/surveys");
    answer.reset();  // cancelled: nothing changes
    control<QPushButton>("OutputFolderButton")->click();
    EXPECT_EQ(cs.saveFolder, "");
    // Both captions are there, so the second button did ask and the unchanged folder comes from
    // the cancel.
    EXPECT_EQ(captions, (std::vector<std::string>{"Choose folder for data", "Choose folder for saving files"}));
}

TEST_F(SettingsDialogTest, TheOutputFolderCanGoBackToTheDataFilesFolder) {
    // Once a folder was chosen, nothing led back to saving beside the data file.
    cs.saveFolder.clear();
    reopen();
    dialog->chooseFolder = [](const QString&, const QString&) { return std::optional<QString>("/data/results"); };
    control<QPushButton>("OutputFolderButton")->click();
    EXPECT_EQ(cs.saveFolder, "/data/results");
    // A folder just chosen is announced as "Save folder", whereas the same folder loaded from the
    // record is shown as "Output folder", as the check after the reopen below expects.
    EXPECT_EQ(control<QLabel>("OutputFolderLabel")->text().toStdString(), "Save folder: /data/results");
    auto* back = control<QPushButton>("DataFileFolderButton");
    // ASSERT because a click on a disabled button does nothing, and the checks after it would then
    // fail for the wrong reason.
    ASSERT_TRUE(back->isEnabled());
    back->click();
    EXPECT_EQ(cs.saveFolder, "");
    EXPECT_EQ(control<QLabel>("OutputFolderLabel")->text().toStdString(), "Output folder: the data file's folder");
    EXPECT_FALSE(back->isEnabled());
    cs.saveFolder = "/data/results";
    reopen();
    EXPECT_EQ(control<QLabel>("OutputFolderLabel")->text().toStdString(), "Output folder: /data/results");
    EXPECT_TRUE(back->isEnabled());
}

TEST_F(SettingsDialogTest, CloseIsTheDefaultButtonAndEscapeClosesTheDialog) {
    auto* close = control<QPushButton>("CloseButton");
    EXPECT_TRUE(close->isDefault());
    // In a QDialog a push button is autoDefault unless told otherwise and would take over Enter
    // when it has the focus. The window test leaves out buttons that belong to another window
    // below this dialog.
    for (QPushButton* other : dialog->findChildren<QPushButton*>())
        if (other != close && other->window() == dialog.get()) {
            EXPECT_FALSE(other->autoDefault()) << other->objectName().toStdString();
        }
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());

    WealthRecodeDialog collapse;
    collapse.show();
    EXPECT_TRUE(collapse.findChild<QPushButton*>("OkButton")->isDefault());
    QTest::keyClick(&collapse, Qt::Key_Escape);
    EXPECT_EQ(collapse.result(), QDialog::Rejected);
    EXPECT_FALSE(collapse.isVisible());
}

TEST_F(SettingsDialogTest, AStillBirthChoiceSurvivesAQuitAndARestart) {
    choose("cbStillbirth", "Summary omitting termination and miscarriage");
    choose("cCalcMethod", "Tools for Demographic Estimation");
    // The store works in this test's own settings folder, so what is saved here can be read back
    // without touching other tests.
    QtSettingsStore store;
    store.saveSettings(cs);

    // A new record stands for the restarted program. Nothing but the store can carry the two
    // choices over to it.
    RunSettings restarted;
    restarted.prepareControlSet();
    store.loadSettings(restarted);
    EXPECT_EQ(restarted.reportSB, OnlyStillbirthReportSummary);
    EXPECT_TRUE(restarted.produceSB);
    EXPECT_EQ(restarted.directEstimationType, TfdeEstimation);
    // A second dialog on the loaded record checks the last step: the stored number must select the
    // right item again.
    SettingsDialog again(restarted);
    again.show();
    EXPECT_EQ(again.findChild<QComboBox*>("cbStillbirth")->currentText().toStdString(),
              "Summary omitting termination and miscarriage");
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Qt reads the platform name when the application object is created, so it must be set before
    // that. A platform given from outside is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The settings of this program go to a folder of its own, never the user's.
    char templ[] = "/tmp/kestrum-settingsdialog-XXXXXX";
    // mkdtemp fills in the X characters in place and returns the same array, which therefore has
    // to be writable and outlive root.
    const char* root = mkdtemp(templ);
    if (!root) return 1;
    // Must come before QApplication and any QSettings, as Qt settles the user's configuration
    // folder once and would keep the old one.
    kestrum::testing::giveEachTestItsOwnSettings(root, gConfigHome);
    QApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    std::filesystem::remove_all(root);
    return status;
}
