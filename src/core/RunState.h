// The run state the system shares between its subsystems: the settings, the current file's
// diagnostics, records, variables, messages, clusters and the direct results per interval
// length. One program-wide instance (TheRunState); tests build their own.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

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
    /// The optimal-period summary grids by name ("SummaryGrid5q0", "BoysSummary5q0grid", ...):
    /// filled by the optimal search, read back by the database-layout sheet.
    std::map<std::string, TextGrid> SummaryGrids;
    /// The optimal-period summaries of the last run, in the order they were made (at most 20).
    std::vector<TAllOptResults> OptimalResults;

    /// The unit initialisation: the run state is reset and no variable role is mapped.
    RunState();
};

/// The program's one run state.
RunState& TheRunState();

}  // namespace kestrum
