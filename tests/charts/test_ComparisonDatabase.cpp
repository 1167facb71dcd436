// The comparison database: the seven queries on a small database written here (survey series,
// neonatal rows and sex-ratio sources, inserted out of order) and on the shipped
// cdata/comparison.db against the published series it was made from; lazy, read-only opening;
// a missing, damaged or incomplete database reported with its file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "QualityFixtures.h"
#include "charts/ComparisonDatabase.h"

using namespace kestrum::charts;
using qualityfixtures::TempDir;

namespace {

// The fatal assertion returns from this helper only: a statement that fails marks the test as
// failed with SQLite's message, and the caller goes on with its next line. The return type has to
// stay void, because gtest's ASSERT macros return without a value.
void exec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    // SQLite sets err only when it has a message, so the null test keeps a null pointer out of the
    // stream.
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
}


// IGME rows: country, series, type, method, indicator, sex, date, value, status.
const char* const IgmeRows =
    "INSERT INTO IGME2021 VALUES"
    " ('Kenya','DHS 2014','2014','Direct','Survey/Census with Full Birth Histories','Under-five mortality rate','Total','Total',2012.5,'2010-2014',100,NULL),"
    " ('Kenya','DHS 2014','2014','Direct','Survey/Census with Full Birth Histories','Infant mortality rate','Total','Total',2012.5,'2010-2014',50,NULL),"
    " ('Kenya','DHS 2014','2014','Direct','Survey/Census with Full Birth Histories','Neonatal mortality rate','Total','Total',2012.5,'2010-2014',22,NULL),"
    " ('Kenya','DHS 2003','2003','Direct','Survey/Census with Full Birth Histories','Under-five mortality rate','Total','Total',2001.5,'1999-2003',115,'Excluded from IGME'),"
    " ('Kenya','DHS 2003','2003','Direct','Survey/Census with Full Birth Histories','Infant mortality rate','Total','Total',2001.5,'1999-2003',77,'Excluded from IGME'),"
    " ('Kenya','DHS 2003','2003','Direct','Survey/Census with Full Birth Histories','Neonatal mortality rate','Total','Total',2001.5,'1999-2003',33,NULL),"
    " ('Kenya','DHS 2003','2003','Direct','Survey/Census with Full Birth Histories','Under-five mortality rate','Total','Total',1996.5,'1994-1998',112,NULL),"
    " ('Kenya','DHS 2003','2003','Direct','Survey/Census with Full Birth Histories','Infant mortality rate','Total','Total',1996.5,'1994-1998',74,NULL),"
    " ('Kenya','DHS 2003','2003','Direct','Survey/Census with Full Birth Histories','Under-five mortality rate','Male','Total',2001.5,'1999-2003',120,NULL),"
    " ('Kenya','DHS 2003','2003','Direct','Survey/Census with Full Birth Histories','Infant mortality rate','Male','Total',2001.5,'1999-2003',80,NULL),"
    " ('Kenya','Census 2009','2009','Indirect','Survey/Census with Summary Birth Histories','Under-five mortality rate','Total','Total',2005.0,'2005',90,NULL),"
    " ('Kenya','Census 2009','2009','Indirect','Survey/Census with Summary Birth Histories','Infant mortality rate','Total','Total',2005.0,'2005',60,NULL),"
    " ('Kenya','UN IGME estimate','2021','Estimate','Estimate','Under-five mortality rate','Total','Total',2014.5,'2014',50,NULL),"
    " ('Kenya','UN IGME estimate','2021','Estimate','Estimate','Infant mortality rate','Total','Total',2014.5,'2014',36,NULL),"
    " ('Kenya','UN IGME estimate','2021','Estimate','Estimate','Under-five mortality rate','Total','Total',2013.5,'2013',52,NULL),"
    " ('Cote d''Ivoire','DHS 2012','2012','Direct','Survey/Census with Full Birth Histories','Under-five mortality rate','Total','Total',2010.5,'2008-2012',108,NULL),"
    " ('Cote d''Ivoire','DHS 2012','2012','Direct','Survey/Census with Full Birth Histories','Infant mortality rate','Total','Total',2010.5,'2008-2012',68,NULL),"
    " ('Albania','DHS 2008','2008','Direct','Survey/Census with Full Birth Histories','Under-five mortality rate','Total','Total',2006.5,'2004-2008',22,NULL),"
    " ('Albania','DHS 2008','2008','Direct','Survey/Census with Full Birth Histories','Infant mortality rate','Total','Total',2006.5,'2004-2008',18,NULL);";

// Columns: country, period, survey type, reference date, neonatal rate, early neonatal rate,
// infant rate, period length in years. The NULL early rate, the length of 3 and the neonatal rate
// of 0 each serve one case of the early neonatal test, so changing a row changes the counts
// expected there.
const char* const NeonatalRows =
    "INSERT INTO Neonatal VALUES"
    " ('Kenya','2009-2014','DHS',2012.0,30,20,50,5),"
    " ('Kenya','2004-2009','DHS',2007.0,33,NULL,60,5),"
    " ('Kenya','1999-2003','DHS',2001.5,30,21,70,5),"
    " ('Kenya','2012-2014','DHS',2013.0,28,18,45,3),"
    " ('Albania','2004-2008','DHS',2006.5,8,6,18,5),"
    " ('Kenya','2009-2014','MICS',2012.0,31,19,49,5),"
    " ('Kenya','2015','Census',2015.0,0,0,40,5);";

// Two statements in one string, which sqlite3_exec runs in turn. The years are out of order on
// purpose: a query without its own sorting would return 2001 before 2000. The 'Lower' row and the
// NULL ratio are there to be filtered out.
const char* const SexRatioRows =
    "INSERT INTO \"SexRatioEstimates\" VALUES"
    " ('Kenya','Median',2001,1.031),('Kenya','Lower',2000,1.01),('Kenya','Median',2000,1.03),"
    " ('Kenya','Median',1999,1.029),('Kenya','Median',2003,1.032),('Albania','Median',2000,1.09);"
    "INSERT INTO \"SexRatioSources\" VALUES"
    " ('Kenya','VR',2001,1.05),('Kenya','DHS 2014',2012,1.02),('Kenya','VR',2000,1.04),"
    " ('Kenya','DHS 2014',2010,NULL),('Kenya','DHS 2014',2009,1.03),('Albania','VR',2000,1.1);";

/// A cdata folder with a small database of known rows.
class FixtureDatabase : public ::testing::Test {
protected:
    // Writes the file through a plain SQLite handle and only then points dm at the folder. dm
    // opens the database on its first query, so each test starts with a complete file and a closed
    // dm.
    void SetUp() override {
        sqlite3* db = nullptr;
        // sqlite3_open creates the file when it does not exist yet, unlike the class under test.
        ASSERT_EQ(sqlite3_open(dir.file(ComparisonDatabaseFile).c_str(), &db), SQLITE_OK);
        // The schema has to run before the inserts, which rely on its tables and on the order of
        // their columns.
        exec(db, ComparisonDatabaseSchema);
        exec(db, IgmeRows);
        exec(db, NeonatalRows);
        exec(db, SexRatioRows);
        // Closed before a test reads the file, so that no second connection is open while dm
        // queries it or while its bytes are compared.
        sqlite3_close(db);
        dm.setCdataFolder(dir.path());
    }
    // Declared before dm, so it is destroyed after it: members go in reverse order, and the
    // database object is gone before the folder object.
    TempDir dir;
    ComparisonDatabase dm;
};

TEST_F(FixtureDatabase, OpensOnTheFirstQueryReadOnlyAndStaysOpen) {
    // Setting the folder in SetUp has not opened anything; only a query does.
    EXPECT_FALSE(dm.isActive());
    dm.cmrimrQuery();
    EXPECT_TRUE(dm.isActive());
    EXPECT_TRUE(dm.isReadOnly());
    // Removing the file does not stop a second chart: the open database is kept.
    std::filesystem::remove(dm.databasePath());
    // A second opening would throw here, as a missing file does. The query succeeds because POSIX
    // systems keep the content of a removed file for as long as a handle to it is open.
    EXPECT_NO_THROW(dm.neoIMRQuery("Kenya"));
    // SQLite's default opening mode would have put a new, empty file at this path.
    EXPECT_FALSE(std::filesystem::exists(dm.databasePath())) << "nothing was written or created";
}

TEST_F(FixtureDatabase, QueriesNeverWriteTheFile) {
    // Taken before the first query, so the comparison covers the opening of the database as well
    // as the queries.
    const std::string before = qualityfixtures::fileBytes(dm.databasePath());
    dm.cmrimrQuery();
    dm.nxEarlyNeoAll(5);
    dm.nxQuerySRSmooth("Kenya", 1990, 2020);
    dm.nxQuery1("Kenya", true, true);
    EXPECT_EQ(qualityfixtures::fileBytes(dm.databasePath()), before);
    // SQLite names its rollback journal and its write-ahead log after the database file. Either
    // one beside it is a trace of writing that the comparison of bytes would not show.
    EXPECT_FALSE(std::filesystem::exists(dm.databasePath() + "-journal"));
    EXPECT_FALSE(std::filesystem::exists(dm.databasePath() + "-wal"));
}

TEST_F(FixtureDatabase, CMRIMRPairsTheTwoRatesOfEachDirectSurveyInAFixedOrder) {
    // One result row is built from two table rows that agree in survey, period and sex, one with
    // the under-five and one with the infant rate.
    const std::vector<ChildInfantRow> rows = dm.cmrimrQuery();
    // Not the male rows, not the indirect census, not the published estimates.
    struct Expect {
        const char* country;
        const char* source;
        double ref, u5mr, imr;
        const char* period;
    };
    // Sorted by country, source and reference date: DHS 2003 at 1996.5 comes before 2001.5
    // although it was inserted later. The pair at 2001.5 has the status 'Excluded from IGME' and
    // is expected all the same, since this query does not filter by status.
    const Expect expected[] = {
        {"Albania", "DHS 2008", 2006.5, 22, 18, "2004-2008"},
        {"Cote d'Ivoire", "DHS 2012", 2010.5, 108, 68, "2008-2012"},
        {"Kenya", "DHS 2003", 1996.5, 112, 74, "1994-1998"},
        {"Kenya", "DHS 2003", 2001.5, 115, 77, "1999-2003"},
        {"Kenya", "DHS 2014", 2012.5, 100, 50, "2010-2014"},
    };
    // Fatal, because the loop below indexes expected by the number of rows returned.
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].Country, expected[i].country);
        EXPECT_EQ(rows[i].source, expected[i].source);
        // Stored values come back without arithmetic and are compared exactly; only the derived
        // CMR below needs a tolerance.
        EXPECT_EQ(rows[i].ref, expected[i].ref);
        EXPECT_EQ(rows[i].U5MR, expected[i].u5mr);
        EXPECT_EQ(rows[i].IMR, expected[i].imr);
        EXPECT_EQ(rows[i].period, expected[i].period);
        // 4q1 from 5q0 and 1q0: 1 - (1 - 5q0) / (1 - 1q0), per 1000.
        EXPECT_NEAR(rows[i].CMR, (1 - (1 - expected[i].u5mr / 1000) / (1 - expected[i].imr / 1000)) * 1000, 1e-9);
    }
    // A value worked out by hand, independent of the formula repeated in the loop: 0.05 / 0.95 = 1
    // / 19.
    EXPECT_NEAR(rows[4].CMR, 1000.0 / 19, 1e-9);  // 1 - 0.90 / 0.95
}

TEST_F(FixtureDatabase, NeoIMRIsTheCountrysSurveysBySourceAndDate) {
    const std::vector<NeoIMRRow> rows = dm.neoIMRQuery("Kenya");
    // A row needs both rates. DHS 2003 at 1996.5 and Census 2009 have an infant rate but no
    // neonatal one, so two of Kenya's surveys remain, each with one date.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].source, "DHS 2003");
    EXPECT_EQ(rows[0].Neonatal, 33);
    // 77 is the rate of both sexes; the male row of the same survey and date has 80 and must not
    // be joined in.
    EXPECT_EQ(rows[0].IMR, 77);
    EXPECT_EQ(rows[1].source, "DHS 2014");
    EXPECT_EQ(rows[1].Neonatal, 22);
    EXPECT_EQ(rows[1].IMR, 50);
    EXPECT_TRUE(dm.neoIMRQuery("Albania").empty()) << "Albania has no neonatal rate";
    EXPECT_TRUE(dm.neoIMRQuery("Atlantis").empty());
}

TEST_F(FixtureDatabase, EarlyNeonatalSharesAreRealPercentagesOfOnePeriodLength) {
    // The share is early neonatal over neonatal deaths times 100: 21 of 30 gives 70, 20 of 30
    // gives 66.67, 19 of 31 gives 61.29. The fractional results would expose a quotient cut to an
    // integer.
    const std::vector<EarlyNeoRow> rows = dm.nxEarlyNeoQuery("Kenya", 5);
    // Not the row without an early neonatal rate, not the 3-year period; by type, period, date.
    struct Expect {
        const char* type;
        const char* period;
        double percent;
    };
    const Expect expected[] = {{"Census", "2015", NAN}, {"DHS", "1999-2003", 70}, {"DHS", "2009-2014", 200.0 / 3},
                               {"MICS", "2009-2014", 1900.0 / 31}};
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].surveyType, expected[i].type);
        EXPECT_EQ(rows[i].surveyperiod, expected[i].period);
        EXPECT_EQ(rows[i].interval, 5);
        // NaN is unequal to everything, itself included, and EXPECT_NEAR fails on it, so the row
        // with a neonatal rate of 0 needs a check of its own.
        if (std::isnan(expected[i].percent)) {
            EXPECT_TRUE(std::isnan(rows[i].enPercent)) << "a zero neonatal rate has no share";
        } else {
            EXPECT_NEAR(rows[i].enPercent, expected[i].percent, 1e-9);
        }
    }
    // The three rates of this row, 30, 20 and 50, differ from each other, so two swapped columns
    // would show.
    EXPECT_EQ(rows[2].Country, "Kenya");
    EXPECT_EQ(rows[2].refdate, 2012.0);
    EXPECT_EQ(rows[2].Neonatal, 30);
    EXPECT_EQ(rows[2].earlyNeonatal, 20);
    EXPECT_EQ(rows[2].IMR, 50);

    // Only the period 2012-2014 has a length of 3 years: 18 of 28 is 64.29 percent.
    const std::vector<EarlyNeoRow> three = dm.nxEarlyNeoQuery("Kenya", 3);
    ASSERT_EQ(three.size(), 1u);
    EXPECT_NEAR(three[0].enPercent, 1800.0 / 28, 1e-9);

    const std::vector<EarlyNeoRow> all = dm.nxEarlyNeoAll(5);
    // Kenya's four rows from above and one of Albania. The country now leads the order, and within
    // Kenya the survey type follows, which puts the census at index 1.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].Country, "Albania");
    EXPECT_NEAR(all[0].enPercent, 75, 1e-9);
    EXPECT_EQ(all[1].surveyType, "Census");
}

TEST_F(FixtureDatabase, SexRatioEstimatesAreMediansWithinTheYearsBothEndsIncluded) {
    const std::vector<SexRatioEstimateRow> rows = dm.nxQuerySRSmooth("Kenya", 2000, 2003);
    // 1999 lies outside the range, and 2002 has no row in the table and is not filled in. Without
    // the filter on the quantile the 'Lower' row of 2000 would make it four.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].referenceYear, 2000);
    EXPECT_EQ(rows[0].sexRatio, 1.03) << "the median, not the lower bound";
    EXPECT_EQ(rows[1].referenceYear, 2001);
    EXPECT_EQ(rows[2].referenceYear, 2003);
    EXPECT_EQ(rows[2].quantile, "Median");
    EXPECT_EQ(rows[2].countryName, "Kenya");
    // The bounds are compared as fractions: only 2001 lies between 2000.5 and 2002.5. A lower
    // bound cut to 2000 would let in a second row.
    EXPECT_EQ(dm.nxQuerySRSmooth("Kenya", 2000.5, 2002.5).size(), 1u);
}

TEST_F(FixtureDatabase, SexRatioSourcesComeBySeriesAndYearWithoutEmptyValues) {
    const std::vector<SexRatioSourceRow> rows = dm.nxQueryCompareOther("Kenya");
    std::vector<std::string> got;
    for (const SexRatioSourceRow& r : rows)
        got.push_back(r.seriesFullName + " " + std::to_string(static_cast<int>(r.referenceYear)));
    // One comparison covers the order, the count and the missing year 2010, whose ratio is NULL.
    EXPECT_EQ(got, (std::vector<std::string>{"DHS 2014 2009", "DHS 2014 2012", "VR 2000", "VR 2001"}));
    EXPECT_EQ(rows[3].observedSRB, 1.05);
    EXPECT_EQ(rows[3].countryName, "Kenya");
}

TEST_F(FixtureDatabase, SeriesOfACountrySplitIntoThePublishedEstimatesAndTheRest) {
    // The first flag selects the under-five rate (true) or the infant rate (false), the second the
    // published estimates (true) or all other series (false).
    const std::vector<IGMESeriesRow> published = dm.nxQuery1("Kenya", true, true);
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published[0].REF_DATE, 2013.5) << "by date";
    // The value of 2013, which was inserted after that of 2014. The infant estimate of 36 for 2014
    // belongs to the other setting of the first flag.
    EXPECT_EQ(published[0].value, 52);
    EXPECT_EQ(published[1].TIME_PERIOD, "2014");

    const std::vector<IGMESeriesRow> others = dm.nxQuery1("Kenya", false, false);  // infant rate
    std::vector<std::string> got;
    for (const IGMESeriesRow& r : others) got.push_back(r.seriesName + " " + r.TIME_PERIOD);
    // The male rows are left out; by series name, then date.
    EXPECT_EQ(got, (std::vector<std::string>{"Census 2009 2005", "DHS 2003 1994-1998", "DHS 2003 1999-2003",
                                             "DHS 2014 2010-2014"}));
    EXPECT_EQ(others[0].seriesMethod, "Survey/Census with Summary Birth Histories");
    // Excluded observations are returned with their status; leaving them out is up to the caller.
    EXPECT_EQ(others[2].observationStatus, "Excluded from IGME");
    // A NULL status in the table arrives as an empty string.
    EXPECT_EQ(others[3].observationStatus, "");
    EXPECT_EQ(others[3].value, 50);
    EXPECT_EQ(others[3].Country, "Kenya");
}

TEST_F(FixtureDatabase, CountryNamesAreBoundNeverSpliced) {
    // An apostrophe in the name selects its rows; text that would end a spliced literal and
    // add a condition selects nothing.
    EXPECT_EQ(dm.nxQuery1("Cote d'Ivoire", true, false).size(), 1u);
    // Empty because this country has no neonatal rate; the point is that the apostrophe raises no
    // SQL error here either.
    EXPECT_EQ(dm.neoIMRQuery("Cote d'Ivoire").size(), 0u);
    EXPECT_TRUE(dm.nxQuery1("x' OR '1'='1", true, false).empty());
    EXPECT_TRUE(dm.nxQueryCompareOther("x' OR '1'='1").empty());
    EXPECT_TRUE(dm.nxQuery1("", true, false).empty()) << "no country, no rows and no error";
}

// Three states of the same path, one after the other. Each ComparisonDatabase has its own scope,
// so it is destroyed before the file under it is replaced.
TEST(ComparisonDatabase, MissingDamagedOrIncompleteDatabasesAreReportedWithTheirFile) {
    TempDir dir;
    {
        ComparisonDatabase dm(dir.path());
        try {
            dm.cmrimrQuery();
            // Reached only when nothing was thrown. An exception of another type passes the
            // handler and gtest reports it as a failure.
            ADD_FAILURE() << "a missing database opened";
        } catch (const DatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find(dm.databasePath()), std::string::npos) << e.what();
        }
        EXPECT_FALSE(dm.isActive());
        EXPECT_FALSE(std::filesystem::exists(dm.databasePath())) << "a missing file is never created";
    }
    // SQLite checks the file header when it first reads, not when it opens, so a file of plain
    // text is refused only if the opening also reads from it.
    qualityfixtures::writeFile(dir.file(ComparisonDatabaseFile), std::string(4096, 'x'));
    {
        ComparisonDatabase dm(dir.path());
        EXPECT_THROW(dm.enableMainDBComponents(), DatabaseError) << "not a database";
        // A failed opening must leave the object inactive, or a later query would use a handle
        // that is no database.
        EXPECT_FALSE(dm.isActive());
    }
    // Without this, sqlite3_open would take up the damaged file and the CREATE TABLE would fail.
    std::filesystem::remove(dir.file(ComparisonDatabaseFile));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file(ComparisonDatabaseFile).c_str(), &db), SQLITE_OK);
    // A valid database that lacks the table the query needs: the opening succeeds and the error
    // comes from the query, so the message has to name the table.
    exec(db, "CREATE TABLE Neonatal (Country TEXT)");
    sqlite3_close(db);
    {
        ComparisonDatabase dm(dir.path());
        try {
            dm.nxQuery1("Kenya", true, true);
            ADD_FAILURE() << "a missing table was not reported";
        } catch (const DatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find("IGME2021"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(dm.isActive()) << "the database itself opened";
    }
}

// The shipped database, as tools/make_extradata wrote it from the published series.
class ShippedDatabase : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so each one opens the shipped file anew. These
    // tests only read it.
    ComparisonDatabase dm{qualityfixtures::shippedCdata()};
};

/// The rows of one country in a CSV of the shared folder: column name -> value per line.
std::vector<std::map<std::string, std::string>> csvRows(const std::string& file, const std::string& iso3) {
    std::vector<std::map<std::string, std::string>> out;
    std::ifstream in(qualityfixtures::sharedData() + "/" + file);
    std::string line;
    // The first line gives the column names. If the file cannot be read, this and the loop below
    // get nothing and the result is empty, without an error.
    std::getline(in, line);
    std::vector<std::string> header;
    std::stringstream h(line);
    for (std::string f; std::getline(h, f, ',');) header.push_back(f);
    while (std::getline(in, line)) {
        std::stringstream s(line);
        std::map<std::string, std::string> row;
        // row[name] creates the entry before the field is read, so a short line leaves empty
        // strings and not missing keys. Fields are split at every comma, so the files must not
        // have quoted fields with commas inside.
        for (const std::string& name : header) std::getline(s, row[name], ',');
        if (row["iso3"] == iso3) out.push_back(row);
    }
    return out;
}

TEST_F(ShippedDatabase, PublishedEstimatesOfACountryMatchTheIGMESeries) {
    const std::vector<IGMESeriesRow> u5 = dm.nxQuery1("Viet Nam", true, true);
    const std::vector<IGMESeriesRow> imr = dm.nxQuery1("Viet Nam", false, true);
    ASSERT_FALSE(u5.empty());
    // Strictly rising dates prove the sorting and also that no date occurs twice; a duplicate
    // would vanish unseen in the maps below.
    for (std::size_t i = 1; i < u5.size(); ++i) EXPECT_LT(u5[i - 1].REF_DATE, u5[i].REF_DATE);
    // igme2020_u5mr_imr_nmr.csv: VNM 2015 U5MR 21.5, IMR 17.2; 2019 U5MR 20.9, IMR 16.7.
    std::map<double, double> u5ByDate, imrByDate;
    for (const IGMESeriesRow& r : u5) u5ByDate[r.REF_DATE] = r.value;
    for (const IGMESeriesRow& r : imr) imrByDate[r.REF_DATE] = r.value;
    // Looking up a double by equality works because years plus one half are exact in binary. A
    // missing date would give 0 from operator[] and fail the comparison.
    EXPECT_EQ(u5ByDate[2015.5], 21.5);
    EXPECT_EQ(imrByDate[2015.5], 17.2);
    EXPECT_EQ(u5.back().TIME_PERIOD, "2019");
    EXPECT_EQ(u5.back().seriesName, "UN IGME estimate");

    // The checks above need only the shipped database. Without the shared folder just the
    // comparison with the CSV is skipped.
    if (qualityfixtures::sharedData().empty()) GTEST_SKIP() << "no shared data folder";
    std::map<double, double> fromCsv;
    for (const auto& r : csvRows("igme2020_u5mr_imr_nmr.csv", "VNM"))
        if (r.at("indicator") == "U5MR") fromCsv[std::stoi(r.at("year")) + 0.5] = std::stod(r.at("median"));
    // Whole maps are compared, so a year that is missing or added on either side fails as well as
    // a wrong value. The CSV's year 2015 becomes 2015.5, the middle of the year, to match
    // REF_DATE.
    EXPECT_EQ(u5ByDate, fromCsv);
}

TEST_F(ShippedDatabase, SexRatioEstimatesMatchThePublishedSeries) {
    const std::vector<SexRatioEstimateRow> rows = dm.nxQuerySRSmooth("Viet Nam", 1995, 2014);
    // 1995 to 2014 with both ends is 20 years; the loop then shows that none is skipped or
    // repeated.
    ASSERT_EQ(rows.size(), 20u);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].referenceYear, 1995.0 + static_cast<double>(i));
    if (qualityfixtures::sharedData().empty()) GTEST_SKIP() << "no shared data folder";
    std::map<double, double> fromCsv;
    for (const auto& r : csvRows("srb_wpp2021_prelim.csv", "VNM")) fromCsv[std::stoi(r.at("year"))] = std::stod(r.at("srb"));
    // These series are keyed by the whole year, without the half added for the IGME dates. at()
    // throws for a year the CSV lacks, where operator[] would compare with 0.
    for (const SexRatioEstimateRow& r : rows) EXPECT_EQ(r.sexRatio, fromCsv.at(r.referenceYear)) << r.referenceYear;
}

TEST_F(ShippedDatabase, TablesWithoutAPublicSourceAreThereWithoutRows) {
    // An empty result also proves that the tables exist, since a query on a missing table throws
    // DatabaseError.
    EXPECT_TRUE(dm.cmrimrQuery().empty());
    EXPECT_TRUE(dm.neoIMRQuery("Viet Nam").empty());
    EXPECT_TRUE(dm.nxEarlyNeoQuery("Viet Nam", 5).empty());
    EXPECT_TRUE(dm.nxEarlyNeoAll(5).empty());
    EXPECT_TRUE(dm.nxQueryCompareOther("Viet Nam").empty());
    EXPECT_TRUE(dm.nxQuery1("Viet Nam", true, false).empty()) << "no survey series";
    EXPECT_TRUE(dm.isReadOnly());
}

TEST_F(ShippedDatabase, NamesWithAnApostropheSelectTheirRows) {
    // The apostrophe has to match in the stored name as well as in the bound one, which the small
    // database alone cannot show for the shipped names.
    EXPECT_FALSE(dm.nxQuery1("Dem. People's Republic of Korea", true, true).empty());
    EXPECT_FALSE(dm.nxQuerySRSmooth("Dem. People's Republic of Korea", 1950, 2100).empty());
}

}  // namespace
