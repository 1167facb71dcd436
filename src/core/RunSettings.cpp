#include "RunSettings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "Text.h"

namespace kestrum {

void RunSettings::prepareControlSet() {
    const char* temp = std::getenv("TEMP");
    tempDirectory = temp ? temp : "";
    topValue = 1;
    bottomValue = 2;
    totalValue = 0;
    cebsIsAge = true;
    printFormats = {};
    // The error limits and the R script's matched value start here only: a program start replaces
    // them at once by the stored values or their defaults (storedSettings(): 50, 20 and 1q0), so
    // only a record built without the settings store keeps these.
    maxWarnings = 20;
    maxErrors = 60;
    monthOfSurvey = 6;
    fileFromCMDline = false;
    hasPregnancy = false;
    ltMatchType = 0;
    outputWorkbook.clear();
    cebsisGenderLess = BothSexes;
    comesFromRecent = false;
    repfilename.clear();
    tooManyStillBirthErrors = false;
    note.clear();
    lagrangeMatch = Match5q0;
    rFilename.clear();
    for (int i = 1; i <= 10; ++i) {
        recodeWealth[i - 1] = static_cast<std::int16_t>(i <= 5 ? i : 0);
        wealthLabels[i - 1].clear();
    }
    subGroupIndex = -9;
    subGroupVarName.clear();
    subGroupVarLabel.clear();
    bOKtoSave = false;
}

std::string RunSettings::returnValueLabel(int iLabelIndex) const {
    if (iLabelIndex == 0) return "Total";
    if (iLabelIndex < 1 || static_cast<std::size_t>(iLabelIndex) > thisValueList.size())
        throw std::out_of_range("value label index " + std::to_string(iLabelIndex) +
                                " is outside the factor's value list");
    return thisValueList[static_cast<std::size_t>(iLabelIndex - 1)].valueLabel;
}

std::string RunSettings::varianceTypeString() const {
    return stratifiedVariance ? "Stratified variance estimation"
                              : "Stratfication not used for variance estimates";
}

std::string RunSettings::periodTypeString() const {
    return lastYearDHS ? "Periods are based in years before the survey"
                       : "Periods are based in calendar years";
}

std::string RunSettings::estimationTypeString() const {
    switch (directEstimationType) {
        case DhsEstimation: return "DHS type synthetic cohort";
        case TfdeEstimation: return "Tools for Demographic Estimation type synthetic cohort";
        default: return "";
    }
}

std::string RunSettings::lifeTableTypeString() const {
    switch (ltMatchType) {
        case 0: return "UN 2011, v1.3";
        case 1: return "Logit";
        case 2: return "Original UN and Coale-Demeny life tables";
        default: return "";
    }
}

std::string RunSettings::analysisTypeString() const {
    switch (analysisToDo) {
        case FBH: return "Full birth history";
        case AOW: return "Classification by age of woman";
        case TSFB: return "Classification by time since last birth";
    }
    return "";
}

InputFileKind RunSettings::filetypeRead() const {
    // Characters no file name may hold (the path separators and the drive colon aside).
    for (unsigned char c : currentfileName)
        if (c < 32 || c == '"' || c == '<' || c == '>' || c == '|' || c == '*' || c == '?')
            throw std::invalid_argument("Invalid characters in file name");
    const std::size_t slash = currentfileName.find_last_of("/\\");
    const std::size_t dot = currentfileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return AnyInput;
    const std::string ext = toUpperInLocale(currentfileName.substr(dot));
    if (ext == ".SAV" || ext == ".ZSAV") return SpssInput;  // .zsav: the zlib-compressed form
    if (ext == ".XLS" || ext == ".XLSX") return ExcelInput;
    if (ext == ".CSV" || ext == ".TXT") return CsvInput;
    return AnyInput;
}

bool RunSettings::discoverIfFactorIsSex() const {
    static const char* const male[12] = {"MEN",    "MAN",     "MALE", "MALES", "HOMME", "HOMMES",
                                         "HOMBRE", "MOMBRES", "BOY",  "BOYS",  "CARA",  "HOMENS"};
    static const char* const female[12] = {"WOMEN", "WOMAN",   "FEMALE", "FEMALES",
                                           "FEMME", "FEMMES",  "MUJER",  "MUJERES",
                                           "FILLE", "FILLES",  "MULHER", "MULHERES"};
    if (!hasFactor()) return false;
    for (int i = 1; i <= maxValueLabels; ++i) {
        const std::string label = toUpperInLocale(returnValueLabel(i));
        if (label.empty()) continue;
        for (int j = 0; j < 12; ++j)
            if (label == male[j] || label == female[j]) return true;
    }
    return false;
}

const std::array<std::string_view, 37>& regionClassNames() {
    static const std::array<std::string_view, 37> names = {
        "UNICEF Program Region 1", "UNICEF Program Region 2", "UNICEF Program Region 3",
        "UNICEF Program Region 4", "UNICEF Program Region 5", "UNICEF Program Region 6",
        "WHO Region 1",
        "WB Region 1", "WB Region 2", "WB Region 3", "WB Region 4", "WB Region 5",
        "UNPD Region 1", "UNPD Region 2", "UNPD Region 3", "UNPD Region 4", "UNPD Region 5",
        "AU Region 1", "AU Region 2",
        "USAID country",
        "M49 Region 1", "M49 Region 2", "M49 Region 3",
        "SDG Simple Region 1", "SDG Simple Region 2", "SDG Simple Region 3", "SDG Simple Region 4",
        "SDG Simple Region 5",
        "SDG Region 1", "SDG Region 2", "SDG Region 3", "SDG Region 4", "SDG Region 5", "SDG Region 6",
        "SDG Region 7",
        "UNICEF Report Region 1", "UNICEF Report Region 2"};
    return names;
}

}  // namespace kestrum
