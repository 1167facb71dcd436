// The options of the data-quality charts (QualityChartOptions): the interval of the tabulations,
// titles and weights, the comparison series shown and the region marked, the day-of-death and
// sex-ratio charts' looks. The chart window and the quality tabulations read them. No Qt, no I/O.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrum {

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

/// How the quality charts look. Everything starts at zero; the stored settings give the start
/// values.
struct QualityChartOptions {
    std::uint8_t qcInterval = 0;
    bool qcUseTitles = false;
    bool maxIMRAutomatic = false;
    int maxIMR = 0;
    bool showHMD = false;
    bool showDHS = false;
    bool showOtherSurvey = false;
    bool markRegion = false;
    bool showIgme = false;
    RegionClassification regionType = UNICEFProgRegion1;
    bool deathAgesInPercent = false;
    bool deathDaysToOneMonth = false;
    bool deathMonthsTo24 = false;
    BarOrLine barLine = BarChartLook;
    SexRatioAxis srPlotAxis = RealAxis;
    bool qcSRAverage = false;
    int qcSRRunmean = 0;
    bool qcSRLoess = false;
    double qcSRLoessAlpha = 0;
    int qcSRLoessDegree = 0;
    bool qcUseWeights = false;
};

}  // namespace kestrum
