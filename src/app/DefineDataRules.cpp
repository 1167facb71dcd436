/*
 * Moves a variable choice between its forms: names become slot texts, acceptSlots() turns slot
 * texts into column numbers in the run settings, and the warnings read those columns back to name
 * the variables. A column number is a position in the variables vector, so calls for one file need
 * the same vector in the same order. No state is kept here, and acceptSlots() alone writes to the
 * settings. Message code mostly counts roles from 1, whereas arrays count from 0, hence the "- 1"
 * in the lookups.
 */
#include "DefineDataRules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/RunState.h"
#include "core/Text.h"
#include "input/VariableRoles.h"

namespace kestrum::app {

namespace {

bool isSavFile(const std::string& fileName) {
    // Keeps size() - 4 below from wrapping around, as the size is unsigned.
    if (fileName.size() < 4) return false;
    return toUpperInLocale(fileName.substr(fileName.size() - 4)) == ".SAV";
}

// The match is exact, including case, and the first of several equal names wins. The result points
// into the caller's vector and is valid only while that is unchanged.
const FileVariable* byName(const std::string& name, const std::vector<FileVariable>& variables) {
    for (const FileVariable& v : variables)
        if (v.varName == name) return &v;
    return nullptr;
}

}  // namespace

RoleSlots initialSlots(const std::string& fileName, const std::vector<FileVariable>& variables) {
    RoleSlots slots = input::placeVariables(variables);
    if (isSavFile(fileName) && !slots[AliveSlot].empty() && !slots[FactorSlot].empty()) {
        const FileVariable* alive = byName(slots[AliveSlot], variables);
        // Two labels, such as alive and dead, keep the factor; a third one, say for "unknown",
        // empties the slot.
        if (alive && alive->valList.size() > 2) slots[FactorSlot].clear();
    }
    return slots;
}

bool rememberedSlotsFit(const RoleSlots& remembered, const std::vector<FileVariable>& variables) {
    bool any = false;
    for (const std::string& text : remembered) {
        const std::string name = trimSpaces(text);
        if (name.empty()) continue;
        // One name that the file lacks is enough to refuse the whole set.
        if (!byName(name, variables)) return false;
        any = true;
    }
    // A set of blank slots is refused as well, so the caller falls back to the automatic
    // placement.
    return any;
}

int doubleClickSlot(const RoleSlots& slots) {
    if (!slots[FactorSlot].empty()) return FactorSlot;
    // Searches downward from role 14, so gaps are not filled: with roles 1 and 4 given, i stops at
    // 3 and the result is 4, which is role 5. If role 14 is filled, the result is the factor slot.
    for (int i = FactorSlot - 1; i >= 0; --i)
        if (!trimSpaces(slots[static_cast<std::size_t>(i)]).empty()) return i + 1;
    return 0;
}

std::string valueLabelHint(const FileVariable& v) {
    std::string hint;
    for (const ValueLabel& item : v.valList) {
        char value[32];
        // Labels are strung together without a separator beyond these blanks: 1 "Yes" and 2 "No"
        // give " 1 Yes 2 No".
        std::snprintf(value, sizeof value, " %d ", item.value);
        hint += value + item.valueLabel;
    }
    return hint;
}

std::string hintForSlotText(const std::string& text, const std::vector<FileVariable>& variables) {
    const FileVariable* v = byName(text, variables);
    return v ? valueLabelHint(*v) : std::string();
}

ValueLabelView valueLabelsFor(const FileVariable& v) {
    ValueLabelView view;
    view.caption = "Value labels for variable " + v.varName;
    for (const ValueLabel& item : v.valList) view.rows.push_back({std::to_string(item.value), item.valueLabel});
    // An empty grid alone would not tell a string variable from a numeric one without labels, so
    // the caption does.
    if (view.rows.empty()) view.caption += v.isString ? ": Variable is a string" : ": No value labels";
    return view;
}

// The order is fixed by the role numbers, as messages look captions up by position. The extern
// declaration in the header gives the array external linkage, which a const array would otherwise
// lack.
const char* const RoleCaptions[NumVariableRoles] = {
    "Weight",       "Stratum",      "Cluster",     "Date of interview", "Date of Birth",
    "Child is alive", "Age at death", "Current age", "Age of Woman",     "Time since first birth",
    "Dead boys",    "Dead girls",   "Boys ever born", "Girls ever born", "Factor"};

std::string unusableRolesWarning(const RoleColumns& trans, const std::vector<FileVariable>& variables) {
    std::string lines;
    for (std::size_t i = 0; i < trans.size(); ++i) {
        const int k = trans[i];
        // Unmapped roles and columns outside the list are passed over before k is used as an
        // index.
        if (k == NotMapped || k < 0 || static_cast<std::size_t>(k) >= variables.size()) continue;
        const FileVariable& v = variables[static_cast<std::size_t>(k)];
        if (!input::holdsUsableValues(v)) lines += std::string("    ") + RoleCaptions[i] + ": " + v.varName + "\n";
    }
    if (lines.empty()) return "";
    return "These variables hold no usable value (no case has a number in them):\n" + lines +
           "Every case will lack these values, and a case that lacks one the analysis needs is not used. Use them "
           "anyway?";
}

// Explains a refusal but does not decide it; that is done by analysisForRoles(). For example, with
// only roles 1 to 4 and 14 mapped, the missing items are "Age of Woman or Time since first birth"
// and "Dead girls".
std::string insufficientRolesMessage(const RoleColumns& trans) {
    const auto mapped = [&trans](int role) { return trans[static_cast<std::size_t>(role - 1)] != NotMapped; };
    const auto any = [&mapped](std::initializer_list<int> roles) {
        return std::any_of(roles.begin(), roles.end(), mapped);
    };
    std::vector<std::string> missing;
    const auto need = [&](std::initializer_list<int> roles) {
        for (int r : roles)
            if (!mapped(r)) missing.emplace_back(RoleCaptions[r - 1]);
    };
    // The weight, stratum, cluster and interview date are asked for whichever analysis the other
    // roles point to.
    need({1, 2, 3, 4});
    if (any({5, 6, 7})) {
        need({5, 6, 7});
    } else if (!any({9, 10, 11, 12, 13, 14})) {
        // Nothing points to either analysis yet, so one entry names both ways forward. Current age
        // (role 8) and the factor do not count as a pointer.
        missing.emplace_back(std::string(RoleCaptions[4]) + ", " + RoleCaptions[5] + " and " + RoleCaptions[6] +
                             " for a full birth history, or " + RoleCaptions[8] + " (or " + RoleCaptions[9] +
                             ") with the children ever born and dead for summary data");
    } else {
        if (!any({9, 10})) missing.emplace_back(std::string(RoleCaptions[8]) + " or " + RoleCaptions[9]);
        // Roles 11 and 13 are the dead and ever-born boys, 12 and 14 the same for girls. A role
        // from each sex asks for all four, one sex alone for its own pair; if neither is given,
        // the boys' pair is named.
        const bool boys = any({11, 13}), girls = any({12, 14});
        if (boys && girls) need({11, 12, 13, 14});
        else if (girls) need({12, 14});
        else need({11, 13});
    }
    std::string text = InsufficientRolesMessage;
    // If no gap was found, the general message stands without a list.
    if (missing.empty()) return text;
    text += "\n\nMissing: ";
    for (std::size_t i = 0; i < missing.size(); ++i) text += (i ? "; " : "") + missing[i];
    return text;
}

std::string unusedOtherSexWarning(const RoleColumns& trans, TotalOrGender genderless,
                                  const std::vector<FileVariable>& variables) {
    if (genderless == BothSexes) return "";
    const bool inBoys = genderless == TotalInBoys;
    std::string lines;
    // These are role numbers of the sex that does not hold the totals: with totals in the boys'
    // roles, 12 and 14 are the girls' roles to look for.
    const std::array<int, 2> otherSex = inBoys ? std::array<int, 2>{12, 14} : std::array<int, 2>{11, 13};
    for (int role : otherSex) {
        const int k = trans[static_cast<std::size_t>(role - 1)];
        if (k == NotMapped || k < 0 || static_cast<std::size_t>(k) >= variables.size()) continue;
        lines += std::string("    ") + RoleCaptions[role - 1] + ": " + variables[static_cast<std::size_t>(k)].varName + "\n";
    }
    if (lines.empty()) return "";
    // These are array indexes, not role numbers: 12 is "Boys ever born" (role 13) and 10 below is
    // "Dead boys" (role 11).
    const char* born = RoleCaptions[inBoys ? 12 : 13];
    const char* dead = RoleCaptions[inBoys ? 10 : 11];
    return std::string("Without both ever-born roles the children are taken as totals from \"") + born + "\" and \"" +
           dead + "\", so these variables are not used:\n" + lines +
           "Totals of children dead belong in the dead role of that sex. Use the roles as they are?";
}

std::optional<AnalysisKind> acceptSlots(const RoleSlots& slots, int calcTypeIndex,
                                     const std::vector<FileVariable>& variables, RunSettings& cs) {
    // Starting from unmapped roles means that a slot emptied or mistyped since the previous OK
    // does not keep its old column.
    resetVariableRoles(cs);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // Blanks around a typed name are not part of it; otherwise the name must match exactly.
        const std::string name = trimSpaces(slots[i]);
        if (name.empty()) continue;
        for (std::size_t k = 0; k < variables.size(); ++k)
            if (variables[k].varName == name) {
                cs.varTranslation[i] = static_cast<int>(k);
                // Stops at the first match, so with duplicate names the earlier column is used, as
                // in byName().
                break;
            }
    }
    const int factor = cs.varTranslation[FactorSlot];
    if (factor != NotMapped) {
        // The clamp keeps the cast within the three calculation kinds, whatever index is passed.
        cs.calculationType = static_cast<CalculationKind>(std::clamp(calcTypeIndex, 0, 2));
        cs.subGroupIndex = factor;
        cs.subGroupVarName = variables[static_cast<std::size_t>(factor)].varName;
        cs.subGroupVarLabel = input::variableLabel(variables[static_cast<std::size_t>(factor)]);
    }
    // Judges the mapping just written. If it does not suffice, the mapping stays in the settings,
    // where the dialog reads it to say what is missing.
    const auto defined = input::analysisForRoles(cs.varTranslation);
    if (!defined) return std::nullopt;
    // Left untouched when the analysis gives no value, so an earlier setting can remain.
    if (defined->genderless) cs.cebsisGenderLess = *defined->genderless;
    return defined->analysis;
}

}  // namespace kestrum::app
