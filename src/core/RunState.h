// The run state the system shares between its subsystems: the settings, the current file's
// diagnostics, records, variables, messages, clusters, the direct results per interval length
// and the indirect state of a summary birth history. One program-wide instance (theRunState);
// tests build their own. The resets below are what every read starts from.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "IndirectEstimator.h"
#include "Coefficients.h"
#include "Clusters.h"
#include "RunSettings.h"
#include "PeriodResults.h"
#include "OptimalPeriods.h"
#include "TextGrid.h"
#include "Records.h"

namespace kestrum {

struct RunState {
    RunSettings settings;
    FileDiagnostics diagnostics;
    CaseRecords records;
    std::vector<FileVariable> fileVariables;
    std::vector<std::string> messageList;
    ClusterList clusterStrata;
    /// Results per interval length; entries 1, 2, 3, 4, 5 and 10 are used.
    std::array<std::vector<PeriodEstimate>, 11> periodResultLists;
    InputFileKind currentInputKind = ExcelInput;
    /// The optimal-period summary grids by name ("SummaryGrid5q0", "BoysSummary5q0grid", ...),
    /// as the window shows them; filled by the optimal search.
    std::map<std::string, TextGrid> summaryGrids;

    /// Country-to-family list (cdata/mlt.csv), filled once at start-up.
    std::vector<CountryFamily> countryModelList;
    /// Indirect side: the women by cluster and stratum of the file, built when it is opened.
    std::vector<ClusterAggregates> clusterAggregateList;
    std::vector<StratumClusters> stratumList;
    /// The replicates of the last summary run and their standard errors.
    IndirectEstimator::IndirectRun indirect;
    std::optional<ChildrenEverBornTable> currentCEBCSTable;
    /// The optimal-period summaries of the last run, in the order they were made (at most 20).
    std::vector<OptimalSummary> optimalResults;

    /// The unit initialisation: the run state is reset and no variable role is mapped.
    RunState();
};

/// The program's one run state.
RunState& theRunState();

/// Resets the fields of the diagnostics (survey facts included) that every read starts from and
/// empties messageList; leaves cases, stopProcessing, the survey averages, hasPregnancy and the
/// per-role counters as they were.
void resetRunState(RunState& state);
/// Sets all 15 roles of cs.varTranslation to 9999 (not mapped).
void resetVariableRoles(RunSettings& cs);
/// After a read: the file just read becomes the report's file name (repfilename) and no file is
/// current any more.
void resetCurrentFile(RunSettings& cs);

}  // namespace kestrum
