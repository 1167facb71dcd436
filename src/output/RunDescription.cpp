/*
 * Turns the settings of a run, and the file's diagnostics once there are some, into an ordered
 * list of label and value pairs, and formats one such pair as a log line. describeRun holds the
 * order and the conditions: it adds a line only where its setting applies to the chosen analysis,
 * and lines that rest on the file's content only when read is not null. The small helpers before
 * it turn enum values and flags into fixed English text, so the list depends on its arguments and
 * the program version alone.
 */
#include "RunDescription.h"

#include "OutputNames.h"
#include "core/ProgramVersion.h"

namespace kestrum::output {

const char* roleDisplayName(int role) {
    // The position in this table is the role number, so its order must follow the role constants.
    // A role added without a name here would leave a null pointer at the end of the array.
    static const char* const names[NumVariableRoles] = {
        "Weight",       "Stratum",      "Cluster",     "Interview date", "Date of birth",
        "Alive",        "Age at death", "Current age", "Age of woman",   "Time since first birth",
        "Dead boys",    "Dead girls",   "Boys born",   "Girls born",     "Factor"};
    return role >= 0 && role < NumVariableRoles ? names[role] : "";
}

namespace {

const char* yesNo(bool b) { return b ? "Yes" : "No"; }

std::string directMethod(DirectEstimationKind kind) {
    // Without a default case, compilers that check enum switches can warn about a kind that has no
    // text. A value outside the enum falls through to the empty string.
    switch (kind) {
        case DhsEstimation: return "Synthetic cohort (DHS)";
        case TfdeEstimation: return "Person-months (Tools for Demographic Estimation)";
        case RhsEstimation: return "RHS (computes no estimates)";
    }
    return "";
}

std::string neonatalRule(const RunSettings& cs) {
    // neonatalSpan is looked at only for the cohort approach; under the DHS rule it has no effect
    // on the text.
    if (cs.neonatalType == DhsNeonatal) return "As the DHS estimate";
    return cs.neonatalSpan ? "Cohort approach, under 1 month" : "Cohort approach, under 28 days";
}

std::string lagrangeWeightName(LagrangeWeight w) {
    switch (w) {
        case NoWeight: return "None";
        case PeriodWeight: return "Period";
        case VarianceWeight: return "Variance";
        case SEWeight: return "Standard error";
    }
    return "";
}

}  // namespace

std::vector<RunDescriptionLine> describeRun(const RunSettings& cs, const std::string& file, std::int64_t fileBytes,
                                            const FileDiagnostics* read) {
    std::vector<RunDescriptionLine> lines;
    // stored defaults to empty, which marks a line whose value does not come from a stored
    // setting.
    const auto add = [&lines](std::string label, std::string value, std::string stored = {}) {
        lines.push_back({std::move(label), std::move(value), std::move(stored)});
    };
    const bool fullBirth = cs.analysisToDo == FBH;
    add("Program", "Kestrum " + programVersion());
    add("Input file", file);
    add("Input file size (bytes)", fileBytes < 0 ? "unknown" : std::to_string(fileBytes));
    add("Analysis", cs.analysisTypeString());
    if (fullBirth) {
        add("Direct method", directMethod(cs.directEstimationType), "DirectCalculation");
        std::string periods;
        // The separator goes before each length but the first, so the members 1 and 5 give "1 5".
        for (int m : cs.periods.members()) periods += (periods.empty() ? "" : " ") + std::to_string(m);
        add("Interval lengths (years)", periods.empty() ? "None" : periods);
        add("Time base", cs.periodsBeforeSurvey ? "Years before the survey" : "Calendar years");
        if (!cs.periodsBeforeSurvey) add("First year of fieldwork in the calendar periods", yesNo(cs.includeFirstYear), "IncludeFirstYear");
        add("Neonatal rates of day data", neonatalRule(cs), "NeonatalType, NeonatalSpan");
        add("Optimal periods", yesNo(cs.optimal));
        if (cs.optimal) add("Default interval of the optimal periods (years)", std::to_string(cs.defaultPeriod), "DefaultPeriod");
    } else {
        add("Life-table match", cs.lifeTableTypeString(), "LifeTableMatch");
        if (read) add("Life-table family", familyName(cs.DefaultFamily));
    }
    // The logit flag is tested first, so it decides the text when both flags are set.
    add("Scale", cs.logitMeasures ? "Logit scale" : cs.logMeasures ? "Log scale" : "Real scale");
    add("Variance", cs.stratifiedVariance ? "Stratified" : "DHS (clusters without strata)");
    add("Clusters as the file's runs of records (data presorted)", yesNo(cs.presorted), "Presorted");
    // Before the file is read, only the variable name given for the factor role can show that
    // there is a factor. Afterwards a decimal wealth score counts as one too, even with an empty
    // subgroup name.
    const bool factor = read ? !cs.subGroupVarName.empty() || read->decimalWealth : !cs.roleVariableNames[roleFactor].empty();
    add("Factor", !factor ? "None" : read ? cs.subGroupVarName : cs.roleVariableNames[roleFactor]);
    if (factor) {
        add("Factor type", cs.calculationType == RatioCalculation    ? "Ratio"
                           : cs.calculationType == WealthCalculation ? "Inequity"
                                                                     : "Simple");
        if (read)
            add("Factor kind", read->decimalWealth ? "Score, ranked into " + std::to_string(cs.numCreatedWealthGroups) + " groups"
                                                : "Categorical, " + std::to_string(cs.maxValueLabels) + " groups",
                read->decimalWealth ? "WealthGroups" : "");
        // Lists old group and new group, counted from 1, up to the first entry that is not
        // positive or ten at most. The entries 1, 1, 2, 2, 3, 0 give "1>1 2>1 3>2 4>2 5>3".
        std::string recode;
        if (cs.isWealthRecoded)
            for (int g = 0; g < 10 && cs.recodeWealth[static_cast<std::size_t>(g)] > 0; ++g)
                recode += (recode.empty() ? "" : " ") + std::to_string(g + 1) + ">" +
                          std::to_string(cs.recodeWealth[static_cast<std::size_t>(g)]);
        add("Wealth groups collapsed", recode.empty() ? "No" : recode, "CollapseWealth, WealthConversion");
    }
    // The matching and weight settings matter only to the R script, which is why they are left out
    // unless that format is selected for a full birth history.
    if (fullBirth && cs.printFormats.has(LagrangeRScript)) {
        add("R script: model matched to", cs.lagrangeMatch == Match5q0 ? "5q0" : "1q0", "LagrangeMatch");
        add("R script: weights", lagrangeWeightName(cs.lagrangeWeight), "LagrangeWeight");
    }
    if (read)
        for (int role = 0; role < NumVariableRoles; ++role)
            if (const std::string& name = read->roleVariables[static_cast<std::size_t>(role)]; !name.empty())
                add(std::string("Variable of the role ") + roleDisplayName(role), name);
    return lines;
}

std::string runDescriptionLogLine(const RunDescriptionLine& line) {
    return "  " + line.label + ": " + line.value +
           (line.storedSetting.empty() ? "" : " (stored setting " + line.storedSetting + ")");
}

}  // namespace kestrum::output
