// The label file beside a CSV or Excel file and the factor's value list built from it. Our own
// small reader of initialization files: the Windows routines the format comes from compare
// names without regard to case and know no escapes, which general INI libraries get wrong.
#include "LabelFile.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "core/Text.h"
#include "CasePipeline.h"
#include "InputText.h"

namespace kestrum::input {

// Turns the label file's text into lookups and uses them to fill the factor's value list in the
// run settings. After a data pass, getSetCSVValueLabels sets the number of values and sizes the
// list, then calls readLblFile, which relies on both. That finds the file through labelFileName,
// parses it into a map of sections and asks it for one label per value. Names are trimmed and
// lowercased both when stored and when looked up, so the two sides must stay alike.
IniFile IniFile::parse(std::string_view text) {
    IniFile ini;
    std::map<std::string, std::string>* current = nullptr;
    bool currentIsRepeat = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string line = trimSpacesAndTabs(text.substr(pos, end - pos));
        // Steps over one line-end character only: a CR LF leaves an empty line between the two,
        // which the next round skips.
        pos = end + 1;
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // The name starts at index 1, so close - 1 is its length: "[ab]" has close 3 and gives
            // 2 characters. Without a "]" the rest of the line is the name.
            const std::string name = toLowerAscii(trimSpacesAndTabs(line.substr(1, close == std::string_view::npos ? line.npos : close - 1)));
            auto [it, inserted] = ini.sections_.try_emplace(name);
            current = &it->second;
            // A repeated section is skipped whole, not merged: even keys the first one lacks are
            // ignored.
            currentIsRepeat = !inserted;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (current == nullptr || currentIsRepeat || eq == std::string_view::npos) continue;
        std::string value = trimSpacesAndTabs(line.substr(eq + 1));
        // Blanks inside the quotes survive, as trimming came before. The size check keeps a lone
        // quote character from counting as a pair.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        current->try_emplace(toLowerAscii(trimSpacesAndTabs(line.substr(0, eq))), std::move(value));
    }
    return ini;
}

// A key written with nothing after "=" gives an empty string, not nullopt, so a caller's value_or
// default does not replace it.
std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
    const auto s = sections_.find(toLowerAscii(trimSpacesAndTabs(section)));
    if (s == sections_.end()) return std::nullopt;
    const auto k = s->second.find(toLowerAscii(trimSpacesAndTabs(key)));
    if (k == s->second.end()) return std::nullopt;
    return k->second;
}

std::string labelFileName(const std::string& dataFile) {
    namespace fs = std::filesystem;
    fs::path wanted = fs::path(dataFile).replace_extension(".lbl");
    std::error_code ec;
    if (fs::is_regular_file(wanted, ec)) return wanted.string();
    // A bare file name has no parent path, and the scan needs a folder to open.
    const fs::path dir = wanted.has_parent_path() ? wanted.parent_path() : fs::path(".");
    const std::string name = toLowerAscii(wanted.filename().string());
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (toLowerAscii(it->path().filename().string()) == name && it->is_regular_file(ec)) return it->path().string();
    }
    // Nothing matched: the expected name is returned all the same, so the caller has to test that
    // the file exists.
    return wanted.string();
}

bool readLblFile(RunSettings& cs, const std::string& sectionName) {
    if (cs.currentfileName.empty()) return false;
    const std::string path = labelFileName(cs.currentfileName);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    const IniFile ini = IniFile::parse(toUtf8Text(loadFileBytes(path)));
    // Without a label the factor's name is its label: a placeholder would become data.
    cs.subGroupVarLabel = ini.value(sectionName, "Label").value_or(sectionName);
    // The list must already hold maxValueLabels entries, or at() throws. Entry 0 takes key "1" and
    // value 1.
    for (int i = 0; i < cs.maxValueLabels; ++i) {
        ValueListEntry& entry = cs.thisValueList.at(static_cast<std::size_t>(i));
        entry.valueString = std::to_string(i + 1);
        entry.value = i + 1;
        entry.valueLabel = ini.value(sectionName, entry.valueString).value_or(entry.valueString);
        entry.missingVal = false;
    }
    return true;
}

void getSetCSVValueLabels(RunSettings& cset, const CasePipeline& pipeline, const std::string& factorVariableName) {
    if (!cset.hasFactor() || pipeline.diagnostics().decimalWealth) {
        cset.maxValueLabels = 0;
        return;
    }
    // A few codes past the groups are damaged values, messages of their cases; a factor with
    // no code inside them was never a grouping.
    const auto [smallestBeyond, largestBeyond] = pipeline.codesBeyondGroups();
    // One accepted code is enough to go on: codes 1, 2 and some beyond the groups give a list of
    // two values.
    if (pipeline.largestFactor() < 1 && largestBeyond > 0)
        throw FactorRefused(cset.currentfileName,
                            "the factor " + factorVariableName + " has the values " + std::to_string(smallestBeyond) +
                                " to " + std::to_string(largestBeyond) + "; a grouping factor has codes 1 to " +
                                std::to_string(MaxFactorValues) +
                                " at most, and a factor is a wealth score only when it has decimals or negative values");
    const int n = std::max(pipeline.largestFactor(), 0);
    cset.maxValueLabels = n;
    cset.thisValueList.resize(static_cast<std::size_t>(n));
    if (n == 0) return;
    const std::string& section = cset.subGroupVarName.empty() ? factorVariableName : cset.subGroupVarName;
    // Without a label file the loop below labels each value with its number, and subGroupVarLabel
    // keeps what it had.
    if (readLblFile(cset, section)) return;
    for (int i = 0; i < n; ++i) {
        ValueListEntry& entry = cset.thisValueList[static_cast<std::size_t>(i)];
        entry.valueString = std::to_string(i + 1);
        entry.value = i + 1;
        entry.valueLabel = entry.valueString;
        entry.missingVal = false;
    }
}

}  // namespace kestrum::input
