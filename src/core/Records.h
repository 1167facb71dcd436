// The records that hold one survey file in memory: the file diagnostics (FileDiagnostics), one child
// record per accepted case, and the file's variables with their value labels. The readers fill
// them; the estimators, writers and charts read them. No Qt, no I/O.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrum {

/// Diagnostics of the file just read. Dates are century-month codes.
struct FileDiagnostics {
    bool stopProcessing = false;
    bool skipAndGoToNextFile = false;
    int cases = 0;
    int numCases = 0;
    int missing = 0;
    int errorsFound = 0;
    int firstSurveyDate = 0;
    int lastSurveyDate = 0;
    int minor = 0;
    int maxor = 0;
    int cmcAverageTimeOfSurvey = 0;
    double decimalYearTimeofSurvey = 0;
    int numMissingDateDeath = 0;
    int numStrata = 0;
    int numClusters = 0;
    int numDeaths = 0;
    // 64-bit: a pooled or census-size file sums more interview dates than 32 bits hold.
    std::int64_t sumTofs = 0;
    bool hasPregnancy = false;
    int numStillBirths = 0;
    int numAbortions = 0;
    int numMiscarriages = 0;
    std::array<int, 16> numMissingsFound{};
    std::array<int, 16> numErrorsFound{};
    /// The first message of each check that refused a case, by the index of numErrorsFound:
    /// what a refusal of the whole file names as its main reason.
    std::array<std::string, 16> firstErrorMessage{};
    /// The log's line on what the factor was read as (wealth scores or group codes) and why;
    /// empty without a factor.
    std::string factorKindNote;
    /// Why the still-birth measures are refused (still births whose gestation cannot be weeks,
    /// stillBirthGestationsNotInWeeks), for the log and the documentation sheet; empty when they
    /// are not.
    std::string gestationNote;
    /// Size of the file in bytes, -1 when unknown.
    std::int64_t fileBytes = -1;
    /// The variable of each role as the file names it, by role index; empty for a role without one.
    std::array<std::string, 15> roleVariables{};
};

/// Outcome codes of alive.
enum ChildOutcome : int { Dead = 0, Alive = 1, StillBirth = 2, Miscarriage = 3, Abortion = 4 };

/// One accepted case: a birth or pregnancy of a full birth history, or a woman of a summary
/// birth history.
struct CaseRecord {
    double weight = 0;
    double replicateWeight = 0;
    int tof = 0;
    int cluster = 0;
    int stratum = 0;
    int dob = 0;
    int factor = 0;
    int alive = 0;
    int ageDeath = 0;
    int wealth = 0;
    int womanAge = 0;
    int deadBoys = 0, deadGirls = 0;
    int birthsBoys = 0, birthsGirls = 0;
    /// The factor's value as read, the household's wealth score when the file holds scores;
    /// not a number when the factor is missing, which is never a score.
    double dwealth = 0;
    double decimalBirth = 0;
    double decimalAgeAtDeath = 0;
    double random = 0;
    /// Position of the record's entry in the cluster list (ClusterList), so that a
    /// replicate deletes exactly the records of its entry; -1 until the record is placed.
    int clusterEntry = -1;

    CaseRecord() = default;
    /// The constructor of the case pipeline; curage is accepted and not kept. random is drawn
    /// from the seeded record generator (RecordRandom), so a file reads the same way every time.
    CaseRecord(double weight, double replicw, int tof, int cluster, int stratum, int dob, int alive,
          int agedeath, int curage, int womage, int deadb, int deadg, int birthb, int birthg,
          int factor, double dWealth, double decBirth, double decAgeD);

    int getCategory() const { return factor; }
    /// False when the record's factor is missing: it takes no part in any wealth ranking.
    bool hasScore() const { return !std::isnan(dwealth); }
};

/// Why the weights of records cannot be computed with, or empty when they can: a weight that is
/// not a finite number, or weights whose sum comes too near the largest double for the sums of
/// a run (a weight enters a sum times up to 12 months of exposure and twice for a stratum of
/// two clusters; the limit leaves far more room than that). Such sums would overflow and every
/// estimate would be missing without a word.
std::string unusableWeightsReason(const std::vector<CaseRecord>& records);

/// The lowest and highest gestation of the still births whose gestation is known.
struct GestationRange {
    int lowest = 0, highest = 0;
};
/// The gestations of the still births when they cannot be completed weeks, or nullopt when they
/// can (or no still birth has a known gestation). A still birth is a loss at 20 weeks or more
/// by every definition in use, so still births none of which reaches 20 were recorded in months
/// (or in a code): taken as weeks they all fall before week 22 and every rate would be 0.
/// Miscarriages and abortions are left out, since a file of early losses may rightly hold
/// none of 20 weeks.
std::optional<GestationRange> stillBirthGestationsNotInWeeks(const std::vector<CaseRecord>& records);

/// Reseeds the generator behind child::random (done by resetRunState before every read).
void reseedRecordRandom(std::uint32_t seed = 20130101u);

struct ValueLabel {
    int value = 0;
    std::string valueLabel;
    ValueLabel(int value, std::string valueLabel)
        : value(value), valueLabel(std::move(valueLabel)) {}
};

/// A variable of the input file.
struct FileVariable {
    std::string varName;
    std::string varLabel;
    bool isString = false;
    /// False when the initial pass looked at every case (text files and workbooks) and none
    /// held a number in this variable: a column of words or blanks, which no case can use.
    bool holdsNumbers = true;
    std::vector<ValueLabel> valList;
    int numValues = 0;
    int misVal1 = 0, misVal2 = 0, misVal3 = 0;
    int missFormat = 0;

    /// Copies the value labels in order; numValues counts the values that continue the run
    /// 1, 2, 3, ... in list order (1, 2, 3, 5 gives 3; 2, 1 gives 1).
    FileVariable(std::string varname, std::string varlabel, bool isString, int MisVal1,
                     int MisVal2, int MisVal3, int Missformat,
                     const std::vector<std::pair<int, std::string>>& ValList);
};

}  // namespace kestrum
