#include "Workflow.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <limits>
#include <sys/resource.h>

#include "CommandLine.h"
#include "IndirectGrids.h"
#include "OptimalSummary.h"
#include "PeriodGrids.h"
#include "core/IndirectEstimator.h"
#include "core/Countries.h"
#include "core/FactorNames.h"
#include "core/CenturyMonth.h"
#include "core/PeriodLists.h"
#include "core/RunState.h"
#include "core/Text.h"
#include "core/WealthGroups.h"
#include "core/DirectRun.h"
#include "input/CasePipeline.h"
#include "input/SurveyReader.h"
#include "input/VariableRoles.h"
#include "output/OutputNames.h"
#include "output/RunDescription.h"
#include "output/SaveDispatch.h"
#include "output/StillbirthGrid.h"

namespace kestrum::app {

namespace {

/// The size of a file in bytes, -1 when it cannot be had.
std::int64_t fileBytes(const std::string& path) {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<std::int64_t>(bytes);
}

std::string fileNameOnly(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// The method is kept in the settings, but no estimator computes it: a run would give a
/// workbook without estimates.
constexpr const char* RhsRefusal =
    "Estimation method RHS computes no estimates - choose DHS or Tools for Demographic Estimation in options";

bool isUncomputedMethod(const RunSettings& cs) { return cs.analysisToDo == FBH && cs.directEstimationType == RhsEstimation; }

/// What an analysis is called where a refusal names it.
const char* analysisName(AnalysisKind analysis) {
    switch (analysis) {
        case FBH: return "full birth history";
        case AOW: return "summary by age of woman";
        case TSFB: return "summary by time since first birth";
    }
    return "";
}

/// The refusal of a command line whose roles do not make the analysis it names: the analysis,
/// the roles (option names) it needs, and what the roles given make instead. Empty when they
/// make that analysis, both for the sex handling and for the reading of the cases, which goes by
/// the roles alone (a date of birth reads birth records, an age of woman women by age).
std::string analysisRolesMismatch(AnalysisKind chosen, const std::optional<input::DefinedAnalysis>& defined,
                                  const RoleColumns& trans) {
    if (defined && defined->analysis == chosen && input::analysisFromTranslation(trans) == chosen) return "";
    static const char* const needs[] = {
        "DateBirth, ChildAlive and AgeDeath",
        "AgeWoman, DeadBoys with LiveBoys or DeadGirls with LiveGirls (or all four), and no DateBirth",
        "Timesince, DeadBoys with LiveBoys or DeadGirls with LiveGirls (or all four), and neither DateBirth nor AgeWoman"};
    static const char* const option[] = {"FBH", "AOW", "TSFB"};
    // Roles that make the chosen summary and still read birth records hold a date of birth.
    const std::string made = !defined                     ? "make no analysis"
                             : defined->analysis != chosen ? std::string("make a ") + analysisName(defined->analysis)
                                                           : "also name DateBirth";
    return std::string("--Analysis:") + option[chosen] + " (" + analysisName(chosen) +
           ") needs the roles Weight, Stratum, Cluster, DateInt, " + needs[chosen] + "; the roles given " + made;
}

/// Whether the analysis reads the role: the sample roles, and the roles of its own records.
bool analysisReadsRole(AnalysisKind analysis, int role) {
    if (role <= roleInterviewDate) return true;
    switch (analysis) {
        case FBH: return role == roleBirthDate || role == roleAlive || role == roleAgeAtDeath;
        case AOW: return role == roleAgeOfWoman || (role >= roleDeadBoys && role <= roleGirlsBorn);
        case TSFB: return role == roleTimeSinceFirstBirth || (role >= roleDeadBoys && role <= roleGirlsBorn);
    }
    return false;
}

/// The roles named on the command line whose variable the file does not hold. A role the
/// analysis reads would be missing in every case and still give numbers (a lost cluster gives
/// standard errors of 0, a lost age at death counts every death as neonatal), so it makes the
/// refusal returned; any other such role is a warning through `warn`. Empty when every role the
/// analysis reads was found.
std::string unmatchedRoles(AnalysisKind analysis, const RoleVariableNames& names, const RoleColumns& trans,
                           const std::function<void(const std::string&)>& warn) {
    std::vector<std::string> needed;
    for (int i = 0; i < NumVariableRoles; ++i) {
        const std::string& name = names[static_cast<std::size_t>(i)];
        if (name.empty() || trans[static_cast<std::size_t>(i)] != NotMapped) continue;
        const std::string named = name + " (" + RoleOptionNames[i] + ")";
        if (analysisReadsRole(analysis, i))
            needed.push_back(named);
        else
            warn("Warning: variable " + named + " is not in the file; the run goes on without it");
    }
    if (needed.empty()) return "";
    std::string list;
    for (std::size_t i = 0; i < needed.size(); ++i)
        list += (i == 0 ? "" : i + 1 == needed.size() ? " and " : ", ") + needed[i];
    return (needed.size() == 1 ? "Variable " : "Variables ") + list +
           (needed.size() == 1 ? " is" : " are") + " not in the file; a " + analysisName(analysis) +
           (needed.size() == 1 ? " needs it" : " needs them");
}

/// The roles an analysis cannot do without that the command line gives no variable for (trans
/// marks the roles given): the weight, the cluster and the interview date (no option makes
/// pseudo-clusters of consecutive records), the stratum for stratified variance only (an
/// unstratified jackknife gives the same numbers without it), and the roles of the analysis's
/// records. Empty when none is missing. Without them the read goes wrong case by case: no
/// weight rejects every case, no status takes every child as dead.
std::string unnamedRoles(AnalysisKind analysis, const RoleColumns& trans, bool stratified) {
    std::vector<std::string> missing;
    const auto need = [&](int role) {
        if (trans[static_cast<std::size_t>(role)] == NotMapped) missing.push_back(RoleOptionNames[role]);
    };
    need(roleWeight);
    if (stratified) need(roleStratum);
    need(roleCluster);
    need(roleInterviewDate);
    if (analysis == FBH) {
        need(roleBirthDate);
        need(roleAlive);
        need(roleAgeAtDeath);
    } else {
        need(analysis == AOW ? roleAgeOfWoman : roleTimeSinceFirstBirth);
        const auto given = [&](int role) { return trans[static_cast<std::size_t>(role)] != NotMapped; };
        const bool boys = given(roleDeadBoys) && given(roleBoysBorn), girls = given(roleDeadGirls) && given(roleGirlsBorn);
        if (!boys && !girls) {
            const bool someGirls = given(roleDeadGirls) || given(roleGirlsBorn);
            const bool none = !someGirls && !given(roleDeadBoys) && !given(roleBoysBorn);
            need(someGirls ? roleDeadGirls : roleDeadBoys);
            need(someGirls ? roleGirlsBorn : roleBoysBorn);
            if (none) missing.back() += " (or DeadGirls and LiveGirls)";
        }
    }
    if (missing.empty()) return "";
    std::string list;
    for (std::size_t i = 0; i < missing.size(); ++i)
        list += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
    return (missing.size() == 1 ? "No variable is given for the role " : "No variables are given for the roles ") + list +
           "; a " + analysisName(analysis) + (missing.size() == 1 ? " needs it" : " needs them");
}

/// The refusal of a children-ever-born table that can give no estimate: its first three groups
/// (those of the parity ratios) must all hold women. Empty when they do.
std::string firstGroupsWithoutWomen(const ChildrenEverBornTable& table) {
    const AnalysisKind kind = table.isAgeGrouped() ? AOW : TSFB;
    std::string empty, needed;
    for (int g = 0; g < 3; ++g) {
        const std::string label = IndirectEstimator::groupLabel(g, kind);
        needed += (g == 0 ? "" : g == 1 ? ", " : " and ") + label;
        if (!(table.Table()[static_cast<std::size_t>(g)][WomenColumn] > 0)) empty += (empty.empty() ? "" : ", ") + label;
    }
    if (empty.empty()) return "";
    return "No women in the group(s) " + empty + ": a " + analysisName(kind) + " needs women in the groups " +
           needed + " for any estimate";
}

/// The busy cursor for a scope, also when an exception ends it.
class BusyCursor {
public:
    explicit BusyCursor(MainView& view) : view_(view) { view_.showBusy(true); }
    ~BusyCursor() { view_.showBusy(false); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    MainView& view_;
};

/// What ends the survey label: the interval lengths of a full birth history, else "Indirect".
std::string labelSuffix(bool fullBirth, const PeriodSettings& periods) {
    return fullBirth ? Workflow::periodsText(periods) : "Indirect";
}

/// Whether the accepted cases gave a range of dates of birth, and of interview dates.
bool hasBirthRange(const FileDiagnostics& dg) { return dg.numCases > 0 && dg.earliestBirth <= dg.latestBirth; }
bool hasInterviewRange(const FileDiagnostics& dg) { return dg.numCases > 0 && dg.firstSurveyDate <= dg.lastSurveyDate; }

/// The window's caption for an opened file of either kind.
std::string fileCaption(bool fullBirth, const std::string& fileName) {
    return (fullBirth ? "Full birth histories: " : "Summary birth histories: ") + fileName;
}

/// Says once why a run has no standard errors, or that its lonely strata add no variance.
void logVarianceNote(MainView& view, int clusters, int strata, bool stratified, bool lonelyStratum,
                     int missingMarker) {
    if (const std::string reason = undefinedVarianceReason(clusters, strata, stratified, missingMarker);
        !reason.empty())
        view.log("  --> " + reason);
    else if (stratified && lonelyStratum)
        view.log("  " + lonelyClusterNote());
}

}  // namespace

Workflow::Workflow(RunState& state, MainView& view, SettingsStore& store, std::string programInfo)
    : state_(state), view_(view), store_(store), programInfo_(std::move(programInfo)) {}

std::string Workflow::periodsText(const PeriodSettings& periods) {
    std::string text;
    for (int m : periods.members()) text += std::to_string(m) + " ";
    if (text.rfind("1 2 3 4 5", 0) == 0) text.replace(0, 9, "1-5");
    return text;
}

std::string Workflow::surveyLabelFromFileName(const std::string& fileName) {
    std::string name = fileNameOnly(fileName);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    std::string label;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i > 0 && std::isdigit(static_cast<unsigned char>(name[i])) && name[i - 1] >= 'a' && name[i - 1] <= 'z')
            label += ' ';
        label += name[i];
    }
    return label;
}

std::string Workflow::elapsedTimeText(long long seconds, bool clock) {
    long long minutes = seconds / 60;
    seconds %= 60;
    const long long hours = minutes / 60;
    minutes %= 60;
    char buf[128];
    if (clock)
        std::snprintf(buf, sizeof buf, "%lld:%lld:%lld", hours, minutes, seconds);
    else if (hours != 0)
        std::snprintf(buf, sizeof buf, "%lld hours, %lld minutes and %lld seconds.", hours, minutes, seconds);
    else if (minutes != 0)
        std::snprintf(buf, sizeof buf, "%lld minutes and %lld seconds.", minutes, seconds);
    else
        std::snprintf(buf, sizeof buf, "%lld seconds.", seconds);
    return buf;
}

std::string Workflow::tenthsText(std::chrono::steady_clock::duration elapsed) {
    const long long milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    long long tenths = std::max(0LL, (milliseconds + 50) / 100);
    const long long hours = tenths / 36000;
    tenths %= 36000;
    const long long minutes = tenths / 600;
    tenths %= 600;
    char buf[128];
    if (hours != 0)
        std::snprintf(buf, sizeof buf, "%lld hours, %lld minutes and %lld.%lld seconds", hours, minutes, tenths / 10,
                      tenths % 10);
    else if (minutes != 0)
        std::snprintf(buf, sizeof buf, "%lld minutes and %lld.%lld seconds", minutes, tenths / 10, tenths % 10);
    else
        std::snprintf(buf, sizeof buf, "%lld.%lld seconds", tenths / 10, tenths % 10);
    return buf;
}

unsigned long long Workflow::peakMemory() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    return static_cast<unsigned long long>(usage.ru_maxrss) * 1024;  // kilobytes on Linux
}

template <class F>
auto Workflow::waitForUser(F&& f) -> decltype(f()) {
    const auto asked = clock_();
    struct Waited {
        Workflow& roads;
        std::chrono::steady_clock::time_point asked;
        ~Waited() { roads.waitedForUser_ += roads.clock_() - asked; }
    } waited{*this, asked};
    return f();
}

void Workflow::endRead() {
    if (readEnded_) return;
    readEnded_ = true;
    readTime_ = clock_() - readStarted_ - waitedForUser_;
}

void Workflow::logRunCost(const std::optional<std::chrono::steady_clock::duration>& saveTime) {
    std::string line = "--> Read in " + tenthsText(readTime_) + ", estimated in " + tenthsText(estimateTime_);
    if (saveTime) line += (lastSaveWrote_ ? ", saved in " : ", nothing saved in ") + tenthsText(*saveTime);
    view_.log(line + ".");
    // Decimal megabytes, as the memory of a run was always given here.
    view_.log(formatInts("    %d MB of memory used at the peak", static_cast<int>(peakMemory() / 1000000)));
}

void Workflow::refuseBatch(BatchStatus status, const std::string& message) {
    waitForUser([&] { view_.message(message); });
    if (isBatch() && batchStatus_ == BatchSaved) batchStatus_ = status;
}

std::function<void(int, int)> Workflow::pacedProgress() {
    return [this](int done, int total) {
        const bool pass = pacer_.due();
        // The window paints the last count when the run returns to it.
        if (pass || done >= total) view_.setProgress(done, total);
        if (pass) view_.processEvents();
    };
}

std::function<void(long, long)> Workflow::readProgress() {
    return [this](long done, long total) {
        const bool pass = pacer_.due();
        constexpr long Largest = std::numeric_limits<int>::max();
        if (total > 0 && (pass || done >= total))
            view_.setProgress(static_cast<int>(std::min(done, Largest)), static_cast<int>(std::min(total, Largest)));
        if (pass) view_.processEvents();
    };
}

void Workflow::pacedPass() {
    if (pacer_.due()) view_.processEvents();
}

void Workflow::allowSaves(bool enabled) {
    state_.settings.canSave = enabled;
    view_.setSavesEnabled(enabled);
}

void Workflow::clearLog() {
    view_.clearLog();
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char when[64];
    std::strftime(when, sizeof when, "%d/%m/%Y %H:%M", &t);
    view_.log(std::string(when) + " - Kestrum " + programInfo_);
}

int Workflow::start(const std::vector<std::string>& args) {
    RunSettings& cs = state_.settings;
    cs.prepareControlSet();
    store_.loadSettings(cs);
    cs.filesWritten.clear();
    view_.showAnalysisPage(cs.fullBirthTab);
    view_.setTabSheets(cs.periods, cs.optimal, !cs.fullBirthTab, estimatesStillBirths(cs, state_.diagnostics));
    view_.setShowOutputEnabled(false);
    if (!programFolder_.empty() && state_.countryModelList.empty() &&
        !Coefficients::loadDefaultFamilies(state_.countryModelList, programFolder_))
        view_.message("Cannot load file with default life tables");
    allowSaves(false);
    clearLog();
    for (const std::string& note : store_.loadNotes()) view_.log(note);
    const int parsed = parseCommandline(args, cs, [this](const std::string& l) { view_.log(l); });
    if (parsed == 1) return BatchBadOptions;
    if (parsed != 0) return -1;

    cs.fileFromCMDline = true;
    cs.comesFromRecent = false;
    // The window looks the country up whenever its survey label changes; a batch run has no
    // label to edit, so its country gets the same name and code here, or every row it writes
    // would leave the code empty.
    if (const auto match = Countries::countryCodeOfKind(cs.isoType, cs.currentCountry)) {
        cs.curCountryCode = match->code;
        cs.currentCountry = match->name;
    }
    // What decides the numbers, stored settings included, before anything is read: the same
    // command can give other numbers where other settings are stored.
    view_.log("Settings that decide the numbers");
    for (const output::RunDescriptionLine& line :
         output::describeRun(cs, cs.currentfileName, fileBytes(cs.currentfileName), nullptr))
        view_.log(output::runDescriptionLogLine(line));
    view_.setSurveyLabel(cs.currentSurveyLabel);
    view_.showAnalysisPage(cs.analysisToDo == FBH);
    try {
        openDataFile();
    } catch (const std::exception& e) {
        refuseBatch(BatchNotSaved, e.what());
    }
    if (!ran_ && batchStatus_ == BatchSaved) batchStatus_ = BatchRunRefused;
    return batchStatus_;
}

void Workflow::nameSurveyAfterFile(const std::string& sF) {
    RunSettings& cs = state_.settings;
    // The page shows the analysis: the command line chose it, else the window's active page.
    const bool fullBirth = cs.fileFromCMDline ? cs.analysisToDo == FBH : cs.fullBirthTab;
    const std::string periods = labelSuffix(fullBirth, cs.periods);
    if (cs.fileFromCMDline) {
        view_.setCaption(fullBirth ? "Full birth histories:  file from SPSS (" + cs.currentfileName + ")"
                                   : "Summary birth histories: " + cs.currentfileName);
        cs.currentSurveyLabel += " " + periods;
    } else {
        cs.currentfileName = sF;
        cs.currentSurveyLabelBare = surveyLabelFromFileName(cs.currentfileName);
        view_.setCaption(fileCaption(fullBirth, cs.currentfileName));
        cs.currentSurveyLabel = cs.currentSurveyLabelBare + " " + periods;
    }
    cs.repfilename = cs.currentfileName;
    state_.diagnostics.hasPregnancy = false;
    view_.setSurveyLabel(cs.currentSurveyLabel);
    view_.log(std::string(76, '-'));
    view_.log("Reading " + fileNameOnly(cs.currentfileName));
}

std::string Workflow::surveyLabelSuffix(const RunSettings& cs) {
    return labelSuffix(cs.analysisToDo == FBH, cs.periods);
}

void Workflow::nameSurveyByAnalysis() {
    // The open names the survey before the "Define data" dialog decides what the file holds;
    // once it has, the caption and the label (and so the names of the saved files) follow the
    // analysis, not the page the previous file left active.
    RunSettings& cs = state_.settings;
    view_.setCaption(fileCaption(cs.analysisToDo == FBH, cs.currentfileName));
    cs.currentSurveyLabel = cs.currentSurveyLabelBare + " " + surveyLabelSuffix(cs);
    view_.setSurveyLabel(cs.currentSurveyLabel);
}

void Workflow::showNoData() {
    // Nothing of the file that was being opened, or of the one before it, stays on view: its
    // name, label, country and the captions its factor gave the result pages.
    RunSettings& cs = state_.settings;
    cs.currentSurveyLabel.clear();
    cs.currentSurveyLabelBare.clear();
    cs.currentCountry.clear();
    cs.curCountryCode.clear();
    cs.subGroupVarName.clear();
    cs.subGroupVarLabel.clear();
    cs.subGroupIndex = -9;
    if (cs.fullBirthTab) cs.analysisToDo = FBH;
    view_.setCaption("CMR: No data");
    view_.setStatus("");
    view_.setProgress(0, 0);
    view_.setSurveyLabel("");
    view_.showAnalysisPage(cs.fullBirthTab);
    view_.setTabSheets(cs.periods, cs.optimal, !cs.fullBirthTab, estimatesStillBirths(cs, state_.diagnostics));
    view_.setRunEnabled(false, false);
}

void Workflow::copyMessagesToLog() {
    const auto& messages = state_.messageList;
    int N = state_.settings.maxDisplayedinLog;
    if (N == 0) N = std::max<int>(0, static_cast<int>(messages.size()) - 1);
    const int last = std::min<int>(static_cast<int>(messages.size()) - 1, N);
    for (int i = 0; i <= last; ++i) view_.log(messages[static_cast<std::size_t>(i)]);
    if (static_cast<int>(messages.size()) > N && !messages.empty()) {
        view_.log(formatInts("--> Maximum number of errors to be printed (%d) reached.", N + 1));
        view_.log("   (Change in number to show in options if you want to see more.)");
    }
}

bool Workflow::readDataFile() {
    RunSettings& cs = state_.settings;
    FileDiagnostics& dg = state_.diagnostics;
    state_.fileVariables.clear();
    const auto refuseRoles = [&](BatchStatus status, const std::string& refusal) {
        dg.numCases = 0;
        dg.stopProcessing = true;
        view_.setRunEnabled(false, false);
        refuseBatch(status, refusal);
        return false;
    };
    // The stratum takes no part in an unstratified jackknife: without one, the clusters form
    // one stratum and the standard errors are the same.
    const auto withOptionalStratum = [&cs](RoleColumns trans) {
        if (trans[roleStratum] == NotMapped && !cs.stratifiedVariance) trans[roleStratum] = 0;
        return trans;
    };
    if (cs.fileFromCMDline) {
        // A role the analysis needs and no option names refuses the run before the file is read,
        // unless the roles given make another analysis (which the refusal below names).
        RoleColumns named;
        for (std::size_t i = 0; i < named.size(); ++i) named[i] = cs.roleVariableNames[i].empty() ? NotMapped : static_cast<int>(i);
        const auto namedAnalysis = input::analysisForRoles(withOptionalStratum(named));
        const bool another = namedAnalysis && (namedAnalysis->analysis != cs.analysisToDo ||
                                               input::analysisFromTranslation(named) != cs.analysisToDo);
        if (const std::string refusal = another ? "" : unnamedRoles(cs.analysisToDo, named, cs.stratifiedVariance);
            !refusal.empty())
            return refuseRoles(BatchReadFailed, refusal);
    }
    // The reader of the variables reads the cases too, from what it loaded: the file is read once.
    pacer_ = EventPacer(eventPassEvery_);
    // From the command line the roles are mapped by name, which the reader may use to keep less.
    input::SurveyFile file(state_, readProgress(), cs.fileFromCMDline ? &cs.roleVariableNames : nullptr);
    if (cs.fileFromCMDline) {
        cs.varTranslation = input::matchNamesToTranslation(cs.roleVariableNames, state_.fileVariables);
        if (const std::string refusal = unmatchedRoles(cs.analysisToDo, cs.roleVariableNames, cs.varTranslation,
                                                       [this](const std::string& w) { view_.message(w); });
            !refusal.empty())
            return refuseRoles(BatchReadFailed, refusal);
        // The analysis named on the command line holds; analysis roles that make another one (or
        // none) would read and estimate the file as something it was not said to be.
        const auto defined = input::analysisForRoles(withOptionalStratum(cs.varTranslation));
        if (const std::string mismatch = analysisRolesMismatch(cs.analysisToDo, defined, cs.varTranslation);
            !mismatch.empty())
            return refuseRoles(BatchRunRefused, mismatch);
        // Sex handling as the "Define data" dialog decides it from the same roles.
        if (defined && defined->genderless) cs.cebsisGenderLess = *defined->genderless;
    } else {
        const auto cancelOpen = [&] {
            dg.numCases = 0;
            dg.stopProcessing = true;
            cs.currentfileName.clear();
            showNoData();
            view_.log("Opening of file canceled, no data active");
        };
        DefineDataOutcome answer;
        {
            // The dialog waits for the user, not for the program.
            view_.showBusy(false);
            struct BusyAgain {
                MainView& view;
                ~BusyAgain() { view.showBusy(true); }
            } busyAgain{view_};
            answer = waitForUser([&] { return view_.defineData(cs.currentfileName, state_.fileVariables, cs); });
        }
        if (answer.kind == DefineDataOutcome::Kind::Cancelled) {
            cancelOpen();
            return false;
        }
        // The closed dialog leaves the window at once, not when the read is done.
        view_.processEvents();
        if (answer.kind == DefineDataOutcome::Kind::Accepted) {
            cs.analysisToDo = answer.analysis;
        } else {
            // A view without the dialog places the variables by their names, as the dialog does
            // before the user changes anything.
            const auto slots = input::placeVariables(state_.fileVariables);
            RoleVariableNames names;
            for (std::size_t i = 0; i < slots.size(); ++i) {
                names[i] = toUpperInLocale(slots[i]);
            }
            cs.varTranslation = input::matchNamesToTranslation(names, state_.fileVariables);
            const auto defined = input::analysisForRoles(cs.varTranslation);
            if (!defined) {
                view_.message("Please supply sample variables and sufficient analysis variables");
                cancelOpen();
                return false;
            }
            cs.analysisToDo = defined->analysis;
            if (defined->genderless) cs.cebsisGenderLess = *defined->genderless;
        }
    }
    const int factor = cs.varTranslation[roleFactor];
    if (factor != NotMapped) {
        const FileVariable& v = state_.fileVariables.at(static_cast<std::size_t>(factor));
        cs.subGroupVarName = v.varName;
        cs.subGroupVarLabel = input::variableLabel(v);
        cs.subGroupIndex = factor;
    } else {
        // A file without a factor must not carry the name of the previous file's factor into
        // captions, label lookups and file names.
        cs.subGroupVarName.clear();
        cs.subGroupVarLabel.clear();
        cs.subGroupIndex = -9;
    }
    cs.cebsIsAge = cs.analysisToDo == AOW;
    view_.showAnalysisPage(cs.analysisToDo == FBH);
    if (!cs.fileFromCMDline) nameSurveyByAnalysis();
    pacer_ = EventPacer(eventPassEvery_);
    file.readCases(state_, readProgress());
    view_.setProgress(dg.casesRead, dg.casesRead);
    {
        dg.fileBytes = fileBytes(cs.currentfileName);
        for (std::size_t role = 0; role < dg.roleVariables.size(); ++role) {
            const int column = cs.varTranslation[role];
            dg.roleVariables[role] = column >= 0 && static_cast<std::size_t>(column) < state_.fileVariables.size()
                                         ? state_.fileVariables[static_cast<std::size_t>(column)].varName
                                         : std::string();
        }
    }
    dg.hasUsablePregnancies = dg.hasPregnancy;
    dg.gestationNote.clear();
    if (cs.analysisToDo == FBH && dg.hasPregnancy && cs.varTranslation[roleAgeAtDeath] != NotMapped)
        if (const auto range = stillBirthGestationsNotInWeeks(state_.records)) {
            // Read as weeks they all end before week 22, and every still-birth rate would be 0.
            // The births and deaths estimate as before: no pregnancy loss enters them.
            dg.hasUsablePregnancies = false;
            const std::string& name =
                state_.fileVariables.at(static_cast<std::size_t>(cs.varTranslation[roleAgeAtDeath])).varName;
            dg.gestationNote = "Still-birth measures refused: the gestations of the still births in " + name +
                               (range->lowest == range->highest
                                    ? formatInts(" are all %d", range->lowest)
                                    : formatInts(" run from %d to %d", range->lowest, range->highest)) +
                               ", none of 20 or more, so they cannot be weeks";
        }
    copyMessagesToLog();
    dg.numCases = static_cast<int>(state_.records.size());
    return true;
}

void Workflow::showReadingReport() {
    deriveSurveyDates(state_);
    const FileDiagnostics& dg = state_.diagnostics;
    ReadingReportFields f;
    f.cases = std::to_string(dg.numCases);
    // Without an accepted case the ranges keep their seeds, which would read as the years 2099
    // and 1900: the boxes stay empty instead.
    if (hasBirthRange(dg)) {
        f.firstBirth = std::to_string(yearOfCenturyMonth(dg.earliestBirth));
        f.lastBirth = std::to_string(yearOfCenturyMonth(dg.latestBirth));
    }
    if (hasInterviewRange(dg)) {
        f.averageDate = centuryMonthText(dg.cmcAverageTimeOfSurvey);
        f.fromDate = centuryMonthText(dg.firstSurveyDate);
        f.toDate = centuryMonthText(dg.lastSurveyDate);
    }
    f.strata = std::to_string(dg.numStrata);
    f.clusters = std::to_string(dg.numClusters);
    f.deaths = std::to_string(dg.numDeaths);
    f.stillBirths = std::to_string(dg.numStillBirths) + " / " + std::to_string(dg.numMiscarriages) + " / " +
                    std::to_string(dg.numAbortions);
    view_.showReadingReport(f);
    allowSaves(false);
}

void Workflow::logFinishedReading() {
    RunSettings& cs = state_.settings;
    const FileDiagnostics& dg = state_.diagnostics;
    view_.setStatus("Finished reading data");
    if (state_.diagnostics.hasDayData) view_.log(" ->The file has day level data for early child deaths");
    if (state_.diagnostics.hasFractionalBirthDates) view_.log(" ->The file has data in the style of \"Tools for demographic estimation\"");
    if (dg.hasPregnancy) view_.log(" ->File has stillbirth data");
    if (!dg.gestationNote.empty()) view_.log("  --> " + dg.gestationNote);
    if (!dg.factorKindNote.empty()) view_.log(dg.factorKindNote);
    if (cs.maxValueLabels > 0) {
        view_.log("    Grouping variable is " + factorNameAndLabel(cs));
        for (int i = 0; i < cs.maxValueLabels && i < static_cast<int>(cs.thisValueList.size()); ++i) {
            const ValueListEntry& v = cs.thisValueList[static_cast<std::size_t>(i)];
            view_.log("     " + std::to_string(v.value) + " " + v.valueLabel);
        }
        cs.factorisSex = cs.discoverIfFactorIsSex();
        if (cs.factorisSex) view_.log("  Factor variable is gender variable");
    } else {
        if (state_.diagnostics.decimalWealth)
            view_.log("Decimal inequity variable supplied");
        else if (cs.hasFactor())
            view_.log("    Factor variable " + factorNameAndLabel(cs) +
                      " has no group codes: the results are not split by it");
        else
            view_.log("No factor variable supplied");
    }
    if (cs.analysisToDo != FBH) {
        std::string code = Countries::countryISO3FromName(cs.currentCountry).code;
        // A code the survey label's lookup found already serves when the name is no key.
        if (code.empty() && cs.curCountryCode.size() == 3) code = cs.curCountryCode;
        chooseCountryFamily(code);
        if (cs.cebsisGenderLess != BothSexes) view_.log("Summary birth history analysis without gender in data");
    }
    view_.log(" ->Finished reading data " + fileNameOnly(cs.currentfileName));
    view_.log(formatInts("   %d missing on non essential variables found. (Record(s) retained for calculations where possible)",
                     dg.missing));
    view_.log(formatInts("   %d errors on essential variables. Record(s) with error will not be considered in calculations",
                     dg.errorsFound));
}

void Workflow::refuseNoCase() {
    // The log holds a line per refused case; the box names the check that refused the most, so
    // a wrong variable in one role is seen without reading thousands of lines.
    const FileDiagnostics& dg = state_.diagnostics;
    std::string text = "No case of " + fileNameOnly(state_.settings.currentfileName) + " could be used";
    const auto most = std::max_element(dg.numErrorsFound.begin(), dg.numErrorsFound.end());
    const std::string& first = dg.firstErrorMessage[static_cast<std::size_t>(most - dg.numErrorsFound.begin())];
    if (*most > 0 && !first.empty()) {
        const std::size_t start = first.find_first_not_of(' ');
        text += formatInts(". Main reason (%d cases): ", *most) + first.substr(start == std::string::npos ? 0 : start);
    }
    refuseBatch(BatchReadFailed, text);
}

void Workflow::openDataFile() {
    RunSettings& cs = state_.settings;
    FileDiagnostics& dg = state_.diagnostics;
    std::string chosen = cs.currentfileName;
    if (!cs.fileFromCMDline && !cs.comesFromRecent) {
        const auto file = view_.chooseDataFile(cs.dataFolder, cs.defaultDataType);
        // The saved files of the open data stay where Show output finds them.
        if (!file) return;
        chosen = *file;
    }
    // The read is timed from here to the end of the open, its dialogs and boxes left out.
    readStarted_ = clock_();
    waitedForUser_ = {};
    readEnded_ = false;
    struct EndReadAtEnd {
        Workflow& roads;
        ~EndReadAtEnd() { roads.endRead(); }
    } endReadAtEnd{*this};
    view_.setShowOutputEnabled(false);
    view_.setStatus("Reading data");
    // The counter of an earlier read or run must not stand beside this read's status.
    view_.setProgress(0, 0);
    allowSaves(false);
    // The whole open but the "Define data" dialog: a large survey takes seconds to read.
    const BusyCursor busy(view_);
    view_.processEvents();
    cs.hasIndirectResults = false;
    cs.tooManyStillBirthErrors = false;
    dg.stopProcessing = false;
    view_.clearResultGrids();
    // Nothing of the previous file stays on view, also when this open is cancelled or fails.
    view_.showReadingReport({});
    view_.showCEBSReport({});
    view_.showCEBSGrid(TextGrid{});
    state_.records.clear();
    for (auto& list : state_.periodResultLists) list.clear();
    state_.clusterAggregateList.clear();
    state_.stratumList.clear();
    state_.indirect.replicates.clear();
    state_.currentCEBCSTable.reset();
    resetRunState(state_);
    state_.clusterStrata.resetVars(cs);
    nameSurveyAfterFile(chosen);
    dg.sumInterviewDates = 0;

    struct ResetAtEnd {
        RunSettings& cs;
        ~ResetAtEnd() { resetCurrentFile(cs); }
    } resetAtEnd{cs};

    try {
        if (!readDataFile()) return;
    } catch (const input::FactorRefused& e) {
        // The file was read, but its factor is no grouping the results can hold.
        view_.setRunEnabled(false, false);
        if (!isBatch()) view_.log("  --> Error: " + std::string(e.what()));
        refuseBatch(BatchRunRefused, e.what());
        return;
    } catch (const input::ReadError& e) {
        // A batch run's box is its log already.
        if (!isBatch()) {
            view_.log("  --> Error: " + std::string(e.what()));
            showNoData();
        }
        view_.setRunEnabled(false, false);
        refuseBatch(BatchReadFailed, e.what());
        return;
    }
    if (dg.stopProcessing) return;

    view_.setTabSheets(cs.periods, cs.optimal, cs.analysisToDo != FBH, estimatesStillBirths(cs, state_.diagnostics));
    detectDecimalWealth(state_.diagnostics, cs, state_.records);
    if (state_.diagnostics.decimalWealth) makeNtileLabels(cs);

    if (cs.analysisToDo != FBH) {
        openSummaryBirthHistory();
        return;
    }
    view_.showAnalysisPage(true);
    // Without an accepted case there is no cluster to count: the refusal says why.
    if (dg.numCases > 0 && state_.clusterStrata.size() <= 1) {
        view_.log("  --> Error: Cluster identifier is constant - only one cluster defined");
        view_.log(std::string(13, ' ') + "Identify clusters properly or use artificial cluster option and reopen file");
    }
    const int single = state_.clusterStrata.adjustClusters();
    for (int stratum : state_.clusterStrata.singleClusterStrata())
        view_.log(formatInts("Only one cluster in stratum %d (This may be because you have forgotten to sort the input file by "
                         "stratum and cluster)",
                         stratum));
    (void)single;
    showReadingReport();
    logFinishedReading();
    if (cs.varTranslation[roleFactor] != NotMapped) {
        long long missing = 0;
        state_.records.forEach([&missing](const CompactRecord& c, std::size_t) {
            if (c.outcome > 1 && c.factor == -99) ++missing;
        });
        if (missing > 0.9 * (dg.numStillBirths + dg.numAbortions + dg.numMiscarriages)) {
            view_.log("Too many missing values for factor variable for pregnancy loss");
            cs.tooManyStillBirthErrors = true;
        }
    }
    // Births without any death are a valid survey (every rate is 0); deaths that all lack their
    // age are no birth history.
    const bool noDeathAges = dg.numDeaths > 0 && dg.numMissingDateDeath == dg.numDeaths;
    view_.setRunEnabled(dg.numCases > 0 && !noDeathAges, true);
    if (dg.numCases == 0) {
        refuseNoCase();
        return;
    }
    if (noDeathAges) {
        view_.log("  --> Error: All deaths have missing age at death - probably not birth history file");
        if (isBatch()) batchStatus_ = BatchRunRefused;
        return;
    }
    runAndSave();
}

void Workflow::run(bool withErrors) {
    estimate(withErrors);
    logRunCost(std::nullopt);
}

void Workflow::estimate(bool withErrors) {
    RunSettings& cs = state_.settings;
    FileDiagnostics& dg = state_.diagnostics;
    view_.setShowOutputEnabled(false);
    const auto started = clock_();
    const auto waitedBefore = waitedForUser_;
    if (const std::string refusal = unusableWeightsReason(state_.records); !refusal.empty()) {
        ran_ = false;
        refuseBatch(BatchRunRefused, refusal);
    } else if ((dg.errorsFound <= cs.maxErrors && dg.missing <= cs.maxWarnings) || withErrors) {
        showAnalysisPages();
        if (cs.analysisToDo == FBH) runFullBirthHistory();
        else runSummaryBirthHistory();
        allowSaves(ran_);
    } else if (!cs.tooManyStillBirthErrors) {
        refuseBatch(BatchRunRefused,
                    "Too many data errors found - either fix errors or increase error tolerance in options or choose Run "
                    "with errors");
    } else {
        dg.hasPregnancy = false;
        showAnalysisPages();
        runFullBirthHistory();
        allowSaves(ran_);
    }
    estimateTime_ = clock_() - started - (waitedForUser_ - waitedBefore);
}

void Workflow::showAnalysisPages() {
    // The user may have turned to the other analysis page since the open; the results belong
    // to the file's analysis, and under the other page's tabs they would be mislabelled.
    const RunSettings& cs = state_.settings;
    view_.showAnalysisPage(cs.analysisToDo == FBH);
    view_.setTabSheets(cs.periods, cs.optimal, cs.analysisToDo != FBH, estimatesStillBirths(cs, state_.diagnostics));
}

void Workflow::runFullBirthHistory() {
    RunSettings& cs = state_.settings;
    ran_ = false;
    // Before the grids are cleared: the results of an earlier run stay on screen.
    if (isUncomputedMethod(cs)) {
        refuseBatch(BatchRunRefused, RhsRefusal);
        return;
    }
    view_.clearResultGrids();
    // Summaries of an earlier run must not reach this run's sheets.
    state_.summaryGrids.clear();
    state_.optimalResults.clear();
    view_.clearSummaries();
    if (firstStandardInterval(cs.periods) == 0 && !cs.optimal) {
        refuseBatch(BatchRunRefused, "You must supply estimation intervals or optimal estimation or both");
        return;
    }
    const std::vector<int> intervals = cs.periods.members();
    const ClusterList& clusters = state_.clusterStrata;
    logVarianceNote(view_, clusters.numClusters, clusters.numStrata, cs.stratifiedVariance,
                    !clusters.singleClusterStrata().empty(), static_cast<int>(NoValue));
    if (state_.diagnostics.hasUsablePregnancies && cs.produceSB && !estimatesStillBirths(cs, state_.diagnostics))
        view_.log("  The person-month method computes no still-birth measures: the still-birth grids and sheets are "
                  "left out");
    if (cs.periods == PeriodSettings{10})
        view_.setActiveResultPage(5);
    else if (!cs.periods.empty())
        view_.setActiveResultPage(shortestPeriod(cs.periods) - 1);
    const BusyCursor busy(view_);
    pacer_ = EventPacer(eventPassEvery_);
    auto progress = pacedProgress();
    for (int I : intervals) {
        if (I != 1 && I != 2 && I != 3 && I != 4 && I != 5 && I != 10) continue;
        view_.setProgress(0, 0);
        view_.setStatus("Basic computation of measures" + formatInts(" %d year period", I));
        pacedPass();
        runDirectInterval(state_, I, [&progress](int, int done, int total) { progress(done, total); });
        const auto& results = state_.periodResultLists[static_cast<std::size_t>(I)];
        // Every rate of a period without deaths is 0: the log says why, so the 0 is not taken for
        // a fault (a survey may have no deaths at all).
        for (const PeriodEstimate& r : results)
            if (r.getEstimate(Q5q0, 0, Scale::Plain, false) == 0)
                view_.log("  " + r.yearString + formatInts(" (%d year period): no deaths in the period", I));
        view_.showIntervalGrid(I, showPeriodResults(results, cs, state_.diagnostics));
        if (estimatesStillBirths(cs, state_.diagnostics)) {
            TextGrid stillBirths;
            output::fillStillbirthGrid(stillBirths, results, cs);
            view_.showStillbirthGrid(I, stillBirths);
        }
    }
    if (cs.optimal)
        optimalSummaries(state_, view_, runLastYear(cs, state_.diagnostics), progress);
    view_.setStatus("Finished");
    ran_ = true;
}

void Workflow::openSummaryBirthHistory() {
    RunSettings& cs = state_.settings;
    FileDiagnostics& dg = state_.diagnostics;
    view_.showAnalysisPage(false);
    if (state_.diagnostics.decimalWealth) computeWealthIndexCEBCS(state_.records, cs);
    IndirectEstimator::ClusterAggregation aggregation = IndirectEstimator::buildClusterAggregates(state_.records, cs, dg);
    state_.clusterAggregateList = std::move(aggregation.clusters);
    state_.stratumList = std::move(aggregation.strata);
    for (int stratum : IndirectEstimator::adjustClusterAggregates(state_.clusterAggregateList, state_.stratumList))
        view_.log(formatInts("Only one cluster in stratum %d (This may be because you have forgotten to sort the input file by "
                         "stratum and cluster)",
                         stratum));
    dg.cmcAverageTimeOfSurvey = dg.numCases > 0 ? static_cast<int>(dg.sumInterviewDates / dg.numCases) : 0;
    dg.decimalYearTimeofSurvey = decimalYearOfCenturyMonth(dg.cmcAverageTimeOfSurvey);
    CEBSReportFields f;
    f.women = std::to_string(dg.numCases);
    f.clusters = std::to_string(dg.numClusters);
    f.strata = std::to_string(dg.numStrata);
    if (hasInterviewRange(dg)) {
        f.fromDate = centuryMonthText(dg.firstSurveyDate);
        f.toDate = centuryMonthText(dg.lastSurveyDate);
        // Year and month, as the dates beside it and the birth-history page give the survey date.
        f.averageDate = centuryMonthText(dg.cmcAverageTimeOfSurvey);
    }
    view_.showCEBSReport(f);

    const ChildrenEverBornTable& table = state_.currentCEBCSTable.emplace(state_.clusterAggregateList, cs.cebsIsAge);
    TextGrid grid = cebsGridHeadings(table.isAgeGrouped());
    table.display(grid, cs.cebsisGenderLess != BothSexes);
    view_.showCEBSGrid(grid);
    // The classification is the one chosen (command line or "Define data"): which groups hold
    // women tells nothing about it, since a survey may leave out women aged 45-49, and a group
    // without women gets missing estimates.
    chooseWomenGrouping(cs.analysisToDo == AOW);

    logFinishedReading();
    allowSaves(false);
    view_.setRunEnabled(true, true);
    if (dg.numCases == 0) {
        refuseNoCase();
        return;
    }
    if (const std::string refusal = firstGroupsWithoutWomen(table); !refusal.empty()) {
        view_.setRunEnabled(false, false);
        refuseBatch(BatchRunRefused, refusal);
        return;
    }
    runAndSave();
}

void Workflow::chooseWomenGrouping(bool ageOfMother) {
    RunSettings& cs = state_.settings;
    // The open file's table is grouped by the variable "Define data" gave it; choosing the
    // other grouping would label its groups wrongly and estimate them with the wrong model.
    if (state_.currentCEBCSTable && state_.currentCEBCSTable->isAgeGrouped() != ageOfMother) {
        const bool byAge = state_.currentCEBCSTable->isAgeGrouped();
        view_.message(byAge ? "The open file groups the women by age of mother"
                            : "The open file groups the women by time since first birth");
        view_.setAgeTSFBChooser(byAge);
        return;
    }
    cs.cebsIsAge = ageOfMother;
    // time since first birth has models for the Coale-Demeny families only.
    if (!ageOfMother && cs.DefaultFamily < North) cs.DefaultFamily = West;
    view_.setAgeTSFBChooser(ageOfMother);
}

void Workflow::chooseCountryFamily(const std::string& code) {
    RunSettings& cs = state_.settings;
    cs.DefaultFamily = West;
    const auto found = std::find_if(state_.countryModelList.begin(), state_.countryModelList.end(),
                                    [&code](const CountryFamily& m) { return m.countrycode() == code; });
    if (found == state_.countryModelList.end()) {
        view_.log("  Default family not matched, West assumed");
    } else {
        const std::string name = output::familyName(found->DefaultFamily());
        if (!cs.cebsIsAge && found->DefaultFamily() < North) {
            view_.log("  Default family matched:  " + name + " " + "but West assumed since model not developed for UN families");
        } else {
            cs.DefaultFamily = found->DefaultFamily();
            view_.log("  Default family matched:  " + name + " ");
        }
    }
    view_.showDefaultFamily(cs.DefaultFamily, cs.cebsIsAge);
}

void Workflow::runSummaryBirthHistory() {
    RunSettings& cs = state_.settings;
    ran_ = false;
    view_.clearResultGrids();
    // Also when an exception ends the run.
    struct Finished {
        Workflow& roads;
        ~Finished() {
            roads.view_.setStatus("Finished");
            if (roads.state_.indirect.modelError)
                roads.view_.log("  --> The Indirect estimation model resulted in one or more negative estimates");
        }
    } finished{*this};
    const BusyCursor busy(view_);
    view_.setStatus("Indirect estimation");
    const int clusters = static_cast<int>(state_.clusterAggregateList.size());
    view_.setProgress(0, clusters + 2);
    const bool lonelyStratum =
        std::any_of(state_.stratumList.begin(), state_.stratumList.end(),
                    [](const StratumClusters& s) { return s.numClusters() == 1; });
    logVarianceNote(view_, clusters, static_cast<int>(state_.stratumList.size()), cs.stratifiedVariance, lonelyStratum,
                    static_cast<int>(IndirectFailedSE));
    pacer_ = EventPacer(eventPassEvery_);
    auto progress = pacedProgress();
    // Nothing of an earlier run stays, also when this one ends in an exception.
    state_.indirect = {};
    state_.indirect = IndirectEstimator::runCEBCSReplicates(
        state_.clusterAggregateList, static_cast<int>(state_.stratumList.size()), cs,
        [&progress, clusters](int done, int) { progress(done + 2, clusters + 2); });
    cs.hasIndirectResults = true;
    showIndirectResults(cs.DefaultFamily);
    allowSaves(true);
    ran_ = true;
}

void Workflow::showIndirectResults(ModelFamily family) {
    view_.showIndirectResults(app::indirectReportSE(family, state_));
}

bool Workflow::saveResults() {
    RunSettings& cs = state_.settings;
    lastSaveWrote_ = false;
    // The results on screen came from another method; saved now they would carry this one's name.
    if (isUncomputedMethod(cs)) {
        refuseBatch(BatchNotSaved, RhsRefusal);
        return true;
    }
    // The names hold neither the variance method nor the scale, so a save after a run under
    // other settings meets the earlier workbook. The batch road names its workbook itself
    // (--Outfile) and replaces it.
    output::ExistingFilesQuestion askExisting;
    if (!isBatch())
        askExisting = [this](const std::vector<std::string>& existing) {
            return waitForUser([&] { return view_.askAboutExistingFiles(existing); });
        };
    try {
        const output::SaveOutcome outcome =
            output::saveResults(state_, [this](const std::string& l) { view_.log(l); }, askExisting);
        if (outcome == output::SaveOutcome::Cancelled) return false;
        if (outcome != output::SaveOutcome::Saved) {
            refuseBatch(BatchNotSaved, output::saveOutcomeMessage(outcome));
            return true;
        }
    } catch (const std::exception& e) {
        refuseBatch(BatchNotSaved, e.what());
        return true;
    }
    lastSaveWrote_ = !cs.filesWritten.empty();
    if (lastSaveWrote_) view_.setShowOutputEnabled(true);
    else if (isBatch()) refuseBatch(BatchNotSaved, "No workbook was written");
    return true;
}

void Workflow::runAndSave() {
    RunSettings& cs = state_.settings;
    endRead();
    if (state_.diagnostics.numCases <= 0 || !(cs.runAtOpen || cs.fileFromCMDline)) return;
    estimate(false);
    if (!ran_) {
        logRunCost(std::nullopt);
        return;
    }
    allowSaves(true);
    const auto saving = clock_();
    const auto waitedBefore = waitedForUser_;
    saveResults();
    // The whole road in one line, after the save's own lines.
    logRunCost(clock_() - saving - (waitedForUser_ - waitedBefore));
    if (!cs.fileFromCMDline || batchStatus_ != BatchSaved) return;
    // The files are on disk whatever happens to the setting: the status must say so.
    try {
        store_.writeLatestFileSaved(cs.outputWorkbook);
    } catch (const std::exception& e) {
        view_.message(std::string("Warning: the results were saved. ") + e.what());
    }
}

}  // namespace kestrum::app
