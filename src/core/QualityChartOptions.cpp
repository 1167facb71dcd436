/*
 * Holds one constant table of display names, built on the first call and then handed out by
 * reference.
 */
#include "QualityChartOptions.h"

namespace kestrum {

const std::array<std::string_view, 37>& regionClassNames() {
    // The position is the enumerator's value: WHORegion1 is 6 and finds the seventh name. An entry
    // added or moved here but not in RegionClassification would shift the names after it.
    static const std::array<std::string_view, 37> names = {
        "UNICEF Program Region 1", "UNICEF Program Region 2", "UNICEF Program Region 3",
        "UNICEF Program Region 4", "UNICEF Program Region 5", "UNICEF Program Region 6",
        "WHO Region 1",
        "WB Region 1", "WB Region 2", "WB Region 3", "WB Region 4", "WB Region 5",
        "UNPD Region 1", "UNPD Region 2", "UNPD Region 3", "UNPD Region 4", "UNPD Region 5",
        "AU Region 1", "AU Region 2",
        "USAID country",
        "M49 Region 1", "M49 Region 2", "M49 Region 3",
        "SDG Simple Region 1", "SDG Simple Region 2", "SDG Simple Region 3", "SDG Simple Region 4",
        "SDG Simple Region 5",
        "SDG Region 1", "SDG Region 2", "SDG Region 3", "SDG Region 4", "SDG Region 5", "SDG Region 6",
        "SDG Region 7",
        "UNICEF Report Region 1", "UNICEF Report Region 2"};
    return names;
}

}  // namespace kestrum
