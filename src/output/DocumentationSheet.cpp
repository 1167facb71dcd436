// The documentation sheet of a save: the date of the analysis, the file, the survey dates, the
// kind of analysis and its methods, the counts of strata, clusters and cases, the kinds of data
// found, the factor and its values, the records left out for errors or missing values, and the
// settings that decide the numbers (RunDescription).
#include "SheetWriters.h"

#include <algorithm>
#include <ctime>

#include "OutputNames.h"
#include "RunDescription.h"
#include "core/CenturyMonth.h"
#include "core/FactorNames.h"
#include "core/IndirectEstimator.h"

namespace kestrum::output {

namespace {

// Writes a label and its value side by side on the last sheet, the label in the given column and
// the value one to its right. The value comes before the label in the parameter list, and both are
// strings, so a swapped pair still compiles and shows up only on the sheet.
void writeLabelText(Workbook& book, int column, int row, const std::string& value, const std::string& label) {
    Sheet& s = book.lastSheet();
    s.setText(row, column, label);
    s.setText(row, column + 1, value);
}

// The counterpart for counts: the value goes in with setInteger, so the cell holds a number and
// not its text.
void writeLabelInteger(Workbook& book, int column, int row, long long value, const std::string& label) {
    Sheet& s = book.lastSheet();
    s.setText(row, column, label);
    s.setInteger(row, column + 1, value);
}

}  // namespace

// Gives the local date in English whatever the locale, since the names come from the tables here
// and not from strftime. The day has no leading zero: tm_wday 2, tm_mon 2, tm_mday 5 and tm_year
// 124 give "Tuesday, March 5, 2024".
std::string longDateToday() {
    static const char* const days[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const char* const months[12] = {"January", "February", "March",     "April",   "May",      "June",
                                           "July",    "August",   "September", "October", "November", "December"};
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    // Fills the caller's own t, where std::localtime would return a buffer shared by the whole
    // process.
    localtime_r(&now, &t);
    return std::string(days[t.tm_wday]) + ", " + months[t.tm_mon] + " " + std::to_string(t.tm_mday) + ", " +
           std::to_string(t.tm_year + 1900);
}

// Fills and renames the workbook's last sheet, so the sheet meant for the documentation must be
// the last one at the call. The date comes in as finished text and is written as given. Which rows
// appear depends on the settings and diagnostics, so only the top rows have fixed positions.
void writeDocumentation(Workbook& book, const RunSettings& cs, const FileDiagnostics& dg, const std::string& today) {
    Sheet& s = book.lastSheet();
    s.setName("Documentation");
    s.setColumnWidth(0, 45);
    s.setText(0, 0, "Documentation for " + cs.currentSurveyLabel);
    // Holds the last row used, not the next free one: the helpers below advance it before they
    // write. Starting at 1 leaves row index 1 empty under the title and puts the first line at
    // index 2.
    int row = 1;
    auto line = [&](const std::string& label, const std::string& value) { writeLabelText(book, 0, ++row, value, label); };
    auto count = [&](const std::string& label, long long value) { writeLabelInteger(book, 0, ++row, value, label); };
    // Column 1 sets a text under the values instead of under the labels.
    auto text = [&](const std::string& t, int column = 0) { s.setText(++row, column, t); };
    auto blank = [&] { ++row; };

    line("Date of analysis", today);
    line("Filename", cs.repfilename);
    line("Survey type", cs.surveyType);
    line("Start date of Survey", centuryMonthText(dg.firstSurveyDate));
    line("End date of Survey", centuryMonthText(dg.lastSurveyDate));
    line("Note", cs.note);
    // The R file is named only if the script is among the chosen formats, the run is a full birth
    // history and a file name is set.
    if (cs.printFormats.has(LagrangeRScript) && cs.analysisToDo == FBH && !cs.rFilename.empty())
        line("R source file", cs.rFilename);
    line("Type of analysis", cs.analysisTypeString());
    if (cs.analysisToDo == FBH) {
        line("Method of calculation of direct estimates", cs.estimationTypeString());
        line("Type of time reference", cs.periodTypeString());
    } else {
        line("Default family: ", familyName(cs.DefaultFamily));
        line("Life table", cs.lifeTableTypeString());
        if (cs.cebsisGenderLess != BothSexes) text("Summary birth history analysis without gender in data", 1);
    }
    line("Method of variance calculation", cs.varianceTypeString());
    count("Strata", dg.numStrata);
    count("Clusters", dg.numClusters);
    count("Cases", dg.numCases);
    // Without a cluster counted there is no file whose standard errors to speak of.
    if (dg.numClusters > 0)
        if (const std::string reason =
                undefinedVarianceReason(dg.numClusters, dg.numStrata, cs.stratifiedVariance,
                                        static_cast<int>(cs.analysisToDo == FBH ? NoValue : IndirectFailedSE));
            !reason.empty())
            text(reason);
    blank();
    if (dg.hasDayData) {
        text("The file has day level data for early child deaths");
        // neonatalSpan is looked at only in the other branch; with DhsNeonatal it has no effect on
        // the sheet.
        if (cs.neonatalType == DhsNeonatal) {
            text("Estimation of neonatal rates is consistent with DHS estimate of the neonatal mortality rate");
        } else {
            text("Estimation of neonatal rates follows cohort approach");
            text(cs.neonatalSpan ? "Neonatal mortality rate consistent with DHS operational definition (< 1 month)"
                                  : "Neonatal mortality consistent with WHO definition (<28 days)");
        }
    }
    if (dg.hasFractionalBirthDates) text("The file has data in the style of \"Tools for demographic estimation\"");
    if (dg.hasDayData || dg.hasFractionalBirthDates) blank();
    if (dg.hasPregnancy) {
        text("File has stillbirth data");
        count("Stillbirth", dg.numStillBirths);
        count("Miscarriage", dg.numMiscarriages);
        count("Termination", dg.numAbortions);
        if (!dg.gestationNote.empty()) text(dg.gestationNote);
    }
    // Day-level data without pregnancy data gives two empty rows here, as the check before the
    // pregnancy block has already added one.
    if (dg.hasDayData || dg.hasFractionalBirthDates || dg.hasPregnancy) blank();
    if (!cs.subGroupVarName.empty()) {
        line("Factor", factorNameAndLabel(cs));
        // The smaller of the two counts keeps the index inside the list: 5 labels allowed but 3
        // entries present writes 3 rows.
        const int n = std::min<int>(cs.maxValueLabels, static_cast<int>(cs.thisValueList.size()));
        for (int i = 0; i < n; ++i) {
            const ValueListEntry& v = cs.thisValueList[static_cast<std::size_t>(i)];
            text(std::to_string(v.value) + " " + v.valueLabel, 1);
        }
    } else {
        // Reached only without a named factor.
        text(dg.decimalWealth ? "Decimal inequity variable supplied" : "No factor variable supplied");
    }
    blank();
    if (dg.errorsFound > 0) {
        text("Errors that lead to unusable records");
        // Roles are listed in the order of their numbers, and those with a zero count are skipped.
        for (int k = 0; k < NumVariableRoles; ++k)
            if (dg.numErrorsFound[static_cast<std::size_t>(k)] > 0)
                count(roleDisplayName(k), dg.numErrorsFound[static_cast<std::size_t>(k)]);
    }
    blank();
    if (dg.missing > 0) {
        text("Missing values that lead to deletion of records for some parts of the calculations");
        for (int k = 0; k < NumVariableRoles; ++k)
            if (dg.numMissingsFound[static_cast<std::size_t>(k)] > 0)
                count(roleDisplayName(k), dg.numMissingsFound[static_cast<std::size_t>(k)]);
    }
    // Below the counts, so that every row above stays where readers of the sheet find it. Column
    // C names the stored setting a value comes from, which the command line of a batch run does
    // not show.
    if (dg.missing > 0) blank();
    // Without missing values, the blank row after the errors already sets this heading apart.
    text("Settings that decide the numbers");
    for (const RunDescriptionLine& l : describeRun(cs, cs.repfilename, dg.fileBytes, &dg)) {
        line(l.label, l.value);
        // line() has just advanced row, so this lands beside the label and value it wrote; it has
        // to come after that call.
        if (!l.storedSetting.empty()) s.setText(row, 2, "stored setting " + l.storedSetting);
    }
}

}  // namespace kestrum::output
