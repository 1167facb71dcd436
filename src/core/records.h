// The records that hold one survey file in memory: the file diagnostics (DataDiag), one child
// record per accepted case, and the file's variables with their value labels. The readers fill
// them; the estimators, writers and charts read them. No Qt, no I/O.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrum {

/// Diagnostics of the file just read. Dates are century-month codes.
struct DataDiag {
    bool StopProcessing = false;
    bool SkipAndGoToNextFile = false;
    int Cases = 0;
    int iNumCases = 0;
    int Missing = 0;
    int ErrorsFound = 0;
    int FirstSurveyDate = 0;
    int LastSurveyDate = 0;
    int iMinor = 0;
    int iMaxor = 0;
    int CMCAverageTimeOfSurvey = 0;
    double DecimalYearTimeofSurvey = 0;
    int iNumMissingDateDeath = 0;
    int iNumStrata = 0;
    int iNUmClusters = 0;
    int iNumDeaths = 0;
    // 64-bit: a pooled or census-size file sums more interview dates than 32 bits hold.
    std::int64_t SumTofs = 0;
    bool bHasPregnancy = false;
    int NumStillBirths = 0;
    int NumAbortions = 0;
    int NumMiscarriages = 0;
    std::array<int, 16> NumMisssingsFound{};
    std::array<int, 16> NumErrorsFound{};
    /// The first message of each check that refused a case, by the index of NumErrorsFound:
    /// what a refusal of the whole file names as its main reason.
    std::array<std::string, 16> FirstErrorMessage{};
};

/// Outcome codes of palive.
enum ChildOutcome : int { outDead = 0, outAlive = 1, outStillBirth = 2, outMiscarriage = 3, outAbortion = 4 };

/// One accepted case: a birth or pregnancy of a full birth history, or a woman of a summary
/// birth history.
struct child {
    double pweight = 0;
    double preplicw = 0;
    int ptof = 0;
    int pcluster = 0;
    int pstratum = 0;
    int pdob = 0;
    int pfactor = 0;
    int palive = 0;
    int pagedeath = 0;
    int pwealth = 0;
    int pwomage = 0;
    int pdeadb = 0, pdeadg = 0;
    int pbirthb = 0, pbirthg = 0;
    /// The factor's value as read, the household's wealth score when the file holds scores;
    /// not a number when the factor is missing, which is never a score.
    double pDwealth = 0;
    double pdecBirth = 0;
    double pdecAgeD = 0;
    double pRandom = 0;
    /// Position of the record's entry in the cluster list (tClusterStratum), so that a
    /// replicate deletes exactly the records of its entry; -1 until the record is placed.
    int pClusterEntry = -1;

    child() = default;
    /// The constructor of the case pipeline; curage is accepted and not kept. pRandom is drawn
    /// from the seeded record generator (RecordRandom), so a file reads the same way every time.
    child(double weight, double replicw, int tof, int cluster, int stratum, int dob, int alive,
          int agedeath, int curage, int womage, int deadb, int deadg, int birthb, int birthg,
          int Factor, double dWealth, double decBirth, double decAgeD);

    int GetCategory() const { return pfactor; }
    /// False when the record's factor is missing: it takes no part in any wealth ranking.
    bool hasScore() const { return !std::isnan(pDwealth); }
};

/// Reseeds the generator behind child::pRandom (done by resetRunState before every read).
void ReseedRecordRandom(std::uint32_t seed = 20130101u);

struct valuelistitem {
    int pvalue = 0;
    std::string pValueLabel;
    valuelistitem(int value, std::string ValueLabel)
        : pvalue(value), pValueLabel(std::move(ValueLabel)) {}
};

/// A variable of the input file.
struct VariableListItem {
    std::string pvarname;
    std::string pvarlabel;
    bool pIsString = false;
    /// False when the initial pass looked at every case (text files and workbooks) and none
    /// held a number in this variable: a column of words or blanks, which no case can use.
    bool pHoldsNumbers = true;
    std::vector<valuelistitem> pValList;
    int pNumValues = 0;
    int pMisVal1 = 0, pMisVal2 = 0, pMisVal3 = 0;
    int pMissFormat = 0;

    /// Copies the value labels in order; pNumValues counts the values that continue the run
    /// 1, 2, 3, ... in list order (1, 2, 3, 5 gives 3; 2, 1 gives 1).
    VariableListItem(std::string varname, std::string varlabel, bool isString, int MisVal1,
                     int MisVal2, int MisVal3, int Missformat,
                     const std::vector<std::pair<int, std::string>>& ValList);
};

}  // namespace kestrum
