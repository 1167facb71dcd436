// The settings store on QSettings: every stored setting, "period", the recent-file list and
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
// A value that does not parse, or parses but lies outside what the program can use, keeps the
// default and leaves one note for the log: the settings dialog never writes such a value, but a
// hand-edited or damaged file can hold one, and a group count of -1 or a loess degree of 1000
// would reach the estimators as a size.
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
    /// The stored whole number; nothing when none is stored, or (with a note that `taken` is
    /// used) when the stored text is not one.
    std::optional<int> integer(const char* name, const std::string& taken) const {
        const auto t = text(name);
        if (!t) return std::nullopt;
        const auto n = parseInt(trimWhitespace(*t));
        if (!n) unreadable(name, *t, "a whole number", taken);
        return n;
    }

    void boolean(const char* name, bool& field) const {
        const auto t = text(name);
        if (!t) return;
        const std::string v = trimWhitespace(*t);
        if (const auto n = parseInt(v)) field = *n != 0;
        else if (v == "true") field = true;
        else if (v == "false") field = false;
        else unreadable(name, *t, "a whole number, true or false", field ? "1" : "0");
    }
    /// A whole number in lowest..highest, the range the settings dialog accepts.
    void number(const char* name, int& field, int lowest, int highest) const {
        const auto n = integer(name, std::to_string(field));
        if (!n) return;
        if (*n >= lowest && *n <= highest) field = *n;
        else outOfRange(name, *n, std::to_string(lowest) + ".." + std::to_string(highest), std::to_string(field));
    }
    // A member outside the enumeration would reach switches that do not expect it.
    template <typename E>
    void member(const char* name, E& field, int last) const {
        const auto n = integer(name, std::to_string(static_cast<int>(field)));
        if (!n) return;
        if (*n >= 0 && *n <= last) field = static_cast<E>(*n);
        else outOfRange(name, *n, "0.." + std::to_string(last), std::to_string(static_cast<int>(field)));
    }
    void string(const char* name, std::string& field) const { field = text(name).value_or(""); }

    void outOfRange(const char* name, int value, const std::string& range, const std::string& taken) const {
        notes_.push_back(std::string("Stored setting \"") + name + "\" = " + std::to_string(value) + " is outside " +
                         range + ": " + taken + " is used");
    }
    void unreadable(const char* name, const std::string& value, const std::string& kind, const std::string& taken) const {
        unusable(name, value, "is not " + kind, taken);
    }
    /// A stored value that reads but cannot be used, and why.
    void unusable(const char* name, const std::string& value, const std::string& why, const std::string& taken) const {
        notes_.push_back(std::string("Stored setting \"") + name + "\" = " + value + " " + why + ": " + taken +
                         " is used");
    }

private:
    const QSettings& s_;
    std::vector<std::string>& notes_;
};

constexpr const char* kIdentityRecode = "123456789A";

/// True for the text writePeriods writes: whole numbers, one blank between two (or no text).
bool isPeriodsText(const std::string& text) {
    if (text.empty()) return true;
    std::size_t start = 0;
    for (;;) {
        const std::size_t blank = text.find(' ', start);
        if (!parseInt(text.substr(start, blank == std::string::npos ? std::string::npos : blank - start))) return false;
        if (blank == std::string::npos) return true;
        start = blank + 1;
    }
}

bool isRecodeText(const std::string& text) {
    const auto valid = [](char c) { return (c >= '0' && c <= '9') || c == 'A'; };
    return text.size() >= 10 && std::all_of(text.begin(), text.begin() + 10, valid);
}

void readWealthRecode(const StoredValues& stored, RunSettings& cs) {
    const std::optional<std::string> recode = stored.text("WealthConversion");
    if (recode && !isRecodeText(*recode))
        stored.unreadable("WealthConversion", *recode, "ten recode characters 0 to 9 or A", kIdentityRecode);
    cs.recodeWealth = wealthRecodeFromText(recode.value_or(""));
    cs.wealthLabels = wealthLabelsFromText(stored.text("WealthLabels").value_or(""));
}

/// A recode that sends every one of the wealth groups to 0 leaves a score factor no group at
/// all, and the run then fails on an empty table; each group keeps its number instead.
void keepAWealthGroup(const StoredValues& stored, RunSettings& cs) {
    const int groups = std::clamp(cs.numCreatedWealthGroups, 1, 10);
    if (std::any_of(cs.recodeWealth.begin(), cs.recodeWealth.begin() + groups, [](std::int16_t v) { return v > 0; })) return;
    stored.unusable("WealthConversion", wealthRecodeText(cs.recodeWealth),
                    "leaves none of the " + std::to_string(groups) + " wealth groups", kIdentityRecode);
    cs.recodeWealth = wealthRecodeFromText(kIdentityRecode);
}

void flushOrThrow(QSettings& settings, const char* what) {
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error(std::string("Could not store ") + what + " in " + settings.fileName().toStdString());
}

}  // namespace

std::string periodsText(const PeriodSettings& periods) {
    std::string out;
    for (int m : periods.members()) {
        if (!out.empty()) out += ' ';
        out += std::to_string(m);
    }
    return out;
}

PeriodSettings periodsFromText(const std::string& text) {
    PeriodSettings out;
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

std::string wealthRecodeText(const std::array<std::int16_t, 10>& recode) {
    // One character per group: a value the text cannot hold in one character would shift every
    // later group, so such a recode is stored as the identity the reader would fall back to.
    std::string out;
    for (std::int16_t v : recode) {
        if (v < 0 || v > 10) return kIdentityRecode;
        out += v == 10 ? 'A' : static_cast<char>('0' + v);
    }
    return out;
}

std::array<std::int16_t, 10> wealthRecodeFromText(const std::string& text) {
    const std::string use = isRecodeText(text) ? text.substr(0, 10) : kIdentityRecode;
    std::array<std::int16_t, 10> out{};
    for (std::size_t k = 0; k < 10; ++k) out[k] = static_cast<std::int16_t>(use[k] == 'A' ? 10 : use[k] - '0');
    return out;
}

std::string wealthLabelsText(const std::array<std::string, 10>& labels) {
    std::string out;
    for (const std::string& label : labels) {
        // A backslash ends a label: one inside it would move every later label.
        std::string safe = label;
        std::replace(safe.begin(), safe.end(), '\\', '/');
        out += safe + '\\';
    }
    return out;
}

std::array<std::string, 10> wealthLabelsFromText(const std::string& text) {
    std::array<std::string, 10> out;
    std::size_t k = 0;
    for (char c : text) {
        if (k >= 10) break;
        if (c == '\\') ++k;
        else out[k] += c;
    }
    return out;
}

std::string commaText(const std::vector<std::string>& entries) {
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

std::vector<std::string> fromCommaText(const std::string& text) {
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

void addRecentFile(std::vector<std::string>& list, const std::string& name, std::size_t largest) {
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

void applyStoredDefaults(RunSettings& cs) {
    // What a first start reads when nothing is stored yet; the analysis depends on several of them
    // (the longest optimal period, the number of wealth groups, the error limits).
    cs.optimal = false;
    cs.fullBirthTab = true;
    cs.logMeasures = false;
    cs.logitMeasures = false;
    cs.scaling = RealScale;
    cs.presorted = false;
    cs.saveFolder.clear();
    cs.dataFolder.clear();
    cs.onlyOptToCME = false;
    cs.includeFirstYear = false;
    cs.deleteBad = true;
    cs.includeSROpt = true;
    cs.defaultDataType = SpssInput;
    cs.isWealthRecoded = false;
    cs.b0weight = false;
    cs.useWomen = false;
    cs.numCreatedWealthGroups = 5;
    cs.exportAllFamilies = true;
    cs.exportAverage = true;
    cs.maxErrors = 20;
    cs.maxWarnings = 50;
    cs.maxDisplayedinLog = 10;
    cs.neonatalType = CohortNeonatal;
    cs.neonatalSpan = true;
    cs.multisheet = true;
    cs.runAtOpen = false;
    cs.stratifiedVariance = true;
    cs.lastYearDHS = false;
    cs.exportIMRIndirect = true;
    cs.defaultPeriod = 5;
    cs.surveyType.clear();
    cs.periods = PeriodSettings{5};
    cs.outputFivePlus = false;
    cs.wealthOnly5q0 = false;
    cs.printFormats = {};
    cs.isoType = 0;
    cs.ltMatchType = 0;
    cs.directEstimationType = DhsEstimation;
    cs.produceSB = false;
    cs.reportSB = NoStillbirthReport;
    cs.lagrangeMatch = Match1q0;
    cs.lagrangeWeight = NoWeight;
    cs.qcInterval = 5;
    cs.maxIMRAutomatic = true;
    cs.maxIMR = 150;
    cs.showDHS = false;
    cs.showHMD = true;
    cs.showOtherSurvey = true;
    cs.markRegion = false;
    cs.showIgme = false;
    cs.bQGUseTitles = true;
    cs.regionType = WBRegion1;
    cs.regionTypeName = std::string(regionClassNames()[WBRegion1]);
    cs.bDDUsePercent = true;
    cs.bQGUseWeights = false;
    cs.bDDLimitMonth = true;
    cs.bDDLimit24Months = true;
    cs.barLine = BarChartLook;
    cs.srPlotAxis = RealAxis;
    cs.invertPeriods = true;
    cs.makeExcelGraphsInPresentation = true;
    cs.qcSRAverage = true;
    cs.qcSRRunmean = 0;
    cs.qcSRLoess = true;
    cs.qcSRLoessAlpha = 1.75;
    cs.qcSRLoessDegree = 2;
}

void applyWindowDisplayDefaults(RunSettings& cs) {
    cs.fullBirthTab = true;
    cs.periods = PeriodSettings{5};
    cs.stratifiedVariance = true;
    cs.lastYearDHS = true;
    cs.maxDisplayedinLog = 20;
    cs.printFormats = {};
    for (OutputFormat f : {DatabaseLayoutSheets, RawSheets, DocumentationSheets}) cs.printFormats.include(f);
    cs.defaultSaveType = XlsxOutput;
}

void QtSettingsStore::loadSettings(RunSettings& cs) {
    // The first-start values are the fallback of every read: a value that is missing or cannot
    // be read leaves them, a stored one replaces them.
    applyStoredDefaults(cs);
    applyWindowDisplayDefaults(cs);
    const QSettings settings = programSettings();
    loadNotes_.clear();
    const StoredValues stored(settings, loadNotes_);

    stored.boolean("ProduceOptimal", cs.optimal);
    stored.boolean("FullBirth", cs.fullBirthTab);
    stored.boolean("LogTransform", cs.logMeasures);
    stored.boolean("LogitTransform", cs.logitMeasures);
    cs.scaling = !cs.logMeasures ? RealScale : cs.logitMeasures ? LogitScale : LogScale;
    stored.boolean("Presorted", cs.presorted);
    stored.string("OutputRegistry", cs.saveFolder);
    stored.string("DataRegistry", cs.dataFolder);
    stored.boolean("OnlyOptCME", cs.onlyOptToCME);
    stored.boolean("IncludeFirstYear", cs.includeFirstYear);
    stored.boolean("DeleteMissing", cs.deleteBad);
    stored.boolean("IncludeSR", cs.includeSROpt);
    stored.member("DefaultInputType", cs.defaultDataType, AnyInput);
    stored.boolean("CollapseWealth", cs.isWealthRecoded);
    if (cs.isWealthRecoded) readWealthRecode(stored, cs);
    stored.boolean("Women0Weight", cs.b0weight);
    stored.boolean("UseWomanWeight", cs.useWomen);
    stored.number("WealthGroups", cs.numCreatedWealthGroups, 2, 10);
    if (cs.isWealthRecoded) keepAWealthGroup(stored, cs);
    stored.boolean("SaveAllFamilies", cs.exportAllFamilies);
    stored.boolean("SaveAverage", cs.exportAverage);
    stored.number("MaxMissing", cs.maxErrors, 0, 2000);
    stored.number("MaxNumWarnings", cs.maxWarnings, 0, 2000);
    stored.number("MaxNumDisplayed", cs.maxDisplayedinLog, 0, 2000);
    stored.member("NeonatalType", cs.neonatalType, DhsNeonatal);
    stored.boolean("NeonatalSpan", cs.neonatalSpan);
    stored.boolean("SaveOnlyOneFile", cs.multisheet);
    stored.boolean("RunAtOpen", cs.runAtOpen);
    stored.boolean("StratifiedVariance", cs.stratifiedVariance);
    stored.boolean("PeriodTypeYearsFromSurvey", cs.lastYearDHS);
    stored.boolean("ExportIMRIndirect", cs.exportIMRIndirect);
    stored.number("DefaultPeriod", cs.defaultPeriod, 2, 10);
    cs.surveyType = trimWhitespace(stored.text("SurveyType").value_or(""));
    if (const auto period = stored.text("Period")) {
        cs.periods = periodsFromText(*period);
        if (cs.periods.empty()) cs.periods = PeriodSettings{5};
        if (!isPeriodsText(*period)) stored.unreadable("Period", *period, "whole numbers each after one blank", periodsText(cs.periods));
    }
    stored.boolean("OutPutFivePlus", cs.outputFivePlus);
    stored.boolean("OutPutAllWealth", cs.wealthOnly5q0);
    if (const auto mask = stored.integer("Outformats", std::to_string(cs.printFormats.bits))) {
        // Brought into range rather than dropped: every bit of 0..255 is an output kind.
        const int bits = std::clamp(*mask, 0, 255);
        if (bits != *mask) stored.outOfRange("Outformats", *mask, "0..255", std::to_string(bits));
        cs.printFormats.bits = static_cast<std::uint8_t>(bits);
    }
    stored.number("ISOType", cs.isoType, 0, 2);
    stored.number("LifeTableMatch", cs.ltMatchType, 0, 2);
    stored.member("DirectCalculation", cs.directEstimationType, RhsEstimation);
    stored.boolean("StillBirthIfThere", cs.produceSB);
    stored.member("SBOutputtype", cs.reportSB, OnlyStillbirthReportSummary);
    stored.member("LagrangeMatch", cs.lagrangeMatch, Match5q0);
    stored.member("LagrangeWeight", cs.lagrangeWeight, SEWeight);
    if (const auto interval = stored.integer("QualityInterval", std::to_string(cs.qcInterval))) {
        if (isIntervalLength(*interval)) cs.qcInterval = static_cast<std::uint8_t>(*interval);
        else stored.outOfRange("QualityInterval", *interval, "1, 2, 3, 4, 5 or 10", std::to_string(cs.qcInterval));
    }
    stored.boolean("AutoMaxIMR", cs.maxIMRAutomatic);
    stored.number("MaxIMR", cs.maxIMR, 50, 500);
    stored.boolean("ShowDHS", cs.showDHS);
    stored.boolean("ShowHMD", cs.showHMD);
    stored.boolean("ShowOtherSurvey", cs.showOtherSurvey);
    stored.boolean("MarkRegion", cs.markRegion);
    stored.boolean("ShowIGME", cs.showIgme);
    stored.boolean("UseTitlesOnCharts", cs.bQGUseTitles);
    stored.member("RegionClass", cs.regionType, UNICEFReportRegion2);
    cs.regionTypeName = std::string(regionClassNames()[cs.regionType]);
    stored.boolean("DDUsePercent", cs.bDDUsePercent);
    stored.boolean("QGUseWeights", cs.bQGUseWeights);
    stored.boolean("DDLimitMonth", cs.bDDLimitMonth);
    stored.boolean("DDLimit24Months", cs.bDDLimit24Months);
    stored.member("BarLine", cs.barLine, LineChartLook);
    stored.member("SRPlotAxis", cs.srPlotAxis, LogAxis);
    stored.boolean("InvertPeriods", cs.invertPeriods);
    stored.boolean("MakeGraphsInPresentation", cs.makeExcelGraphsInPresentation);
    stored.boolean("SRAverage", cs.qcSRAverage);
    stored.number("SRRunmean", cs.qcSRRunmean, 0, 20);
    stored.boolean("SRLoess", cs.qcSRLoess);
    int alpha = static_cast<int>(std::lround(cs.qcSRLoessAlpha * 100.0));  // hundredths, as stored
    stored.number("SRLoessAlpha", alpha, 10, 400);
    cs.qcSRLoessAlpha = alpha / 100.0;
    stored.number("SRLoessDegree", cs.qcSRLoessDegree, 0, 3);
}

void QtSettingsStore::saveSettings(const RunSettings& given) {
    const RunSettings cs = given;
    QSettings s = programSettings();
    const auto flag = [&](const char* name, bool v) { s.setValue(name, v ? 1 : 0); };
    const auto number = [&](const char* name, int v) { s.setValue(name, v); };
    const auto text = [&](const char* name, const std::string& v) { s.setValue(name, QString::fromStdString(v)); };

    flag("OutPutAllWealth", cs.wealthOnly5q0);
    flag("OutPutFivePlus", cs.outputFivePlus);
    number("DefaultInputType", cs.defaultDataType);
    text("SurveyType", trimWhitespace(cs.surveyType));
    number("DefaultPeriod", cs.defaultPeriod);
    flag("RunAtOpen", cs.runAtOpen);
    flag("ProduceOptimal", cs.optimal);
    flag("OnlyOptCME", cs.onlyOptToCME);
    flag("IncludeFirstYear", cs.includeFirstYear);
    flag("DeleteMissing", cs.deleteBad);
    number("MaxNumErrors", cs.maxErrors);
    number("MaxNumWarnings", cs.maxWarnings);
    number("MaxNumDisplayed", cs.maxDisplayedinLog);
    flag("IncludeSR", cs.includeSROpt);
    flag("FullBirth", cs.fullBirthTab);
    flag("SaveAllFamilies", cs.exportAllFamilies);
    flag("SaveOnlyOneFile", cs.multisheet);
    number("NeonatalType", cs.neonatalType);
    flag("NeonatalSpan", cs.neonatalSpan);
    flag("SaveAverage", cs.exportAverage);
    flag("Women0Weight", cs.b0weight);
    flag("UseWomanWeight", cs.useWomen);
    flag("LogTransform", cs.logMeasures);
    flag("LogitTransform", cs.logitMeasures);
    flag("ExportIMRIndirect", cs.exportIMRIndirect);
    flag("StratifiedVariance", cs.stratifiedVariance);
    number("Outformats", cs.printFormats.bits);
    number("LifeTableMatch", cs.ltMatchType);
    number("DirectCalculation", cs.directEstimationType);
    flag("Presorted", cs.presorted);
    number("ISOType", cs.isoType);
    number("MaxMissing", cs.maxErrors);
    number("WealthGroups", cs.numCreatedWealthGroups);
    flag("CollapseWealth", cs.isWealthRecoded);
    flag("PeriodTypeYearsFromSurvey", cs.lastYearDHS);
    text("WealthConversion", wealthRecodeText(cs.recodeWealth));
    text("WealthLabels", wealthLabelsText(cs.wealthLabels));
    text("RecentFiles", commaText(recentFiles_));
    flag("StillBirthIfThere", cs.produceSB);
    number("SBOutputtype", cs.reportSB);
    number("LagrangeMatch", cs.lagrangeMatch);
    number("LagrangeWeight", cs.lagrangeWeight);
    number("QualityInterval", cs.qcInterval);
    flag("AutoMaxIMR", cs.maxIMRAutomatic);
    number("MaxIMR", cs.maxIMR);
    flag("ShowDHS", cs.showDHS);
    flag("ShowHMD", cs.showHMD);
    flag("ShowOtherSurvey", cs.showOtherSurvey);
    flag("MarkRegion", cs.markRegion);
    flag("ShowIGME", cs.showIgme);
    number("RegionClass", cs.regionType);
    flag("DDUsePercent", cs.bDDUsePercent);
    flag("QGUseWeights", cs.bQGUseWeights);
    flag("DDLimitMonth", cs.bDDLimitMonth);
    flag("DDLimit24Months", cs.bDDLimit24Months);
    number("BarLine", cs.barLine);
    number("SRPlotAxis", cs.srPlotAxis);
    flag("UseTitlesOnCharts", cs.bQGUseTitles);
    flag("InvertPeriods", cs.invertPeriods);
    flag("MakeGraphsInPresentation", cs.makeExcelGraphsInPresentation);
    flag("SRAverage", cs.qcSRAverage);
    number("SRRunmean", cs.qcSRRunmean);
    flag("SRLoess", cs.qcSRLoess);
    // Rounded, not truncated: 0.29 * 100 lies just below 29 and would come back as 0.28.
    const double alpha = std::round(cs.qcSRLoessAlpha * 100.0);
    number("SRLoessAlpha", std::isfinite(alpha) ? static_cast<int>(std::clamp(alpha, -2147483648.0, 2147483647.0)) : 175);
    number("SRLoessDegree", cs.qcSRLoessDegree);
    flushOrThrow(s, "the settings");
}

namespace {

constexpr const char* RolesGroup = "DefineDataRoles";
constexpr std::size_t RememberedFiles = 20;

struct FileRoles {
    QString file;
    QStringList roles;
};

std::vector<FileRoles> readFileRoles(QSettings& settings) {
    std::vector<FileRoles> list;
    const int n = settings.beginReadArray(RolesGroup);
    for (int i = 0; i < n; ++i) {
        settings.setArrayIndex(i);
        FileRoles entry{settings.value("File").toString(), settings.value("Roles").toStringList()};
        if (!entry.file.isEmpty() && entry.roles.size() == NumVariableRoles) list.push_back(std::move(entry));
    }
    settings.endArray();
    return list;
}

}  // namespace

std::optional<RoleVariableNames> QtSettingsStore::rolesForFile(const std::string& file) const {
    QSettings settings = programSettings();
    for (const FileRoles& entry : readFileRoles(settings)) {
        if (entry.file != QString::fromStdString(file)) continue;
        RoleVariableNames roles;
        for (std::size_t i = 0; i < roles.size(); ++i) roles[i] = entry.roles[static_cast<int>(i)].toStdString();
        return roles;
    }
    return std::nullopt;
}

void QtSettingsStore::writeRolesForFile(const std::string& file, const RoleVariableNames& roles) {
    QSettings settings = programSettings();
    std::vector<FileRoles> list = readFileRoles(settings);
    const QString name = QString::fromStdString(file);
    list.erase(std::remove_if(list.begin(), list.end(), [&name](const FileRoles& e) { return e.file == name; }),
               list.end());
    FileRoles entry{name, {}};
    for (const std::string& r : roles) entry.roles << QString::fromStdString(r);
    list.insert(list.begin(), std::move(entry));
    if (list.size() > RememberedFiles) list.resize(RememberedFiles);
    settings.remove(RolesGroup);
    settings.beginWriteArray(RolesGroup, static_cast<int>(list.size()));
    for (std::size_t i = 0; i < list.size(); ++i) {
        settings.setArrayIndex(static_cast<int>(i));
        settings.setValue("File", list[i].file);
        settings.setValue("Roles", list[i].roles);
    }
    settings.endArray();
    settings.sync();
}

void QtSettingsStore::writePeriods(const PeriodSettings& periods) {
    QSettings settings = programSettings();
    settings.setValue("Period", QString::fromStdString(periodsText(periods)));
    flushOrThrow(settings, "Period");
}

void QtSettingsStore::writeLatestFileSaved(const std::string& name) {
    QSettings settings = programSettings();
    settings.setValue("LatestFileSaved", QString::fromStdString(name));
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error("Could not store LatestFileSaved in " + settings.fileName().toStdString());
}

const std::vector<std::string>& QtSettingsStore::loadRecentFiles() {
    const QSettings settings = programSettings();
    recentFiles_ = fromCommaText(StoredValues(settings, loadNotes_).text("RecentFiles").value_or(""));
    return recentFiles_;
}

namespace {

/// A value set by whoever installs the program, trimmed; empty when it is not set.
std::string installationValue(const char* name) {
    return programSettings().value(name).toString().trimmed().toStdString();
}

}  // namespace

std::string QtSettingsStore::updateControlFile() const { return installationValue("UpdateControlFile"); }
std::string QtSettingsStore::websiteAddress() const { return installationValue("WebsiteAddress"); }
std::string QtSettingsStore::supportAddress() const { return installationValue("SupportAddress"); }

}  // namespace kestrum::app
