// The documentation sheet of a save: the date of the analysis, the file, the survey dates, the
// kind of analysis and its methods, the counts of strata, clusters and cases, the kinds of data
// found, the factor and its values, and the records left out for errors or missing values.
#include "SheetWriters.h"

#include <algorithm>
#include <ctime>

#include "OutputNames.h"
#include "core/CenturyMonth.h"

namespace kestrum::output {

namespace {

void writeLabelText(Workbook& book, int column, int row, const std::string& value, const std::string& label) {
    Sheet& s = book.lastSheet();
    s.setText(row, column, label);
    s.setText(row, column + 1, value);
}

void writeLabelInteger(Workbook& book, int column, int row, long long value, const std::string& label) {
    Sheet& s = book.lastSheet();
    s.setText(row, column, label);
    s.setInteger(row, column + 1, value);
}

}  // namespace

std::string longDateToday() {
    static const char* const days[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const char* const months[12] = {"January", "February", "March",     "April",   "May",      "June",
                                           "July",    "August",   "September", "October", "November", "December"};
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return std::string(days[t.tm_wday]) + ", " + months[t.tm_mon] + " " + std::to_string(t.tm_mday) + ", " +
           std::to_string(t.tm_year + 1900);
}

void writeDocumentation(Workbook& book, const controlset& cs, const DataDiag& dg, const std::string& today) {
    static const char* const roleNames[NumVariableRoles] = {
        "Weight",       "Stratum",      "Cluster",    "Interview date", "Date of birth",
        "Alive",        "Age at death", "Current age", "Age of woman",  "Time since first birth",
        "Dead boys",    "Dead girls",   "Boys born",  "Girls born",     "Factor"};
    Sheet& s = book.lastSheet();
    s.setName("Documentation");
    s.setColumnWidth(0, 45);
    s.setText(0, 0, "Documentation for " + cs.currentSurveyLabel);
    int row = 1;
    auto line = [&](const std::string& label, const std::string& value) { writeLabelText(book, 0, ++row, value, label); };
    auto count = [&](const std::string& label, long long value) { writeLabelInteger(book, 0, ++row, value, label); };
    auto text = [&](const std::string& t, int column = 0) { s.setText(++row, column, t); };
    auto blank = [&] { ++row; };

    line("Date of analysis", today);
    line("Filename", cs.repfilename);
    line("Survey type", cs.SurveyType);
    line("Start date of Survey", centuryMonthText(dg.FirstSurveyDate));
    line("End date of Survey", centuryMonthText(dg.LastSurveyDate));
    line("Note", cs.Note);
    if (cs.PrintFormats.has(prLagrange5q0) && cs.AnalysisToDo == FBH && !cs.RFilename.empty())
        line("R source file", cs.RFilename);
    line("Type of analysis", cs.AnalysisTypeString());
    if (cs.AnalysisToDo == FBH) {
        line("Method of calculation of direct estimates", cs.EstimationTypeString());
        line("Type of time reference", cs.PeriodTypeString());
    } else {
        line("Default family: ", familyName(cs.DefaultFamily));
        line("Life table", cs.LifeTableTypeString());
        if (cs.CEBSISGenderLess != tBoth) text("Summary birth history analysis without gender in data", 1);
    }
    line("Method of variance calculation", cs.VarianceTypeString());
    count("Strata", dg.iNumStrata);
    count("Clusters", dg.iNUmClusters);
    count("Cases", dg.iNumCases);
    blank();
    if (cs.bIsDHSextra) {
        text("The file has day level data for early child deaths");
        if (cs.NeonatalType == neoDHS) {
            text("Estimation of neonatal rates is consistent with DHS estimate of the neonatal mortality rate");
        } else {
            text("Estimation of neonatal rates follows cohort approach");
            text(cs.bNeonatalSpan ? "Neonatal mortality rate consistent with DHS operational definition (< 1 month)"
                                  : "Neonatal mortality consistent with WHO definition (<28 days)");
        }
    }
    if (cs.bIsManualXNew) text("The file has data in the style of \"Tools for demographic estimation\"");
    if (cs.bIsDHSextra || cs.bIsManualXNew) blank();
    if (dg.bHasPregnancy) {
        text("File has stillbirth data");
        count("Stillbirth", dg.NumStillBirths);
        count("Miscarriage", dg.NumMiscarriages);
        count("Termination", dg.NumAbortions);
    }
    if (cs.bIsDHSextra || cs.bIsManualXNew || dg.bHasPregnancy) blank();
    if (!cs.sSubGroupVarName.empty()) {
        line("Factor", cs.sSubGroupVarName + " " + cs.sSubGroupVarLabel);
        const int n = std::min<int>(cs.MaxValueLabels, static_cast<int>(cs.ThisValueList.size()));
        for (int i = 0; i < n; ++i) {
            const rValueList& v = cs.ThisValueList[static_cast<std::size_t>(i)];
            text(std::to_string(v.Value) + " " + v.ValueLabel, 1);
        }
    } else {
        text(cs.bDecimalWealth ? "Decimal inequity variable supplied" : "No factor variable supplied");
    }
    blank();
    if (dg.ErrorsFound > 0) {
        text("Errors that lead to unusable records");
        for (int k = 0; k < NumVariableRoles; ++k)
            if (dg.NumErrorsFound[static_cast<std::size_t>(k)] > 0)
                count(roleNames[k], dg.NumErrorsFound[static_cast<std::size_t>(k)]);
    }
    blank();
    if (dg.Missing > 0) {
        text("Missing values that lead to deletion of records for some parts of the calculations");
        for (int k = 0; k < NumVariableRoles; ++k)
            if (dg.NumMisssingsFound[static_cast<std::size_t>(k)] > 0)
                count(roleNames[k], dg.NumMisssingsFound[static_cast<std::size_t>(k)]);
    }
}

}  // namespace kestrum::output
