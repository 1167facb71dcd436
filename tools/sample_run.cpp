// kestrum_sample: a direct run on the sample survey, built in memory with the settings of
// examples/sample_survey.csv, printing the latest three five-year periods with jackknife
// standard errors next to the values the generator's hazards imply. It stands in for the
// file-driven run until the CSV reader exists.
#include <cstdio>
#include <exception>
#include <string>

#include "core/RunState.h"
#include "core/DirectRun.h"
#include "surveygen.h"

namespace {

/// Pads to width by characters, not bytes: period labels hold an en dash.
std::string padRight(const std::string& text, std::size_t width) {
    std::size_t chars = 0;
    for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
    return text + std::string(chars < width ? width - chars : 0, ' ');
}

}  // namespace

int main() {
    using namespace kestrum;
    using namespace kestrum::surveygen;
    try {
        const SurveyDesign design;  // the sample's settings are the defaults
        const GeneratedSurvey survey = generateSurvey(design);
        RunState state;
        loadIntoRunState(survey, state, FactorChoice::None);
        RunSettings& cs = state.settings;
        cs.prepareControlSet();
        cs.periods = PeriodSettings{5};
        cs.periodsBeforeSurvey = true;
        cs.stratifiedVariance = true;

        std::printf("Kestrum sample run: %zu births in %d clusters\n", survey.records.size(),
                    state.diagnostics.numClusters);
        runDirect(state);

        struct Column {
            const char* name;
            MortalityMeasure m;
        };
        const Column columns[] = {{"NMR", Neonatal}, {"PNMR", PostNeoNatal}, {"IMR", Q1q0},
                                  {"CMR", Q4q1},     {"U5MR", Q5q0}};
        std::printf("\nPer 1000 births, years before the survey: estimate (SE) [true value]\n%-8s", "Period");
        // Each name stands over its estimate.
        for (const Column& c : columns) std::printf("  %6s%s", c.name, &c == &columns[4] ? "" : "               ");
        std::printf("\n");
        const auto& results = state.periodResultLists[5];
        for (std::size_t p = 0; p < results.size() && p < 3; ++p) {
            const PeriodEstimate& r = results[p];
            std::printf("%s", padRight(r.yearString, 8).c_str());
            for (const Column& c : columns)
                std::printf("  %6.1f (%4.1f) [%5.1f]", r.getEstimate(c.m, 0, Scale::Plain, true),
                            r.getSE(c.m, 0, Scale::Plain, true), 1000 * trueProbability(design, c.m));
            std::printf("\n");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrum_sample: %s\n", e.what());
        return 1;
    }
    return 0;
}
