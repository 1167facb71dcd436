// The survey file in hand (CurrentFile): its path and kind, where it came from, how it is
// labelled (survey, country, year), how it was read (separator, system-missing value), and what
// the run of it has produced so far. The workflow and the readers fill it. No Qt, no I/O.
#pragma once

#include <cstdint>
#include <string>

namespace kestrum {

enum InputFileKind : std::uint8_t { ExcelInput, CsvInput, SpssInput, AnyInput };

/// The file being read or run, and the run's state. Everything starts at zero;
/// RunSettings::prepareControlSet gives the start values.
struct CurrentFile {
    std::string currentfileName;
    /// The file of the last read, which the outputs are named after.
    std::string repfilename;
    bool comesFromRecent = false;
    std::string dataFolder;
    char16_t separator = 0;
    bool fileFromCMDline = false;
    InputFileKind defaultDataType = ExcelInput;
    bool tooManyStillBirthErrors = false;
    std::string currentSurveyLabel;
    std::string currentSurveyLabelBare;
    bool runAtOpen = false;
    std::string currentCountry;
    std::string curCountryCode;
    int isoType = 0;
    std::string surveyType;
    bool hasIndirectResults = false;
    double spssSystemMissingVal = 0;
    bool canSave = false;

    /// Input kind from the extension of currentfileName; throws std::invalid_argument with
    /// "Invalid characters in file name" for a path a file name may not hold.
    InputFileKind filetypeRead() const;
};

}  // namespace kestrum
