// floor_u5mr: the floor program of the batch benchmark. Reads a comma-separated full birth
// history and prints the under-five mortality of every five-year period before the survey with
// its jackknife standard error, doing no more than that needs (FloorEstimate.h).
//   floor_u5mr [--held] [--unstratified] [--weight=NAME --stratum=NAME --cluster=NAME --interview=NAME
//               --birth=NAME --alive=NAME --death=NAME] FILE
// The names default to the generated surveys' v005, v022, v021, v008, b3, b5 and b7. --held
// reads the whole file and keeps a record per birth, as the program does; by default the file
// streams through in pieces and no birth is kept.
#include <cstdio>
#include <exception>
#include <string>

#include "FloorEstimate.h"

int main(int argc, char** argv) {
    using namespace kestrum::bench;
    FloorRoles roles;
    bool stratified = true;
    FloorMode mode = FloorMode::Stream;
    std::string file;
    const std::pair<const char*, std::string*> names[] = {
        {"--weight=", &roles.weight}, {"--stratum=", &roles.stratum}, {"--cluster=", &roles.cluster},
        {"--interview=", &roles.interview}, {"--birth=", &roles.birth}, {"--alive=", &roles.alive},
        {"--death=", &roles.ageAtDeath}};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        bool known = false;
        for (const auto& [prefix, target] : names)
            if (a.rfind(prefix, 0) == 0) {
                *target = a.substr(std::string(prefix).size());
                known = true;
            }
        if (known) continue;
        if (a == "--unstratified") {
            stratified = false;
        } else if (a == "--held") {
            mode = FloorMode::Held;
        } else if (a.rfind("--", 0) == 0 || !file.empty()) {
            std::fprintf(stderr, "usage: floor_u5mr [--held] [--unstratified] [--weight=NAME ... --death=NAME] FILE\n");
            return 1;
        } else {
            file = a;
        }
    }
    if (file.empty()) {
        std::fprintf(stderr, "floor_u5mr: no file\n");
        return 1;
    }
    try {
        const FloorResult r = floorEstimateFile(file, roles, stratified, mode);
        std::printf("%ld lines, %ld cases accepted, %d clusters in %d strata\n", r.lines, r.accepted, r.clusters,
                    r.strata);
        std::printf("years back  first year  U5MR per 1000  SE per 1000\n");
        for (const FloorPeriod& p : r.periods)
            std::printf("%4d-%-5d   %10d  %13.6f  %11.6f\n", 5 * p.yearsBack, 5 * p.yearsBack + 4, p.firstYear,
                        1000 * p.q5q0, p.se == 9999 ? 9999 : 1000 * p.se);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "floor_u5mr: %s\n", e.what());
        return 2;
    }
    return 0;
}
