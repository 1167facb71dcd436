// The decisions of the "Define data" dialog, kept apart from its widgets so they can be tested
// and reused: the starting placement of a file's variables, where a double-click puts a
// variable, the value-label texts, and what an OK maps and decides. No Qt.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/RunSettings.h"
#include "core/Records.h"

namespace kestrum::app {

/// The text of the fifteen role slots (index 0 = role 1 ... 14 = role 15, the factor).
using RoleSlots = std::array<std::string, NumVariableRoles>;

inline constexpr int FactorSlot = NumVariableRoles - 1;
inline constexpr int AliveSlot = 5;

/// The slots as the dialog first shows them for a file: placed by name and sound-alike name.
/// An SPSS file (".sav", any case) whose alive variable has more than two value labels gets no
/// factor, since such a status variable is not the plain alive/dead one the factor rule expects.
RoleSlots initialSlots(const std::string& fileName, const std::vector<FileVariable>& variables);

/// Whether the roles remembered for a file can be shown again: every name among them is a
/// variable of the file, and some role is named.
bool rememberedSlotsFit(const RoleSlots& remembered, const std::vector<FileVariable>& variables);

/// The slot a double-click on a variable fills: the factor slot when it holds text, else the
/// role after the last non-blank one of roles 1-14 (role 1 when all are blank).
int doubleClickSlot(const RoleSlots& slots);

/// The hint of a slot edit holding this variable: every value label as " %d %s".
std::string valueLabelHint(const FileVariable& v);

/// The hint for a slot text: that of the variable with exactly this name, else empty.
std::string hintForSlotText(const std::string& text, const std::vector<FileVariable>& variables);

/// What the value-label viewer shows for one variable.
struct ValueLabelView {
    std::string caption;
    std::vector<std::array<std::string, 2>> rows;  // value, label
};
ValueLabelView valueLabelsFor(const FileVariable& v);

/// The message of an OK that does not make a usable analysis.
inline constexpr const char* InsufficientRolesMessage =
    "Please supply sample variables and sufficient analysis variables";
inline constexpr const char* StringVariableMessage = "String variables cannot be used";

/// The refusal of an OK whose mapped roles make no analysis: the message above, then the
/// captions of the roles still missing for the analysis the mapped roles point to (a birth
/// history when a birth-history role is given or no analysis role is, else summary data, of
/// both sexes or of the one sex whose roles hold the totals).
std::string insufficientRolesMessage(const RoleColumns& trans);

/// The captions of the role slots as the dialog shows them (index 0 = role 1).
extern const char* const RoleCaptions[NumVariableRoles];

/// What an OK asks before it closes when a mapped role's variable holds no usable value (a
/// string variable, or a column where no case holds a number): the roles and variables, one a
/// line, and the question whether to use them anyway. Empty when every mapped role can be read.
std::string unusableRolesWarning(const RoleColumns& trans, const std::vector<FileVariable>& variables);

/// What an OK asks before it closes when summary data give their totals in one sex's roles and
/// a role of the other sex is filled too: that variable is not used (the analysis takes the
/// totals alone), which the user may not have meant. Empty otherwise.
std::string unusedOtherSexWarning(const RoleColumns& trans, TotalOrGender genderless,
                                  const std::vector<FileVariable>& variables);

/// An OK on these slots: resets cs.varTranslation and maps every non-blank slot to the first
/// variable of that exact name; a mapped factor sets the calculation type (0 simple, 1 ratio,
/// 2 inequity), subGroupIndex and the factor's name and label. Returns the analysis kind, with
/// cebsisGenderLess set for summary data, or nothing when the roles do not suffice (the dialog
/// then stays open).
std::optional<AnalysisKind> acceptSlots(const RoleSlots& slots, int calcTypeIndex,
                                     const std::vector<FileVariable>& variables, RunSettings& cs);

}  // namespace kestrum::app
