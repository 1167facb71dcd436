// file and sheet names of saved results, and the names of the life-table families the sheets
// and the window show. file names are built from the settings alone; labels from the data are
// made safe for a file name and cut to a length every common file system takes.
#include "OutputNames.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "TextCodec.h"
#include "core/Text.h"

namespace kestrum::output {

namespace {

/// Longest part a label from the data adds to a file name, in bytes. Two such parts (survey
/// label, factor), the sheet name, the analysis tags, the extension, and what a save adds (a
/// CSV file's sheet name, the " SB" of the still-birth workbook) stay within the 255 bytes of a
/// file name that every common file system takes.
constexpr std::size_t kMaxLabelPart = 80;

/// A part of a file name cut to kMaxLabelPart bytes at a character boundary.
std::string labelPart(std::string part) {
    if (part.size() <= kMaxLabelPart) return part;
    std::size_t end = kMaxLabelPart;
    while (end > 0 && (static_cast<unsigned char>(part[end]) & 0xC0) == 0x80) --end;
    part.resize(end);
    return part;
}

}  // namespace

std::string outputSheetName(int kind, const std::string& givenName, const RunSettings& cs) {
    std::string name;
    switch (kind) {
        case 1: name = givenName.empty() ? "Presentation" : givenName; break;
        case 2: name = "CME"; break;
        case 3: name = "Raw"; break;
        case 4: return "CEBCS_Table";
        case 5: name = "Optimal"; break;
        case 7: name = "Lagrange5q0"; break;
        default: break;
    }
    switch (cs.calculationType) {
        case SimpleCalculation: name += "_Simple"; break;
        case RatioCalculation: name += "_Ratio"; break;
        case WealthCalculation: name += "_Inequity"; break;
    }
    switch (cs.analysisToDo) {
        case FBH: name += cs.periodsBeforeSurvey ? "FBH_TSS" : "FBH_CY"; break;
        case AOW: name += "_S_AOW"; break;
        case TSFB: name += "_S_TSFB"; break;
    }
    return name;
}

std::string outputFolder(const RunSettings& cs) {
    namespace fs = std::filesystem;
    // Between opens the data file's name has moved to repfilename.
    const std::string& data = cs.currentfileName.empty() ? cs.repfilename : cs.currentfileName;
    const fs::path chosen = !cs.saveFolder.empty() ? fs::path(cs.saveFolder) : fs::path(data).parent_path();
    std::error_code ec;
    fs::path folder = chosen.empty() ? fs::current_path(ec) : fs::absolute(chosen, ec);
    if (ec) folder = chosen;
    std::string name = folder.lexically_normal().string();
    if (!name.empty() && name.back() != '/' && name.back() != '\\') name += '/';
    return name;
}

std::string outputFileName(const std::string& givenName, const RunSettings& cs, bool multiple, int kind,
                           const std::string& extension) {
    std::string factor;
    if (cs.subGroupVarName.empty())
        factor = "NoFactor";
    else if (toUpperInLocale(cs.subGroupVarName) == toUpperInLocale(cs.subGroupVarLabel) || cs.subGroupVarName.size() > 6)
        factor = labelPart(text::safeFileNamePart(cs.subGroupVarName));
    else
        factor = labelPart(text::safeFileNamePart(cs.subGroupVarName) + text::safeFileNamePart(cs.subGroupVarLabel));
    if (!givenName.empty()) return givenName;

    std::string name = outputFolder(cs);
    name += labelPart(text::safeFileNamePart(trimSpacesAndTabs(cs.currentSurveyLabel)));
    name += multiple ? "_Multiple" : outputSheetName(kind, "", cs);
    switch (cs.analysisToDo) {
        case FBH:
            if (cs.directEstimationType == DhsEstimation) name += " FBH DHS";
            if (cs.directEstimationType == TfdeEstimation) name += " FBH TfDE";
            name += cs.periodsBeforeSurvey ? " YBS" : " CY";
            break;
        case AOW: name += " AOW"; break;
        case TSFB: name += " TSFB"; break;
    }
    return name + " " + factor + "." + extension;
}

std::string numberedFileName(const std::string& name, int number) {
    if (number < 2) return name;
    const std::size_t slash = name.find_last_of("/\\");
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = name.find_last_of('.');
    // A leading dot names the file, it starts no extension.
    if (dot == std::string::npos || dot <= start) dot = name.size();
    return name.substr(0, dot) + " (" + std::to_string(number) + ")" + name.substr(dot);
}

const std::string& familyName(int family) {
    static const std::string names[9] = {"UN Latin American", "UN Chile",  "UN South Asian", "UN Far East", "UN General",
                                         "C-D North",         "C-D South", "C-D East",       "C-D West"};
    return names[static_cast<std::size_t>(std::clamp(family, 0, 8))];
}

}  // namespace kestrum::output
