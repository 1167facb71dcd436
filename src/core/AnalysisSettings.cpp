/*
 * Turns stored choices into display text and looks up the factor's value labels, changing no
 * setting. The description methods each depend on one field, while the sex check reads the value
 * list through the label lookup and so inherits its range check.
 */
#include "AnalysisSettings.h"

#include <stdexcept>

#include "Text.h"

namespace kestrum {

// Label numbers are one higher than positions in thisValueList, because 0 is taken by the total:
// label 1 is entry 0, and with two entries label 3 throws.
std::string AnalysisSettings::returnValueLabel(int labelIndex) const {
    if (labelIndex == 0) return "Total";
    if (labelIndex < 1 || static_cast<std::size_t>(labelIndex) > thisValueList.size())
        throw std::out_of_range("value label index " + std::to_string(labelIndex) +
                                " is outside the factor's value list");
    return thisValueList[static_cast<std::size_t>(labelIndex - 1)].valueLabel;
}

std::string AnalysisSettings::varianceTypeString() const {
    return stratifiedVariance ? "Stratified variance estimation"
                              : "Stratfication not used for variance estimates";
}

std::string AnalysisSettings::periodTypeString() const {
    return periodsBeforeSurvey ? "Periods are based in years before the survey"
                       : "Periods are based in calendar years";
}

// RhsEstimation has no text here and falls to the empty string, so a caller has to cope with an
// empty description.
std::string AnalysisSettings::estimationTypeString() const {
    switch (directEstimationType) {
        case DhsEstimation: return "DHS type synthetic cohort";
        case TfdeEstimation: return "Tools for Demographic Estimation type synthetic cohort";
        default: return "";
    }
}

std::string AnalysisSettings::lifeTableTypeString() const {
    switch (ltMatchType) {
        case 0: return "UN 2011, v1.3";
        case 1: return "Logit";
        case 2: return "Original UN and Coale-Demeny life tables";
        default: return "";
    }
}

std::string AnalysisSettings::analysisTypeString() const {
    switch (analysisToDo) {
        case FBH: return "Full birth history";
        case AOW: return "Classification by age of woman";
        case TSFB: return "Classification by time since last birth";
    }
    return "";
}

// One matching label is enough: "Male" beside "Unknown" gives true. The whole label must equal a
// listed word, so "Male child" does not match.
bool AnalysisSettings::discoverIfFactorIsSex() const {
    static const char* const male[12] = {"MEN",    "MAN",     "MALE", "MALES", "HOMME", "HOMMES",
                                         "HOMBRE", "MOMBRES", "BOY",  "BOYS",  "CARA",  "HOMENS"};
    static const char* const female[12] = {"WOMEN", "WOMAN",   "FEMALE", "FEMALES",
                                           "FEMME", "FEMMES",  "MUJER",  "MUJERES",
                                           "FILLE", "FILLES",  "MULHER", "MULHERES"};
    // Leaves before any label is read, so a run without a factor needs no value list.
    if (!hasFactor()) return false;
    // maxValueLabels must not exceed the size of thisValueList: with 3 labels announced and 2
    // present, the third lookup throws unless an earlier label has matched.
    for (int i = 1; i <= maxValueLabels; ++i) {
        const std::string label = toUpperInLocale(returnValueLabel(i));
        if (label.empty()) continue;
        for (int j = 0; j < 12; ++j)
            if (label == male[j] || label == female[j]) return true;
    }
    return false;
}

}  // namespace kestrum
