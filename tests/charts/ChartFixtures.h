// Small fixtures for the chart window tests: period results with chosen estimates, a reference
// workbook held in memory, a comparison database written with SQLite into a temporary folder,
// and a window whose message boxes, save dialog and print preview are answered by the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include <QChart>
#include <QLegend>
#include <QLegendMarker>
#include <QStringList>
#include <QValueAxis>
#include <QXYSeries>

#include "charts/ChartWindow.h"

namespace kestrum::testing {

using namespace kestrum::charts;

/// One period's estimates, per 1000 (the fixture stores fractions as the estimator does).
inline PeriodEstimate periodResult(int year, const std::map<MortalityMeasure, double>& per1000,
                                     double reference = 0, const std::string& label = {}) {
    Table2 means(NumProbabilityRows + 1, 1);
    for (const auto& [m, v] : per1000) means(m, 0) = v / 1000;
    const Table2 zero(NumProbabilityRows + 1, 1);
    return PeriodEstimate{.year = year,
                          .lastYear = year + 4,
                          .means = means,
                          .sd = zero,
                          .logMeans = zero,
                          .logSD = zero,
                          .interval = 5,
                          .reference = reference != 0 ? reference : year,
                          .yearString = label.empty() ? std::to_string(year) : label};
}

inline ReferenceCell T(const std::string& s) { return {ReferenceCell::Text, 0, s}; }
inline ReferenceCell N(double v) { return {ReferenceCell::Number, v, {}}; }

/// A sheet from rows of cells; row 0 is the heading row.
inline ReferenceSheet sheetOf(const std::vector<std::vector<ReferenceCell>>& rows) {
    ReferenceSheet sheet;
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < static_cast<int>(rows[static_cast<std::size_t>(r)].size()); ++c)
            sheet.set(r, c, rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
    return sheet;
}

/// Runs SQL on a new database file; fails the test on an SQLite error.
inline void writeDatabase(const std::filesystem::path& file, const std::string& sql) {
    std::filesystem::remove(file);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

/// The four tables of the comparison database, numeric columns REAL.
inline const char* const kComparisonSchema = R"(
CREATE TABLE IGME2021 (Geographicarea TEXT, SeriesName TEXT, SeriesYear TEXT, SeriesType TEXT,
  SeriesMethod TEXT, Indicator TEXT, Sex TEXT, WealthQuintile TEXT, REF_DATE REAL, TIME_PERIOD TEXT,
  OBS_VALUE REAL, ObservationStatus TEXT);
CREATE TABLE Neonatal (Country TEXT, Surveyperiod TEXT, SurveyType TEXT, Refdate REAL, Neonatal REAL,
  EarlyNeonatal REAL, IMR REAL, "Interval" INTEGER);
CREATE TABLE "SexRatioEstimates" ("Country.Name" TEXT, Quantile TEXT, "Reference.Year" REAL, SexRatio REAL);
CREATE TABLE "SexRatioSources" ("Country.Name" TEXT, "Series.Full.Name" TEXT, "Reference.Year" REAL,
  "Observed.SRB" REAL);
)";

/// A temporary folder that is removed with the object.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        char pattern[] = "/tmp/kestrum-charts-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

/// The window with its boxes and dialogs answered by the test.
class ScriptedChartWindow : public ChartWindow {
public:
    using ChartWindow::ChartWindow;
    std::vector<std::string> messages;
    std::vector<std::string> logs;
    std::optional<std::pair<QString, PictureKind>> nextSave;
    int previews = 0;

protected:
    void showMessage(const QString& text) override { messages.push_back(text.toStdString()); }
    void logLine(const QString& text) override { logs.push_back(text.toStdString()); }
    std::optional<std::pair<QString, PictureKind>> chooseSaveFile() override { return nextSave; }
    void runPrintPreview() override { ++previews; }
};

/// A window on its own run state, reference workbook, database and tables.
struct ChartFixture {
    TempFolder folder;
    RunState state;
    ReferenceWorkbook book;
    ComparisonDatabase database;
    QualityTables tables;
    ScriptedChartWindow window{state};

    explicit ChartFixture(const std::string& extraSql = {}) : database((folder.path).string()) {
        writeDatabase(folder.path / ComparisonDatabaseFile, std::string(kComparisonSchema) + extraSql);
        book.assign("fixture.xlsx", {});
        window.setReferenceWorkbook(&book);
        window.setDatabase(&database);
        window.setQualityTables(&tables);
        window.resize(1015, 671);
        RunSettings& cs = state.settings;
        cs.currentCountry = "Zedland";
        cs.curCountryCode = "ZED";
        cs.currentSurveyLabel = "Zedland DHS 2015";
        state.diagnostics.lastSurveyYear = 2015;
        cs.qcInterval = 5;
        cs.regionType = WBRegion1;
        cs.qcSRRunmean = 3;  // the stored defaults of the smoothing options
        cs.qcSRLoessAlpha = 1.75;
        cs.qcSRLoessDegree = 2;
    }
    void setSheets(ReferenceSheets sheets) { book.assign("fixture.xlsx", std::move(sheets)); }
    QChart* chart() const { return window.qualityChart()->chart(); }
};

// --- reading a chart back ---------------------------------------------------------------------

inline QXYSeries* seriesNamed(QChart* chart, const QString& name) {
    for (QAbstractSeries* s : chart->series())
        if (s->name() == name) return qobject_cast<QXYSeries*>(s);
    return nullptr;
}

inline QStringList seriesNames(QChart* chart) {
    QStringList names;
    for (QAbstractSeries* s : chart->series()) names << s->name();
    return names;
}

/// The legend texts in the order shown (reversed markers read backwards), unnamed series left out.
inline QStringList legendOrder(QChart* chart) {
    QStringList names;
    for (QLegendMarker* m : chart->legend()->markers())
        if (!m->label().isEmpty()) names << m->label();
    if (chart->legend()->reverseMarkers()) std::reverse(names.begin(), names.end());
    return names;
}

inline std::pair<double, double> axisRange(QChart* chart, Qt::Orientation o) {
    auto* axis = qobject_cast<QValueAxis*>(chart->axes(o).first());
    if (!axis) return {0, 0};
    return {axis->min(), axis->max()};
}

}  // namespace kestrum::testing
