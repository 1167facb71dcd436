// The settings of a run (RunSettings): one holder of the concern records, the analysis, the
// output, the quality charts' options and the current file. The survey facts of its data are
// part of the file diagnostics (core/Records.h). One
// instance lives in RunState; routines that must not see later changes receive it by value.
// A function that reads one concern takes that record; a RunSettings passes as any of them.
// No Qt, no I/O.
#pragma once

#include "AnalysisSettings.h"
#include "CurrentFile.h"
#include "OutputSettings.h"
#include "QualityChartOptions.h"

namespace kestrum {

/// Every setting of a run and the state of the current file. The holder derives from the
/// concern records so that the workflow keeps one object to pass, store and copy, and each
/// field keeps its one name wherever it is read.
struct RunSettings : AnalysisSettings, OutputSettings, QualityChartOptions, CurrentFile {
    /// Start values of a program run (before the stored settings are applied).
    void prepareControlSet();
};

}  // namespace kestrum
