// Every query text below is fixed: outside text (the survey's country) reaches SQLite only as a
// bound parameter. The numeric columns are REAL, so earlyNeonatal/Neonatal*100 divides as real
// numbers. Each query ends in ORDER BY (and rowid last), because the charts begin a new series
// whenever a series name changes from one row to the next.
#include "ComparisonDatabase.h"

#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include <sqlite3.h>

namespace kestrum::charts {

namespace {

// The join of a survey's two indicators of one series and reference date, as the life-table
// and neonatal charts read it.
constexpr const char* SurveyPairJoin =
    "JOIN IGME2021 B\n"
    "   ON  A.Geographicarea= B.Geographicarea and  A.Sex=B.Sex and A.WealthQuintile=B.WealthQuintile and A.REF_DATE=B.REF_DATE\n"
    "   and A.Sex='Total' and A.WealthQuintile='Total' and A.SeriesName=B.SeriesName\n"
    "   and A.SeriesType='Direct'\n"
    "   and A.SeriesMethod='Survey/Census with Full Birth Histories'\n"
    "   and A.SeriesName<>'UN IGME estimate'\n";

// A is the under-five row and B the infant row of one survey and reference date. Child mortality
// follows from survival: those alive at five are those alive at one who also survive ages one to
// four. With U5MR 50 and IMR 40 that is (1-0.95/0.96)*1000, about 10.4 per 1000, not the plain
// difference of 10. The eight columns are read by position in cmrimrQuery, so their order must not
// change alone.
const std::string CMRIMRSql = std::string(
    "SELECT A.Geographicarea as Country, A.SeriesName as Source, A.SeriesYear, A.TIME_PERIOD as Period, A.REF_DATE as Ref, A.OBS_VALUE as U5MR, B.OBS_VALUE as IMR,\n"
    "(1-(1-A.OBS_VALUE/1000)/(1-B.OBS_VALUE/1000))*1000 as CMR FROM IGME2021 A\n") + SurveyPairJoin +
    "   and A.Indicator='Under-five mortality rate'\n"
    "   and B.Indicator='Infant mortality rate'\n"
    "ORDER BY A.Geographicarea, A.SeriesName, A.REF_DATE, A.rowid";

// Here A carries the neonatal rate and B the infant rate. The sort leaves out the country because
// :country already fixes it. The seven columns are read by position in neoIMRQuery.
const std::string NeoIMRSql = std::string(
    "SELECT A.Geographicarea as Country, A.SeriesName as Source, A.SeriesYear, A.TIME_PERIOD as Period, A.REF_DATE as Ref, A.OBS_VALUE as Neonatal, B.OBS_VALUE as IMR\n"
    " FROM IGME2021 A\n") + SurveyPairJoin +
    "   and A.Indicator='Neonatal mortality rate'\n"
    "   and B.Indicator='Infant mortality rate'\n"
    "   and A.GeographicArea=:country\n"
    "ORDER BY A.SeriesName, A.REF_DATE, A.rowid";

// The share comes from SQLite as a ninth column: an early neonatal rate of 12 in a neonatal rate
// of 20 gives 60. readEarlyNeo reads the columns by number, here and for EarlyNeoAllSql, so a
// column added or moved in one text must be moved in the other and in the reader.
constexpr const char* EarlyNeoSql =
    "Select Country,   Surveyperiod,  SurveyType,    Refdate,     Neonatal,  EarlyNeonatal,   IMR, \"Interval\",\n"
    " EarlyNeonatal/Neonatal*100 as ENPercent\n"
    "From Neonatal Where Country =:country And Not (EarlyNeonatal Is Null) And\n"
    "  \"Interval\" = :interval\n"
    "ORDER BY SurveyType, Surveyperiod, Refdate, rowid";

// The same nine columns as EarlyNeoSql, without the country condition. Country leads the sort so
// that the rows of one country stay together.
constexpr const char* EarlyNeoAllSql =
    "Select Country,   Surveyperiod,  SurveyType,    Refdate,     Neonatal,  EarlyNeonatal,   IMR, \"Interval\", EarlyNeonatal/Neonatal*100 as ENPercent\n"
    "From Neonatal Where  Not (EarlyNeonatal Is Null) And  \"Interval\" = :interval\n"
    "ORDER BY Country, SurveyType, Surveyperiod, Refdate, rowid";

// The quotes are needed: without them SQLite would read Country.Name as the column Name of a table
// Country. BETWEEN includes both limits, so a row exactly at :limlow or :limhigh is returned.
constexpr const char* SRSmoothSql =
    "select \"Country.Name\", Quantile, \"Reference.Year\", SexRatio from \"SexRatioEstimates\" where \"Country.Name\" = :country and \n"
    "Quantile='Median' and \"Reference.Year\" BETWEEN :limlow AND :limhigh\n"
    "ORDER BY \"Reference.Year\", rowid";

// Rows without an observed ratio are dropped here, since the sex ratio chart appends each returned
// row to its line without testing the value.
constexpr const char* CompareOtherSql =
    "select \"Country.Name\", \"Series.Full.Name\", \"Reference.Year\", \"Observed.SRB\" from\"SexRatioSources\" where \"Country.Name\"= :country AND \"Observed.SRB\" IS NOT NULL\n"
    "ORDER BY \"Series.Full.Name\", \"Reference.Year\", rowid";

// The two flags choose between four fixed texts. Only literals are joined; the country stays the
// parameter :country, which the caller must bind.
std::string igmeSeriesSql(bool underFive, bool igme) {
    // The pieces are joined as they stand, so the line break before the indicator condition, the
    // leading space of the series condition and the line break before ORDER BY are what keep the
    // SQL words apart.
    return std::string(
               "SELECT Geographicarea AS Country, SeriesName, REF_DATE, TIME_PERIOD, OBS_VALUE AS Value, ObservationStatus, SeriesMethod\n"
               "FROM IGME2021\n"
               "WHERE Geographicarea = :country AND Sex = 'Total' AND WealthQuintile = 'Total'\n") +
           (underFive ? "AND Indicator = 'Under-five mortality rate'" : "AND Indicator = 'Infant mortality rate'") +
           (igme ? " AND SeriesName = 'UN IGME estimate'" : " AND SeriesName <> 'UN IGME estimate'") +
           "\nORDER BY SeriesName, REF_DATE, rowid";
}

/// A prepared statement of one query run, finalized however the run ends.
class Statement {
public:
    // Only a reference to the file name is kept, so the string passed in must outlive the
    // statement; the queries hold it in a local declared before the statement.
    Statement(sqlite3* db, const std::string& file, const std::string& sql) : db_(db), file_(file) {
        // When this throws, the destructor does not run, but nothing leaks: SQLite sets the
        // statement to null if preparing fails. SQLite keeps its own copy of the text, so a
        // temporary string may be passed as the query.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) fail("cannot prepare a query");
    }
    // Finalizing before the connection is closed matters, because sqlite3_close refuses to close a
    // connection that still has statements.
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // The name includes its colon, as in ":country". SQLITE_TRANSIENT makes SQLite copy the text
    // at once, so the value need not live until the rows are read.
    void bind(const char* name, const std::string& value) {
        check(sqlite3_bind_text(stmt_, index(name), value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
    }
    void bind(const char* name, double value) { check(sqlite3_bind_double(stmt_, index(name), value)); }
    void bind(const char* name, int value) { check(sqlite3_bind_int(stmt_, index(name), value)); }

    /// True while a row is there.
    bool step() {
        // There are three outcomes: a row to read, the normal end, or an error. An error must
        // throw, since returning false would pass a broken read off as a shorter result.
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        fail("a query failed");
    }

    // A NULL reads as an empty string. The text is copied because SQLite's pointer holds only
    // until the next step or conversion. The length is asked after the text, so that it counts the
    // bytes of the UTF-8 form just returned.
    std::string text(int col) const {
        const unsigned char* t = sqlite3_column_text(stmt_, col);
        return t == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(t),
                                                          static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
    }
    /// NULL reads as NaN, so a missing value is never mistaken for a 0.
    double real(int col) const {
        // sqlite3_column_double gives 0.0 for NULL, so the type is tested first, before a
        // conversion could make the type unreliable.
        if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::numeric_limits<double>::quiet_NaN();
        return sqlite3_column_double(stmt_, col);
    }
    // A NULL would read as 0 here. The one column read this way is Interval, and both queries on
    // it demand equality with :interval, which a NULL never meets.
    int integer(int col) const { return sqlite3_column_int(stmt_, col); }

private:
    int index(const char* name) const {
        const int i = sqlite3_bind_parameter_index(stmt_, name);
        // SQLite numbers parameters from 1 and answers 0 for an unknown name. This throws directly
        // instead of through fail(), because the lookup sets no SQLite error and sqlite3_errmsg
        // would describe some other call.
        if (i == 0) throw DatabaseError(file_ + ": the query has no parameter " + name);
        return i;
    }
    void check(int rc) const {
        if (rc != SQLITE_OK) fail("cannot bind a query parameter");
    }
    // The message belongs to the latest call on the connection, so this must run right after the
    // call that failed. Being [[noreturn]], it lets step() end without a return value.
    [[noreturn]] void fail(const std::string& what) const {
        throw DatabaseError(file_ + ": " + what + " (" + sqlite3_errmsg(db_) + ")");
    }

    sqlite3* db_;
    const std::string& file_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Reads the current row, so step() must have returned true just before. The column numbers follow
// the shared SELECT order of the two early neonatal queries.
EarlyNeoRow readEarlyNeo(const Statement& s) {
    EarlyNeoRow r;
    r.Country = s.text(0);
    r.surveyperiod = s.text(1);
    r.surveyType = s.text(2);
    r.refdate = s.real(3);
    r.Neonatal = s.real(4);
    r.earlyNeonatal = s.real(5);
    r.IMR = s.real(6);
    r.interval = s.integer(7);
    r.enPercent = s.real(8);
    return r;
}

}  // namespace

ComparisonDatabase::ComparisonDatabase(std::string cdataFolder) : folder_(std::move(cdataFolder)) {}

// Closing a null handle does nothing, so an object that never ran a query is destroyed the same
// way. Statements live only inside the query methods and are finalized by then.
ComparisonDatabase::~ComparisonDatabase() { sqlite3_close(db_); }

void ComparisonDatabase::setCdataFolder(std::string cdataFolder) {
    sqlite3_close(db_);
    // The handle must become null here: enableMainDBComponents opens only when it is null, and
    // otherwise the next query would use the closed connection.
    db_ = nullptr;
    folder_ = std::move(cdataFolder);
}

std::string ComparisonDatabase::databasePath() const {
    std::string path = folder_;
    // A slash is added only when needed: "cdata" and "cdata/" both give "cdata/comparison.db". An
    // empty folder gives the bare file name, which is looked up in the working directory.
    if (!path.empty() && path.back() != '/') path += '/';
    return path + ComparisonDatabaseFile;
}

// SQLite answers 1 for read-only, 0 for writable and -1 for an unknown database name, hence the
// comparison with 1.
bool ComparisonDatabase::isReadOnly() const { return db_ != nullptr && sqlite3_db_readonly(db_, "main") == 1; }

// Every query calls this first, and once the database is open it returns at once. The handle is
// stored only after both the open and the test read succeed, so after a failure db_ is still null
// and the next query tries again.
void ComparisonDatabase::enableMainDBComponents() {
    if (db_ != nullptr) return;
    const std::string path = databasePath();
    sqlite3* db = nullptr;
    // Read-only: the program never writes the comparison data, and without it a missing file
    // would be created empty instead of being reported.
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still hands back a connection that carries the reason and must be
        // closed. It is null only when SQLite could not allocate it, and then the text comes from
        // the result code.
        const std::string why = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        throw DatabaseError(path + ": cannot open the comparison database (" + why + ")");
    }
    // A file that is not a database is only noticed on the first read; read the schema now
    // so that the failure names the file at the open.
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK) {
        // The text is copied before the close, because it belongs to the connection.
        const std::string why = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw DatabaseError(path + ": cannot open the comparison database (" + why + ")");
    }
    db_ = db;
}

// The pattern of all the queries: open if needed, prepare, bind, then copy each row into a plain
// struct. The result holds no SQLite memory and stays valid after the statement is finalized or
// the folder changes.
std::vector<ChildInfantRow> ComparisonDatabase::cmrimrQuery() {
    enableMainDBComponents();
    // Declared before the statement, which refers to it, and so destroyed after it.
    const std::string path = databasePath();
    Statement s(db_, path, CMRIMRSql);
    std::vector<ChildInfantRow> rows;
    while (s.step()) {
        ChildInfantRow r;
        r.Country = s.text(0);
        r.source = s.text(1);
        r.seriesYear = s.text(2);
        r.period = s.text(3);
        r.ref = s.real(4);
        r.U5MR = s.real(5);
        r.IMR = s.real(6);
        r.CMR = s.real(7);
        rows.push_back(std::move(r));
    }
    return rows;
}

// The country is compared exactly as text, so it must be spelled as in the table; another spelling
// gives an empty result, not an error.
std::vector<NeoIMRRow> ComparisonDatabase::neoIMRQuery(const std::string& country) {
    enableMainDBComponents();
    const std::string path = databasePath();
    Statement s(db_, path, NeoIMRSql);
    s.bind(":country", country);
    std::vector<NeoIMRRow> rows;
    while (s.step()) {
        NeoIMRRow r;
        r.Country = s.text(0);
        r.source = s.text(1);
        r.seriesYear = s.text(2);
        r.period = s.text(3);
        r.ref = s.real(4);
        r.Neonatal = s.real(5);
        r.IMR = s.real(6);
        rows.push_back(std::move(r));
    }
    return rows;
}

// Both parameters must be bound: SQLite treats an unbound one as NULL, the comparison would then
// match nothing, and the result would be empty without an error.
std::vector<EarlyNeoRow> ComparisonDatabase::nxEarlyNeoQuery(const std::string& country, int interval) {
    enableMainDBComponents();
    const std::string path = databasePath();
    Statement s(db_, path, EarlyNeoSql);
    s.bind(":country", country);
    s.bind(":interval", interval);
    std::vector<EarlyNeoRow> rows;
    while (s.step()) rows.push_back(readEarlyNeo(s));
    return rows;
}

std::vector<EarlyNeoRow> ComparisonDatabase::nxEarlyNeoAll(int interval) {
    enableMainDBComponents();
    const std::string path = databasePath();
    Statement s(db_, path, EarlyNeoAllSql);
    s.bind(":interval", interval);
    std::vector<EarlyNeoRow> rows;
    while (s.step()) rows.push_back(readEarlyNeo(s));
    return rows;
}

// The limits are bound as real numbers, to compare with the REAL column. The chart passes the span
// of years it has drawn so far.
std::vector<SexRatioEstimateRow> ComparisonDatabase::nxQuerySRSmooth(const std::string& country, double limlow,
                                                                     double limhigh) {
    enableMainDBComponents();
    const std::string path = databasePath();
    Statement s(db_, path, SRSmoothSql);
    s.bind(":country", country);
    s.bind(":limlow", limlow);
    s.bind(":limhigh", limhigh);
    std::vector<SexRatioEstimateRow> rows;
    while (s.step()) {
        SexRatioEstimateRow r;
        r.countryName = s.text(0);
        r.quantile = s.text(1);
        r.referenceYear = s.real(2);
        r.sexRatio = s.real(3);
        rows.push_back(std::move(r));
    }
    return rows;
}

std::vector<SexRatioSourceRow> ComparisonDatabase::nxQueryCompareOther(const std::string& country) {
    enableMainDBComponents();
    const std::string path = databasePath();
    Statement s(db_, path, CompareOtherSql);
    s.bind(":country", country);
    std::vector<SexRatioSourceRow> rows;
    while (s.step()) {
        SexRatioSourceRow r;
        r.countryName = s.text(0);
        r.seriesFullName = s.text(1);
        r.referenceYear = s.real(2);
        r.observedSRB = s.real(3);
        rows.push_back(std::move(r));
    }
    return rows;
}

std::vector<IGMESeriesRow> ComparisonDatabase::nxQuery1(const std::string& country, bool underFive, bool igme) {
    // Without a country there is nothing to compare with; the chart keeps its own series.
    if (country.empty()) return {};
    enableMainDBComponents();
    const std::string path = databasePath();
    // The text is built for each call and may vanish after this line, since the statement does not
    // refer to it.
    Statement s(db_, path, igmeSeriesSql(underFive, igme));
    s.bind(":country", country);
    std::vector<IGMESeriesRow> rows;
    while (s.step()) {
        IGMESeriesRow r;
        r.Country = s.text(0);
        r.seriesName = s.text(1);
        r.REF_DATE = s.real(2);
        r.TIME_PERIOD = s.text(3);
        r.value = s.real(4);
        r.observationStatus = s.text(5);
        r.seriesMethod = s.text(6);
        rows.push_back(std::move(r));
    }
    return rows;
}

// The object is built on the first call with an empty folder, so setCdataFolder must be called
// before the first query. Every caller shares this one connection, which is closed when the
// program ends.
ComparisonDatabase& qualityDataModule() {
    static ComparisonDatabase module;
    return module;
}

}  // namespace kestrum::charts
