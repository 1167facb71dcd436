// kestrum_window_pictures: pictures of the window for a look by eye, made through the window's own
// commands. The "Define data" dialog on the DHS model births recode as it places the variables
// itself, its warning when the status is put back on the column of words, and the refusal of the
// read that follows and the main window after it; the main window halfway through the read of
// the births, halfway through a direct run and after it, the main window
// after an indirect run
// on the model women's recode (its caption and survey label printed; also at 1280x720, with
// the children-ever-born table at its start and scrolled to its end), the four tabs of the
// settings dialog, the collapse dialog on its built-in recode and the box after its Ok, the main
// window and two quality charts after a run under log scaling, the about box, and the window and
// a chart after a survey label was typed with the question of a second save, each as PNG.
//   kestrum_window_pictures <folder> <births csv> <women csv>
// The women's recode is first turned into a summary birth history (children born and dead by
// sex, age group of the woman) in the output folder. Driven by tools/window_pictures.sh.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "app/DefineDataDialog.h"
#include "app/AboutDialog.h"
#include "app/MainWindow.h"
#include "app/SettingsDialog.h"
#include "app/WindowMain.h"
#include "charts/ChartWindow.h"

using namespace kestrum;
using namespace kestrum::app;

namespace {

QString gFolder;

void save(QWidget& widget, const QString& name) {
    QCoreApplication::processEvents();
    const QString path = gFolder + "/" + name + ".png";
    if (!widget.grab().save(path)) {
        std::cerr << "Could not write " << path.toStdString() << "\n";
        std::exit(1);
    }
    std::cout << "Written " << path.toStdString() << "\n";
}

// Fields of a CSV line whose quoted fields hold no separator (true of the model recodes).
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string f;
    while (std::getline(in, f, ',')) {
        if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = f.substr(1, f.size() - 2);
        out.push_back(f);
    }
    return out;
}

// Children born are those at home, elsewhere and dead, by sex; the age group is the recode's code.
bool writeSummaryHistory(const std::string& women, const std::string& out) {
    std::ifstream in(women);
    std::string line;
    if (!in || !std::getline(in, line)) return false;
    std::map<std::string, std::size_t> col;
    const auto header = fields(line);
    for (std::size_t i = 0; i < header.size(); ++i) col[header[i]] = i;
    for (const char* need : {"v005", "v022", "v021", "v008", "v013_code", "v202", "v203", "v204", "v205", "v206", "v207"})
        if (!col.count(need)) return false;
    std::ofstream f(out);
    f << "WEIGHT,STRATUM,CLUSTER,INTERVIEWDATE,AGEOFWOMAN,DEADBOYS,DEADGIRLS,BOYSBORN,GIRLSBORN\n";
    while (std::getline(in, line)) {
        const auto v = fields(line);
        auto n = [&](const char* name) { return std::stol(v.at(col[name])); };
        f << v.at(col["v005"]) << ',' << v.at(col["v022"]) << ',' << v.at(col["v021"]) << ',' << v.at(col["v008"])
          << ',' << v.at(col["v013_code"]) << ',' << n("v206") << ',' << n("v207") << ','
          << n("v202") + n("v204") + n("v206") << ',' << n("v203") + n("v205") + n("v207") << '\n';
    }
    return bool(f);
}

class PictureWindow : public MainWindow {
public:
    explicit PictureWindow(RunState& state) : MainWindow(state) {
        // cdata and the help pages are beside the program, not beside this tool.
        roads().setProgramFolder(KESTRUM_PROGRAM_DIR);
    }
    std::string nextFile;
    bool pictureOfDefineData = false;
    bool womensRecodePicture = false;

    std::optional<std::string> chooseDataFile(const std::string&, InputFileKind) override { return nextFile; }
    // A box of the window, pictured under this name when one is set, and then closed.
    QString nextBoxPicture;
    void message(const std::string& text) override {
        std::cerr << "Message: " << text << "\n";
        if (nextBoxPicture.isEmpty()) return;
        QMessageBox box(QMessageBox::Information, windowTitle(), QString::fromStdString(text), QMessageBox::Ok, this);
        box.show();
        save(box, nextBoxPicture);
        nextBoxPicture.clear();
    }
    // The dialog's own placement is pictured; with statusAsWords the status goes back on the
    // column of words, and the warning of OK is pictured and answered "yes".
    bool statusAsWords = false;
    DefineDataOutcome defineData(const std::string& file, const std::vector<FileVariable>& variables,
                                 RunSettings& cs) override {
        if (womensRecodePicture) {
            // The women's recode as the dialog proposes its roles, and the refusal of its OK.
            DefineDataDialog dialog(this);
            dialog.prepare(file, variables, cs);
            dialog.resize(980, 720);
            dialog.show();
            save(dialog, "define_data_women_recode");
            dialog.messageBox = [&dialog](const QString& text) {
                QMessageBox box(QMessageBox::Information, dialog.windowTitle(), text, QMessageBox::Ok, &dialog);
                box.show();
                save(box, "define_data_women_refusal");
            };
            dialog.findChild<QPushButton*>("OKButton")->click();
            dialog.reject();
            return {DefineDataOutcome::Kind::Cancelled};
        }
        if (!pictureOfDefineData) return {};
        DefineDataDialog dialog(this);
        dialog.prepare(file, variables, cs);
        dialog.resize(980, 640);
        dialog.show();
        if (statusAsWords) {
            dialog.slotEdit(roleAlive)->setText("b5");
            dialog.questionBox = [&dialog](const QString& text) {
                QMessageBox box(QMessageBox::Question, dialog.windowTitle(), text, QMessageBox::Yes | QMessageBox::No,
                                &dialog);
                box.show();
                save(box, "define_data_warning");
                return true;
            };
        } else {
            save(dialog, "define_data_model_births");
        }
        dialog.findChild<QPushButton*>("OKButton")->click();
        return {dialog.result() == QDialog::Accepted ? DefineDataOutcome::Kind::Accepted
                                                     : DefineDataOutcome::Kind::Cancelled,
                dialog.definedAnalysis()};
    }

    // The name of the picture of the next chart a Quality item shows.
    QString chartPicture;
    // While set, the first event pass at or past half of a run's count is pictured under it.
    QString midRunPicture;
    void processEvents() override {
        MainWindow::processEvents();
        if (midRunPicture.isEmpty()) return;
        const QStringList count = findChild<QLabel*>("ProgressLabel")->text().split(" / ");
        if (count.size() != 2 || count[0].toInt() * 2 < count[1].toInt()) return;
        save(*this, midRunPicture);
        midRunPicture.clear();
    }

protected:
    bool confirmQuit() override { return true; }
    bool confirmUpdate() override { return false; }
    void showChartWindow(kestrum::charts::ChartWindow& window) override {
        window.resize(1100, 750);
        window.show();
        save(window, chartPicture);
        window.hide();
    }
};

void openAndRun(PictureWindow& w, const std::string& file) {
    w.nextFile = file;
    w.findChild<QAction*>("mOpen")->trigger();
    w.findChild<QAction*>("RunAnalysis")->trigger();
    QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: kestrum_window_pictures <folder> <births csv> <women csv>\n";
        return 2;
    }
    QApplication app(argc, argv);
    nameApplication();
    gFolder = QString::fromLocal8Bit(argv[1]);
    const std::string births = argv[2];
    const std::string women = (gFolder + "/model_women_summary.csv").toStdString();
    if (!writeSummaryHistory(argv[3], women)) {
        std::cerr << "Could not turn " << argv[3] << " into a summary birth history\n";
        return 1;
    }

    {
        RunState state;
        PictureWindow w(state);
        if (w.formCreate({}) != -1) return 1;
        w.resize(1440, 900);
        w.show();
        w.pictureOfDefineData = true;
        // The words where the dialog had put the codes: warned of, and refused with its reason.
        w.statusAsWords = true;
        w.nextBoxPicture = "refusal_no_case";
        w.nextFile = births;
        w.findChild<QAction*>("mOpen")->trigger();
        w.statusAsWords = false;
        // No case was accepted: the boxes of the birth range and the survey dates stay empty.
        save(w, "main_window_refused_read");
        // The model births are read and run in less than the window's pace between event passes:
        // a pass at every step shows each halfway.
        w.roads().setEventPassInterval(std::chrono::steady_clock::duration::zero());
        w.midRunPicture = "main_window_read_in_progress";
        w.nextFile = births;
        w.findChild<QAction*>("mOpen")->trigger();
        w.midRunPicture = "main_window_direct_run_in_progress";
        w.findChild<QAction*>("RunAnalysis")->trigger();
        QCoreApplication::processEvents();
        w.roads().setEventPassInterval(std::chrono::milliseconds(40));
        save(w, "main_window_direct_run");
        // The same run on small screens: every control on view at its full height.
        for (const auto& [height, name] : {std::pair{720, "main_window_1280x720"}, std::pair{800, "main_window_1280x800"}}) {
            w.resize(1280, height);
            QApplication::processEvents();
            save(w, name);
        }
        w.resize(1440, 900);

        SettingsDialog settings(state.settings, &w);
        settings.show();
        auto* tabs = settings.findChild<QTabWidget*>("PageControl");
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            settings.adjustSize();
            save(settings, "settings_" + tabs->tabText(i).toLower());
        }
        // The collapse dialog as it opens on the built-in recode, and the box after its Ok.
        settings.collapseDialog().messageBox = [](const QString& text) {
            std::cerr << "Collapse refused: " << text.toStdString() << "\n";
        };
        settings.runCollapseDialog = [](WealthRecodeDialog& dialog) {
            dialog.show();
            save(dialog, "collapse_dialog_defaults");
            dialog.findChild<QPushButton*>("OkButton")->click();
            return dialog.result() == QDialog::Accepted;
        };
        tabs->setCurrentIndex(0);
        settings.findChild<QCheckBox*>("cCollapseWealth")->click();
        settings.adjustSize();
        save(settings, "settings_collapse_accepted");
        settings.hide();

        AboutDialog about(&w);
        about.show();
        save(about, "about_box");
        about.hide();
    }
    {
        // Log scaling: the grid says so, and the life-table chart still draws rates per 1000.
        RunState state;
        PictureWindow w(state);
        if (w.formCreate({}) != -1) return 1;
        w.resize(1440, 900);
        w.show();
        state.settings.logMeasures = true;
        openAndRun(w, births);
        save(w, "main_window_log_scaling");
        w.chartPicture = "chart_life_table_log_scaling";
        w.findChild<QAction*>("mLTMatch")->trigger();
        w.chartPicture = "chart_nmr_vs_imr_log_scaling";
        w.findChild<QAction*>("mNMRvsIMR")->trigger();
    }
    {
        RunState state;
        PictureWindow w(state);
        if (w.formCreate({}) != -1) return 1;
        w.resize(1440, 900);
        w.show();
        openAndRun(w, women);
        save(w, "main_window_indirect_run");
        // On the smallest screen the children-ever-born table still reaches its last column.
        w.resize(1280, 720);
        QApplication::processEvents();
        save(w, "main_window_indirect_run_1280x720");
        // Its table scrolled to its end: the last column, the girls' children dead, on view.
        auto* cebs = w.findChild<QTableWidget*>("CEBSGRid");
        cebs->horizontalScrollBar()->setValue(cebs->horizontalScrollBar()->maximum());
        save(w, "main_window_indirect_run_1280x720_scrolled");
        cebs->horizontalScrollBar()->setValue(0);
        w.resize(1440, 900);
        std::cout << "Caption after the indirect run: " << w.windowTitle().toStdString() << "\n"
                  << "Survey label: " << state.settings.currentSurveyLabel << "\n";
    }
    {
        RunState state;
        PictureWindow w(state);
        if (w.formCreate({}) != -1) return 1;
        w.show();
        w.womensRecodePicture = true;
        w.nextFile = argv[3];
        w.findChild<QAction*>("mOpen")->trigger();
    }
    {
        // Run after turning to the other analysis page: each run comes back to its own page and tabs.
        RunState state;
        PictureWindow w(state);
        if (w.formCreate({}) != -1) return 1;
        w.resize(1440, 900);
        w.show();
        auto* analysisPages = w.findChild<QTabWidget*>("TypeAnalysis");
        const std::pair<std::string, const char*> runs[] = {{women, "FullBirthTab"}, {births, "CEBSTab"}};
        for (const auto& [file, otherPage] : runs) {
            w.nextFile = file;
            w.findChild<QAction*>("mOpen")->trigger();
            analysisPages->setCurrentWidget(w.findChild<QWidget*>(otherPage));
            w.findChild<QAction*>("RunAnalysis")->trigger();
            QCoreApplication::processEvents();
            save(w, file == births ? "main_window_direct_run_from_other_page" : "main_window_indirect_run_from_other_page");
        }
    }
    {
        // A survey label typed over the one made from the file name: the window with it, the
        // life-table chart titled with it, and the question of a second save into the same folder.
        RunState state;
        PictureWindow w(state);
        if (w.formCreate({}) != -1) return 1;
        w.resize(1440, 900);
        w.show();
        openAndRun(w, births);
        auto* label = w.findChild<QLineEdit*>("Surveylabel");
        label->setFocus();
        label->selectAll();
        QTest::keyClicks(label, "Kenya 2014");
        QTest::keyClick(label, Qt::Key_Tab);
        save(w, "main_window_typed_label");
        state.settings.qcUseTitles = true;
        w.chartPicture = "chart_life_table_typed_label";
        w.findChild<QAction*>("mLTMatch")->trigger();
        // The first save must meet no files of an earlier picture run: its question would wait
        // for an answer nobody gives.
        const QString saves = gFolder + "/saves";
        QDir(saves).removeRecursively();
        QDir().mkpath(saves);
        state.settings.saveFolder = saves.toStdString();
        w.findChild<QAction*>("SaveResults")->trigger();
        QTimer answer;
        answer.setSingleShot(true);
        QObject::connect(&answer, &QTimer::timeout, [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            save(*box, "save_question_existing_files");
            for (QAbstractButton* b : box->buttons())
                if (b->text() == "Keep both") b->click();
        });
        answer.start(0);
        w.findChild<QAction*>("SaveResults")->trigger();
        for (const std::string& f : state.settings.filesWritten) std::cout << "Saved under the typed label: " << f << "\n";
    }
    return 0;
}
