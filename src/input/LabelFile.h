// The factor's value list after a CSV or Excel data pass (getSetCSVValueLabels): values 1 to
// the largest accepted factor, labelled from the optional label file beside the data file
// (readLblFile: survey.csv gives survey.lbl, a Windows initialization file with one section per
// factor variable). Fills thisValueList, maxValueLabels and subGroupVarLabel of the settings.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/RunSettings.h"

namespace kestrum::input {

class CasePipeline;

/// A Windows initialization file as GetPrivateProfileString reads it: section names and keys
/// compare without regard to ASCII case, the first of repeated sections or keys counts, lines
/// starting with ";" are comments, values lose surrounding blanks and one pair of quotes.
class IniFile {
public:
    /// Parses the text of a file (already UTF-8, see toUtf8Text).
    static IniFile parse(std::string_view text);
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

private:
    std::map<std::string, std::map<std::string, std::string>> sections_;
};

/// The label file of a data file: its name with the extension changed to "lbl" (an existing
/// file whose name differs only in case counts too, as files come from Windows).
std::string labelFileName(const std::string& dataFile);

/// Reads the label file of cs.currentfileName, section sectionName: subGroupVarLabel from key
/// "Label" (default "label is missing"), and entries 1..maxValueLabels of thisValueList from
/// keys "1", "2", ... (default the number). False, and nothing changed, when there is no file.
bool readLblFile(RunSettings& cs, const std::string& sectionName);

/// The factor's value list after the data pass of `pipeline`: values 1 to its largest accepted
/// group code. Without a mapped factor, or with wealth scores (decimalWealth: the open road
/// labels the groups it makes), maxValueLabels becomes 0 and the list stays. The label file's
/// section is cs.subGroupVarName, or factorVariableName while that is still empty (the dialog
/// sets it later). Throws FactorRefused when no case has a group code and some have codes
/// beyond MaxFactorValues: the factor is then an identifier or a date, not a grouping.
void getSetCSVValueLabels(RunSettings& cset, const CasePipeline& pipeline, const std::string& factorVariableName);

}  // namespace kestrum::input
