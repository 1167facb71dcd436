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

void QtSettingsStore::LoadSettings(controlset& cs) { ApplyWindowDisplayDefaults(cs); }

void QtSettingsStore::WriteLatestFileSaved(const std::string& name) {
    QSettings settings = programSettings();
    settings.setValue("LatestFileSaved", QString::fromStdString(name));
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error("Could not store LatestFileSaved in " + settings.fileName().toStdString());
}

}  // namespace kestrum::app
