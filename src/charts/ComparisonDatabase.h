// The comparison database: an SQLite file in cdata holding the tables IGME2021,
// Neonatal, SexRatioEstimates and SexRatioSources, and the seven queries of the quality charts.
// The file is opened read-only on the first query and kept open until the program ends; every
// query is a fixed text with bound parameters and a fixed row order, and returns plain rows.
// The shipped file is made by tools/make_extradata.cpp (cdata/README.md). No run state, no Qt.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace kestrum::charts {

/// The database could not be opened or a query failed: the file and SQLite's own text.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// cmrimrQuery: one survey's under-five and infant rate of the same series and reference date,
/// with the child mortality rate 4q1 per 1000 computed from them.
struct ChildInfantRow {
    std::string Country;
    std::string source;
    std::string seriesYear;
    std::string period;
    double ref = 0;
    double U5MR = 0;
    double IMR = 0;
    double CMR = 0;
};

/// neoIMRQuery: one survey's neonatal and infant rate of the same series and reference date.
struct NeoIMRRow {
    std::string Country;
    std::string source;
    std::string seriesYear;
    std::string period;
    double ref = 0;
    double Neonatal = 0;
    double IMR = 0;
};

/// nxEarlyNeoQuery and nxEarlyNeoAll: a survey's neonatal, early neonatal and infant rates of
/// one period length, with the early neonatal share of neonatal mortality in percent.
struct EarlyNeoRow {
    std::string Country;
    std::string surveyperiod;
    std::string surveyType;
    double refdate = 0;
    double Neonatal = 0;
    double earlyNeonatal = 0;
    double IMR = 0;
    int interval = 0;
    /// earlyNeonatal / Neonatal × 100; NaN when Neonatal is 0 (SQLite gives NULL).
    double enPercent = 0;
};

/// nxQuerySRSmooth: one published sex ratio at birth estimate.
struct SexRatioEstimateRow {
    std::string countryName;  // "Country.name"
    std::string quantile;
    double referenceYear = 0;  // "Reference.Year"
    double sexRatio = 0;
};

/// nxQueryCompareOther: one observed sex ratio at birth of a source series.
struct SexRatioSourceRow {
    std::string countryName;     // "Country.name"
    std::string seriesFullName;  // "Series.Full.name"
    double referenceYear = 0;    // "Reference.Year"
    double observedSRB = 0;      // "Observed.SRB"
};

/// nxQuery1: one value of an IGME series of the country.
struct IGMESeriesRow {
    std::string Country;
    std::string seriesName;
    double REF_DATE = 0;
    std::string TIME_PERIOD;
    double value = 0;
    std::string observationStatus;  // "Excluded from IGME" marks values left out of the fit
    std::string seriesMethod;
};

/// The file name of the database in the cdata folder.
inline constexpr const char* ComparisonDatabaseFile = "comparison.db";
/// The tables the queries read, with their REAL numeric columns, as the generator creates them.
inline constexpr const char* ComparisonDatabaseSchema =
    "CREATE TABLE IGME2021 (Geographicarea TEXT, SeriesName TEXT, SeriesYear TEXT, SeriesType TEXT,"
    " SeriesMethod TEXT, Indicator TEXT, Sex TEXT, WealthQuintile TEXT, REF_DATE REAL,"
    " TIME_PERIOD TEXT, OBS_VALUE REAL, ObservationStatus TEXT);"
    "CREATE TABLE Neonatal (Country TEXT, Surveyperiod TEXT, SurveyType TEXT, Refdate REAL,"
    " Neonatal REAL, EarlyNeonatal REAL, IMR REAL, \"Interval\" INTEGER);"
    "CREATE TABLE \"SexRatioEstimates\" (\"Country.Name\" TEXT, Quantile TEXT, \"Reference.Year\" REAL, SexRatio REAL);"
    "CREATE TABLE \"SexRatioSources\" (\"Country.Name\" TEXT, \"Series.Full.Name\" TEXT, \"Reference.Year\" REAL,"
    " \"Observed.SRB\" REAL);";

class ComparisonDatabase {
public:
    /// cdataFolder: the folder that holds the database (the program's cdata); nothing is opened.
    explicit ComparisonDatabase(std::string cdataFolder = {});
    ~ComparisonDatabase();
    ComparisonDatabase(const ComparisonDatabase&) = delete;
    ComparisonDatabase& operator=(const ComparisonDatabase&) = delete;

    /// Points the module at another cdata folder; an open database is closed first, and the
    /// next query opens the new one.
    void setCdataFolder(std::string cdataFolder);
    const std::string& cdataFolder() const { return folder_; }
    /// cdataFolder + "/" + ComparisonDatabaseFile.
    std::string databasePath() const;

    /// Whether the database is open (it stays open once a query has opened it).
    bool isActive() const { return db_ != nullptr; }
    /// Whether the open connection refuses writes (false when nothing is open).
    bool isReadOnly() const;
    /// Opens the database read-only when it is not open. A missing file is an error, never
    /// created. Throws DatabaseError naming the file and SQLite's reason.
    void enableMainDBComponents();

    // The seven queries. Each opens the database when needed and returns every row in a fixed
    // order; a country without rows gives an empty result. Throw DatabaseError when the database
    // cannot be opened or a table is missing or damaged.

    /// IGME2021, all countries: direct full-birth-history surveys (not the published estimate
    /// series), under-five rate paired with the infant rate. By country, source, reference date.
    std::vector<ChildInfantRow> cmrimrQuery();
    /// IGME2021, one country: neonatal paired with infant rate. By source, reference date.
    std::vector<NeoIMRRow> neoIMRQuery(const std::string& country);
    /// Neonatal, one country and period length, rows with an early neonatal rate. By survey
    /// type, survey period, reference date.
    std::vector<EarlyNeoRow> nxEarlyNeoQuery(const std::string& country, int interval);
    /// Neonatal, all countries, one period length. By country, survey type, survey period,
    /// reference date.
    std::vector<EarlyNeoRow> nxEarlyNeoAll(int interval);
    /// SexRatioEstimates, one country, quantile 'Median', limlow <= Reference.Year <= limhigh.
    /// By reference year.
    std::vector<SexRatioEstimateRow> nxQuerySRSmooth(const std::string& country, double limlow, double limhigh);
    /// SexRatioSources, one country, rows with an observed value. By series name, reference year.
    std::vector<SexRatioSourceRow> nxQueryCompareOther(const std::string& country);
    /// IGME2021, one country, Sex and WealthQuintile 'Total': the under-five rate when underFive,
    /// else the infant rate; the published series ("UN IGME estimate") when IGME, else every
    /// other series. By series name, reference date. An empty country gives no rows.
    std::vector<IGMESeriesRow> nxQuery1(const std::string& country, bool underFive, bool igme);

private:
    std::string folder_;
    sqlite3* db_ = nullptr;
};

/// The program's one module; its folder is set at start-up (the program's cdata).
ComparisonDatabase& qualityDataModule();

}  // namespace kestrum::charts
