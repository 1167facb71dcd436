#include "RunSettings.h"

namespace kestrum {

void RunSettings::prepareControlSet() {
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
    fileFromCMDline = false;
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
    canSave = false;
}

}  // namespace kestrum
