// The roads of the application, the same for the window and the batch run: start-up, opening
// a data file, the full-birth-history run over every interval length with the jackknife, the
// summary-birth-history run (indirect estimates with their jackknife), saving, and run-and-save
// after an open. They drive the estimation core, the readers and the save dispatch, and show
// their progress through MainView. No Qt.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BatchStatus.h"
#include "EventPacer.h"
#include "MainView.h"
#include "SettingsStore.h"
#include "core/RunState.h"

namespace kestrum::app {

class Workflow {
public:
    Workflow(RunState& state, MainView& view, SettingsStore& store, std::string programInfo);

    /// The main window's creation: settings, display, log header, command line. With options
    /// that parse, the whole batch road runs here; the result is then its exit status. -1 means
    /// an interactive start.
    int start(const std::vector<std::string>& args);

    void clearLog();
    /// Opens a data file: by the open dialog, or the file the command line or the recent list
    /// named; reads it, reports it, and runs and saves when asked.
    void openDataFile();
    /// The Run command; withErrors runs whatever the error counts. Its log ends with what the
    /// open file's read and the run cost: "--> Read in ..., estimated in ...", and the peak memory.
    void run(bool withErrors);
    void runFullBirthHistory();
    /// The summary-birth-history run: full sample, one replicate per cluster, standard errors,
    /// and the report of the default family.
    void runSummaryBirthHistory();
    /// Shows the indirect results of another family without computing again.
    void showIndirectResults(ModelFamily family);
    /// The chooser rule: cebsIsAge, and West by duration when the default family is a UN one.
    void chooseWomenGrouping(bool ageOfMother);
    /// The default family of the country with this three-letter code (West when not found,
    /// and by duration for a UN family), logged and shown.
    void chooseCountryFamily(const std::string& code);
    /// The folder of the program; with it the start-up reads cdata/mlt.csv from there.
    void setProgramFolder(std::string folder) { programFolder_ = std::move(folder); }
    const std::string& programFolder() const { return programFolder_; }
    /// The save dispatch with its messages. In the window, files of the save's names that are
    /// there already are replaced only when the user says so; false when the user cancelled the
    /// save there (nothing written).
    bool saveResults();
    /// Runs and saves when the open allows it; a batch run then stores "LatestFileSaved" (a
    /// store that fails is a warning: the files were saved).
    void runAndSave();
    void allowSaves(bool enabled);

    /// "1-5 10 ": the interval lengths of a period set as the survey label shows them.
    static std::string periodsText(const PeriodSettings& periods);
    /// What follows the bare survey label: the periods text for a full birth history, else
    /// "Indirect", by the analysis of the open file.
    static std::string surveyLabelSuffix(const RunSettings& cs);
    /// "Nigeria 2018" from ".../Nigeria2018.sav".
    static std::string surveyLabelFromFileName(const std::string& fileName);
    /// "--> Finished in 1 minutes and 15 seconds." style texts.
    static std::string elapsedTimeText(long long seconds, bool clock);
    /// A duration to the nearest tenth of a second in the same words, without the closing
    /// period: "0.4 seconds", "1 minutes and 15.2 seconds".
    static std::string tenthsText(std::chrono::steady_clock::duration elapsed);
    /// The peak of the program's resident memory so far, in bytes (0 when it cannot be had).
    static unsigned long long peakMemory();

    bool isBatch() const { return state_.settings.fileFromCMDline; }
    /// How often a run shows its progress and lets the window handle events (at its first step
    /// and then at most every 40 ms unless set; zero: at every step).
    void setEventPassInterval(std::chrono::steady_clock::duration every) { eventPassEvery_ = every; }
    /// The clock the log's cost of a run is read on: the time of the read, the estimation and the
    /// save, each without the time the program waited for the user (steady_clock unless set).
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    void setClock(Clock clock) { clock_ = std::move(clock); }
    int batchStatus() const { return batchStatus_; }

private:
    void refuseBatch(BatchStatus status, const std::string& message);
    /// The refusal of a file without an accepted case, with the check that refused the most.
    void refuseNoCase();
    bool readDataFile();
    /// The analysis page and result tabs of the open file's analysis, whatever page is on view.
    void showAnalysisPages();
    void nameSurveyAfterFile(const std::string& sF);
    /// Caption and survey label of a file opened in the window, by the analysis decided for it.
    void nameSurveyByAnalysis();
    void showReadingReport();
    void logFinishedReading();
    void copyMessagesToLog();
    /// The window as after a start without data, after an open that was cancelled or failed.
    void showNoData();
    /// The rest of the open for a summary birth history: wealth groups, cluster aggregates and
    /// their factors, the children-ever-born table and page, the chooser, run and save.
    void openSummaryBirthHistory();
    /// A progress callback (done, total) that shows the progress and lets the window handle
    /// events at the pace of the run; the last count of a step sequence is shown without a pass.
    std::function<void(int, int)> pacedProgress();
    /// The progress of a read (done, total; total 0 while not known), at the pace of a run.
    std::function<void(long, long)> readProgress();
    /// Lets the window handle events when the run's pace has a pass due (after a status change).
    void pacedPass();
    /// The Run command without its cost lines.
    void estimate(bool withErrors);
    /// The read of the open ends: its time is kept for the cost lines of the runs of the file.
    void endRead();
    /// "--> Read in ..., estimated in ...[, saved in ...]." and the peak memory; a save that
    /// wrote nothing is named as such.
    void logRunCost(const std::optional<std::chrono::steady_clock::duration>& saveTime);
    /// Runs f, a wait for the user (a dialog, a box), and keeps its time out of the cost lines.
    template <class F>
    auto waitForUser(F&& f) -> decltype(f());

    RunState& state_;
    MainView& view_;
    SettingsStore& store_;
    std::string programInfo_;
    int batchStatus_ = BatchSaved;
    bool ran_ = false;
    std::string programFolder_;
    std::chrono::steady_clock::duration eventPassEvery_ = std::chrono::milliseconds(40);
    // The pace of the event passes of the run under way: one for the whole run, so that a new
    // interval or search does not add a pass of its own.
    EventPacer pacer_{eventPassEvery_};
    Clock clock_ = [] { return std::chrono::steady_clock::now(); };
    // The cost of the open file's read and of the last run, and the user's waits within them.
    std::chrono::steady_clock::time_point readStarted_{};
    std::chrono::steady_clock::duration readTime_{}, estimateTime_{}, waitedForUser_{};
    bool readEnded_ = true;
    bool lastSaveWrote_ = false;
};

}  // namespace kestrum::app
