// The run settings record (controlset): every setting of a run and the state of the current
// input file, with its enumerations and small operations. One instance lives in RunState;
// routines that must not see later changes receive it by value. No Qt, no I/O.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrum {

enum tDataIfile : std::uint8_t { ifExcel, ifCSV, ifSPSS, ifAll };
enum tOutfile : std::uint8_t { ofXLSX, ofXLS, ofCSV, ofPDF };
enum tAnalysis : std::uint8_t { FBH, AOW, TSFB };
enum tScaling : std::uint8_t { sReal, sLog, sLogit };
enum tCalcType : std::uint8_t { SimpleCalculation, RatioCalculation, WealthCalculation };
enum tOutputFormats : std::uint8_t {
    prNone, prPresentation, prCMEINFO, prRaw, prCEBCS, prOptimal, prDocumentation, prLagrange5q0
};
enum tDirectEstimationType : std::uint8_t { etDHS, etTfDE, etRHS };
enum tReportSB : std::uint8_t {
    etSBNone, etReportSBAll, etReportSBSummary, etReportOnlySBAll, ReportOnlySBSummary
};
enum tNeonatal : std::uint8_t { neoCohort, neoDHS };
enum tLagrangeMatch : std::uint8_t { tMatch1q0, tMatch5q0 };
enum tLagrangeWeight : std::uint8_t { tNoneW, tPeriodW, tVarianceW, tSEW };
enum tTotalorGender : std::uint8_t { tBoth, tTotalInBoys, tTotalInGirls };
enum Tfamilies : std::uint8_t { latam, chile, SouthAsian, FarEast, General, north, south, east, west };
enum tCountryGroupType : std::uint8_t {
    UNICEFProgRegion1, UNICEFProgRegion2, UNICEFProgRegion3, UNICEFProgRegion4,
    UNICEFProgRegion5, UNICEFProgRegion6, WHORegion1, WBRegion1, WBRegion2, WBRegion3,
    WBRegion4, WBRegion5, UNPDRegion1, UNPDRegion2, UNPDRegion3, UNPDRegion4, UNPDRegion5,
    AURegion1, AURegion2, USAIDcountry, M49Region1, M49Region2, M49Region3, SDGSimpleRegion1,
    SDGSimpleRegion2, SDGSimpleRegion3, SDGSimpleRegion4, SDGSimpleRegion5, SDGRegion1,
    SDGRegion2, SDGRegion3, SDGRegion4, SDGRegion5, SDGRegion6, SDGRegion7,
    UNICEFReportRegion1, UNICEFReportRegion2
};
/// Names of the region classifications in tCountryGroupType order ("UNICEF Program Region 1" ...).
const std::array<std::string_view, 37>& RegionClassNames();

enum tgBarLine : std::uint8_t { tgBar, tgLine };
enum tgSRAxis : std::uint8_t { tgReal, tgLog };

/// Set of output kinds, stored as one byte (bit i = member i).
struct tPrintFormats {
    std::uint8_t bits = 0;
    bool has(tOutputFormats f) const { return (bits >> f) & 1u; }
    void include(tOutputFormats f) { bits = static_cast<std::uint8_t>(bits | (1u << f)); }
    void exclude(tOutputFormats f) { bits = static_cast<std::uint8_t>(bits & ~(1u << f)); }
    bool empty() const { return bits == 0; }
    bool operator==(const tPrintFormats&) const = default;
};
/// The stored byte of a set of output kinds (the --PrintTypes bit mask).
inline int outputFormatsMask(const tPrintFormats& formats) { return formats.bits; }

/// The interval lengths in years a run can estimate: 1, 2, 3, 4, 5 and 10.
constexpr bool IsIntervalLength(int years) { return (years >= 1 && years <= 5) || years == 10; }

/// Set of interval lengths in years (a set of Byte: members 0..255).
struct tPeriods {
    std::bitset<256> bits;
    tPeriods() = default;
    tPeriods(std::initializer_list<int> members) {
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
    bool operator==(const tPeriods&) const = default;
};

/// Variable roles, the index into varTranslation and sVarIndex.
enum VariableRole : int {
    roleWeight, roleStratum, roleCluster, roleInterviewDate, roleBirthDate, roleAlive,
    roleAgeAtDeath, roleCurrentAge, roleAgeOfWoman, roleTimeSinceFirstBirth, roleDeadBoys,
    roleDeadGirls, roleBoysBorn, roleGirlsBorn, roleFactor
};
inline constexpr int NumVariableRoles = 15;
inline constexpr int NotMapped = 9999;

using tVarTranslation = std::array<int, NumVariableRoles>;
using tSPSSNameList = std::array<std::string, NumVariableRoles>;

struct rValueList {
    std::string ValueString;
    int Value = 0;
    std::string ValueLabel;
    bool MissingVal = false;
};

/// Every setting of a run and the state of the current file, in the record's declared order.
/// Zero-initialised like the original global; PrepareControlSet sets the start values.
struct controlset {
    std::string TempDirectory;
    std::string currentfileName;
    std::string repfilename;
    std::string RFilename;
    bool ComesFromRecent = false;
    std::string SaveFolder;
    std::string DataFolder;
    char16_t Separator = 0;
    std::vector<std::string> recentfiles;
    std::vector<std::string> FilesWritten;
    std::string MICSoutfile;
    bool bFileFromCMDline = false;
    bool bPresorted = false;
    tDataIfile DefaultDataType = ifExcel;
    tOutfile DefaultSaveType = ofXLSX;
    bool bMultisheet = false;
    bool bDeleteBad = false;
    int MaxErrors = 0;
    int MaxWarnings = 0;
    int MaxDisplayedinLog = 0;
    int CurrentWarnings = 0;
    bool TooManyStillBirthErrors = false;
    std::string Note;
    std::string currentSurveyLabel;
    std::string currentSurveyLabelBare;
    bool RunMinimized = false;
    bool RunAtOpen = false;
    std::string CurrentCountry;
    std::string CurCountryCode;
    int ISOType = 0;
    std::string CurrentYear;
    int MonthOfSurvey = 0;
    double DateOfSurvey = 0;
    int FirstSurveyYear = 0;
    int LastSurveyYear = 0;
    double FirstSurveyDate = 0;
    double lastSurveyDate = 0;
    int Firstbirthyear = 0;
    std::string SurveyType;
    bool StratifiedVariance = false;
    bool UseSRSCluster = false;
    int IntendedSRSClusterSize = 0;
    int SRSClusterSize = 0;
    int RandomSeed = 0;
    bool bFullBirthTab = false;
    tAnalysis AnalysisToDo = FBH;
    tScaling scaling = sReal;
    bool bLogMeasures = false;
    bool bLogitMeasures = false;
    tCalcType CalculationType = SimpleCalculation;
    tPrintFormats PrintFormats;
    int numCreatedWealthGroups = 0;
    bool bDecimalWealth = false;
    bool bRecodeWealth = false;
    std::array<std::int16_t, 10> RecodeWealth{};   // entry i-1 holds the new group of group i
    std::array<std::string, 10> WealthLabels;
    int ActualWealthGroups = 0;
    bool bWealthOnly5q0 = false;
    bool bUseWomen = false;
    bool b0weight = false;
    int DefaultPeriod = 0;
    bool includeFirstYear = false;
    bool LastYearDHS = false;
    bool bIsDHSextra = false;
    bool bIsManualXNew = false;
    tDirectEstimationType DirectEstimationType = etDHS;
    bool bHasPregnancy = false;
    bool bProduceSB = false;
    tReportSB ReportSB = etSBNone;
    bool bOutputFivePlus = false;
    bool bOptimal = false;
    bool bOnlyOptToCME = false;
    tPeriods Periods;
    tNeonatal NeonatalType = neoCohort;
    bool bNeonatalSpan = false;
    bool bIncludeSROpt = false;
    bool bFactorisSex = false;
    tLagrangeMatch LagrangeMatch = tMatch1q0;
    tLagrangeWeight LagrangeWeight = tNoneW;
    int LTMatchType = 0;
    bool CEBSIsAge = false;
    bool bCEBSResultsPresent = false;
    tTotalorGender CEBSISGenderLess = tBoth;
    Tfamilies DefaultFamily = latam;
    bool exportAllFamilies = false;
    bool ExportIMRIndirect = false;
    bool ExportAverage = false;
    bool bHasWealth = false;
    bool bModelError = false;
    std::array<int, 3> Categories{};
    bool bUsesFilter = false;
    int iSubGroupIndex = 0;
    std::string sSubGroupVarName;
    std::string sSubGroupVarLabel;
    int BottomValue = 0;
    int TopValue = 0;
    int TotalValue = 0;
    int MaxValueLabels = 0;
    int MaximumNumericValue = 0;
    std::vector<rValueList> ThisValueList;
    double SPSSSystemMissingVal = 0;
    tVarTranslation varTranslation{};
    tSPSSNameList sVarIndex;
    std::string Period;
    int NumCases = 0;
    int NumBirths = 0;
    int NumDeaths = 0;
    bool bOKtoSave = false;
    std::uint8_t qcInterval = 0;
    bool bQGUseTitles = false;
    bool bMaxIMRAutomatic = false;
    int MaxIMR = 0;
    bool bShowHMD = false;
    bool bShowDHS = false;
    bool bShowOtherSurvey = false;
    bool bMarkRegion = false;
    bool bShowIgme = false;
    tCountryGroupType RegionType = UNICEFProgRegion1;
    std::string RegionTypeName;
    bool bDDUsePercent = false;
    bool bDDLimitMonth = false;
    bool bDDLimit24Months = false;
    tgBarLine BarLine = tgBar;
    tgSRAxis SRPlotAxis = tgReal;
    bool qcSRAverage = false;
    int qcSRRunmean = 0;
    bool qcSRLoess = false;
    double qcSRLoessAlpha = 0;
    int qcSRLoessDegree = 0;
    bool bQGUseWeights = false;
    bool bMakeExcelGraphsInPresentation = false;
    bool bInvertPeriods = false;

    /// Start values of a program run (before the stored settings are applied).
    void PrepareControlSet();
    /// "Total" for 0, else the label of entry iLabelIndex-1 of ThisValueList (std::out_of_range
    /// beyond the list).
    std::string ReturnValueLabel(int iLabelIndex) const;
    std::string VarianceTypeString() const;
    std::string PeriodTypeString() const;
    std::string EstimationTypeString() const;
    std::string LifeTableTypeString() const;
    std::string AnalysisTypeString() const;
    /// Input kind from the extension of currentfileName; throws std::invalid_argument with
    /// "Invalid characters in file name" for a path a file name may not hold.
    tDataIfile FiletypeRead() const;
    bool HasFactor() const { return varTranslation[roleFactor] != NotMapped; }
    /// Still-birth measures are asked for and estimated: a pregnancy history with still-birth
    /// output, and the synthetic-cohort method, the only one that computes them.
    bool EstimatesStillBirths() const { return bHasPregnancy && bProduceSB && DirectEstimationType == etDHS; }
    /// True when a value label of the factor names a sex (whole-word match, any case).
    bool DiscoverIfFactorIsSex() const;
};

}  // namespace kestrum
