// Which file variable plays which of the fifteen roles: the automatic placement by name (DHS
// recode names, alternatives, generic names and their soundex codes), the mapping of the names
// the command line gives, and the analysis kind a set of mapped roles allows. Used by the
// "Define data" dialog and the command-line road. No Qt.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/RunSettings.h"
#include "core/Records.h"

namespace kestrum::input {

/// American soundex code of length 4 ("WEIGHT" gives W230); empty for an empty name.
std::string soundex(const std::string& name);

/// Whether a case can take a value from this variable: a numeric variable whose column, where
/// the initial pass could look, holds a number.
bool holdsUsableValues(const FileVariable& v);

/// The label results give a variable: its label, or its name when it has none (text files
/// and workbooks have none).
std::string variableLabel(const FileVariable& v);

/// For every role (index 0..14) the variable name placed there automatically, empty for none.
/// A later variable that matches the same role replaces an earlier one, unless the earlier one
/// holds usable values and the later does not. A file that is no birth history gets the DHS
/// women's recode columns where those roles are still empty: V013 as the age of woman and V201,
/// the total children ever born, as the boys ever born. A placed variable without usable
/// values gives way to the last variable of its name followed by "_" and more ("B5" to
/// "b5_code") that has.
std::array<std::string, NumVariableRoles> placeVariables(const std::vector<FileVariable>& variables);

/// Every role of SPSSNames (upper-cased names; empty for none) mapped to the first variable whose
/// upper-cased name equals it; 9999 when there is none.
RoleColumns matchNamesToTranslation(const RoleVariableNames& SPSSNames, const std::vector<FileVariable>& variables);

/// The analysis kind the mapped roles allow and the sex handling of summary data; nothing when
/// the sample roles (weight, stratum, cluster, interview) or the analysis roles are incomplete.
struct DefinedAnalysis {
    AnalysisKind analysis = FBH;
    std::optional<TotalOrGender> genderless;  // unchanged for a full birth history
};
std::optional<DefinedAnalysis> analysisForRoles(const RoleColumns& trans);

}  // namespace kestrum::input
