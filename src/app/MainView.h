// What the roads of the application (open, run, save, the batch road) ask of the main window:
// the log, status and progress, message boxes, the page and grid displays, and the enabled
// state of commands. The Qt main window implements it; tests use a recording fake. No Qt.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/TextGrid.h"
#include "core/RunSettings.h"
#include "core/Records.h"
#include "output/SaveDispatch.h"

namespace kestrum::app {

/// The edits of the full-birth-history page that the reading report fills.
struct ReadingReportFields {
    std::string cases, firstBirth, lastBirth, averageDate, fromDate, toDate, strata, clusters, deaths, stillBirths;
};

/// The edits of the children-ever-born page that the open of a summary birth history fills.
struct CEBSReportFields {
    std::string women, clusters, strata, averageDate, fromDate, toDate;
};

/// The three indirect result grids (total and sex, factor values, wealth inequity) and the
/// pages that show them.
struct IndirectResultGrids {
    TextGrid SEGrid1, SEGrid2, SEGrid3;
    bool factorPageVisible = false;
    std::string factorPageCaption;
    bool inequityPageVisible = false;
};

/// One summary drawn on a chart: the estimate and its 95% limits over the reference times.
struct SummaryChartLine {
    enum class Sex { Both, Male, Female } sex = Sex::Both;
    std::vector<std::pair<double, double>> estimate, upper, lower;
};

/// The texts of the summary pages that name the factor's first two groups: widgets by object
/// name (a page, a grid title, a summary chart) with their text, and the names of the two
/// groups' lines on the charts by group.
struct SummaryCaptions {
    std::vector<std::pair<std::string, std::string>> texts;
    std::string firstGroup, secondGroup;
};

/// What the "Define data" dialog answered for an interactive open.
struct DefineDataOutcome {
    /// Automatic: the view has no dialog; the roads place the variables by name themselves.
    enum class Kind { Automatic, Accepted, Cancelled } kind = Kind::Automatic;
    AnalysisKind analysis = FBH;  // the analysis kind an accepted OK decided
};

class MainView {
public:
    virtual ~MainView() = default;

    /// One line at the end of the log (FileMemo).
    virtual void log(const std::string& line) = 0;
    virtual void clearLog() = 0;
    virtual void setStatus(const std::string& text) = 0;
    /// The progress bar: position out of maximum.
    virtual void setProgress(int position, int maximum) = 0;
    /// Lets the window repaint and handle pending events during long work.
    virtual void processEvents() = 0;
    /// The busy cursor on (true) or off while a run computes; calls come in pairs.
    virtual void showBusy(bool /*busy*/) {}
    /// A message box with an OK button (in a batch run: the log and standard error).
    virtual void message(const std::string& text) = 0;
    /// The open dialog: the chosen file, or nothing when cancelled.
    virtual std::optional<std::string> chooseDataFile(const std::string& folder, InputFileKind defaultType) = 0;
    /// Files of the names a save writes are there already (full names): replace them, keep
    /// both (the save's files get a numbered name) or cancel the save. Replace unless a view
    /// asks, as the batch road does.
    virtual output::ExistingFilesChoice askAboutExistingFiles(const std::vector<std::string>& /*existing*/) {
        return output::ExistingFilesChoice::Replace;
    }
    /// The "Define data" dialog on the variables of the file being opened. An accepted OK has set
    /// cs.varTranslation, the factor fields and cebsisGenderLess; a cancel leaves no role mapped.
    virtual DefineDataOutcome defineData(const std::string& /*fileName*/,
                                         const std::vector<FileVariable>& /*variables*/, RunSettings& /*cs*/) {
        return {};
    }

    virtual void setCaption(const std::string& text) = 0;
    virtual void setSurveyLabel(const std::string& text) = 0;
    /// The analysis page: full birth history or children ever born.
    virtual void showAnalysisPage(bool fullBirthHistory) = 0;
    virtual void setRunEnabled(bool run, bool runWithErrors) = 0;
    /// "Save results" and the Quality menu.
    virtual void setSavesEnabled(bool enabled) = 0;
    virtual void setShowOutputEnabled(bool enabled) = 0;
    virtual void showReadingReport(const ReadingReportFields& fields) = 0;

    /// The result pages shown for the settings (interval pages, summaries, fetal loss pages).
    virtual void setTabSheets(const PeriodSettings& periods, bool summary, bool isCEBS, bool stillBirths) = 0;
    /// The active result page (0-5 the interval pages in the order 1, 2, 3, 4, 5, 10 years).
    virtual void setActiveResultPage(int index) = 0;
    /// Empties every interval grid.
    virtual void clearResultGrids() = 0;
    /// The grid of one interval length (1, 2, 3, 4, 5 or 10).
    virtual void showIntervalGrid(int interval, const TextGrid& grid) = 0;

    /// An optimal-summary grid by its name ("SummaryGrid5q0", ...); empties every summary grid
    /// and chart. The window shows them on its summary tabs; nothing by default.
    virtual void showSummaryGrid(const std::string& /*gridName*/, const TextGrid& /*grid*/) {}
    virtual void clearSummaries() {}
    /// One line set of a summary chart ("Chart5q0", "Chart1q0", "Gender5q0Chart", "Gender1q0Chart").
    virtual void showSummaryChart(const std::string& /*chartName*/, const SummaryChartLine& /*line*/) {}
    /// The captions of the summary pages for the factor of the run.
    virtual void showSummaryCaptions(const SummaryCaptions& /*captions*/) {}
    /// The fetal-loss grid of one interval length.
    virtual void showStillbirthGrid(int /*interval*/, const TextGrid& /*grid*/) {}

    /// Summary birth histories: the edits of the children-ever-born page.
    virtual void showCEBSReport(const CEBSReportFields& /*fields*/) {}
    /// The children-ever-born grid (CEBSGRid), headings included.
    virtual void showCEBSGrid(const TextGrid& /*grid*/) {}
    /// Selects "Age of mother" (true) or "time since first birth" in the chooser; the roads
    /// have already set cebsIsAge and the default family by the chooser rule.
    virtual void setAgeTSFBChooser(bool /*ageOfMother*/) {}
    /// Selects the default family in the family list (by age all nine, by duration North..West)
    /// and shows "Default family: " and its name; the family rule does not run.
    virtual void showDefaultFamily(ModelFamily /*family*/, bool /*byAge*/) {}
    /// The indirect results of the shown family on the first three result pages.
    virtual void showIndirectResults(const IndirectResultGrids& /*grids*/) {}
};

/// A view that shows nothing and answers no question (no file chosen): the base of the views of
/// tests and tools, which override only what they record.
struct SilentView : MainView {
    void log(const std::string&) override {}
    void clearLog() override {}
    void setStatus(const std::string&) override {}
    void setProgress(int, int) override {}
    void processEvents() override {}
    void message(const std::string&) override {}
    std::optional<std::string> chooseDataFile(const std::string&, InputFileKind) override { return std::nullopt; }
    void setCaption(const std::string&) override {}
    void setSurveyLabel(const std::string&) override {}
    void showAnalysisPage(bool) override {}
    void setRunEnabled(bool, bool) override {}
    void setSavesEnabled(bool) override {}
    void setShowOutputEnabled(bool) override {}
    void showReadingReport(const ReadingReportFields&) override {}
    void setTabSheets(const PeriodSettings&, bool, bool, bool) override {}
    void setActiveResultPage(int) override {}
    void clearResultGrids() override {}
    void showIntervalGrid(int, const TextGrid&) override {}
};

}  // namespace kestrum::app
