// The run settings record (RunSettings): every setting of a run and the state of the current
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

enum InputFileKind : std::uint8_t { ExcelInput, CsvInput, SpssInput, AnyInput };
enum OutputFileKind : std::uint8_t { XlsxOutput, XlsOutput, CsvOutput, PdfOutput };
enum AnalysisKind : std::uint8_t { FBH, AOW, TSFB };
enum AxisScaling : std::uint8_t { RealScale, LogScale, LogitScale };
enum CalculationKind : std::uint8_t { SimpleCalculation, RatioCalculation, WealthCalculation };
enum OutputFormat : std::uint8_t {
    NoSheets, PresentationSheets, DatabaseLayoutSheets, RawSheets, ChildrenEverBornSheets, OptimalSheets, DocumentationSheets, LagrangeRScript
};
enum DirectEstimationKind : std::uint8_t { DhsEstimation, TfdeEstimation, RhsEstimation };
enum StillbirthReport : std::uint8_t {
    NoStillbirthReport, StillbirthReportAll, StillbirthReportSummary, OnlyStillbirthReportAll, OnlyStillbirthReportSummary
};
enum NeonatalMethod : std::uint8_t { CohortNeonatal, DhsNeonatal };
enum LagrangeMatch : std::uint8_t { Match1q0, Match5q0 };
enum LagrangeWeight : std::uint8_t { NoWeight, PeriodWeight, VarianceWeight, SEWeight };
enum TotalOrGender : std::uint8_t { BothSexes, TotalInBoys, TotalInGirls };
enum ModelFamily : std::uint8_t { LatinAmerican, Chilean, SouthAsian, FarEast, General, North, South, East, West };
enum RegionClassification : std::uint8_t {
    UNICEFProgRegion1, UNICEFProgRegion2, UNICEFProgRegion3, UNICEFProgRegion4,
    UNICEFProgRegion5, UNICEFProgRegion6, WHORegion1, WBRegion1, WBRegion2, WBRegion3,
    WBRegion4, WBRegion5, UNPDRegion1, UNPDRegion2, UNPDRegion3, UNPDRegion4, UNPDRegion5,
    AURegion1, AURegion2, USAIDcountry, M49Region1, M49Region2, M49Region3, SDGSimpleRegion1,
    SDGSimpleRegion2, SDGSimpleRegion3, SDGSimpleRegion4, SDGSimpleRegion5, SDGRegion1,
    SDGRegion2, SDGRegion3, SDGRegion4, SDGRegion5, SDGRegion6, SDGRegion7,
    UNICEFReportRegion1, UNICEFReportRegion2
};
/// Names of the region classifications in RegionClassification order ("UNICEF Program Region 1" ...).
const std::array<std::string_view, 37>& regionClassNames();

enum BarOrLine : std::uint8_t { BarChartLook, LineChartLook };
enum SexRatioAxis : std::uint8_t { RealAxis, LogAxis };

/// Set of output kinds, stored as one byte (bit i = member i).
struct PrintFormats {
    std::uint8_t bits = 0;
    bool has(OutputFormat f) const { return (bits >> f) & 1u; }
    void include(OutputFormat f) { bits = static_cast<std::uint8_t>(bits | (1u << f)); }
    void exclude(OutputFormat f) { bits = static_cast<std::uint8_t>(bits & ~(1u << f)); }
    bool empty() const { return bits == 0; }
    bool operator==(const PrintFormats&) const = default;
};
/// The stored byte of a set of output kinds (the --PrintTypes bit mask).
inline int outputFormatsMask(const PrintFormats& formats) { return formats.bits; }

/// The interval lengths in years a run can estimate: 1, 2, 3, 4, 5 and 10.
constexpr bool isIntervalLength(int years) { return (years >= 1 && years <= 5) || years == 10; }

/// Set of interval lengths in years (a set of Byte: members 0..255).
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

/// Variable roles, the index into varTranslation and varIndex.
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

/// Every setting of a run and the state of the current file, in the record's declared order.
/// Zero-initialised like the original global; prepareControlSet sets the start values.
struct RunSettings {
    std::string tempDirectory;
    std::string currentfileName;
    std::string repfilename;
    std::string rFilename;
    bool comesFromRecent = false;
    std::string saveFolder;
    std::string dataFolder;
    char16_t separator = 0;
    std::vector<std::string> recentfiles;
    std::vector<std::string> filesWritten;
    std::string outputWorkbook;
    bool fileFromCMDline = false;
    bool presorted = false;
    InputFileKind defaultDataType = ExcelInput;
    OutputFileKind defaultSaveType = XlsxOutput;
    bool multisheet = false;
    bool deleteBad = false;
    int maxErrors = 0;
    int maxWarnings = 0;
    int maxDisplayedinLog = 0;
    int currentWarnings = 0;
    bool tooManyStillBirthErrors = false;
    std::string note;
    std::string currentSurveyLabel;
    std::string currentSurveyLabelBare;
    bool runMinimized = false;
    bool runAtOpen = false;
    std::string currentCountry;
    std::string curCountryCode;
    int isoType = 0;
    std::string currentYear;
    int monthOfSurvey = 0;
    double dateOfSurvey = 0;
    /// The mean interview date as a decimal year, each interview at the middle of its month and
    /// the mean not cut back to a month (dateOfSurvey is the start of the mean's month). 0 until
    /// the dates of a file are derived.
    double meanInterviewDate = 0;
    int firstSurveyYear = 0;
    int lastSurveyYear = 0;
    double firstSurveyDate = 0;
    double lastSurveyDate = 0;
    int firstbirthyear = 0;
    std::string surveyType;
    bool stratifiedVariance = false;
    bool useSRSCluster = false;
    int intendedSRSClusterSize = 0;
    int srsClusterSize = 0;
    int randomSeed = 0;
    bool fullBirthTab = false;
    AnalysisKind analysisToDo = FBH;
    AxisScaling scaling = RealScale;
    bool logMeasures = false;
    bool logitMeasures = false;
    CalculationKind calculationType = SimpleCalculation;
    PrintFormats printFormats;
    int numCreatedWealthGroups = 0;
    bool decimalWealth = false;
    bool isWealthRecoded = false;
    std::array<std::int16_t, 10> recodeWealth{};   // entry i-1 holds the new group of group i
    std::array<std::string, 10> wealthLabels;
    int actualWealthGroups = 0;
    bool wealthOnly5q0 = false;
    bool useWomen = false;
    bool b0weight = false;
    int defaultPeriod = 0;
    bool includeFirstYear = false;
    bool lastYearDHS = false;
    bool isDHSextra = false;
    bool isManualXNew = false;
    DirectEstimationKind directEstimationType = DhsEstimation;
    bool hasPregnancy = false;
    bool produceSB = false;
    StillbirthReport reportSB = NoStillbirthReport;
    bool outputFivePlus = false;
    bool optimal = false;
    bool onlyOptToCME = false;
    PeriodSettings periods;
    NeonatalMethod neonatalType = CohortNeonatal;
    bool neonatalSpan = false;
    bool includeSROpt = false;
    bool factorisSex = false;
    LagrangeMatch lagrangeMatch = Match1q0;
    LagrangeWeight lagrangeWeight = NoWeight;
    int ltMatchType = 0;
    bool cebsIsAge = false;
    bool bCEBSResultsPresent = false;
    TotalOrGender cebsisGenderLess = BothSexes;
    ModelFamily DefaultFamily = LatinAmerican;
    bool exportAllFamilies = false;
    bool exportIMRIndirect = false;
    bool exportAverage = false;
    bool hasWealth = false;
    bool modelError = false;
    std::array<int, 3> categories{};
    bool usesFilter = false;
    int subGroupIndex = 0;
    std::string subGroupVarName;
    std::string subGroupVarLabel;
    int bottomValue = 0;
    int topValue = 0;
    int totalValue = 0;
    int maxValueLabels = 0;
    int maximumNumericValue = 0;
    std::vector<ValueListEntry> thisValueList;
    double spssSystemMissingVal = 0;
    RoleColumns varTranslation{};
    RoleVariableNames varIndex;
    std::string period;
    int numCases = 0;
    int numBirths = 0;
    int numDeaths = 0;
    bool bOKtoSave = false;
    std::uint8_t qcInterval = 0;
    bool bQGUseTitles = false;
    bool maxIMRAutomatic = false;
    int maxIMR = 0;
    bool showHMD = false;
    bool showDHS = false;
    bool showOtherSurvey = false;
    bool markRegion = false;
    bool showIgme = false;
    RegionClassification regionType = UNICEFProgRegion1;
    std::string regionTypeName;
    bool bDDUsePercent = false;
    bool bDDLimitMonth = false;
    bool bDDLimit24Months = false;
    BarOrLine barLine = BarChartLook;
    SexRatioAxis srPlotAxis = RealAxis;
    bool qcSRAverage = false;
    int qcSRRunmean = 0;
    bool qcSRLoess = false;
    double qcSRLoessAlpha = 0;
    int qcSRLoessDegree = 0;
    bool bQGUseWeights = false;
    bool makeExcelGraphsInPresentation = false;
    bool invertPeriods = false;

    /// Start values of a program run (before the stored settings are applied).
    void prepareControlSet();
    /// "Total" for 0, else the label of entry iLabelIndex-1 of thisValueList (std::out_of_range
    /// beyond the list).
    std::string returnValueLabel(int iLabelIndex) const;
    std::string varianceTypeString() const;
    std::string periodTypeString() const;
    std::string estimationTypeString() const;
    std::string lifeTableTypeString() const;
    std::string analysisTypeString() const;
    /// Input kind from the extension of currentfileName; throws std::invalid_argument with
    /// "Invalid characters in file name" for a path a file name may not hold.
    InputFileKind filetypeRead() const;
    bool hasFactor() const { return varTranslation[roleFactor] != NotMapped; }
    /// Still-birth measures are asked for and estimated: a pregnancy history with still-birth
    /// output, and the synthetic-cohort method, the only one that computes them.
    bool estimatesStillBirths() const { return hasPregnancy && produceSB && directEstimationType == DhsEstimation; }
    /// True when a value label of the factor names a sex (whole-word match, any case).
    bool discoverIfFactorIsSex() const;
};

}  // namespace kestrum
