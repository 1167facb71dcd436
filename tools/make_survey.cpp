// make_survey: writes a synthetic birth-history survey as CSV, for trying the program out and
// for the bundled sample. Everything not on the command line keeps the SurveyDesign defaults.
//   make_survey [--seed N] [--clusters N] [--strata N] [--births-per-cluster N] [--day-data] [--pregnancy]
//               --out FILE
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "surveygen.h"

namespace {

// Returns the status it is given, so a caller can end with return usage(...). Status 0 prints to
// stdout, as for --help; the default 2 marks a command-line error and prints to stderr.
int usage(const char* why, int status = 2) {
    std::fprintf(status == 0 ? stdout : stderr,
                 "make_survey: %s\n"
                 "usage: make_survey [--seed N] [--clusters N] [--strata N] "
                 "[--births-per-cluster N] [--day-data] [--pregnancy] --out FILE\n",
                 why);
    return status;
}

// Succeeds only if strtod consumes the whole text: "12" and "1e3" pass, "12x" and "" fail. value
// is overwritten even on failure.
bool parseNumber(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0';
}

}  // namespace

// Exit status is 0 on success or --help, 1 when generating or writing throws, 2 for a bad command
// line. A repeated option overwrites its earlier value.
int main(int argc, char** argv) {
    using namespace kestrum::surveygen;
    SurveyDesign design;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Options without a value must be matched before the step below that takes the next
        // argument as one.
        if (a == "--day-data") {
            design.dayData = true;
            continue;
        }
        if (a == "--pregnancy") {
            // A pregnancy history: 2% still births, 5% miscarriages, 2% abortions.
            design.stillBirthShare = 0.02;
            design.miscarriageShare = 0.05;
            design.abortionShare = 0.02;
            continue;
        }
        if (a == "--help" || a == "-h") return usage("synthetic survey generator", 0);
        if (i + 1 >= argc) return usage(("missing value after " + a).c_str());
        const char* v = argv[++i];
        double x = 0;
        // Tested before the number check, because a file name need not parse as a number.
        if (a == "--out") {
            out = v;
        } else if (!parseNumber(v, x) || x < 0) {
            return usage(("not a number: " + std::string(v)).c_str());
        } else if (a == "--seed") {
            // Read again from the text, since a double holds whole numbers exactly only up to
            // 2^53.
            design.seed = std::strtoull(v, nullptr, 10);
        } else if (a == "--clusters") {
            design.clusters = static_cast<int>(x);
        } else if (a == "--strata") {
            design.strata = static_cast<int>(x);
        } else if (a == "--births-per-cluster") {
            design.birthsPerCluster = x;
        } else {
            return usage(("unknown option " + a).c_str());
        }
    }
    // Checked after the loop because --out may stand anywhere among the options.
    if (out.empty()) return usage("--out FILE is required");
    try {
        const GeneratedSurvey survey = generateSurvey(design);
        writeCsv(survey, out);
        std::printf("make_survey: %zu births, %d deaths, %d clusters, %d strata -> %s\n",
                    survey.records.size(), survey.deaths, design.clusters, design.strata, out.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_survey: %s\n", e.what());
        return 1;
    }
    return 0;
}
