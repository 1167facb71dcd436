// Reading the reference workbook ("ExtraData.xlsx" in cdata) into core's ReferenceWorkbook, once,
// when a chart first needs it, with the XLSX reader of the survey input: every worksheet by name,
// each cell kept as a number or a text (shared, inline and formula strings). No run state, no Qt.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "core/ReferenceWorkbook.h"

namespace kestrum::input {

/// The reference workbook could not be read: the file and the reason.
class ReferenceWorkbookError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// "ExtraData.xlsx" in the cdata folder.
std::string referenceWorkbookPath(const std::string& cdataFolder);

/// Reads every worksheet of an XLSX package held in memory; name is used in messages.
/// Throws ReferenceWorkbookError naming name and the reason.
ReferenceSheets readReferenceSheets(const std::string& name, std::string_view bytes);

/// Reads cdataFolder/ExtraData.xlsx into book. False when the file is missing or cannot be
/// read (book.errorText() says why; the caller shows "Could not read extra data"); the book
/// is then empty and every row reader finds no row.
bool openReferenceWorkbook(ReferenceWorkbook& book, const std::string& cdataFolder);
/// The same for a workbook at any path.
bool openReferenceWorkbookFile(ReferenceWorkbook& book, const std::string& path);

}  // namespace kestrum::input
