// The facts of the survey that a read derives from its data (SurveyFacts): the interview dates
// as years, the earliest birth year, and which kinds of data the file holds. Part of the file's
// diagnostics; set after a read, never by the user. No Qt, no I/O.
#pragma once

#include "AnalysisSettings.h"

namespace kestrum {

/// What the data of the file just read say of the survey. Zero until a file is read.
struct SurveyFacts {
    int monthOfSurvey = 0;
    /// The start of the mean interview's month as a decimal year.
    double dateOfSurvey = 0;
    /// The mean interview date as a decimal year, each interview at the middle of its month and
    /// the mean not cut back to a month (dateOfSurvey is the start of the mean's month). 0 until
    /// the dates of a file are derived.
    double meanInterviewDate = 0;
    int lastSurveyYear = 0;
    int firstbirthyear = 0;
    bool decimalWealth = false;
    bool hasDayData = false;
    bool hasFractionalBirthDates = false;
    /// The file holds pregnancy outcomes (FileDiagnostics::hasPregnancy) whose gestations can be
    /// weeks, so the run estimates still births from them.
    bool hasUsablePregnancies = false;
    bool hasWealth = false;
};

/// Still-birth measures are asked for and estimated: usable pregnancy outcomes, still-birth
/// output, and the synthetic-cohort method, the only one that computes them.
inline bool estimatesStillBirths(const AnalysisSettings& analysis, const SurveyFacts& survey) {
    return survey.hasUsablePregnancies && analysis.produceSB && analysis.directEstimationType == DhsEstimation;
}

}  // namespace kestrum
