#include "VariableRoles.h"

#include <algorithm>
#include <cctype>

#include "core/Text.h"

namespace kestrum::input {

namespace {

const char* const DHSRecodeNames[NumVariableRoles] = {"V005", "V022", "V021", "V008", "B3", "B5", "B7", "-",
                                                      "WOMAGE", "WOMBIRY", "DEADB", "DEADG", "BIRTHB", "BIRTHG", "B4"};
const char* const AlternativeNames[NumVariableRoles] = {"-", "STRATA", "PSU", "IVDATE", "-", "STATUS", "-", "-",
                                                        "-", "-", "-", "-", "-", "-", "GENDER"};
const char* const GenericNames[NumVariableRoles] = {"WEIGHT", "STRATUM", "CLUSTER", "INTERVIEWDATE", "DATEOFBIRTH",
                                                    "ALIVE", "AGEATDEATH", "-", "AGEOFWOMAN", "TSFB", "DEADBOYS",
                                                    "DEADGIRLS", "BOYSBORN", "GIRLSBORN", "SEX"};

/// A table entry: "-" stands for an empty entry, which matches only an empty name.
std::string entry(const char* e) { return std::string(e) == "-" ? "" : e; }

char soundexCode(char c) {
    switch (std::toupper(static_cast<unsigned char>(c))) {
        case 'B': case 'F': case 'P': case 'V': return '1';
        case 'C': case 'G': case 'J': case 'K': case 'Q': case 'S': case 'X': case 'Z': return '2';
        case 'D': case 'T': return '3';
        case 'L': return '4';
        case 'M': case 'N': return '5';
        case 'R': return '6';
        case 'H': case 'W': return 'h';  // no code, and the previous code stays
        default: return '0';
    }
}

}  // namespace

std::string soundex(const std::string& name) {
    if (name.empty()) return "";
    std::string code(1, static_cast<char>(std::toupper(static_cast<unsigned char>(name[0]))));
    char previous = soundexCode(name[0]);
    for (std::size_t i = 1; i < name.size() && code.size() < 4; ++i) {
        const char c = soundexCode(name[i]);
        if (c == 'h') continue;
        if (c != '0' && c != previous) code += c;
        previous = c;
    }
    code.resize(4, '0');
    return code;
}

std::array<std::string, NumVariableRoles> placeVariables(const std::vector<FileVariable>& variables) {
    std::array<std::string, NumVariableRoles> slots;
    std::array<const FileVariable*, NumVariableRoles> placed{};
    for (const FileVariable& v : variables) {
        const std::string n = toUpperInLocale(v.varName);
        for (int i = 0; i < NumVariableRoles; ++i) {
            const std::string generic = entry(GenericNames[i]);
            if (n == entry(DHSRecodeNames[i]) || n == entry(AlternativeNames[i]) || n == generic ||
                soundex(n) == soundex(generic)) {
                // A column that can serve is never replaced by one that cannot.
                const FileVariable*& held = placed[static_cast<std::size_t>(i)];
                if (!held || holdsUsableValues(v) || !holdsUsableValues(*held)) held = &v;
                break;
            }
        }
    }
    // A DHS women's recode has no columns of the names above for summary data, but its own: the
    // age group of the woman (v013) and her children ever born (v201), a total that stands in
    // the boys' role when no column splits them by sex. A births recode carries the same columns
    // for the mothers, and there they must not turn a birth history into summary roles.
    const auto birthHistory = [&placed] { return placed[4] && placed[5] && placed[6]; };
    const auto named = [&variables](const char* name) -> const FileVariable* {
        const FileVariable* found = nullptr;
        for (const FileVariable& v : variables)
            if (toUpperInLocale(v.varName) == name) found = &v;
        return found;
    };
    if (!birthHistory()) {
        if (!placed[8] && !placed[9]) placed[8] = named("V013");
        if (!placed[12] && !placed[13]) placed[12] = named("V201");
    }
    // A survey exported with its labels as words ("yes"/"no" under b5) often keeps the codes in
    // a twin column ("b5_code"); the twin takes the place of the words.
    for (const FileVariable*& held : placed) {
        if (!held || holdsUsableValues(*held)) continue;
        const std::string prefix = toUpperInLocale(held->varName) + "_";
        for (const FileVariable& v : variables)
            if (holdsUsableValues(v) && v.varName.size() > prefix.size() && toUpperInLocale(v.varName).rfind(prefix, 0) == 0)
                held = &v;
    }
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (placed[i]) slots[i] = placed[i]->varName;
    return slots;
}

bool holdsUsableValues(const FileVariable& v) { return v.holdsNumbers && !v.isString; }

std::string variableLabel(const FileVariable& v) {
    return trimSpacesAndTabs(v.varLabel).empty() ? v.varName : v.varLabel;
}

RoleColumns matchNamesToTranslation(const RoleVariableNames& SPSSNames, const std::vector<FileVariable>& variables) {
    RoleColumns trans;
    trans.fill(NotMapped);
    for (int i = 0; i < NumVariableRoles; ++i) {
        const std::string& wanted = SPSSNames[static_cast<std::size_t>(i)];
        if (wanted.empty()) continue;
        for (std::size_t k = 0; k < variables.size(); ++k)
            if (toUpperInLocale(variables[k].varName) == wanted) {
                trans[static_cast<std::size_t>(i)] = static_cast<int>(k);
                break;
            }
    }
    return trans;
}

std::optional<DefinedAnalysis> analysisForRoles(const RoleColumns& trans) {
    auto has = [&trans](std::initializer_list<int> roles) {
        for (int r : roles)
            if (trans[static_cast<std::size_t>(r - 1)] == NotMapped) return false;
        return true;
    };
    if (!has({1, 2, 3, 4})) return std::nullopt;
    if (has({5, 6, 7})) return DefinedAnalysis{FBH, std::nullopt};
    if (has({9, 11, 12, 13, 14})) return DefinedAnalysis{AOW, BothSexes};
    if (has({9, 11, 13})) return DefinedAnalysis{AOW, TotalInBoys};
    if (has({9, 12, 14})) return DefinedAnalysis{AOW, TotalInGirls};
    if (has({10, 11, 12, 13, 14})) return DefinedAnalysis{TSFB, BothSexes};
    if (has({10, 11, 13})) return DefinedAnalysis{TSFB, TotalInBoys};
    if (has({10, 12, 14})) return DefinedAnalysis{TSFB, TotalInGirls};
    return std::nullopt;
}

}  // namespace kestrum::input
