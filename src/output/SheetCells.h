// Cell-writing helpers the sheet writers share: the estimate block of a presentation table and
// the lead columns of every raw sheet. Each writes on the workbook's last sheet.
#pragma once

#include "Workbook.h"
#include "core/RunSettings.h"
#include "core/Records.h"

namespace kestrum::output {

/// Number format "#0.0", centred, over the block; the column left of it right-aligned and 10
/// characters wide. Columns and rows 0-based, inclusive, on the last sheet.
void formatEstimateColumns(Workbook& book, int col1, int row1, int col2, int row2);

/// The fourteen lead headers of a raw sheet in row 0 (panes frozen at 3 columns and 1 row);
/// returns 13, the last column written.
int writeRawHeaderStart(Workbook& book);
/// The fourteen lead cells of a raw row; leaves column at 13. "Cases" is the accepted cases
/// (dg.numCases), not the records the file holds. Columns 3 and 6 are the caller's;
/// 12 and 13 only for summary birth histories (family and group index).
void writeRawRowStart(Workbook& book, int row, int& column, const RunSettings& cs, const FileDiagnostics& dg,
                      int family, int group);

}  // namespace kestrum::output
