/*
 * Builds the version and build-date texts; the date is fixed when this source is compiled, not
 * when the program runs.
 */
#include "ProgramInfo.h"

#include <cstdio>
#include <cstring>

#include "core/ProgramVersion.h"

namespace kestrum::app {

std::string programVersionText() { return " Ver " + programVersion(); }

std::string programBuildDate() {
    // The compiler gives the date of this build as "Mmm dd yyyy".
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* date = __DATE__;
    int month = 0;
    for (int i = 0; i < 12; ++i)
        if (std::strncmp(date, months[i], 3) == 0) month = i + 1;
    int day = 0, year = 0;
    // A day below 10 is padded with a blank, which %d skips: "Mar  7 2026" gives day 7 and the
    // text 07/03/2026.
    std::sscanf(date + 3, "%d %d", &day, &year);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", day, month, year);
    return buf;
}

std::string programInfo() { return programVersionText() + " " + programBuildDate(); }

}  // namespace kestrum::app
