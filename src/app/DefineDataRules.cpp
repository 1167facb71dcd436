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
    if (fileName.size() < 4) return false;
    return toUpperInLocale(fileName.substr(fileName.size() - 4)) == ".SAV";
}

const VariableListItem* byName(const std::string& name, const std::vector<VariableListItem>& variables) {
    for (const VariableListItem& v : variables)
        if (v.pvarname == name) return &v;
    return nullptr;
}

}  // namespace

RoleSlots InitialSlots(const std::string& fileName, const std::vector<VariableListItem>& variables) {
    RoleSlots slots = input::PlaceVariables(variables);
    if (isSavFile(fileName) && !slots[AliveSlot].empty() && !slots[FactorSlot].empty()) {
        const VariableListItem* alive = byName(slots[AliveSlot], variables);
        if (alive && alive->pValList.size() > 2) slots[FactorSlot].clear();
    }
    return slots;
}

int DoubleClickSlot(const RoleSlots& slots) {
    if (!slots[FactorSlot].empty()) return FactorSlot;
    for (int i = FactorSlot - 1; i >= 0; --i)
        if (!trimSpaces(slots[static_cast<std::size_t>(i)]).empty()) return i + 1;
    return 0;
}

std::string ValueLabelHint(const VariableListItem& v) {
    std::string hint;
    for (const valuelistitem& item : v.pValList) {
        char value[32];
        std::snprintf(value, sizeof value, " %d ", item.pvalue);
        hint += value + item.pValueLabel;
    }
    return hint;
}

std::string HintForSlotText(const std::string& text, const std::vector<VariableListItem>& variables) {
    const VariableListItem* v = byName(text, variables);
    return v ? ValueLabelHint(*v) : std::string();
}

ValueLabelView ValueLabelsFor(const VariableListItem& v) {
    ValueLabelView view;
    view.caption = "Value labels for variable " + v.pvarname;
    for (const valuelistitem& item : v.pValList) view.rows.push_back({std::to_string(item.pvalue), item.pValueLabel});
    if (view.rows.empty()) view.caption += v.pIsString ? ": Variable is a string" : ": No value labels";
    return view;
}

const char* const RoleCaptions[NumVariableRoles] = {
    "Weight",       "Stratum",      "Cluster",     "Date of interview", "Date of Birth",
    "Child is alive", "Age at death", "Current age", "Age of Woman",     "Time since first birth",
    "Dead boys",    "Dead Girls",   "Boys ever born", "Girls ever born", "Factor"};

std::string UnusableRolesWarning(const tVarTranslation& trans, const std::vector<VariableListItem>& variables) {
    std::string lines;
    for (std::size_t i = 0; i < trans.size(); ++i) {
        const int k = trans[i];
        if (k == NotMapped || k < 0 || static_cast<std::size_t>(k) >= variables.size()) continue;
        const VariableListItem& v = variables[static_cast<std::size_t>(k)];
        if (!input::HoldsUsableValues(v)) lines += std::string("    ") + RoleCaptions[i] + ": " + v.pvarname + "\n";
    }
    if (lines.empty()) return "";
    return "These variables hold no usable value (no case has a number in them):\n" + lines +
           "Every case will lack these values, and a case that lacks one the analysis needs is not used. Use them "
           "anyway?";
}

std::optional<tAnalysis> AcceptSlots(const RoleSlots& slots, int calcTypeIndex,
                                     const std::vector<VariableListItem>& variables, controlset& cs) {
    resetVariableRoles(cs);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // Blanks around a typed name are not part of it; otherwise the name must match exactly.
        const std::string name = trimSpaces(slots[i]);
        if (name.empty()) continue;
        for (std::size_t k = 0; k < variables.size(); ++k)
            if (variables[k].pvarname == name) {
                cs.varTranslation[i] = static_cast<int>(k);
                break;
            }
    }
    const int factor = cs.varTranslation[FactorSlot];
    if (factor != NotMapped) {
        cs.CalculationType = static_cast<tCalcType>(std::clamp(calcTypeIndex, 0, 2));
        cs.iSubGroupIndex = factor;
        cs.sSubGroupVarName = variables[static_cast<std::size_t>(factor)].pvarname;
        cs.sSubGroupVarLabel = variables[static_cast<std::size_t>(factor)].pvarlabel;
    }
    const auto defined = input::AnalysisForRoles(cs.varTranslation);
    if (!defined) return std::nullopt;
    if (defined->genderless) cs.CEBSISGenderLess = *defined->genderless;
    return defined->analysis;
}

}  // namespace kestrum::app
