// The main window (MainWindow): the Qt face of the roads in Workflow. It shows the
// log, status, progress, reading report and result grids the roads produce, turns its menus,
// buttons and controls into road calls and RunSettings fields, and in a batch run sends the log to
// standard output and every message to the log and standard error instead of a box.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QString>

#include "MainView.h"
#include "QtSettingsStore.h"
#include "Workflow.h"
#include "core/ReferenceWorkbook.h"
#include "charts/ChartWindow.h"
#include "charts/QualityTabulations.h"
#include "UpdateCheck.h"
#include "core/RunState.h"

class QChart;
class QCheckBox;
class QChartView;
class QCloseEvent;
class QLineSeries;
class QPrinter;
class QUrl;
class QTableWidget;
namespace Ui {
class MainWindow;
}

namespace kestrum::app {

class AboutDialog;
class DefineDataDialog;
class SettingsDialog;

class MainWindow : public QMainWindow, public MainView {
    Q_OBJECT

public:
    /// Builds the window from its form and connects it; the start-up itself is formCreate.
    explicit MainWindow(RunState& state = theRunState(), QWidget* parent = nullptr);
    ~MainWindow() override;

    /// The main window's creation: settings, display, log header and the command line (without
    /// the program name). -1: an interactive start, show the window; otherwise the exit status
    /// of the batch run (0-4), and the window is never shown.
    int formCreate(const std::vector<std::string>& args);
    /// True from the moment command-line options are given: no box, no question, the log on
    /// standard output.
    bool isBatchRun() const { return commandLine_ || roads_.isBatch(); }
    Workflow& roads() { return roads_; }

    // MainView
    void log(const std::string& line) override;
    void clearLog() override;
    void setStatus(const std::string& text) override;
    void setProgress(int position, int maximum) override;
    void processEvents() override;
    void showBusy(bool busy) override;
    void message(const std::string& text) override;
    std::optional<std::string> chooseDataFile(const std::string& folder, InputFileKind defaultType) override;
    void setCaption(const std::string& text) override;
    void setSurveyLabel(const std::string& text) override;
    void showAnalysisPage(bool fullBirthHistory) override;
    void setRunEnabled(bool run, bool runWithErrors) override;
    void setSavesEnabled(bool enabled) override;
    void setShowOutputEnabled(bool enabled) override;
    void showReadingReport(const ReadingReportFields& fields) override;
    void setTabSheets(const PeriodSettings& periods, bool summary, bool isCEBS, bool stillBirths) override;
    void setActiveResultPage(int index) override;
    void clearResultGrids() override;
    void showIntervalGrid(int interval, const TextGrid& grid) override;
    void showSummaryGrid(const std::string& gridName, const TextGrid& grid) override;
    void clearSummaries() override;
    void showSummaryChart(const std::string& chartName, const SummaryChartLine& line) override;
    void showSummaryCaptions(const SummaryCaptions& captions) override;
    void showStillbirthGrid(int interval, const TextGrid& grid) override;
    DefineDataOutcome defineData(const std::string& fileName, const std::vector<FileVariable>& variables,
                                 RunSettings& cs) override;
    void showCEBSReport(const CEBSReportFields& fields) override;
    void showCEBSGrid(const TextGrid& grid) override;
    void setAgeTSFBChooser(bool ageOfMother) override;
    void showDefaultFamily(ModelFamily family, bool byAge) override;
    void showIndirectResults(const IndirectResultGrids& grids) override;
    /// A question box naming the files: "Replace", "Keep both" (the default) or "Cancel".
    output::ExistingFilesChoice askAboutExistingFiles(const std::vector<std::string>& existing) override;

    /// The open dialog's filters in the order the default input type puts first.
    static QStringList dataFileFilters(InputFileKind defaultType);
    /// " Ver 0.1.0 15/12/2026": version and build date as the log header and About show them.
    static std::string getAppInfo();
    /// The children-ever-born table as the printed page shows it: the two title lines centred
    /// above the table's cells, merged cells kept.
    static QString cebsTableHtml(const QTableWidget& grid, const std::string& surveyLabel);
    /// The window is on the children-ever-born side.
    bool isCEBCS() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    /// The quit question ("Do you really want to quit?", OK/Cancel); true for OK.
    virtual bool confirmQuit();
    /// The save dialog of "Save log file"; nothing when cancelled.
    virtual std::optional<QString> chooseLogFileName();
    /// Shows the about box modally until it is closed.
    virtual void showAboutBox(AboutDialog& box);
    /// Shows the settings dialog modally until it is closed.
    virtual void showSettingsDialog(SettingsDialog& dialog);
    /// The print dialog of "Print children ever born table"; false when cancelled.
    virtual bool choosePrintSettings(QPrinter& printer);
    /// Opens a help page in the browser; false when it could not be opened.
    virtual bool openHelpUrl(const QUrl& url);
    /// Opens a written result file in the program the desktop gives its kind; false when it
    /// could not be opened.
    virtual bool openOutputFile(const QUrl& url);
    /// "There is a new version of Kestrum available. Update?" with OK and Cancel; true for OK.
    virtual bool confirmUpdate();
    /// Shows the chart window modally after a Quality item drew its chart.
    virtual void showChartWindow(kestrum::charts::ChartWindow& window);
    /// The page setup of "Printer settings".
    virtual void showPrinterSetup(QPrinter& printer);

private:
    // Menu and button handlers, connected in the constructor.
    void openClick();
    /// Opens a file of the recent-file list the way "Open" opens a chosen one.
    void recentFileClick(const std::string& name);
    /// The recent-file items after the divider of the file menu.
    void showRecentFiles();
    /// Stores every setting on a confirmed quit; false (window stays) when that failed.
    bool saveSettingsOnQuit();
    void runAnalysisClick();
    void runWithErrorsClick();
    void saveResultsClick();
    void saveShowClick();
    void showOutputButtonClick();
    void clearLogButtonClick();
    void saveLogClick();
    void exitClick();
    void printCEBTableClick();
    /// A Quality menu item: the chart window draws the chart (its condition unmet: its message
    /// and nothing more), then it is shown.
    void qualityItemClick(kestrum::charts::QualityChartKind which);
    kestrum::charts::ChartWindow& chartWindow();
    void printerSettingsClick();
    /// The settings dialog, then the interval boxes, so that an interval it added shows at once.
    void settingsClick();
    void helpAboutClick();
    void openHelpPage(const QString& anchor);
    /// F1: the help topic of the focused control, or of the window.
    void contextHelp();
    void gotoWebsiteClick();
    /// At an interactive start: an offered later version is announced, and "Update Kestrum" is
    /// enabled only while an offer is waiting.
    void checkForUpdate();
    void updateClick();
    void notAvailableYet(const QString& what);

    // Control handlers: each writes its RunSettings field the moment it changes.
    void checkBox1yearClick(int length, bool ticked);
    void summaryCheckBoxClick(bool ticked);
    void methodRadioClick(int item);
    void periodRadioClick(int item);
    void typeAnalysisChange();
    void surveylabelChange();
    /// Shows the label made from the file's name and the periods, unless the user typed one.
    void showPeriodsInSurveyLabel();
    void countryCodeChange();
    void noteEditExit();
    void ageTSFBChooserChange();
    void defaultFamilyChange();
    void setFirstFiveHeadings(const RunSettings& cs);

    /// The six interval boxes with their period lengths.
    std::array<std::pair<QCheckBox*, int>, 6> intervalBoxes() const;
    /// Sets the six interval boxes from the set; each box whose state changes runs its handler.
    void updatePeriodBoxes(const PeriodSettings& periods);
    /// The controls from the settings after an interactive start.
    void updateDisplayFromSettings(const RunSettings& cs);
    /// Runs a command with the commands that change its data disabled, so that processing
    /// pending events cannot re-enter them; an exception becomes a message.
    template <class Work>
    void runCommand(Work&& work);
    void applyCommandStates();
    /// The chart items of the Quality menu with the chart each draws.
    std::array<std::pair<QAction*, kestrum::charts::QualityChartKind>, 8> qualityItems() const;
    QTableWidget* intervalGrid(int interval) const;
    QTableWidget* stillbirthGrid(int interval) const;
    /// Sets up the four summary charts and the line sets drawn on them.
    void createSummaryCharts();
    /// Both axes of a summary chart span the points of the lines it shows.
    static void fitSummaryAxes(QChart* chart);

    /// The estimate and its upper and lower limits of one summary on a chart. The series live
    /// as long as the window; they sit on their chart only while they hold a summary.
    struct ChartLines {
        QChartView* view = nullptr;
        SummaryChartLine::Sex pg = SummaryChartLine::Sex::Both;
        QLineSeries *ple = nullptr, *plu = nullptr, *pll = nullptr;
    };

    std::unique_ptr<Ui::MainWindow> ui;
    std::vector<ChartLines> summaryChartLines;
    /// The controls of the summary pages by the names the summary road gives them.
    std::map<std::string, QWidget*> summaryWidgets_;
    QWidget* summaryWidget(const std::string& name) const;
    std::vector<QAction*> recentActions_;
    // One "Define data" dialog for the window's life: it keeps the factor type between files.
    DefineDataDialog* readSPSS_ = nullptr;
    SettingsDialog* settings_ = nullptr;
    AboutDialog* about_ = nullptr;
    // One printer for the window's life, so the printer settings carry over to the next print.
    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<UpdateCheck> webUpdate_;
    // The reference workbook, read at start-up, and the tabulations the quality charts draw.
    kestrum::ReferenceWorkbook referenceWorkbook_;
    kestrum::charts::QualityTables qualityTables_;
    kestrum::charts::ChartWindow* chartWindow_ = nullptr;
    RunState& state_;
    QtSettingsStore store_;
    Workflow roads_;
    bool commandLine_ = false;
    bool quitConfirmed_ = false;
    int busy_ = 0;
    bool runWanted_ = false, runWithErrorsWanted_ = false, savesWanted_ = false;
    // The user typed the survey label since the open road last set it: an interval box then
    // leaves it as typed, and its words name the country even where the table knows none.
    bool surveyLabelTyped_ = false;
};

}  // namespace kestrum::app
