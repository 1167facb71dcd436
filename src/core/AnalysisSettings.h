// The analysis a run makes (AnalysisSettings): which cases it accepts, the method, the periods
// and their time base, the variance, the factor with its type and value labels, the scales and
// the indirect method's choices. The estimators read it; the settings dialog, the stored
// settings and the data definition fill it. No Qt, no I/O.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kestrum {

enum AnalysisKind : std::uint8_t { FBH, AOW, TSFB };
enum CalculationKind : std::uint8_t { SimpleCalculation, RatioCalculation, WealthCalculation };
enum DirectEstimationKind : std::uint8_t { DhsEstimation, TfdeEstimation, RhsEstimation };
enum NeonatalMethod : std::uint8_t { CohortNeonatal, DhsNeonatal };
enum TotalOrGender : std::uint8_t { BothSexes, TotalInBoys, TotalInGirls };
enum ModelFamily : std::uint8_t { LatinAmerican, Chilean, SouthAsian, FarEast, General, North, South, East, West };

/// The interval lengths in years a run can estimate: 1, 2, 3, 4, 5 and 10.
constexpr bool isIntervalLength(int years) { return (years >= 1 && years <= 5) || years == 10; }

/// Set of interval lengths in years (members 0..255).
struct PeriodSettings {
    std::bitset<256> bits;
    PeriodSettings() = default;
    PeriodSettings(std::initializer_list<int> members) {
        for (int m : members) include(m);
    }
    bool has(int m) const { return m >= 0 && m < 256 && bits.test(static_cast<std::size_t>(m)); }
    void include(int m) { bits.set(static_cast<std::size_t>(m)); }   // throws outside 0..255
    void exclude(int m) { bits.reset(static_cast<std::size_t>(m)); }
    bool empty() const { return bits.none(); }
    /// Members in ascending order.
    std::vector<int> members() const {
        std::vector<int> out;
        for (int m = 0; m < 256; ++m)
            if (bits.test(static_cast<std::size_t>(m))) out.push_back(m);
        return out;
    }
    bool operator==(const PeriodSettings&) const = default;
};

/// Variable roles, the index into varTranslation and roleVariableNames.
enum VariableRole : int {
    roleWeight, roleStratum, roleCluster, roleInterviewDate, roleBirthDate, roleAlive,
    roleAgeAtDeath, roleCurrentAge, roleAgeOfWoman, roleTimeSinceFirstBirth, roleDeadBoys,
    roleDeadGirls, roleBoysBorn, roleGirlsBorn, roleFactor
};
inline constexpr int NumVariableRoles = 15;
inline constexpr int NotMapped = 9999;

using RoleColumns = std::array<int, NumVariableRoles>;
using RoleVariableNames = std::array<std::string, NumVariableRoles>;

struct ValueListEntry {
    std::string valueString;
    int value = 0;
    std::string valueLabel;
    bool missingVal = false;
};

/// What a run estimates and how. Everything starts at zero; RunSettings::prepareControlSet and
/// the stored settings give the start values.
struct AnalysisSettings {
    bool presorted = false;
    bool deleteBad = false;
    int maxErrors = 0;
    int maxWarnings = 0;
    int maxDisplayedinLog = 0;
    bool stratifiedVariance = false;
    bool fullBirthTab = false;
    AnalysisKind analysisToDo = FBH;
    bool logMeasures = false;
    bool logitMeasures = false;
    CalculationKind calculationType = SimpleCalculation;
    int numCreatedWealthGroups = 0;
    bool isWealthRecoded = false;
    std::array<std::int16_t, 10> recodeWealth{};   // entry i-1 holds the new group of group i
    std::array<std::string, 10> wealthLabels;
    bool wealthOnly5q0 = false;
    bool useWomen = false;
    bool zeroWeightForChildlessWomen = false;
    int defaultPeriod = 0;
    bool includeFirstYear = false;
    bool periodsBeforeSurvey = false;
    DirectEstimationKind directEstimationType = DhsEstimation;
    bool produceSB = false;
    bool optimal = false;
    PeriodSettings periods;
    NeonatalMethod neonatalType = CohortNeonatal;
    bool neonatalSpan = false;
    bool includeSROpt = false;
    bool factorisSex = false;
    int ltMatchType = 0;
    bool cebsIsAge = false;
    TotalOrGender cebsisGenderLess = BothSexes;
    ModelFamily DefaultFamily = LatinAmerican;
    int subGroupIndex = 0;
    std::string subGroupVarName;
    std::string subGroupVarLabel;
    int bottomValue = 0;
    int topValue = 0;
    int totalValue = 0;
    int maxValueLabels = 0;
    std::vector<ValueListEntry> thisValueList;
    RoleColumns varTranslation{};
    RoleVariableNames roleVariableNames;

    /// "Total" for 0, else the label of entry labelIndex-1 of thisValueList (std::out_of_range
    /// beyond the list).
    std::string returnValueLabel(int labelIndex) const;
    std::string varianceTypeString() const;
    std::string periodTypeString() const;
    std::string estimationTypeString() const;
    std::string lifeTableTypeString() const;
    std::string analysisTypeString() const;
    bool hasFactor() const { return varTranslation[roleFactor] != NotMapped; }
    /// True when a value label of the factor names a sex (whole-word match, any case).
    bool discoverIfFactorIsSex() const;
};

}  // namespace kestrum
