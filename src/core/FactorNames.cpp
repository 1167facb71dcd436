/*
 * Text for the factor, its groups and their ratio is built on demand from the settings, with
 * nothing kept between calls. groupLabel feeds both the sex test and the ratio text, and
 * namesRatiosByGroups combines those two results.
 */
#include "FactorNames.h"

#include <array>
#include <string_view>

#include "core/Text.h"

namespace kestrum {

LabelSex sexOfLabel(const std::string& label) {
    // The words the reading report has always taken for the sexes, with the plural of HOMBRE
    // and the girls that went with the boys.
    static constexpr std::array<std::string_view, 13> male = {"MEN",    "MAN",    "MALE",    "MALES", "HOMME",
                                                              "HOMMES", "HOMBRE", "HOMBRES", "BOY",   "BOYS",
                                                              "CARA",   "HOMENS", "MOMBRES"};
    static constexpr std::array<std::string_view, 14> female = {"WOMEN",   "WOMAN", "FEMALE", "FEMALES", "FEMME",
                                                                "FEMMES",  "MUJER", "MUJERES", "FILLE",  "FILLES",
                                                                "MULHER",  "MULHERES", "GIRL", "GIRLS"};
    const std::string word = toUpperInLocale(trimSpacesAndTabs(label));
    // Whole words are compared because FEMALE contains MALE and WOMEN contains MEN; a substring
    // search would match them here first.
    for (std::string_view m : male)
        if (word == m) return LabelSex::Male;
    for (std::string_view f : female)
        if (word == f) return LabelSex::Female;
    return LabelSex::None;
}

bool factorGroupsAreSexes(const AnalysisSettings& cs) {
    // The list size is tested apart from maxValueLabels because groupLabel may index the list and
    // throw when it is short.
    if (!cs.hasFactor() || cs.maxValueLabels != 2 || cs.thisValueList.size() < 2) return false;
    const LabelSex first = sexOfLabel(groupLabel(cs, 1)), second = sexOfLabel(groupLabel(cs, 2));
    // Either order of the sexes passes, but "boy" with "male" fails.
    return first != LabelSex::None && second != LabelSex::None && first != second;
}

std::string factorLabel(const AnalysisSettings& cs) {
    return trimSpacesAndTabs(cs.subGroupVarLabel).empty() ? cs.subGroupVarName : cs.subGroupVarLabel;
}

std::string factorNameAndLabel(const AnalysisSettings& cs) {
    const std::string label = trimSpacesAndTabs(cs.subGroupVarLabel);
    // A label differing from the name only in case or outer blanks is dropped: v025 labelled
    // "V025" gives "v025".
    if (label.empty() || toUpperInLocale(label) == toUpperInLocale(trimSpacesAndTabs(cs.subGroupVarName)))
        return cs.subGroupVarName;
    return cs.subGroupVarName + " " + cs.subGroupVarLabel;
}

std::string groupLabel(const AnalysisSettings& cs, int v) {
    std::string label = cs.returnValueLabel(v);
    // Groups count from 1 and the list from 0, so group 2 reads entry 1.
    if (trimSpacesAndTabs(label).empty() && v >= 1)
        label = cs.thisValueList.at(static_cast<std::size_t>(v - 1)).valueString;
    return label;
}

bool namesRatiosByGroups(const AnalysisSettings& cs) { return !factorGroupsAreSexes(cs) && !ratioGroupsLabel(cs).empty(); }

std::string ratioGroupsLabel(const AnalysisSettings& cs) {
    // More than two groups are accepted, but only the first two are named.
    if (cs.maxValueLabels < 2 || cs.thisValueList.size() < 2) return "";
    return groupLabel(cs, 1) + "/" + groupLabel(cs, 2);
}

}  // namespace kestrum
