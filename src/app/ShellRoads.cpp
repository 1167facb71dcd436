#include "ShellRoads.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <exception>
#include <malloc.h>

#include "CLPOptions.h"
#include "IndirectGrids.h"
#include "OptimalSummary.h"
#include "PeriodGrids.h"
#include "core/CEBSData.h"
#include "core/Countries.h"
#include "core/CenturyMonth.h"
#include "core/PeriodLists.h"
#include "core/RunState.h"
#include "core/Text.h"
#include "core/WealthGroups.h"
#include "core/directrun.h"
#include "input/CasePipeline.h"
#include "input/SurveyReader.h"
#include "input/VariableRoles.h"
#include "output/OutputNames.h"
#include "output/SaveResults.h"
#include "output/StillbirthGrid.h"

namespace kestrum::app {

namespace {

std::string fileNameOnly(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// The method is kept in the settings, but no estimator computes it: a run would give a
/// workbook without estimates.
constexpr const char* RhsRefusal =
    "Estimation method RHS computes no estimates - choose DHS or Tools for Demographic Estimation in options";

bool isUncomputedMethod(const controlset& cs) { return cs.AnalysisToDo == FBH && cs.DirectEstimationType == etRHS; }

/// What an analysis is called where a refusal names it.
const char* analysisName(tAnalysis analysis) {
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
std::string analysisRolesMismatch(tAnalysis chosen, const std::optional<input::DefinedAnalysis>& defined,
                                  const tVarTranslation& trans) {
    if (defined && defined->analysis == chosen && input::AnalysisFromTranslation(trans) == chosen) return "";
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
bool analysisReadsRole(tAnalysis analysis, int role) {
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
std::string unmatchedRoles(tAnalysis analysis, const tSPSSNameList& names, const tVarTranslation& trans,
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

/// The refusal of a children-ever-born table that can give no estimate: its first three groups
/// (those of the parity ratios) must all hold women. Empty when they do.
std::string firstGroupsWithoutWomen(const SimpleCEBCSTable& table) {
    const tAnalysis kind = table.IsAgeGrouped() ? AOW : TSFB;
    std::string empty, needed;
    for (int g = 0; g < 3; ++g) {
        std::string label;
        CEBSData::GroupLabel(g, kind, label);
        needed += (g == 0 ? "" : g == 1 ? ", " : " and ") + label;
        if (!(table.Table()[static_cast<std::size_t>(g)][tWomen] > 0)) empty += (empty.empty() ? "" : ", ") + label;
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
std::string labelSuffix(bool fullBirth, const tPeriods& periods) {
    return fullBirth ? ShellRoads::periodsText(periods) : "Indirect";
}

/// The window's caption for an opened file of either kind.
std::string fileCaption(bool fullBirth, const std::string& fileName) {
    return (fullBirth ? "Full birth histories: " : "Summary birth histories: ") + fileName;
}

/// Memory in use by the program's allocations, in bytes.
unsigned long long memoryInUse() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<unsigned long long>(m.uordblks) + static_cast<unsigned long long>(m.hblkhd);
}

}  // namespace

ShellRoads::ShellRoads(RunState& state, MainView& view, SettingsStore& store, std::string programInfo)
    : state_(state), view_(view), store_(store), programInfo_(std::move(programInfo)) {}

std::string ShellRoads::periodsText(const tPeriods& periods) {
    std::string text;
    for (int m : periods.members()) text += std::to_string(m) + " ";
    if (text.rfind("1 2 3 4 5", 0) == 0) text.replace(0, 9, "1-5");
    return text;
}

std::string ShellRoads::surveyLabelFromFileName(const std::string& fileName) {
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

std::string ShellRoads::elapsedTimeText(long long seconds, bool clock) {
    long long minutes = seconds / 60;
    seconds %= 60;
    const long long hours = minutes / 60;
    minutes %= 60;
    char buf[128];
    if (clock)
        std::snprintf(buf, sizeof buf, "%lld:%lld:%lld", hours, minutes, seconds);
    else if (hours != 0)
        std::snprintf(buf, sizeof buf, "%lld hoursd, %lld minutes and %lld seconds.", hours, minutes, seconds);
    else if (minutes != 0)
        std::snprintf(buf, sizeof buf, "%lld minutes and %lld seconds.", minutes, seconds);
    else
        std::snprintf(buf, sizeof buf, "%lld seconds.", seconds);
    return buf;
}

void ShellRoads::refuseBatch(BatchStatus status, const std::string& message) {
    view_.message(message);
    if (isBatch() && batchStatus_ == batchSaved) batchStatus_ = status;
}

std::function<void(int, int)> ShellRoads::pacedProgress() {
    return [this](int done, int total) {
        const bool pass = pacer_.due();
        // The window paints the last count when the run returns to it.
        if (pass || done >= total) view_.setProgress(done, total);
        if (pass) view_.processEvents();
    };
}

void ShellRoads::pacedPass() {
    if (pacer_.due()) view_.processEvents();
}

void ShellRoads::allowSaves(bool enabled) {
    state_.GlobalControlSet.bOKtoSave = enabled;
    view_.setSavesEnabled(enabled);
}

void ShellRoads::clearLog() {
    view_.clearLog();
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char when[64];
    std::strftime(when, sizeof when, "%d/%m/%Y %H:%M", &t);
    view_.log(std::string(when) + " - Kestrum " + programInfo_);
}

int ShellRoads::start(const std::vector<std::string>& args) {
    controlset& cs = state_.GlobalControlSet;
    cs.PrepareControlSet();
    store_.LoadSettings(cs);
    cs.FilesWritten.clear();
    view_.showAnalysisPage(cs.bFullBirthTab);
    view_.setTabSheets(cs.Periods, cs.bOptimal, !cs.bFullBirthTab, cs.EstimatesStillBirths());
    view_.setShowOutputEnabled(false);
    if (!programFolder_.empty() && state_.CountryModelList.empty() &&
        !Coefficients::LoadDefaultFamilies(state_.CountryModelList, programFolder_))
        view_.message("Cannot load file with default life tables");
    allowSaves(false);
    clearLog();
    for (const std::string& note : store_.LoadNotes()) view_.log(note);
    const int parsed = ParseCommandline(args, cs, [this](const std::string& l) { view_.log(l); });
    if (parsed == 1) return batchBadOptions;
    if (parsed != 0) return -1;

    cs.bFileFromCMDline = true;
    cs.ComesFromRecent = false;
    view_.setSurveyLabel(cs.currentSurveyLabel);
    view_.showAnalysisPage(cs.AnalysisToDo == FBH);
    try {
        openDataFile();
    } catch (const std::exception& e) {
        refuseBatch(batchNotSaved, e.what());
    }
    if (!ran_ && batchStatus_ == batchSaved) batchStatus_ = batchRunRefused;
    return batchStatus_;
}

void ShellRoads::nameSurveyAfterFile(const std::string& sF) {
    controlset& cs = state_.GlobalControlSet;
    // The page shows the analysis: the command line chose it, else the window's active page.
    const bool fullBirth = cs.bFileFromCMDline ? cs.AnalysisToDo == FBH : cs.bFullBirthTab;
    const std::string periods = labelSuffix(fullBirth, cs.Periods);
    if (cs.bFileFromCMDline) {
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
    state_.GlobalDataDiag.bHasPregnancy = false;
    view_.setSurveyLabel(cs.currentSurveyLabel);
    view_.log(std::string(76, '-'));
    view_.log("Reading " + fileNameOnly(cs.currentfileName));
}

std::string ShellRoads::surveyLabelSuffix(const controlset& cs) {
    return labelSuffix(cs.AnalysisToDo == FBH, cs.Periods);
}

void ShellRoads::nameSurveyByAnalysis() {
    // The open names the survey before the "Define data" dialog decides what the file holds;
    // once it has, the caption and the label (and so the names of the saved files) follow the
    // analysis, not the page the previous file left active.
    controlset& cs = state_.GlobalControlSet;
    view_.setCaption(fileCaption(cs.AnalysisToDo == FBH, cs.currentfileName));
    cs.currentSurveyLabel = cs.currentSurveyLabelBare + " " + surveyLabelSuffix(cs);
    view_.setSurveyLabel(cs.currentSurveyLabel);
}

void ShellRoads::copyMessagesToLog() {
    const auto& messages = state_.MessageList;
    int N = state_.GlobalControlSet.MaxDisplayedinLog;
    if (N == 0) N = std::max<int>(0, static_cast<int>(messages.size()) - 1);
    const int last = std::min<int>(static_cast<int>(messages.size()) - 1, N);
    for (int i = 0; i <= last; ++i) view_.log(messages[static_cast<std::size_t>(i)]);
    if (static_cast<int>(messages.size()) > N && !messages.empty()) {
        view_.log(formatInts("--> Maximum number of errors to be printed (%d) reached.", N + 1));
        view_.log("   (Change in number to show in options if you want to see more.)");
    }
}

bool ShellRoads::readDataFile() {
    controlset& cs = state_.GlobalControlSet;
    DataDiag& dg = state_.GlobalDataDiag;
    state_.FileVariables.clear();
    input::ReadFileVariables(state_);
    if (cs.bFileFromCMDline) {
        cs.varTranslation = input::MatchNamesToTranslation(cs.sVarIndex, state_.FileVariables);
        const auto refuseRoles = [&](BatchStatus status, const std::string& refusal) {
            dg.iNumCases = 0;
            dg.StopProcessing = true;
            view_.setRunEnabled(false, false);
            refuseBatch(status, refusal);
            return false;
        };
        if (const std::string refusal = unmatchedRoles(cs.AnalysisToDo, cs.sVarIndex, cs.varTranslation,
                                                       [this](const std::string& w) { view_.message(w); });
            !refusal.empty())
            return refuseRoles(batchReadFailed, refusal);
        // The analysis named on the command line holds; analysis roles that make another one (or
        // none) would read and estimate the file as something it was not said to be. Without
        // the sample roles no case is accepted, and the read says why case by case.
        const auto defined = input::AnalysisForRoles(cs.varTranslation);
        const bool sampleRoles = std::all_of(cs.varTranslation.begin(), cs.varTranslation.begin() + roleInterviewDate + 1,
                                             [](int v) { return v != NotMapped; });
        if (const std::string mismatch =
                sampleRoles ? analysisRolesMismatch(cs.AnalysisToDo, defined, cs.varTranslation) : "";
            !mismatch.empty())
            return refuseRoles(batchRunRefused, mismatch);
        // Sex handling as the "Define data" dialog decides it from the same roles.
        if (defined && defined->genderless) cs.CEBSISGenderLess = *defined->genderless;
    } else {
        const auto cancelOpen = [&] {
            dg.iNumCases = 0;
            dg.StopProcessing = true;
            cs.currentfileName.clear();
            view_.setCaption("CMR: No data");
            view_.setStatus("");
            view_.setRunEnabled(false, false);
            view_.log("Opening of file canceled, no data active");
        };
        const DefineDataOutcome answer = view_.defineData(cs.currentfileName, state_.FileVariables, cs);
        if (answer.kind == DefineDataOutcome::Kind::Cancelled) {
            cancelOpen();
            return false;
        }
        if (answer.kind == DefineDataOutcome::Kind::Accepted) {
            cs.AnalysisToDo = answer.analysis;
        } else {
            // A view without the dialog places the variables by their names, as the dialog does
            // before the user changes anything.
            const auto slots = input::PlaceVariables(state_.FileVariables);
            tSPSSNameList names;
            for (std::size_t i = 0; i < slots.size(); ++i) {
                names[i] = toUpperInLocale(slots[i]);
            }
            cs.varTranslation = input::MatchNamesToTranslation(names, state_.FileVariables);
            const auto defined = input::AnalysisForRoles(cs.varTranslation);
            if (!defined) {
                view_.message("Please supply sample variables and sufficient analysis variables");
                cancelOpen();
                return false;
            }
            cs.AnalysisToDo = defined->analysis;
            if (defined->genderless) cs.CEBSISGenderLess = *defined->genderless;
        }
    }
    const int factor = cs.varTranslation[roleFactor];
    if (factor != NotMapped) {
        const VariableListItem& v = state_.FileVariables.at(static_cast<std::size_t>(factor));
        cs.sSubGroupVarName = v.pvarname;
        cs.sSubGroupVarLabel = v.pvarlabel;
        cs.iSubGroupIndex = factor;
    } else {
        // A file without a factor must not carry the name of the previous file's factor into
        // captions, label lookups and file names.
        cs.sSubGroupVarName.clear();
        cs.sSubGroupVarLabel.clear();
        cs.iSubGroupIndex = -9;
    }
    cs.CEBSIsAge = cs.AnalysisToDo == AOW;
    view_.showAnalysisPage(cs.AnalysisToDo == FBH);
    if (!cs.bFileFromCMDline) nameSurveyByAnalysis();
    input::ReadDataFile(state_);
    cs.bHasPregnancy = dg.bHasPregnancy;
    copyMessagesToLog();
    dg.iNumCases = static_cast<int>(state_.AllChildren.size());
    return true;
}

void ShellRoads::showReadingReport() {
    DeriveSurveyDates(state_);
    const DataDiag& dg = state_.GlobalDataDiag;
    ReadingReportFields f;
    f.cases = std::to_string(dg.iNumCases);
    f.firstBirth = std::to_string(yearOfCenturyMonth(dg.iMinor));
    f.lastBirth = std::to_string(yearOfCenturyMonth(dg.iMaxor));
    f.averageDate = centuryMonthText(dg.CMCAverageTimeOfSurvey);
    f.fromDate = centuryMonthText(dg.FirstSurveyDate);
    f.toDate = centuryMonthText(dg.LastSurveyDate);
    f.strata = std::to_string(dg.iNumStrata);
    f.clusters = std::to_string(dg.iNUmClusters);
    f.deaths = std::to_string(dg.iNumDeaths);
    f.stillBirths = std::to_string(dg.NumStillBirths) + " / " + std::to_string(dg.NumMiscarriages) + " / " +
                    std::to_string(dg.NumAbortions);
    view_.showReadingReport(f);
    allowSaves(false);
}

void ShellRoads::logFinishedReading() {
    controlset& cs = state_.GlobalControlSet;
    const DataDiag& dg = state_.GlobalDataDiag;
    view_.setStatus("Finished reading data");
    if (cs.bIsDHSextra) view_.log(" ->The file has day level data for early child deaths");
    if (cs.bIsManualXNew) view_.log(" ->The file has data in the style of \"Tools for demographic estimation\"");
    if (dg.bHasPregnancy) view_.log(" ->File has stillbirth data");
    if (cs.MaxValueLabels > 0) {
        view_.log("    Grouping variable is " + cs.sSubGroupVarName + " " + cs.sSubGroupVarLabel);
        for (int i = 0; i < cs.MaxValueLabels && i < static_cast<int>(cs.ThisValueList.size()); ++i) {
            const rValueList& v = cs.ThisValueList[static_cast<std::size_t>(i)];
            view_.log("     " + std::to_string(v.Value) + " " + v.ValueLabel);
        }
        cs.bFactorisSex = cs.DiscoverIfFactorIsSex();
        if (cs.bFactorisSex) view_.log("  Factor variable is gender variable");
    } else {
        view_.log(cs.bDecimalWealth ? "Decimal inequity variable supplied" : "No factor variable supplied");
    }
    if (cs.AnalysisToDo != FBH) {
        std::string name = cs.CurrentCountry, code;
        Countries::CountryISO3FromName(name, code);
        // A code the survey label's lookup found already serves when the name is no key.
        if (code.empty() && cs.CurCountryCode.size() == 3) code = cs.CurCountryCode;
        chooseCountryFamily(code);
        if (cs.CEBSISGenderLess != tBoth) view_.log("Summary birth history analysis without gender in data");
    }
    view_.log(" ->Finished reading data " + fileNameOnly(cs.currentfileName));
    view_.log(formatInts("   %d missing on non essential variables found. (Record(s) retained for calculations where possible)",
                     dg.Missing));
    view_.log(formatInts("   %d errors on essential variables. Record(s) with error will not be considered in calculations",
                     dg.ErrorsFound));
}

void ShellRoads::refuseNoCase() {
    // The log holds a line per refused case; the box names the check that refused the most, so
    // a wrong variable in one role is seen without reading thousands of lines.
    const DataDiag& dg = state_.GlobalDataDiag;
    std::string text = "No case of " + fileNameOnly(state_.GlobalControlSet.currentfileName) + " could be used";
    const auto most = std::max_element(dg.NumErrorsFound.begin(), dg.NumErrorsFound.end());
    const std::string& first = dg.FirstErrorMessage[static_cast<std::size_t>(most - dg.NumErrorsFound.begin())];
    if (*most > 0 && !first.empty()) {
        const std::size_t start = first.find_first_not_of(' ');
        text += formatInts(". Main reason (%d cases): ", *most) + first.substr(start == std::string::npos ? 0 : start);
    }
    refuseBatch(batchReadFailed, text);
}

void ShellRoads::openDataFile() {
    controlset& cs = state_.GlobalControlSet;
    DataDiag& dg = state_.GlobalDataDiag;
    view_.setShowOutputEnabled(false);
    std::string chosen = cs.currentfileName;
    if (!cs.bFileFromCMDline && !cs.ComesFromRecent) {
        const auto file = view_.chooseDataFile(cs.DataFolder, cs.DefaultDataType);
        if (!file) return;
        chosen = *file;
    }
    view_.setStatus("Reading data");
    allowSaves(false);
    view_.processEvents();
    cs.bCEBSResultsPresent = false;
    cs.TooManyStillBirthErrors = false;
    dg.StopProcessing = false;
    view_.clearResultGrids();
    // Nothing of the previous file stays on view, also when this open is cancelled or fails.
    view_.showReadingReport({});
    view_.showCEBSReport({});
    view_.showCEBSGrid(TextGrid{});
    state_.AllChildren.clear();
    for (auto& list : state_.PeriodResultLists) list.clear();
    state_.ClusterAggregateList.clear();
    state_.StratumList.clear();
    state_.ReplicateEstimateList.clear();
    state_.CurrentCEBCSTable.reset();
    resetRunState(state_);
    state_.ClusterStrata.ResetVars(cs);
    nameSurveyAfterFile(chosen);
    dg.SumTofs = 0;

    struct ResetAtEnd {
        controlset& cs;
        ~ResetAtEnd() { resetCurrentFile(cs); }
    } resetAtEnd{cs};

    try {
        if (!readDataFile()) return;
    } catch (const input::FactorRefused& e) {
        // The file was read, but its factor is no grouping the results can hold.
        view_.setRunEnabled(false, false);
        refuseBatch(batchRunRefused, e.what());
        return;
    } catch (const input::ReadError& e) {
        view_.setRunEnabled(false, false);
        refuseBatch(batchReadFailed, e.what());
        return;
    }
    if (dg.StopProcessing) return;

    view_.setTabSheets(cs.Periods, cs.bOptimal, cs.AnalysisToDo != FBH, cs.EstimatesStillBirths());
    detectDecimalWealth(cs, state_.AllChildren);
    if (cs.bDecimalWealth) makeNtileLabels(cs);

    if (cs.AnalysisToDo != FBH) {
        openSummaryBirthHistory();
        return;
    }
    view_.showAnalysisPage(true);
    if (state_.ClusterStrata.size() <= 1) {
        view_.log("  --> Error: Cluster identifer is constant - only one cluster defined");
        view_.log(std::string(13, ' ') + "Identify clusters properly or use artifical cluster option and reopen file");
    }
    const int single = state_.ClusterStrata.AdjustClusters();
    for (int stratum : state_.ClusterStrata.SingleClusterStrata())
        view_.log(formatInts("Only one cluster in stratum %d (This may be because you have forgotten to sort the input file by "
                         "stratum and cluster)",
                         stratum));
    (void)single;
    showReadingReport();
    logFinishedReading();
    if (cs.varTranslation[roleFactor] != NotMapped) {
        long long missing = 0;
        for (const child& c : state_.AllChildren)
            if (c.palive > 1 && c.pfactor == -99) ++missing;
        if (missing > 0.9 * (dg.NumStillBirths + dg.NumAbortions + dg.NumMiscarriages)) {
            view_.log("Too many missing values for factor variable for pregnancy loss");
            cs.TooManyStillBirthErrors = true;
        }
    }
    view_.setRunEnabled(dg.iNumCases > 0 && dg.iNumMissingDateDeath != dg.iNumDeaths, true);
    if (dg.iNumCases == 0) {
        refuseNoCase();
        return;
    }
    if (dg.iNumMissingDateDeath == dg.iNumDeaths) {
        view_.log("  --> Error: All deaths have missing age at death - probably not birth history file");
        if (isBatch()) batchStatus_ = batchRunRefused;
        return;
    }
    runAndSave();
}

void ShellRoads::run(bool withErrors) {
    controlset& cs = state_.GlobalControlSet;
    DataDiag& dg = state_.GlobalDataDiag;
    view_.setShowOutputEnabled(false);
    const auto started = std::chrono::steady_clock::now();
    if ((dg.ErrorsFound <= cs.MaxErrors && dg.Missing <= cs.MaxWarnings) || withErrors) {
        if (cs.AnalysisToDo == FBH) runFullBirthHistory();
        else runSummaryBirthHistory();
        allowSaves(ran_);
    } else if (!cs.TooManyStillBirthErrors) {
        refuseBatch(batchRunRefused,
                    "Too many data errors found - either fix errors or increase error tolerance in options or choose Run "
                    "with errors");
    } else {
        dg.bHasPregnancy = false;
        runFullBirthHistory();
        allowSaves(ran_);
    }
    const long long seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    view_.log("--> Finished in " + elapsedTimeText(seconds, false));
    view_.log(formatInts("    %d MB of memory used", static_cast<int>(memoryInUse() / 1000000)));
}

void ShellRoads::runFullBirthHistory() {
    controlset& cs = state_.GlobalControlSet;
    ran_ = false;
    // Before the grids are cleared: the results of an earlier run stay on screen.
    if (isUncomputedMethod(cs)) {
        refuseBatch(batchRunRefused, RhsRefusal);
        return;
    }
    view_.clearResultGrids();
    // Summaries of an earlier run must not reach this run's sheets.
    state_.SummaryGrids.clear();
    state_.OptimalResults.clear();
    view_.clearSummaries();
    if (firstStandardInterval(cs.Periods) == 0 && !cs.bOptimal) {
        refuseBatch(batchRunRefused, "You must supply estimation intervals or optimal estimation or both");
        return;
    }
    const std::vector<int> intervals = cs.Periods.members();
    if (cs.bHasPregnancy && cs.bProduceSB && !cs.EstimatesStillBirths())
        view_.log("  The person-month method computes no still-birth measures: the still-birth grids and sheets are "
                  "left out");
    if (cs.Periods == tPeriods{10})
        view_.setActiveResultPage(5);
    else if (!cs.Periods.empty())
        view_.setActiveResultPage(shortestPeriod(cs.Periods) - 1);
    const BusyCursor busy(view_);
    pacer_ = EventPacer(eventPassEvery_);
    auto progress = pacedProgress();
    for (int I : intervals) {
        if (I != 1 && I != 2 && I != 3 && I != 4 && I != 5 && I != 10) continue;
        view_.setProgress(0, 0);
        view_.setStatus("Basic computation of measures" + formatInts(" %d year period", I));
        pacedPass();
        RunDirectInterval(state_, I, [&progress](int, int done, int total) { progress(done, total); });
        const auto& results = state_.PeriodResultLists[static_cast<std::size_t>(I)];
        TextGrid grid;
        ShowPeriodResults(results, grid, cs);
        view_.showIntervalGrid(I, grid);
        if (cs.EstimatesStillBirths()) {
            TextGrid stillBirths;
            output::FillStillbirthGrid(stillBirths, results, cs);
            view_.showStillbirthGrid(I, stillBirths);
        }
    }
    if (cs.bOptimal)
        OptimalSummaries(state_, view_, RunLastYear(cs, state_.GlobalDataDiag), progress);
    view_.setStatus("Finished");
    ran_ = true;
}

void ShellRoads::openSummaryBirthHistory() {
    controlset& cs = state_.GlobalControlSet;
    DataDiag& dg = state_.GlobalDataDiag;
    view_.showAnalysisPage(false);
    if (cs.bDecimalWealth) ComputeWealthIndexCEBCS(state_.AllChildren, cs);
    CEBSData::BuildClusterAggregates(state_.ClusterAggregateList, state_.StratumList, state_.AllChildren, cs, dg);
    for (int stratum : CEBSData::AdjustClusterAggregates(state_.ClusterAggregateList, state_.StratumList))
        view_.log(formatInts("Only one cluster in stratum %d (This may be because you have forgotten to sort the input file by "
                         "stratum and cluster)",
                         stratum));
    dg.CMCAverageTimeOfSurvey = dg.iNumCases > 0 ? static_cast<int>(dg.SumTofs / dg.iNumCases) : 0;
    dg.DecimalYearTimeofSurvey = decimalYearOfCenturyMonth(dg.CMCAverageTimeOfSurvey);
    // The notes of the indirect sheets give the number of women read.
    cs.NumCases = dg.iNumCases;
    CEBSReportFields f;
    f.women = std::to_string(dg.iNumCases);
    f.clusters = std::to_string(dg.iNUmClusters);
    f.strata = std::to_string(dg.iNumStrata);
    f.fromDate = centuryMonthText(dg.FirstSurveyDate);
    f.toDate = centuryMonthText(dg.LastSurveyDate);
    char average[64];
    std::snprintf(average, sizeof average, "%8.2f", dg.DecimalYearTimeofSurvey);
    f.averageDate = average;
    view_.showCEBSReport(f);

    const SimpleCEBCSTable& table = state_.CurrentCEBCSTable.emplace(state_.ClusterAggregateList, cs.CEBSIsAge);
    TextGrid grid;
    CEBSGridHeadings(grid, table.IsAgeGrouped());
    table.Display(grid, cs.CEBSISGenderLess != tBoth);
    view_.showCEBSGrid(grid);
    // The classification is the one chosen (command line or "Define data"): which groups hold
    // women tells nothing about it, since a survey may leave out women aged 45-49, and a group
    // without women gets missing estimates.
    chooseWomenGrouping(cs.AnalysisToDo == AOW);

    logFinishedReading();
    allowSaves(false);
    view_.setRunEnabled(true, true);
    if (dg.iNumCases == 0) {
        refuseNoCase();
        return;
    }
    if (const std::string refusal = firstGroupsWithoutWomen(table); !refusal.empty()) {
        view_.setRunEnabled(false, false);
        refuseBatch(batchRunRefused, refusal);
        return;
    }
    runAndSave();
}

void ShellRoads::chooseWomenGrouping(bool ageOfMother) {
    controlset& cs = state_.GlobalControlSet;
    // The open file's table is grouped by the variable "Define data" gave it; choosing the
    // other grouping would label its groups wrongly and estimate them with the wrong model.
    if (state_.CurrentCEBCSTable && state_.CurrentCEBCSTable->IsAgeGrouped() != ageOfMother) {
        const bool byAge = state_.CurrentCEBCSTable->IsAgeGrouped();
        view_.message(byAge ? "The open file groups the women by age of mother"
                            : "The open file groups the women by time since first birth");
        view_.setAgeTSFBChooser(byAge);
        return;
    }
    cs.CEBSIsAge = ageOfMother;
    // Time since first birth has models for the Coale-Demeny families only.
    if (!ageOfMother && cs.DefaultFamily < north) cs.DefaultFamily = west;
    view_.setAgeTSFBChooser(ageOfMother);
}

void ShellRoads::chooseCountryFamily(const std::string& code) {
    controlset& cs = state_.GlobalControlSet;
    cs.DefaultFamily = west;
    const auto found = std::find_if(state_.CountryModelList.begin(), state_.CountryModelList.end(),
                                    [&code](const countrymodel& m) { return m.countrycode() == code; });
    if (found == state_.CountryModelList.end()) {
        view_.log("  Default family not matched, West assumed");
    } else {
        const std::string name = output::familyName(found->DefaultFamily());
        if (!cs.CEBSIsAge && found->DefaultFamily() < north) {
            view_.log("  Default family matched:  " + name + " " + "but West assumed since model not developed for UN families");
        } else {
            cs.DefaultFamily = found->DefaultFamily();
            view_.log("  Default family matched:  " + name + " ");
        }
    }
    view_.showDefaultFamily(cs.DefaultFamily, cs.CEBSIsAge);
}

void ShellRoads::runSummaryBirthHistory() {
    controlset& cs = state_.GlobalControlSet;
    ran_ = false;
    view_.clearResultGrids();
    // Also when an exception ends the run.
    struct Finished {
        ShellRoads& roads;
        ~Finished() {
            roads.view_.setStatus("Finished");
            if (roads.state_.GlobalControlSet.bModelError)
                roads.view_.log("  --> The Indirect estimation model resulted in one or more negative estimates");
        }
    } finished{*this};
    const BusyCursor busy(view_);
    view_.setStatus("Indirect estimation");
    const int clusters = static_cast<int>(state_.ClusterAggregateList.size());
    view_.setProgress(0, clusters + 2);
    pacer_ = EventPacer(eventPassEvery_);
    auto progress = pacedProgress();
    CEBSData::RunCEBCSReplicates(state_, [&progress, clusters](int done, int) { progress(done + 2, clusters + 2); });
    cs.bCEBSResultsPresent = true;
    showIndirectResults(cs.DefaultFamily);
    allowSaves(true);
    ran_ = true;
}

void ShellRoads::showIndirectResults(Tfamilies family) {
    IndirectResultGrids grids;
    app::IndirecReportSE(family, state_, grids);
    view_.showIndirectResults(grids);
}

void ShellRoads::saveResults() {
    controlset& cs = state_.GlobalControlSet;
    // The results on screen came from another method; saved now they would carry this one's name.
    if (isUncomputedMethod(cs)) {
        refuseBatch(batchNotSaved, RhsRefusal);
        return;
    }
    try {
        const output::SaveOutcome outcome = output::SaveResults(state_, [this](const std::string& l) { view_.log(l); });
        if (outcome != output::SaveOutcome::Saved) {
            refuseBatch(batchNotSaved, output::SaveOutcomeMessage(outcome));
            return;
        }
    } catch (const std::exception& e) {
        refuseBatch(batchNotSaved, e.what());
        return;
    }
    if (!cs.FilesWritten.empty()) view_.setShowOutputEnabled(true);
    else if (isBatch()) refuseBatch(batchNotSaved, "No workbook was written");
}

void ShellRoads::runAndSave() {
    controlset& cs = state_.GlobalControlSet;
    if (state_.GlobalDataDiag.iNumCases <= 0 || !(cs.RunAtOpen || cs.bFileFromCMDline)) return;
    run(false);
    if (!ran_) return;
    allowSaves(true);
    saveResults();
    if (!cs.bFileFromCMDline || batchStatus_ != batchSaved) return;
    // The files are on disk whatever happens to the setting: the status must say so.
    try {
        store_.WriteLatestFileSaved(cs.MICSoutfile);
    } catch (const std::exception& e) {
        view_.message(std::string("Warning: the results were saved. ") + e.what());
    }
}

}  // namespace kestrum::app
