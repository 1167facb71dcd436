// The chart window (ChartWindow): the one window that shows every data-quality
// chart, its chart buttons and option controls, the look routines the charts share, and saving,
// copying and printing a chart. Reads the run state (settings, records, per-period results), the
// quality tabulations, the reference workbook and the comparison database; writes only the chart
// options of settings. Qt Widgets and Charts; the back end it draws from (tabulations,
// comparison database) is plain C++.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QColor>
#include <QDialog>
#include <QGraphicsView>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>

#include "core/RunState.h"
#include "core/ReferenceWorkbook.h"
#include "charts/QualityTabulations.h"
#include "charts/ComparisonDatabase.h"

class QChart;
class QCheckBox;
class QGraphicsScene;
class QPainter;
class QPrinter;
class QXYSeries;
namespace Ui {
class ChartWindow;
}

namespace kestrum::charts {

/// The chart kinds, in the order of the system; every draw routine returns the one it drew.
enum QualityChartKind : std::uint8_t { AgeAtDeathByMonthChart, AgeAtDeathByDayChart, LifeTableChart, NeonatalInfantChart, EarlyNeonatalChart, SexRatioChart, UnderFiveMortalityChart, InfantMortalityChart };

/// Whether a quality chart has anything to draw for the open file: every one of them reads the
/// births of a full birth history or its direct estimates, which summary data do not have.
bool qualityChartApplies(QualityChartKind which, const AnalysisSettings& cs, const SurveyFacts& survey);

/// Pointer (marker) styles of the chart pack that the charts use.
enum class PointerStyle : std::uint8_t {
    None, Circle, Rectangle, Triangle, DownTriangle, LeftTriangle, RightTriangle, Hexagon, Star, Cross, DiagCross
};

/// The picture kinds of "Save", in the order of the save dialog's filters. SVG stands in for the
/// two Windows metafile kinds, which Qt cannot write.
enum class PictureKind : std::uint8_t { Bitmap, Jpeg, Svg, Png, Pdf };

namespace charting {

/// Colours shared by the charts.
QColor ownColour();                 // (255, 0, 0)
QColor igmeColour(bool otherRegion);
QColor dhsColour(bool otherRegion);
QColor hmdColour();
/// source colour n (1 to 20, one per source series in the order met). Past 20 the colours
/// start again at 1: a country rarely has more series, and a repeated colour keeps its legend.
QColor sourceColour(int n);

/// text without a leading prefix (compared ignoring case), at most 100 characters; text itself
/// when it does not begin with prefix. An empty prefix gives the first 100 characters.
QString stripLeadingText(const QString& prefix, const QString& text);
/// An axis maximum: the next multiple of 25 at or above x below 100, of 50 from 100 on.
double roundAxisMaximum(double x);
/// A neonatal share is drawn only for a level above 0.1 and 0.1 < percent < 100 (so never for
/// a share that is not a number).
bool isPlottableNeoShare(double imr, double percent);
/// Mean of values[first..last].
double meanOfSlice(const std::vector<double>& values, int first, int last);
/// The running mean over n of 20 yearly values (positions 0..19, oldest first) as (position,
/// mean) pairs: a trailing window for even n, a centred one for odd n, only whole windows;
/// nothing for n <= 2.
std::vector<std::pair<int, double>> runningMeanPoints(const std::vector<double>& values, int n);
/// showOtherSurvey set and the trimmed curCountryCode not empty.
bool showOtherSurveys(const RunSettings& cs);
/// Pointer style of a data-source kind; def for a kind without one.
PointerStyle markerStyleForCode(EstimateType code, PointerStyle def);

/// The chart title: with qcUseTitles one line (the survey label without a leading country
/// name, ", ", name), black, size 12; otherwise hidden and empty.
void setChartTitle(QChart* chart, const QString& name, const RunSettings& cs);
/// Lines under the title that say what the chart could not compare with (no data for the
/// survey's country, a reference file that could not be read), smaller than the title; they
/// show also when titles are off. An empty list leaves the title alone.
void setChartNotes(QChart* chart, const QStringList& notes);
/// The lines set by setChartNotes (tests and pictures read them back).
QStringList chartNotes(const QChart* chart);
/// The common look: no 3D, white, no borders, bottom and left value axes on manual scaling
/// with the given titles, no grids, no minor ticks. Series added later attach to these axes.
void basicFormat(QChart* chart, const QString& xtitle, const QString& ytitle);
/// Bottom axis value format ("###", "####": whole numbers), legend at the bottom.
void formatBottomAxisAndLegend(QChart* chart, const QString& format);
/// A bottom legend whose names do not fit in one row of width pixels moves to the right of
/// the chart, so that no name is cut short.
void fitLegend(QChart* chart, int width);
void stylePointSeries(QXYSeries* series, PointerStyle style, const QColor& colour, int size, int transparency);
void styleLineSeries(QXYSeries* series, Qt::PenStyle penStyle, const QColor& colour, int width);
/// A line with visible pointers; hollow gives a dashed line and unfilled pointers.
void styleLinePointSeries(QXYSeries* series, const QColor& colour, int transparency, bool hollow,
                          Qt::PenStyle penStyle, int width, PointerStyle style);
/// The picture of one pointer as the series draw it (also for tests of the look).
QImage pointerImage(PointerStyle style, const QColor& colour, int size, bool filled);

/// Marks a line whose name is shown at one of its points (point labels in the name's format).
void markNamedLine(QXYSeries* line);
/// Shows the name of every marked line of chart at one point: the one nearest the line's end
/// whose name lies wholly inside the plot and clear of the names placed before it (else the
/// nearest inside the plot; none when no point is inside). Lays the chart out first; the chart
/// control calls it again whenever the chart changes size.
void placeLineNames(QChart* chart);
/// Adds series to chart on its bottom and left axes. The chart owns the series.
void addSeries(QChart* chart, QXYSeries* series);
/// The labels shown by the marks tip, one per point (empty: the point's value is shown).
void setPointLabels(QXYSeries* series, const QStringList& labels);
QStringList pointLabels(const QXYSeries* series);
/// Appends one point with its label.
void addLabelledPoint(QXYSeries* series, double x, double y, const QString& label);

}  // namespace charting

/// The chart control of the window: one chart, or for the age-at-death charts a master chart
/// with four inner charts stacked below its title. Pictures, the clipboard and the printer get
/// what the view shows.
class ChartCanvas : public QGraphicsView {
    Q_OBJECT
public:
    explicit ChartCanvas(QWidget* parent = nullptr);
    ~ChartCanvas() override;

    /// A new empty chart replaces whatever was shown; returns it.
    QChart* resetChart();
    /// The chart shown (the master chart of the age-at-death charts); null before the first draw.
    QChart* chart() const { return master_; }
    /// Adds an inner chart below the master chart's title (age-at-death charts).
    QChart* addInnerChart(const QString& name);
    const std::vector<QChart*>& innerCharts() const { return inner_; }
    /// How many charts have been started in this control (each draw starts one).
    int drawCount() const { return draws_; }

    /// Size of a picture of the chart: the view's size, or the designed chart area while the
    /// window has not been laid out.
    QSize pictureSize() const;
    /// Draws the whole chart into target on painter.
    void renderChart(QPainter* painter, const QRectF& target);
    QImage toImage(QSize size = {});

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCharts(const QSizeF& size);
    QGraphicsScene* scene_;
    QChart* master_ = nullptr;
    std::vector<QChart*> inner_;
    int draws_ = 0;
};

/// The chart window. One instance for the program; the main window's Quality menu draws into it
/// and then shows it modally (showQualityChart does both).
class ChartWindow : public QDialog {
    Q_OBJECT

public:
    explicit ChartWindow(RunState& state = theRunState(), QWidget* parent = nullptr);
    ~ChartWindow() override;

    /// The chart drawn last; set from the result of every draw routine by every caller.
    QualityChartKind currentGraphType = AgeAtDeathByMonthChart;

    /// The Quality menu's road for one chart: the day-data condition (message and false when
    /// unmet), the tabulation the chart needs, the draw routine into this window and
    /// currentGraphType. An error while drawing is shown and gives false: the window must then
    /// not be shown.
    bool prepareChart(QualityChartKind which);
    /// prepareChart, then the window shown modally; false when it was not shown.
    bool showQualityChart(QualityChartKind which);
    /// Shows the window modally (after a draw routine).
    int showModal();

    /// The draw routines (each clears or replaces the chart and returns the chart kind drawn).
    QualityChartKind drawLTgraph(const std::vector<PeriodEstimate>& Resultlist, const RunSettings& cs);
    QualityChartKind drawDeathDistribution(const DeathDayCounts& DeathDays, const RunSettings& cs);
    QualityChartKind drawDeathDistribution(const DeathMonthCounts& DeathMonths, const RunSettings& cs);
    QualityChartKind drawSexRatio(const CalendarBirthCounts& CYR, const RunSettings& cs);
    QualityChartKind drawNMRvsIMRGraph(const std::vector<PeriodEstimate>& Resultlist, const RunSettings& cs);
    QualityChartKind drawENMRvsNMRGraph(const std::vector<PeriodEstimate>& Resultlist, const RunSettings& cs);
    /// UnderFiveMortalityChart draws under-five mortality, any other kind infant mortality; returns GraphType.
    QualityChartKind drawCompareGraph(QualityChartKind GraphType, const std::vector<PeriodEstimate>& Resultlist,
                                const RunSettings& cs);

    /// Shows the option controls of one chart kind in their slots and hides the others.
    void showOptions(QualityChartKind ChartType);
    void allOptionsInvisible();
    /// Moves the shown option controls into their slots, leaving no gap.
    void placeControls(QualityChartKind ChartType);

    /// name with its extension replaced by the one of kind (".bmp", ".jpg", ".svg", ".png",
    /// ".pdf"); a name without extension gets it added.
    static QString forceExtension(const QString& name, PictureKind kind);
    /// Writes the chart to file as kind. Throws std::runtime_error naming the file when it
    /// cannot be written; the chart stays.
    void saveChart(const QString& file, PictureKind kind);
    /// The chart to the clipboard as a picture and as SVG.
    void copyChart();
    /// Draws the chart onto printer, scaled to its page.
    void printChart(QPrinter* printer);

    ChartCanvas* qualityChart() const { return canvas_; }
    /// The four inner charts of the last age-at-death chart.
    std::array<QChart*, 4> deathSubCharts{};
    /// folder of the program, whose "cdata" holds the comparison database and the reference
    /// workbook (default: the folder of the running program). Used when the module or the
    /// holder below has not been given a place at start-up.
    void setProgramFolder(const std::string& folder);
    /// The reference workbook (default: the program's holder, opened at start-up; when it was
    /// never opened the first chart that needs it opens it from cdata with the opener below).
    void setReferenceWorkbook(ReferenceWorkbook* book);
    /// Reads the reference workbook of a cdata folder into book, false when it cannot (the
    /// input library's openReferenceWorkbook: this library reads no workbook file itself).
    using ReferenceWorkbookOpener = std::function<bool(ReferenceWorkbook& book, const std::string& cdataFolder)>;
    /// The opener of a workbook that was never opened; without one it stays unopened.
    void setReferenceWorkbookOpener(ReferenceWorkbookOpener open);
    /// The comparison database (default: the program's module; opened on the first query).
    void setDatabase(ComparisonDatabase* database);
    /// The quality tables the tabulations fill and the charts draw (default: the program's).
    void setQualityTables(QualityTables* tables);
    Ui::ChartWindow* form() const { return ui_; }

protected:
    /// Message boxes of the window; tests record them instead.
    virtual void showMessage(const QString& text);
    /// The save dialog: file name and chosen kind, nothing when cancelled.
    virtual std::optional<std::pair<QString, PictureKind>> chooseSaveFile();
    /// The modal print preview of the chart.
    virtual void runPrintPreview();
    /// A line for the program's log (the comparison data a chart could not find); the window
    /// itself keeps no log.
    virtual void logLine(const QString& text);
    /// Window activation: the option controls show the settings.
    void showEvent(QShowEvent* event) override;

private:
    // Handlers, connected in the constructor.
    void formCreate();
    void formActivate();
    void chartButtonClick(QualityChartKind which);
    /// An option box was switched: its setting takes the new state, and the chart is redrawn.
    void optionBoxToggled(bool RunSettings::*setting, bool checked);
    void runningMeanEditChange(int value);
    void loessAlphaEditChange(double value);
    void loessDegreeEditChange(int value);
    void regionClassComboBoxChange(int index);
    void saveButtonClick();
    void printButtonClick();
    void copyButtonClick();

    /// Redraws the current chart after an option change where that chart follows the options.
    void redrawAfterOption(bool sexRatioOnly);
    /// Runs a draw; an error is shown and gives false.
    template <class F>
    bool guarded(F&& draw);
    /// The results of the quality interval; when the run did not estimate that interval, those
    /// of the nearest interval it did (the shorter of two as near), with a note saying so.
    const std::vector<PeriodEstimate>& qualityResults();
    /// What the chart being drawn found nothing to compare with, gathered while it draws.
    struct ComparisonGaps {
        QStringList files;       // a reference file that could not be read, and why
        QStringList forCountry;  // comparisons of the survey's country without rows
        QStringList anywhere;    // comparisons of all countries without rows
    };
    /// A reference file problem for the chart's notes, and once for the log.
    void noteFileProblem(const QString& text);
    /// The rows of a query; a database that cannot be opened or read gives none and a note.
    template <class Query>
    auto fromDatabase(Query&& query) -> decltype(query());
    /// A sheet the chart reads, noted when the opened reference workbook lacks it.
    void needSheet(const ReferenceWorkbook& book, const char* name);
    /// The region of the survey's country under the classification of the settings when region
    /// marking is on and the country has one; else empty (and noted when marking is on).
    QString surveyRegion(const ReferenceWorkbook& book, const std::string& country, const RunSettings& cs);
    /// Drops the named series without points (a legend lists only what is drawn) and shows the
    /// gaps under the title.
    void finishChart(QChart* chart, const RunSettings& cs);
    /// logLine, but each text only once while the window lives: every redraw asks again.
    void logOnce(const QString& text);
    /// The name the reference data give the survey's country (logged once when none matches).
    std::string comparisonCountry(const RunSettings& cs);
    const ReferenceWorkbook& referenceWorkbook();
    ComparisonDatabase& Database();
    /// Starts a single chart: a fresh chart, the window caption (when not empty), the look.
    QChart* startChart(const QString& caption, const QString& xtitle, const QString& ytitle);
    QWidget* optionControl(int slot) const;
    /// The option boxes, each with the setting it shows and writes.
    std::array<std::pair<QCheckBox*, bool RunSettings::*>, 7> optionBoxes() const;

    RunState& state_;
    Ui::ChartWindow* ui_;
    ChartCanvas* canvas_;
    std::array<QPoint, 11> topLeft{};
    std::string programFolder_;
    ReferenceWorkbook* referenceWorkbook_;
    ReferenceWorkbookOpener openReferenceWorkbook_;
    ComparisonDatabase* database_;
    QualityTables* tables_;
    std::set<QString> logged_;
    ComparisonGaps gaps_;
    QString intervalNote_;  // set by qualityResults for the chart it feeds
};

}  // namespace kestrum::charts
