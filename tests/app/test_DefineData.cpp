// The "Define data" dialog and the value-label viewer driven offscreen: the starting placement
// of a DHS-style file, the refusals and analysis kinds of OK, double-click and drop placement,
// the clear buttons, and what the viewer shows.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "app/DefineDataDialog.h"

using namespace kestrum;
using namespace kestrum::app;

namespace {

FileVariable var(const std::string& name, std::vector<std::pair<int, std::string>> labels = {},
                     bool isString = false) {
    return FileVariable(name, name + " label", isString, 0, 0, 0, 0, labels);
}

// The variables of a DHS birth recode, lower-case as the CSV extracts have them, with others around.
std::vector<FileVariable> dhsVariables(int aliveLabels = 2) {
    std::vector<std::pair<int, std::string>> alive = {{0, "no"}, {1, "yes"}, {9, "missing"}};
    alive.resize(static_cast<std::size_t>(aliveLabels));
    return {var("caseid", {}, true), var("v005"), var("v008"), var("v012"), var("v021"), var("v022"),
            var("b3"),  var("b4", {{1, "male"}, {2, "female"}}), var("b5", alive), var("b7"), var("v190")};
}

class DefineDataDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dialog.messageBox = [this](const QString& text) { messages.push_back(text.toStdString()); };
    }
    void open(const std::vector<FileVariable>& variables, const std::string& file = "survey.csv") {
        dialog.prepare(file, variables, cs);
        dialog.show();
    }
    void setSlots(const std::vector<std::pair<int, std::string>>& roles) {
        for (int i = 0; i < NumVariableRoles; ++i) dialog.slotEdit(i)->clear();
        for (const auto& [role, name] : roles) dialog.slotEdit(role - 1)->setText(QString::fromStdString(name));
    }
    std::string slot(int role) const { return dialog.slotEdit(role - 1)->text().toStdString(); }
    void pressOK() { dialog.findChild<QPushButton*>("OKButton")->click(); }

    RunSettings cs;
    DefineDataDialog dialog;
    std::vector<std::string> messages;
};

TEST_F(DefineDataDialogTest, HelpOpensTheSectionOnTheRolesAndLeavesTheDialogOpen) {
    open(dhsVariables());
    std::vector<QString> opened;
    dialog.showHelp = [&opened](const QString& section) { opened.push_back(section); };
    dialog.findChild<QPushButton*>("HelpButton")->click();
    EXPECT_EQ(opened, std::vector<QString>{"define-data"});
    EXPECT_EQ(dialog.result(), 0);  // neither accepted nor cancelled
    EXPECT_EQ(slot(1), "v005");
}

TEST_F(DefineDataDialogTest, DhsRecodeNamesArePlacedOnOpenAndGiveAFullBirthHistory) {
    open(dhsVariables());
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "v005"}, {2, "v022"}, {3, "v021"}, {4, "v008"}, {5, "b3"}, {6, "b5"}, {7, "b7"}, {15, "b4"}};
    for (const auto& [role, name] : expected) EXPECT_EQ(slot(role), name) << "role " << role;
    for (int role : {8, 9, 10, 11, 12, 13, 14}) EXPECT_EQ(slot(role), "") << "role " << role;
    EXPECT_EQ(dialog.slotEdit(14)->toolTip().toStdString(), " 1 male 2 female");

    cs.cebsisGenderLess = TotalInGirls;
    pressOK();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.definedAnalysis(), FBH);
    EXPECT_EQ(cs.cebsisGenderLess, TotalInGirls);  // a full birth history leaves the sex handling
    const RoleColumns want = {1, 5, 4, 2, 6, 8, 9, NotMapped, NotMapped, NotMapped,
                                  NotMapped, NotMapped, NotMapped, NotMapped, 7};
    EXPECT_EQ(cs.varTranslation, want);
    EXPECT_EQ(cs.subGroupIndex, 7);
    EXPECT_EQ(cs.subGroupVarName, "b4");
    EXPECT_EQ(cs.subGroupVarLabel, "b4 label");
    EXPECT_EQ(cs.calculationType, SimpleCalculation);
}

// A text file's variables have no labels. The list of variables says so; the factor chosen
// takes its name as its label, so that no placeholder reaches the results.
TEST_F(DefineDataDialogTest, OnlyTheListSaysALabelIsMissing) {
    std::vector<FileVariable> variables = dhsVariables();
    for (FileVariable& v : variables) v.varLabel.clear();
    variables[5].varLabel = "Stratum";
    open(variables);
    auto* list = dialog.findChild<QTableWidget*>("SPSSVariableGrid");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rowCount(), static_cast<int>(variables.size()));
    EXPECT_EQ(list->item(1, 1)->text().toStdString(), "Variable label is missing");
    EXPECT_EQ(list->item(5, 1)->text().toStdString(), "Stratum");
    pressOK();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(cs.subGroupVarName, "b4");
    EXPECT_EQ(cs.subGroupVarLabel, "b4");
}

TEST_F(DefineDataDialogTest, AnSpssStatusWithMoreThanTwoLabelsEmptiesTheFactor) {
    struct Case { const char* file; int aliveLabels; const char* factor; };
    for (const Case& c : {Case{"a.SAV", 3, ""}, Case{"a.sav", 2, "b4"}, Case{"a.csv", 3, "b4"}}) {
        open(dhsVariables(c.aliveLabels), c.file);
        EXPECT_EQ(slot(15), c.factor) << c.file << " " << c.aliveLabels;
        EXPECT_EQ(slot(6), "b5");
    }
}

TEST_F(DefineDataDialogTest, OkRefusesInsufficientRolesAndNamesTheAnalysisOtherwise) {
    std::vector<FileVariable> vars;
    for (int i = 1; i <= NumVariableRoles; ++i) vars.push_back(var("X" + std::to_string(i)));
    struct Case {
        std::vector<int> roles;
        std::optional<AnalysisKind> analysis;
        TotalOrGender genderless;
        const char* missing = "";  // the roles a refusal names
    };
    const Case cases[] = {
        {{1, 2, 3, 5, 6, 7}, std::nullopt, BothSexes, "Date of interview"},
        {{2, 3, 4, 5, 6, 7}, std::nullopt, BothSexes, "Weight"},
        {{1, 2, 3, 4, 5, 6}, std::nullopt, BothSexes, "Age at death"},
        {{1, 2, 3, 4, 9, 11, 14}, std::nullopt, BothSexes, "Dead girls; Boys ever born"},  // dead boys, girls born
        {{1, 2, 3, 4, 11, 12, 13, 14}, std::nullopt, BothSexes, "Age of Woman or Time since first birth"},
        {{1, 2, 3, 4, 9, 13}, std::nullopt, BothSexes, "Dead boys"},  // a total born without its dead
        {{3, 4, 10, 14}, std::nullopt, BothSexes, "Weight; Stratum; Dead girls"},
        {{1, 2, 3, 4, 5, 6, 7}, FBH, TotalInGirls},                   // sex handling unchanged
        {{1, 2, 3, 4, 5, 6, 7, 9, 11, 12, 13, 14}, FBH, TotalInGirls},
        {{1, 2, 3, 4, 9, 11, 13}, AOW, TotalInBoys},
        {{1, 2, 3, 4, 9, 11, 12, 13, 14}, AOW, BothSexes},
        {{1, 2, 3, 4, 10, 12, 14}, TSFB, TotalInGirls},
        {{1, 2, 3, 4, 10, 11, 12, 13, 14}, TSFB, BothSexes},
    };
    for (const Case& c : cases) {
        open(vars);
        std::vector<std::pair<int, std::string>> roles;
        for (int r : c.roles) roles.push_back({r, "X" + std::to_string(r)});
        setSlots(roles);
        messages.clear();
        cs.cebsisGenderLess = TotalInGirls;
        dialog.setResult(-1);
        pressOK();
        std::string label;
        for (int r : c.roles) label += std::to_string(r) + " ";
        if (!c.analysis) {
            ASSERT_EQ(messages.size(), 1u) << label;
            EXPECT_EQ(messages[0], std::string("Please supply sample variables and sufficient analysis variables"
                                               "\n\nMissing: ") + c.missing);
            EXPECT_TRUE(dialog.isVisible()) << label;
            for (int r : c.roles) EXPECT_EQ(slot(r), "X" + std::to_string(r)) << label;  // left as the user had it
        } else {
            EXPECT_TRUE(messages.empty()) << label;
            EXPECT_EQ(dialog.result(), QDialog::Accepted) << label;
            EXPECT_EQ(dialog.definedAnalysis(), *c.analysis) << label;
            EXPECT_EQ(cs.cebsisGenderLess, c.genderless) << label;
        }
    }
}

// A refusal with no analysis role at all names both kinds of data.
TEST(DefineDataRules, ARefusalWithoutAnalysisRolesNamesBothKinds) {
    RoleColumns trans;
    trans.fill(NotMapped);
    for (int role : {0, 1, 2, 3}) trans[static_cast<std::size_t>(role)] = role;
    const std::string text = insufficientRolesMessage(trans);
    EXPECT_NE(text.find("Missing: Date of Birth, Child is alive and Age at death for a full birth history, or Age of "
                        "Woman (or Time since first birth)"),
              std::string::npos)
        << text;
}

// The columns of a DHS women's recode, as the model CSV has them: the age group as words with
// its codes beside it, the total born, the dead and the living by sex, no born by sex.
std::vector<FileVariable> womenRecode() {
    std::vector<FileVariable> vars = {var("caseid", {}, true), var("v005"), var("v008"), var("v012"),
                                      var("v013", {}, true), var("v021"), var("v022"), var("v201"),
                                      var("v202"), var("v203"), var("v206"), var("v207"), var("v013_code")};
    for (FileVariable& v : vars) v.holdsNumbers = !v.isString;
    return vars;
}

TEST(DefineDataRules, WomensRecodeNamesArePlacedOnlyWhereNoOtherColumnServes) {
    const auto with = [](std::vector<FileVariable> vars, std::initializer_list<const char*> more) {
        for (const char* name : more) {
            vars.push_back(var(name));
            vars.back().holdsNumbers = true;
        }
        return vars;
    };
    struct Case {
        const char* label;
        std::vector<FileVariable> vars;
        const char* age;   // role 9
        const char* born;  // role 13
    } cases[] = {
        {"women's recode", womenRecode(), "v013_code", "v201"},
        // The births recode carries the mothers' v013 and v201: they stay off a birth history.
        {"births recode", with(womenRecode(), {"b3", "b5", "b7"}), "", ""},
        {"born by sex given", with(womenRecode(), {"BOYSBORN"}), "v013_code", "BOYSBORN"},
        {"girls born given", with(womenRecode(), {"GIRLSBORN"}), "v013_code", ""},
        {"duration given", with(womenRecode(), {"TSFB"}), "", "v201"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const RoleSlots placed = initialSlots("zzir62fl_sbh.csv", c.vars);
        EXPECT_EQ(placed[8], c.age);
        EXPECT_EQ(placed[12], c.born);
        // v206 and v207 are the dead of each sex, not the total dead that a total born needs.
        EXPECT_EQ(placed[10], "");
        EXPECT_EQ(placed[11], "");
    }
}

// The women's recode in the dialog: proposed roles, the way totals are given, and a refusal
// that names what is still missing; with the total dead added, OK gives summary data with the
// totals in the boys' roles.
TEST_F(DefineDataDialogTest, TheWomensRecodeIsProposedAndItsRefusalNamesTheMissingRole) {
    std::vector<FileVariable> vars = womenRecode();
    vars.push_back(var("totaldead"));
    vars.back().holdsNumbers = true;
    open(vars, "zzir62fl_sbh.csv");
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "v005"}, {2, "v022"}, {3, "v021"}, {4, "v008"}, {9, "v013_code"}, {13, "v201"}};
    for (const auto& [role, name] : expected) EXPECT_EQ(slot(role), name) << "role " << role;
    auto* hint = dialog.findChild<QLabel*>("TotalsHintLabel");
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_NE(hint->text().indexOf("\"Boys ever born\" and \"Dead boys\""), -1) << hint->text().toStdString();

    pressOK();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Please supply sample variables and sufficient analysis variables\n\nMissing: Dead boys");
    EXPECT_TRUE(dialog.isVisible());

    // The dead of one sex beside a total born would be taken as the total: OK asks first.
    std::vector<std::string> questions;
    dialog.questionBox = [&questions](const QString& text) {
        questions.push_back(text.toStdString());
        return false;
    };
    setSlots({{1, "v005"}, {2, "v022"}, {3, "v021"}, {4, "v008"}, {9, "v013_code"}, {11, "v206"}, {12, "v207"}, {13, "v201"}});
    pressOK();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("Dead girls: v207"), std::string::npos) << questions[0];
    EXPECT_TRUE(dialog.isVisible());

    dialog.slotEdit(10)->setText("totaldead");
    dialog.slotEdit(11)->clear();
    questions.clear();
    pressOK();
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.definedAnalysis(), AOW);
    EXPECT_EQ(cs.cebsisGenderLess, TotalInBoys);
}

TEST_F(DefineDataDialogTest, ADoubleClickFillsTheRoleTheUserSelected) {
    open(womenRecode());
    const auto focus = [](QWidget* target, Qt::FocusReason reason) {
        QFocusEvent in(QEvent::FocusIn, reason);
        QApplication::sendEvent(target, &in);
    };
    // The focus a showing gives an edit selects nothing: the role after the last filled one
    // (Boys ever born) takes the variable.
    focus(dialog.slotEdit(0), Qt::ActiveWindowFocusReason);
    dialog.placeByDoubleClick(10);  // v206
    EXPECT_EQ(slot(14), "v206");
    EXPECT_EQ(slot(1), "v005");
    dialog.slotEdit(13)->clear();

    struct Case { Qt::FocusReason reason; int role; int row; const char* name; } cases[] = {
        {Qt::MouseFocusReason, 11, 10, "v206"},
        {Qt::TabFocusReason, 12, 11, "v207"},
        {Qt::MouseFocusReason, 1, 3, "v012"},  // a filled role is replaced
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        focus(dialog.slotEdit(c.role - 1), c.reason);
        dialog.variableGrid()->setFocus();
        dialog.placeByDoubleClick(c.row);
        EXPECT_EQ(slot(c.role), c.name);
    }
    // The next showing starts without a selection: the role after Boys ever born again.
    open(womenRecode());
    dialog.placeByDoubleClick(11);
    EXPECT_EQ(slot(14), "v207");
    EXPECT_EQ(slot(1), "v005");
}

TEST_F(DefineDataDialogTest, RememberedRolesReplaceThePlacementWhileTheirNamesExist) {
    RoleVariableNames remembered;
    remembered[0] = "v005";
    remembered[8] = "v012";
    open(womenRecode());
    EXPECT_EQ(slot(9), "v013_code");
    dialog.prepare("zzir62fl_sbh.csv", womenRecode(), cs, remembered);
    EXPECT_EQ(slot(1), "v005");
    EXPECT_EQ(slot(9), "v012");
    EXPECT_EQ(slot(2), "");  // a role left empty stays empty
    remembered[10] = "gone";  // a name the file no longer has: the placement of the file
    dialog.prepare("zzir62fl_sbh.csv", womenRecode(), cs, remembered);
    EXPECT_EQ(slot(9), "v013_code");
    EXPECT_EQ(slot(2), "v022");
}

// A birth recode exported with its labels as words and the codes beside them, as the model
// births CSV has b5 ("yes"/"no") and b5_code: what the initial pass of a text file finds.
std::vector<FileVariable> labelledExport() {
    std::vector<FileVariable> vars = {var("v005"), var("v008"), var("v021"), var("v022"), var("b3"),
                                          var("b4", {}, true), var("b5", {}, true), var("b7"), var("b9"),
                                          var("b4_code"), var("b5_code")};
    for (FileVariable& v : vars) v.holdsNumbers = !v.isString && v.varName != "b9";
    return vars;
}

TEST_F(DefineDataDialogTest, CodesTakeTheRolesOfTheirWordsAndOkWarnsOfColumnsNoCaseCanUse) {
    std::vector<std::string> questions;
    bool answer = false;
    dialog.questionBox = [&](const QString& text) {
        questions.push_back(text.toStdString());
        return answer;
    };
    open(labelledExport());
    EXPECT_EQ(slot(6), "b5_code");
    EXPECT_EQ(slot(15), "b4_code");
    pressOK();
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(cs.varTranslation[roleAlive], 10);

    // The words put back by hand, and a blank column for age at death: OK asks first, and a
    // "no" keeps the dialog open as the user left it.
    open(labelledExport());
    dialog.setResult(-1);
    setSlots({{1, "v005"}, {2, "v022"}, {3, "v021"}, {4, "v008"}, {5, "b3"}, {6, "b5"}, {7, "b9"}, {15, "b4_code"}});
    pressOK();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0],
              "These variables hold no usable value (no case has a number in them):\n"
              "    Child is alive: b5\n"
              "    Age at death: b9\n"
              "Every case will lack these values, and a case that lacks one the analysis needs is not used. Use them "
              "anyway?");
    EXPECT_EQ(dialog.result(), -1);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(slot(6), "b5");
    answer = true;
    pressOK();
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(cs.varTranslation[roleAlive], 6);
    EXPECT_TRUE(messages.empty());
}

TEST(DefineDataRules, OnlyMappedRolesWithoutUsableValuesAreWarnedOf) {
    const auto vars = labelledExport();
    RoleColumns trans;
    trans.fill(NotMapped);
    EXPECT_EQ(unusableRolesWarning(trans, vars), "");
    trans[roleWeight] = 0;
    trans[roleAlive] = 10;
    EXPECT_EQ(unusableRolesWarning(trans, vars), "");
    trans[roleFactor] = 5;  // b4, words
    const std::string warning = unusableRolesWarning(trans, vars);
    EXPECT_NE(warning.find("\n    Factor: b4\n"), std::string::npos) << warning;
    EXPECT_EQ(warning.find("Weight"), std::string::npos) << warning;
}

TEST_F(DefineDataDialogTest, OnlyExactNamesMapAndCancelMapsNothing) {
    open(dhsVariables());
    dialog.slotEdit(0)->setText("V005");  // typed in capitals: the file's name is v005
    pressOK();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(cs.varTranslation[0], NotMapped);

    dialog.slotEdit(0)->setText(" v005 ");  // surrounding blanks are not part of the name
    pressOK();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(cs.varTranslation[0], 1);

    open(dhsVariables());
    dialog.findChild<QPushButton*>("CancelButton")->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    for (int t : cs.varTranslation) EXPECT_EQ(t, NotMapped);
}

TEST_F(DefineDataDialogTest, DoubleClicksFillTheRolesInTurnAndReplaceAFactor) {
    std::vector<FileVariable> vars;
    for (int i = 1; i <= 16; ++i) vars.push_back(var("Q" + std::to_string(i)));
    vars.push_back(var("name", {}, true));
    open(vars);
    for (int i = 1; i <= NumVariableRoles; ++i) ASSERT_EQ(slot(i), "");
    for (int row = 0; row < 9; ++row) dialog.placeByDoubleClick(row);
    for (int role = 1; role <= 9; ++role) EXPECT_EQ(slot(role), "Q" + std::to_string(role));  // role 8 is the hidden one
    EXPECT_FALSE(dialog.slotEdit(7)->isVisible());

    dialog.placeByDoubleClick(16);  // the string variable
    EXPECT_EQ(messages, std::vector<std::string>{"String variables cannot be used"});
    EXPECT_EQ(slot(10), "");

    dialog.slotEdit(14)->setText("Q15");
    dialog.placeByDoubleClick(15);
    EXPECT_EQ(slot(15), "Q16");
    EXPECT_EQ(slot(10), "");

    // A blank-only slot counts as empty: after role 9 the next goes to role 10 even so.
    setSlots({{1, "Q1"}, {2, "   "}});
    dialog.placeByDoubleClick(4);
    EXPECT_EQ(slot(2), "Q5");
}

TEST_F(DefineDataDialogTest, ADroppedNameReplacesTheSlotAndTheClearButtonEmptiesIt) {
    open(dhsVariables());
    SlotEdit* weight = dialog.slotEdit(0);
    QMimeData mime;
    mime.setText("v012");
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Straight to the edit: the application only delivers drops that follow a real drag.
    static_cast<QObject*>(weight)->event(&drop);
    EXPECT_EQ(weight->text().toStdString(), "v012");

    dialog.clearButton(0)->click();
    EXPECT_EQ(weight->text().toStdString(), "");
    EXPECT_EQ(cs.varTranslation[0], NotMapped);
}

TEST_F(DefineDataDialogTest, OnlyNumericNamesCanBeDraggedAndTheyCarryTheName) {
    open(dhsVariables());
    QTableWidget* grid = dialog.variableGrid();
    ASSERT_EQ(grid->rowCount(), 11);
    EXPECT_FALSE(grid->item(0, 0)->flags() & Qt::ItemIsSelectable);  // caseid, a string
    EXPECT_TRUE(grid->item(1, 0)->flags() & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(grid->item(1, 1)->flags() & Qt::ItemIsSelectable);  // a label
    std::unique_ptr<QMimeData> data(grid->model()->mimeData({grid->model()->index(1, 0)}));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text().toStdString(), "v005");
}

TEST(ValueLabelViewer, ShowsTheLabelsOrSaysWhyThereAreNone) {
    struct Case { FileVariable v; std::string caption; std::size_t rows; };
    const Case cases[] = {
        {var("b4", {{1, "male"}, {2, "female"}}), "Value labels for variable b4", 2},
        {var("caseid", {}, true), "Value labels for variable caseid: Variable is a string", 0},
        {var("v012"), "Value labels for variable v012: No value labels", 0},
    };
    ValueLabelsDialog viewer;
    for (const Case& c : cases) {
        viewer.setLabels(valueLabelsFor(c.v));
        EXPECT_EQ(viewer.windowTitle().toStdString(), c.caption);
        EXPECT_EQ(viewer.grid()->rowCount(), static_cast<int>(c.rows));
        EXPECT_EQ(viewer.grid()->horizontalHeaderItem(1)->text().toStdString(), "Value label");
    }
    viewer.setLabels(valueLabelsFor(cases[0].v));
    EXPECT_EQ(viewer.grid()->item(1, 0)->text().toStdString(), "2");
    EXPECT_EQ(viewer.grid()->item(1, 1)->text().toStdString(), "female");
}

TEST_F(DefineDataDialogTest, ARightClickShowsTheViewerModally) {
    open(dhsVariables());
    QTimer::singleShot(0, [this] { dialog.valueLabels()->accept(); });
    dialog.showValueLabels(7);
    EXPECT_EQ(dialog.valueLabels()->windowTitle().toStdString(), "Value labels for variable b4");
}

TEST_F(DefineDataDialogTest, EnterIsOkAndEscapeCancelsFromTheKeyboard) {
    auto key = [](QWidget* target, int code) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    };
    open(dhsVariables());
    EXPECT_TRUE(dialog.findChild<QPushButton*>("OKButton")->isDefault());
    key(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());

    open(dhsVariables());
    dialog.slotEdit(0)->setFocus();
    key(dialog.slotEdit(0), Qt::Key_Return);  // the line edit passes Enter to the default button
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(messages.empty());

    ValueLabelsDialog viewer;
    viewer.show();
    key(&viewer, Qt::Key_Escape);
    EXPECT_FALSE(viewer.isVisible());
}

TEST(DefineDataShowing, RunDefineDataAnswersAcceptedOrCancelled) {
    RunSettings cs;
    DefineDataDialog dialog;
    QTimer::singleShot(0, [&] { dialog.findChild<QPushButton*>("OKButton")->click(); });
    const DefineDataOutcome ok = runDefineData(dialog, "zz.csv", dhsVariables(), cs);
    EXPECT_EQ(ok.kind, DefineDataOutcome::Kind::Accepted);
    EXPECT_EQ(ok.analysis, FBH);
    QTimer::singleShot(0, [&] { dialog.reject(); });
    EXPECT_EQ(runDefineData(dialog, "zz.csv", dhsVariables(), cs).kind, DefineDataOutcome::Kind::Cancelled);
}

}  // namespace

int main(int argc, char** argv) {
    // Discovery runs this binary at build time without a display: gtest first, offscreen Qt.
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
