// The chart window offscreen: its shared rules (title text, axis maxima, plottable shares,
// running means, file extensions), the option controls writing their settings and redrawing
// only where they should, switching charts with the buttons, and every picture kind, the
// clipboard and the printer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QMimeData>
#include <QPrinter>
#include <QSpinBox>
#include <QLineSeries>
#include <QToolButton>
#include <QToolTip>

#include "ChartFixtures.h"
#include "ui_ChartWindow.h"

using namespace kestrum;
using namespace kestrum::charts;
using namespace kestrum::testing;

namespace {

// Returns at most the first n bytes of a file, read in binary so that line-end bytes such as those
// in the PNG header arrive unchanged.
std::string fileStart(const std::filesystem::path& file, std::size_t n) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes(n, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(n));
    // Cuts the buffer to the bytes really read. A missing file gives an empty string and a short
    // one a short string, so a header comparison fails instead of meeting padding NULs.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// Reads the file byte for byte, so it serves for binary pictures as well as SVG text. A file that
// cannot be opened gives an empty string, which makes a search for an expected mark fail.
std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

/// Births table rows 1..20 with living boys / living girls = ratio(k).
CalendarBirthCounts birthsTable(double (*ratio)(int)) {
    // Only the tcSRTotal column of rows 1 to 20 is filled. Row 0 is passed over because the rows
    // count from 1.
    CalendarBirthCounts t{};
    for (int k = 1; k <= 20; ++k) t[static_cast<std::size_t>(k)][tcSRTotal] = ratio(k);
    return t;
}

}  // namespace

// --- the shared rules ----------------------------------------------------------------------

TEST(ChartRules, StripLeadingTextDropsTheCountryIgnoringCase) {
    // The blank after the country stays in the result, and the titles and series names further
    // down rely on that. The limit of 100 characters counts from the end of the prefix: "A" and
    // 150 letters leave 100 letters, not 99. A prefix found later in the text, or only in part,
    // removes nothing.
    const struct {
        const char* label;
        QString prefix, text, expected;
    } rows[] = {
        {"same case", "Zedland", "Zedland DHS 2015", " DHS 2015"},
        {"other case", "Zedland", "ZEDLAND MICS 2010", " MICS 2010"},
        {"not at the start", "Zedland", "DHS Zedland 2015", "DHS Zedland 2015"},
        {"empty prefix cuts to 100", "", QString(120, 'x'), QString(100, 'x')},
        {"after the prefix at most 100", "A", "A" + QString(150, 'y'), QString(100, 'y')},
        {"text shorter than prefix", "Zedland", "Zed", "Zed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(charting::stripLeadingText(row.prefix, row.text), row.expected);
    }
}

TEST(ChartRules, AxisMaximumRoundsTo25Below100And50From100) {
    // Values go up to the next step and exact multiples stay: 25 remains 25 while 25.01 becomes
    // 50. Above 100 the step is 50, so 100.5 gives 150 and 151 gives 200. At 100 both steps agree,
    // and 0 stays 0 rather than taking a first step.
    const std::pair<double, double> rows[] = {{1, 25}, {25, 25}, {25.01, 50}, {99.9, 100}, {100, 100},
                                              {100.5, 150}, {151, 200}, {0, 0}};
    for (const auto& [x, expected] : rows) EXPECT_DOUBLE_EQ(charting::roundAxisMaximum(x), expected) << x;
}

// The limits themselves are excluded: a share of 0.1 or 100 is refused, 0.11 and 99.99 pass, and
// the level must also exceed 0.1. NaN and infinity, which a division by a zero level can yield,
// must be refused too.
TEST(ChartRules, PlottableNeoShareNeedsLevelAndShareInsideTheOpenRange) {
    const struct {
        double level, share;
        bool plottable;
    } rows[] = {{50, 50, true},  {50, 100, false}, {50, 99.99, true}, {50, 0.1, false}, {50, 0.11, true},
                {0.1, 50, false}, {0.11, 50, true}, {50, std::nan(""), false}, {0, INFINITY, false}};
    for (const auto& row : rows)
        EXPECT_EQ(charting::isPlottableNeoShare(row.level, row.share), row.plottable) << row.level << " " << row.share;
}

// With the values 0 to 19, an odd width puts the mean at the middle of its window: width 3 starts
// at index 1 with (0+1+2)/3 = 1 and ends at 18. An even width puts it at the last index: width 4
// starts at 3 with (0+1+2+3)/4 = 1.5 and ends at 19. Width 20 leaves the single point 19 with mean
// 9.5.
TEST(ChartRules, RunningMeanWindowsEvenTrailingOddCentred) {
    std::vector<double> values(20);
    for (int p = 0; p < 20; ++p) values[static_cast<std::size_t>(p)] = p;  // mean of a window = its middle
    const struct {
        int n, first, last;
        double firstMean;
    } rows[] = {{3, 1, 18, 1}, {4, 3, 19, 1.5}, {5, 2, 17, 2}, {20, 19, 19, 9.5}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.n);
        const auto points = charting::runningMeanPoints(values, row.n);
        // This must stop the test on a mismatch, because front() and back() on an empty vector are
        // undefined.
        ASSERT_EQ(points.size(), static_cast<std::size_t>(row.last - row.first + 1));
        EXPECT_EQ(points.front().first, row.first);
        EXPECT_EQ(points.back().first, row.last);
        EXPECT_DOUBLE_EQ(points.front().second, row.firstMean);
    }
    // Widths below 3 give no curve at all, not a copy of the values.
    EXPECT_TRUE(charting::runningMeanPoints(values, 1).empty());
    EXPECT_TRUE(charting::runningMeanPoints(values, 2).empty());
}

// Colour numbers start at 1, so 20 is the last distinct entry and 21 comes round to 1 again.
TEST(ChartRules, SourceColoursRepeatAfterTwenty) {
    EXPECT_EQ(charting::sourceColour(1), QColor(0, 0, 128));
    EXPECT_EQ(charting::sourceColour(20), QColor(75, 25, 230));
    EXPECT_EQ(charting::sourceColour(21), charting::sourceColour(1));
}

TEST(ChartRules, SavedNameTakesTheExtensionOfTheChosenKind) {
    // Only what follows the last dot of the file name is replaced: "chart.v2.pdf" keeps ".v2", and
    // the dot in the folder "a.b" does not count. A name whose only dot is its first character has
    // no extension to lose, so ".hidden" becomes ".hidden.png".
    const struct {
        QString name;
        PictureKind kind;
        QString expected;
    } rows[] = {{"/tmp/x.jpg", PictureKind::Png, "/tmp/x.png"},  {"/tmp/x", PictureKind::Bitmap, "/tmp/x.bmp"},
                {"/tmp/a.b/x", PictureKind::Pdf, "/tmp/a.b/x.pdf"}, {"/tmp/x.png", PictureKind::Png, "/tmp/x.png"},
                {"/tmp/x.emf", PictureKind::Svg, "/tmp/x.svg"},  {"/tmp/chart.v2.pdf", PictureKind::Jpeg, "/tmp/chart.v2.jpg"},
                // A name that begins with its own extension still loses it; a bare dot is the extension.
                {"/tmp/.jpg2.jpg", PictureKind::Png, "/tmp/.jpg2.png"}, {"/tmp/x.", PictureKind::Png, "/tmp/x.png"},
                {"/tmp/.hidden", PictureKind::Png, "/tmp/.hidden.png"}};
    for (const auto& row : rows)
        EXPECT_EQ(ChartWindow::forceExtension(row.name, row.kind), row.expected) << row.name.toStdString();
}

TEST(ChartRules, TitleShowsLabelWithoutCountryOrNothing) {
    RunSettings cs;
    cs.currentCountry = "Zedland";
    cs.currentSurveyLabel = "DHS 2015";
    QChart chart;
    cs.qcUseTitles = true;
    charting::setChartTitle(&chart, "Sex ratio at birth", cs);
    EXPECT_EQ(chart.title(), " DHS 2015, Sex ratio at birth");
    // The same chart is used again, so switching titles off has to clear the title already set;
    // merely not setting a new one would leave the old text standing.
    cs.qcUseTitles = false;
    charting::setChartTitle(&chart, "Sex ratio at birth", cs);
    EXPECT_TRUE(chart.title().isEmpty());
}

TEST(ChartRules, MarksTipShowsThePointLabelOrItsValue) {
    ChartFixture f;
    f.window.show();
    f.window.drawLTgraph({periodResult(2013, {{Q1q0, 40}, {Q4q1, 20}}, 0, "2011-2015"),
                          periodResult(2008, {{Q1q0, 60}, {Q4q1, 30}}, 0, "2006-2010")},
                         f.state.settings);
    // The fixture's survey label already holds the country, so the name carries it twice before
    // the leading one is stripped. The blank and the second "Zedland" remain.
    QXYSeries* own = seriesNamed(f.chart(), " Zedland DHS 2015");
    ASSERT_NE(own, nullptr);
    // The signal is emitted by hand, so no real mouse is needed. The position (59, 29.5) is not on
    // a point: the tip must find the nearest one, (60, 30) from the 2008 period, and show its
    // label rather than that of (40, 20).
    emit own->hovered(QPointF(59, 29.5), true);  // the pointer near the second point
    EXPECT_EQ(QToolTip::text(), "2006-2010");
    // A series without point labels falls back to the y value of the point, 12.5, and not the y of
    // the pointer, which is 12.
    auto* unlabelled = new QLineSeries;
    unlabelled->append(10, 12.5);
    charting::addSeries(f.chart(), unlabelled);
    emit unlabelled->hovered(QPointF(10, 12), true);
    EXPECT_EQ(QToolTip::text(), "12.5");
}

// --- options ---------------------------------------------------------------------------------

TEST(ChartOptions, EachChartShowsItsOwnOptionControls) {
    ChartFixture f;
    auto* ui = f.window.form();
    // The order here fixes the meaning of the strings below: character i belongs to control i. For
    // the sex-ratio chart "10010011111" means other surveys, IGME, and then the five controls for
    // the mean, the running mean and the loess curve.
    QWidget* const controls[11] = {ui->OtherSurveyCB, ui->ShowDHSCB,  ui->ShowHMDCB,      ui->ShowIGMECB,
                                   ui->ShowRegionCheckBox, ui->RegionClassComboBox, ui->CBShowMean,
                                   ui->RunningMeanBox, ui->LoessCB, ui->LoessAlphaBox, ui->LoessDegreeBox};
    const struct {
        QualityChartKind type;
        const char* shown;  // one character per control
    } rows[] = {{LifeTableChart, "11111100000"},       {NeonatalInfantChart, "11011100000"},        {EarlyNeonatalChart, "10011100000"},
                {SexRatioChart, "10010011111"},      {AgeAtDeathByDayChart, "00000000000"},   {AgeAtDeathByMonthChart, "00000000000"},
                {InfantMortalityChart, "00000000000"},           {UnderFiveMortalityChart, "00000000000"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.type));
        f.window.showOptions(row.type);
        // The window is never shown in this test, so isVisible() would be false for every control.
        // isVisibleTo() tells whether a control would appear if the window did.
        for (int i = 0; i < 11; ++i) EXPECT_EQ(controls[i]->isVisibleTo(&f.window), row.shown[i] == '1') << i;
    }
}

TEST(ChartOptions, PlaceControlsClosesTheGapsOfHiddenControls) {
    ChartFixture f;
    auto* ui = f.window.form();
    // The places are noted before any placing moves the controls. Without HMD, "Show IGME" moves
    // up to the HMD place; without DHS and HMD it moves up to the DHS place. The life table chart,
    // drawn last, must bring it back to its own, so a placing may not build on the one before.
    const QPoint slot2 = ui->ShowHMDCB->pos(), slot1 = ui->ShowDHSCB->pos(), slot3 = ui->ShowIGMECB->pos();
    f.window.placeControls(NeonatalInfantChart);
    EXPECT_EQ(ui->ShowIGMECB->pos(), slot2);
    f.window.placeControls(EarlyNeonatalChart);
    EXPECT_EQ(ui->ShowIGMECB->pos(), slot1);
    f.window.placeControls(LifeTableChart);
    EXPECT_EQ(ui->ShowIGMECB->pos(), slot3);
}

TEST(ChartOptions, ShownControlsNeverLieOnTopOfEachOther) {
    // In their designed places "Show IGME" and the running mean share a place; the sex-ratio
    // chart shows both, so showing its options must move them apart.
    ChartFixture f;
    auto* ui = f.window.form();
    f.window.showOptions(LifeTableChart);
    // Taken while the life table options are laid out, where "Show DHS" is shown and stands in its
    // own place.
    const QPoint slot1 = ui->ShowDHSCB->pos();
    for (QualityChartKind type : {SexRatioChart, NeonatalInfantChart, EarlyNeonatalChart, LifeTableChart}) {
        SCOPED_TRACE(static_cast<int>(type));
        f.window.showOptions(type);
        std::vector<QWidget*> shown;
        // Only direct children of the panel are compared. Geometry is relative to the parent
        // widget, so rectangles of controls nested deeper would not share one coordinate system.
        for (QWidget* w : ui->OptionsPanel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w->isVisibleTo(&f.window)) shown.push_back(w);
        for (std::size_t i = 0; i < shown.size(); ++i)
            for (std::size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                    << shown[i]->objectName().toStdString() << " " << shown[j]->objectName().toStdString();
    }
    // The sex-ratio chart hides the DHS and HMD boxes, so "Show IGME" closes both gaps and takes
    // the DHS place. The loop ended on the life table chart, so the control really has to move
    // here.
    f.window.showOptions(SexRatioChart);
    EXPECT_EQ(ui->ShowIGMECB->pos(), slot1);
}

TEST(ChartOptions, ControlsWriteTheirSettingsAndTheSexRatioChartFollows) {
    ChartFixture f;
    RunSettings& cs = f.state.settings;
    cs.qcSRRunmean = 3;
    // The window redraws from its quality tables, not from the argument of the first drawing, so
    // the births table has to be in the fixture's tables before an option is clicked.
    f.tables.sexRatioYears.emplace(2015, 20);
    f.tables.calendarBirthsTable = birthsTable([](int k) { return 1.0 + 0.01 * (k % 4); });
    f.window.currentGraphType = f.window.drawSexRatio(f.tables.calendarBirthsTable, cs);
    // Showing the window copies the settings into the controls. Only then do a box and its setting
    // start out equal, so that one click turns both.
    f.window.show();
    auto* ui = f.window.form();

    const std::pair<QCheckBox*, bool*> boxes[] = {
        {ui->OtherSurveyCB, &cs.showOtherSurvey}, {ui->ShowDHSCB, &cs.showDHS},     {ui->ShowHMDCB, &cs.showHMD},
        {ui->ShowIGMECB, &cs.showIgme},           {ui->ShowRegionCheckBox, &cs.markRegion},
        {ui->CBShowMean, &cs.qcSRAverage},         {ui->LoessCB, &cs.qcSRLoess}};
    for (const auto& [box, setting] : boxes) {
        SCOPED_TRACE(box->objectName().toStdString());
        const bool before = *setting;
        box->click();
        EXPECT_EQ(*setting, !before);
        EXPECT_EQ(box->isChecked(), *setting);
    }
    EXPECT_EQ(f.window.messages, std::vector<std::string>{});
    // "Show IGME" on: the sex-ratio chart was redrawn from the same table and looked for the
    // published line, which the fixture lacks for Zedland.
    EXPECT_TRUE(charting::chartNotes(f.chart()).join("\n").contains("UN Population Division, World Population Prospects 2021"));
    EXPECT_EQ(f.window.currentGraphType, SexRatioChart);

    // Setting the value in code sends the same change signal as an edit by the user, so it must
    // both store the setting and redraw. Twenty rows with a window of 4 give 20 - 4 + 1 = 17
    // points.
    ui->RunningMeanEdit->setValue(4);
    EXPECT_EQ(cs.qcSRRunmean, 4);
    ASSERT_NE(seriesNamed(f.chart(), "4-year running mean"), nullptr);
    EXPECT_EQ(seriesNamed(f.chart(), "4-year running mean")->count(), 17);
    ui->LoessAlphaEdit->setValue(0.5);
    EXPECT_DOUBLE_EQ(cs.qcSRLoessAlpha, 0.5);
    ui->LoessDegreeEdit->setValue(1);
    EXPECT_EQ(cs.qcSRLoessDegree, 1);
    EXPECT_EQ(f.window.currentGraphType, SexRatioChart);
}

TEST(ChartOptions, EachBoxWritesOnlyItsOwnSettingWhateverItsName) {
    // The window knows its boxes as controls, not by their names: a box renamed in the form
    // still writes its own setting, no other, and redraws the chart that follows it.
    ChartFixture f;
    RunSettings& cs = f.state.settings;
    f.window.currentGraphType = f.window.drawLTgraph({periodResult(2013, {{Q1q0, 40}, {Q4q1, 20}})}, cs);
    f.window.show();  // the boxes take the settings
    auto* ui = f.window.form();
    const std::pair<QCheckBox*, bool*> boxes[] = {
        {ui->OtherSurveyCB, &cs.showOtherSurvey}, {ui->ShowDHSCB, &cs.showDHS},     {ui->ShowHMDCB, &cs.showHMD},
        {ui->ShowIGMECB, &cs.showIgme},           {ui->ShowRegionCheckBox, &cs.markRegion},
        {ui->CBShowMean, &cs.qcSRAverage},         {ui->LoessCB, &cs.qcSRLoess}};
    // All boxes now share one name, so a handler that told them apart by object name could not
    // pick the right setting.
    for (const auto& [box, setting] : boxes) box->setObjectName("renamedBox");
    for (const auto& [box, setting] : boxes) {
        SCOPED_TRACE(box->text().toStdString());
        // The state before the click is kept for all the settings, so that the check below can
        // require the clicked one to be reversed and the others to be unchanged.
        std::vector<bool> before;
        for (const auto& [other, value] : boxes) before.push_back(*value);
        const int draws = f.window.qualityChart()->drawCount();
        box->click();
        for (std::size_t j = 0; j < std::size(boxes); ++j)
            EXPECT_EQ(*boxes[j].second, boxes[j].second == setting ? !before[j] : static_cast<bool>(before[j])) << j;
        // Exactly one redraw is expected per click, even for the mean and loess boxes, which the
        // life table chart keeps hidden.
        EXPECT_EQ(f.window.qualityChart()->drawCount(), draws + 1);
        EXPECT_EQ(f.window.currentGraphType, LifeTableChart);
    }
    EXPECT_EQ(f.window.messages, std::vector<std::string>{});
}

TEST(ChartOptions, RegionClassificationIsStoredWithoutARedraw) {
    ChartFixture f;
    RunSettings& cs = f.state.settings;
    f.window.currentGraphType = f.window.drawLTgraph({periodResult(2013, {{Q1q0, 40}, {Q4q1, 20}})}, cs);
    const int draws = f.window.qualityChart()->drawCount();
    // The list index is used directly as the region classification, so the entries of the combo
    // box must stay in the order of that enumeration.
    f.window.form()->RegionClassComboBox->setCurrentIndex(UNPDRegion2);
    EXPECT_EQ(cs.regionType, UNPDRegion2);
    EXPECT_EQ(f.window.qualityChart()->drawCount(), draws);
    // The next option change redraws with the new classification.
    f.window.form()->ShowDHSCB->click();
    EXPECT_EQ(f.window.qualityChart()->drawCount(), draws + 1);
}

TEST(ChartOptions, ActivationShowsTheSettingsWithoutRedrawing) {
    ChartFixture f;
    RunSettings& cs = f.state.settings;
    // The settings are changed behind the window's back, and the numbers differ from the fixture's
    // defaults of 3, 1.75 and 2. The controls can therefore show them only if showing the window
    // reads the settings.
    cs.showHMD = true;
    cs.markRegion = false;
    cs.qcSRRunmean = 7;
    cs.qcSRLoessAlpha = 2.25;
    cs.qcSRLoessDegree = 3;
    cs.regionType = SDGRegion4;
    f.window.currentGraphType = f.window.drawLTgraph({periodResult(2013, {{Q1q0, 40}, {Q4q1, 20}})}, cs);
    const int draws = f.window.qualityChart()->drawCount();
    f.window.show();
    auto* ui = f.window.form();
    EXPECT_TRUE(ui->ShowHMDCB->isChecked());
    EXPECT_FALSE(ui->ShowRegionCheckBox->isChecked());
    EXPECT_EQ(ui->RunningMeanEdit->value(), 7);
    EXPECT_DOUBLE_EQ(ui->LoessAlphaEdit->value(), 2.25);
    EXPECT_EQ(ui->LoessDegreeEdit->value(), 3);
    EXPECT_EQ(ui->RegionClassComboBox->currentIndex(), SDGRegion4);
    // Filling the controls changes their values, which would normally count as an edit. The
    // unchanged draw count proves that this does not set off a redraw.
    EXPECT_EQ(f.window.qualityChart()->drawCount(), draws);
    EXPECT_TRUE(ui->ShowHMDCB->isVisible());
    EXPECT_FALSE(ui->CBShowMean->isVisible());
}

// The spin boxes pull a value outside their range back to the nearest limit instead of refusing
// it. The running mean stops at 20, the number of rows in the births table, where the curve has
// shrunk to one point.
TEST(ChartOptions, SpinLimitsAreThoseOfTheForm) {
    ChartFixture f;
    auto* ui = f.window.form();
    ui->LoessAlphaEdit->setValue(9);
    EXPECT_DOUBLE_EQ(ui->LoessAlphaEdit->value(), 4);
    ui->LoessAlphaEdit->setValue(0);
    EXPECT_DOUBLE_EQ(ui->LoessAlphaEdit->value(), 0.1);
    ui->RunningMeanEdit->setValue(25);
    EXPECT_EQ(ui->RunningMeanEdit->value(), 20);
    ui->LoessDegreeEdit->setValue(5);
    EXPECT_EQ(ui->LoessDegreeEdit->value(), 3);
}

// --- switching -------------------------------------------------------------------------------

TEST(ChartSwitching, ButtonsDrawTheirChartAndShowItsOptions) {
    ChartFixture f;
    // Must be set before the window is shown, since showing it disables the two day-based buttons
    // when there are no days at death, and a click on a disabled button does nothing.
    f.state.diagnostics.hasDayData = true;
    // The list is filed under 5 to match the qcInterval that the fixture sets.
    f.state.periodResultLists[5] = {periodResult(2013, {{Q1q0, 40}, {Q4q1, 20}, {Neonatal, 25}, {EarlyNeonatalRate, 18}, {Q5q0, 59}},
                                                 2012.5, "2011-2015")};
    f.window.show();
    auto* ui = f.window.form();
    const struct {
        QToolButton* button;
        QualityChartKind type;
        const char* caption;
    } rows[] = {{ui->LTableButton, LifeTableChart, "Life table comparison"},
                {ui->DeathDaysButton, AgeAtDeathByDayChart, "Distribution of deaths by age at death in days"},
                {ui->DeathMonthsButton, AgeAtDeathByMonthChart, "Distribution of deaths by age at death in months"},
                {ui->NMRvsIMRbutton, NeonatalInfantChart, "Neonatal mortality as percentage of Infant mortality"},
                {ui->ENMRvsNMRButton, EarlyNeonatalChart, "Early neonatal and neonatal mortality"},
                {ui->IMRButton, InfantMortalityChart, "IMR - other surveys"},
                {ui->U5MRGraphButton, UnderFiveMortalityChart, "U5MR - other surveys"},
                {ui->SexRatioButton, SexRatioChart, "U5MR - other surveys"}};  // the sex-ratio chart keeps the caption
    for (const auto& row : rows) {
        SCOPED_TRACE(row.caption);
        row.button->click();
        EXPECT_EQ(f.window.currentGraphType, row.type);
        EXPECT_EQ(f.window.windowTitle(), row.caption);
        EXPECT_EQ(ui->ShowIGMECB->isVisible(), row.type == LifeTableChart || row.type == NeonatalInfantChart || row.type == EarlyNeonatalChart ||
                                                   row.type == SexRatioChart);
    }
    EXPECT_TRUE(f.window.messages.empty());
    // The buttons' tabulations filled the window's tables.
    EXPECT_TRUE(f.tables.sexRatioYears.has_value());
}

TEST(ChartSwitching, DayChartsNeedDaysAtDeath) {
    ChartFixture f;
    f.state.diagnostics.hasDayData = false;
    auto* ui = f.window.form();
    // An empty result list still draws a life table chart. It gives the refused clicks below a
    // chart that has to stay in place.
    f.window.currentGraphType = f.window.drawLTgraph({}, f.state.settings);
    const int draws = f.window.qualityChart()->drawCount();
    // The window is deliberately not shown here. Showing it would disable these buttons, and the
    // clicks would never reach the code that reports the missing days.
    ui->DeathDaysButton->click();
    ui->ENMRvsNMRButton->click();
    EXPECT_EQ(f.window.messages, (std::vector<std::string>{"Age at death in days is not in the data file",
                                                           "No early neonatal mortality estimates available"}));
    EXPECT_EQ(f.window.qualityChart()->drawCount(), draws);
    EXPECT_EQ(f.window.currentGraphType, LifeTableChart);
    EXPECT_FALSE(f.window.prepareChart(AgeAtDeathByDayChart));
    EXPECT_TRUE(f.window.prepareChart(AgeAtDeathByMonthChart));
}

TEST(ChartSwitching, ButtonsShowTheirCaptionAndOnlyChartsTheDataCanDraw) {
    ChartFixture f;
    auto* ui = f.window.form();
    EXPECT_NE(ui->NMRvsIMRbutton->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_TRUE(ui->NMRvsIMRbutton->text().contains("NMR"));
    // The first pass has to disable the buttons and the second has to enable them again, so the
    // state must be set both ways and not only switched off.
    for (bool days : {false, true}) {
        SCOPED_TRACE(days);
        f.state.diagnostics.hasDayData = days;
        f.window.show();
        EXPECT_EQ(ui->DeathDaysButton->isEnabled(), days);
        EXPECT_EQ(ui->ENMRvsNMRButton->isEnabled(), days);
        EXPECT_TRUE(ui->DeathMonthsButton->isEnabled());
        // Showing a window that is already visible does nothing, so it is hidden to make the next
        // pass refresh the buttons.
        f.window.hide();
    }
}

TEST(ChartSwitching, AMenuChartThatFailsIsReportedAndNotShown) {
    ChartFixture f;
    f.state.diagnostics.lastSurveyYear = 1960;  // before the years the tabulation covers
    EXPECT_FALSE(f.window.prepareChart(SexRatioChart));
    ASSERT_EQ(f.window.messages.size(), 1u);
    // Where prepareChart only reports the failure, showQualityChart must also leave the window
    // closed, so the user gets the message without an empty or outdated chart.
    EXPECT_FALSE(f.window.showQualityChart(SexRatioChart));
    EXPECT_FALSE(f.window.isVisible());
}

TEST(ChartSwitching, AMissingDatabaseLeavesTheRestOfTheChartAndIsNamed) {
    // The survey's own estimates do not depend on the comparison database: they stay, and the
    // chart and the log name the file.
    ChartFixture f;
    ComparisonDatabase missing((f.folder.path / "nowhere").string());
    f.window.setDatabase(&missing);
    RunSettings& cs = f.state.settings;
    cs.showIgme = true;
    f.state.periodResultLists[5] = {periodResult(2013, {{Q1q0, 40}, {Q5q0, 60}}, 2012.5)};
    // Drawn twice, because the note belongs on every new chart but the log line may appear only
    // once.
    for (int draw = 0; draw < 2; ++draw) {
        EXPECT_TRUE(f.window.prepareChart(InfantMortalityChart));
        EXPECT_TRUE(f.window.messages.empty());
        ASSERT_NE(f.chart(), nullptr);
        EXPECT_EQ(seriesNames(f.chart()), QStringList{"Zedland Zedland DHS 2015"});
        const QStringList notes = charting::chartNotes(f.chart());
        ASSERT_FALSE(notes.isEmpty());
        EXPECT_TRUE(notes.first().startsWith("The comparison database is missing or damaged: ")) << notes.first().toStdString();
        EXPECT_TRUE(notes.first().contains("nowhere/comparison.db"));
    }
    const auto named = std::count_if(f.window.logs.begin(), f.window.logs.end(),
                                     [](const std::string& l) { return l.find("nowhere/comparison.db") != std::string::npos; });
    EXPECT_EQ(named, 1) << "once in the log, however often the chart is drawn";
}

// --- pictures, clipboard, printer ------------------------------------------------------------

TEST(ChartPictures, EveryKindIsWrittenWithItsHeader) {
    ChartFixture f;
    f.window.show();
    f.window.currentGraphType =
        f.window.drawLTgraph({periodResult(2013, {{Q1q0, 40}, {Q4q1, 20}})}, f.state.settings);
    const struct {
        PictureKind kind;
        const char* file;
        // The length of each mark decides how many bytes are read from the file. The marks hold no
        // NUL byte, which would end the string early when it is built from a literal.
        std::string magic;
    } rows[] = {{PictureKind::Bitmap, "c.bmp", "BM"},
                {PictureKind::Jpeg, "c.jpg", "\xFF\xD8\xFF"},
                {PictureKind::Png, "c.png", "\x89PNG\r\n\x1A\n"},
                {PictureKind::Pdf, "c.pdf", "%PDF"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const auto file = f.folder.path / row.file;
        f.window.saveChart(QString::fromStdString(file.string()), row.kind);
        EXPECT_EQ(fileStart(file, row.magic.size()), row.magic);
    }
    const auto svg = f.folder.path / "c.svg";
    f.window.saveChart(QString::fromStdString(svg.string()), PictureKind::Svg);
    // The tag is searched for rather than expected at the start, because an XML declaration may
    // come before it.
    EXPECT_NE(fileText(svg).find("<svg"), std::string::npos);
    // The drawing's title is the chart's, not the notes under it (this chart has some: the
    // fixture holds no reference data).
    ASSERT_FALSE(charting::chartNotes(f.chart()).isEmpty());
    EXPECT_EQ(fileText(svg).find("<span"), std::string::npos);
    // The JPEG is progressive (start of frame SOF2) and a picture of the chart's size.
    const std::string jpeg = fileText(f.folder.path / "c.jpg");
    EXPECT_NE(jpeg.find("\xFF\xC2"), std::string::npos);
    const QImage png(QString::fromStdString((f.folder.path / "c.png").string()));
    // An image that fails to load has size 0 by 0, so this also proves that the whole PNG can be
    // decoded and not just its header.
    EXPECT_EQ(png.size(), f.window.qualityChart()->pictureSize());
}

TEST(ChartPictures, SaveButtonForcesTheFilterExtensionAndIgnoresACancel) {
    ChartFixture f;
    f.window.currentGraphType = f.window.drawLTgraph({}, f.state.settings);
    const auto asked = f.folder.path / "chart.jpg";
    // The name says JPEG and the chosen kind says PNG. The kind wins, so "chart.jpg" must come out
    // as "chart.png" and no file may appear under the name asked for.
    f.window.nextSave = std::make_pair(QString::fromStdString(asked.string()), PictureKind::Png);
    f.window.form()->SaveGraphButton->click();
    EXPECT_TRUE(std::filesystem::exists(f.folder.path / "chart.png"));
    EXPECT_FALSE(std::filesystem::exists(asked));
    // An empty optional stands for a cancelled dialog. The name of two blanks further down must be
    // treated the same way: no file and no message.
    f.window.nextSave.reset();
    f.window.form()->SaveGraphButton->click();
    f.window.nextSave = std::make_pair(QString("  "), PictureKind::Png);
    f.window.form()->SaveGraphButton->click();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.folder.path), {}), 2);  // database + chart.png
    EXPECT_TRUE(f.window.messages.empty());
}

TEST(ChartPictures, AFileThatCannotBeWrittenIsReportedAndTheChartStays) {
    ChartFixture f;
    f.window.currentGraphType = f.window.drawLTgraph({}, f.state.settings);
    const int draws = f.window.qualityChart()->drawCount();
    // The folder "no/such" does not exist, so the file cannot be created. The message has to name
    // the path, and the chart is neither redrawn nor replaced.
    f.window.nextSave = std::make_pair(QString::fromStdString((f.folder.path / "no/such/x.png").string()), PictureKind::Png);
    f.window.form()->SaveGraphButton->click();
    ASSERT_EQ(f.window.messages.size(), 1u);
    EXPECT_NE(f.window.messages[0].find("no/such/x.png"), std::string::npos);
    EXPECT_EQ(f.window.qualityChart()->drawCount(), draws);
}

// Both forms are offered in one clipboard entry, so the receiving program can take the pixel
// picture or the SVG under its MIME type.
TEST(ChartPictures, CopyPutsAPictureAndSvgOnTheClipboard) {
    ChartFixture f;
    f.window.currentGraphType = f.window.drawLTgraph({}, f.state.settings);
    f.window.form()->CopyButton->click();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->hasImage());
    EXPECT_TRUE(data->data("image/svg+xml").startsWith("<?xml"));
}

TEST(ChartPictures, PrintDrawsTheChartOnThePrinterAndPreviewIsAsked) {
    ChartFixture f;
    f.window.currentGraphType = f.window.drawLTgraph({}, f.state.settings);
    const auto file = f.folder.path / "printed.pdf";
    QPrinter printer(QPrinter::HighResolution);
    // Printing into a PDF file needs no printer on the machine and leaves something to check.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(file.string()));
    f.window.printChart(&printer);
    EXPECT_EQ(fileStart(file, 4), "%PDF");
    // The button asks for the preview and does not print directly. The scripted window only counts
    // the request, so no dialog blocks the test.
    f.window.form()->PrintButton->click();
    EXPECT_EQ(f.window.previews, 1);
}

int main(int argc, char** argv) {
    // Discovery runs this binary at build time without a display: gtest first, offscreen Qt.
    ::testing::InitGoogleTest(&argc, argv);
    // This must come before the QApplication, which picks its platform when it is built. A
    // platform already set in the environment is kept, so the tests can also be watched on a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets, clipboard and tooltips need one application object that outlives every test, so it
    // is created here and not in the fixture. By now gtest has taken its own flags out of argc and
    // argv.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
