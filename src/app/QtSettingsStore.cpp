// The settings store on QSettings: every stored setting, "Period", the recent-file list and
// "LatestFileSaved".
#include "QtSettingsStore.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "core/Text.h"

namespace kestrum::app {

namespace {

QSettings programSettings() {
    // The INI format on every platform keeps the file readable and the tests simple.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, "Kestrum", "Kestrum");
}

std::optional<int> parseInt(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// The INI file keeps no kinds: every value comes back as text, so a kind is "the text parses".
// A value that parses but lies outside what the program can use keeps the default and leaves
// one note for the log: the settings dialog never writes such a value, but a hand-edited or
// damaged file can hold one, and a group count of -1 or a loess degree of 1000 would reach the
// estimators as a size.
class StoredValues {
public:
    StoredValues(const QSettings& s, std::vector<std::string>& notes) : s_(s), notes_(notes) {}

    std::optional<std::string> text(const char* name) const {
        const QVariant v = s_.value(name);
        if (!v.isValid()) return std::nullopt;
        // An unquoted text with commas comes back from the INI file as a list.
        if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(",").toStdString();
        if (!v.canConvert<QString>()) return std::nullopt;
        return v.toString().toStdString();
    }
    std::optional<int> integer(const char* name) const {
        const auto t = text(name);
        return t ? parseInt(trimWhitespace(*t)) : std::nullopt;
    }

    void boolean(const char* name, bool& field) const {
        const auto t = text(name);
        if (!t) return;
        const std::string v = trimWhitespace(*t);
        if (const auto n = parseInt(v)) field = *n != 0;
        else if (v == "true") field = true;
        else if (v == "false") field = false;
    }
    /// A whole number in lowest..highest, the range the settings dialog accepts.
    void number(const char* name, int& field, int lowest, int highest) const {
        const auto n = integer(name);
        if (!n) return;
        if (*n >= lowest && *n <= highest) field = *n;
        else outOfRange(name, *n, std::to_string(lowest) + ".." + std::to_string(highest), std::to_string(field));
    }
    // A member outside the enumeration would reach switches that do not expect it.
    template <typename E>
    void member(const char* name, E& field, int last) const {
        const auto n = integer(name);
        if (!n) return;
        if (*n >= 0 && *n <= last) field = static_cast<E>(*n);
        else outOfRange(name, *n, "0.." + std::to_string(last), std::to_string(static_cast<int>(field)));
    }
    void string(const char* name, std::string& field) const { field = text(name).value_or(""); }

    void outOfRange(const char* name, int value, const std::string& range, const std::string& taken) const {
        notes_.push_back(std::string("Stored setting \"") + name + "\" = " + std::to_string(value) + " is outside " +
                         range + ": " + taken + " is used");
    }

private:
    const QSettings& s_;
    std::vector<std::string>& notes_;
};

constexpr const char* kIdentityRecode = "123456789A";

void readWealthRecode(const StoredValues& stored, controlset& cs) {
    cs.RecodeWealth = WealthRecodeFromText(stored.text("WealthConversion").value_or(""));
    cs.WealthLabels = WealthLabelsFromText(stored.text("WealthLabels").value_or(""));
}

void flushOrThrow(QSettings& settings, const char* what) {
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error(std::string("Could not store ") + what + " in " + settings.fileName().toStdString());
}

}  // namespace

std::string PeriodsText(const tPeriods& periods) {
    std::string out;
    for (int m : periods.members()) {
        if (!out.empty()) out += ' ';
        out += std::to_string(m);
    }
    return out;
}

tPeriods PeriodsFromText(const std::string& text) {
    tPeriods out;
    if (text.empty()) return out;
    std::size_t start = 0;
    while (true) {
        const std::size_t blank = text.find(' ', start);
        const std::string piece = text.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
        const int n = parseInt(piece).value_or(0);
        out.include(static_cast<std::uint8_t>(static_cast<unsigned>(n) & 0xFFu));
        if (blank == std::string::npos) break;
        start = blank + 1;
    }
    return out;
}

std::string WealthRecodeText(const std::array<std::int16_t, 10>& recode) {
    // One character per group: a value the text cannot hold in one character would shift every
    // later group, so such a recode is stored as the identity the reader would fall back to.
    std::string out;
    for (std::int16_t v : recode) {
        if (v < 0 || v > 10) return kIdentityRecode;
        out += v == 10 ? 'A' : static_cast<char>('0' + v);
    }
    return out;
}

std::array<std::int16_t, 10> WealthRecodeFromText(const std::string& text) {
    const auto valid = [](char c) { return (c >= '0' && c <= '9') || c == 'A'; };
    const std::string use =
        text.size() >= 10 && std::all_of(text.begin(), text.begin() + 10, valid) ? text.substr(0, 10) : kIdentityRecode;
    std::array<std::int16_t, 10> out{};
    for (std::size_t k = 0; k < 10; ++k) out[k] = static_cast<std::int16_t>(use[k] == 'A' ? 10 : use[k] - '0');
    return out;
}

std::string WealthLabelsText(const std::array<std::string, 10>& labels) {
    std::string out;
    for (const std::string& label : labels) {
        // A backslash ends a label: one inside it would move every later label.
        std::string safe = label;
        std::replace(safe.begin(), safe.end(), '\\', '/');
        out += safe + '\\';
    }
    return out;
}

std::array<std::string, 10> WealthLabelsFromText(const std::string& text) {
    std::array<std::string, 10> out;
    std::size_t k = 0;
    for (char c : text) {
        if (k >= 10) break;
        if (c == '\\') ++k;
        else out[k] += c;
    }
    return out;
}

std::string CommaText(const std::vector<std::string>& entries) {
    std::string out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) out += ',';
        const std::string& e = entries[i];
        if (!e.empty() && e.find_first_of(" ,\"") == std::string::npos) {
            out += e;
            continue;
        }
        out += '"';
        for (char c : e) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

std::vector<std::string> FromCommaText(const std::string& text) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    std::size_t i = 0;
    while (true) {
        std::string entry;
        if (i < text.size() && text[i] == '"') {
            ++i;
            while (i < text.size()) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        entry += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                entry += text[i++];
            }
            // Anything between the closing quote and the next comma belongs to the entry.
            while (i < text.size() && text[i] != ',') entry += text[i++];
        } else {
            while (i < text.size() && text[i] != ',') entry += text[i++];
        }
        out.push_back(entry);
        if (i >= text.size()) break;
        ++i;  // the comma
    }
    return out;
}

void AddRecentFile(std::vector<std::string>& list, const std::string& name, std::size_t largest) {
    const QString wanted = QString::fromStdString(name);
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::string& e) {
                                  return QString::fromStdString(e).compare(wanted, Qt::CaseInsensitive) == 0;
                              }),
               list.end());
    list.insert(list.begin(), name);
    // One entry at a time: a longer stored list shrinks by one per addition.
    if (list.size() > largest) list.pop_back();
}

void ApplyStoredDefaults(controlset& cs) {
    // What a first start reads when nothing is stored yet; the analysis depends on several of them
    // (the longest optimal period, the number of wealth groups, the error limits).
    cs.bOptimal = false;
    cs.bFullBirthTab = true;
    cs.bLogMeasures = false;
    cs.bLogitMeasures = false;
    cs.scaling = sReal;
    cs.bPresorted = false;
    cs.SaveFolder.clear();
    cs.DataFolder.clear();
    cs.bOnlyOptToCME = false;
    cs.includeFirstYear = false;
    cs.bDeleteBad = true;
    cs.bIncludeSROpt = true;
    cs.DefaultDataType = ifSPSS;
    cs.bRecodeWealth = false;
    cs.b0weight = false;
    cs.bUseWomen = false;
    cs.numCreatedWealthGroups = 5;
    cs.exportAllFamilies = true;
    cs.ExportAverage = true;
    cs.MaxErrors = 20;
    cs.MaxWarnings = 50;
    cs.MaxDisplayedinLog = 10;
    cs.NeonatalType = neoCohort;
    cs.bNeonatalSpan = true;
    cs.bMultisheet = true;
    cs.RunAtOpen = false;
    cs.StratifiedVariance = true;
    cs.LastYearDHS = false;
    cs.ExportIMRIndirect = true;
    cs.DefaultPeriod = 5;
    cs.SurveyType.clear();
    cs.Periods = tPeriods{5};
    cs.bOutputFivePlus = false;
    cs.bWealthOnly5q0 = false;
    cs.PrintFormats = {};
    cs.ISOType = 0;
    cs.LTMatchType = 0;
    cs.DirectEstimationType = etDHS;
    cs.bProduceSB = false;
    cs.ReportSB = etSBNone;
    cs.LagrangeMatch = tMatch1q0;
    cs.LagrangeWeight = tNoneW;
    cs.qcInterval = 5;
    cs.bMaxIMRAutomatic = true;
    cs.MaxIMR = 150;
    cs.bShowDHS = false;
    cs.bShowHMD = true;
    cs.bShowOtherSurvey = true;
    cs.bMarkRegion = false;
    cs.bQGUseTitles = true;
    cs.RegionType = WBRegion1;
    cs.RegionTypeName = std::string(RegionClassNames()[WBRegion1]);
    cs.bDDUsePercent = true;
    cs.bQGUseWeights = false;
    cs.bDDLimitMonth = true;
    cs.bDDLimit24Months = true;
    cs.BarLine = tgBar;
    cs.SRPlotAxis = tgReal;
    cs.bInvertPeriods = true;
    cs.bMakeExcelGraphsInPresentation = true;
    cs.qcSRAverage = true;
    cs.qcSRRunmean = 0;
    cs.qcSRLoess = true;
    cs.qcSRLoessAlpha = 1.75;
    cs.qcSRLoessDegree = 2;
}

void ApplyWindowDisplayDefaults(controlset& cs) {
    cs.bFullBirthTab = true;
    cs.Periods = tPeriods{5};
    cs.StratifiedVariance = true;
    cs.LastYearDHS = true;
    cs.MaxDisplayedinLog = 20;
    cs.PrintFormats = {};
    for (tOutputFormats f : {prCMEINFO, prRaw, prDocumentation}) cs.PrintFormats.include(f);
    cs.DefaultSaveType = ofXLSX;
}

void QtSettingsStore::LoadSettings(controlset& cs) {
    // The first-start values are the fallback of every read: a value that is missing or cannot
    // be read leaves them, a stored one replaces them.
    ApplyStoredDefaults(cs);
    ApplyWindowDisplayDefaults(cs);
    const QSettings settings = programSettings();
    loadNotes_.clear();
    const StoredValues stored(settings, loadNotes_);

    stored.boolean("ProduceOptimal", cs.bOptimal);
    stored.boolean("FullBirth", cs.bFullBirthTab);
    stored.boolean("LogTransform", cs.bLogMeasures);
    stored.boolean("LogitTransform", cs.bLogitMeasures);
    cs.scaling = !cs.bLogMeasures ? sReal : cs.bLogitMeasures ? sLogit : sLog;
    stored.boolean("Presorted", cs.bPresorted);
    stored.string("OutputRegistry", cs.SaveFolder);
    stored.string("DataRegistry", cs.DataFolder);
    stored.boolean("OnlyOptCME", cs.bOnlyOptToCME);
    stored.boolean("IncludeFirstYear", cs.includeFirstYear);
    stored.boolean("DeleteMissing", cs.bDeleteBad);
    stored.boolean("IncludeSR", cs.bIncludeSROpt);
    stored.member("DefaultInputType", cs.DefaultDataType, ifAll);
    stored.boolean("CollapseWealth", cs.bRecodeWealth);
    if (cs.bRecodeWealth) readWealthRecode(stored, cs);
    stored.boolean("Women0Weight", cs.b0weight);
    stored.boolean("UseWomanWeight", cs.bUseWomen);
    stored.number("WealthGroups", cs.numCreatedWealthGroups, 2, 10);
    stored.boolean("SaveAllFamilies", cs.exportAllFamilies);
    stored.boolean("SaveAverage", cs.ExportAverage);
    stored.number("MaxMissing", cs.MaxErrors, 0, 2000);
    stored.number("MaxNumWarnings", cs.MaxWarnings, 0, 2000);
    stored.number("MaxNumDisplayed", cs.MaxDisplayedinLog, 0, 2000);
    stored.member("NeonatalType", cs.NeonatalType, neoDHS);
    stored.boolean("NeonatalSpan", cs.bNeonatalSpan);
    stored.boolean("SaveOnlyOneFile", cs.bMultisheet);
    stored.boolean("RunAtOpen", cs.RunAtOpen);
    stored.boolean("StratifiedVariance", cs.StratifiedVariance);
    stored.boolean("PeriodTypeYearsFromSurvey", cs.LastYearDHS);
    stored.boolean("ExportIMRIndirect", cs.ExportIMRIndirect);
    stored.number("DefaultPeriod", cs.DefaultPeriod, 2, 10);
    cs.SurveyType = trimWhitespace(stored.text("SurveyType").value_or(""));
    if (const auto period = stored.text("Period")) {
        cs.Periods = PeriodsFromText(*period);
        if (cs.Periods.empty()) cs.Periods = tPeriods{5};
    }
    stored.boolean("OutPutFivePlus", cs.bOutputFivePlus);
    stored.boolean("OutPutAllWealth", cs.bWealthOnly5q0);
    if (const auto mask = stored.integer("Outformats")) {
        // Brought into range rather than dropped: every bit of 0..255 is an output kind.
        const int bits = std::clamp(*mask, 0, 255);
        if (bits != *mask) stored.outOfRange("Outformats", *mask, "0..255", std::to_string(bits));
        cs.PrintFormats.bits = static_cast<std::uint8_t>(bits);
    }
    stored.number("ISOType", cs.ISOType, 0, 2);
    stored.number("LifeTableMatch", cs.LTMatchType, 0, 2);
    stored.member("DirectCalculation", cs.DirectEstimationType, etRHS);
    stored.boolean("StillBirthIfThere", cs.bProduceSB);
    stored.member("SBOutputtype", cs.ReportSB, ReportOnlySBSummary);
    stored.member("LagrangeMatch", cs.LagrangeMatch, tMatch5q0);
    stored.member("LagrangeWeight", cs.LagrangeWeight, tSEW);
    if (const auto interval = stored.integer("QualityInterval")) {
        if (IsIntervalLength(*interval)) cs.qcInterval = static_cast<std::uint8_t>(*interval);
        else stored.outOfRange("QualityInterval", *interval, "1, 2, 3, 4, 5 or 10", std::to_string(cs.qcInterval));
    }
    stored.boolean("AutoMaxIMR", cs.bMaxIMRAutomatic);
    stored.number("MaxIMR", cs.MaxIMR, 50, 500);
    stored.boolean("ShowDHS", cs.bShowDHS);
    stored.boolean("ShowHMD", cs.bShowHMD);
    stored.boolean("ShowOtherSurvey", cs.bShowOtherSurvey);
    stored.boolean("MarkRegion", cs.bMarkRegion);
    stored.boolean("UseTitlesOnCharts", cs.bQGUseTitles);
    stored.member("RegionClass", cs.RegionType, UNICEFReportRegion2);
    cs.RegionTypeName = std::string(RegionClassNames()[cs.RegionType]);
    stored.boolean("DDUsePercent", cs.bDDUsePercent);
    stored.boolean("QGUseWeights", cs.bQGUseWeights);
    stored.boolean("DDLimitMonth", cs.bDDLimitMonth);
    stored.boolean("DDLimit24Months", cs.bDDLimit24Months);
    stored.member("BarLine", cs.BarLine, tgLine);
    stored.member("SRPlotAxis", cs.SRPlotAxis, tgLog);
    stored.boolean("InvertPeriods", cs.bInvertPeriods);
    stored.boolean("MakeGraphsInPresentation", cs.bMakeExcelGraphsInPresentation);
    stored.boolean("SRAverage", cs.qcSRAverage);
    stored.number("SRRunmean", cs.qcSRRunmean, 0, 20);
    stored.boolean("SRLoess", cs.qcSRLoess);
    int alpha = static_cast<int>(std::lround(cs.qcSRLoessAlpha * 100.0));  // hundredths, as stored
    stored.number("SRLoessAlpha", alpha, 10, 400);
    cs.qcSRLoessAlpha = alpha / 100.0;
    stored.number("SRLoessDegree", cs.qcSRLoessDegree, 0, 3);
}

void QtSettingsStore::SaveSettings(const controlset& given) {
    const controlset cs = given;
    QSettings s = programSettings();
    const auto flag = [&](const char* name, bool v) { s.setValue(name, v ? 1 : 0); };
    const auto number = [&](const char* name, int v) { s.setValue(name, v); };
    const auto text = [&](const char* name, const std::string& v) { s.setValue(name, QString::fromStdString(v)); };

    flag("OutPutAllWealth", cs.bWealthOnly5q0);
    flag("OutPutFivePlus", cs.bOutputFivePlus);
    number("DefaultInputType", cs.DefaultDataType);
    text("SurveyType", trimWhitespace(cs.SurveyType));
    number("DefaultPeriod", cs.DefaultPeriod);
    flag("RunAtOpen", cs.RunAtOpen);
    flag("ProduceOptimal", cs.bOptimal);
    flag("OnlyOptCME", cs.bOnlyOptToCME);
    flag("IncludeFirstYear", cs.includeFirstYear);
    flag("DeleteMissing", cs.bDeleteBad);
    number("MaxNumErrors", cs.MaxErrors);
    number("MaxNumWarnings", cs.MaxWarnings);
    number("MaxNumDisplayed", cs.MaxDisplayedinLog);
    flag("IncludeSR", cs.bIncludeSROpt);
    flag("FullBirth", cs.bFullBirthTab);
    flag("SaveAllFamilies", cs.exportAllFamilies);
    flag("SaveOnlyOneFile", cs.bMultisheet);
    number("NeonatalType", cs.NeonatalType);
    flag("NeonatalSpan", cs.bNeonatalSpan);
    flag("SaveAverage", cs.ExportAverage);
    flag("Women0Weight", cs.b0weight);
    flag("UseWomanWeight", cs.bUseWomen);
    flag("LogTransform", cs.bLogMeasures);
    flag("LogitTransform", cs.bLogitMeasures);
    flag("ExportIMRIndirect", cs.ExportIMRIndirect);
    flag("StratifiedVariance", cs.StratifiedVariance);
    number("Outformats", cs.PrintFormats.bits);
    number("LifeTableMatch", cs.LTMatchType);
    number("DirectCalculation", cs.DirectEstimationType);
    flag("Presorted", cs.bPresorted);
    number("ISOType", cs.ISOType);
    number("MaxMissing", cs.MaxErrors);
    number("WealthGroups", cs.numCreatedWealthGroups);
    flag("CollapseWealth", cs.bRecodeWealth);
    flag("PeriodTypeYearsFromSurvey", cs.LastYearDHS);
    text("WealthConversion", WealthRecodeText(cs.RecodeWealth));
    text("WealthLabels", WealthLabelsText(cs.WealthLabels));
    text("RecentFiles", CommaText(recentFiles_));
    flag("StillBirthIfThere", cs.bProduceSB);
    number("SBOutputtype", cs.ReportSB);
    number("LagrangeMatch", cs.LagrangeMatch);
    number("LagrangeWeight", cs.LagrangeWeight);
    number("QualityInterval", cs.qcInterval);
    flag("AutoMaxIMR", cs.bMaxIMRAutomatic);
    number("MaxIMR", cs.MaxIMR);
    flag("ShowDHS", cs.bShowDHS);
    flag("ShowHMD", cs.bShowHMD);
    flag("ShowOtherSurvey", cs.bShowOtherSurvey);
    flag("MarkRegion", cs.bMarkRegion);
    flag("ShowIGME", cs.bShowIgme);
    number("RegionClass", cs.RegionType);
    flag("DDUsePercent", cs.bDDUsePercent);
    flag("QGUseWeights", cs.bQGUseWeights);
    flag("DDLimitMonth", cs.bDDLimitMonth);
    flag("DDLimit24Months", cs.bDDLimit24Months);
    number("BarLine", cs.BarLine);
    number("SRPlotAxis", cs.SRPlotAxis);
    flag("UseTitlesOnCharts", cs.bQGUseTitles);
    flag("InvertPeriods", cs.bInvertPeriods);
    flag("MakeGraphsInPresentation", cs.bMakeExcelGraphsInPresentation);
    flag("SRAverage", cs.qcSRAverage);
    number("SRRunmean", cs.qcSRRunmean);
    flag("SRLoess", cs.qcSRLoess);
    // Rounded, not truncated: 0.29 * 100 lies just below 29 and would come back as 0.28.
    const double alpha = std::round(cs.qcSRLoessAlpha * 100.0);
    number("SRLoessAlpha", std::isfinite(alpha) ? static_cast<int>(std::clamp(alpha, -2147483648.0, 2147483647.0)) : 175);
    number("SRLoessDegree", cs.qcSRLoessDegree);
    flushOrThrow(s, "the settings");
}

void QtSettingsStore::WritePeriods(const tPeriods& periods) {
    QSettings settings = programSettings();
    settings.setValue("Period", QString::fromStdString(PeriodsText(periods)));
    flushOrThrow(settings, "Period");
}

void QtSettingsStore::WriteLatestFileSaved(const std::string& name) {
    QSettings settings = programSettings();
    settings.setValue("LatestFileSaved", QString::fromStdString(name));
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error("Could not store LatestFileSaved in " + settings.fileName().toStdString());
}

const std::vector<std::string>& QtSettingsStore::LoadRecentFiles() {
    const QSettings settings = programSettings();
    recentFiles_ = FromCommaText(StoredValues(settings, loadNotes_).text("RecentFiles").value_or(""));
    return recentFiles_;
}

namespace {

/// A value set by whoever installs the program, trimmed; empty when it is not set.
std::string installationValue(const char* name) {
    return programSettings().value(name).toString().trimmed().toStdString();
}

}  // namespace

std::string QtSettingsStore::UpdateControlFile() const { return installationValue("UpdateControlFile"); }
std::string QtSettingsStore::WebsiteAddress() const { return installationValue("WebsiteAddress"); }
std::string QtSettingsStore::SupportAddress() const { return installationValue("SupportAddress"); }

}  // namespace kestrum::app
