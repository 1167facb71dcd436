// The main window driven offscreen: start-up from the display defaults, the sample survey opened
// through the window's own open command and run, the result grid against the grid the roads
// built, the controls writing their settings, saving, the quit question, and a batch start that
// must not open a box. Dialogs are answered by a scripted subclass.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <sys/inotify.h>
#include <unistd.h>

#include <xlsxwriter.h>

#include <QApplication>
#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPrinter>
#include <QShortcut>
#include <QToolButton>
#include <QUrl>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QValueAxis>
#include <QXYSeries>

#include "app/BatchStatus.h"
#include "app/AboutDialog.h"
#include "app/DefineDataDialog.h"
#include "app/IndirectGrids.h"
#include "charts/ChartWindow.h"
#include "app/MainWindow.h"
#include "app/SettingsDialog.h"
#include "app/UpdateCheck.h"
#include "app/WindowMain.h"
#include "app/PeriodGrids.h"
#include "SettingsFolderPerTest.h"

using namespace kestrum;
using namespace kestrum::app;

namespace {

const std::string kSample = std::string(KESTRUM_SOURCE_DIR) + "/examples/sample_survey.csv";
std::filesystem::path gConfigHome;  // XDG_CONFIG_HOME of the test that runs, set for each test

/// The window with its dialogs answered by the test.
class ScriptedWindow : public MainWindow {
public:
    explicit ScriptedWindow(RunState& state) : MainWindow(state) {
        // The reference tables are copied beside the program, not beside the tests.
        roads().setProgramFolder(KESTRUM_PROGRAM_DIR);
    }
    std::optional<std::string> nextFile;
    std::vector<std::string> messages;
    bool quitAnswer = false;
    int quitQuestions = 0;
    std::optional<QString> logFile;

    std::optional<std::string> chooseDataFile(const std::string&, InputFileKind) override { return nextFile; }
    // The window's own "Define data" dialog only where a test asks for it; the others place the
    // variables by name.
    bool showDefineData = false;
    bool cancelDefineData = false;  // the user's Cancel on the dialog
    std::size_t passesBeforeDefineData = 0;  // of eventPasses, when the dialog was asked for
    DefineDataOutcome defineData(const std::string& f, const std::vector<FileVariable>& v,
                                 RunSettings& cs) override {
        passesBeforeDefineData = eventPasses.size();
        if (cancelDefineData) return {DefineDataOutcome::Kind::Cancelled};
        return showDefineData ? MainWindow::defineData(f, v, cs) : DefineDataOutcome{};
    }
    void message(const std::string& text) override {
        if (isBatchRun())
            MainWindow::message(text);  // the behaviour under test: never a box
        else
            messages.push_back(text);
    }

protected:
    bool confirmQuit() override {
        ++quitQuestions;
        return quitAnswer;
    }
    std::optional<QString> chooseLogFileName() override { return logFile; }
    // The settings dialog as a user leaves it: the script acts on the shown dialog, then closes.
public:
    std::function<void(SettingsDialog&)> settingsScript;
    // Where the print dialog sends the page (a PDF file); nothing: the dialog is cancelled.
    std::optional<std::string> printTo;
    int printDialogs = 0;
    int updateQuestions = 0;
    std::vector<QUrl> helpOpened;
    // The about box as the user sees it: the script acts on the shown box, then it closes.
    std::function<void(AboutDialog&)> aboutScript;
    void showAboutBox(AboutDialog& box) override {
        box.show();
        if (aboutScript) aboutScript(box);
        box.close();
    }
    // While set, each event pass of a command records whether the Quality menu could be used.
    bool watchQuality = false;
    std::vector<bool> qualityDuringCommand;
    // While set, each event pass records the counter beside the progress bar, the cursor and
    // whether Open could be used.
    bool watchProgress = false;
    struct EventPass {
        QString counter;
        int cursor;  // -1: no override cursor
        bool openEnabled;
    };
    std::vector<EventPass> eventPasses;
    void processEvents() override {
        if (watchQuality)
            qualityDuringCommand.push_back(findChild<QMenu*>("mQualityTop")->menuAction()->isEnabled());
        if (watchProgress) {
            const QCursor* cursor = QApplication::overrideCursor();
            eventPasses.push_back({findChild<QLabel*>("ProgressLabel")->text(), cursor ? int(cursor->shape()) : -1,
                                   findChild<QAction*>("mOpen")->isEnabled()});
        }
        MainWindow::processEvents();
    }
    // The charts the Quality items showed, with the number of series each chart held.
    std::vector<std::pair<kestrum::charts::QualityChartKind, int>> chartsShown;
protected:
    void showChartWindow(kestrum::charts::ChartWindow& window) override {
        // The age-at-death charts hold their series in four inner charts.
        QChart* chart = window.qualityChart()->chart();
        int series = chart ? int(chart->series().size()) : -1;
        for (QChart* inner : window.qualityChart()->innerCharts()) series += int(inner->series().size());
        chartsShown.emplace_back(window.currentGraphType, series);
        seriesPoints.emplace_back();
        if (chart)
            for (QAbstractSeries* s : chart->series())
                if (auto* xy = qobject_cast<QXYSeries*>(s)) seriesPoints.back().push_back(xy->points());
    }
public:
    // The points of every series of each chart shown.
    std::vector<std::vector<QList<QPointF>>> seriesPoints;
protected:
    bool openHelpUrl(const QUrl& url) override {
        helpOpened.push_back(url);
        return true;
    }
public:
    std::vector<QUrl> outputOpened;
protected:
    bool openOutputFile(const QUrl& url) override {
        outputOpened.push_back(url);
        return true;
    }
    bool confirmUpdate() override {
        ++updateQuestions;
        return false;
    }
    bool choosePrintSettings(QPrinter& printer) override {
        ++printDialogs;
        if (!printTo) return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(*printTo));
        return true;
    }
    void showSettingsDialog(SettingsDialog& dialog) override {
        dialog.show();
        if (settingsScript) settingsScript(dialog);
        dialog.close();
    }
};

template <class T>
T* widget(QWidget& w, const char* name) {
    T* found = w.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QAction* action(QWidget& w, const char* name) { return widget<QAction>(w, name); }

std::vector<int> visibleTabs(QTabWidget* pages) {
    std::vector<int> out;
    for (int i = 0; i < pages->count(); ++i)
        if (pages->isTabVisible(i)) out.push_back(i);
    return out;
}

QStringList logLines(QWidget& w) { return widget<QPlainTextEdit>(w, "FileMemo")->toPlainText().split('\n'); }

bool logHasLineStarting(QWidget& w, const QString& start) {
    for (const QString& l : logLines(w))
        if (l.startsWith(start)) return true;
    return false;
}

/// The table shows the grid: same size, texts and merges.
void expectTableShows(QTableWidget* table, const TextGrid& grid) {
    ASSERT_EQ(table->rowCount(), grid.rowCount());
    ASSERT_EQ(table->columnCount(), grid.colCount());
    for (int r = 0; r < grid.rowCount(); ++r)
        for (int c = 0; c < grid.colCount(); ++c) {
            const QTableWidgetItem* item = table->item(r, c);
            ASSERT_EQ(item ? item->text().toStdString() : std::string(), grid.cell(r, c)) << "cell " << r << "," << c;
        }
    for (const TextGrid::Span& s : grid.spans()) {
        EXPECT_EQ(table->rowSpan(s.row, s.col), s.rows) << s.row << "," << s.col;
        EXPECT_EQ(table->columnSpan(s.row, s.col), s.cols) << s.row << "," << s.col;
    }
}

std::filesystem::path scratchDir(const std::string& name) {
    const auto dir = gConfigHome.parent_path() / ("scratch-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

/// A summary birth history in dir: women of all seven age groups in six clusters of three strata,
/// children by sex, no factor; its columns are placed by their names.
std::string writeWomenByAge(const std::filesystem::path& dir) {
    const std::string path = (dir / "women.csv").string();
    std::ofstream f(path);
    f << "WEIGHT,STRATUM,CLUSTER,INTERVIEWDATE,AGEOFWOMAN,DEADBOYS,DEADGIRLS,BOYSBORN,GIRLSBORN\n";
    for (int c = 1; c <= 6; ++c)
        for (int g = 1; g <= 7; ++g)
            for (int k = 0; k < 4; ++k)
                f << "1," << (c + 1) / 2 << "," << c << ",1386," << g << "," << (k + c) % 3 / 2 << ","
                  << (k == 1 && g > 2) << "," << g / 2 + k << "," << (g + k) / 2 << "\n";
    return path;
}

/// The whole of a text file.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// A window that has opened and run the sample survey through its own commands.
struct SampleRun : ::testing::Test {
    RunState state;
    ScriptedWindow window{state};
    void SetUp() override {
        window.resize(1300, 850);
        ASSERT_EQ(window.formCreate({}), -1);
        window.nextFile = kSample;
        action(window, "mOpen")->trigger();
        ASSERT_TRUE(window.messages.empty()) << window.messages.front();
        action(window, "RunAnalysis")->trigger();
        ASSERT_TRUE(window.messages.empty()) << window.messages.front();
    }
};

}  // namespace

TEST(MainWindow, StartsFromTheDisplayDefaults) {
    RunState state;
    ScriptedWindow w(state);
    EXPECT_EQ(w.formCreate({}), -1);
    EXPECT_EQ(w.windowTitle(), "CMR: No data");
    for (const char* name : {"RunAnalysis", "RunWithErrors", "SaveResults", "mUpdate"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(action(w, name)->isEnabled());
    }
    EXPECT_FALSE(widget<QMenu>(w, "mQualityTop")->menuAction()->isEnabled());
    EXPECT_FALSE(widget<QPushButton>(w, "ShowOutputButton")->isEnabled());
    EXPECT_TRUE(action(w, "mOpen")->isEnabled());

    // Five-year periods only, no optimal summary, no still births: one result page.
    auto* pages = widget<QTabWidget>(w, "ResultPages");
    EXPECT_EQ(visibleTabs(pages), std::vector<int>{4});
    EXPECT_EQ(pages->currentWidget(), widget<QWidget>(w, "TabInterval5"));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(pages->tabText(i), QString("Interval = %1").arg(i + 1));
    EXPECT_EQ(widget<QTabWidget>(w, "TypeAnalysis")->currentWidget(), widget<QWidget>(w, "FullBirthTab"));

    // The controls show the settings, not the form's own states (the form ticks the summary
    // and chooses calendar years).
    for (const char* name : {"CheckBox1year", "CheckBox2Year", "CheckBox3Year", "CheckBox4year", "CheckBox10year"})
        EXPECT_FALSE(widget<QCheckBox>(w, name)->isChecked()) << name;
    EXPECT_TRUE(widget<QCheckBox>(w, "CheckBox5year")->isChecked());
    EXPECT_FALSE(widget<QCheckBox>(w, "SummaryCheckBox")->isChecked());
    EXPECT_TRUE(widget<QRadioButton>(w, "MethodRadioStandard")->isChecked());
    EXPECT_TRUE(widget<QRadioButton>(w, "PeriodRadioBefore")->isChecked());

    // Values the analysis depends on although no control shows them.
    const RunSettings& cs = state.settings;
    EXPECT_EQ(cs.defaultPeriod, 5);
    EXPECT_EQ(cs.numCreatedWealthGroups, 5);
    EXPECT_EQ(cs.maxErrors, 20);
    EXPECT_EQ(cs.maxWarnings, 50);
    EXPECT_TRUE(cs.neonatalSpan);

    const QStringList lines = logLines(w);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QString(" - Kestrum  Ver %1 ").arg(KESTRUM_VERSION))) << lines[0].toStdString();
    // Starting stores nothing.
    EXPECT_FALSE(std::filesystem::exists(gConfigHome / "Kestrum" / "Kestrum.ini"));
}

TEST_F(SampleRun, GridShowsTheEstimatesOfTheRun) {
    EXPECT_NE(window.windowTitle(), "CMR: No data");
    EXPECT_EQ(window.windowTitle().toStdString(), "Full birth histories: " + kSample);
    EXPECT_EQ(widget<QLineEdit>(window, "CaseEdit")->text(), "7802");
    EXPECT_EQ(widget<QLineEdit>(window, "ClusterEdit")->text(), "200");
    EXPECT_TRUE(logHasLineStarting(window, "--> Read in "));
    EXPECT_TRUE(action(window, "SaveResults")->isEnabled());
    EXPECT_TRUE(widget<QMenu>(window, "mQualityTop")->menuAction()->isEnabled());

    auto* pages = widget<QTabWidget>(window, "ResultPages");
    auto* page = widget<QWidget>(window, "TabInterval5");
    EXPECT_TRUE(pages->isTabVisible(pages->indexOf(page)));
    EXPECT_EQ(pages->currentWidget(), page);

    ASSERT_FALSE(state.periodResultLists[5].empty());
    TextGrid expected;
    expected = showPeriodResults(state.periodResultLists[5], state.settings, state.diagnostics);
    auto* grid = widget<QTableWidget>(window, "SEGrid5");
    expectTableShows(grid, expected);
    int numbers = 0;
    for (int r = 2; r < expected.rowCount(); ++r)
        for (int c = 1; c < expected.colCount(); ++c) numbers += !expected.cell(r, c).empty();
    EXPECT_GT(numbers, 10 * static_cast<int>(state.periodResultLists[5].size()));
    EXPECT_GE(grid->columnWidth(0), expected.columnWidth(0));
    EXPECT_TRUE(grid->horizontalHeader()->isHidden());
    EXPECT_TRUE(grid->verticalHeader()->isHidden());
    // period labels centred over their two columns, numbers right-aligned, headings bold.
    EXPECT_EQ(grid->item(0, 1)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(grid->item(2, 1)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);  // time reference
    EXPECT_EQ(grid->item(3, 1)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_TRUE(grid->item(1, 1)->font().bold());
    EXPECT_FALSE(grid->item(3, 1)->font().bold());
    // The other interval grids stay empty.
    EXPECT_EQ(widget<QTableWidget>(window, "SEGrid1")->rowCount(), 0);
}

TEST_F(SampleRun, QualityItemsDrawTheirChartsIntoTheChartWindow) {
    using namespace kestrum::charts;
    EXPECT_TRUE(widget<QMenu>(window, "mQualityTop")->menuAction()->isEnabled());
    const std::pair<const char*, QualityChartKind> items[] = {
        {"mLTMatch", LifeTableChart},     {"mDistributionofageatdeathMonths", AgeAtDeathByMonthChart},
        {"mSexratioatbirth", SexRatioChart}, {"mNMRvsIMR", NeonatalInfantChart},
        {"mqIMRComparisontoothersurveys", InfantMortalityChart}, {"mqU5MRcomparisontoothersurveys", UnderFiveMortalityChart}};
    for (const auto& [item, which] : items) {
        window.chartsShown.clear();
        action(window, item)->trigger();
        ASSERT_EQ(window.chartsShown.size(), 1u) << item;
        EXPECT_EQ(window.chartsShown[0].first, which) << item;
        EXPECT_GT(window.chartsShown[0].second, 0) << item << ": the chart has no series";
    }
    EXPECT_TRUE(window.messages.empty()) << window.messages.front();
    // A second run rewrites the results the charts read: the menu waits for it (at each of its
    // event passes; a run this short would make none at the window's pace).
    window.roads().setEventPassInterval(std::chrono::steady_clock::duration::zero());
    window.watchQuality = true;
    action(window, "RunAnalysis")->trigger();
    window.watchQuality = false;
    ASSERT_FALSE(window.qualityDuringCommand.empty());
    for (bool enabled : window.qualityDuringCommand) EXPECT_FALSE(enabled);
    EXPECT_TRUE(widget<QMenu>(window, "mQualityTop")->menuAction()->isEnabled());

    // The sample has no ages at death in days: those two items are not offered and show nothing.
    window.chartsShown.clear();
    for (const char* item : {"mDistributionofageatdeath", "mEarlyNMRvsNMR"}) {
        EXPECT_FALSE(action(window, item)->isEnabled()) << item;
        action(window, item)->trigger();
    }
    EXPECT_TRUE(window.chartsShown.empty());
    EXPECT_TRUE(window.messages.empty());
}

// Under log scaling the grid says that its measure rows hold logs, the early and late neonatal
// rows of a survey without ages in days stay empty, and the quality charts still draw the rates
// per 1000 that they compare with other sources.
TEST(MainWindow, LogScalingIsNamedInTheGridAndTheChartsDrawRates) {
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    w.settingsScript = [](SettingsDialog& dialog) {
        auto* list = dialog.findChild<QComboBox*>("cbScaling");
        const int log = list->findText("Log transformed");
        list->setCurrentIndex(log);
        emit list->activated(log);
    };
    action(w, "Settings")->trigger();
    ASSERT_TRUE(state.settings.logMeasures);
    w.nextFile = kSample;
    action(w, "mOpen")->trigger();
    action(w, "RunAnalysis")->trigger();
    ASSERT_TRUE(w.messages.empty()) << w.messages.front();
    ASSERT_FALSE(state.diagnostics.hasDayData);

    auto* grid = widget<QTableWidget>(w, "SEGrid5");
    ASSERT_GT(grid->rowCount(), 2 + LateNeonatalRate);
    EXPECT_EQ(grid->item(1, 0)->text(), "Log transformed");
    for (int m : {EarlyNeonatalRate, LateNeonatalRate})
        for (int c = 1; c < grid->columnCount(); ++c) {
            const QTableWidgetItem* item = grid->item(2 + m, c);
            EXPECT_TRUE(!item || item->text().isEmpty()) << grid->item(2 + m, 0)->text().toStdString() << ": "
                                                         << item->text().toStdString();
        }
    EXPECT_TRUE(grid->item(2 + Q1q0, 1)->text().startsWith('-'));  // the log of a probability

    // The charts draw the infant rates per 1000 of the periods, as without log scaling.
    const auto& periods = state.periodResultLists[state.settings.qcInterval];
    ASSERT_FALSE(periods.empty());
    std::vector<double> imr;
    for (const PeriodEstimate& r : periods) imr.push_back(r.getEstimate(Q1q0, 0, Scale::Plain, true));
    const auto sorted = [](std::vector<double> v) { std::sort(v.begin(), v.end()); return v; };
    const std::pair<const char*, bool> items[] = {
        {"mLTMatch", true}, {"mNMRvsIMR", true}, {"mqIMRComparisontoothersurveys", false}};
    for (const auto& [item, imrAcross] : items) {
        SCOPED_TRACE(item);
        w.seriesPoints.clear();
        action(w, item)->trigger();
        ASSERT_EQ(w.seriesPoints.size(), 1u);
        const bool ownSeriesDrawn = std::any_of(w.seriesPoints[0].begin(), w.seriesPoints[0].end(), [&](const auto& points) {
            std::vector<double> drawn;
            for (const QPointF& p : points) drawn.push_back(imrAcross ? p.x() : p.y());
            return sorted(drawn) == sorted(imr);
        });
        EXPECT_TRUE(ownSeriesDrawn);
    }
}

// A run on a large survey must show its progress as it goes, under the busy cursor, with the
// commands that change its data disabled; the counter never passes its total (the optimal
// search's last window used to show "31 / 25") and never shows the previous run's count.
TEST_F(SampleRun, RunShowsItsProgressUnderTheBusyCursor) {
    ASSERT_FALSE(widget<QLabel>(window, "ProgressLabel")->text().isEmpty());  // the first run's count
    widget<QCheckBox>(window, "SummaryCheckBox")->click();
    window.roads().setEventPassInterval(std::chrono::steady_clock::duration::zero());
    window.watchProgress = true;
    action(window, "RunAnalysis")->trigger();
    window.watchProgress = false;
    ASSERT_TRUE(window.messages.empty()) << window.messages.front();

    ASSERT_GT(window.eventPasses.size(), 10u);
    EXPECT_EQ(window.eventPasses.front().counter, "");
    const QRegularExpression counter("^(\\d+) / (\\d+)$");
    int midway = 0;
    for (const auto& pass : window.eventPasses) {
        SCOPED_TRACE(pass.counter.toStdString());
        EXPECT_EQ(pass.cursor, int(Qt::WaitCursor));
        EXPECT_FALSE(pass.openEnabled);
        if (pass.counter.isEmpty()) continue;
        const QRegularExpressionMatch m = counter.match(pass.counter);
        ASSERT_TRUE(m.hasMatch());
        const int done = m.captured(1).toInt(), total = m.captured(2).toInt();
        EXPECT_LE(done, total);
        midway += done > 0 && done < total;
    }
    EXPECT_GT(midway, 10);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(action(window, "mOpen")->isEnabled());
}

/// How often a file was opened while this lives (inotify).
class OpenCounter {
public:
    explicit OpenCounter(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE);  // a close between keeps two opens apart
    }
    ~OpenCounter() {
        if (fd_ >= 0) ::close(fd_);
    }
    int opens() {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                opens_ += (reinterpret_cast<inotify_event*>(p)->mask & IN_OPEN) != 0;
        return opens_;
    }
    bool watching() const { return fd_ >= 0; }

private:
    int fd_;
    int opens_ = 0;
};

/// The sample survey as the first sheet of a workbook: numbers as numbers, the case ids as
/// text, in shared strings or (as streaming writers make them) inline strings.
std::string writeSampleWorkbook(const std::filesystem::path& path, bool inlineStrings) {
    lxw_workbook_options options = {};
    options.constant_memory = inlineStrings ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Survey");
    std::ifstream in(kSample);
    std::string line;
    for (lxw_row_t row = 0; std::getline(in, line); ++row) {
        std::stringstream fields(line);
        std::string field;
        for (lxw_col_t col = 0; std::getline(fields, field, ','); ++col) {
            if (field.empty()) continue;
            char* end = nullptr;
            const double v = std::strtod(field.c_str(), &end);
            if (row > 0 && *end == '\0')
                worksheet_write_number(ws, row, col, v, nullptr);
            else
                worksheet_write_string(ws, row, col, field.c_str(), nullptr);
        }
    }
    EXPECT_EQ(workbook_close(wb), LXW_NO_ERROR);
    return path.string();
}

// A large survey took seconds to read with the window frozen, no busy cursor and the counter of
// the previous read or run beside its status, and was read twice (once for the variables, again for the cases). The read
// shows its progress under the busy cursor with the commands that change its data disabled, and
// the file is read once: a text file is opened for a look at its first bytes and one load, a
// workbook also for the look at its signature. A workbook's first pass showed no progress at
// all, so the window froze before "Define data" on a large one.
TEST(MainWindow, AnOpenShowsItsProgressAndReadsTheFileOnce) {
    const auto dir = scratchDir("read-once");
    struct Row {
        const char* label;
        std::string file;
        int opens;
    } rows[] = {
        {"text", (dir / "sample_survey.csv").string(), 2},
        {"workbook, shared strings", writeSampleWorkbook(dir / "sample_shared.xlsx", false), 3},
        {"workbook, inline strings", writeSampleWorkbook(dir / "sample_inline.xlsx", true), 3},
    };
    std::filesystem::copy_file(kSample, rows[0].file);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RunState state;
        ScriptedWindow w(state);
        ASSERT_EQ(w.formCreate({}), -1);
        w.nextFile = row.file;
        action(w, "mOpen")->trigger();  // the counter of this read must not show in the next one
        ASSERT_TRUE(w.messages.empty()) << w.messages.front();
        ASSERT_EQ(widget<QLabel>(w, "ProgressLabel")->text(), "7802 / 7802");
        w.roads().setEventPassInterval(std::chrono::steady_clock::duration::zero());
        OpenCounter counter(row.file);
        ASSERT_TRUE(counter.watching());
        w.watchProgress = true;
        action(w, "mOpen")->trigger();
        w.watchProgress = false;
        ASSERT_TRUE(w.messages.empty()) << w.messages.front();
        EXPECT_EQ(widget<QLineEdit>(w, "CaseEdit")->text(), "7802");
        EXPECT_EQ(counter.opens(), row.opens);

        ASSERT_GT(w.eventPasses.size(), 10u);
        EXPECT_EQ(w.eventPasses.front().counter, "");
        const QRegularExpression count("^(\\d+) / (\\d+)$");
        int midwayBeforeDefineData = 0, midway = 0;
        for (std::size_t i = 0; i < w.eventPasses.size(); ++i) {
            const auto& pass = w.eventPasses[i];
            SCOPED_TRACE(pass.counter.toStdString());
            EXPECT_EQ(pass.cursor, int(Qt::WaitCursor));
            EXPECT_FALSE(pass.openEnabled);
            if (pass.counter.isEmpty()) continue;
            const QRegularExpressionMatch m = count.match(pass.counter);
            ASSERT_TRUE(m.hasMatch());
            const int done = m.captured(1).toInt(), total = m.captured(2).toInt();
            EXPECT_LE(done, total);
            const bool between = done > 0 && done < total;
            midway += between;
            midwayBeforeDefineData += between && i < w.passesBeforeDefineData;
        }
        EXPECT_GT(midway, 10);
        EXPECT_GT(midwayBeforeDefineData, 10);
        EXPECT_EQ(widget<QLabel>(w, "ProgressLabel")->text(), "7802 / 7802");
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(action(w, "mOpen")->isEnabled());
    }
}

/// Counts the paints of each widget while it lives.
struct PaintCounter : QObject {
    std::map<QObject*, int> paints;
    PaintCounter() { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints[o];
        return false;
    }
    int total() const {
        int n = 0;
        for (const auto& [o, count] : paints) n += count;
        return n;
    }
};

/// The window's events until it has nothing left to do (timers of no delay included).
void settle() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A run on a large survey spent as long painting as estimating: a progress change repainted the
// whole window at once, at the start of the run and at each interval, and each column width of a
// filled grid had the grid painted a second time after its first paint. A run paints nothing
// while it computes (between its event passes) and its result grid once, when it returns.
TEST(MainWindow, ARunPaintsItsResultGridOnceWhenItEnds) {
    RunState state;
    ScriptedWindow w(state);
    w.resize(1300, 850);
    ASSERT_EQ(w.formCreate({}), -1);
    w.show();
    w.nextFile = kSample;
    action(w, "mOpen")->trigger();
    ASSERT_TRUE(w.messages.empty()) << w.messages.front();
    w.roads().setEventPassInterval(std::chrono::hours(1));
    QWidget* grid = widget<QTableWidget>(w, "SEGrid5")->viewport();
    for (const char* run : {"first run", "second run"}) {
        SCOPED_TRACE(run);
        settle();
        PaintCounter counter;
        action(w, "RunAnalysis")->trigger();
        ASSERT_TRUE(w.messages.empty()) << w.messages.front();
        EXPECT_EQ(counter.total(), 0) << "paints while the run computed";
        settle();
        EXPECT_EQ(counter.paints[grid], 1);
        EXPECT_GT(widget<QTableWidget>(w, "SEGrid5")->rowCount(), 2);
    }
}

TEST(MainWindow, TheQualityMenuWaitsForResults) {
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    EXPECT_FALSE(widget<QMenu>(w, "mQualityTop")->menuAction()->isEnabled());
    EXPECT_TRUE(w.messages.empty()) << w.messages.front();  // no box at the start
}

// Reading the reference workbook was most of the window's start, and a start without it had
// the charts go without it for the whole session. The start reads it no more: the first chart
// that needs it does, so a workbook put in place after the start still gives the life tables.
TEST(MainWindow, TheReferenceWorkbookIsReadWhenAChartFirstNeedsIt) {
    namespace fs = std::filesystem;
    const fs::path folder = scratchDir("late-reference"), shipped = fs::path(KESTRUM_PROGRAM_DIR) / "cdata";
    fs::create_directories(folder / "cdata");
    for (const char* name : {"mlt.csv", "comparison.db"}) fs::copy_file(shipped / name, folder / "cdata" / name);
    // The life-table chart of the sample drawn from the shipped workbook, and from this folder's.
    const auto lifeTableSeries = [&](const fs::path& programFolder, const std::function<void()>& afterStart) {
        RunState state;
        ScriptedWindow w(state);
        w.roads().setProgramFolder(programFolder.string());
        EXPECT_EQ(w.formCreate({}), -1);
        EXPECT_TRUE(w.messages.empty()) << w.messages.front();
        afterStart();
        w.nextFile = kSample;
        action(w, "mOpen")->trigger();
        action(w, "RunAnalysis")->trigger();
        action(w, "mLTMatch")->trigger();
        EXPECT_TRUE(w.messages.empty()) << w.messages.front();
        for (const QString& line : logLines(w)) EXPECT_FALSE(line.contains("reference workbook")) << line.toStdString();
        return w.chartsShown.size() == 1 ? w.chartsShown[0].second : -1;
    };
    const int shippedSeries = lifeTableSeries(KESTRUM_PROGRAM_DIR, [] {});
    // The own estimates and the nine standard life tables at least.
    EXPECT_GE(shippedSeries, 10);
    EXPECT_EQ(lifeTableSeries(folder, [&] { fs::copy_file(shipped / "ExtraData.xlsx", folder / "cdata" / "ExtraData.xlsx"); }),
              shippedSeries);
}

TEST_F(SampleRun, SavesTheResultsAndTheLog) {
    const auto dir = scratchDir("save");
    state.settings.saveFolder = dir.string();
    EXPECT_FALSE(widget<QPushButton>(window, "ShowOutputButton")->isEnabled());
    action(window, "SaveResults")->trigger();
    ASSERT_TRUE(window.messages.empty()) << window.messages.front();
    // "SaveOnlyOneFile" is on until the user turns it off: one workbook holds the database
    // layout, raw and documentation sheets.
    const auto& written = state.settings.filesWritten;
    EXPECT_EQ(written.size(), 1u);
    for (const std::string& f : written) {
        EXPECT_TRUE(std::filesystem::exists(f)) << f;
        EXPECT_EQ(std::filesystem::path(f).parent_path(), dir) << f;
    }
    EXPECT_TRUE(widget<QPushButton>(window, "ShowOutputButton")->isEnabled());

    window.logFile = QString::fromStdString((dir / "kestrum-log.txt").string());
    action(window, "mSaveLog")->trigger();
    std::ifstream in(dir / "kestrum-log.txt");
    std::stringstream saved;
    saved << in.rdbuf();
    EXPECT_EQ(saved.str(), widget<QPlainTextEdit>(window, "FileMemo")->toPlainText().toStdString() + "\n");

    widget<QPushButton>(window, "ClearLogButton")->click();
    const QStringList lines = logLines(window);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(" - Kestrum  Ver "));
}

// Without an output folder setting, Ctrl+S saves beside the data file, not in whatever folder
// the program was started from; the log names the whole path and "Show output" opens the file
// by an absolute URL.
TEST(MainWindow, SaveGoesBesideTheDataFileAndShowOutputOpensItsFullPath) {
    const auto data = scratchDir("save-data"), start = scratchDir("save-start");
    const auto survey = data / "zedland2015.csv";
    std::filesystem::copy_file(kSample, survey);
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(start);
    struct Back {
        std::filesystem::path folder;
        ~Back() { std::filesystem::current_path(folder); }
    } back{before};

    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    ASSERT_TRUE(state.settings.saveFolder.empty());
    w.nextFile = survey.string();
    action(w, "mOpen")->trigger();
    action(w, "RunAnalysis")->trigger();
    QAction* save = action(w, "SaveResults");
    EXPECT_EQ(save->shortcut(), QKeySequence("Ctrl+S"));
    save->trigger();
    ASSERT_TRUE(w.messages.empty()) << w.messages.front();

    const auto& written = state.settings.filesWritten;
    ASSERT_FALSE(written.empty());
    for (const std::string& f : written) {
        SCOPED_TRACE(f);
        EXPECT_EQ(std::filesystem::path(f).parent_path(), data);
        EXPECT_TRUE(std::filesystem::exists(f));
        EXPECT_TRUE(logHasLineStarting(w, QString::fromStdString("  Written " + f)));
    }
    EXPECT_TRUE(std::filesystem::is_empty(start));

    widget<QPushButton>(w, "ShowOutputButton")->click();
    ASSERT_EQ(w.outputOpened.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        EXPECT_TRUE(w.outputOpened[i].toString().startsWith("file:///")) << w.outputOpened[i].toString().toStdString();
        EXPECT_EQ(w.outputOpened[i].toLocalFile().toStdString(), written[i]);
    }
}

// Ctrl+S over the workbook of an earlier save (one under the other variance method: the name
// does not say which) replaced it without a word. The window asks first.
TEST(MainWindow, SaveAsksBeforeReplacingAnEarlierWorkbook) {
    const auto dir = scratchDir("save-again");
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    RunSettings& cs = state.settings;
    cs.saveFolder = dir.string();
    cs.multisheet = true;
    cs.defaultSaveType = XlsxOutput;
    w.nextFile = kSample;
    action(w, "mOpen")->trigger();
    action(w, "RunAnalysis")->trigger();
    action(w, "SaveResults")->trigger();
    ASSERT_TRUE(w.messages.empty()) << w.messages.front();
    ASSERT_EQ(cs.filesWritten.size(), 1u);
    const std::string earlier = cs.filesWritten[0];
    const std::string kept = earlier.substr(0, earlier.size() - 5) + " (2).XLSX";
    ASSERT_EQ(earlier.substr(earlier.size() - 5), ".XLSX");
    widget<QRadioButton>(w, "MethodRadioDHS")->click();
    action(w, "RunAnalysis")->trigger();
    ASSERT_TRUE(w.messages.empty()) << w.messages.front();

    struct Row {
        const char* command;
        const char* button;
        std::string earlierBytes;  // empty: replaced by this save
        std::vector<std::string> written;
        bool numberedThere;
    } rows[] = {
        {"SaveResults", "Cancel", "earlier", {earlier}, false},
        {"SaveShow", "Cancel", "earlier", {earlier}, false},
        {"SaveResults", "Keep both", "earlier", {kept}, true},
        {"SaveResults", "Replace", "", {earlier}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.command) + ", " + row.button);
        std::ofstream(earlier) << "earlier";
        w.outputOpened.clear();
        QString question;
        QStringList buttons;
        QString defaultButton;
        QTimer answer;  // ends with the row: a box of a later row is not its business
        answer.setSingleShot(true);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            question = box->text() + "\n" + box->informativeText();
            for (QAbstractButton* b : box->buttons()) buttons << b->text();
            if (box->defaultButton()) defaultButton = box->defaultButton()->text();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == row.button) b->click();
        });
        answer.start(0);
        action(w, row.command)->trigger();
        ASSERT_TRUE(w.messages.empty()) << w.messages.front();
        ASSERT_FALSE(question.isEmpty()) << "no question before the earlier workbook was replaced";
        EXPECT_TRUE(question.contains(QString::fromStdString(std::filesystem::path(earlier).filename().string())))
            << question.toStdString();
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"Cancel", "Keep both", "Replace"}));
        EXPECT_EQ(defaultButton, "Keep both");
        const std::string bytes = fileText(earlier);
        if (row.earlierBytes.empty()) {
            EXPECT_NE(bytes, "earlier");
        } else {
            EXPECT_EQ(bytes, row.earlierBytes);
        }
        EXPECT_EQ(cs.filesWritten, row.written);
        EXPECT_EQ(std::filesystem::exists(kept), row.numberedThere);
        EXPECT_TRUE(w.outputOpened.empty());
    }
}

// The batch road names its workbook (--Outfile) and replaces it as it always did: no box.
TEST(MainWindow, BatchSaveReplacesItsWorkbookWithoutAsking) {
    const auto dir = scratchDir("batch-again");
    const std::string out = (dir / "model.xlsx").string();
    std::ofstream(out) << "earlier";
    RunState state;
    ScriptedWindow w(state);
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "a modal window was opened in a batch run";
            box->close();
        }
    });
    watchdog.start(200);
    ::testing::internal::CaptureStdout();
    const int status = w.formCreate({"--Savfile:" + kSample, "--Outfile:" + out, "--Analysis:FBH", "--Weight:v005",
                                     "--Stratum:v022", "--Cluster:v021", "--DateInt:v008", "--DateBirth:b3",
                                     "--ChildAlive:b5", "--AgeDeath:b7", "--Period:5", "--PrintTypes:14"});
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, BatchSaved) << log;
    EXPECT_NE(fileText(out), "earlier");
    EXPECT_EQ(state.settings.filesWritten, std::vector<std::string>{out});
    EXPECT_FALSE(std::filesystem::exists(dir / "model (2).xlsx"));
}

// Nothing computes the RHS method: the window's Run and Save refuse it with a box, and the
// settings keep it.
TEST_F(SampleRun, RunAndSaveRefuseTheRhsMethodWithABox) {
    const std::string refusal =
        "Estimation method RHS computes no estimates - choose DHS or Tools for Demographic Estimation in options";
    const auto dir = scratchDir("rhs");
    state.settings.saveFolder = dir.string();
    auto chooseRhs = [](SettingsDialog& dialog) {
        auto* method = dialog.findChild<QComboBox*>("cCalcMethod");
        const int rhs = method->findText("RHS");
        ASSERT_GE(rhs, 0);
        method->setCurrentIndex(rhs);
        emit method->activated(rhs);
    };
    window.settingsScript = chooseRhs;
    action(window, "Settings")->trigger();
    ASSERT_EQ(state.settings.directEstimationType, RhsEstimation);

    action(window, "SaveResults")->trigger();
    EXPECT_EQ(window.messages, std::vector<std::string>{refusal});
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    window.messages.clear();
    action(window, "RunAnalysis")->trigger();
    EXPECT_EQ(window.messages, std::vector<std::string>{refusal});
    EXPECT_GT(widget<QTableWidget>(window, "SEGrid5")->rowCount(), 0);  // the earlier results stay
    EXPECT_FALSE(action(window, "SaveResults")->isEnabled());

    QString shown;
    window.settingsScript = [&shown](SettingsDialog& dialog) { shown = dialog.findChild<QComboBox*>("cCalcMethod")->currentText(); };
    action(window, "Settings")->trigger();
    EXPECT_EQ(shown, "RHS");
    EXPECT_EQ(state.settings.directEstimationType, RhsEstimation);
}

TEST(MainWindow, OptimalSummaryFillsItsPage) {
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    widget<QCheckBox>(w, "SummaryCheckBox")->click();
    w.nextFile = kSample;
    action(w, "mOpen")->trigger();
    action(w, "RunAnalysis")->trigger();
    ASSERT_TRUE(w.messages.empty()) << w.messages.front();
    auto* pages = widget<QTabWidget>(w, "ResultPages");
    EXPECT_TRUE(pages->isTabVisible(pages->indexOf(widget<QWidget>(w, "TabSummary"))));
    for (const char* name : {"SummaryGrid5q0", "SummaryGrid1q0"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(state.summaryGrids.count(name));
        EXPECT_GT(state.summaryGrids.at(name).rowCount(), 1);
        auto* table = widget<QTableWidget>(w, name);
        expectTableShows(table, state.summaryGrids.at(name));
        // One heading row: the first window's row is a data row, right-aligned.
        EXPECT_EQ(table->item(1, 1)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    }
    // A run without the summary empties its grids.
    widget<QCheckBox>(w, "SummaryCheckBox")->click();
    action(w, "RunAnalysis")->trigger();
    EXPECT_EQ(widget<QTableWidget>(w, "SummaryGrid5q0")->rowCount(), 0);
}

TEST(MainWindow, SummaryControlsAreFilledWhateverTheirNames) {
    // The window ties each summary name to its control, not to a control of that name: renamed
    // in the form, a grid, a chart and a page still show the run's summary.
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    widget<QCheckBox>(w, "SummaryCheckBox")->click();
    auto* grid = widget<QTableWidget>(w, "SummaryGrid5q0");
    auto* chart = widget<QChartView>(w, "Chart5q0");
    auto* byGroup = widget<QChartView>(w, "Gender5q0Chart");
    auto* page = widget<QWidget>(w, "TabSummary3Male");
    for (QWidget* control : std::initializer_list<QWidget*>{grid, chart, byGroup, page})
        control->setObjectName("renamed");
    w.nextFile = kSample;
    action(w, "mOpen")->trigger();
    action(w, "RunAnalysis")->trigger();
    ASSERT_TRUE(w.messages.empty()) << w.messages.front();
    ASSERT_TRUE(state.summaryGrids.count("SummaryGrid5q0"));
    expectTableShows(grid, state.summaryGrids.at("SummaryGrid5q0"));
    EXPECT_EQ(chart->chart()->series().size(), 3);       // estimate and both limits
    EXPECT_EQ(byGroup->chart()->series().size(), 6);     // the same for each of two groups
    auto* pages = widget<QTabWidget>(w, "ResultPages");
    EXPECT_TRUE(pages->tabText(pages->indexOf(page)).startsWith("5q0 by ")) << pages->tabText(pages->indexOf(page)).toStdString();
}

/// The series of a summary chart, in the order they were put on it.
std::vector<QLineSeries*> chartLines(QWidget& w, const char* chartName) {
    std::vector<QLineSeries*> out;
    for (QAbstractSeries* s : widget<QChartView>(w, chartName)->chart()->series())
        out.push_back(qobject_cast<QLineSeries*>(s));
    return out;
}

/// The upper limit, lower limit and estimate lines of one summary show its grid and its slot:
/// one point per period, at the reference time, the estimate per 1000 and 1.96 standard errors
/// either side of it.
void expectLinesShowSummary(const std::vector<QLineSeries*>& lines, const TextGrid& grid, const OptimalSummary& slot) {
    ASSERT_EQ(lines.size(), 3u);
    const int n = grid.rowCount() - 1;
    ASSERT_EQ(static_cast<int>(slot.optResultList.size()), n);
    for (QLineSeries* line : lines) ASSERT_EQ(line->count(), n) << line->name().toStdString();
    for (int k = 0; k < n; ++k) {
        SCOPED_TRACE("period " + std::to_string(k));
        const OptimalWindow& r = slot.optResultList[static_cast<std::size_t>(k)];
        const QPointF upper = lines[0]->at(k), lower = lines[1]->at(k), estimate = lines[2]->at(k);
        for (const QPointF& p : {upper, lower, estimate}) EXPECT_DOUBLE_EQ(p.x(), r.timeref);
        EXPECT_DOUBLE_EQ(estimate.y(), 1000 * r.ratio);
        EXPECT_NEAR(upper.y(), 1000 * r.ratio + 1.96 * 1000 * r.sd, 1e-9);
        EXPECT_NEAR(lower.y(), 1000 * r.ratio - 1.96 * 1000 * r.sd, 1e-9);
        // The grid shows two decimals of the same numbers.
        const double shownSE = std::stod(grid.cell(k + 1, 4));
        EXPECT_NEAR(estimate.x(), std::stod(grid.cell(k + 1, 1)), 0.0051);
        EXPECT_NEAR(estimate.y(), std::stod(grid.cell(k + 1, 3)), 0.0051);
        EXPECT_NEAR(upper.y(), std::stod(grid.cell(k + 1, 3)) + 1.96 * shownSE, 0.016);
        EXPECT_NEAR(lower.y(), std::stod(grid.cell(k + 1, 3)) - 1.96 * shownSE, 0.016);
    }
}

/// Every point of the chart lies inside its axes.
void expectAxesHoldPoints(QChartView* view) {
    auto* x = qobject_cast<QValueAxis*>(view->chart()->axes(Qt::Horizontal).value(0));
    auto* y = qobject_cast<QValueAxis*>(view->chart()->axes(Qt::Vertical).value(0));
    ASSERT_TRUE(x && y);
    for (QAbstractSeries* s : view->chart()->series()) {
        EXPECT_EQ(s->attachedAxes().size(), 2);
        for (const QPointF& p : qobject_cast<QLineSeries*>(s)->points()) {
            EXPECT_TRUE(x->min() <= p.x() && p.x() <= x->max()) << p.x() << " outside " << x->min() << ".." << x->max();
            EXPECT_TRUE(y->min() <= p.y() && p.y() <= y->max()) << p.y() << " outside " << y->min() << ".." << y->max();
        }
    }
}

TEST(MainWindow, OptimalSummaryDrawsItsCharts) {
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    widget<QCheckBox>(w, "SummaryCheckBox")->click();
    w.nextFile = kSample;
    action(w, "mOpen")->trigger();
    ASSERT_TRUE(state.settings.hasFactor()) << "the sample's sex factor gives the charts by sex";

    // Each chart: its summaries in the order they are drawn, by grid, measure and factor group.
    struct Drawn {
        const char* grid;
        MortalityMeasure measure;
        int group;
        QColor estimate, limits;
    };
    const QColor blue(0, 0, 255), skyBlue(0xA6, 0xCA, 0xF0), green(0, 0x80, 0);
    const std::vector<std::pair<const char*, std::vector<Drawn>>> charts = {
        {"Chart5q0", {{"SummaryGrid5q0", Q5q0, 0, blue, skyBlue}}},
        {"Chart1q0", {{"SummaryGrid1q0", Q1q0, 0, blue, skyBlue}}},
        {"Gender5q0Chart", {{"BoysSummary5q0grid", Q5q0, 1, blue, skyBlue}, {"GirlsSummary5q0grid", Q5q0, 2, green, green}}},
        {"Gender1q0Chart", {{"SummaryBoys1q0Grid", Q1q0, 1, blue, skyBlue}, {"SummaryGirls1q0Grid", Q1q0, 2, green, green}}},
    };
    auto slotOf = [&state](MortalityMeasure measure, int group) -> const OptimalSummary* {
        for (const OptimalSummary& slot : state.optimalResults)
            if (slot.measure == measure && slot.varValue == group) return &slot;
        return nullptr;
    };
    auto expectChartsShowRun = [&] {
        for (const auto& [chart, drawn] : charts) {
            SCOPED_TRACE(chart);
            const std::vector<QLineSeries*> lines = chartLines(w, chart);
            ASSERT_EQ(lines.size(), 3 * drawn.size()) << "three lines per summary, none left from a run before";
            for (std::size_t i = 0; i < drawn.size(); ++i) {
                SCOPED_TRACE(drawn[i].grid);
                const OptimalSummary* slot = slotOf(drawn[i].measure, drawn[i].group);
                ASSERT_NE(slot, nullptr);
                const std::vector<QLineSeries*> three(lines.begin() + 3 * i, lines.begin() + 3 * i + 3);
                expectLinesShowSummary(three, state.summaryGrids.at(drawn[i].grid), *slot);
                EXPECT_EQ(three[2]->pen().color(), drawn[i].estimate);
                EXPECT_EQ(three[0]->pen().color(), drawn[i].limits);
                EXPECT_EQ(three[1]->pen().color(), drawn[i].limits);
                EXPECT_GT(three[2]->pen().widthF(), three[0]->pen().widthF()) << "the estimate stands out";
            }
            expectAxesHoldPoints(widget<QChartView>(w, chart));
        }
    };

    action(w, "RunAnalysis")->trigger();
    ASSERT_TRUE(w.messages.empty()) << w.messages.front();
    expectChartsShowRun();

    // Another run whose search settles on two-year periods where nothing is precise: its summaries
    // replace the lines of the first.
    const QList<QPointF> firstRun = chartLines(w, "Chart5q0").at(2)->points();
    state.settings.defaultPeriod = 2;
    action(w, "RunAnalysis")->trigger();
    ASSERT_TRUE(w.messages.empty()) << w.messages.front();
    expectChartsShowRun();
    EXPECT_NE(chartLines(w, "Chart5q0").at(2)->points(), firstRun) << "the second run's search differs";

    // A run without the summary leaves every chart empty.
    widget<QCheckBox>(w, "SummaryCheckBox")->click();
    action(w, "RunAnalysis")->trigger();
    for (const auto& [chart, drawn] : charts) EXPECT_TRUE(chartLines(w, chart).empty()) << chart;
}

// The summary pages said "5q0 by gender" and "5q0 male" and named the chart lines "Male" and
// "Female" whatever the factor: the sample's b4 carries no labels, so nothing says its groups are
// the sexes. The pages name the factor and its codes; a label file naming the sexes brings the
// texts by sex back.
TEST(MainWindow, SummaryPagesNameTheFactorOfTheRun) {
    const auto dir = scratchDir("factor-pages");
    const std::string data = (dir / "sample.csv").string();
    std::filesystem::copy_file(kSample, data);
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    widget<QCheckBox>(w, "SummaryCheckBox")->click();
    auto* pages = widget<QTabWidget>(w, "ResultPages");
    auto tabText = [&](const char* page) { return pages->tabText(pages->indexOf(widget<QWidget>(w, page))).toStdString(); };
    struct Row {
        const char* label;
        const char* labelFile;  // beside the data; empty: none
        std::string tab, title, ratioTitle, chart, firstLine;
    } rows[] = {
        {"codes only", "", "5q0 by b4", "5q0 1", "Ratio 1/2 5q0", "Under-five mortality (5q0) by b4", "1"},
        {"labelled sexes", "[b4]\nLabel=Sex of child\n1=Male\n2=Female\n", "5q0 by gender", "5q0 male",
         "Gender ratio 5q0", "Under-five mortality (5q0) by sex", "Male"},
        {"labelled otherwise", "[b4]\nLabel=Birth order\n1=first\n2=later\n", "5q0 by Birth order", "5q0 first",
         "Ratio first/later 5q0", "Under-five mortality (5q0) by Birth order", "first"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::filesystem::remove(dir / "sample.lbl");
        if (*row.labelFile) std::ofstream(dir / "sample.lbl") << row.labelFile;
        w.nextFile = data;
        action(w, "mOpen")->trigger();
        ASSERT_TRUE(state.settings.hasFactor());
        state.settings.calculationType = RatioCalculation;
        action(w, "RunAnalysis")->trigger();
        ASSERT_TRUE(w.messages.empty()) << w.messages.front();
        EXPECT_EQ(tabText("TabSummary3Male"), row.tab);
        EXPECT_EQ(widget<QLabel>(w, "BoysSummary5q0gridTitle")->text().toStdString(), row.title);
        EXPECT_EQ(widget<QLabel>(w, "GrSummaryGrid5q0Title")->text().toStdString(), row.ratioTitle);
        EXPECT_EQ(widget<QChartView>(w, "Gender5q0Chart")->chart()->title().toStdString(), row.chart);
        const std::vector<QLineSeries*> lines = chartLines(w, "Gender5q0Chart");
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[2]->name().toStdString(), row.firstLine);
    }
}

TEST(MainWindow, SummaryBirthHistoryOnTheChildrenEverBornPage) {
    const auto dir = scratchDir("summary");
    const std::string path = writeWomenByAge(dir);
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    w.nextFile = path;
    action(w, "mOpen")->trigger();
    ASSERT_TRUE(w.messages.empty()) << w.messages.front();
    const RunSettings& cs = state.settings;
    ASSERT_EQ(cs.analysisToDo, AOW);
    EXPECT_TRUE(w.isCEBCS());
    EXPECT_EQ(widget<QLineEdit>(w, "NumWomEdit")->text(), "168");
    EXPECT_EQ(widget<QLineEdit>(w, "CEBSNumClustEdit")->text(), "6");
    EXPECT_EQ(widget<QLineEdit>(w, "CEBSNumStratEdit")->text(), "3");
    EXPECT_EQ(widget<QComboBox>(w, "AgeTSFBChooser")->currentIndex(), 0);
    EXPECT_EQ(widget<QComboBox>(w, "DefaultFamily")->count(), 9);
    auto* pages = widget<QTabWidget>(w, "ResultPages");
    EXPECT_EQ(visibleTabs(pages), (std::vector<int>{0, 1, 2}));
    ASSERT_TRUE(state.currentCEBCSTable.has_value());
    TextGrid cebs;
    cebs = cebsGridHeadings(true);
    state.currentCEBCSTable->display(cebs, false);
    expectTableShows(widget<QTableWidget>(w, "CEBSGRid"), cebs);

    action(w, "RunAnalysis")->trigger();
    ASSERT_TRUE(w.messages.empty()) << w.messages.front();
    ASSERT_TRUE(cs.hasIndirectResults);
    IndirectResultGrids expected;
    expected = indirectReportSE(cs.DefaultFamily, state);
    expectTableShows(widget<QTableWidget>(w, "SEGrid1"), expected.SEGrid1);
    EXPECT_EQ(pages->currentIndex(), 0);

    // Another family in the list redoes the report for it.
    auto* families = widget<QComboBox>(w, "DefaultFamily");
    families->setCurrentIndex(families->findText("C-D North"));
    EXPECT_EQ(cs.DefaultFamily, North);
    EXPECT_EQ(widget<QLabel>(w, "DFamLabel")->text(), "Default family: C-D North");
    IndirectResultGrids North;
    North = indirectReportSE(kestrum::North, state);
    expectTableShows(widget<QTableWidget>(w, "SEGrid1"), North.SEGrid1);
    bool differs = false;
    for (int r = 0; r < North.SEGrid1.rowCount(); ++r)
        for (int c = 0; c < North.SEGrid1.colCount(); ++c) differs |= North.SEGrid1.cell(r, c) != expected.SEGrid1.cell(r, c);
    EXPECT_TRUE(differs);

    // The logit relation chosen in the settings names the indirect pages once the dialog closes.
    EXPECT_NE(pages->tabText(0).toStdString().find("(New UN)"), std::string::npos) << pages->tabText(0).toStdString();
    w.settingsScript = [](SettingsDialog& dialog) {
        auto* list = dialog.findChild<QComboBox*>("cbLifeTable");
        list->setCurrentIndex(list->findText("Logit"));
        emit list->activated(list->currentIndex());
    };
    action(w, "Settings")->trigger();
    EXPECT_EQ(cs.ltMatchType, 1);
    EXPECT_NE(pages->tabText(0).toStdString().find("(Logit)"), std::string::npos) << pages->tabText(0).toStdString();
    w.settingsScript = nullptr;

    // The table prints through the print dialog; a cancelled dialog prints nothing.
    const auto pdf = dir / "cebs.pdf";
    action(w, "PrintCEBTable")->trigger();
    EXPECT_FALSE(std::filesystem::exists(pdf));
    w.printTo = pdf.string();
    action(w, "PrintCEBTable")->trigger();
    EXPECT_EQ(w.printDialogs, 2);
    // The button in the table's top-left cell prints it too.
    auto* corner = qobject_cast<QToolButton*>(widget<QTableWidget>(w, "CEBSGRid")->cellWidget(0, 0));
    ASSERT_NE(corner, nullptr);
    corner->click();
    EXPECT_EQ(w.printDialogs, 3);
    std::ifstream printed(pdf, std::ios::binary);
    std::string magic(4, '\0');
    printed.read(magic.data(), 4);
    EXPECT_EQ(magic, "%PDF");
}

// Run computes the analysis of the open file, whichever analysis page the user turned to, and
// shows its results under that analysis's own tabs; the quality charts, which draw births and
// direct estimates, are offered only where there are some, and the variance method, which both
// analyses use, is on view with either page.
TEST(MainWindow, RunShowsTheOpenFilesAnalysisUnderItsOwnTabs) {
    const auto dir = scratchDir("own-tabs");
    const std::string women = writeWomenByAge(dir);
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    const RunSettings& cs = state.settings;
    auto* analysisPages = widget<QTabWidget>(w, "TypeAnalysis");
    auto* pages = widget<QTabWidget>(w, "ResultPages");
    struct Row {
        std::string file;
        const char* otherPage;  // the page the user turns to before Run
        const char* ownPage;
        bool charts;
    } rows[] = {
        {kSample, "CEBSTab", "FullBirthTab", true},
        {women, "FullBirthTab", "CEBSTab", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        w.nextFile = row.file;
        action(w, "mOpen")->trigger();
        ASSERT_TRUE(w.messages.empty()) << w.messages.front();
        analysisPages->setCurrentWidget(widget<QWidget>(w, row.otherPage));
        EXPECT_TRUE(widget<QWidget>(w, "MethodRadioBox")->isVisibleTo(&w));
        action(w, "RunAnalysis")->trigger();
        ASSERT_TRUE(w.messages.empty()) << w.messages.front();
        EXPECT_EQ(analysisPages->currentWidget()->objectName().toStdString(), row.ownPage);
        EXPECT_TRUE(widget<QWidget>(w, "MethodRadioBox")->isVisibleTo(&w));
        const std::vector<int> shown = visibleTabs(pages);
        if (cs.analysisToDo == FBH) {
            // Every period length run has its page, captioned by its length, and it is on view.
            for (int length : cs.periods.members()) {
                const int page = length == 10 ? 5 : length - 1;
                EXPECT_NE(std::find(shown.begin(), shown.end(), page), shown.end()) << length;
                EXPECT_TRUE(pages->tabText(page).contains("Interval")) << pages->tabText(page).toStdString();
            }
            EXPECT_GT(qobject_cast<QTableWidget*>(pages->currentWidget()->findChild<QTableWidget*>())->rowCount(), 2);
        } else {
            // Only the indirect pages, none of the direct side.
            for (int page : shown) EXPECT_LE(page, 2) << pages->tabText(page).toStdString();
            EXPECT_EQ(pages->currentIndex(), 0);
            EXPECT_FALSE(pages->tabText(0).contains("Interval")) << pages->tabText(0).toStdString();
        }
        EXPECT_EQ(widget<QMenu>(w, "mQualityTop")->menuAction()->isEnabled(), row.charts);
        for (const char* item : {"mLTMatch", "mDistributionofageatdeathMonths", "mSexratioatbirth", "mNMRvsIMR",
                                 "mqIMRComparisontoothersurveys", "mqU5MRcomparisontoothersurveys"})
            EXPECT_EQ(action(w, item)->isEnabled(), row.charts) << item;
    }
}

// Summary columns that no name places: the roles the user gave them in "Define data" come back
// when the same file is opened again, and only for that file.
TEST(MainWindow, DefineDataRemembersTheRolesGivenToAFile) {
    const auto dir = scratchDir("remembered-roles");
    const std::string path = (dir / "women_by_hand.csv").string();
    const std::string other = (dir / "other_women.csv").string();
    for (const std::string& file : {path, other}) {
        std::ofstream f(file);
        f << "w,s,c,ivd,grp,db,dg,bb,bg\n";
        for (int c = 1; c <= 4; ++c)
            for (int g = 1; g <= 7; ++g) f << "1," << (c + 1) / 2 << "," << c << ",1386," << g << ",0,1,2,2\n";
    }
    const std::vector<std::pair<const char*, const char*>> roles = {
        {"WeightEdit", "w"},    {"StratumEdit", "s"},    {"ClusterEdit", "c"},   {"InterviewEdit", "ivd"},
        {"AgeWomEdit", "grp"},  {"DeadBoysEdit", "db"},  {"DeadGirlsEdit", "dg"}, {"LiveBoysEdit", "bb"},
        {"LiveGirlsEdit", "bg"}};
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    w.showDefineData = true;
    // Each showing: what the slots held when it opened, then the script's roles (when set) and OK.
    std::vector<std::pair<std::string, QString>> shown;
    bool fill = true;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d || d->objectName() != "DefineDataDialog") return;
        watcher.stop();
        for (const auto& [edit, name] : roles) {
            shown.emplace_back(edit, d->findChild<QLineEdit*>(edit)->text());
            if (fill) d->findChild<QLineEdit*>(edit)->setText(name);
        }
        // A refused OK (nothing placed) is answered by its box; Cancel then ends the showing.
        if (auto* define = qobject_cast<DefineDataDialog*>(d)) define->messageBox = [](const QString&) {};
        d->findChild<QPushButton*>("OKButton")->click();
        if (d->isVisible()) d->reject();
    });
    const auto openWithDialog = [&](const std::string& file, bool fillRoles) {
        shown.clear();
        fill = fillRoles;
        w.nextFile = file;
        watcher.start(20);
        action(w, "mOpen")->trigger();
        watcher.stop();
    };
    openWithDialog(path, true);
    ASSERT_TRUE(w.messages.empty()) << w.messages.front();
    ASSERT_EQ(state.settings.analysisToDo, AOW);
    for (const auto& [edit, text] : shown) EXPECT_EQ(text, "") << edit;  // nothing placed by name

    openWithDialog(path, false);
    ASSERT_EQ(shown.size(), roles.size());
    for (std::size_t i = 0; i < roles.size(); ++i) EXPECT_EQ(shown[i].second, roles[i].second) << roles[i].first;
    EXPECT_TRUE(w.messages.empty()) << w.messages.front();
    EXPECT_EQ(state.settings.analysisToDo, AOW);

    openWithDialog(other, false);
    for (const auto& [edit, text] : shown) EXPECT_EQ(text, "") << edit;
}

// DHS weights (six decimals as whole numbers): the table's women column shows the women on the
// sample's scale, 24 a group here, not the 24,000,000 of the raw weights, and its heading says so.
TEST(MainWindow, ChildrenEverBornTableCountsWomenOnTheSampleScale) {
    const auto dir = scratchDir("dhs-weights");
    const std::string path = (dir / "women_dhs_weights.csv").string();
    {
        std::ofstream f(path);
        f << "WEIGHT,STRATUM,CLUSTER,INTERVIEWDATE,AGEOFWOMAN,DEADBOYS,DEADGIRLS,BOYSBORN,GIRLSBORN\n";
        for (int c = 1; c <= 6; ++c)
            for (int g = 1; g <= 7; ++g)
                for (int k = 0; k < 4; ++k)
                    f << "1000000," << (c + 1) / 2 << "," << c << ",1386," << g << ",0," << (k == 1 && g > 2) << ","
                      << g / 2 + k << "," << (g + k) / 2 << "\n";
    }
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    w.nextFile = path;
    action(w, "mOpen")->trigger();
    ASSERT_TRUE(w.messages.empty()) << w.messages.front();
    auto* table = widget<QTableWidget>(w, "CEBSGRid");
    ASSERT_GE(table->rowCount(), 9);
    EXPECT_EQ(table->item(1, 1)->text().toStdString(), "Women (weighted)");
    for (int row = 2; row <= 8; ++row) EXPECT_EQ(table->item(row, 1)->text().toStdString(), "24") << row;
    // Per woman, as before: the weights cancel.
    EXPECT_EQ(table->item(2, 2)->text().toStdString(), "2.500");  // aged 15-19: (0+1+2+3)/4 + (0+1+1+2)/4 born
}

TEST(UpdateCheck, ComparesDottedVersionsByTheirNumbers) {
    struct Case { const char* offered; const char* running; bool newer; };
    const Case cases[] = {{"1.10", "1.9", true}, {"0.2.0", "0.1.7", true}, {"1.0", "1.0.0", false},
                          {"1.0.1", "1.0", true}, {"0.9", "1.0", false},   {"1.x", "1.0", false},
                          {"", "1.0", false},     {"2", "1.99.99", true}};
    for (const Case& c : cases) EXPECT_EQ(isNewerVersion(c.offered, c.running), c.newer) << c.offered << " vs " << c.running;
}

TEST(UpdateCheck, TheControlFileOffersAVersionAndOnlyAWebPageIsOpened) {
    const auto dir = scratchDir("update");
    EXPECT_FALSE(readUpdateControlFile((dir / "missing.txt").string()));
    EXPECT_FALSE(readUpdateControlFile(""));
    {
        std::ofstream f(dir / "noversion.txt");
        f << "download=https://example.org/kestrum\n";
    }
    EXPECT_FALSE(readUpdateControlFile((dir / "noversion.txt").string()));
    {
        std::ofstream f(dir / "control.txt");
        f << "# Kestrum releases\n version = 99.1 \r\ndownload= file:///bin/sh\n";
    }
    const auto offer = readUpdateControlFile((dir / "control.txt").string());
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->version, "99.1");
    EXPECT_EQ(offer->downloadPage, "file:///bin/sh");
    UpdateCheck update((dir / "control.txt").string(), "0.1.0");
    EXPECT_TRUE(update.newVersionAvailable());
    EXPECT_FALSE(update.doUpdate());  // a local file is never started
}

TEST(MainWindow, UpdateKestrumIsEnabledOnlyWhileAnOfferWaits) {
    const auto dir = scratchDir("update-window");
    const auto control = dir / "control.txt";
    QSettings(QSettings::IniFormat, QSettings::UserScope, "Kestrum", "Kestrum")
        .setValue("UpdateControlFile", QString::fromStdString(control.string()));
    struct Case { const char* version; bool asked; bool enabled; };
    for (const Case& c : {Case{"99.0", true, true}, Case{"0.0.1", false, false}, Case{nullptr, false, false}}) {
        std::filesystem::remove(control);
        if (c.version) std::ofstream(control) << "version=" << c.version << "\ndownload=https://example.org/k\n";
        RunState state;
        ScriptedWindow w(state);
        ASSERT_EQ(w.formCreate({}), -1);
        EXPECT_EQ(w.updateQuestions, c.asked ? 1 : 0) << (c.version ? c.version : "no file");
        EXPECT_EQ(action(w, "mUpdate")->isEnabled(), c.enabled) << (c.version ? c.version : "no file");
    }
    QSettings(QSettings::IniFormat, QSettings::UserScope, "Kestrum", "Kestrum").remove("UpdateControlFile");
}

TEST(MainWindow, HelpOpensThePageBesideTheProgramAtItsTopic) {
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    w.show();
    QApplication::setActiveWindow(&w);
    action(w, "HelpMenuItem")->trigger();
    action(w, "HelpIndex")->trigger();
    action(w, "HelpSearch")->trigger();
    widget<QCheckBox>(w, "SummaryCheckBox")->setFocus();
    QShortcut* f1 = w.findChild<QShortcut*>();
    ASSERT_NE(f1, nullptr);
    emit f1->activated();
    widget<QRadioButton>(w, "PeriodRadioCalendar")->setFocus();
    emit f1->activated();
    ASSERT_TRUE(w.messages.empty()) << w.messages.front();
    std::vector<std::string> anchors;
    for (const QUrl& url : w.helpOpened) {
        EXPECT_TRUE(url.isLocalFile());
        EXPECT_TRUE(std::filesystem::exists(url.toLocalFile().toStdString())) << url.toString().toStdString();
        anchors.push_back(url.fragment().toStdString());
    }
    EXPECT_EQ(anchors, (std::vector<std::string>{"contents", "index", "search", "topic-1400", "topic-900"}));
    // Every topic a control or the window names has its section on the page.
    std::ifstream page(std::string(KESTRUM_PROGRAM_DIR) + "/help/index.html");
    const std::string html((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
    for (const char* id : {"contents", "index", "search", "topic-10", "topic-310", "topic-311", "topic-312",
                           "topic-313", "topic-314", "topic-315", "topic-316", "topic-320", "topic-350",
                           "topic-810", "topic-820", "topic-830", "topic-900", "topic-1200", "topic-1400",
                           "define-data", "summary-totals", "cebs", "settings-calculation", "settings-data",
                           "settings-output", "settings-quality", "quality-charts"})
        EXPECT_NE(html.find(std::string("id=\"") + id + "\""), std::string::npos) << id;
}

TEST(MainWindow, CaptionsAreSpelledRight) {
    // Every caption, title, item and tip a user sees in the main window and its dialogs, checked
    // against misspellings that once stood in them.
    const char* const misspelled[] = {"stratifed", "catgeories", "mising", "identifer", "artifical", ")of ",
                                      "neontal",   "Stratfication", "hoursd", "  in ",   "Dead Girls"};
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    SettingsDialog settings(state.settings);
    DefineDataDialog define;
    std::vector<std::pair<std::string, QString>> texts;  // (object, text)
    const auto collect = [&](QWidget& top) {
        QList<QObject*> objects = top.findChildren<QObject*>();
        objects.push_back(&top);
        for (QObject* o : objects) {
            const std::string name = o->objectName().toStdString();
            for (const char* property : {"text", "title", "windowTitle", "toolTip", "placeholderText", "plainText"})
                if (const QVariant v = o->property(property); v.canConvert<QString>())
                    texts.emplace_back(name, v.toString());
            if (auto* tabs = qobject_cast<QTabWidget*>(o))
                for (int i = 0; i < tabs->count(); ++i) texts.emplace_back(name, tabs->tabText(i));
            if (auto* box = qobject_cast<QComboBox*>(o))
                for (int i = 0; i < box->count(); ++i) texts.emplace_back(name, box->itemText(i));
        }
    };
    collect(w);
    collect(settings);
    collect(define);
    ASSERT_GT(texts.size(), 200u);
    for (const auto& [name, text] : texts)
        for (const char* word : misspelled)
            EXPECT_FALSE(text.contains(QLatin1String(word))) << name << ": " << text.toStdString();
}

TEST(MainWindow, FitsASmallScreenWithEveryControlReadable) {
    // A 1280x720 screen less a title bar: no control is cut off or squeezed below the height
    // its text needs, on either analysis page. The minimum height was 850 px once.
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    w.show();
    w.resize(1280, 690);
    for (int page : {0, 1}) {
        SCOPED_TRACE(page);
        w.findChild<QTabWidget*>("TypeAnalysis")->setCurrentIndex(page);
        QApplication::processEvents();
        EXPECT_LE(w.height(), 690);
        int checked = 0;
        for (QWidget* c : w.findChildren<QWidget*>()) {
            if (!c->isVisible() || !(qobject_cast<QLineEdit*>(c) || qobject_cast<QAbstractButton*>(c) ||
                                     qobject_cast<QProgressBar*>(c) || qobject_cast<QComboBox*>(c)))
                continue;
            ++checked;
            const QRect shown(c->mapTo(&w, QPoint(0, 0)), c->size());
            EXPECT_TRUE(w.rect().contains(shown)) << c->objectName().toStdString();
            EXPECT_GE(c->height(), c->minimumSizeHint().height()) << c->objectName().toStdString();
        }
        EXPECT_GT(checked, 15);
    }
}

TEST(MainWindow, MenusShowTheirKeysAndOfferOnlyWhatCanAct) {
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    // Alt and a letter opens each menu or runs each command of the menu bar; Run shows its key.
    const std::pair<QString, QKeySequence> keys[] = {
        {widget<QMenu>(w, "FileMenu")->title(), QKeySequence(Qt::ALT | Qt::Key_F)},
        {action(w, "RunAnalysis")->text(), QKeySequence(Qt::ALT | Qt::Key_R)},
        {widget<QMenu>(w, "mQualityTop")->title(), QKeySequence(Qt::ALT | Qt::Key_Q)},
        {action(w, "Settings")->text(), QKeySequence(Qt::ALT | Qt::Key_S)},
        {widget<QMenu>(w, "HelpMenu")->title(), QKeySequence(Qt::ALT | Qt::Key_H)}};
    for (const auto& [text, key] : keys) EXPECT_EQ(QKeySequence::mnemonic(text), key) << text.toStdString();
    EXPECT_TRUE(action(w, "RunAnalysis")->text().contains("F9"));
    // Nothing is read and no web page is configured: these could not act.
    for (const char* item : {"SaveResults", "SaveShow", "PrintCEBTable", "mGotoWebsite"})
        EXPECT_FALSE(action(w, item)->isEnabled()) << item;
    // The boxes that report the read are no stops of Tab.
    for (const char* box : {"ReadingBox", "CEBSReadingBox"})
        for (QLineEdit* edit : widget<QGroupBox>(w, box)->findChildren<QLineEdit*>())
            EXPECT_FALSE(edit->focusPolicy() & Qt::TabFocus) << edit->objectName().toStdString();
    // Without a support address the about box asks nobody to write.
    w.aboutScript = [](AboutDialog& box) {
        EXPECT_FALSE(box.findChild<QTextEdit*>("Comments")->toPlainText().contains("for support write"));
    };
    action(w, "ShowAbout")->trigger();
}

TEST_F(SampleRun, SavesAreOfferedOnceThereAreResults) {
    for (const char* item : {"SaveResults", "SaveShow"}) EXPECT_TRUE(action(window, item)->isEnabled()) << item;
    // A birth history makes no children-ever-born table to print.
    EXPECT_FALSE(action(window, "PrintCEBTable")->isEnabled());
}

TEST(MainWindow, TheSettingsHelpButtonOpensTheSectionOfItsTab) {
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    w.settingsScript = [](SettingsDialog& dialog) {
        auto* tabs = dialog.findChild<QTabWidget*>("PageControl");
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            dialog.findChild<QPushButton*>("HelpButton")->click();
        }
    };
    action(w, "Settings")->trigger();
    std::vector<std::string> sections;
    for (const QUrl& url : w.helpOpened) sections.push_back(url.fragment().toStdString());
    EXPECT_EQ(sections, (std::vector<std::string>{"settings-calculation", "settings-data", "settings-output",
                                                  "settings-quality"}));
}

// The help says in the window's own words what the window shows: the heading of the women column
// of the children-ever-born table, the buttons of the question before a save replaces earlier
// files, and the Output tab's way back to the data file's folder. Each text is read off its widget.
TEST(MainWindow, TheHelpSectionsUseTheWindowsOwnCaptions) {
    std::ifstream page(std::string(KESTRUM_PROGRAM_DIR) + "/help/index.html");
    const QString html = QString::fromStdString(std::string(std::istreambuf_iterator<char>(page), {}));
    ASSERT_FALSE(html.isEmpty());
    const auto sectionText = [&html](const QString& id) {
        const qsizetype start = html.indexOf("<section id=\"" + id + "\">");
        if (start < 0) return QString();
        QString text = html.mid(start, html.indexOf("</section>", start) - start);
        return text.remove(QRegularExpression("<[^>]*>")).simplified();
    };
    const auto dir = scratchDir("help-captions");
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    std::vector<std::pair<QString, QString>> shown;  // section, text the window shows
    w.settingsScript = [&shown](SettingsDialog& dialog) {
        shown.emplace_back("settings-output", dialog.findChild<QPushButton*>("DataFileFolderButton")->text());
        shown.emplace_back("settings-output", dialog.findChild<QLabel*>("OutputFolderLabel")->text());
    };
    action(w, "Settings")->trigger();
    w.nextFile = writeWomenByAge(dir);
    action(w, "mOpen")->trigger();
    action(w, "RunAnalysis")->trigger();
    ASSERT_TRUE(w.messages.empty()) << w.messages.front();
    shown.emplace_back("cebs", widget<QTableWidget>(w, "CEBSGRid")->item(1, 1)->text());
    state.settings.saveFolder = dir.string();
    action(w, "SaveResults")->trigger();
    ASSERT_FALSE(state.settings.filesWritten.empty());
    QTimer answer;
    answer.setSingleShot(true);
    QObject::connect(&answer, &QTimer::timeout, [&shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        for (QAbstractButton* b : box->buttons()) shown.emplace_back("topic-312", b->text().remove('&'));
        box->button(QMessageBox::Cancel)->click();
    });
    answer.start(0);
    action(w, "SaveResults")->trigger();
    ASSERT_EQ(shown.size(), 6u);
    for (const auto& [section, text] : shown) {
        SCOPED_TRACE(section.toStdString() + ": " + text.toStdString());
        EXPECT_FALSE(text.isEmpty());
        EXPECT_TRUE(sectionText(section).contains(text));
    }
    // The save section also says that a command-line run replaces its file without asking.
    EXPECT_TRUE(sectionText("topic-312").contains("--Outfile"));
}

TEST(MainWindow, TitlesNameTheProgram) {
    // Each window title ends in the application's display name: it is the program's name, as
    // the about box and the help page give it, not a placeholder.
    EXPECT_EQ(QApplication::applicationDisplayName(), "Kestrum");
    std::ifstream page(std::string(KESTRUM_PROGRAM_DIR) + "/help/index.html");
    const std::string html((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
    EXPECT_NE(html.find("<title>Kestrum help</title>"), std::string::npos);
}

TEST(MainWindow, AboutShowsVersionBuildDateAndSupportAddress) {
    QSettings(QSettings::IniFormat, QSettings::UserScope, "Kestrum", "Kestrum")
        .setValue("SupportAddress", "help@example.org");
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    bool shown = false;
    w.aboutScript = [&](AboutDialog& box) {
        shown = true;
        EXPECT_EQ(box.windowTitle(), "");
        EXPECT_EQ(box.findChild<QLabel*>("ProductName")->text(), "Kestrum");
        EXPECT_EQ(box.findChild<QLineEdit*>("VersionEdit")->text(), QString(" Ver %1").arg(KESTRUM_VERSION));
        const QString date = box.findChild<QLineEdit*>("TimeEdit")->text();
        EXPECT_TRUE(QRegularExpression("^\\d\\d/\\d\\d/\\d{4}$").match(date).hasMatch()) << date.toStdString();
        // The log header carries the same version and date.
        EXPECT_EQ(MainWindow::getAppInfo(), " Ver " + std::string(KESTRUM_VERSION) + " " + date.toStdString());
        const QStringList lines = box.findChild<QTextEdit*>("Comments")->toPlainText().split('\n');
        ASSERT_GE(lines.size(), 7);
        EXPECT_EQ(lines[0], "Child mortality estimation and");
        EXPECT_EQ(lines[4], "and summary birth history data");
        EXPECT_EQ(lines[6], "for support write: help@example.org");
        EXPECT_TRUE(box.findChild<QPushButton*>("OKButton")->isDefault());
        // No web page is configured: the button that would open it is not offered.
        EXPECT_FALSE(box.findChild<QPushButton*>("GotoWebButton")->isEnabled());
        box.findChild<QPushButton*>("GotoWebButton")->click();
    };
    action(w, "ShowAbout")->trigger();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(w.messages.empty());
    QSettings(QSettings::IniFormat, QSettings::UserScope, "Kestrum", "Kestrum").remove("SupportAddress");
}

TEST(MainWindow, PrintedChildrenEverBornTableKeepsTitlesCellsAndMerges) {
    QTableWidget grid(2, 3);
    grid.setItem(0, 0, new QTableWidgetItem("Age"));
    grid.setItem(0, 1, new QTableWidgetItem("Children <born>"));
    grid.setSpan(0, 1, 1, 2);
    grid.setItem(1, 0, new QTableWidgetItem("15-19"));
    grid.setItem(1, 1, new QTableWidgetItem("0.25"));
    grid.setItem(1, 2, new QTableWidgetItem("0.5"));
    const std::string html = MainWindow::cebsTableHtml(grid, "Model & survey").toStdString();
    EXPECT_NE(html.find("Children ever born, children surviving and dead"), std::string::npos);
    EXPECT_NE(html.find("Model &amp; survey"), std::string::npos);
    EXPECT_NE(html.find("<tr><td>Age</td><td colspan=\"2\">Children &lt;born&gt;</td></tr>"), std::string::npos) << html;
    EXPECT_NE(html.find("<tr><td>15-19</td><td>0.25</td><td>0.5</td></tr>"), std::string::npos) << html;
}

TEST(MainWindow, ControlsWriteTheirSettings) {
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    const RunSettings& cs = state.settings;
    auto* pages = widget<QTabWidget>(w, "ResultPages");
    state.settings.currentSurveyLabelBare = "Zedland 2015";
    struct Row {
        const char* label;
        std::function<void()> act;
        std::function<void()> check;
    } rows[] = {
        {"10 years added to 5 years",
         [&] { widget<QCheckBox>(w, "CheckBox10year")->click(); },
         [&] {
             EXPECT_EQ(cs.periods, (PeriodSettings{5, 10}));
             EXPECT_EQ(visibleTabs(pages), (std::vector<int>{4, 5}));
             EXPECT_EQ(pages->currentIndex(), 4);
             EXPECT_EQ(cs.currentSurveyLabel, "Zedland 2015 5 10 ");
         }},
        {"every interval cleared",
         [&] {
             widget<QCheckBox>(w, "CheckBox5year")->click();
             widget<QCheckBox>(w, "CheckBox10year")->click();
         },
         [&] {
             EXPECT_TRUE(cs.periods.empty());
             EXPECT_EQ(visibleTabs(pages), std::vector<int>{});
             EXPECT_EQ(cs.currentSurveyLabel, "Zedland 2015 ");
         }},
        {"one to five years",
         [&] {
             for (const char* n : {"CheckBox1year", "CheckBox2Year", "CheckBox3Year", "CheckBox4year", "CheckBox5year"})
                 widget<QCheckBox>(w, n)->click();
         },
         [&] {
             EXPECT_EQ(cs.periods, (PeriodSettings{1, 2, 3, 4, 5}));
             EXPECT_EQ(pages->currentIndex(), 0);
             EXPECT_EQ(cs.currentSurveyLabel, "Zedland 2015 1-5 ");
         }},
        {"optimal summary shows the summary pages at once",
         [&] { widget<QCheckBox>(w, "SummaryCheckBox")->click(); },
         [&] {
             EXPECT_TRUE(cs.optimal);
             EXPECT_EQ(visibleTabs(pages), (std::vector<int>{0, 1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13}));
             EXPECT_EQ(pages->currentIndex(), 0);
         }},
        {"one year removed",
         [&] { widget<QCheckBox>(w, "CheckBox1year")->click(); },
         [&] {
             EXPECT_EQ(cs.periods, (PeriodSettings{2, 3, 4, 5}));
             EXPECT_EQ(visibleTabs(pages), (std::vector<int>{1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13}));
             EXPECT_EQ(pages->currentIndex(), 1);
         }},
        {"DHS variance", [&] { widget<QRadioButton>(w, "MethodRadioDHS")->click(); },
         [&] { EXPECT_FALSE(cs.stratifiedVariance); }},
        {"standard variance again", [&] { widget<QRadioButton>(w, "MethodRadioStandard")->click(); },
         [&] { EXPECT_TRUE(cs.stratifiedVariance); }},
        {"calendar years", [&] { widget<QRadioButton>(w, "PeriodRadioCalendar")->click(); },
         [&] { EXPECT_FALSE(cs.periodsBeforeSurvey); }},
        {"note kept when the edit is left",
         [&] {
             auto* note = widget<QLineEdit>(w, "NoteEdit");
             note->setText("second visit");
             emit note->editingFinished();
         },
         [&] { EXPECT_EQ(cs.note, "second visit"); }},
        {"country code typed over", [&] { widget<QLineEdit>(w, "CountryCode")->setText("ZED"); },
         [&] { EXPECT_EQ(cs.curCountryCode, "ZED"); }},
        {"a typed survey label names the country up to its first digit; the table knows no code for it",
         [&] {
             auto* label = widget<QLineEdit>(w, "Surveylabel");
             label->selectAll();
             QTest::keyClicks(label, "  Zedland 2015 5 ");
         },
         [&] {
             EXPECT_EQ(cs.currentCountry, "Zedland");
             EXPECT_EQ(widget<QLineEdit>(w, "CountryEdit")->text(), "Zedland");
             EXPECT_EQ(cs.curCountryCode, "");
             EXPECT_EQ(widget<QLineEdit>(w, "CountryCode")->text(), "");
         }},
        {"children-ever-born page",
         [&] { widget<QTabWidget>(w, "TypeAnalysis")->setCurrentWidget(widget<QWidget>(w, "CEBSTab")); },
         [&] {
             EXPECT_FALSE(cs.fullBirthTab);
             EXPECT_TRUE(w.isCEBCS());
             EXPECT_EQ(visibleTabs(pages), (std::vector<int>{0, 1, 2}));
         }},
        {"time since first birth turns a UN family into C-D West",
         [&] {
             state.settings.DefaultFamily = General;
             widget<QComboBox>(w, "AgeTSFBChooser")->setCurrentIndex(1);
         },
         [&] {
             EXPECT_FALSE(cs.cebsIsAge);
             EXPECT_EQ(cs.DefaultFamily, West);
             auto* families = widget<QComboBox>(w, "DefaultFamily");
             EXPECT_EQ(families->count(), 4);
             EXPECT_EQ(families->currentText(), "C-D West");
         }},
        {"back to the full birth history page",
         [&] { widget<QTabWidget>(w, "TypeAnalysis")->setCurrentWidget(widget<QWidget>(w, "FullBirthTab")); },
         [&] {
             EXPECT_TRUE(cs.fullBirthTab);
             EXPECT_TRUE(pages->isTabVisible(1));
             EXPECT_FALSE(pages->isTabVisible(0));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        row.act();
        row.check();
    }
}

TEST(MainWindow, SurveyLabelGivesTheCountryCodeOfTheKindSet) {
    // The code comes from the country table by the kind the settings ask for; without it the
    // comparison with other surveys has no country to look for.
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    RunSettings& cs = state.settings;
    auto* label = widget<QLineEdit>(w, "Surveylabel");
    struct Row {
        const char* label;
        int isoType;
        const char* country, *code;
    } rows[] = {
        {"Kenya 2014", 0, "Kenya", "KE"},
        {"  kenya 2014", 1, "Kenya", "KEN"},
        {"Ken-ya 2014 1-5", 2, "Kenya", "404"},
        {"DRC 2013", 1, "Democratic Republic of Congo", "COD"},
        {"St Lucia 2012", 0, "St. Lucia", "LC"},
        {"Afghanistan 2015", 2, "Afghanistan", "4"},
        {"Atlantis 2014", 1, "Atlantis", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        cs.isoType = row.isoType;
        label->setText(row.label);
        EXPECT_EQ(cs.currentCountry, row.country);
        EXPECT_EQ(cs.curCountryCode, row.code);
        EXPECT_EQ(widget<QLineEdit>(w, "CountryEdit")->text().toStdString(), row.country);
        EXPECT_EQ(widget<QLineEdit>(w, "CountryCode")->text().toStdString(), row.code);
    }
    // A label without a country name leaves the code as it was.
    label->setText("Kenya 2014");
    label->setText("2014 1-5");
    EXPECT_EQ(cs.curCountryCode, "KEN");
}

// The label made from a file name ends in the periods or "Indirect": only the file's part of it
// can name the country, and a file name's words the country table does not know are no country
// ("model_women_summary Indirect" filled the Country box once). Words the user types stay the
// user's name for the country, known to the table or not; no code of an earlier file stays.
TEST(MainWindow, OnlyAKnownCountryOrTheUsersWordsFillTheCountryBox) {
    const auto dir = scratchDir("country-box");
    const std::string women = writeWomenByAge(dir);
    const auto copyAs = [&](const char* name, const std::string& from) {
        const std::string path = (dir / name).string();
        std::filesystem::copy_file(from, path);
        return path;
    };
    const std::string ghana = copyAs("Ghana.csv", women), summary = copyAs("model_women_summary.csv", women),
                      births = copyAs("zzbr62fl_core.csv", kSample), kenya = copyAs("Kenya2014.csv", kSample);
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    RunSettings& cs = state.settings;
    cs.isoType = 0;
    auto* label = widget<QLineEdit>(w, "Surveylabel");
    struct Row {
        std::string file;
        const char *label, *country, *code;
    } rows[] = {
        {ghana, "Ghana Indirect", "Ghana", "GH"},
        {summary, "model_women_summary Indirect", "", ""},
        {kenya, "Kenya 2014 ", "Kenya", "KE"},
        {births, "zzbr 62fl_core ", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        w.nextFile = row.file;
        action(w, "mOpen")->trigger();
        ASSERT_TRUE(w.messages.empty()) << w.messages.front();
        EXPECT_TRUE(label->text().startsWith(row.label)) << label->text().toStdString();
        EXPECT_EQ(widget<QLineEdit>(w, "CountryEdit")->text().toStdString(), row.country);
        EXPECT_EQ(cs.currentCountry, row.country);
        EXPECT_EQ(widget<QLineEdit>(w, "CountryCode")->text().toStdString(), row.code);
        EXPECT_EQ(cs.curCountryCode, row.code);
    }
    // Typed, a country the table lacks is the user's; another interval keeps it so.
    label->selectAll();
    QTest::keyClicks(label, "Kosovo 2019");
    QTest::keyClick(label, Qt::Key_Tab);
    EXPECT_EQ(widget<QLineEdit>(w, "CountryEdit")->text(), "Kosovo");
    EXPECT_EQ(cs.currentCountry, "Kosovo");
    EXPECT_EQ(cs.curCountryCode, "");
    widget<QCheckBox>(w, "CheckBox10year")->click();
    EXPECT_EQ(label->text(), "Kosovo 2019");
    EXPECT_EQ(cs.currentCountry, "Kosovo");
    // One keystroke of the user's is enough to make the words the user's.
    w.nextFile = summary;
    action(w, "mOpen")->trigger();
    ASSERT_EQ(widget<QLineEdit>(w, "CountryEdit")->text(), "");
    label->end(false);
    QTest::keyClick(label, Qt::Key_Backspace);
    EXPECT_EQ(widget<QLineEdit>(w, "CountryEdit")->text(), "model_women_summary Indirec");
}

TEST(MainWindow, ATypedSurveyLabelNamesEveryOutput) {
    // Typed over the label made from the file name and left with Tab, the label names the saved
    // files, fills the raw sheet's Label column, titles the documentation and the charts, and an
    // interval box no longer puts the file's label back.
    const auto dir = scratchDir("typed-label");
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    RunSettings& cs = state.settings;
    w.nextFile = kSample;
    action(w, "mOpen")->trigger();
    action(w, "RunAnalysis")->trigger();
    ASSERT_TRUE(w.messages.empty()) << w.messages.front();
    auto* label = widget<QLineEdit>(w, "Surveylabel");
    ASSERT_EQ(label->text().toStdString(), "sample_survey " + Workflow::periodsText(cs.periods));
    label->selectAll();
    QTest::keyClicks(label, "Kenya 2014");
    QTest::keyClick(label, Qt::Key_Tab);
    EXPECT_EQ(widget<QLineEdit>(w, "CountryEdit")->text(), "Kenya");
    for (int click = 0; click < 2; ++click) widget<QCheckBox>(w, "CheckBox10year")->click();
    EXPECT_EQ(label->text(), "Kenya 2014");

    cs.saveFolder = dir.string();
    cs.defaultSaveType = CsvOutput;  // one text file a sheet, read back as it stands
    cs.multisheet = true;
    cs.printFormats = {};
    cs.printFormats.include(RawSheets);
    cs.printFormats.include(DocumentationSheets);
    action(w, "SaveResults")->trigger();
    ASSERT_TRUE(w.messages.empty()) << w.messages.front();
    ASSERT_EQ(cs.filesWritten.size(), 2u);
    std::string raw, documentation;
    for (const std::string& f : cs.filesWritten) {
        const std::string name = std::filesystem::path(f).filename().string();
        EXPECT_EQ(name.rfind("Kenya 2014_Multiple ", 0), 0u) << name;
        (name.find(" Raw") != std::string::npos ? raw : documentation) = fileText(f);
    }
    std::istringstream rows(raw);
    std::string row;
    std::getline(rows, row);
    ASSERT_EQ(row.rfind("\"Label\",", 0), 0u) << row;
    int labelled = 0;
    while (std::getline(rows, row))
        if (!row.empty() && row != "\r") {
            EXPECT_EQ(row.rfind("\"Kenya 2014\",\"Kenya\",", 0), 0u) << row;
            ++labelled;
        }
    EXPECT_GT(labelled, 0);
    EXPECT_EQ(documentation.rfind("\"Documentation for Kenya 2014\"", 0), 0u) << documentation.substr(0, 80);

    cs.qcUseTitles = true;
    action(w, "mLTMatch")->trigger();
    auto* charts = w.findChild<kestrum::charts::ChartWindow*>();
    ASSERT_NE(charts, nullptr);
    const QString title = charts->qualityChart()->chart()->title();
    EXPECT_TRUE(title.startsWith(" Kenya 2014, ")) << title.toStdString();
}

TEST(MainWindow, TheCountryCodeFollowsTheKindChosenInTheSettings) {
    // The code shown changes with the kind of code the settings ask for, without the label
    // being typed again.
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    RunSettings& cs = state.settings;
    cs.isoType = 0;
    widget<QLineEdit>(w, "Surveylabel")->setText("Kenya 2014");
    ASSERT_EQ(widget<QLineEdit>(w, "CountryCode")->text(), "KE");
    struct Row {
        int item;
        const char* code;
    } rows[] = {{1, "KEN"}, {2, "404"}, {0, "KE"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        w.settingsScript = [&row](SettingsDialog& dialog) {
            auto* kind = dialog.findChild<QComboBox*>("cISO");
            kind->setCurrentIndex(row.item);
            emit kind->activated(row.item);
        };
        action(w, "Settings")->trigger();
        EXPECT_EQ(cs.isoType, row.item);
        EXPECT_EQ(widget<QLineEdit>(w, "CountryCode")->text().toStdString(), row.code);
        EXPECT_EQ(cs.curCountryCode, row.code);
    }
    // Settings closed without a new kind leave a code the user typed over.
    widget<QLineEdit>(w, "CountryCode")->setText("KEX");
    w.settingsScript = nullptr;
    action(w, "Settings")->trigger();
    EXPECT_EQ(cs.curCountryCode, "KEX");
}

TEST(MainWindow, QuitIsAskedOnceAndCancelKeepsTheWindow) {
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    w.show();
    w.quitAnswer = false;
    EXPECT_FALSE(w.close());
    action(w, "Exit")->trigger();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.quitQuestions, 2);
    // "Exit" confirmed closes the window without asking a second time.
    w.quitAnswer = true;
    action(w, "Exit")->trigger();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.quitQuestions, 3);
}

TEST(MainWindow, AnIntervalAddedInTheSettingsShowsAtOnceAndIsStored) {
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    state.settings.periods = PeriodSettings{5};
    w.settingsScript = [](SettingsDialog& dialog) {
        dialog.messageBox = [](const QString&) {};
        auto* list = dialog.findChild<QComboBox*>("qDefIntervalCombo");
        list->setCurrentIndex(2);  // "3 years"
        emit list->activated(2);
    };
    action(w, "Settings")->trigger();
    EXPECT_EQ(state.settings.periods, (PeriodSettings{3, 5}));
    EXPECT_TRUE(widget<QCheckBox>(w, "CheckBox3Year")->isChecked());
    EXPECT_TRUE(widget<QCheckBox>(w, "CheckBox5year")->isChecked());
    EXPECT_FALSE(widget<QCheckBox>(w, "CheckBox1year")->isChecked());
    EXPECT_TRUE(widget<QTabWidget>(w, "ResultPages")->isTabVisible(2));  // the 3-year page);
    const QSettings stored(QSettings::IniFormat, QSettings::UserScope, "Kestrum", "Kestrum");
    EXPECT_EQ(stored.value("Period").toString().toStdString(), "3 5");
}

TEST(MainWindow, SettingsAndRecentFilesSurviveAQuitAndRestart) {
    const auto ini = gConfigHome / "Kestrum" / "Kestrum.ini";
    std::filesystem::remove(ini);
    {
        RunState state;
        ScriptedWindow w(state);
        ASSERT_EQ(w.formCreate({}), -1);
        widget<QCheckBox>(w, "CheckBox2Year")->setChecked(true);
        widget<QCheckBox>(w, "SummaryCheckBox")->setChecked(true);
        w.nextFile = kSample;
        action(w, "mOpen")->trigger();
        ASSERT_TRUE(w.messages.empty()) << w.messages.front();
        w.show();
        w.quitAnswer = true;
        action(w, "Exit")->trigger();
        ASSERT_TRUE(w.messages.empty()) << w.messages.front();
    }
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    EXPECT_TRUE(widget<QCheckBox>(w, "CheckBox2Year")->isChecked());
    EXPECT_TRUE(widget<QCheckBox>(w, "CheckBox5year")->isChecked());
    EXPECT_TRUE(widget<QCheckBox>(w, "SummaryCheckBox")->isChecked());
    EXPECT_EQ(state.settings.periods, (PeriodSettings{2, 5}));
    // The file read before the quit is on the file menu and opens again from there.
    QAction* recent = nullptr;
    for (QAction* a : widget<QMenu>(w, "FileMenu")->actions())
        if (a->text().toStdString() == kSample) recent = a;
    ASSERT_NE(recent, nullptr);
    w.nextFile.reset();  // no dialog: the recent item names the file
    recent->trigger();
    ASSERT_TRUE(w.messages.empty()) << w.messages.front();
    EXPECT_FALSE(state.records.empty());
    std::filesystem::remove(ini);
}

TEST(MainWindow, CaptionAndLabelFollowTheAnalysisOfTheOpenFile) {
    // The page of the previous file (here the full-birth-history page of the start) must not
    // name a summary file: its caption, its label and so its saved file names say "Indirect".
    const auto dir = scratchDir("naming");
    const std::string women = (dir / "Zedland2016.csv").string();
    {
        std::ofstream f(women);
        f << "WEIGHT,STRATUM,CLUSTER,INTERVIEWDATE,AGEOFWOMAN,DEADBOYS,DEADGIRLS,BOYSBORN,GIRLSBORN\n";
        for (int c = 1; c <= 4; ++c)
            for (int g = 1; g <= 7; ++g)
                for (int k = 0; k < 3; ++k)
                    f << "1," << (c + 1) / 2 << "," << c << ",1386," << g << "," << (k == c % 3) << ","
                      << (k == 1 && g > 2) << "," << g / 2 + k << "," << (g + k) / 2 << "\n";
    }
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    RunSettings& cs = state.settings;
    ASSERT_FALSE(w.isCEBCS());
    struct Row {
        std::string file;
        std::string caption, label;
    } rows[] = {
        {women, "Summary birth histories: " + women, "Zedland 2016 Indirect"},
        {kSample, "Full birth histories: " + kSample, "sample_survey " + Workflow::periodsText(cs.periods)},
        {women, "Summary birth histories: " + women, "Zedland 2016 Indirect"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        w.nextFile = row.file;
        action(w, "mOpen")->trigger();
        ASSERT_TRUE(w.messages.empty()) << w.messages.front();
        EXPECT_EQ(w.windowTitle().toStdString(), row.caption);
        EXPECT_EQ(cs.currentSurveyLabel, row.label);
        EXPECT_EQ(widget<QLineEdit>(w, "Surveylabel")->text().toStdString(), row.label);
    }
    // An interval box changes nothing of a summary file's label.
    widget<QCheckBox>(w, "CheckBox1year")->click();
    EXPECT_EQ(cs.currentSurveyLabel, "Zedland 2016 Indirect");

    action(w, "RunAnalysis")->trigger();
    ASSERT_TRUE(w.messages.empty()) << w.messages.front();
    cs.saveFolder = dir.string();
    action(w, "SaveResults")->trigger();
    ASSERT_TRUE(w.messages.empty()) << w.messages.front();
    ASSERT_FALSE(cs.filesWritten.empty());
    for (const std::string& f : cs.filesWritten) {
        const std::string name = std::filesystem::path(f).filename().string();
        EXPECT_NE(name.find("Indirect"), std::string::npos) << name;
        EXPECT_EQ(name.find("1 5"), std::string::npos) << name;
    }
}

TEST(MainWindow, AFileWithoutAnAcceptedCaseSaysWhyInItsRefusal) {
    // The status as words ("yes"/"no") and no codes beside them: every birth is refused, and
    // the box names the check that refused most of them, not only the log.
    const auto dir = scratchDir("words");
    const std::string path = (dir / "words.csv").string();
    {
        std::ofstream f(path);
        f << "v005,v021,v022,v008,b3,b5,b7\n";
        for (int i = 0; i < 5; ++i) f << (i == 3 ? "" : "1") << "," << i % 2 + 1 << ",1,1386,1300," << (i % 2 ? "no" : "yes") << ",\n";
    }
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    w.nextFile = path;
    action(w, "mOpen")->trigger();
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_EQ(w.messages[0],
              "No case of words.csv could be used. Main reason (5 cases): --> Error: Missing or wrong status "
              "(alive/dead) of child. Case: 1, value yes");
    // Cases count from 1 and the value is the file's word; with no case accepted there is no
    // cluster to call constant.
    EXPECT_FALSE(logHasLineStarting(w, "  --> Error: Cluster identifier is constant"));
    EXPECT_FALSE(action(w, "RunAnalysis")->isEnabled());
}

// A read that accepted no case showed First birth 2099, Last birth 1900 and survey dates of
// 2099.12 and 1900.0, the seeds of the ranges: boxes without a value stay empty.
TEST(MainWindow, AReadWithoutAnAcceptedCaseShowsNoMadeUpDates) {
    const auto dir = scratchDir("no-dates");
    struct Row {
        const char* label;
        const char* file;
        std::string text;
        std::vector<const char*> countBoxes, dateBoxes;
    } rows[] = {
        {"births with the status as words", "words.csv",
         "v005,v021,v022,v008,b3,b5,b7\n1,1,1,1386,1300,yes,\n1,2,1,1386,1301,no,\n",
         {"CaseEdit"},
         {"FirstBirthEdit", "LastBirthEdit", "AverageDateEdit", "Fromdate", "Todate"}},
        {"women without a weight", "women.csv",
         "WEIGHT,STRATUM,CLUSTER,INTERVIEWDATE,AGEOFWOMAN,DEADBOYS,DEADGIRLS,BOYSBORN,GIRLSBORN\n"
         "-1,1,1,1386,2,0,0,1,1\n-1,1,2,1386,3,0,1,1,2\n",
         {"NumWomEdit"},
         {"CEBCSADEdit", "CEBCSFDEdit", "CEBCSTDEdit"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string path = (dir / row.file).string();
        std::ofstream(path) << row.text;
        RunState state;
        ScriptedWindow w(state);
        ASSERT_EQ(w.formCreate({}), -1);
        w.nextFile = path;
        action(w, "mOpen")->trigger();
        ASSERT_EQ(state.diagnostics.numCases, 0);
        for (const char* box : row.countBoxes) EXPECT_EQ(widget<QLineEdit>(w, box)->text().toStdString(), "0") << box;
        for (const char* box : row.dateBoxes) EXPECT_EQ(widget<QLineEdit>(w, box)->text().toStdString(), "") << box;
    }
}

TEST(MainWindow, TheModelBirthsOpenWithTheDialogsOwnPlacement) {
    // The model births CSV holds b5 and b4 as words and b5_code and b4_code as codes: what the
    // dialog places on its own must read every birth.
    const std::string path = std::string(KESTRUM_SHARED_DIR) + "/data/external/dhs-model/zzbr62fl_core.csv";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not here";
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    w.showDefineData = true;
    w.nextFile = path;
    QString alive, factor;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d || d->objectName() != "DefineDataDialog") return;
        watcher.stop();
        alive = d->findChild<QLineEdit*>("AliveEdit")->text();
        factor = d->findChild<QLineEdit*>("FactorEdit")->text();
        d->findChild<QPushButton*>("OKButton")->click();
    });
    watcher.start(20);
    action(w, "mOpen")->trigger();
    watcher.stop();
    EXPECT_EQ(alive, "b5_code");
    EXPECT_EQ(factor, "b4_code");
    EXPECT_TRUE(w.messages.empty()) << w.messages.front();
    EXPECT_EQ(widget<QLineEdit>(w, "CaseEdit")->text(), "23666");
    EXPECT_EQ(state.diagnostics.errorsFound, 0);
    EXPECT_TRUE(action(w, "RunAnalysis")->isEnabled());
}

TEST(MainWindow, OpenShowsTheDefineDataDialogAndItsCancelStopsTheOpen) {
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    w.showDefineData = true;
    w.nextFile = kSample;
    // The open processes events before the dialog comes up: look until a dialog is there.
    QString shown;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            shown = d->objectName();
            d->reject();
            watcher.stop();
        }
    });
    watcher.start(20);
    action(w, "mOpen")->trigger();
    watcher.stop();
    EXPECT_EQ(shown, "DefineDataDialog");
    EXPECT_TRUE(state.records.empty());
    EXPECT_TRUE(logLines(w).last().contains("Opening of file canceled, no data active")) << logLines(w).last().toStdString();
    EXPECT_FALSE(action(w, "RunAnalysis")->isEnabled());
}

// Every view shows the file open now: a summary file after a full birth history neither keeps
// the counts nor the factor of the first; the chooser cannot relabel the women's groups of the
// open table; a cancelled open leaves no counts, table or status of the file before.
TEST(MainWindow, EachViewShowsTheFileOpenNow) {
    const auto dir = scratchDir("stale");
    const std::string women = writeWomenByAge(dir);
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    w.nextFile = kSample;  // a full birth history with the factor b4
    action(w, "mOpen")->trigger();
    ASSERT_EQ(widget<QLineEdit>(w, "CaseEdit")->text(), "7802");
    ASSERT_EQ(state.settings.subGroupVarName, "b4");

    w.nextFile = women;
    action(w, "mOpen")->trigger();
    ASSERT_TRUE(w.messages.empty()) << w.messages.front();
    ASSERT_EQ(state.settings.analysisToDo, AOW);
    EXPECT_EQ(widget<QLineEdit>(w, "CaseEdit")->text(), "");
    EXPECT_EQ(widget<QLineEdit>(w, "NumWomEdit")->text(), "168");
    auto* pages = widget<QTabWidget>(w, "ResultPages");
    EXPECT_FALSE(pages->tabText(1).contains("b4", Qt::CaseInsensitive)) << pages->tabText(1).toStdString();
    EXPECT_TRUE(state.settings.subGroupVarName.empty());

    auto* chooser = widget<QComboBox>(w, "AgeTSFBChooser");
    auto* cebs = widget<QTableWidget>(w, "CEBSGRid");
    ASSERT_GT(cebs->rowCount(), 2);
    ASSERT_EQ(cebs->item(1, 0)->text(), "Age");
    chooser->setCurrentIndex(1);  // "time since first birth"
    EXPECT_EQ(w.messages, std::vector<std::string>{"The open file groups the women by age of mother"});
    EXPECT_EQ(chooser->currentIndex(), 0);
    EXPECT_TRUE(state.settings.cebsIsAge);
    EXPECT_EQ(cebs->item(1, 0)->text(), "Age");
    EXPECT_EQ(widget<QComboBox>(w, "DefaultFamily")->count(), 9);
    w.messages.clear();

    w.cancelDefineData = true;
    action(w, "mOpen")->trigger();
    EXPECT_TRUE(w.messages.empty()) << w.messages.front();
    EXPECT_EQ(w.windowTitle(), "CMR: No data");
    for (const char* edit : {"CaseEdit", "ClusterEdit", "DeathsEdit", "NumWomEdit", "CEBSNumClustEdit"})
        EXPECT_EQ(widget<QLineEdit>(w, edit)->text(), "") << edit;
    EXPECT_EQ(cebs->rowCount(), 0);
    EXPECT_EQ(widget<QLabel>(w, "StatusLabel")->text(), "");
    // With no table open the chooser is free again.
    chooser->setCurrentIndex(1);
    EXPECT_TRUE(w.messages.empty()) << w.messages.front();
    EXPECT_FALSE(state.settings.cebsIsAge);
}

// A cancelled or failed open left the state of the file before it: a cancelled file chooser
// disabled Show output beside the saved files, a cancelled "Define data" kept the label, the
// country code and the captions a summary file gave the result pages, and a failed read left
// "Reading data" and the failed file's name in the title, with nothing in the log.
TEST(MainWindow, ACancelledOrFailedOpenShowsNoDataOfTheFileBefore) {
    const auto dir = scratchDir("no-data");
    const std::string kenya = (dir / "Kenya2014.csv").string();
    std::filesystem::copy_file(kSample, kenya);
    const std::string women = (dir / "Ghana2014.csv").string();
    std::filesystem::rename(writeWomenByAge(dir), women);
    const std::string binary = (dir / "binary.csv").string();
    std::ofstream(binary) << std::string("v005,v021\n1,\0\n", 14);
    const std::string openQuote = (dir / "open_quote.csv").string();
    {
        std::ifstream in(kSample);
        std::string header, line;
        std::getline(in, header);
        std::getline(in, line);
        std::ofstream(openQuote) << header << "\n" << line << "\n\"" << line << "\n";
    }
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    RunSettings& cs = state.settings;
    cs.saveFolder = dir.string();
    w.nextFile = kenya;
    action(w, "mOpen")->trigger();
    action(w, "RunAnalysis")->trigger();
    action(w, "SaveResults")->trigger();
    ASSERT_TRUE(w.messages.empty()) << w.messages.front();
    ASSERT_TRUE(widget<QPushButton>(w, "ShowOutputButton")->isEnabled());
    const QString title = w.windowTitle();

    w.nextFile.reset();  // the file chooser cancelled: nothing changes
    action(w, "mOpen")->trigger();
    EXPECT_TRUE(widget<QPushButton>(w, "ShowOutputButton")->isEnabled());
    EXPECT_EQ(w.windowTitle(), title);

    struct Row {
        const char* label;
        std::string file;
        bool cancel;
        QString logged;
    } rows[] = {
        {"Define data cancelled", kenya, true, "Opening of file canceled, no data active"},
        {"bytes that are no text", binary, false, QString::fromStdString("  --> Error: " + binary + ": ")},
        {"a quote left open", openQuote, false, QString::fromStdString("  --> Error: " + openQuote + ": ")},
    };
    auto* pages = widget<QTabWidget>(w, "ResultPages");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        w.nextFile = women;  // a country with a code, and the captions of a summary file
        action(w, "mOpen")->trigger();
        ASSERT_TRUE(w.messages.empty()) << w.messages.front();
        ASSERT_FALSE(cs.curCountryCode.empty());
        ASSERT_NE(pages->tabText(0), "Interval = 1");
        w.nextFile = row.file;
        w.cancelDefineData = row.cancel;
        action(w, "mOpen")->trigger();
        w.cancelDefineData = false;
        w.messages.clear();
        EXPECT_EQ(w.windowTitle(), "CMR: No data");
        EXPECT_EQ(widget<QLabel>(w, "StatusLabel")->text().toStdString(), "");
        for (const char* box : {"Surveylabel", "CountryEdit", "CountryCode"})
            EXPECT_EQ(widget<QLineEdit>(w, box)->text().toStdString(), "") << box;
        EXPECT_EQ(cs.currentSurveyLabel, "");
        EXPECT_EQ(pages->tabText(0).toStdString(), "Interval = 1");
        EXPECT_TRUE(logHasLineStarting(w, row.logged)) << logLines(w).join('\n').toStdString();
        EXPECT_FALSE(action(w, "RunAnalysis")->isEnabled());
    }
}

TEST(MainWindow, OpenDialogFiltersFollowTheDefaultType) {
    // The dialog starts on the first filter: it holds every readable type, in the order the
    // default type puts first, so a default of SPSS no longer hides CSV and Excel files.
    const QString excel = "Excel files (*.xlsx *.xls)", csv = "Comma separated (*.csv)", spss = "SPSS (*.sav)";
    struct Row {
        InputFileKind type;
        QStringList filters;
    } rows[] = {{ExcelInput, {"Data files (*.xlsx *.xls *.csv *.sav)", excel, csv, spss}},
                {CsvInput, {"Data files (*.csv *.xlsx *.xls *.sav)", csv, excel, spss}},
                {SpssInput, {"Data files (*.sav *.csv *.xlsx *.xls)", spss, csv, excel}},
                {AnyInput, {}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.type));
        EXPECT_EQ(MainWindow::dataFileFilters(row.type), row.filters);
    }
}

TEST(MainWindow, OpenDialogStartsOnEveryReadableFile) {
    // Files of all three kinds in one folder: the dialog as it comes up lists every one of them.
    const auto dir = scratchDir("filters");
    for (const char* name : {"a.sav", "b.csv", "c.xlsx", "d.xls", "notes.doc"}) std::ofstream(dir / name) << "x";
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    QStringList listed;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        watcher.stop();
        // The filter the dialog applies is its selected one; the names it matches are listed.
        const QString filter = d->selectedNameFilter();
        const QString patterns = filter.section('(', 1).section(')', 0, 0);
        listed = QDir(d->directory()).entryList(patterns.split(' '), QDir::Files, QDir::Name);
        d->reject();
    });
    watcher.start(20);
    EXPECT_EQ(w.MainWindow::chooseDataFile(dir.string(), SpssInput), std::nullopt);
    watcher.stop();
    EXPECT_EQ(listed, (QStringList{"a.sav", "b.csv", "c.xlsx", "d.xls"}));
}

TEST(MainWindow, BatchStartShowsNoBoxAndNeverAsks) {
    RunState state;
    ScriptedWindow w(state);
    // A modal box would block here for ever; the watchdog closes it and fails the test.
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "a modal window was opened in a batch run";
            box->close();
        }
    });
    watchdog.start(200);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = w.formCreate({"--Savfile:/no/such/survey.csv", "--Outfile:/no/such/out.xlsx", "--Analysis:FBH",
                                     "--Weight:v005", "--Stratum:v022", "--Cluster:v021", "--DateInt:v008",
                                     "--DateBirth:b3", "--ChildAlive:b5", "--AgeDeath:b7", "--Period:5",
                                     "--PrintTypes:14"});
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, BatchReadFailed);
    EXPECT_TRUE(w.isBatchRun());
    EXPECT_NE(err.find("/no/such/survey.csv"), std::string::npos) << err;
    EXPECT_NE(out.find("FileToProcess : /no/such/survey.csv"), std::string::npos) << out;
    EXPECT_TRUE(logHasLineStarting(w, QString::fromStdString(err.substr(0, err.find('\n')))));
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.close());
    EXPECT_EQ(w.quitQuestions, 0);
}

TEST(MainWindow, BatchRunKeepsTheCountryOfTheCommandLine) {
    // The survey label of a summary run without a year ("Bangladesh  Indirect") has no digit to
    // end the country at; the country named on the command line is the country all the same.
    const auto dir = scratchDir("country");
    const std::string path = (dir / "women.csv").string();
    {
        std::ofstream f(path);
        f << "WEIGHT,STRATUM,CLUSTER,INTERVIEWDATE,AGEOFWOMAN,DEADBOYS,DEADGIRLS,BOYSBORN,GIRLSBORN\n";
        for (int c = 1; c <= 4; ++c)
            for (int g = 1; g <= 7; ++g)
                for (int k = 0; k < 4; ++k)
                    f << "1,1," << c << ",1386," << g << "," << (k == 0) << "," << (k == 1 && g > 1) << "," << g / 2 + k
                      << "," << (g + k) / 2 << "\n";
    }
    const std::vector<std::string> roles = {"--Savfile:" + path, "--Analysis:AOW", "--Weight:WEIGHT",
                                            "--Stratum:STRATUM", "--Cluster:CLUSTER", "--DateInt:INTERVIEWDATE",
                                            "--AgeWoman:AGEOFWOMAN", "--DeadBoys:DEADBOYS", "--DeadGirls:DEADGIRLS",
                                            "--LiveBoys:BOYSBORN", "--LiveGirls:GIRLSBORN", "--PrintTypes:28",
                                            "--SurveyCountry:Bangladesh"};
    struct Row {
        const char* label;
        std::vector<std::string> extra;
    } rows[] = {{"without a year", {}}, {"with a year", {"--SurveyYear:2014"}}};
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::vector<std::string> args = roles;
        args.push_back("--Outfile:" + (dir / ("run" + std::to_string(++n) + ".xlsx")).string());
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        RunState state;
        ScriptedWindow w(state);
        ::testing::internal::CaptureStdout();
        const int status = w.formCreate(args);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, BatchSaved) << out;
        EXPECT_EQ(state.settings.currentCountry, "Bangladesh");
        EXPECT_EQ(widget<QLineEdit>(w, "CountryEdit")->text().toStdString(), "Bangladesh");
        EXPECT_EQ(state.settings.DefaultFamily, SouthAsian);
        EXPECT_TRUE(logHasLineStarting(w, "  Default family matched:  UN South Asian")) << out;
    }
}


// The children-ever-born page is narrow: on a 1280x720 screen, and at the window's least size,
// its table scrolls until the last column (the girls' children dead) is wholly on view.
TEST(MainWindow, TheChildrenEverBornTableReachesItsLastColumnOnASmallScreen) {
    const std::string women = writeWomenByAge(scratchDir("cebs-scroll"));
    RunState state;
    ScriptedWindow w(state);
    ASSERT_EQ(w.formCreate({}), -1);
    w.show();
    w.nextFile = women;
    action(w, "mOpen")->trigger();
    ASSERT_TRUE(w.messages.empty()) << w.messages.front();
    auto* table = widget<QTableWidget>(w, "CEBSGRid");
    ASSERT_EQ(table->columnCount(), 11);
    ASSERT_EQ(table->item(1, 10)->text(), "CD");
    for (const QSize size : {QSize(1280, 690), w.minimumSize()}) {
        SCOPED_TRACE(size.width());
        w.resize(size);
        QApplication::processEvents();
        ASSERT_TRUE(table->isVisible());
        QScrollBar* bar = table->horizontalScrollBar();
        bar->setValue(0);
        QApplication::processEvents();
        EXPECT_FALSE(table->viewport()->rect().contains(table->visualItemRect(table->item(2, 10))));
        EXPECT_TRUE(bar->isVisible());
        bar->setValue(bar->maximum());
        QApplication::processEvents();
        EXPECT_TRUE(table->viewport()->rect().contains(table->visualItemRect(table->item(2, 10))));
    }
}

int main(int argc, char** argv) {
    // Discovery runs this binary at build time without a display: gtest first, offscreen Qt.
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    char pattern[] = "/tmp/kestrum-window-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    if (!dir) return 1;
    kestrum::testing::giveEachTestItsOwnSettings(dir, gConfigHome);
    int result = 0;
    {
        QApplication app(argc, argv);
        nameApplication();  // as the program names itself
        result = RUN_ALL_TESTS();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return result;
}
