// The exit status of a batch run, one value per way it can end. Scripts test these numbers:
// they keep their values.
#pragma once

namespace kestrum::app {

/// Exit status of a batch run.
enum BatchStatus : int {
    BatchSaved = 0,        // a workbook was written
    BatchBadOptions = 1,   // the options did not parse
    BatchReadFailed = 2,   // the file could not be read or gave no accepted case
    BatchRunRefused = 3,   // the run was refused (error limits, no interval, unusable data)
    BatchNotSaved = 4,     // nothing was saved or saving failed
};

}  // namespace kestrum::app
