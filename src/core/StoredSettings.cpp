#include "StoredSettings.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <type_traits>

namespace kestrum {

namespace {

template <auto Field>
int fieldNumber(const RunSettings& cs) {
    return static_cast<int>(cs.*Field);
}

template <auto Field>
void setFieldNumber(RunSettings& cs, int value) {
    cs.*Field = static_cast<std::remove_reference_t<decltype(cs.*Field)>>(value);
}

StoredSetting row(const char* key, StoredForm form) {
    StoredSetting r{};
    r.key = key;
    r.form = form;
    return r;
}

StoredSetting numberRow(const char* key, StoredForm form, int byDefault, int lowest, int highest,
                        int (*get)(const RunSettings&), void (*set)(RunSettings&, int)) {
    StoredSetting r = row(key, form);
    r.defaultValue = byDefault;
    r.lowest = lowest;
    r.highest = highest;
    r.get = get;
    r.set = set;
    return r;
}

template <auto Field>
StoredSetting flag(const char* key, bool byDefault) {
    return numberRow(key, StoredForm::Flag, byDefault, 0, 1, &fieldNumber<Field>, &setFieldNumber<Field>);
}

template <auto Field>
StoredSetting whole(const char* key, int byDefault, int lowest, int highest, StoredForm form = StoredForm::Whole) {
    return numberRow(key, form, byDefault, lowest, highest, &fieldNumber<Field>, &setFieldNumber<Field>);
}

StoredSetting text(const char* key, std::string RunSettings::*field, StoredForm form, StoredWhen written) {
    StoredSetting r = row(key, form);
    r.text = field;
    r.written = written;
    return r;
}

StoredSetting firstStartAt(StoredSetting r, int value) {
    r.firstStart = value;
    return r;
}

// Written at once by the interval boxes; {5} when none is stored.
StoredSetting periods(const char* key) {
    StoredSetting r = row(key, StoredForm::Periods);
    r.defaultValue = 5;
    r.written = StoredWhen::AtOnce;
    return r;
}

StoredSetting alsoWrittenAs(StoredSetting r, const char* key) {
    r.alsoWrittenAs = key;
    return r;
}

int outputKinds(const RunSettings& cs) { return cs.printFormats.bits; }
void setOutputKinds(RunSettings& cs, int bits) { cs.printFormats.bits = static_cast<std::uint8_t>(bits); }

constexpr int LoessSpanDefault = 175;  // hundredths: a span of 1.75

int loessSpanHundredths(const RunSettings& cs) {
    // Rounded, not truncated: 0.29 * 100 lies just below 29 and would come back as 0.28.
    const double hundredths = std::round(cs.qcSRLoessAlpha * 100.0);
    return std::isfinite(hundredths) ? static_cast<int>(std::clamp(hundredths, -2147483648.0, 2147483647.0))
                                     : LoessSpanDefault;
}
void setLoessSpan(RunSettings& cs, int hundredths) { cs.qcSRLoessAlpha = hundredths / 100.0; }

// The outputs the installed program's main window has ticked on its first start.
constexpr int FirstStartOutputs = (1 << DatabaseLayoutSheets) | (1 << RawSheets) | (1 << DocumentationSheets);

}  // namespace

std::span<const StoredSetting> storedSettings() {
    using S = RunSettings;
    static const StoredSetting rows[] = {
        flag<&S::optimal>("ProduceOptimal", false),
        flag<&S::fullBirthTab>("FullBirth", true),
        flag<&S::logMeasures>("LogTransform", false),
        flag<&S::logitMeasures>("LogitTransform", false),
        flag<&S::presorted>("Presorted", false),
        text("OutputRegistry", &S::saveFolder, StoredForm::Text, StoredWhen::Never),
        text("DataRegistry", &S::dataFolder, StoredForm::Text, StoredWhen::Never),
        flag<&S::onlyOptToCME>("OnlyOptCME", false),
        flag<&S::includeFirstYear>("IncludeFirstYear", false),
        flag<&S::deleteBad>("DeleteMissing", true),
        flag<&S::includeSROpt>("IncludeSR", true),
        whole<&S::defaultDataType>("DefaultInputType", SpssInput, 0, AnyInput),
        flag<&S::isWealthRecoded>("CollapseWealth", false),
        row("WealthConversion", StoredForm::WealthRecode),
        row("WealthLabels", StoredForm::WealthLabels),
        flag<&S::zeroWeightForChildlessWomen>("Women0Weight", false),
        flag<&S::useWomen>("UseWomanWeight", false),
        whole<&S::numCreatedWealthGroups>("WealthGroups", 5, 2, 10, StoredForm::WealthGroupCount),
        flag<&S::exportAllFamilies>("SaveAllFamilies", true),
        flag<&S::exportAverage>("SaveAverage", true),
        // The load reads "MaxMissing" only; the save writes the same number under both names.
        alsoWrittenAs(whole<&S::maxErrors>("MaxMissing", 20, 0, 2000), "MaxNumErrors"),
        whole<&S::maxWarnings>("MaxNumWarnings", 50, 0, 2000),
        firstStartAt(whole<&S::maxDisplayedinLog>("MaxNumDisplayed", 10, 0, 2000), 20),
        whole<&S::neonatalType>("NeonatalType", CohortNeonatal, 0, DhsNeonatal),
        flag<&S::neonatalSpan>("NeonatalSpan", true),
        flag<&S::multisheet>("SaveOnlyOneFile", true),
        flag<&S::runAtOpen>("RunAtOpen", false),
        flag<&S::stratifiedVariance>("StratifiedVariance", true),
        firstStartAt(flag<&S::periodsBeforeSurvey>("PeriodTypeYearsFromSurvey", false), 1),
        flag<&S::exportIMRIndirect>("ExportIMRIndirect", true),
        whole<&S::defaultPeriod>("DefaultPeriod", 5, 2, 10),
        text("SurveyType", &S::surveyType, StoredForm::TrimmedText, StoredWhen::OnQuit),
        periods("Period"),
        flag<&S::outputFivePlus>("OutPutFivePlus", false),
        flag<&S::wealthOnly5q0>("OutPutAllWealth", false),
        // Every bit of 0..255 is an output kind, so a value outside is brought into range.
        firstStartAt(numberRow("Outformats", StoredForm::Clamped, 0, 0, 255, &outputKinds, &setOutputKinds),
                     FirstStartOutputs),
        whole<&S::isoType>("ISOType", 0, 0, 2),
        whole<&S::ltMatchType>("LifeTableMatch", 0, 0, 2),
        whole<&S::directEstimationType>("DirectCalculation", DhsEstimation, 0, RhsEstimation),
        flag<&S::produceSB>("StillBirthIfThere", false),
        whole<&S::reportSB>("SBOutputtype", NoStillbirthReport, 0, OnlyStillbirthReportSummary),
        whole<&S::lagrangeMatch>("LagrangeMatch", Match1q0, 0, Match5q0),
        whole<&S::lagrangeWeight>("LagrangeWeight", NoWeight, 0, SEWeight),
        whole<&S::qcInterval>("QualityInterval", 5, 1, 10, StoredForm::IntervalLength),
        flag<&S::maxIMRAutomatic>("AutoMaxIMR", true),
        whole<&S::maxIMR>("MaxIMR", 150, 50, 500),
        flag<&S::showDHS>("ShowDHS", false),
        flag<&S::showHMD>("ShowHMD", true),
        flag<&S::showOtherSurvey>("ShowOtherSurvey", true),
        flag<&S::markRegion>("MarkRegion", false),
        flag<&S::showIgme>("ShowIGME", false),
        flag<&S::qcUseTitles>("UseTitlesOnCharts", true),
        whole<&S::regionType>("RegionClass", WBRegion1, 0, UNICEFReportRegion2),
        flag<&S::deathAgesInPercent>("DDUsePercent", true),
        flag<&S::qcUseWeights>("QGUseWeights", false),
        flag<&S::deathDaysToOneMonth>("DDLimitMonth", true),
        flag<&S::deathMonthsTo24>("DDLimit24Months", true),
        whole<&S::barLine>("BarLine", BarChartLook, 0, LineChartLook),
        whole<&S::srPlotAxis>("SRPlotAxis", RealAxis, 0, LogAxis),
        flag<&S::invertPeriods>("InvertPeriods", true),
        flag<&S::makeExcelGraphsInPresentation>("MakeGraphsInPresentation", true),
        flag<&S::qcSRAverage>("SRAverage", true),
        whole<&S::qcSRRunmean>("SRRunmean", 0, 0, 20),
        flag<&S::qcSRLoess>("SRLoess", true),
        // The span is kept in hundredths (0.1 to 4 in the settings dialog).
        numberRow("SRLoessAlpha", StoredForm::Whole, LoessSpanDefault, 10, 400, &loessSpanHundredths, &setLoessSpan),
        whole<&S::qcSRLoessDegree>("SRLoessDegree", 2, 0, 3),
    };
    return rows;
}

const StoredSetting& storedSetting(std::string_view key) {
    for (const StoredSetting& row : storedSettings())
        if (key == row.key) return row;
    throw std::out_of_range("No stored setting is named \"" + std::string(key) + "\"");
}

void applyStoredDefaults(RunSettings& cs) {
    for (const StoredSetting& row : storedSettings()) {
        if (row.set) row.set(cs, row.defaultValue);
        else if (row.text) (cs.*row.text).clear();
        else if (row.form == StoredForm::Periods) cs.periods = PeriodSettings{row.defaultValue};
    }
}

}  // namespace kestrum
