// The chart models of the chart window on small fixtures: which series each chart makes from the
// survey's estimates, the reference workbook and the comparison database, their points, legend
// order and axis ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <set>

#include <QBarCategoryAxis>
#include <QFontMetricsF>
#include <QBarSeries>
#include <QBarSet>
#include <QLogValueAxis>
#include <QScatterSeries>

#include "ChartFixtures.h"
#include "../output/ResultsFixture.h"
#include "input/ReferenceWorkbookReader.h"

using namespace kestrum;
using namespace kestrum::charts;
using namespace kestrum::testing;

namespace {

// cmrimrQuery pairs the under-five and infant rows of one series and reference date.
std::string surveyPair(const std::string& country, const std::string& series, double ref, double u5, double imr,
                       double neo = 0) {
    // Builds one INSERT for the table, where the indicator and its value are all that differ
    // between the rows of a survey. Names are spliced into the SQL literals as they stand, so a
    // country or series must not hold an apostrophe. The text year is fixed at '2008' whatever the
    // reference date, which lets a test tell the two apart in a label.
    auto row = [&](const char* indicator, double v) {
        return "INSERT INTO IGME2021 VALUES ('" + country + "','" + series +
               "','2010','Direct','Survey/Census with Full Birth Histories','" + indicator + "','Total','Total'," +
               std::to_string(ref) + ",'2008'," + std::to_string(v) + ",'Included in IGME');\n";
    };
    std::string sql = row("Under-five mortality rate", u5) + row("Infant mortality rate", imr);
    // The default 0 stands for "no neonatal estimate": no row is written, rather than a row with
    // the value 0.
    if (neo > 0) sql += row("Neonatal mortality rate", neo);
    return sql;
}

// One survey row of the IGME sheet. The neonatal, infant and child values stand side by side, and
// the under-five cell is their plain sum of infant and child: 70 and 35 give 105. The reference
// date is 2008.5 for every row, so rows of one country differ by series label and rates.
std::vector<ReferenceCell> igmeRow(const std::string& country, const std::string& series, double imr, double childMortality,
                               double neo = 20) {
    return {T(country), T(series), T("Total"), T("Total"), T("2008"), N(2008.5), T(""), T(""), N(neo), N(imr),
            N(childMortality),   N(imr + childMortality), N(1), N(1), N(1), N(1), T(""), T("Survey/Census with Full Birth Histories")};
}

// The workbook most tests here share. The first row of each sheet is a heading, so data starts at
// the second. Zedland and Ostland are classified, while Atlantis and Sweden have data rows but no
// classification, which gives the tests a country of unknown region.
ReferenceSheets referenceSheets() {
    std::vector<std::vector<ReferenceCell>> classification = {{T("Country")}};
    for (const char* c : {"Ostland", "Zedland"}) {
        // The row starts as 14 empty cells, and apart from the name the WBRegion1 cell is the one
        // that is filled. The other classifications stay blank on purpose of the fixture: a test
        // that selects WBRegion2 relies on finding no region there.
        std::vector<ReferenceCell> row(14);
        row[0] = T(c);
        row[6 + WBRegion1] = T("East");
        classification.push_back(row);
    }
    // Nine life tables with the infant rate in the third cell and child mortality in the fifth, so
    // each line runs from (20, 10) to (50, 30). Tests that expect two points in a table, or a name
    // at index 0 or 1, depend on these values.
    std::vector<std::vector<ReferenceCell>> lt = {{T("Key")}};
    for (int key = 1; key <= 9; ++key) {
        lt.push_back({N(key), T(""), N(20), N(29), N(10)});
        lt.push_back({N(key), T(""), N(50), N(78), N(30)});
    }
    // Table 9 alone gets a third point, at an infant rate of 100. A chart whose axis ends at 75
    // must drop it, or that table would count three points where the others count two.
    lt.push_back({N(9), T(""), N(100), N(150), N(55)});  // beyond the axis maximum
    // The order of the IGME rows matters: DHS 2003 comes twice, is interrupted by MICS 2006 and
    // then returns, so that a change of label can be told from a new label. Ostland's row at the
    // end must stay out of Zedland's other surveys. In the DHS sheet, Ostland's neonatal and
    // infant rates are both 30, a share of exactly 100 %.
    return {
        {"Classification", sheetOf(classification)},
        {"HMD", sheetOf({{T("Country")}, {T("Sweden"), N(5), N(2), N(7), T("HMD 1950")}})},
        {"DHS", sheetOf({{T("Country")},
                         {T("Zedland"), T("2015"), N(25), N(40), N(20), N(59)},
                         {T("Atlantis"), T("2012"), N(30), N(80), N(40), N(116)},
                         {T("Ostland"), T("2014"), N(30), N(30), N(10), N(40)}})},
        {"LTFULL", sheetOf(lt)},
        {"IGME", sheetOf({{T("Country")},
                          igmeRow("Zedland", "DHS 2003", 70, 35),
                          igmeRow("Zedland", "DHS 2003", 65, 30),
                          igmeRow("Zedland", "MICS 2006", 90, 45),
                          igmeRow("Zedland", "DHS 2003", 60, 28),
                          igmeRow("Ostland", "DHS 2014", 30, 10, 30)})},
    };
}

std::string lifeTableDatabase() {
    // The infant rates are placed around an axis maximum of 75: 60 and 50 well below it,
    // Ruritania's 75 exactly on it and Ostland's 74.9 just under. Ruritania has no other data in
    // the fixtures, so it disappears from the chart with that one point.
    return surveyPair("Zedland", "DHS 2010", 2008, 100, 60) + surveyPair("Ruritania", "MICS 2012", 2010, 110, 75) +
           surveyPair("Ostland", "DHS 2014", 2012, 120, 74.9) + surveyPair("Atlantis", "DHS 2011", 2009, 80, 50);
}

}  // namespace

// --- life table ------------------------------------------------------------------------------

TEST(LifeTableChart, OwnSeriesFirstNineTablesAndReferencesBelowTheAxisMaximum) {
    ChartFixture f(lifeTableDatabase());
    // The database and the workbook are separate sources: the IGME points of this chart come from
    // the rows passed to the fixture, the table lines, HMD, DHS and the country's other surveys
    // from these sheets.
    f.setSheets(referenceSheets());
    RunSettings& cs = f.state.settings;
    cs.showIgme = cs.showHMD = cs.showDHS = cs.showOtherSurvey = true;
    cs.markRegion = false;
    cs.qcUseTitles = true;
    const std::vector<PeriodEstimate> results = {periodResult(2013, {{Q1q0, 40}, {Q4q1, 20}}),
                                                   periodResult(2008, {{Q1q0, 60}, {Q4q1, 30}})};
    EXPECT_EQ(f.window.drawLTgraph(results, cs), LifeTableChart);
    QChart* chart = f.chart();
    EXPECT_EQ(f.window.windowTitle(), "Life table comparison");
    EXPECT_EQ(chart->title(), " Zedland DHS 2015, Infant and child mortality comparison to standard life tables");

    const QStringList legend = legendOrder(chart);
    ASSERT_FALSE(legend.isEmpty());
    EXPECT_EQ(legend.first(), " Zedland DHS 2015");
    // The names in the order of the table keys 1 to 9. The checks below compare a slice of the
    // series list with it, so a table out of order fails as well as a missing one.
    const QStringList tables = {"UN Latin-American", "UN Chilean", "UN south-Asian", "UN Far-East", "UN General",
                                "West", "North", "East", "South"};
    const QStringList names = seriesNames(chart);
    EXPECT_EQ(names.mid(names.indexOf("UN Latin-American"), 9), tables);
    // Region marking off: every survey point in the one series. IMR 75 equals the axis maximum
    // (60 rounded up) and is left out; 74.9 stays.
    auto* igme = seriesNamed(chart, "All surveys in IGME database");
    ASSERT_NE(igme, nullptr);
    // Zedland at 60, Ostland at 74.9 and Atlantis at 50 remain of the four surveys.
    EXPECT_EQ(igme->count(), 3);
    for (const QPointF& p : igme->points()) EXPECT_LT(p.x(), 75);
    // Atlantis was inserted last and still comes first, so the points don't keep the order of
    // insertion. The 2008 in the label is the text year of the row, not its reference date, which
    // is 2009.
    EXPECT_EQ(charting::pointLabels(igme).first(), "Atlantis 2008 DHS 2011");
    EXPECT_EQ(seriesNamed(chart, "Human mortality database")->count(), 1);
    EXPECT_EQ(charting::pointLabels(seriesNamed(chart, "Human mortality database")).first(), "HMD 1950 Sweden");
    EXPECT_EQ(seriesNamed(chart, "DHS (most recent 5-years before survey)")->count(), 2);  // Atlantis at 80 left out
    for (const QString& t : tables) EXPECT_EQ(seriesNamed(chart, t)->count(), 2) << t.toStdString();

    // The country's other surveys: a new series whenever the label changes, the next colour each.
    const QStringList others = {"DHS 2003", "MICS 2006", "DHS 2003"};
    EXPECT_EQ(names.mid(names.indexOf("South") + 1, 3), others);
    // The own series is not part of this count: the first other survey takes source colour 1, the
    // second 2. The returning DHS 2003 gets colour 3 and does not go back to the colour its name
    // had before.
    int colour = 1;
    for (QAbstractSeries* s : chart->series().mid(names.indexOf("South") + 1, 3)) {
        auto* points = qobject_cast<QScatterSeries*>(s);
        EXPECT_EQ(points->color().rgb(), charting::sourceColour(colour++).rgb());
    }
    // The two neighbouring DHS 2003 rows share the first series. The third DHS 2003 row, behind
    // MICS 2006, belongs to the last of the three, so merging by name would give 3 here.
    EXPECT_EQ(qobject_cast<QXYSeries*>(chart->series()[names.indexOf("South") + 1])->count(), 2);

    // The reference data beyond 75 does not widen this axis; it is sized first and the points of
    // the other sources are then measured against it.
    EXPECT_EQ(axisRange(chart, Qt::Horizontal), std::make_pair(0.0, 75.0));
    // The largest y: Ostland's child mortality from its under-five rate 120 and infant rate 74.9,
    // with 6 % room above it so that its pointer is not cut by the plot's edge.
    EXPECT_NEAR(axisRange(chart, Qt::Vertical).second, (1 - 0.880 / 0.9251) * 1000 * 1.06, 1e-9);
}

TEST(LifeTableChart, OnePointOfATableLineIsMarkedTheLastInsideThePlot) {
    // West runs (20, 10), (50, 30). With an own child rate of 40 the axis reaches 42.4 and the
    // name sits at the line's end; with 20 (axis 21.2) the end is above the plot, and the name
    // moves to the last point inside it.
    const std::pair<double, int> cases[] = {{40, 1}, {20, 0}};
    // Child mortality of 40 gives an axis of 40 * 1.06 = 42.4, above the line's last y of 30, so
    // index 1 is marked. With 20 the axis ends at 21.2: the 30 is outside, the 10 is inside, and
    // index 0 is marked.
    for (const auto& [childMortality, marked] : cases) {
        SCOPED_TRACE(childMortality);
        ChartFixture f;
        f.setSheets(referenceSheets());
        const auto results = std::vector<PeriodEstimate>{periodResult(2013, {{Q1q0, 60}, {Q4q1, childMortality}})};
        f.window.drawLTgraph(results, f.state.settings);
        auto* West = seriesNamed(f.chart(), "West");
        ASSERT_NE(West, nullptr);
        ASSERT_EQ(West->count(), 2);
        EXPECT_TRUE(West->pointLabelsVisible());
        EXPECT_EQ(West->pointLabelsFormat(), "West");
        // A point without a label setting of its own counts as labelled, hence the default true.
        // The chart therefore has to switch the label off explicitly at the other points; leaving
        // them unconfigured would print the name at every point of the line.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(West->pointConfiguration(i).value(QXYSeries::PointConfiguration::LabelVisibility, true).toBool(),
                      i == marked)
                << i;
    }
}

TEST(LifeTableChart, ANameAboveTheAxisIsClippedWithItsLine) {
    ChartFixture f;
    f.setSheets(referenceSheets());
    // A low own child mortality: the axis ends below the ends of the table lines.
    const auto results = std::vector<PeriodEstimate>{periodResult(2013, {{Q1q0, 60}, {Q4q1, 1}})};
    f.window.drawLTgraph(results, f.state.settings);
    const double ymax = axisRange(f.chart(), Qt::Vertical).second;
    // Counts the lines that end above the axis, so that the check after the loop can prove the
    // fixture still produces the case this test is about.
    int above = 0;
    for (const char* name : {"UN Latin-American", "UN Chilean", "UN south-Asian", "UN Far-East", "UN General", "West",
                             "North", "East", "South"}) {
        auto* line = seriesNamed(f.chart(), name);
        ASSERT_NE(line, nullptr) << name;
        // A line without points has no last point to ask for; at(count - 1) would read index -1.
        if (line->count() == 0) continue;
        const bool high = line->at(line->count() - 1).y() > ymax;
        above += high;
        // Clipping is expected exactly when the line's last point is over the axis, since a name
        // there would otherwise be written outside the plot. For a line that ends inside, it must
        // stay off.
        EXPECT_EQ(line->pointLabelsClipping(), high) << name;
    }
    EXPECT_GT(above, 0);
}

// With region marking on, each source is split into a series of the survey country's region and
// one called "other". A country missing from the classification has to land in "other" and must
// not be dropped.
TEST(LifeTableChart, MarkedRegionsSplitThePointsAndUnknownCountriesAreOther) {
    ChartFixture f(lifeTableDatabase());
    f.setSheets(referenceSheets());
    RunSettings& cs = f.state.settings;
    cs.showIgme = cs.showDHS = true;
    // No classification is chosen here: the "East" in the expected names comes from the WBRegion1
    // column, the one the fixture fills.
    cs.markRegion = true;
    f.window.drawLTgraph({periodResult(2013, {{Q1q0, 60}, {Q4q1, 20}})}, cs);
    QChart* chart = f.chart();
    // Ruritania, at 75, is still cut by the axis maximum before the split, so it is missing from
    // both series; otherwise "other" would count 2.
    EXPECT_EQ(seriesNamed(chart, "All surveys in IGME database East")->count(), 2);   // Zedland, Ostland
    EXPECT_EQ(seriesNamed(chart, "All surveys in IGME database other")->count(), 1);  // Atlantis: not classified
    // Zedland at an infant rate of 40 and Ostland at 30. Atlantis is the one unclassified DHS
    // country, and its 80 lies beyond the axis, which is why the "other" series has no point at
    // all.
    EXPECT_EQ(seriesNamed(chart, "DHS (most recent 5-years before survey) East")->count(), 2);
    EXPECT_EQ(seriesNamed(chart, "DHS (most recent 5-years before survey) other"), nullptr);  // no point: no entry
    EXPECT_EQ(seriesNamed(chart, "All surveys in IGME database other")->color().rgb(), QColor(155, 217, 161).rgb());
}

TEST(LifeTableChart, WithoutACountryCodeNoOtherSurveys) {
    ChartFixture f;
    f.setSheets(referenceSheets());
    RunSettings& cs = f.state.settings;
    cs.showOtherSurvey = true;
    // A code of blanks counts as no code. The workbook does hold Zedland rows under the name
    // alone, so this shows that the name is not used in place of the blank code here.
    cs.curCountryCode = "  ";
    f.window.drawLTgraph({periodResult(2013, {{Q1q0, 60}, {Q4q1, 20}})}, cs);
    EXPECT_EQ(seriesNamed(f.chart(), "DHS 2003"), nullptr);
    EXPECT_EQ(f.chart()->series().size(), 10);  // nine tables and the own points
}

// --- age at death ----------------------------------------------------------------------------

TEST(DeathCharts, FourGroupsShareOneAxisMaximum) {
    ChartFixture f;
    RunSettings& cs = f.state.settings;
    // The form of the chart decides the class of the series: the casts to QBarSeries and
    // QBarCategoryAxis below hold for the bar look, while the line look yields an XY series on a
    // value axis.
    cs.barLine = BarChartLook;
    cs.deathAgesInPercent = false;
    DeathDayCounts days{};
    // The first index is the five-year group counted back from the survey, the second the day of
    // death. The largest drawn count, 20, sits on day 31 of the second group, the last day that
    // may still count.
    days[0][0] = 12, days[0][7] = 3, days[1][31] = 20, days[2][1] = 1;
    days[0][32] = 99;  // after day 31: not drawn, not in the maximum
    EXPECT_EQ(f.window.drawDeathDistribution(days, cs), AgeAtDeathByDayChart);
    EXPECT_EQ(f.window.windowTitle(), "Distribution of deaths by age at death in days");
    const auto& inner = f.window.qualityChart()->innerCharts();
    ASSERT_EQ(inner.size(), 4u);
    // Five-year groups back from the survey year 2015, the most recent first; group i of the table
    // must go to inner chart i.
    const char* titles[] = {"2015-2010", "2010-2005", "2005-2000", "2000-1995"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        QChart* c = inner[static_cast<std::size_t>(i)];
        // The window's own list and the chart view must hold the same objects in the same order,
        // not copies of each other.
        EXPECT_EQ(c, f.window.deathSubCharts[static_cast<std::size_t>(i)]);
        EXPECT_EQ(c->objectName(), QString("chart%1").arg(i));
        EXPECT_EQ(c->title(), titles[i]);
        EXPECT_FALSE(c->legend()->isVisible());
        auto* bars = qobject_cast<QBarSeries*>(c->series().first());
        ASSERT_NE(bars, nullptr);
        // Days 0 to 31 make 32 bars, with a bar for a day without deaths too.
        EXPECT_EQ(bars->barSets().first()->count(), 32);
        auto* left = qobject_cast<QValueAxis*>(c->axes(Qt::Vertical).first());
        // All four charts end at 20, including the last group, which has no deaths, so that
        // heights can be compared across them. Had day 32 been counted, the maximum would be 99.
        EXPECT_DOUBLE_EQ(left->max(), 20);
        EXPECT_EQ(left->titleText(), "Frequency");
        EXPECT_EQ(qobject_cast<QBarCategoryAxis*>(c->axes(Qt::Horizontal).first())->titleText(), "Day");
    }
}

TEST(DeathCharts, LineFormInMonthsWithPercentages) {
    ChartFixture f;
    RunSettings& cs = f.state.settings;
    cs.barLine = LineChartLook;
    cs.deathAgesInPercent = true;
    // The type of the count table selects days or months; the same call with day counts returns
    // the day chart.
    DeathMonthCounts months{};
    // Months 0 to 23 are drawn, and the percentages are taken of those alone: 60 + 40 = 100
    // deaths, so month 23 is 40 %. If the 7 deaths at index 25 entered the total, it would be 40 /
    // 107, about 37.4 %.
    months[3][0] = 60, months[3][23] = 40, months[3][25] = 7;
    EXPECT_EQ(f.window.drawDeathDistribution(months, cs), AgeAtDeathByMonthChart);
    const auto& inner = f.window.qualityChart()->innerCharts();
    ASSERT_EQ(inner.size(), 4u);
    auto* line = qobject_cast<QXYSeries*>(inner[3]->series().first());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->count(), 24);
    EXPECT_EQ(line->at(23), QPointF(23, 40));
    EXPECT_EQ(axisRange(inner[3], Qt::Horizontal), std::make_pair(0.0, 23.0));
    EXPECT_EQ(qobject_cast<QValueAxis*>(inner[0]->axes(Qt::Vertical).first())->titleText(), "Percent");
    // The 60 is month 0 of the last group, so the shared maximum also holds for percentages.
    EXPECT_DOUBLE_EQ(axisRange(inner[0], Qt::Vertical).second, 60);  // a group without deaths: a flat line
    // A group without deaths has a total of zero; its shares must come out as 0 and not as the
    // result of a division by zero.
    EXPECT_EQ(qobject_cast<QXYSeries*>(inner[0]->series().first())->at(5), QPointF(5, 0));
}

// --- sex ratio -------------------------------------------------------------------------------

namespace {
// Ratios for 1 to 20 years before the survey, cycling through 1.01, 1.02, 1.03, 1.04 and 1.00.
// Twenty years are four whole cycles, so the mean is exactly the 1.02 the tests expect. Index 0,
// the survey year itself, stays 0 and must not be drawn.
CalendarBirthCounts ratios() {
    CalendarBirthCounts t{};
    for (int k = 1; k <= 20; ++k) t[static_cast<std::size_t>(k)][tcSRTotal] = 1.0 + 0.01 * (k % 5);
    return t;
}
}  // namespace

// Changes the window length of the running mean on one and the same window, then checks the
// remaining lines and the axes on the chart of the last run.
TEST(SexRatioChart, SmoothingLinesFollowTheSettings) {
    ChartFixture f;
    RunSettings& cs = f.state.settings;
    // Survey year 2015 with 20 years of births: index k of the ratios is the year 2015 - k, so the
    // drawn years run from 1995 to 2014.
    f.tables.sexRatioYears.emplace(2015, 20);
    cs.qcSRAverage = true;
    cs.qcSRLoess = true;
    cs.qcSRLoessDegree = 2;
    cs.qcSRLoessAlpha = 1.75;
    // A running mean over n of 20 yearly values has 20 - n + 1 points: 18 for n = 3, 17 for n = 4
    // and a single one for n = 20. A window of 2 is too short to be drawn, and -1 marks that no
    // series is expected.
    const struct {
        int n;
        int points;
    } runs[] = {{3, 18}, {4, 17}, {20, 1}, {2, -1}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.n);
        cs.qcSRRunmean = run.n;
        EXPECT_EQ(f.window.drawSexRatio(ratios(), cs), SexRatioChart);
        QChart* chart = f.chart();
        auto* running = seriesNamed(chart, QString("%1-year running mean").arg(run.n));
        if (run.points < 0) {
            EXPECT_EQ(running, nullptr);
            continue;
        }
        ASSERT_NE(running, nullptr);
        EXPECT_EQ(running->count(), run.points);
        // The last year before the survey closes every even window.
        if (run.n % 2 == 0) {
            // An even window has no middle year, so its last mean is placed at 2014 instead of
            // half a year or more before it.
            EXPECT_EQ(running->points().back().x(), 2014);
        }
    }
    // This is the chart of the last run, with n = 2 and no running mean. It is fetched again
    // because each run draws anew.
    QChart* chart = f.chart();
    auto* own = seriesNamed(chart, "Zedland DHS 2015");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->count(), 20);
    EXPECT_EQ(own->at(0), QPointF(1995, 1.0));  // 20 years back: k = 20
    auto* mean = seriesNamed(chart, "Mean");
    // The mean is a level line, so two points are enough: one at the first and one at the last
    // year with a ratio, both at the same height.
    ASSERT_EQ(mean->count(), 2);
    EXPECT_EQ(mean->at(0).x(), 1995);
    EXPECT_EQ(mean->at(1).x(), 2014);
    EXPECT_NEAR(mean->at(0).y(), 1.02, 1e-12);
    EXPECT_EQ(seriesNamed(chart, "Loess smooth, d: 2, span: 1.75")->count(), 20);
    // The ratios run from 1.00 to 1.04, and the axis leaves 0.1 on either side: 0.9 to 1.14.
    EXPECT_NEAR(axisRange(chart, Qt::Vertical).first, 0.9, 1e-12);
    EXPECT_NEAR(axisRange(chart, Qt::Vertical).second, 1.14, 1e-12);
    // One year is added on either side of the drawn years 1995 to 2014.
    EXPECT_EQ(axisRange(chart, Qt::Horizontal), std::make_pair(1994.0, 2015.0));
    // The parity line is not in the legend.
    EXPECT_EQ(legendOrder(chart).first(), "Zedland DHS 2015");
    f.window.show();  // markers are visible only in a shown legend
    for (QLegendMarker* m : chart->legend()->markers())
        EXPECT_EQ(m->isVisible(), !m->label().isEmpty()) << m->label().toStdString();
}

// Observed ratios of other sources stretch the time axis, while the ratio axis stays with the
// survey's own values. The published medians are drawn over whatever span of years results, so
// their number follows the settings.
TEST(SexRatioChart, OtherSourcesWidenTheYearsButNotTheRatios) {
    ChartFixture f(
        "INSERT INTO \"SexRatioSources\" VALUES ('Zedland','Census',1980,1.30),('Zedland','Census',1990,1.25),"
        "('Zedland','Vital registration',2000,NULL),('Ostland','Census',1970,1.0);"
        "INSERT INTO \"SexRatioEstimates\" VALUES ('Zedland','Median',1975,1.05),('Zedland','Median',1985,1.05),"
        "('Zedland','Lower',1985,1.01),('Zedland','Median',2000,1.06),('Zedland','Median',2014,1.07);");
    RunSettings& cs = f.state.settings;
    f.tables.sexRatioYears.emplace(2015, 20);
    cs.showOtherSurvey = true;
    cs.showIgme = true;
    f.window.drawSexRatio(ratios(), cs);
    QChart* chart = f.chart();
    ASSERT_NE(seriesNamed(chart, "Census"), nullptr);
    EXPECT_EQ(seriesNamed(chart, "Census")->count(), 2);
    EXPECT_EQ(seriesNamed(chart, "Vital registration"), nullptr);  // no observed value
    // The Census of 1980 is the earliest drawn year, less one year of margin gives 1979. Ostland's
    // Census of 1970 belongs to another country and must not move it.
    EXPECT_EQ(axisRange(chart, Qt::Horizontal), std::make_pair(1979.0, 2015.0));
    // The same limit as with the own ratios alone, although the Census values of 1.30 and 1.25 lie
    // above it.
    EXPECT_NEAR(axisRange(chart, Qt::Vertical).second, 1.14, 1e-12);
    auto* published = seriesNamed(chart, "UN Population Division, World Population Prospects 2021");
    // 1985, 2000 and 2014 are left: the median of 1975 is older than the first drawn year, and the
    // 'Lower' row is not a median.
    EXPECT_EQ(published->count(), 3);  // medians 1980..2014

    cs.showOtherSurvey = false;
    f.window.drawSexRatio(ratios(), cs);
    // Without the other sources the span shrinks to 1995 to 2014 again, and the median of 1985
    // falls out as well. The redraw must not keep anything of the wider chart before it.
    EXPECT_EQ(seriesNamed(f.chart(), "UN Population Division, World Population Prospects 2021")->count(), 2);
    EXPECT_EQ(axisRange(f.chart(), Qt::Horizontal), std::make_pair(1994.0, 2015.0));
}

TEST(SexRatioChart, AYearWithoutGirlsIsLeftOutAndTheLogAxisIsUsed) {
    ChartFixture f;
    RunSettings& cs = f.state.settings;
    f.tables.sexRatioYears.emplace(2015, 20);
    cs.qcSRAverage = true;
    cs.srPlotAxis = LogAxis;
    CalendarBirthCounts t = ratios();
    // A year in which no girls were born has no ratio and arrives as NaN. Index 5 is the year
    // 2010, in the middle of the series.
    t[5][tcSRTotal] = std::nan("");
    f.window.drawSexRatio(t, cs);
    QChart* chart = f.chart();
    EXPECT_EQ(seriesNamed(chart, "Zedland DHS 2015")->count(), 19);
    // A single NaN in the sum would make the whole mean NaN, so the year must be skipped there too
    // and not just in the drawn points.
    EXPECT_TRUE(std::isfinite(seriesNamed(chart, "Mean")->at(0).y()));
    auto* log = qobject_cast<QLogValueAxis*>(chart->axes(Qt::Vertical).first());
    ASSERT_NE(log, nullptr);
    EXPECT_DOUBLE_EQ(log->base(), 1.1);
}

// The same gap as in the test before, but at the edge: the first year must be taken from the drawn
// points. Taken from the 20 years of the table, the mean line and the axis would begin a year too
// early.
TEST(SexRatioChart, WithoutARatioInTheOldestYearTheMeanAndAxesSpanTheOwnYears) {
    ChartFixture f;
    RunSettings& cs = f.state.settings;
    f.tables.sexRatioYears.emplace(2015, 20);
    cs.qcSRAverage = true;
    CalendarBirthCounts t = ratios();
    t[20][tcSRTotal] = std::nan("");  // 1995: no girls born
    f.window.drawSexRatio(t, cs);
    QChart* chart = f.chart();
    auto* own = seriesNamed(chart, "Zedland DHS 2015");
    ASSERT_EQ(own->count(), 19);
    EXPECT_EQ(own->at(0).x(), 1996);
    auto* mean = seriesNamed(chart, "Mean");
    ASSERT_EQ(mean->count(), 2);
    EXPECT_EQ(mean->at(0).x(), 1996);
    EXPECT_EQ(mean->at(1).x(), 2014);
    // The first own year is now 1996, so the margin of one year begins at 1995 and no longer at
    // 1994.
    EXPECT_EQ(axisRange(chart, Qt::Horizontal), std::make_pair(1995.0, 2015.0));
}

// --- neonatal shares -------------------------------------------------------------------------

TEST(NeonatalCharts, SharesOutsideThePlottableRangeAreNotDrawn) {
    // The fifth number is the neonatal rate. DHS 2010 has a share of 30 / 60 = 50 %, MICS 2000 one
    // of 90 / 80 = 112.5 %, which no real survey can have.
    ChartFixture f(surveyPair("Zedland", "DHS 2010", 2008, 100, 60, 30) + surveyPair("Zedland", "MICS 2000", 1998, 150, 80, 90));
    f.setSheets(referenceSheets());
    RunSettings& cs = f.state.settings;
    cs.showDHS = cs.showOtherSurvey = true;
    cs.markRegion = false;
    // One good period and three that each miss a different condition: a share that reaches 100 %,
    // an infant rate too small to divide by, and a share too close to zero. The single remaining
    // point shows that each condition works by itself.
    const std::vector<PeriodEstimate> results = {
        periodResult(2013, {{Q1q0, 40}, {Neonatal, 25}}),  // 62.5 %
        periodResult(2008, {{Q1q0, 50}, {Neonatal, 50}}),  // 100 %: not drawn
        periodResult(2003, {{Q1q0, 0.05}, {Neonatal, 0.03}}),  // level 0.1 or less
        periodResult(1998, {{Q1q0, 60}, {Neonatal, 0.05}})};  // 0.1 % or less
    EXPECT_EQ(f.window.drawNMRvsIMRGraph(results, cs), NeonatalInfantChart);
    QChart* chart = f.chart();
    auto* own = seriesNamed(chart, " Zedland DHS 2015");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->count(), 1);
    // The infant rate is x and the neonatal share of it y: 25 / 40 = 62.5 %.
    EXPECT_EQ(own->at(0), QPointF(40, 62.5));
    EXPECT_EQ(seriesNames(chart).first(), " Zedland DHS 2015");
    // Other surveys: one series per source; the 112.5 % of MICS 2000 is not drawn. Their IMR of
    // 60 widens the axis beyond the rounded 50.
    EXPECT_EQ(seriesNamed(chart, "DHS 2010")->count(), 1);
    EXPECT_EQ(seriesNamed(chart, "MICS 2000"), nullptr);  // no point left: no legend entry
    // The 60 is that of DHS 2010. MICS 2000, with an infant rate of 80, was not drawn and so must
    // not stretch the axis either.
    EXPECT_EQ(axisRange(chart, Qt::Horizontal), std::make_pair(0.0, 60.0));
    EXPECT_EQ(axisRange(chart, Qt::Vertical), std::make_pair(0.0, 100.0));
    // DHS without marking: one series of the plottable rows below the maximum (Ostland's 100 %
    // and Atlantis' IMR of 80 are left out).
    auto* dhs = seriesNamed(chart, "DHS (most recent 5-years before survey)");
    ASSERT_NE(dhs, nullptr);
    EXPECT_EQ(dhs->count(), 1);
}

// Draws the same results twice, first alone and then with the comparisons, because the legend and
// the start of the x axis depend on what else is in the chart.
TEST(NeonatalCharts, EarlyNeonatalLegendHiddenWithTheOwnSeriesAlone) {
    ChartFixture f(
        "INSERT INTO Neonatal VALUES ('Zedland','2005-2009','DHS',2007.5,30,20,50,5),"
        "('Zedland','2005-2009','DHS',2002.5,40,22,60,5),('Zedland','2010-2014','MICS',2012.5,28,NULL,45,5),"
        "('Ostland','2010-2014','DHS',2012.5,10,8,20,5),('Ostland','2000-2004','DHS',2002.5,50,10,70,1);");
    f.setSheets(referenceSheets());
    RunSettings& cs = f.state.settings;
    // The neonatal rate is x here, and y is the early neonatal share of it: 18 / 24 = 75 % and 21
    // / 30 = 70 %.
    const std::vector<PeriodEstimate> results = {periodResult(2013, {{Neonatal, 24}, {EarlyNeonatalRate, 18}}),
                                                   periodResult(2008, {{Neonatal, 30}, {EarlyNeonatalRate, 21}})};
    EXPECT_EQ(f.window.drawENMRvsNMRGraph(results, cs), EarlyNeonatalChart);
    EXPECT_EQ(f.chart()->series().size(), 1);
    EXPECT_FALSE(f.chart()->legend()->isVisible());
    // With the own series alone the axis begins at its smallest neonatal rate, 24, and not at
    // zero.
    EXPECT_EQ(axisRange(f.chart(), Qt::Horizontal), std::make_pair(24.0, 50.0));

    cs.showIgme = cs.showOtherSurvey = true;
    cs.markRegion = false;
    f.window.drawENMRvsNMRGraph(results, cs);
    QChart* chart = f.chart();
    EXPECT_TRUE(chart->legend()->isVisible());
    EXPECT_EQ(legendOrder(chart).first(), " Zedland DHS 2015");
    // Of the five rows, the MICS row has no early neonatal rate and Ostland's second row covers an
    // interval of 1 and not 5 years. Three are left.
    EXPECT_EQ(seriesNamed(chart, "All surveys in IGME database")->count(), 3);  // interval 5, with an early rate
    // Ostland's early rate of 8 out of 10 makes the proportion of 80. The row was inserted after
    // Zedland's, so again the points don't follow the order of insertion.
    EXPECT_EQ(charting::pointLabels(seriesNamed(chart, "All surveys in IGME database")).first(),
              "Ostland DHS 2010-2014 IMR: 20.00, Proportion: 80.00, Year: 2012.50");
    // Both Zedland DHS rows carry the same period text and so share one series, although their
    // reference dates are five years apart.
    EXPECT_EQ(seriesNamed(chart, "Zedland DHS 2005-2009")->count(), 2);
    // The other survey's smallest neonatal rate (30) less 5 opens the axis below the own 24?
    // No: the IGME points reach down to 10, and 30 - 5 does not go lower.
    EXPECT_EQ(axisRange(chart, Qt::Horizontal), std::make_pair(10.0, 50.0));
}

// --- comparison with other surveys -------------------------------------------------------------

TEST(CompareChart, SeriesByNameLookFixedByTheFirstRowAndThePublishedLine) {
    // Writes a comparison row in which the method and the status vary: the method decides the
    // pointer of the series, the status its line and whether the pointer is filled.
    auto row = [](const std::string& series, const std::string& method, double ref, double v, const std::string& status) {
        return "INSERT INTO IGME2021 VALUES ('Zedland','" + series + "','2010','Direct','" + method +
               "','Infant mortality rate','Total','Total'," + std::to_string(ref) + ",'x'," + std::to_string(v) + ",'" +
               status + "');\n";
    };
    const std::string full = "Survey/Census with Full Birth Histories";
    // DHS 2010 starts with an excluded row and goes on with an included one, to show which of the
    // two sets the look. "zedland MICS 2000" is in lower case, to show that the country is taken
    // off the start of a name regardless of case. The last row is for males and must add neither a
    // point nor a series.
    ChartFixture f(row("Zedland DHS 2010", full, 2005, 70, "Excluded from IGME") + row("Zedland DHS 2010", full, 2008, 60, "Included in IGME") +
                   row("zedland MICS 2000", "Survey with Reproductive Calendar", 1998, 90, "Included in IGME") +
                   row("Census 2005", "Survey/Census with Summary Birth Histories", 2003, 120, "Included in IGME") +
                   row("UN IGME estimate", "Estimate", 1990, 100, "") + row("UN IGME estimate", "Estimate", 2020, 30, "") +
                   "INSERT INTO IGME2021 VALUES ('Zedland','DHS 2010','2010','Direct','x','Infant mortality rate','Male','Total',2009,'x',80,'');");
    RunSettings& cs = f.state.settings;
    const std::vector<PeriodEstimate> results = {periodResult(2013, {{Q1q0, 40}}, 2012.5, "2010-2014"),
                                                   periodResult(2008, {{Q1q0, 50}}, 2007.5, "2005-2009")};
    EXPECT_EQ(f.window.drawCompareGraph(InfantMortalityChart, results, cs), InfantMortalityChart);
    QChart* chart = f.chart();
    EXPECT_EQ(f.window.windowTitle(), "IMR - other surveys");
    // The own series comes first, the others follow by name and the published line is last. Where
    // the country's name was cut from the start, the space behind it stays, so lookups by name
    // need " DHS 2010" with that space.
    EXPECT_EQ(seriesNames(chart),
              (QStringList{"Zedland Zedland DHS 2015", "Census 2005", " DHS 2010", " MICS 2000", "UN IGME estimate "}));
    EXPECT_EQ(charting::pointLabels(seriesNamed(chart, "Zedland Zedland DHS 2015")),
              (QStringList{"2010-2014", "2005-2009"}));
    auto* dhs = seriesNamed(chart, " DHS 2010");
    ASSERT_EQ(dhs->count(), 2);
    EXPECT_EQ(dhs->pen().style(), Qt::DashLine);  // its first row is excluded
    EXPECT_FALSE(dhs->property("kestrumPointerFilled").toBool());
    // Full birth histories give a triangle, summary birth histories a circle and the reproductive
    // calendar a right triangle.
    EXPECT_EQ(dhs->property("kestrumPointer").toInt(), static_cast<int>(PointerStyle::Triangle));
    auto* census = seriesNamed(chart, "Census 2005");
    EXPECT_EQ(census->pen().style(), Qt::SolidLine);
    EXPECT_EQ(census->property("kestrumPointer").toInt(), static_cast<int>(PointerStyle::Circle));
    EXPECT_EQ(seriesNamed(chart, " MICS 2000")->property("kestrumPointer").toInt(),
              static_cast<int>(PointerStyle::RightTriangle));
    EXPECT_EQ(seriesNamed(chart, "UN IGME estimate ")->pen().color(), QColor(128, 128, 128));
    // The published line from 1990 to 2020 sets the span here, with one year of margin on either
    // side.
    EXPECT_EQ(axisRange(chart, Qt::Horizontal), std::make_pair(1989.0, 2021.0));
    // The highest rate is the Census value of 120, and the axis ends 5 above it.
    EXPECT_EQ(axisRange(chart, Qt::Vertical), std::make_pair(0.0, 125.0));
}

TEST(CompareChart, UnderFiveWithoutComparisonRowsKeepsTheOwnSeries) {
    ChartFixture f;
    RunSettings& cs = f.state.settings;
    const std::vector<PeriodEstimate> results = {periodResult(2013, {{Q5q0, 62}}, 2012.5)};
    EXPECT_EQ(f.window.drawCompareGraph(UnderFiveMortalityChart, results, cs), UnderFiveMortalityChart);
    QChart* chart = f.chart();
    EXPECT_EQ(f.window.windowTitle(), "U5MR - other surveys");
    // No published estimates for Zedland: no legend entry for them, and the chart says so.
    EXPECT_EQ(seriesNames(chart), (QStringList{"Zedland Zedland DHS 2015"}));
    // Both missing sources are named in one note, in the order in which the chart would have drawn
    // them.
    EXPECT_EQ(charting::chartNotes(chart), QStringList{"No comparison data for Zedland: other surveys, UN IGME estimate"});
    // A single point still needs an axis with some width: one year on either side of 2012.5. The
    // vertical axis follows the rule of 5 above the highest value, 62 + 5 = 67.
    EXPECT_EQ(axisRange(chart, Qt::Horizontal), std::make_pair(2011.5, 2013.5));
    EXPECT_EQ(axisRange(chart, Qt::Vertical), std::make_pair(0.0, 67.0));
    EXPECT_EQ(qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).first())->titleText(), "U5MR");
}

// --- scaling ------------------------------------------------------------------------------------

// The quality charts compare probabilities with probabilities of other sources: the log or logit
// values the standard errors were computed on would draw beside an empty axis.
TEST(QualityCharts, DrawTheProbabilitiesWhateverTheScaling) {
    ChartFixture f(surveyPair("Zedland", "DHS 2010", 2008, 100, 60, 30));
    f.setSheets(referenceSheets());
    RunSettings& cs = f.state.settings;
    cs.showIgme = cs.showDHS = cs.showOtherSurvey = true;
    cs.markRegion = false;
    const std::vector<PeriodEstimate> results = {
        periodResult(2013, {{Q1q0, 40}, {Q4q1, 20}, {Q5q0, 59}, {Neonatal, 25}, {EarlyNeonatalRate, 18}}, 2012.5),
        periodResult(2008, {{Q1q0, 60}, {Q4q1, 30}, {Q5q0, 88}, {Neonatal, 30}, {EarlyNeonatalRate, 21}}, 2007.5)};
    // The lambdas hold references to the settings and the results, so one list serves for all
    // scalings: a change of cs takes effect at the next call.
    const std::pair<const char*, std::function<void()>> charts[] = {
        {"life table", [&] { f.window.drawLTgraph(results, cs); }},
        {"NMR vs IMR", [&] { f.window.drawNMRvsIMRGraph(results, cs); }},
        {"early NMR vs NMR", [&] { f.window.drawENMRvsNMRGraph(results, cs); }},
        {"IMR comparison", [&] { f.window.drawCompareGraph(InfantMortalityChart, results, cs); }},
        {"U5MR comparison", [&] { f.window.drawCompareGraph(UnderFiveMortalityChart, results, cs); }}};
    // Takes the points from whatever chart the window shows at the time of the call, so it has to
    // be called after draw(). Series that are not XY series are passed over.
    const auto pointsOfEverySeries = [&] {
        std::vector<QList<QPointF>> points;
        for (QAbstractSeries* s : f.chart()->series())
            if (auto* xy = qobject_cast<QXYSeries*>(s)) points.push_back(xy->points());
        return points;
    };
    for (const auto& [name, draw] : charts) {
        SCOPED_TRACE(name);
        // The unscaled drawing is the reference the scaled ones are compared with, so both flags
        // have to be reset for every chart; the loop below leaves them set.
        cs.logMeasures = cs.logitMeasures = false;
        draw();
        const auto real = pointsOfEverySeries();
        const auto axes = std::make_pair(axisRange(f.chart(), Qt::Horizontal), axisRange(f.chart(), Qt::Vertical));
        // Two empty charts would compare as equal, so the reference must contain at least one
        // point for the comparison to mean anything.
        ASSERT_TRUE(std::any_of(real.begin(), real.end(), [](const QList<QPointF>& p) { return !p.isEmpty(); }));
        // Log is the first flag alone, logit is both flags together.
        for (const bool logit : {false, true}) {
            cs.logMeasures = true;
            cs.logitMeasures = logit;
            draw();
            EXPECT_EQ(pointsOfEverySeries(), real) << (logit ? "logit" : "log");
            EXPECT_EQ(std::make_pair(axisRange(f.chart(), Qt::Horizontal), axisRange(f.chart(), Qt::Vertical)), axes);
        }
    }
}

// --- the shipped reference data ----------------------------------------------------------------


TEST(ChartsOnShippedData, EveryChartDrawsFromASurveyRunAndTheShippedComparisons) {
    // Runs on the real files in the source tree. Both the database and the workbook are needed;
    // without either the test is skipped and does not fail.
    const std::string cdata = std::string(KESTRUM_SOURCE_DIR) + "/cdata";
    if (!std::filesystem::exists(cdata + "/" + ComparisonDatabaseFile) || !std::filesystem::exists(cdata + "/ExtraData.xlsx"))
        GTEST_SKIP() << "no reference data in " << cdata;
    RunState state = surveyWithResults({5}, 2);  // the factor's values 1 and 2 stand for the sex
    ReferenceWorkbook book;
    ASSERT_TRUE(input::openReferenceWorkbook(book, cdata)) << book.errorText();
    // The window is given addresses of the workbook, the database and the tables, so these are
    // declared before it. Locals are destroyed in reverse order, and the window therefore goes
    // before what it points to.
    ComparisonDatabase database(cdata);
    QualityTables tables;
    ScriptedChartWindow window(state);
    window.setReferenceWorkbook(&book);
    window.setDatabase(&database);
    window.setQualityTables(&tables);
    RunSettings& cs = state.settings;
    cs.currentCountry = "Nigeria";
    cs.curCountryCode = "NGA";
    cs.qcInterval = 5;
    cs.showDHS = cs.showHMD = cs.showIgme = cs.showOtherSurvey = cs.qcUseTitles = true;
    cs.qcSRAverage = cs.qcSRLoess = true;
    cs.qcSRRunmean = 3, cs.qcSRLoessAlpha = 1.75, cs.qcSRLoessDegree = 2;
    // Without estimates for the 5-year interval the charts would still open, drawn from something
    // else or empty, and the loop below would prove little.
    ASSERT_FALSE(state.periodResultLists[5].empty());

    // Goes through prepareChart, as opposed to the draw functions the other tests call directly:
    // it picks the data for the kind of chart, returns false when it cannot draw and then leaves a
    // message.
    for (QualityChartKind type : {LifeTableChart, AgeAtDeathByMonthChart, SexRatioChart, NeonatalInfantChart, InfantMortalityChart, UnderFiveMortalityChart}) {
        SCOPED_TRACE(static_cast<int>(type));
        ASSERT_TRUE(window.prepareChart(type)) << (window.messages.empty() ? "" : window.messages.back());
        EXPECT_EQ(window.currentGraphType, type);
    }
    EXPECT_FALSE(window.prepareChart(AgeAtDeathByDayChart));  // no ages at death in days in this survey
    // Exactly one message in total, so the six charts above left none of their own.
    EXPECT_TRUE(window.messages.size() == 1);

    window.prepareChart(LifeTableChart);
    for (const char* table : {"UN Latin-American", "West", "South"}) {
        auto* line = seriesNamed(window.qualityChart()->chart(), table);
        ASSERT_NE(line, nullptr) << table;
        // The real tables have many more rows than the fixtures; a misread sheet would show up as
        // a short or empty line.
        EXPECT_GT(line->count(), 10) << table;
    }
    window.prepareChart(UnderFiveMortalityChart);
    EXPECT_GT(seriesNamed(window.qualityChart()->chart(), "UN IGME estimate ")->count(), 40);
    window.prepareChart(SexRatioChart);
    EXPECT_GT(seriesNamed(window.qualityChart()->chart(), "UN Population Division, World Population Prospects 2021")->count(), 10);
}

TEST(CompareChart, AMissingEstimateIsNotDrawnAsANumber) {
    // 9999 marks an estimate that could not be made; drawn as a rate it would stretch the axis
    // to ten thousand per 1000.
    ChartFixture f;
    const std::vector<PeriodEstimate> results = {periodResult(2013, {{Q1q0, 40}}, 2012.5),
                                                   periodResult(2008, {{Q1q0, NoValue}}, 2007.5)};
    f.window.drawCompareGraph(InfantMortalityChart, results, f.state.settings);
    EXPECT_EQ(seriesNamed(f.chart(), "Zedland Zedland DHS 2015")->count(), 1);
    // The largest valid rate is 40, plus 5 gives 45. The missing value must stay out of the axis
    // as well as out of the points.
    EXPECT_EQ(axisRange(f.chart(), Qt::Vertical), std::make_pair(0.0, 45.0));
}

// --- the survey's country in the comparison data -------------------------------------------------

TEST(ComparisonCountry, ASurveyCountryFindsItsRowsByCodeOrFoldedName) {
    // Typed in a survey label, a country rarely has the reference data's spelling.
    const std::string rows =
        "INSERT INTO IGME2021 VALUES ('Cote DIvoire','Cote DIvoire DHS 2012','2012','Direct','Survey/Census with Full Birth "
        "Histories','Infant mortality rate','Total','Total',2009.5,'2009',70,'Included in IGME');"
        "INSERT INTO IGME2021 VALUES ('Cote DIvoire','UN IGME estimate','2020','Estimate','Estimate','Infant mortality "
        "rate','Total','Total',2010.5,'2010',72,'');"
        "INSERT INTO IGME2021 VALUES ('Kenya','UN IGME estimate','2020','Estimate','Estimate','Infant mortality "
        "rate','Total','Total',2010.5,'2010',40,'');"
        "INSERT INTO \"SexRatioEstimates\" VALUES ('Kenya','Median',2010,1.03);";
    ChartFixture f(rows);
    // This sheet adds the code column that the shared fixture lacks. Zedland, the country the
    // fixture starts with, has a row but an empty code.
    f.setSheets({{"Classification", sheetOf({{T("Country"), T("ISO3")},
                                             {T("Cote DIvoire"), T("CIV")},
                                             {T("Kenya"), T("KEN")},
                                             {T("Zedland"), T("")}})}});
    RunSettings& cs = f.state.settings;
    cs.curCountryCode.clear();
    const std::vector<PeriodEstimate> results = {periodResult(2013, {{Q1q0, 40}}, 2012.5)};
    struct Case {
        const char* country;
        const char* code;
        const char* published;  // the first published estimate found
    };
    // The published value tells which country was found: 40 is Kenya, 72 Cote DIvoire. The first
    // cases differ from the reference in capitals or punctuation and have no code. The last name
    // resembles no reference name, so its code has to lead to the rows.
    const Case cases[] = {{"kenya", "", "40"}, {"KENYA", "", "40"}, {"Cote d'Ivoire", "", "72"},
                          {"C\xc3\xb4te d'Ivoire", "", "72"}, {"Elfenbeinkueste", "CIV", "72"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.country);
        cs.currentCountry = c.country;
        cs.curCountryCode = c.code;
        f.window.drawCompareGraph(InfantMortalityChart, results, cs);
        auto* published = seriesNamed(f.chart(), "UN IGME estimate ");
        ASSERT_NE(published, nullptr);
        ASSERT_EQ(published->count(), 1);
        EXPECT_EQ(QString::number(published->at(0).y()), c.published);
    }
    // The survey's other series lose the reference name at their start, however it was typed.
    cs.currentCountry = "cote d'ivoire";
    f.window.drawCompareGraph(InfantMortalityChart, results, cs);
    EXPECT_NE(seriesNamed(f.chart(), " DHS 2012"), nullptr) << seriesNames(f.chart()).join("|").toStdString();
    // Every spelling above found its country, so the message about an unmatched country must not
    // have been written, not even once on the way.
    EXPECT_TRUE(f.window.logs.empty());

    cs.currentCountry = "kenya";
    f.state.diagnostics.lastSurveyYear = 2015;
    // Takes away the range of own birth years, so the published median of 2010 has to be drawn
    // without any ratios of the survey.
    f.tables.sexRatioYears.reset();
    cs.showIgme = true;
    f.window.drawSexRatio(f.tables.calendarBirthsTable, cs);
    auto* wpp = seriesNamed(f.chart(), "UN Population Division, World Population Prospects 2021");
    ASSERT_NE(wpp, nullptr);
    EXPECT_EQ(wpp->count(), 1);
}

// Three charts in a row look up the same unknown country. The message has to be remembered per
// country, or each redraw would fill the log with the same line.
TEST(ComparisonCountry, ACountryThatMatchesNothingIsLoggedOnce) {
    ChartFixture f;
    f.setSheets({{"Classification", sheetOf({{T("Country"), T("ISO3")}, {T("Kenya"), T("KEN")}})}});
    RunSettings& cs = f.state.settings;
    cs.currentCountry = "Atlantis";
    cs.curCountryCode.clear();
    const std::vector<PeriodEstimate> results = {periodResult(2013, {{Q1q0, 40}, {Q4q1, 20}, {Q5q0, 59}}, 2012.5)};
    f.window.drawCompareGraph(InfantMortalityChart, results, cs);
    f.window.drawCompareGraph(UnderFiveMortalityChart, results, cs);
    f.window.drawLTgraph(results, cs);
    // Counts every log line that contains the name, whatever its wording, so a second message in
    // other words would fail too. The full text is compared separately below.
    const auto country = std::count_if(f.window.logs.begin(), f.window.logs.end(),
                                       [](const std::string& l) { return l.find("Atlantis") != std::string::npos; });
    EXPECT_EQ(country, 1);
    EXPECT_NE(std::find(f.window.logs.begin(), f.window.logs.end(),
                        "The country \"Atlantis\" matches no country of the comparison data, by code or by name"),
              f.window.logs.end());
}

// --- what the charts could not compare with ------------------------------------------------------

namespace {

/// Every legend entry belongs to a series with points.
void expectLegendOnlyOfDrawnSeries(QChart* chart) {
    // The assertion inside ends this function and not the test that called it. Markers without a
    // label are the entries hidden from the legend, such as the parity line, and are passed over.
    for (QLegendMarker* m : chart->legend()->markers()) {
        if (m->label().isEmpty()) continue;
        auto* xy = qobject_cast<QXYSeries*>(m->series());
        ASSERT_NE(xy, nullptr);
        EXPECT_GT(xy->count(), 0) << m->label().toStdString();
    }
}

}  // namespace

// Asks every chart for comparisons that have no data and checks three things each time: no empty
// legend entries, the exact notes, and a title that still names the survey.
TEST(ComparisonGaps, LegendsListOnlyDrawnSeriesAndTheChartSaysWhatHasNoData) {
    // Reference sheets with headings only and an empty database, every comparison asked for.
    ChartFixture f;
    auto sheets = referenceSheets();
    // The three sheets stay present with nothing below their headings, which is a different case
    // from a missing sheet. LTFULL and the classification keep their rows.
    for (const char* name : {"HMD", "DHS", "IGME"}) sheets[name] = sheetOf({{T("Country")}});
    f.setSheets(sheets);
    RunSettings& cs = f.state.settings;
    cs.showIgme = cs.showHMD = cs.showDHS = cs.showOtherSurvey = cs.qcUseTitles = true;
    cs.markRegion = false;
    cs.qcSRAverage = true;
    f.tables.sexRatioYears.emplace(2015, 20);
    const std::vector<PeriodEstimate> results = {
        periodResult(2013, {{Q1q0, 40}, {Q4q1, 20}, {Q5q0, 59}, {Neonatal, 25}, {EarlyNeonatalRate, 18}}, 2012.5)};
    struct Case {
        const char* chart;
        std::function<void()> draw;
        QStringList notes;
    };
    // The notes keep two cases apart: a source without a row for this country, and a source
    // without any row at all. The note about the country comes first. Within a note the sources
    // are listed in an order that differs from chart to chart.
    const Case cases[] = {
        {"life table", [&] { f.window.drawLTgraph(results, cs); },
         {"No comparison data for Zedland: other surveys",
          "No rows in the comparison data: All surveys in IGME database, Human mortality database, DHS (most recent "
          "5-years before survey)"}},
        {"NMR vs IMR", [&] { f.window.drawNMRvsIMRGraph(results, cs); },
         {"No comparison data for Zedland: other surveys",
          "No rows in the comparison data: DHS (most recent 5-years before survey), All surveys in IGME database"}},
        {"early NMR vs NMR", [&] { f.window.drawENMRvsNMRGraph(results, cs); },
         {"No comparison data for Zedland: other surveys", "No rows in the comparison data: All surveys in IGME database"}},
        {"IMR comparison", [&] { f.window.drawCompareGraph(InfantMortalityChart, results, cs); },
         {"No comparison data for Zedland: other surveys, UN IGME estimate"}},
        {"sex ratio", [&] { f.window.drawSexRatio(f.tables.calendarBirthsTable, cs); },
         {"No comparison data for Zedland: observed sex ratios of other sources, UN Population Division, World "
          "Population Prospects 2021"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chart);
        c.draw();
        expectLegendOnlyOfDrawnSeries(f.chart());
        EXPECT_EQ(charting::chartNotes(f.chart()), c.notes);
        EXPECT_TRUE(f.chart()->title().contains("Zedland DHS 2015")) << "the notes come under the title";
    }
    // With everything there, no note.
    ChartFixture full(lifeTableDatabase());
    full.setSheets(referenceSheets());
    // Takes over the settings of the first fixture, so that the same comparisons are asked for and
    // the data alone makes the difference.
    full.state.settings = cs;
    full.window.drawLTgraph({periodResult(2013, {{Q1q0, 60}, {Q4q1, 20}})}, full.state.settings);
    EXPECT_EQ(charting::chartNotes(full.chart()), QStringList{});
    EXPECT_EQ(full.chart()->title(), " Zedland DHS 2015, Infant and child mortality comparison to standard life tables");
}

// A reference file that fails must cost the chart what comes from that file and nothing more: the
// own points are still drawn, and the failure is named both in the notes and in the log.
TEST(ComparisonGaps, AMissingOrDamagedReferenceFileLeavesTheRestAndIsNamed) {
    const std::vector<PeriodEstimate> results = {periodResult(2013, {{Q1q0, 40}, {Q4q1, 20}}, 2012.5)};
    struct Case {
        const char* label;
        std::function<void(ChartFixture&)> damage;
        const char* note;
        bool tables;  // the life-table lines are drawn
    };
    const Case cases[] = {
        {"no workbook",
         [](ChartFixture& f) { f.book.fail("/opt/kestrum/cdata/ExtraData.xlsx", "/opt/kestrum/cdata/ExtraData.xlsx: the file cannot be opened"); },
         "The reference workbook could not be read: /opt/kestrum/cdata/ExtraData.xlsx: the file cannot be opened", false},
        {"no LTFULL sheet",
         [](ChartFixture& f) {
             auto sheets = referenceSheets();
             sheets.erase("LTFULL");
             f.setSheets(sheets);
         },
         "The reference workbook fixture.xlsx has no sheet \"LTFULL\"", false},
        {"damaged database",
         [](ChartFixture& f) {
             f.setSheets(referenceSheets());
             // Opening with trunc empties the database file, and the text written to it is no
             // database. The workbook is intact in this case, so the nine table lines are still
             // expected.
             std::ofstream(f.folder.path / ComparisonDatabaseFile, std::ios::trunc) << "not a database, some bytes";
         },
         "The comparison database is missing or damaged: ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fixture per case, since the damage done by one would otherwise carry over into the
        // next.
        ChartFixture f;
        c.damage(f);
        RunSettings& cs = f.state.settings;
        cs.showIgme = true;
        f.state.periodResultLists[5] = results;
        ASSERT_TRUE(f.window.prepareChart(LifeTableChart));
        // A damaged reference file is reported in the chart and the log, and must not come up as a
        // message to the user.
        EXPECT_TRUE(f.window.messages.empty());
        QChart* chart = f.chart();
        ASSERT_NE(seriesNamed(chart, " Zedland DHS 2015"), nullptr);
        EXPECT_EQ(seriesNamed(chart, " Zedland DHS 2015")->count(), 1);
        EXPECT_EQ(seriesNamed(chart, "West") != nullptr, c.tables);
        expectLegendOnlyOfDrawnSeries(chart);
        const QStringList notes = charting::chartNotes(chart);
        ASSERT_FALSE(notes.isEmpty());
        // Compares the beginning only, because the note on the database goes on with details that
        // are not fixed here.
        EXPECT_TRUE(notes.first().startsWith(c.note)) << notes.first().toStdString();
        ASSERT_FALSE(f.window.logs.empty());
        EXPECT_TRUE(QString::fromStdString(f.window.logs.front()).startsWith(c.note));
    }
}

// --- a run without the quality interval ------------------------------------------------------------

TEST(QualityInterval, ARunWithoutItDrawsTheNearestIntervalAndSaysSo) {
    // A run of 10-year periods only: the charts of the 5-year quality interval had no points.
    ChartFixture f;
    f.setSheets(referenceSheets());
    RunSettings& cs = f.state.settings;
    cs.qcInterval = 5;
    // The quality interval keeps its entry in the map, but with an empty list. Having the key must
    // not be taken for having estimates.
    f.state.periodResultLists[5].clear();
    f.state.periodResultLists[10] = {periodResult(2010, {{Q1q0, 45}, {Q4q1, 25}, {Q5q0, 69}, {Neonatal, 25}}, 2010),
                                     periodResult(2000, {{Q1q0, 60}, {Q4q1, 30}, {Q5q0, 88}, {Neonatal, 30}}, 2000)};
    // The comparison chart names its own series differently from the other two, with the country
    // once more in front, so the name is listed along with the chart.
    const std::pair<QualityChartKind, const char*> charts[] = {
        {LifeTableChart, " Zedland DHS 2015"}, {NeonatalInfantChart, " Zedland DHS 2015"}, {InfantMortalityChart, "Zedland Zedland DHS 2015"}};
    for (const auto& [type, own] : charts) {
        SCOPED_TRACE(static_cast<int>(type));
        ASSERT_TRUE(f.window.prepareChart(type));
        ASSERT_NE(seriesNamed(f.chart(), own), nullptr);
        EXPECT_EQ(seriesNamed(f.chart(), own)->count(), 2);
        const QStringList notes = charting::chartNotes(f.chart());
        ASSERT_FALSE(notes.isEmpty());
        EXPECT_EQ(notes.first(),
                  "Drawn from the 10-year periods: this run did not estimate 5-year periods, the quality interval");
    }
    // A run without any periods of direct estimates: nothing to draw, and the chart says why.
    f.state.periodResultLists[10].clear();
    // Still true: with no periods at all an empty chart is shown with its reason, and the request
    // is not refused.
    ASSERT_TRUE(f.window.prepareChart(LifeTableChart));
    EXPECT_EQ(charting::chartNotes(f.chart()).first(),
              "No estimates to draw: this chart needs the 5-year periods of the quality interval, which this run did not "
              "estimate");
    // An empty chart's axis keeps the decimals of its steps rather than "0 0 0 1 1".
    auto* bottom = qobject_cast<QValueAxis*>(f.chart()->axes(Qt::Horizontal).first());
    // With steps below 1 a format without decimals would round neighbouring ticks to the same
    // number, so the format must change with the step.
    ASSERT_LT(bottom->tickInterval(), 1);
    EXPECT_NE(bottom->labelFormat(), "%.0f");
}

// --- legends ----------------------------------------------------------------------------------------

TEST(Legends, EachEntryIsDrawnAsItsSeriesLineOrPointer) {
    // The own series, its mean, running mean and smooth share one red: as the pack's default
    // squares they were four identical entries.
    ChartFixture f(surveyPair("Zedland", "DHS 2010", 2008, 100, 60));
    f.setSheets(referenceSheets());
    RunSettings& cs = f.state.settings;
    cs.qcSRAverage = cs.qcSRLoess = cs.showIgme = cs.showHMD = true;
    cs.qcSRRunmean = 3;
    f.tables.sexRatioYears.emplace(2015, 20);
    const std::vector<PeriodEstimate> results = {periodResult(2013, {{Q1q0, 60}, {Q4q1, 20}}, 2012.5)};
    const std::pair<const char*, std::function<void()>> charts[] = {
        {"sex ratio", [&] { f.window.drawSexRatio(ratios(), cs); }},
        {"life table", [&] { f.window.drawLTgraph(results, cs); }},
        {"IMR comparison", [&] { f.window.drawCompareGraph(InfantMortalityChart, results, cs); }}};
    for (const auto& [name, draw] : charts) {
        SCOPED_TRACE(name);
        draw();
        QLegend* legend = f.chart()->legend();
        for (QLegendMarker* m : legend->markers()) {
            // A marker can have a shape of its own or leave it to the legend. The default has to
            // be resolved through the legend before comparing, or a correct chart would fail.
            const QLegend::MarkerShape shape = m->shape() == QLegend::MarkerShapeDefault ? legend->markerShape() : m->shape();
            EXPECT_EQ(shape, QLegend::MarkerShapeFromSeries) << m->label().toStdString();
        }
    }
    // The four red lines of the sex-ratio chart differ in their pens, which the entries now show.
    f.window.drawSexRatio(ratios(), cs);
    // A set keeps equal pairs of style and width once, so four red lines give four entries only if
    // no two of them share a pen.
    std::set<std::pair<int, int>> pens;
    int red = 0;
    for (QAbstractSeries* s : f.chart()->series()) {
        auto* line = qobject_cast<QXYSeries*>(s);
        if (!line || line->pen().color() != charting::ownColour()) continue;
        ++red;
        pens.emplace(static_cast<int>(line->pen().style()), line->pen().width());
    }
    EXPECT_EQ(red, 4);
    EXPECT_EQ(pens.size(), 4u);
}

// --- nothing drawn half outside the plot ------------------------------------------------------------

TEST(LifeTableChart, EveryTableNameAndTheTopPointLieInsideThePlot) {
    // Nine lines running to the right edge of the plot, most of them above the top of the axis:
    // named at their last points, six of nine names were drawn outside the plot.
    ChartFixture f;
    auto sheets = referenceSheets();
    std::vector<std::vector<ReferenceCell>> lt = {{T("Key")}};
    // Nineteen points per table, with slopes from 0.26 for table 1 to 0.74 for table 9. The axis
    // ends at 30 * 1.06 = 31.8: at an infant rate of 74 table 3 reaches 28.1 and table 4 already
    // 32.6, so tables 4 to 9 leave the plot at the top.
    for (int key = 1; key <= 9; ++key)
        for (int imr = 2; imr <= 74; imr += 4) lt.push_back({N(key), T(""), N(imr), N(0), N(imr * (0.2 + 0.06 * key))});
    sheets["LTFULL"] = sheetOf(lt);
    f.setSheets(sheets);
    RunSettings& cs = f.state.settings;
    f.window.drawLTgraph({periodResult(2013, {{Q1q0, 60}, {Q4q1, 30}})}, cs);
    QChart* chart = f.chart();
    const QRectF plot = chart->plotArea();
    ASSERT_TRUE(plot.isValid());
    int named = 0;
    for (QAbstractSeries* s : chart->series()) {
        auto* line = qobject_cast<QXYSeries*>(s);
        // Visible labels are what picks out the table lines here; the count of nine at the end
        // makes sure that no table was passed over.
        if (!line || !line->pointLabelsVisible()) continue;
        SCOPED_TRACE(line->name().toStdString());
        int shown = 0;
        for (int i = 0; i < line->count(); ++i) {
            if (!line->pointConfiguration(i).value(QXYSeries::PointConfiguration::LabelVisibility, true).toBool()) continue;
            ++shown;
            // Where the chart pack writes a point label: centred above the point.
            const QFontMetricsF metrics(line->pointLabelsFont());
            const QPointF p = chart->mapToPosition(line->at(i), line);
            const double width = metrics.horizontalAdvance(line->pointLabelsFormat());
            // The text is centred on the point, with its baseline half the pen width plus 2 above
            // it; its top is one ascent higher. The whole rectangle must lie in the plot, so a
            // name can fail at the right edge as well as at the top.
            const QRectF text(p.x() - width / 2, p.y() - line->pen().widthF() / 2 - 2 - metrics.ascent(), width,
                              metrics.height());
            EXPECT_TRUE(plot.contains(text)) << "point " << i;
        }
        EXPECT_EQ(shown, 1);
        ++named;
    }
    EXPECT_EQ(named, 9);
    // The own point at the top of the data keeps its whole pointer inside the plot.
    auto* own = seriesNamed(chart, " Zedland DHS 2015");
    ASSERT_NE(own, nullptr);
    const QPointF top = chart->mapToPosition(own->at(0), own);
    // Positions grow downwards, so the difference is the distance from the top edge to the middle
    // of the pointer, and half the pointer has to fit into it. The 6 % of room above the largest y
    // provides it.
    EXPECT_GE(top.y() - plot.top(), own->markerSize() / 2);
}

TEST(NeonatalCharts, TheEarlyNeonatalOwnLineRunsByReferenceDate) {
    // periods given out of date order: the line joins them oldest first, each period marked.
    ChartFixture f;
    // The dates are mixed and the labels differ, so the expected order cannot come from the input
    // or from sorting the texts. The shares are 14 / 35 = 40 %, 13 / 26 = 50 %, 21 / 30 = 70 % and
    // 18 / 24 = 75 %.
    const std::vector<PeriodEstimate> results = {
        periodResult(2008, {{Neonatal, 30}, {EarlyNeonatalRate, 21}}, 2007.5, "5-9"),
        periodResult(2013, {{Neonatal, 24}, {EarlyNeonatalRate, 18}}, 2012.5, "0-4"),
        periodResult(1998, {{Neonatal, 35}, {EarlyNeonatalRate, 14}}, 1997.5, "15-19"),
        periodResult(2003, {{Neonatal, 26}, {EarlyNeonatalRate, 13}}, 2002.5, "10-14")};
    f.window.drawENMRvsNMRGraph(results, f.state.settings);
    auto* own = seriesNamed(f.chart(), " Zedland DHS 2015");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(charting::pointLabels(own), (QStringList{"15-19", "10-14", "5-9", "0-4"}));
    EXPECT_EQ(own->points(), (QList<QPointF>{{35, 40}, {26, 50}, {30, 70}, {24, 75}}));
    EXPECT_TRUE(own->pointsVisible());
}

TEST(ComparisonGaps, WithoutARegionOfTheSurveysCountryNoPointIsMarkedAsItsRegion) {
    // Under a classification that gives neither Zedland nor Ostland a region, the empty texts
    // matched each other and Ostland's points were drawn as of Zedland's region.
    ChartFixture f(lifeTableDatabase());
    f.setSheets(referenceSheets());
    RunSettings& cs = f.state.settings;
    cs.showIgme = cs.showDHS = cs.markRegion = true;
    // Selects a classification whose column the fixture leaves empty, so that the survey's country
    // has a row but no region.
    cs.regionType = WBRegion2;
    f.window.drawLTgraph({periodResult(2013, {{Q1q0, 60}, {Q4q1, 20}})}, cs);
    QChart* chart = f.chart();
    // Zedland itself is among the three: without a known region even the survey's own country
    // counts as "other". Ruritania is cut by the axis as before.
    EXPECT_EQ(seriesNamed(chart, "All surveys in IGME database other")->count(), 3);
    EXPECT_EQ(seriesNamed(chart, "DHS (most recent 5-years before survey) other")->count(), 2);
    // The region is appended to the source name after a space, so a name ending in a space would
    // give away a series made for an empty region.
    for (const QString& name : seriesNames(chart)) EXPECT_FALSE(name.endsWith(' ')) << name.toStdString();
    ASSERT_FALSE(charting::chartNotes(chart).isEmpty());
    EXPECT_EQ(charting::chartNotes(chart).first(), "No comparison data for Zedland: a region under WB Region 2");
}
