// The settings store on QSettings: the window's display defaults and "LatestFileSaved".
#include "QtSettingsStore.h"

#include <stdexcept>

#include <QSettings>
#include <QString>

namespace kestrum::app {

namespace {

QSettings programSettings() {
    // The INI format on every platform keeps the file readable and the tests simple.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, "Kestrum", "Kestrum");
}

}  // namespace

void ApplyStoredDefaults(controlset& cs) {
    // What a first start reads when nothing is stored yet; the analysis depends on several of them
    // (the longest optimal period, the number of wealth groups, the error limits).
    cs.bRecodeWealth = false;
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
    cs.Periods = tPeriods{5};
    cs.DirectEstimationType = etDHS;
    cs.qcInterval = 5;
    cs.bMaxIMRAutomatic = true;
    cs.MaxIMR = 150;
    cs.bShowHMD = true;
    cs.bShowOtherSurvey = true;
    cs.bQGUseTitles = true;
    cs.RegionType = WBRegion1;
    cs.bDDUsePercent = true;
    cs.bDDLimitMonth = true;
    cs.bDDLimit24Months = true;
    cs.bInvertPeriods = true;
    cs.bMakeExcelGraphsInPresentation = true;
    cs.qcSRAverage = true;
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
    ApplyStoredDefaults(cs);
    ApplyWindowDisplayDefaults(cs);
}

void QtSettingsStore::WriteLatestFileSaved(const std::string& name) {
    QSettings settings = programSettings();
    settings.setValue("LatestFileSaved", QString::fromStdString(name));
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error("Could not store LatestFileSaved in " + settings.fileName().toStdString());
}

}  // namespace kestrum::app
