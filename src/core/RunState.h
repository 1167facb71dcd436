// The run state the system shares between its subsystems: the settings, the current file's
// diagnostics, records, variables, messages, clusters, the direct results per interval length
// and the indirect state of a summary birth history. One program-wide instance (TheRunState);
// tests build their own. The resets below are what every read starts from.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CEBSData.h"
#include "Coefficients.h"
#include "clusters.h"
#include "controlset.h"
#include "periodresults.h"
#include "OptimalPeriods.h"
#include "TextGrid.h"
#include "records.h"

namespace kestrum {

struct RunState {
    controlset GlobalControlSet;
    DataDiag GlobalDataDiag;
    std::vector<child> AllChildren;
    std::vector<VariableListItem> FileVariables;
    std::vector<std::string> MessageList;
    tClusterStratum ClusterStrata;
    /// Results per interval length; entries 1, 2, 3, 4, 5 and 10 are used.
    std::array<std::vector<TonePeriodResult>, 11> PeriodResultLists;
    tDataIfile CurrentInputKind = ifExcel;
    /// The optimal-period summary grids by name ("SummaryGrid5q0", "BoysSummary5q0grid", ...),
    /// as the window shows them; filled by the optimal search.
    std::map<std::string, TextGrid> SummaryGrids;

    /// Country-to-family list (cdata/mlt.csv), filled once at start-up.
    std::vector<countrymodel> CountryModelList;
    /// Indirect side: the women by cluster and stratum of the file, built when it is opened.
    std::vector<ClusterAggregates> ClusterAggregateList;
    std::vector<Stratumdata> StratumList;
    /// Item 0 the full sample, item k + 1 the replicate without aggregate k.
    std::vector<ReplicateEstimatesFromAggregates> ReplicateEstimateList;
    std::optional<SimpleCEBCSTable> CurrentCEBCSTable;
    tAggEstimates IndirectSEq5, IndirectSEq1;
    tAggAverage IndirectSEAvrq5, IndirectSEAvrq1;
    tIn IndirectSEIneq{};
    tInA IndirectSEInA{};
    /// The optimal-period summaries of the last run, in the order they were made (at most 20).
    std::vector<TAllOptResults> OptimalResults;

    /// The unit initialisation: the run state is reset and no variable role is mapped.
    RunState();
};

/// The program's one run state.
RunState& TheRunState();

/// Resets the fields of the settings and diagnostics that every read starts from and empties
/// MessageList; leaves Cases, StopProcessing, the survey averages, bHasPregnancy and the
/// per-role counters as they were.
void resetRunState(RunState& state);
/// Sets all 15 roles of cs.varTranslation to 9999 (not mapped).
void resetVariableRoles(controlset& cs);
/// After a read: the file just read becomes the report's file name (repfilename) and no file is
/// current any more.
void resetCurrentFile(controlset& cs);

}  // namespace kestrum
