// The stored settings on a temporary INI file: every value survives a save and a load, an empty
// store gives the first-start values, unreadable or out-of-range values fall back, the wealth
// recode and the recent-file list keep their texts, and saving leaves the values it does not own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <QSettings>
#include <QString>
#include <QVariant>

#include "app/QtSettingsStore.h"
#include "output/RunDescription.h"
#include "SettingsFolderPerTest.h"

using namespace kestrum;
using namespace kestrum::app;

namespace {

// Checks the store from both sides: raw QSettings access plants or reads single keys in the INI
// file, while QtSettingsStore saves and loads whole records. A table of named getters turns record
// fields into text, so rows of stored values and expected results can be compared in loops. Later
// tests walk the program's own table of stored settings and check saving, loading and ranges row
// by row. The fixture empties the store before and after a test, and loops that plant one value at
// a time empty it again for each. The settings folder has to be fixed before the first QSettings
// object exists.
std::filesystem::path gConfigHome;  // XDG_CONFIG_HOME of the test that runs, set for each test

// Opens the same file as the program's store, so format, scope and both names have to match it.
// QSettings cannot be copied; the object is built directly in the caller.
QSettings rawSettings() { return QSettings(QSettings::IniFormat, QSettings::UserScope, "Kestrum", "Kestrum"); }

// The braces keep an empty set visible in a failure message, as "{}".
std::string show(const PeriodSettings& p) { return "{" + periodsText(p) + "}"; }

struct Field {
    // This is the name used by the tables of the tests and not the stored key: the key
    // "MaxMissing", for instance, restores the field listed as "MaxErrors".
    const char* name;
    std::function<std::string(const RunSettings&)> get;
};

template <typename T>
std::string str(const T& v) {
    std::ostringstream out;
    // The unary plus promotes bool, enums and one-byte integers to int, so a small number prints
    // as digits and not as a character. A double passes unchanged: 1.75 gives "1.75".
    out << +v;
    return out.str();
}

// Every field a stored value restores.
const std::vector<Field> kFields = {
    {"bOptimal", [](const RunSettings& c) { return str(c.optimal); }},
    {"bFullBirthTab", [](const RunSettings& c) { return str(c.fullBirthTab); }},
    {"bLogMeasures", [](const RunSettings& c) { return str(c.logMeasures); }},
    {"bLogitMeasures", [](const RunSettings& c) { return str(c.logitMeasures); }},
    {"bPresorted", [](const RunSettings& c) { return str(c.presorted); }},
    {"bOnlyOptToCME", [](const RunSettings& c) { return str(c.onlyOptToCME); }},
    {"includeFirstYear", [](const RunSettings& c) { return str(c.includeFirstYear); }},
    {"bDeleteBad", [](const RunSettings& c) { return str(c.deleteBad); }},
    {"bIncludeSROpt", [](const RunSettings& c) { return str(c.includeSROpt); }},
    {"DefaultDataType", [](const RunSettings& c) { return str(c.defaultDataType); }},
    {"bRecodeWealth", [](const RunSettings& c) { return str(c.isWealthRecoded); }},
    {"b0weight", [](const RunSettings& c) { return str(c.zeroWeightForChildlessWomen); }},
    {"bUseWomen", [](const RunSettings& c) { return str(c.useWomen); }},
    {"numCreatedWealthGroups", [](const RunSettings& c) { return str(c.numCreatedWealthGroups); }},
    {"exportAllFamilies", [](const RunSettings& c) { return str(c.exportAllFamilies); }},
    {"ExportAverage", [](const RunSettings& c) { return str(c.exportAverage); }},
    {"MaxErrors", [](const RunSettings& c) { return str(c.maxErrors); }},
    {"MaxWarnings", [](const RunSettings& c) { return str(c.maxWarnings); }},
    {"MaxDisplayedinLog", [](const RunSettings& c) { return str(c.maxDisplayedinLog); }},
    {"NeonatalType", [](const RunSettings& c) { return str(c.neonatalType); }},
    {"bNeonatalSpan", [](const RunSettings& c) { return str(c.neonatalSpan); }},
    {"bMultisheet", [](const RunSettings& c) { return str(c.multisheet); }},
    {"RunAtOpen", [](const RunSettings& c) { return str(c.runAtOpen); }},
    {"StratifiedVariance", [](const RunSettings& c) { return str(c.stratifiedVariance); }},
    {"LastYearDHS", [](const RunSettings& c) { return str(c.periodsBeforeSurvey); }},
    {"ExportIMRIndirect", [](const RunSettings& c) { return str(c.exportIMRIndirect); }},
    {"DefaultPeriod", [](const RunSettings& c) { return str(c.defaultPeriod); }},
    {"SurveyType", [](const RunSettings& c) { return c.surveyType; }},
    {"bOutputFivePlus", [](const RunSettings& c) { return str(c.outputFivePlus); }},
    {"bWealthOnly5q0", [](const RunSettings& c) { return str(c.wealthOnly5q0); }},
    {"PrintFormats", [](const RunSettings& c) { return str(c.printFormats.bits); }},
    {"ISOType", [](const RunSettings& c) { return str(c.isoType); }},
    {"LTMatchType", [](const RunSettings& c) { return str(c.ltMatchType); }},
    {"DirectEstimationType", [](const RunSettings& c) { return str(c.directEstimationType); }},
    {"bProduceSB", [](const RunSettings& c) { return str(c.produceSB); }},
    {"ReportSB", [](const RunSettings& c) { return str(c.reportSB); }},
    {"LagrangeMatch", [](const RunSettings& c) { return str(c.lagrangeMatch); }},
    {"LagrangeWeight", [](const RunSettings& c) { return str(c.lagrangeWeight); }},
    {"qcInterval", [](const RunSettings& c) { return str(c.qcInterval); }},
    {"bMaxIMRAutomatic", [](const RunSettings& c) { return str(c.maxIMRAutomatic); }},
    {"MaxIMR", [](const RunSettings& c) { return str(c.maxIMR); }},
    {"bShowDHS", [](const RunSettings& c) { return str(c.showDHS); }},
    {"bShowHMD", [](const RunSettings& c) { return str(c.showHMD); }},
    {"bShowOtherSurvey", [](const RunSettings& c) { return str(c.showOtherSurvey); }},
    {"bMarkRegion", [](const RunSettings& c) { return str(c.markRegion); }},
    {"bShowIgme", [](const RunSettings& c) { return str(c.showIgme); }},
    {"bQGUseTitles", [](const RunSettings& c) { return str(c.qcUseTitles); }},
    {"RegionType", [](const RunSettings& c) { return str(c.regionType); }},
    {"bDDUsePercent", [](const RunSettings& c) { return str(c.deathAgesInPercent); }},
    {"bQGUseWeights", [](const RunSettings& c) { return str(c.qcUseWeights); }},
    {"bDDLimitMonth", [](const RunSettings& c) { return str(c.deathDaysToOneMonth); }},
    {"bDDLimit24Months", [](const RunSettings& c) { return str(c.deathMonthsTo24); }},
    {"BarLine", [](const RunSettings& c) { return str(c.barLine); }},
    {"SRPlotAxis", [](const RunSettings& c) { return str(c.srPlotAxis); }},
    {"bInvertPeriods", [](const RunSettings& c) { return str(c.invertPeriods); }},
    {"bMakeExcelGraphsInPresentation", [](const RunSettings& c) { return str(c.makeExcelGraphsInPresentation); }},
    {"qcSRAverage", [](const RunSettings& c) { return str(c.qcSRAverage); }},
    {"qcSRRunmean", [](const RunSettings& c) { return str(c.qcSRRunmean); }},
    {"qcSRLoess", [](const RunSettings& c) { return str(c.qcSRLoess); }},
    {"qcSRLoessAlpha", [](const RunSettings& c) { return str(c.qcSRLoessAlpha); }},
    {"qcSRLoessDegree", [](const RunSettings& c) { return str(c.qcSRLoessDegree); }},
};

// A record in which every restored field differs from its first-start value.
RunSettings everythingChanged() {
    // A field added to kFields must get a value here too. The save-and-load test first checks that
    // each field differs from its default and fails for one that was forgotten.
    RunSettings c;
    c.optimal = true;
    c.fullBirthTab = false;
    c.logMeasures = true;
    c.logitMeasures = true;
    c.presorted = true;
    c.onlyOptToCME = true;
    c.includeFirstYear = true;
    c.deleteBad = false;
    c.includeSROpt = false;
    c.defaultDataType = CsvInput;
    // Must be true for the recode and the labels below to be restored, as they are read back only
    // while collapsing.
    c.isWealthRecoded = true;
    c.recodeWealth = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
    c.wealthLabels = {"Poorest", "", "Richest", "", "", "", "", "", "", ""};
    c.zeroWeightForChildlessWomen = true;
    c.useWomen = true;
    c.numCreatedWealthGroups = 3;
    c.exportAllFamilies = false;
    c.exportAverage = false;
    c.maxErrors = 7;
    c.maxWarnings = 8;
    c.maxDisplayedinLog = 9;
    c.neonatalType = DhsNeonatal;
    c.neonatalSpan = false;
    c.multisheet = false;
    c.runAtOpen = true;
    c.stratifiedVariance = false;
    c.periodsBeforeSurvey = false;
    c.exportIMRIndirect = false;
    c.defaultPeriod = 10;
    c.surveyType = "MICS";
    c.outputFivePlus = true;
    c.wealthOnly5q0 = true;
    // Bits 1, 5 and 7 are set, 162 in all. The first-start value is 76, bits 2, 3 and 6, so the
    // two have no bit in common and a partial restore would show.
    c.printFormats.bits = 0b10100010;
    c.isoType = 2;
    c.ltMatchType = 1;
    c.directEstimationType = RhsEstimation;
    c.produceSB = true;
    c.reportSB = OnlyStillbirthReportAll;
    c.lagrangeMatch = Match5q0;
    c.lagrangeWeight = SEWeight;
    c.qcInterval = 3;
    c.maxIMRAutomatic = false;
    c.maxIMR = 90;
    c.showDHS = true;
    c.showHMD = false;
    c.showOtherSurvey = false;
    c.markRegion = true;
    c.showIgme = true;
    c.qcUseTitles = false;
    c.regionType = SDGRegion3;
    c.deathAgesInPercent = false;
    c.qcUseWeights = true;
    c.deathDaysToOneMonth = false;
    c.deathMonthsTo24 = false;
    c.barLine = LineChartLook;
    c.srPlotAxis = LogAxis;
    c.invertPeriods = false;
    c.makeExcelGraphsInPresentation = false;
    c.qcSRAverage = false;
    c.qcSRRunmean = 3;
    c.qcSRLoess = false;
    c.qcSRLoessAlpha = 0.29;  // 0.29 * 100 lies just below 29
    c.qcSRLoessDegree = 1;
    return c;
}

// Acts as a program start: a new record is prepared, then a new store object loads it. Nothing
// held by an earlier store object can hide a value that never reached the settings.
RunSettings loaded() {
    RunSettings c;
    c.prepareControlSet();
    QtSettingsStore().loadSettings(c);
    return c;
}

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { clearStore(); }
    void TearDown() override { clearStore(); }
    // The sync comes before the removal so that no change is still waiting when the QSettings
    // object is destroyed; a late write would bring the file back. One test relies on the file
    // being absent.
    static void clearStore() {
        QSettings s = rawSettings();
        s.clear();
        s.sync();
        std::filesystem::remove(s.fileName().toStdString());
    }
    // Plants a value under its key without going through the program's save, which is how values
    // that the program would not write get into the file.
    static void store(const char* name, const QVariant& value) {
        QSettings s = rawSettings();
        s.setValue(name, value);
        s.sync();
    }
    // A key that is absent gives an invalid QVariant. Tests use isValid() to tell "not written"
    // from "written as empty".
    static QVariant stored(const char* name) { return rawSettings().value(name); }
};

TEST_F(SettingsStoreTest, AnEmptyStoreGivesTheFirstStartValuesAndWritesNothing) {
    const RunSettings c = loaded();
    // The names are those of kFields and the values its text form, so a flag is "0" or "1". Fields
    // left out here are still covered by the save-and-load test.
    const std::vector<std::pair<const char*, std::string>> expected = {
        {"bOptimal", "0"}, {"bFullBirthTab", "1"}, {"bLogMeasures", "0"}, {"bDeleteBad", "1"}, {"bIncludeSROpt", "1"},
        {"DefaultDataType", "2"}, {"numCreatedWealthGroups", "5"}, {"MaxErrors", "20"}, {"MaxWarnings", "50"},
        {"DefaultPeriod", "5"}, {"LagrangeMatch", "0"}, {"qcInterval", "5"}, {"MaxIMR", "150"},
        {"RegionType", "7"}, {"qcSRLoessAlpha", "1.75"}, {"bShowIgme", "0"},
        {"qcSRLoessDegree", "2"}, {"SurveyType", ""},
        // The window's display defaults stand in while nothing is stored.
        {"LastYearDHS", "1"}, {"MaxDisplayedinLog", "20"}, {"StratifiedVariance", "1"},
        {"PrintFormats", str((1 << DatabaseLayoutSheets) | (1 << RawSheets) | (1 << DocumentationSheets))},
    };
    for (const auto& [name, value] : expected) {
        // One side is made a std::string so that the texts are compared; two plain character
        // pointers would compare by address.
        const auto field = std::find_if(kFields.begin(), kFields.end(), [&](const Field& f) { return f.name == std::string(name); });
        // Stops here for a name that kFields lacks, because the end iterator must not be read in
        // the next line.
        ASSERT_NE(field, kFields.end()) << name;
        EXPECT_EQ(field->get(c), value) << name;
    }
    EXPECT_EQ(show(c.periods), "{5}");
    EXPECT_TRUE(QtSettingsStore().loadRecentFiles().empty());
    // Loading must not create the file. Opening a QSettings and asking for its name, as this line
    // does, changes nothing and so writes nothing.
    EXPECT_FALSE(std::filesystem::exists(rawSettings().fileName().toStdString()));
}

TEST_F(SettingsStoreTest, EveryRestoredFieldSurvivesASaveAndALoad) {
    const RunSettings defaults = loaded();
    const RunSettings saved = everythingChanged();
    // Done before the save: a field that still had its default would come back equal even if no
    // code stored it, and the comparison below would prove nothing.
    for (const Field& f : kFields) EXPECT_NE(f.get(saved), f.get(defaults)) << f.name << " does not test anything";

    QtSettingsStore().saveSettings(saved);
    const RunSettings back = loaded();
    for (const Field& f : kFields) EXPECT_EQ(f.get(back), f.get(saved)) << f.name;
    EXPECT_EQ(back.recodeWealth, saved.recodeWealth);
    EXPECT_EQ(back.wealthLabels, saved.wealthLabels);
    // 0.29 times 100 is slightly less than 29 in binary floating point. Cutting it off would store
    // 28, so the save has to round.
    EXPECT_EQ(stored("SRLoessAlpha").toInt(), 29);
}

TEST_F(SettingsStoreTest, SavingLeavesTheValuesItDoesNotOwn) {
    // These three keys are planted first, and the record then gets other periods and another
    // folder. A save that wrote them would replace the planted texts.
    store("Period", "1 2");
    store("LatestFileSaved", "/out/last.xlsx");
    store("OutputRegistry", "/results");
    RunSettings c = everythingChanged();
    c.periods = PeriodSettings{10};
    c.saveFolder = "/elsewhere";
    QtSettingsStore().saveSettings(c);

    EXPECT_EQ(stored("Period").toString(), "1 2");
    EXPECT_EQ(stored("LatestFileSaved").toString(), "/out/last.xlsx");
    EXPECT_EQ(stored("OutputRegistry").toString(), "/results");
    // Keys that the save leaves alone must not be created either, not even as empty values.
    EXPECT_FALSE(stored("DataRegistry").isValid());
    EXPECT_FALSE(stored("ExeDir").isValid());
    // Written for other readers, with the same number as "MaxMissing".
    EXPECT_EQ(stored("MaxNumErrors").toInt(), 7);
    EXPECT_EQ(stored("ShowIGME").toInt(), 1);

    // The load does read these keys although the save on quit skips them, so the planted values
    // win over those of the saved record.
    const RunSettings back = loaded();
    EXPECT_EQ(show(back.periods), "{1 2}");
    EXPECT_EQ(back.saveFolder, "/results");
}

TEST_F(SettingsStoreTest, UnreadableOrOutOfRangeValuesFallBack) {
    struct Case {
        // The stored key comes first and the kFields name it restores comes third. The two can
        // differ, as with "WealthGroups" and "numCreatedWealthGroups".
        const char* name;
        QVariant value;
        const char* field;
        std::string expected;
    };
    // Most rows outside a range take the default, such as MaxIMR, where 501 gives 150.
    // "Outformats" is held at the nearer limit instead: -4 gives 0 and 300 gives 255. Spans are
    // stored in hundredths, so 55 gives 0.55, and texts with blanks around a number still count.
    const std::vector<Case> cases = {
        {"MaxMissing", "abc", "MaxErrors", "20"},
        {"MaxMissing", " 33 ", "MaxErrors", "33"},
        {"WealthGroups", "7x", "numCreatedWealthGroups", "5"},
        {"WealthGroups", "99999999999", "numCreatedWealthGroups", "5"},
        // Values the settings dialog never writes keep the default; -1 groups once crashed a run.
        {"WealthGroups", -1, "numCreatedWealthGroups", "5"},
        {"WealthGroups", 11, "numCreatedWealthGroups", "5"},
        {"WealthGroups", 2, "numCreatedWealthGroups", "2"},
        {"WealthGroups", 10, "numCreatedWealthGroups", "10"},
        {"MaxMissing", -1, "MaxErrors", "20"},
        {"MaxMissing", 2001, "MaxErrors", "20"},
        {"MaxMissing", 2000, "MaxErrors", "2000"},
        {"MaxNumWarnings", -5, "MaxWarnings", "50"},
        {"MaxNumDisplayed", 100000, "MaxDisplayedinLog", "20"},
        {"DefaultPeriod", 1, "DefaultPeriod", "5"},
        {"DefaultPeriod", 300, "DefaultPeriod", "5"},
        {"ISOType", 3, "ISOType", "0"},
        {"LifeTableMatch", -1, "LTMatchType", "0"},
        {"LifeTableMatch", 2, "LTMatchType", "2"},
        {"MaxIMR", 49, "MaxIMR", "150"},
        {"MaxIMR", 500, "MaxIMR", "500"},
        // Both ends of each range, as the settings dialog offers them.
        {"MaxIMR", 50, "MaxIMR", "50"},
        {"MaxIMR", 501, "MaxIMR", "150"},
        {"DefaultPeriod", 2, "DefaultPeriod", "2"},
        {"DefaultPeriod", 10, "DefaultPeriod", "10"},
        {"DefaultPeriod", 11, "DefaultPeriod", "5"},
        {"MaxNumWarnings", 2000, "MaxWarnings", "2000"},
        {"MaxNumWarnings", 2001, "MaxWarnings", "50"},
        {"MaxNumDisplayed", 0, "MaxDisplayedinLog", "0"},
        {"MaxNumDisplayed", 2001, "MaxDisplayedinLog", "20"},
        {"SRRunmean", 20, "qcSRRunmean", "20"},
        {"SRLoessDegree", 3, "qcSRLoessDegree", "3"},
        {"SRLoessAlpha", 10, "qcSRLoessAlpha", "0.1"},
        {"SRLoessAlpha", 400, "qcSRLoessAlpha", "4"},
        {"ISOType", 2, "ISOType", "2"},
        {"SBOutputtype", -1, "ReportSB", str(NoStillbirthReport)},
        {"LagrangeMatch", 2, "LagrangeMatch", str(Match1q0)},
        {"LagrangeMatch", 1, "LagrangeMatch", str(Match5q0)},
        {"SRPlotAxis", 2, "SRPlotAxis", str(RealAxis)},
        {"NeonatalType", 2, "NeonatalType", str(CohortNeonatal)},
        {"SRRunmean", 21, "qcSRRunmean", "0"},
        {"SRLoessDegree", 1000, "qcSRLoessDegree", "2"},
        {"SRLoessDegree", -1, "qcSRLoessDegree", "2"},
        {"SRLoessAlpha", 0, "qcSRLoessAlpha", "1.75"},
        {"SRLoessAlpha", 401, "qcSRLoessAlpha", "1.75"},
        {"QualityInterval", 7, "qcInterval", "5"},
        {"QualityInterval", 0, "qcInterval", "5"},
        {"QualityInterval", 10, "qcInterval", "10"},
        {"ProduceOptimal", "maybe", "bOptimal", "0"},
        {"FullBirth", 7, "bFullBirthTab", "1"},
        {"FullBirth", 0, "bFullBirthTab", "0"},
        {"PeriodTypeYearsFromSurvey", "x", "LastYearDHS", "1"},
        {"Outformats", -4, "PrintFormats", "0"},
        {"Outformats", 300, "PrintFormats", "255"},
        {"Outformats", "lots", "PrintFormats", str((1 << DatabaseLayoutSheets) | (1 << RawSheets) | (1 << DocumentationSheets))},
        {"SBOutputtype", 4, "ReportSB", str(OnlyStillbirthReportSummary)},
        {"SBOutputtype", 5, "ReportSB", str(NoStillbirthReport)},
        {"RegionClass", 37, "RegionType", str(WBRegion1)},
        {"RegionClass", -1, "RegionType", str(WBRegion1)},
        {"RegionClass", 12, "RegionType", str(UNPDRegion1)},
        {"RegionClass", 36, "RegionType", str(UNICEFReportRegion2)},
        {"DirectCalculation", 9, "DirectEstimationType", str(DhsEstimation)},
        {"DirectCalculation", 2, "DirectEstimationType", str(RhsEstimation)},
        {"DefaultInputType", 4, "DefaultDataType", str(SpssInput)},
        {"NeonatalType", "x", "NeonatalType", str(CohortNeonatal)},
        {"LagrangeWeight", 4, "LagrangeWeight", str(NoWeight)},
        {"BarLine", 2, "BarLine", str(BarChartLook)},
        {"QualityInterval", 300, "qcInterval", "5"},
        {"SRLoessAlpha", 175, "qcSRLoessAlpha", "1.75"},
        {"SRLoessAlpha", 55, "qcSRLoessAlpha", "0.55"},
        {"SRLoessAlpha", "wide", "qcSRLoessAlpha", "1.75"},
        {"SurveyType", "  DHS  ", "SurveyType", "DHS"},
        {"LogitTransform", 1, "bLogMeasures", "0"},
        {"LogitTransform", 1, "bLogitMeasures", "1"},
        {"LogTransform", 1, "bLogMeasures", "1"},
    };
    for (const Case& c : cases) {
        // Each row starts from an empty store, so the field can be affected by the one value
        // planted and by no earlier row.
        clearStore();
        store(c.name, c.value);
        const RunSettings back = loaded();
        const auto field = std::find_if(kFields.begin(), kFields.end(), [&](const Field& f) { return f.name == std::string(c.field); });
        ASSERT_NE(field, kFields.end()) << c.field;
        EXPECT_EQ(field->get(back), c.expected) << c.name << " = " << c.value.toString().toStdString();
    }
    // Stored alone, LogitTransform leaves logMeasures off, as the rows above expect. The two keys
    // are independent, and a logit scale needs both of them stored.
    clearStore();
    store("LogTransform", 1);
    store("LogitTransform", 1);
    EXPECT_TRUE(loaded().logMeasures && loaded().logitMeasures);
}

TEST_F(SettingsStoreTest, EachValueOutOfRangeLeavesOneLogLine) {
    // Five values are planted and one of them is good, which leaves four notes.
    store("WealthGroups", -1);
    store("SRLoessDegree", 1000);
    store("RegionClass", 37);
    store("MaxMissing", 33);      // in range
    store("DefaultPeriod", "x");  // unreadable: it takes the default with a note too
    QtSettingsStore settings;
    RunSettings c;
    c.prepareControlSet();
    settings.loadSettings(c);
    const std::vector<std::string> notes = settings.loadNotes();
    ASSERT_EQ(notes.size(), 4u);
    // Notes come in the order in which the load reads the settings and not the order of planting:
    // DefaultPeriod was planted last and is second here.
    EXPECT_EQ(notes[0], "Stored setting \"WealthGroups\" = -1 is outside 2..10: 5 is used");
    EXPECT_EQ(notes[1], "Stored setting \"DefaultPeriod\" = x is not a whole number: 5 is used");
    EXPECT_EQ(notes[2], "Stored setting \"RegionClass\" = 37 is outside 0..36: 7 is used");
    EXPECT_EQ(notes[3], "Stored setting \"SRLoessDegree\" = 1000 is outside 0..3: 2 is used");
    // A second load starts afresh.
    clearStore();
    // The same store object is used again, because a list of notes that was not emptied at the
    // start of a load would still hold the four old ones.
    settings.loadSettings(c);
    EXPECT_TRUE(settings.loadNotes().empty());
}

// A value that did not parse took its default without a word, unlike one out of range.
TEST_F(SettingsStoreTest, EachValueThatDoesNotParseLeavesOneLogLine) {
    // These rows look at the note, where the earlier table looked at the value. A text that can be
    // read after trimming, " 33 " for example, must stay silent.
    const struct {
        const char* name;
        const char* value;
        const char* note;  // nullptr: none
    } rows[] = {
        {"MaxMissing", "abc", "Stored setting \"MaxMissing\" = abc is not a whole number: 20 is used"},
        {"MaxMissing", " 33 ", nullptr},
        {"WealthGroups", "7x", "Stored setting \"WealthGroups\" = 7x is not a whole number: 5 is used"},
        {"NeonatalType", "x", "Stored setting \"NeonatalType\" = x is not a whole number: 0 is used"},
        {"ProduceOptimal", "maybe", "Stored setting \"ProduceOptimal\" = maybe is not a whole number, true or false: 0 is used"},
        {"ProduceOptimal", "true", nullptr},
        {"Outformats", "lots", "Stored setting \"Outformats\" = lots is not a whole number: 76 is used"},
        {"QualityInterval", "five", "Stored setting \"QualityInterval\" = five is not a whole number: 5 is used"},
        {"SRLoessAlpha", "wide", "Stored setting \"SRLoessAlpha\" = wide is not a whole number: 175 is used"},
        {"Period", "3 x", "Stored setting \"Period\" = 3 x is not whole numbers each after one blank: 0 3 is used"},
        {"Period", "1 5 10", nullptr},
        {"Period", "", nullptr},
        {"SurveyType", "anything", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " = " + row.value);
        clearStore();
        store(row.name, row.value);
        QtSettingsStore settings;
        RunSettings c;
        c.prepareControlSet();
        settings.loadSettings(c);
        const std::vector<std::string> notes = settings.loadNotes();
        if (!row.note) {
            // The list is known to have a first note when this message is built, as the text after
            // the check is evaluated on failure alone.
            EXPECT_TRUE(notes.empty()) << notes.front();
        } else {
            // Exactly one note, and an ASSERT because the next line reads the first element.
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_EQ(notes[0], row.note);
        }
    }
}

/// The value a row restores, as text, whatever its form.
std::string restoredValue(const StoredSetting& row, const RunSettings& c) {
    if (row.get) return std::to_string(row.get(c));
    if (row.text) return c.*row.text;
    switch (row.form) {
        case StoredForm::Periods: return periodsText(c.periods);
        case StoredForm::WealthRecode: return wealthRecodeText(c.recodeWealth);
        case StoredForm::WealthLabels: return wealthLabelsText(c.wealthLabels);
        // A form without a case above gives "?" for any record. The check below that the row was
        // changed then fails, so a new form cannot pass untested.
        default: return "?";
    }
}

// The table is what the defaults, the load and the save all read. Row by row: the save writes
// the row's value (under its second name too), a load gives it back to the row's field and to no
// other, the lowest and highest values are taken, and the numbers just outside leave the one
// "Stored setting" line and the first-start value. A value the save writes and no load reads
// ("ShowIGME" once) or a load without its row's range fails here.
TEST_F(SettingsStoreTest, EveryStoredSettingIsSavedLoadedAndRangeChecked) {
    // The record of an empty store serves as the base: each row changes one thing in it, and the
    // other rows are later compared with it.
    const RunSettings first = loaded();
    const std::span<const StoredSetting> rows = storedSettings();
    // The recent files are saved by the store object and have no row in the table, so their key is
    // entered by hand.
    std::set<std::string> names = {"RecentFiles"};  // every name a save may write
    for (const StoredSetting& row : rows) {
        SCOPED_TRACE(row.key);
        // insert reports false in second if the name was already there. Two rows with one key
        // would overwrite each other's value in the file.
        EXPECT_TRUE(names.insert(row.key).second) << "named twice";
        if (row.alsoWrittenAs) {
            EXPECT_TRUE(names.insert(row.alsoWrittenAs).second) << row.alsoWrittenAs << " named twice";
        }
        if (row.get) {
            EXPECT_TRUE(row.defaultValue >= row.lowest && row.defaultValue <= row.highest) << row.defaultValue;
            // The first-start value is optional. value_or puts the lowest value in its place when
            // there is none, so the check passes for such a row.
            EXPECT_TRUE(row.firstStart.value_or(row.lowest) >= row.lowest && row.firstStart.value_or(row.lowest) <= row.highest);
        }
    }
    for (const StoredSetting& row : rows) {
        SCOPED_TRACE(row.key);
        // A value other than the first start's, stored the way the program stores it.
        RunSettings changed = first;
        std::string expected;
        if (row.get) {
            const int now = row.get(first);
            // Picks a valid value that differs from the present one. A flag is turned over, an
            // interval goes to 1 or, from 1, to 10, and other numbers go to their lowest or, if
            // there already, their highest: ISOType goes from 0 to 2.
            const int other = row.form == StoredForm::Flag             ? 1 - now
                              : row.form == StoredForm::IntervalLength ? (now == 1 ? 10 : 1)
                              : now == row.lowest                      ? row.highest
                                                                       : row.lowest;
            row.set(changed, other);
            expected = std::to_string(other);
        } else if (row.text) {
            // Blanks at both ends and one inside tell the two text forms apart: the trimmed form
            // loses the outer blanks, the other keeps all of them, and the inner one stays in
            // either case.
            changed.*row.text = " /some where ";
            expected = row.form == StoredForm::TrimmedText ? "/some where" : " /some where ";
        } else if (row.form == StoredForm::Periods) {
            changed.periods = PeriodSettings{1, 10};
            expected = "1 10";
        } else {
            // Read only while collapsing.
            changed.isWealthRecoded = true;
            // Some of the first five groups stay above 0, since a recode that leaves none of the
            // wealth groups is refused on loading and would come back as the default.
            if (row.form == StoredForm::WealthRecode) changed.recodeWealth = {2, 2, 1, 1, 0, 0, 0, 0, 0, 0};
            else changed.wealthLabels[0] = "Poorest";
            expected = restoredValue(row, changed);
        }
        // Without a real change the round trip below would succeed even for a value that is never
        // stored.
        ASSERT_NE(expected, restoredValue(row, first)) << "the row is not changed";

        clearStore();
        QtSettingsStore().saveSettings(changed);
        // A row says when its value is written, and the save on quit has to respect that: it
        // writes the first kind and must leave the other two out.
        switch (row.written) {
            case StoredWhen::OnQuit:
                // Numbers are compared in the file as plain text. Texts, recodes and labels are
                // checked through the load further down.
                if (row.get) {
                    EXPECT_EQ(stored(row.key).toString().toStdString(), expected);
                }
                // The second name is written for others to read, so no load would notice a wrong
                // value there; it has to be looked at in the file.
                if (row.alsoWrittenAs) {
                    EXPECT_EQ(stored(row.alsoWrittenAs).toString().toStdString(), expected);
                }
                break;
            case StoredWhen::AtOnce:
                EXPECT_FALSE(stored(row.key).isValid()) << "written on quit";
                // This value has a write of its own. It is called after the check that the save on
                // quit left the key out, as the key would be present otherwise.
                QtSettingsStore().writePeriods(changed.periods);
                break;
            case StoredWhen::Never:
                EXPECT_FALSE(stored(row.key).isValid()) << "written on quit";
                // The test plants the value itself so that the load of the row can still be
                // checked. It reads row.text without a test, so a row of this kind must be a text
                // row.
                store(row.key, QString::fromStdString(changed.*row.text));
                break;
        }
        // Catches a save under a key that the table does not know, since the set holds the first
        // and second names of the rows and the recent files.
        for (const QString& name : rawSettings().allKeys())
            EXPECT_TRUE(names.count(name.toStdString())) << name.toStdString() << " is saved and not in the table";

        const RunSettings back = loaded();
        EXPECT_EQ(restoredValue(row, back), expected);
        // Recode and labels are read while collapsing only, so these two rows had to turn
        // CollapseWealth on. That one row may therefore differ as well.
        const bool collapses = row.form == StoredForm::WealthRecode || row.form == StoredForm::WealthLabels;
        for (const StoredSetting& other : rows) {
            // Rows are told apart by address, which works because all of them lie in the one array
            // behind the span.
            if (&other != &row && !(collapses && std::string(other.key) == "CollapseWealth")) {
                EXPECT_EQ(restoredValue(other, back), restoredValue(other, first)) << other.key << " changed too";
            }
        }

        // The range: both ends taken without a word, the numbers just outside refused.
        if (!row.get || row.form == StoredForm::Flag) continue;
        struct Probe {
            int value;
            std::string taken;  // empty: taken as it stands, without a note
        };
        // The allowed intervals have a gap between 5 and 10, so their note lists the values where
        // other rows give two ends.
        const std::string range = row.form == StoredForm::IntervalLength
                                      ? "1, 2, 3, 4, 5 or 10"
                                      : std::to_string(row.lowest) + ".." + std::to_string(row.highest);
        const std::string firstValue = std::to_string(row.get(first));
        std::vector<Probe> probes = {{row.lowest, ""}, {row.highest, ""}};
        // A clamped row takes the limit that was passed and not the first-start value, and still
        // leaves a note: 256 for Outformats becomes 255.
        if (row.form == StoredForm::Clamped) {
            probes.push_back({row.lowest - 1, std::to_string(row.lowest)});
            probes.push_back({row.highest + 1, std::to_string(row.highest)});
        } else {
            probes.push_back({row.lowest - 1, firstValue});
            probes.push_back({row.highest + 1, firstValue});
        }
        // 6 lies between the lowest and the highest interval and is still not one of those
        // allowed, so comparing with the two ends would not be enough to refuse it.
        if (row.form == StoredForm::IntervalLength) probes.push_back({6, firstValue});
        for (const Probe& probe : probes) {
            SCOPED_TRACE(probe.value);
            clearStore();
            store(row.key, probe.value);
            QtSettingsStore settings;
            RunSettings c;
            c.prepareControlSet();
            settings.loadSettings(c);
            const std::vector<std::string> notes = settings.loadNotes();
            // An empty text marks a value that must be taken as it stands, without a note.
            if (probe.taken.empty()) {
                EXPECT_EQ(row.get(c), probe.value);
                EXPECT_TRUE(notes.empty()) << notes.front();
            } else {
                EXPECT_EQ(std::to_string(row.get(c)), probe.taken);
                ASSERT_EQ(notes.size(), 1u);
                // Built from the row itself, so a row whose limits change gets a matching note
                // without an edit here.
                EXPECT_EQ(notes[0], "Stored setting \"" + std::string(row.key) + "\" = " + std::to_string(probe.value) +
                                        " is outside " + range + ": " + probe.taken + " is used");
            }
        }
    }
}

// The log and the documentation sheet name the stored setting behind a value; a name there that
// the table does not hold sends a user to a value that does not exist.
TEST_F(SettingsStoreTest, TheRunDescriptionNamesStoredSettingsOfTheTable) {
    // Two differing runs are described, because the lines depend on the settings. This one turns
    // on several options so that the lines for them appear as well.
    RunSettings fullBirth = loaded();
    fullBirth.analysisToDo = FBH;
    fullBirth.periodsBeforeSurvey = false;
    fullBirth.optimal = true;
    fullBirth.subGroupVarName = "wealth";
    fullBirth.printFormats.include(LagrangeRScript);
    RunSettings summary = loaded();
    summary.analysisToDo = AOW;
    FileDiagnostics fullBirthRead, summaryRead;
    fullBirthRead.decimalWealth = true;
    std::set<std::string> named;
    // Pairs of pointers are used so that the records and the diagnostics are not copied into the
    // list.
    for (const auto& [cs, read] : {std::pair{&fullBirth, &fullBirthRead}, std::pair{&summary, &summaryRead}})
        for (const output::RunDescriptionLine& line : output::describeRun(*cs, "/data/f.sav", 100, read)) {
            std::size_t start = 0;
            // A line may name several settings, divided by a comma and a blank. For "AB, CD" the
            // comma is at 2, so "AB" is taken and the next start is 4; no further comma is found,
            // "CD" is the rest, and the start moves to the end. An empty text adds nothing.
            while (start < line.storedSetting.size()) {
                const std::size_t comma = line.storedSetting.find(", ", start);
                named.insert(line.storedSetting.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
                start = comma == std::string::npos ? line.storedSetting.size() : comma + 2;
            }
        }
    // Without a lower bound the loop below would also pass if the description named no settings at
    // all.
    EXPECT_GE(named.size(), 10u);
    const std::span<const StoredSetting> rows = storedSettings();
    for (const std::string& name : named)
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const StoredSetting& r) { return name == r.key; })) << name;
}

// CollapseWealth=1 with WealthConversion=0000000000 left a score factor no group, and the run
// ended in "table index out of range" (exit 4).
TEST_F(SettingsStoreTest, AStoredRecodeThatCannotBeUsedTakesTheDefault) {
    using Recode = std::array<std::int16_t, 10>;
    // Each group mapped to itself. A recode that cannot be used is replaced by this one, written
    // as 123456789A.
    const Recode identity{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const struct {
        const char* label;
        const char* collapse;
        const char* recode;
        // Whether a recode can be used depends on the number of groups. "0000011111" leaves
        // nothing for groups 1 to 5 and is refused, while with six groups the sixth still goes to
        // 1 and it is taken.
        const char* groups;  // nullptr: not stored (5)
        Recode expected;
        const char* note;
    } rows[] = {
        {"every group to 0", "1", "0000000000", nullptr, identity,
         "Stored setting \"WealthConversion\" = 0000000000 leaves none of the 5 wealth groups: 123456789A is used"},
        {"the five groups to 0", "1", "0000011111", nullptr, identity,
         "Stored setting \"WealthConversion\" = 0000011111 leaves none of the 5 wealth groups: 123456789A is used"},
        {"the sixth of six groups kept", "1", "0000011111", "6", Recode{0, 0, 0, 0, 0, 1, 1, 1, 1, 1}, nullptr},
        {"one group kept", "1", "1000000000", nullptr, Recode{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, nullptr},
        {"too short", "1", "12", nullptr, identity,
         "Stored setting \"WealthConversion\" = 12 is not ten recode characters 0 to 9 or A: 123456789A is used"},
        {"not a recode character", "1", "112233445B", nullptr, identity,
         "Stored setting \"WealthConversion\" = 112233445B is not ten recode characters 0 to 9 or A: 123456789A is used"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        clearStore();
        store("CollapseWealth", row.collapse);
        store("WealthConversion", row.recode);
        // Stored along with the other two keys, since the load has to know the number of groups
        // before it can judge the recode.
        if (row.groups) store("WealthGroups", row.groups);
        QtSettingsStore settings;
        RunSettings c;
        c.prepareControlSet();
        settings.loadSettings(c);
        // The whole recode is compared: a refused text must not leave some of its characters
        // behind in the record.
        EXPECT_EQ(c.recodeWealth, row.expected);
        const std::vector<std::string> notes = settings.loadNotes();
        if (!row.note) {
            EXPECT_TRUE(notes.empty()) << notes.front();
        } else {
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_EQ(notes[0], row.note);
        }
    }
    // Not collapsing, the stored recode is not read at all.
    clearStore();
    // The same ten zeros that were refused above now give no note, because collapsing is off.
    store("CollapseWealth", "0");
    store("WealthConversion", "0000000000");
    QtSettingsStore settings;
    RunSettings c;
    c.prepareControlSet();
    settings.loadSettings(c);
    EXPECT_TRUE(settings.loadNotes().empty());
}

TEST_F(SettingsStoreTest, PeriodTextReadsAndWrites) {
    // A part that is not a number counts as 0, so "3 x" gives 0 and 3. The double blank in "10 1
    // 5" makes an empty part, which also counts as 0. A text of just 261 ends with the same {5} as
    // an empty one, and the set comes back in rising order.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1 5 10", "{1 5 10}"}, {"", "{5}"}, {"3 x", "{0 3}"}, {"261", "{5}"}, {"10 1  5", "{0 1 5 10}"},
    };
    for (const auto& [text, expected] : cases) {
        clearStore();
        store("Period", QString::fromStdString(text));
        EXPECT_EQ(show(loaded().periods), expected) << '"' << text << '"';
    }
    clearStore();
    QtSettingsStore().writePeriods(PeriodSettings{1, 5, 25});
    EXPECT_EQ(stored("Period").toString(), "1 5 25");
    EXPECT_EQ(show(loaded().periods), "{1 5 25}");
    // An empty set is written as an empty text, and an empty text is loaded as 5. A set without
    // periods therefore does not survive a restart.
    QtSettingsStore().writePeriods(PeriodSettings{});
    EXPECT_EQ(stored("Period").toString(), "");
    EXPECT_EQ(show(loaded().periods), "{5}");
}

TEST_F(SettingsStoreTest, WealthRecodeTexts) {
    using Recode = std::array<std::int16_t, 10>;
    // The place of a character is the old group and the character itself the new one, with A for
    // 10 and 0 for a group left out.
    EXPECT_EQ(wealthRecodeText({1, 1, 2, 2, 3, 3, 4, 4, 5, 5}), "1122334455");
    EXPECT_EQ(wealthRecodeText({10, 0, 2, 2, 3, 3, 4, 4, 5, 5}), "A022334455");
    // A value with no one-character form would shift the later groups.
    EXPECT_EQ(wealthRecodeText({16, 1, 1, 1, 1, 1, 1, 1, 1, 1}), "123456789A");
    EXPECT_EQ(wealthRecodeFromText("A022334455"), (Recode{10, 0, 2, 2, 3, 3, 4, 4, 5, 5}));
    // The first ten characters decide and anything after them is ignored.
    EXPECT_EQ(wealthRecodeFromText("1122334455trailing"), (Recode{1, 1, 2, 2, 3, 3, 4, 4, 5, 5}));
    const Recode identity{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Too few characters, a B and a small a are all refused as a whole: the result is each group
    // as itself and not a recode that is half read.
    for (const char* bad : {"", "12", "112233445B", "a122334455"}) EXPECT_EQ(wealthRecodeFromText(bad), identity) << bad;

    const std::array<std::string, 10> labels = {"Poor", "", "Rich", "", "", "", "", "", "", ""};
    // Each label is followed by one backslash, empty labels too, so ten labels give ten of them:
    // two after "Poor" and eight after "Rich". The position of a label is thereby kept.
    EXPECT_EQ(wealthLabelsText(labels), "Poor\\\\Rich\\\\\\\\\\\\\\\\");
    EXPECT_EQ(wealthLabelsFromText(wealthLabelsText(labels)), labels);
    // Eleven labels are given; the tenth is J and the eleventh has no place and is dropped.
    EXPECT_EQ(wealthLabelsFromText("A\\B\\C\\D\\E\\F\\G\\H\\I\\J\\K\\")[9], "J");
    // A backslash inside a label would be read as the end of it and move all later labels, so it
    // is turned into a slash. That label does not come back exactly as it was.
    EXPECT_EQ(wealthLabelsText({"a\\b", "", "", "", "", "", "", "", "", ""}).substr(0, 4), "a/b\\");
}

TEST_F(SettingsStoreTest, WealthRecodeIsReadOnlyWhenCollapsing) {
    RunSettings c = everythingChanged();
    // Holds a 10 in the last place, so the text in the file has to use the character A.
    c.recodeWealth = {1, 1, 1, 2, 2, 2, 3, 3, 3, 10};
    QtSettingsStore().saveSettings(c);
    EXPECT_EQ(stored("WealthConversion").toString(), "111222333A");
    EXPECT_EQ(loaded().recodeWealth, c.recodeWealth);

    // The record still has its recode and labels when it is saved, but with collapsing off the
    // load must leave both at the values of a prepared record.
    c.isWealthRecoded = false;
    QtSettingsStore().saveSettings(c);
    RunSettings fresh;
    fresh.prepareControlSet();
    const RunSettings back = loaded();
    EXPECT_EQ(back.recodeWealth, fresh.recodeWealth);
    EXPECT_EQ(back.wealthLabels, fresh.wealthLabels);

    clearStore();
    store("CollapseWealth", 1);
    store("WealthConversion", "12");
    // With collapsing on, a text that is too short gives each group its own number, and no part of
    // "12" is used.
    EXPECT_EQ(loaded().recodeWealth, (std::array<std::int16_t, 10>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(SettingsStoreTest, RecentFilesKeepTheirNamesAndOrder) {
    const std::vector<std::vector<std::string>> lists = {
        {},
        {"/data/a.sav"},
        {"/data/my survey.sav", "/data/b,c.csv", "/data/\"q\".xlsx", "/data/plain.csv"},
        {""},
    };
    // Blanks, commas and quotes in a name must not split it or change it. A list with one empty
    // name must also stay different from an empty list.
    for (const auto& list : lists) EXPECT_EQ(fromCommaText(commaText(list)), list) << commaText(list);
    // A name with a blank or a quote is put in quotes, and a quote inside is doubled. The comma
    // between the names stays outside the quotes.
    EXPECT_EQ(commaText({"/a b", "x\"y"}), "\"/a b\",\"x\"\"y\"");

    {
        // The inner scope ends the first store object before the second one is created, so the
        // list has to come from the settings.
        QtSettingsStore s;
        for (const char* f : {"/d/1.sav", "/d/2.sav", "/d/my, survey.sav"}) s.addRecentFile(f);
        // The list belongs to the store object and not to the record, so saving a record that
        // knows nothing of the files must keep it.
        s.saveSettings(everythingChanged());
    }
    QtSettingsStore back;
    // The newest file comes first, the reverse of the order in which they were added.
    EXPECT_EQ(back.loadRecentFiles(), (std::vector<std::string>{"/d/my, survey.sav", "/d/2.sav", "/d/1.sav"}));
}

TEST_F(SettingsStoreTest, AddingARecentFile) {
    std::vector<std::string> list = {"/d/A.sav", "/d/b.sav", "/d/c.sav"};
    // Names that differ in upper and lower case alone count as the same file. The old entry goes,
    // so the list does not grow, and the new spelling is the one kept.
    addRecentFile(list, "/d/a.SAV", 5);
    EXPECT_EQ(list, (std::vector<std::string>{"/d/a.SAV", "/d/b.sav", "/d/c.sav"}));
    // With a limit of 5 the list grows from three to five names with /d/4 and /d/5. /d/6 then goes
    // in front and the last, /d/c.sav, drops out.
    for (const char* f : {"/d/4", "/d/5", "/d/6"}) addRecentFile(list, f, 5);
    EXPECT_EQ(list, (std::vector<std::string>{"/d/6", "/d/5", "/d/4", "/d/a.SAV", "/d/b.sav"}));

    // A longer stored list is shown in full and shrinks by one entry per addition.
    store("RecentFiles", "/1,/2,/3,/4,/5,/6,/7");
    QtSettingsStore s;
    EXPECT_EQ(s.loadRecentFiles().size(), 7u);
    s.addRecentFile("/8");
    // The new name goes in front and one entry, /7, leaves at the end, so seven remain after this
    // addition although the list is longer than usual.
    EXPECT_EQ(s.recentFiles(), (std::vector<std::string>{"/8", "/1", "/2", "/3", "/4", "/5", "/6"}));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Before the first QSettings: Qt fixes the user configuration folder once.
    char pattern[] = "/tmp/kestrum-settings-XXXXXX";
    // mkdtemp writes the final name into the array and returns a pointer to it, so the array must
    // be writable and stay alive until the folder is removed.
    const char* dir = ::mkdtemp(pattern);
    if (!dir) return 1;
    // No application object is needed here, as QSettings with a given organisation and name works
    // without one.
    kestrum::testing::giveEachTestItsOwnSettings(dir, gConfigHome);
    const int result = RUN_ALL_TESTS();
    std::error_code ec;
    // The form with an error code does not throw, so a folder that cannot be removed leaves the
    // result of the tests as it is.
    std::filesystem::remove_all(dir, ec);
    return result;
}
