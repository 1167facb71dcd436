// The main window (MainWindow): builds itself from forms/MainWindow.ui, connects every command by member
// pointer, and implements MainView with the widgets. Road logic stays in Workflow; this file
// only moves values between the widgets, the RunSettings of the run state and the roads.
#include "MainWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>
#include <QValueAxis>

#include "BatchStatus.h"
#include "CommandLine.h"
#include "DefineDataDialog.h"
#include "AboutDialog.h"
#include "SettingsDialog.h"
#include "core/Countries.h"
#include "core/FactorNames.h"
#include "core/ProgramVersion.h"
#include "input/ReferenceWorkbookReader.h"
#include "output/OutputNames.h"
#include "ui_MainWindow.h"

namespace kestrum::app {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

/// Page index of an interval length on the result page control (1..5 -> 0..4, 10 -> 5).
int intervalPage(int length) { return length == 10 ? 5 : length - 1; }

constexpr int kIntervalLengths[] = {1, 2, 3, 4, 5, 10};

// Fixed cells of the result grids look like a spreadsheet's headings.
const QColor kFixedCellColour(0xEA, 0xEA, 0xEA);
constexpr int kDefaultColumnWidth = 64;

/// The optimal-summary grids of the summary pages, by the names the summaries give them; the
/// first six are the plain summaries, the others take the alignment of the result grids.
constexpr int kPlainSummaryGrids = 6;
constexpr const char* kSummaryGridNames[] = {
    "SummaryGrid5q0",   "SummaryGrid1q0",   "BoysSummary5q0grid", "GirlsSummary5q0grid", "SummaryBoys1q0Grid",
    "SummaryGirls1q0Grid", "GrSummaryGridNeo", "GrSummaryGrid1q0", "GrSummaryGrid5q0",  "GrSummaryGrid4q1",
    "NMRtoIMRGrid",     "NMRtoU5MRGrid",    "IMRtoU5MRGrid",      "SEGridENMRTotal",     "SEGridENMRBoys",
    "SEGridENMRGirls",  "GrSummaryGridENMR", "ENMRtoNMRGrid"};

// The summary charts: the estimate in blue over sky-blue limits; a female summary all in green,
// so that it stands apart from the male one on the chart by sex.
const QColor kEstimateColour(0x00, 0x00, 0xFF), kLimitColour(0xA6, 0xCA, 0xF0), kFemaleColour(0x00, 0x80, 0x00);

/// The axis spans the nice numbers around lo..hi. They are found on an axis of no chart: a
/// chart lays its labels out anew at every change of range, also on a page not shown.
void setNiceRange(QValueAxis* axis, double lo, double hi) {
    QValueAxis nice;
    nice.setTickCount(axis->tickCount());
    nice.setRange(lo, hi);
    nice.applyNiceNumbers();
    axis->setRange(nice.min(), nice.max());
    axis->setTickCount(nice.tickCount());
}

void emptyTable(QTableWidget* t) {
    for (int c = 0; c < t->columnCount(); ++c) t->setColumnHidden(c, false);
    t->clearSpans();
    t->clear();
    t->setRowCount(0);
    t->setColumnCount(0);
}

/// How the cells of a grid are aligned.
enum class GridAlignment {
    // interval, gender-ratio, ratio and early-neonatal grids: row 0 centred, rows 2 and below
    // right-aligned, row 1 as the grid has it.
    ResultRows,
    // Other grids: the fixed rows centred, every other row right-aligned.
    FixedRowsCentred,
    // The children-ever-born grid: column 0 left-aligned, the others centred.
    CEBSColumns,
};

/// Copies a grid into a table: its cells, merges, fixed rows and columns and column widths.
void copyGridToTable(const TextGrid& grid, QTableWidget* t, GridAlignment alignment) {
    t->viewport()->setUpdatesEnabled(false);
    emptyTable(t);
    // QHeaderView has no merged cells, so the grid's own fixed rows and column are body cells.
    t->horizontalHeader()->hide();
    t->verticalHeader()->hide();
    // One text line per row: labels that wrapped made every row twice as high. Set before the
    // rows exist, the height resizes no row (each resize has the grid painted once more).
    t->setWordWrap(false);
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 6);
    t->setRowCount(grid.rowCount());
    t->setColumnCount(grid.colCount());
    QFont bold = t->font();
    bold.setBold(true);
    for (int r = 0; r < grid.rowCount(); ++r)
        for (int c = 0; c < grid.colCount(); ++c) {
            const bool fixed = r < grid.fixedRows() || c < grid.fixedCols();
            const std::string& text = grid.cell(r, c);
            if (text.empty() && !fixed) continue;
            auto* item = new QTableWidgetItem(qs(text));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            bool centred = alignment == GridAlignment::ResultRows ? r == 0 : r < grid.fixedRows();
            bool right = alignment == GridAlignment::ResultRows ? r >= 2 : r >= grid.fixedRows();
            if (alignment == GridAlignment::CEBSColumns) {
                centred = c >= 1;
                right = false;
            }
            if (centred)
                item->setTextAlignment(Qt::AlignCenter);
            else if (right)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (fixed) {
                item->setFont(bold);
                item->setBackground(kFixedCellColour);
            }
            t->setItem(r, c, item);
        }
    for (const TextGrid::Span& s : grid.spans())
        if (s.rows > 1 || s.cols > 1) t->setSpan(s.row, s.col, s.rows, s.cols);
    // The grid's width is the least a column gets: the window's font may need more than the
    // pixels the grid was laid out for.
    {
        // Each width change would have the view repaint all of a grid with merged cells in a
        // later event pass, after its first paint; the layout below takes the widths at once.
        const QSignalBlocker quietWidths(t->horizontalHeader());
        for (int c = 0; c < grid.colCount(); ++c) {
            t->setColumnHidden(c, grid.columnHidden(c));
            t->resizeColumnToContents(c);
            const int least = grid.columnWidth(c) > 0 ? grid.columnWidth(c) : kDefaultColumnWidth;
            t->setColumnWidth(c, std::max(t->columnWidth(c) + 8, least));
        }
    }
    // The rows, widths and scroll bars are laid out now, before the grid is first painted.
    t->doItemsLayout();
    t->viewport()->setUpdatesEnabled(true);
}

}  // namespace

MainWindow::MainWindow(RunState& state, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::MainWindow>()), state_(state),
      roads_(state, *this, store_, getAppInfo()) {
    ui->setupUi(this);
    // cdata (the default families and the other reference tables) ships beside the program.
    roads_.setProgramFolder(QCoreApplication::applicationDirPath().toStdString());
    ui->mDividerBeforeRecent->setSeparator(true);
    ui->MethodRadio->setId(ui->MethodRadioStandard, 0);
    ui->MethodRadio->setId(ui->MethodRadioDHS, 1);
    ui->PeriodRadio->setId(ui->PeriodRadioBefore, 0);
    ui->PeriodRadio->setId(ui->PeriodRadioCalendar, 1);
    ui->MainSplitter->setStretchFactor(0, 0);
    ui->MainSplitter->setStretchFactor(1, 1);
    ui->ResultSplitter->setStretchFactor(0, 3);
    ui->ResultSplitter->setStretchFactor(1, 1);
    // The settings column keeps its layout's width; the results and the log take the rest.
    ui->LeftPanel->setMaximumWidth(480);
    // The boxes that only report what was read are skipped by Tab; a click still selects their
    // text for copying.
    for (QLineEdit* box : {ui->CaseEdit, ui->FirstBirthEdit, ui->LastBirthEdit, ui->AverageDateEdit, ui->Fromdate, ui->Todate,
                           ui->StrataEdit, ui->ClusterEdit, ui->DeathsEdit, ui->StillBirthsEdit, ui->NumWomEdit,
                           ui->CEBSNumClustEdit, ui->CEBSNumStratEdit, ui->CEBCSADEdit, ui->CEBCSFDEdit, ui->CEBCSTDEdit})
        box->setFocusPolicy(Qt::ClickFocus);

    connect(ui->mOpen, &QAction::triggered, this, &MainWindow::openClick);
    connect(ui->RunAnalysis, &QAction::triggered, this, &MainWindow::runAnalysisClick);
    connect(ui->RunWithErrors, &QAction::triggered, this, &MainWindow::runWithErrorsClick);
    connect(ui->SaveResults, &QAction::triggered, this, &MainWindow::saveResultsClick);
    connect(ui->SaveShow, &QAction::triggered, this, &MainWindow::saveShowClick);
    connect(ui->mSaveLog, &QAction::triggered, this, &MainWindow::saveLogClick);
    connect(ui->Exit, &QAction::triggered, this, &MainWindow::exitClick);
    connect(ui->PrintCEBTable, &QAction::triggered, this, &MainWindow::printCEBTableClick);
    connect(ui->PrinterSettings, &QAction::triggered, this, &MainWindow::printerSettingsClick);
    connect(ui->Settings, &QAction::triggered, this, &MainWindow::settingsClick);
    connect(ui->ShowAbout, &QAction::triggered, this, &MainWindow::helpAboutClick);
    connect(ui->HelpMenuItem, &QAction::triggered, this, [this] { openHelpPage("contents"); });
    connect(ui->HelpIndex, &QAction::triggered, this, [this] { openHelpPage("index"); });
    connect(ui->HelpSearch, &QAction::triggered, this, [this] { openHelpPage("search"); });
    connect(ui->mGotoWebsite, &QAction::triggered, this, &MainWindow::gotoWebsiteClick);
    connect(ui->mUpdate, &QAction::triggered, this, &MainWindow::updateClick);
    for (const auto& [item, which] : qualityItems())
        connect(item, &QAction::triggered, this, [this, which = which] { qualityItemClick(which); });
    // Context help: each control names its topic; F1 opens the topic of the focused one.
    setProperty("helpContext", 10);
    const std::pair<QWidget*, int> topics[] = {
        {ui->ClearLogButton, 810}, {ui->ShowOutputButton, 820}, {ui->DefaultFamily, 830},
        {ui->PeriodRadioBox, 900}, {ui->MethodRadioBox, 1200}, {ui->SummaryCheckBox, 1400}};
    for (const auto& [control, topic] : topics) control->setProperty("helpContext", topic);
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, &MainWindow::contextHelp);
    connect(ui->ShowOutputButton, &QPushButton::clicked, this, &MainWindow::showOutputButtonClick);
    connect(ui->ClearLogButton, &QPushButton::clicked, this, &MainWindow::clearLogButtonClick);

    const auto boxes = intervalBoxes();
    for (const auto& [box, length] : boxes)
        connect(box, &QCheckBox::toggled, this, [this, length = length](bool on) { checkBox1yearClick(length, on); });
    connect(ui->SummaryCheckBox, &QCheckBox::toggled, this, &MainWindow::summaryCheckBoxClick);
    connect(ui->MethodRadio, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on) methodRadioClick(id);
    });
    connect(ui->PeriodRadio, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on) periodRadioClick(id);
    });
    connect(ui->TypeAnalysis, &QTabWidget::currentChanged, this, &MainWindow::typeAnalysisChange);
    connect(ui->Surveylabel, &QLineEdit::textChanged, this, &MainWindow::surveylabelChange);
    connect(ui->Surveylabel, &QLineEdit::textEdited, this, [this] { surveyLabelTyped_ = true; });
    connect(ui->SurveyTypeEdit, &QLineEdit::textChanged, this, &MainWindow::surveylabelChange);
    connect(ui->CountryCode, &QLineEdit::textChanged, this, &MainWindow::countryCodeChange);
    connect(ui->NoteEdit, &QLineEdit::editingFinished, this, &MainWindow::noteEditExit);
    connect(ui->AgeTSFBChooser, &QComboBox::currentIndexChanged, this, &MainWindow::ageTSFBChooserChange);
    connect(ui->DefaultFamily, &QComboBox::currentIndexChanged, this, &MainWindow::defaultFamilyChange);

    // The summary road names its grids, titles, pages and charts; each name is tied here to its
    // control, so a control renamed in the form fails to build instead of going unfilled.
    summaryWidgets_ = {
        {"SummaryGrid5q0", ui->SummaryGrid5q0},
        {"SummaryGrid1q0", ui->SummaryGrid1q0},
        {"BoysSummary5q0grid", ui->BoysSummary5q0grid},
        {"GirlsSummary5q0grid", ui->GirlsSummary5q0grid},
        {"SummaryBoys1q0Grid", ui->SummaryBoys1q0Grid},
        {"SummaryGirls1q0Grid", ui->SummaryGirls1q0Grid},
        {"GrSummaryGridNeo", ui->GrSummaryGridNeo},
        {"GrSummaryGrid1q0", ui->GrSummaryGrid1q0},
        {"GrSummaryGrid5q0", ui->GrSummaryGrid5q0},
        {"GrSummaryGrid4q1", ui->GrSummaryGrid4q1},
        {"NMRtoIMRGrid", ui->NMRtoIMRGrid},
        {"NMRtoU5MRGrid", ui->NMRtoU5MRGrid},
        {"IMRtoU5MRGrid", ui->IMRtoU5MRGrid},
        {"SEGridENMRTotal", ui->SEGridENMRTotal},
        {"SEGridENMRBoys", ui->SEGridENMRBoys},
        {"SEGridENMRGirls", ui->SEGridENMRGirls},
        {"GrSummaryGridENMR", ui->GrSummaryGridENMR},
        {"ENMRtoNMRGrid", ui->ENMRtoNMRGrid},
        {"GRSummary", ui->GRSummary},
        {"TabSummary3Male", ui->TabSummary3Male},
        {"TabSummary4Fem", ui->TabSummary4Fem},
        {"BoysSummary5q0gridTitle", ui->BoysSummary5q0gridTitle},
        {"GirlsSummary5q0gridTitle", ui->GirlsSummary5q0gridTitle},
        {"SummaryBoys1q0GridTitle", ui->SummaryBoys1q0GridTitle},
        {"SummaryGirls1q0GridTitle", ui->SummaryGirls1q0GridTitle},
        {"GrSummaryGridNeoTitle", ui->GrSummaryGridNeoTitle},
        {"GrSummaryGrid1q0Title", ui->GrSummaryGrid1q0Title},
        {"GrSummaryGrid5q0Title", ui->GrSummaryGrid5q0Title},
        {"GrSummaryGrid4q1Title", ui->GrSummaryGrid4q1Title},
        {"SEGridENMRBoysTitle", ui->SEGridENMRBoysTitle},
        {"SEGridENMRGirlsTitle", ui->SEGridENMRGirlsTitle},
        {"GrSummaryGridENMRTitle", ui->GrSummaryGridENMRTitle},
        {"Chart5q0", ui->Chart5q0},
        {"Chart1q0", ui->Chart1q0},
        {"Gender5q0Chart", ui->Gender5q0Chart},
        {"Gender1q0Chart", ui->Gender1q0Chart}};
    createSummaryCharts();
    applyCommandStates();
}

QWidget* MainWindow::summaryWidget(const std::string& name) const {
    const auto found = summaryWidgets_.find(name);
    return found == summaryWidgets_.end() ? nullptr : found->second;
}

void MainWindow::createSummaryCharts() {
    const std::pair<QChartView*, const char*> charts[] = {{ui->Chart5q0, "Under-five mortality (5q0)"},
                                                          {ui->Chart1q0, "Infant mortality (1q0)"},
                                                          {ui->Gender5q0Chart, "Under-five mortality (5q0) by sex"},
                                                          {ui->Gender1q0Chart, "Infant mortality (1q0) by sex"}};
    for (const auto& [view, title] : charts) {
        view->setRenderHint(QPainter::Antialiasing);
        QChart* chart = view->chart();
        chart->setTitle(title);
        chart->legend()->setAlignment(Qt::AlignBottom);
        auto* x = new QValueAxis;
        x->setTitleText("Reference time");
        x->setLabelFormat("%g");
        auto* y = new QValueAxis;
        y->setTitleText("Per 1000");
        y->setLabelFormat("%g");
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
    }
    using S = SummaryChartLine::Sex;
    const std::pair<QChartView*, S> lines[] = {{ui->Chart5q0, S::Both},         {ui->Chart1q0, S::Both},
                                               {ui->Gender5q0Chart, S::Male},   {ui->Gender1q0Chart, S::Male},
                                               {ui->Gender5q0Chart, S::Female}, {ui->Gender1q0Chart, S::Female}};
    for (const auto& [view, sex] : lines) {
        ChartLines l;
        l.view = view;
        l.pg = sex;
        const QString who = sex == S::Male ? "Male" : sex == S::Female ? "Female" : QString();
        auto make = [view = view](const QString& name, const QColor& colour, int width) {
            auto* series = new QLineSeries(view);  // the view keeps a series while it is off its chart
            series->setName(name);
            QPen pen(colour);
            pen.setWidth(width);
            series->setPen(pen);
            return series;
        };
        const bool female = sex == S::Female;
        const QString limits = who.isEmpty() ? QString("95% limits") : who + " 95% limits";
        l.ple = make(who.isEmpty() ? QString("Estimate") : who, female ? kFemaleColour : kEstimateColour, 2);
        l.plu = make(limits, female ? kFemaleColour : kLimitColour, 1);
        l.pll = make(limits, female ? kFemaleColour : kLimitColour, 1);
        summaryChartLines.push_back(l);
    }
}

void MainWindow::fitSummaryAxes(QChart* chart) {
    double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
    for (QAbstractSeries* series : chart->series())
        for (const QPointF& p : static_cast<QXYSeries*>(series)->points()) {
            x0 = std::min(x0, p.x());
            x1 = std::max(x1, p.x());
            y0 = std::min(y0, p.y());
            y1 = std::max(y1, p.y());
        }
    if (x0 > x1) return;
    // One period, or limits that meet, still need an axis of some length.
    if (x1 - x0 < 1) x0 -= 0.5, x1 += 0.5;
    if (y1 - y0 < 1) y0 -= 0.5, y1 += 0.5;
    setNiceRange(qobject_cast<QValueAxis*>(chart->axes(Qt::Horizontal).value(0)), x0, x1);
    setNiceRange(qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).value(0)), y0, y1);
}

MainWindow::~MainWindow() = default;

int MainWindow::formCreate(const std::vector<std::string>& args) {
    commandLine_ = !args.empty();
    // The reference estimates of the comparison charts are read by the chart window when a chart
    // first needs them (it says so there when they cannot be read): reading them here took most
    // of the window's start.
    const int result = roads_.start(args);
    if (result == -1) {
        commandLine_ = false;
        updateDisplayFromSettings(state_.settings);
        store_.loadRecentFiles();
        showRecentFiles();
        checkForUpdate();
        return result;
    }
    if (result == BatchBadOptions) {
        std::vector<std::string> lines;
        for (const QString& line : ui->FileMemo->toPlainText().split('\n')) lines.push_back(line.toStdString());
        std::cerr << badOptionsMessage(lines) << std::endl;
    }
    return result;
}

std::string MainWindow::getAppInfo() { return AboutDialog::getAppInfo(); }

// --- MainView ------------------------------------------------------------------------------

void MainWindow::log(const std::string& line) {
    ui->FileMemo->appendPlainText(qs(line));
    if (isBatchRun()) std::cout << line << std::endl;
}

void MainWindow::clearLog() { ui->FileMemo->clear(); }

void MainWindow::setStatus(const std::string& text) { ui->StatusLabel->setText(qs(text)); }

void MainWindow::setProgress(int position, int maximum) {
    QProgressBar* bar = ui->ProgressBar;
    const int top = maximum > 0 ? maximum : 1, value = std::min(position, top);
    if (bar->maximum() != top || bar->value() != value) {
        // A changed value repaints the bar at once, and with it everything else waiting to be
        // painted (grids just emptied or filled); the bar waits for the next event pass instead.
        bar->setUpdatesEnabled(false);
        bar->setRange(0, top);
        bar->setValue(value);
        bar->setUpdatesEnabled(true);
    }
    ui->ProgressLabel->setText(maximum > 0 ? QString("%1 / %2").arg(position).arg(maximum) : QString());
}

void MainWindow::processEvents() { QCoreApplication::processEvents(); }

void MainWindow::showBusy(bool busy) {
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void MainWindow::message(const std::string& text) {
    if (isBatchRun()) {
        log(text);
        std::cerr << text << std::endl;
        return;
    }
    QMessageBox::information(this, QGuiApplication::applicationDisplayName(), qs(text));
}

QStringList MainWindow::dataFileFilters(InputFileKind defaultType) {
    const QString excel = "Excel files (*.xlsx *.xls)", csv = "Comma separated (*.csv)", spss = "SPSS (*.sav)";
    // The first filter is the one the dialog starts with: it lists every file the program can
    // read, so choosing a default type never hides the files of the others.
    const auto withEveryType = [](const QStringList& byType) {
        QStringList patterns;
        for (const QString& f : byType) patterns << f.section('(', 1).chopped(1);
        return QStringList{"Data files (" + patterns.join(' ') + ")"} + byType;
    };
    switch (defaultType) {
        case ExcelInput: return withEveryType({excel, csv, spss});
        case CsvInput: return withEveryType({csv, excel, spss});
        case SpssInput: return withEveryType({spss, csv, excel});
        case AnyInput: break;
    }
    return {};
}

std::optional<std::string> MainWindow::chooseDataFile(const std::string& folder, InputFileKind defaultType) {
    // "All" leaves the filter as the last open had it.
    static QStringList filters = dataFileFilters(ExcelInput);
    if (const QStringList chosen = dataFileFilters(defaultType); !chosen.isEmpty()) filters = chosen;
    QFileDialog dialog(this, "Data file", qs(folder));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.front());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

void MainWindow::setCaption(const std::string& text) { setWindowTitle(qs(text)); }

void MainWindow::setSurveyLabel(const std::string& text) {
    // Before the text: its change looks the country up as in a label the program made.
    surveyLabelTyped_ = false;
    ui->Surveylabel->setText(qs(text));
}

void MainWindow::showAnalysisPage(bool fullBirthHistory) {
    // A page chosen from code is not the user's choice: fullBirthTab stays as it is.
    const QSignalBlocker block(ui->TypeAnalysis);
    ui->TypeAnalysis->setCurrentWidget(fullBirthHistory ? ui->FullBirthTab : ui->CEBSTab);
}

void MainWindow::setRunEnabled(bool run, bool runWithErrors) {
    runWanted_ = run;
    runWithErrorsWanted_ = runWithErrors;
    applyCommandStates();
}

void MainWindow::setSavesEnabled(bool enabled) {
    savesWanted_ = enabled;
    applyCommandStates();
}

void MainWindow::setShowOutputEnabled(bool enabled) { ui->ShowOutputButton->setEnabled(enabled); }

void MainWindow::showReadingReport(const ReadingReportFields& f) {
    ui->CaseEdit->setText(qs(f.cases));
    ui->FirstBirthEdit->setText(qs(f.firstBirth));
    ui->LastBirthEdit->setText(qs(f.lastBirth));
    ui->AverageDateEdit->setText(qs(f.averageDate));
    ui->Fromdate->setText(qs(f.fromDate));
    ui->Todate->setText(qs(f.toDate));
    ui->StrataEdit->setText(qs(f.strata));
    ui->ClusterEdit->setText(qs(f.clusters));
    ui->DeathsEdit->setText(qs(f.deaths));
    ui->StillBirthsEdit->setText(qs(f.stillBirths));
}

void MainWindow::setTabSheets(const PeriodSettings& periods, bool summary, bool isCEBS, bool stillBirths) {
    QTabWidget* pages = ui->ResultPages;
    if (isCEBS) {
        for (int i = 0; i < pages->count(); ++i) pages->setTabVisible(i, i <= 2);
        setFirstFiveHeadings(state_.settings);
        defaultFamilyChange();
        return;
    }
    setFirstFiveHeadings(state_.settings);
    for (int length : kIntervalLengths) pages->setTabVisible(intervalPage(length), periods.has(length));
    for (int i : {6, 7, 8, 9, 11, 12, 13}) pages->setTabVisible(i, summary);
    for (int length : kIntervalLengths) pages->setTabVisible(13 + (length == 10 ? 6 : length), stillBirths && periods.has(length));
    pages->setTabVisible(10, false);
    if (periods.empty()) {
        pages->setCurrentIndex(6);
        return;
    }
    const int shortest = periods.members().front();
    if (shortest == 10 || (shortest >= 1 && shortest <= 5)) pages->setCurrentIndex(intervalPage(shortest));
}

void MainWindow::setActiveResultPage(int index) { ui->ResultPages->setCurrentIndex(index); }

QTableWidget* MainWindow::intervalGrid(int interval) const {
    switch (interval) {
        case 1: return ui->SEGrid1;
        case 2: return ui->SEGrid2;
        case 3: return ui->SEGrid3;
        case 4: return ui->SEGrid4;
        case 5: return ui->SEGrid5;
        case 10: return ui->SEGrid10;
        default: return nullptr;
    }
}

void MainWindow::clearResultGrids() {
    // The counter of an earlier run or file must not stand beside the new one's status.
    setProgress(0, 0);
    for (int length : kIntervalLengths) {
        emptyTable(intervalGrid(length));
        emptyTable(stillbirthGrid(length));
    }
}

void MainWindow::showIntervalGrid(int interval, const TextGrid& grid) {
    if (QTableWidget* t = intervalGrid(interval)) copyGridToTable(grid, t, GridAlignment::ResultRows);
}

QTableWidget* MainWindow::stillbirthGrid(int interval) const {
    switch (interval) {
        case 1: return ui->StillbirthsGrid1;
        case 2: return ui->StillBirthsGrid2;
        case 3: return ui->StillBirthsGrid3;
        case 4: return ui->StillBirthsGrid4;
        case 5: return ui->StillBirthsGrid5;
        case 10: return ui->StillBirthsGrid10;
        default: return nullptr;
    }
}

void MainWindow::showStillbirthGrid(int interval, const TextGrid& grid) {
    if (QTableWidget* t = stillbirthGrid(interval)) copyGridToTable(grid, t, GridAlignment::FixedRowsCentred);
}

void MainWindow::showSummaryGrid(const std::string& gridName, const TextGrid& grid) {
    auto* t = qobject_cast<QTableWidget*>(summaryWidget(gridName));
    if (!t) return;
    const auto* known = std::find(std::begin(kSummaryGridNames), std::end(kSummaryGridNames), gridName);
    copyGridToTable(grid, t,
                    known - std::begin(kSummaryGridNames) < kPlainSummaryGrids ? GridAlignment::FixedRowsCentred
                                                                               : GridAlignment::ResultRows);
}

void MainWindow::clearSummaries() {
    for (const char* name : kSummaryGridNames)
        if (auto* t = qobject_cast<QTableWidget*>(summaryWidget(name))) emptyTable(t);
    // Off the chart as well as emptied: a summary this run does not make leaves no line behind.
    for (ChartLines& l : summaryChartLines)
        for (QLineSeries* series : {l.plu, l.pll, l.ple}) {
            series->clear();
            if (l.view->chart()->series().contains(series)) {
                l.view->chart()->removeSeries(series);
                series->setParent(l.view);
            }
        }
}

void MainWindow::showSummaryChart(const std::string& chartName, const SummaryChartLine& line) {
    QWidget* const view = summaryWidget(chartName);
    for (ChartLines& l : summaryChartLines) {
        if (l.view != view || l.pg != line.sex) continue;
        QChart* chart = l.view->chart();
        const std::pair<QLineSeries*, const std::vector<std::pair<double, double>>*> parts[] = {
            {l.plu, &line.upper}, {l.pll, &line.lower}, {l.ple, &line.estimate}};
        for (const auto& [series, points] : parts) {
            // A chart cannot place a not-a-number; such a point is left out of its line.
            QList<QPointF> shown;
            for (const auto& [x, y] : *points)
                if (std::isfinite(x) && std::isfinite(y)) shown.append(QPointF(x, y));
            series->replace(shown);
            if (!chart->series().contains(series)) {
                chart->addSeries(series);
                for (QAbstractAxis* axis : chart->axes()) series->attachAxis(axis);
            }
        }
        // One legend entry stands for both limits.
        for (QLegendMarker* marker : chart->legend()->markers(l.pll)) marker->setVisible(false);
        fitSummaryAxes(chart);
    }
}

void MainWindow::showSummaryCaptions(const SummaryCaptions& captions) {
    QTabWidget* pages = ui->ResultPages;
    for (const auto& [name, text] : captions.texts) {
        QWidget* w = summaryWidget(name);
        if (!w) continue;
        if (const int page = pages->indexOf(w); page >= 0) pages->setTabText(page, qs(text));
        else if (auto* label = qobject_cast<QLabel*>(w)) label->setText(qs(text));
        else if (auto* view = qobject_cast<QChartView*>(w)) view->chart()->setTitle(qs(text));
    }
    using S = SummaryChartLine::Sex;
    for (ChartLines& l : summaryChartLines) {
        if (l.pg == S::Both) continue;
        const QString who = qs(l.pg == S::Male ? captions.firstGroup : captions.secondGroup);
        l.ple->setName(who);
        l.plu->setName(who + " 95% limits");
        l.pll->setName(who + " 95% limits");
    }
}

// --- commands ------------------------------------------------------------------------------

template <class Work>
void MainWindow::runCommand(Work&& work) {
    struct Busy {
        MainWindow& form;
        explicit Busy(MainWindow& f) : form(f) {
            ++form.busy_;
            form.applyCommandStates();
        }
        ~Busy() {
            --form.busy_;
            form.applyCommandStates();
        }
    } busy(*this);
    // No exception may leave a slot: Qt's event loop does not carry them.
    try {
        work();
    } catch (const std::exception& e) {
        message(e.what());
    } catch (...) {
        message("An unknown error stopped the command");
    }
}

std::array<std::pair<QAction*, kestrum::charts::QualityChartKind>, 8> MainWindow::qualityItems() const {
    using namespace kestrum::charts;
    return {{{ui->mLTMatch, LifeTableChart},
             {ui->mDistributionofageatdeath, AgeAtDeathByDayChart},
             {ui->mDistributionofageatdeathMonths, AgeAtDeathByMonthChart},
             {ui->mSexratioatbirth, SexRatioChart},
             {ui->mNMRvsIMR, NeonatalInfantChart},
             {ui->mEarlyNMRvsNMR, EarlyNeonatalChart},
             {ui->mqIMRComparisontoothersurveys, InfantMortalityChart},
             {ui->mqU5MRcomparisontoothersurveys, UnderFiveMortalityChart}}};
}

void MainWindow::applyCommandStates() {
    const bool idle = busy_ == 0;
    ui->mOpen->setEnabled(idle);
    ui->RunAnalysis->setEnabled(idle && runWanted_);
    ui->RunWithErrors->setEnabled(idle && runWithErrorsWanted_);
    ui->SaveResults->setEnabled(idle && savesWanted_);
    ui->SaveShow->setEnabled(idle && savesWanted_);
    ui->PrintCEBTable->setEnabled(idle && state_.currentCEBCSTable.has_value());
    ui->mGotoWebsite->setEnabled(!store_.websiteAddress().empty());
    ui->Settings->setEnabled(idle);
    // A recent file is opened as Open opens one.
    for (QAction* recent : recentActions_) recent->setEnabled(idle);
    // The charts read the results a run is rewriting, so they wait for it to end too. A chart
    // with nothing to draw for the open file is not offered: it would show empty panels.
    bool anyChart = false;
    for (const auto& [item, which] : qualityItems()) {
        const bool applies = kestrum::charts::qualityChartApplies(which, state_.settings, state_.diagnostics);
        item->setEnabled(applies);
        anyChart = anyChart || applies;
    }
    ui->mQualityTop->menuAction()->setEnabled(idle && savesWanted_ && anyChart);
}

void MainWindow::openClick() {
    runCommand([this] {
        roads_.openDataFile();
        // A file that was read joins the recent-file list; a cancelled or failed open does not.
        const RunSettings& cs = state_.settings;
        if (!isBatchRun() && !state_.records.empty() && !cs.repfilename.empty()) {
            store_.addRecentFile(cs.repfilename);
            showRecentFiles();
        }
    });
}

DefineDataOutcome MainWindow::defineData(const std::string& fileName, const std::vector<FileVariable>& variables,
                                     RunSettings& cs) {
    if (!readSPSS_) {
        readSPSS_ = new DefineDataDialog(this);
        readSPSS_->showHelp = [this](const QString& section) { openHelpPage(section); };
    }
    // The roles a user gave a file by hand come back when it is opened again.
    const DefineDataOutcome outcome = runDefineData(*readSPSS_, fileName, variables, cs, store_.rolesForFile(fileName));
    if (outcome.kind == DefineDataOutcome::Kind::Accepted) store_.writeRolesForFile(fileName, readSPSS_->slotTexts());
    return outcome;
}

void MainWindow::recentFileClick(const std::string& name) {
    RunSettings& cs = state_.settings;
    cs.currentfileName = name;
    cs.comesFromRecent = true;
    openClick();
}

void MainWindow::showRecentFiles() {
    for (QAction* a : recentActions_) {
        ui->FileMenu->removeAction(a);
        a->deleteLater();
    }
    recentActions_.clear();
    for (const std::string& name : store_.recentFiles()) {
        auto* a = new QAction(qs(name), this);
        connect(a, &QAction::triggered, this, [this, name] { recentFileClick(name); });
        ui->FileMenu->addAction(a);
        recentActions_.push_back(a);
    }
    ui->mDividerBeforeRecent->setVisible(!recentActions_.empty());
}

bool MainWindow::saveSettingsOnQuit() {
    try {
        store_.saveSettings(state_.settings);
        return true;
    } catch (const std::exception& e) {
        message(e.what());
        return false;
    }
}

void MainWindow::runAnalysisClick() {
    runCommand([this] { roads_.run(false); });
}

void MainWindow::runWithErrorsClick() {
    runCommand([this] { roads_.run(true); });
}

void MainWindow::saveResultsClick() {
    runCommand([this] { roads_.saveResults(); });
}

void MainWindow::saveShowClick() {
    bool saved = true;
    runCommand([this, &saved] { saved = roads_.saveResults(); });
    // Cancelled at the question about existing files: the command ends there.
    if (saved) showOutputButtonClick();
}

output::ExistingFilesChoice MainWindow::askAboutExistingFiles(const std::vector<std::string>& existing) {
    if (isBatchRun() || existing.empty()) return output::ExistingFilesChoice::Replace;
    const QFileInfo first(qs(existing.front()));
    QString text;
    if (existing.size() == 1) {
        text = QString("\"%1\" is already in %2.").arg(first.fileName(), QDir::toNativeSeparators(first.absolutePath()));
    } else {
        text = QString("These files are already in %1:").arg(QDir::toNativeSeparators(first.absolutePath()));
        for (const std::string& name : existing) text += "\n" + QFileInfo(qs(name)).fileName();
    }
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(), text, QMessageBox::NoButton, this);
    box.setInformativeText(existing.size() == 1
                               ? "Replace it with the results of this run, or keep both and save these under a numbered name?"
                               : "Replace them with the results of this run, or keep both and save these under numbered names?");
    QPushButton* replace = box.addButton("Replace", QMessageBox::DestructiveRole);
    QPushButton* keepBoth = box.addButton("Keep both", QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(keepBoth);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == replace) return output::ExistingFilesChoice::Replace;
    if (box.clickedButton() == keepBoth) return output::ExistingFilesChoice::KeepBoth;
    return output::ExistingFilesChoice::Cancel;
}

void MainWindow::showOutputButtonClick() {
    // Every written file opens in the program the desktop associates with it.
    // A relative name would give a relative URL ("file:name") that no desktop program opens.
    for (const std::string& file : state_.settings.filesWritten)
        if (!openOutputFile(QUrl::fromLocalFile(QFileInfo(qs(file)).absoluteFilePath()))) {
            message("Cannot find or open outputfile or Excel");
            return;
        }
}

void MainWindow::clearLogButtonClick() { roads_.clearLog(); }

std::optional<QString> MainWindow::chooseLogFileName() {
    QFileDialog dialog(this, "Save log file");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("txt");
    dialog.setNameFilters({"Text files (*.txt)", "All files (*)"});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

void MainWindow::saveLogClick() {
    const std::optional<QString> name = chooseLogFileName();
    if (!name) return;
    QSaveFile file(*name);
    QString text = ui->FileMemo->toPlainText();
    if (!text.isEmpty()) text += '\n';
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(text.toUtf8()) < 0 || !file.commit())
        message("Could not write the log to " + name->toStdString() + ": " + file.errorString().toStdString());
}

bool MainWindow::confirmQuit() {
    return QMessageBox::question(this, "Close?", "Do you really want to quit?", QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Cancel) == QMessageBox::Ok;
}

void MainWindow::exitClick() {
    if (!confirmQuit() || !saveSettingsOnQuit()) return;
    quitConfirmed_ = true;
    close();
    QCoreApplication::quit();
}

void MainWindow::showSettingsDialog(SettingsDialog& dialog) { dialog.exec(); }

namespace {

// The chart window's messages take the main window's road: a box, or the log in a batch run.
class MainChartWindow : public kestrum::charts::ChartWindow {
public:
    MainChartWindow(RunState& state, MainView& view, QWidget* parent) : ChartWindow(state, parent), view_(view) {}

protected:
    void showMessage(const QString& text) override { view_.message(text.toStdString()); }
    void logLine(const QString& text) override { view_.log(text.toStdString()); }

private:
    MainView& view_;
};

}  // namespace

kestrum::charts::ChartWindow& MainWindow::chartWindow() {
    if (!chartWindow_) {
        chartWindow_ = new MainChartWindow(state_, *this, this);
        chartWindow_->setProgramFolder(roads_.programFolder());
        chartWindow_->setReferenceWorkbook(&referenceWorkbook_);
        chartWindow_->setReferenceWorkbookOpener(kestrum::input::openReferenceWorkbook);
        chartWindow_->setQualityTables(&qualityTables_);
    }
    return *chartWindow_;
}

void MainWindow::showChartWindow(kestrum::charts::ChartWindow& window) { window.showModal(); }

void MainWindow::qualityItemClick(kestrum::charts::QualityChartKind which) {
    kestrum::charts::ChartWindow& window = chartWindow();
    if (window.prepareChart(which)) showChartWindow(window);
}

QString MainWindow::cebsTableHtml(const QTableWidget& grid, const std::string& surveyLabel) {
    QString html = "<html><body><p align=\"center\"><b>Children ever born, children surviving and dead</b><br>" +
                   qs(surveyLabel).toHtmlEscaped() + "</p><table align=\"center\" border=\"1\" cellspacing=\"0\" cellpadding=\"3\">";
    for (int r = 0; r < grid.rowCount(); ++r) {
        html += "<tr>";
        for (int c = 0; c < grid.columnCount(); ++c) {
            // A cell covered by a merge to its left or above is drawn by the merge.
            bool covered = false;
            for (int rr = 0; rr <= r && !covered; ++rr)
                for (int cc = 0; cc <= c && !covered; ++cc)
                    if ((rr != r || cc != c) && rr + grid.rowSpan(rr, cc) > r && cc + grid.columnSpan(rr, cc) > c)
                        covered = true;
            if (covered) continue;
            const QTableWidgetItem* item = grid.item(r, c);
            html += "<td";
            if (grid.rowSpan(r, c) > 1) html += QString(" rowspan=\"%1\"").arg(grid.rowSpan(r, c));
            if (grid.columnSpan(r, c) > 1) html += QString(" colspan=\"%1\"").arg(grid.columnSpan(r, c));
            html += ">" + (item ? item->text().toHtmlEscaped() : QString()) + "</td>";
        }
        html += "</tr>";
    }
    return html + "</table></body></html>";
}

bool MainWindow::choosePrintSettings(QPrinter& printer) {
    QPrintDialog dialog(&printer, this);
    return dialog.exec() == QDialog::Accepted;
}

void MainWindow::showPrinterSetup(QPrinter& printer) {
    QPageSetupDialog dialog(&printer, this);
    dialog.exec();
}

void MainWindow::printCEBTableClick() {
    if (!printer_) printer_ = std::make_unique<QPrinter>();
    // A cancelled print dialog prints nothing.
    if (!choosePrintSettings(*printer_)) return;
    QTextDocument page;
    page.setHtml(cebsTableHtml(*ui->CEBSGRid, state_.settings.currentSurveyLabel));
    page.print(printer_.get());
}

void MainWindow::printerSettingsClick() {
    if (!printer_) printer_ = std::make_unique<QPrinter>();
    showPrinterSetup(*printer_);
}

void MainWindow::settingsClick() {
    if (!settings_) {
        settings_ = new SettingsDialog(state_.settings, this);
        settings_->showHelp = [this](const QString& section) { openHelpPage(section); };
    }
    const int codeKind = state_.settings.isoType;
    showSettingsDialog(*settings_);
    updatePeriodBoxes(state_.settings.periods);
    // Another kind of country code: the label's country is looked up again for it.
    if (state_.settings.isoType != codeKind) surveylabelChange();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (isBatchRun() || quitConfirmed_ || (confirmQuit() && saveSettingsOnQuit())) {
        quitConfirmed_ = true;
        event->accept();
    } else {
        event->ignore();
    }
}

void MainWindow::helpAboutClick() {
    if (!about_) {
        about_ = new AboutDialog(this);
        about_->gotoWebsite = [this] { gotoWebsiteClick(); };
    }
    about_->setSupportAddress(store_.supportAddress());
    about_->setWebsiteKnown(!store_.websiteAddress().empty());
    showAboutBox(*about_);
}

void MainWindow::showAboutBox(AboutDialog& box) { box.exec(); }

void MainWindow::openHelpPage(const QString& anchor) {
    // The help pages ship as HTML beside the program.
    const QString page = qs(roads_.programFolder()) + "/help/index.html";
    if (!QFileInfo::exists(page)) {
        message("The help pages are not installed (" + page.toStdString() + ")");
        return;
    }
    QUrl url = QUrl::fromLocalFile(page);
    url.setFragment(anchor);
    if (!openHelpUrl(url)) message("Could not open the help page " + page.toStdString());
}

bool MainWindow::openHelpUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

bool MainWindow::openOutputFile(const QUrl& url) { return QDesktopServices::openUrl(url); }

void MainWindow::contextHelp() {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        const QVariant topic = w->property("helpContext");
        if (topic.isValid()) {
            openHelpPage("topic-" + topic.toString());
            return;
        }
    }
    openHelpPage("topic-10");
}

void MainWindow::gotoWebsiteClick() {
    const std::string page = store_.websiteAddress();
    if (page.empty()) {
        message("No web page address is configured for this installation of Kestrum");
        return;
    }
    if (!openWebPage(page)) message("Could not open the web page " + page);
}

bool MainWindow::confirmUpdate() {
    return QMessageBox::question(this, "Kestrum", "There is a new version of Kestrum available. Update?",
                                 QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) == QMessageBox::Ok;
}

void MainWindow::checkForUpdate() {
    webUpdate_ = std::make_unique<UpdateCheck>(store_.updateControlFile(), programVersion());
    if (!webUpdate_->newVersionAvailable()) {
        ui->mUpdate->setEnabled(false);
        return;
    }
    if (confirmUpdate())
        updateClick();
    else
        ui->mUpdate->setEnabled(true);
}

void MainWindow::updateClick() {
    if (!webUpdate_ || !webUpdate_->doUpdate()) message("Could not open the download page of the new version");
}

void MainWindow::notAvailableYet(const QString& what) {
    message(what.toStdString() + " is not available in this version of Kestrum");
}

// --- controls ------------------------------------------------------------------------------

void MainWindow::checkBox1yearClick(int length, bool ticked) {
    RunSettings& cs = state_.settings;
    if (ticked)
        cs.periods.include(length);
    else
        cs.periods.exclude(length);
    // The interval boxes keep "period" current themselves; a failed write only costs the choice.
    try {
        store_.writePeriods(cs.periods);
    } catch (const std::exception& e) {
        log(e.what());
    }
    showPeriodsInSurveyLabel();
    setTabSheets(cs.periods, cs.optimal, isCEBCS(), estimatesStillBirths(cs, state_.diagnostics));
}

void MainWindow::showPeriodsInSurveyLabel() {
    const RunSettings& cs = state_.settings;
    // Without a file there is no label to complete; a typed label is the user's own name for the
    // survey and stays as typed.
    if (surveyLabelTyped_ || cs.currentSurveyLabelBare.empty()) return;
    ui->Surveylabel->setText(qs(cs.currentSurveyLabelBare + " " + Workflow::surveyLabelSuffix(cs)));
}

void MainWindow::summaryCheckBoxClick(bool ticked) {
    RunSettings& cs = state_.settings;
    cs.optimal = ticked;
    // The summary pages follow at once, or a run's summaries would stay on hidden pages.
    setTabSheets(cs.periods, cs.optimal, isCEBCS(), estimatesStillBirths(cs, state_.diagnostics));
}

void MainWindow::methodRadioClick(int item) { state_.settings.stratifiedVariance = item == 0; }

void MainWindow::periodRadioClick(int item) { state_.settings.periodsBeforeSurvey = item == 0; }

bool MainWindow::isCEBCS() const { return ui->TypeAnalysis->currentWidget() == ui->CEBSTab; }

void MainWindow::typeAnalysisChange() {
    RunSettings& cs = state_.settings;
    cs.fullBirthTab = ui->TypeAnalysis->currentWidget() == ui->FullBirthTab;
    setTabSheets(cs.periods, cs.optimal, isCEBCS(), estimatesStillBirths(cs, state_.diagnostics));
}

void MainWindow::surveylabelChange() {
    RunSettings& cs = state_.settings;
    QString name;
    // The label shown is the label of every output: file names, sheets and chart titles. A
    // command-line run shows the label its options made.
    if (!cs.fileFromCMDline) cs.currentSurveyLabel = ui->Surveylabel->text().toStdString();
    // A label the program made from the file name ends in the periods or "Indirect", which name
    // no country; and a file name's words that the country table does not know ("zzbr",
    // "model_women_summary") are no country either. A label the user typed names the country
    // in the user's words, known to the table or not.
    const bool madeFromFileName = !cs.fileFromCMDline && !surveyLabelTyped_ && !cs.currentSurveyLabelBare.empty();
    if (cs.fileFromCMDline) {
        // A command-line run names its country; its label is made of that name, the year and the
        // periods or "Indirect", and without a year has no digit to end the name at.
        name = qs(cs.currentCountry);
    } else {
        name = madeFromFileName ? qs(cs.currentSurveyLabelBare) : ui->Surveylabel->text();
        for (qsizetype i = 0; i < name.size(); ++i)
            if (name[i] >= '0' && name[i] <= '9') {
                name.truncate(i);
                break;
            }
        name = name.trimmed();
    }
    std::string country = name.toStdString();
    if (!country.empty()) {
        const bool known = Countries::findCountry(country) != nullptr;
        // The code of the kind the settings ask for; an unknown country has no code, and another
        // kind of code leaves the one shown as it is.
        if (const auto match = Countries::countryCodeOfKind(cs.isoType, country)) {
            cs.curCountryCode = match->code;
            country = match->name;
        }
        if (madeFromFileName && !known) country.clear();
        name = qs(country);
    }
    cs.currentCountry = country;
    ui->CountryCode->setText(qs(cs.curCountryCode));
    if (!(cs.fileFromCMDline && !ui->CountryEdit->text().isEmpty())) ui->CountryEdit->setText(name);
}

void MainWindow::countryCodeChange() { state_.settings.curCountryCode = ui->CountryCode->text().toStdString(); }

void MainWindow::noteEditExit() { state_.settings.note = ui->NoteEdit->text().toStdString(); }

void MainWindow::ageTSFBChooserChange() {
    roads_.chooseWomenGrouping(ui->AgeTSFBChooser->currentIndex() == 0);
}

void MainWindow::setAgeTSFBChooser(bool ageOfMother) {
    const RunSettings& cs = state_.settings;
    {
        const QSignalBlocker blockChooser(ui->AgeTSFBChooser);
        ui->AgeTSFBChooser->setCurrentIndex(ageOfMother ? 0 : 1);
    }
    const QSignalBlocker blockFamilies(ui->DefaultFamily);
    ui->DefaultFamily->clear();
    // time since first birth has models for the Coale-Demeny families only (North .. West).
    for (int f = ageOfMother ? LatinAmerican : North; f <= West; ++f)
        ui->DefaultFamily->addItem(qs(output::familyName(f)));
    ui->DefaultFamily->setCurrentIndex(-1);
    if (!ageOfMother) showDefaultFamily(cs.DefaultFamily, false);
    setFirstFiveHeadings(cs);
}

void MainWindow::showDefaultFamily(ModelFamily family, bool byAge) {
    const int index = byAge ? family : family - North;
    if (index < 0 || index >= ui->DefaultFamily->count()) return;
    {
        const QSignalBlocker block(ui->DefaultFamily);
        ui->DefaultFamily->setCurrentIndex(index);
    }
    ui->DFamLabel->setText("Default family: " + qs(output::familyName(family)));
    setFirstFiveHeadings(state_.settings);
}

void MainWindow::showCEBSReport(const CEBSReportFields& f) {
    ui->NumWomEdit->setText(qs(f.women));
    ui->CEBSNumClustEdit->setText(qs(f.clusters));
    ui->CEBSNumStratEdit->setText(qs(f.strata));
    ui->CEBCSADEdit->setText(qs(f.averageDate).trimmed());
    ui->CEBCSFDEdit->setText(qs(f.fromDate));
    ui->CEBCSTDEdit->setText(qs(f.toDate));
}

void MainWindow::showCEBSGrid(const TextGrid& grid) {
    copyGridToTable(grid, ui->CEBSGRid, GridAlignment::CEBSColumns);
    // The empty top-left cell prints the table.
    if (ui->CEBSGRid->rowCount() > 0 && ui->CEBSGRid->columnCount() > 0 && !ui->CEBSGRid->cellWidget(0, 0)) {
        auto* print = new QToolButton(ui->CEBSGRid);
        print->setObjectName("CEBSGRidPrintButton");
        print->setText("...");
        print->setToolTip("Print the table");
        connect(print, &QToolButton::clicked, this, &MainWindow::printCEBTableClick);
        ui->CEBSGRid->setCellWidget(0, 0, print);
    }
}

void MainWindow::showIndirectResults(const IndirectResultGrids& grids) {
    copyGridToTable(grids.SEGrid1, ui->SEGrid1, GridAlignment::ResultRows);
    copyGridToTable(grids.SEGrid2, ui->SEGrid2, GridAlignment::ResultRows);
    copyGridToTable(grids.SEGrid3, ui->SEGrid3, GridAlignment::ResultRows);
    QTabWidget* pages = ui->ResultPages;
    pages->setTabVisible(1, grids.factorPageVisible);
    if (!grids.factorPageCaption.empty()) pages->setTabText(1, qs(grids.factorPageCaption));
    pages->setTabVisible(2, grids.inequityPageVisible);
    pages->setCurrentIndex(0);
}

void MainWindow::defaultFamilyChange() {
    RunSettings& cs = state_.settings;
    setFirstFiveHeadings(cs);
    const int selected = ui->DefaultFamily->currentIndex();
    if (selected < 0) return;
    cs.DefaultFamily = static_cast<ModelFamily>(selected + (cs.cebsIsAge ? 0 : North));
    ui->DFamLabel->setText("Default family: " + qs(output::familyName(cs.DefaultFamily)));
    // The indirect report is redone for the family chosen.
    if (cs.hasIndirectResults) runCommand([this, &cs] { roads_.showIndirectResults(cs.DefaultFamily); });
}

void MainWindow::setFirstFiveHeadings(const RunSettings& cs) {
    QTabWidget* pages = ui->ResultPages;
    if (cs.analysisToDo == FBH) {
        for (int i = 0; i < 5; ++i) pages->setTabText(i, QString("Interval = %1").arg(i + 1));
        return;
    }
    static const char* const suffixes[] = {"(New UN)", "(Logit)", "(Old)"};
    const QString suffix = cs.ltMatchType >= 0 && cs.ltMatchType <= 2 ? suffixes[cs.ltMatchType] : "";
    const QString family = ui->DefaultFamily->currentIndex() >= 0 ? ui->DefaultFamily->currentText() : QString();
    pages->setTabText(0, QString("%1 %2 %3").arg(family, suffix, "Total and gender"));
    pages->setTabText(1, QString("%1 %2 - %3: %4").arg(family, suffix, "Factor", qs(factorNameAndLabel(cs))));
    pages->setTabText(2, QString("%1 %2 %3").arg(family, suffix, "Inequity"));
}

std::array<std::pair<QCheckBox*, int>, 6> MainWindow::intervalBoxes() const {
    return {{{ui->CheckBox1year, 1}, {ui->CheckBox2Year, 2}, {ui->CheckBox3Year, 3},
             {ui->CheckBox4year, 4}, {ui->CheckBox5year, 5}, {ui->CheckBox10year, 10}}};
}

void MainWindow::updatePeriodBoxes(const PeriodSettings& periods) {
    const auto boxes = intervalBoxes();
    for (const auto& [box, length] : boxes) box->setChecked(periods.has(length));
    const RunSettings& cs = state_.settings;
    setTabSheets(cs.periods, cs.optimal, isCEBCS(), estimatesStillBirths(cs, state_.diagnostics));
}

void MainWindow::updateDisplayFromSettings(const RunSettings& cs) {
    // The controls take the stored values without echoing them back through their handlers.
    {
        const QSignalBlocker blockPages(ui->TypeAnalysis);
        ui->TypeAnalysis->setCurrentWidget(cs.fullBirthTab ? ui->FullBirthTab : ui->CEBSTab);
    }
    const auto boxes = intervalBoxes();
    for (const auto& [box, length] : boxes) {
        const QSignalBlocker block(box);
        box->setChecked(cs.periods.has(length));
    }
    {
        const QSignalBlocker block(ui->SummaryCheckBox);
        ui->SummaryCheckBox->setChecked(cs.optimal);
    }
    {
        const QSignalBlocker block(ui->MethodRadio);
        ui->MethodRadio->button(cs.stratifiedVariance ? 0 : 1)->setChecked(true);
    }
    {
        const QSignalBlocker block(ui->PeriodRadio);
        ui->PeriodRadio->button(cs.periodsBeforeSurvey ? 0 : 1)->setChecked(true);
    }
    setAgeTSFBChooser(cs.cebsIsAge);
    setTabSheets(cs.periods, cs.optimal, !cs.fullBirthTab, estimatesStillBirths(cs, state_.diagnostics));
}

}  // namespace kestrum::app
