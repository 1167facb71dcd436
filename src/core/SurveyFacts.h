// The facts of the survey that a read derives from its data (SurveyFacts): the interview dates
// as years, the earliest birth year, the counts, and which kinds of data the file holds. Set
// after a read, never by the user. No Qt, no I/O.
#pragma once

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
    bool isDHSextra = false;
    bool isManualXNew = false;
    bool hasPregnancy = false;
    bool hasWealth = false;
};

}  // namespace kestrum
