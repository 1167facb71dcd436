// kestrum_chart_pictures: a batch run of kestrum (the same options), then every data-quality
// chart of the chart window drawn from its results and saved as PNG and PDF into a folder, for
// looking at the charts without a display. Usage:
//   kestrum_chart_pictures <folder> [--country NAME] [--prefix TEXT] <kestrum batch options...>
// --country sets the country the comparisons look up (the survey's own otherwise); --prefix
// starts every picture's name.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>

#include "app/BatchStatus.h"
#include "app/QtSettingsStore.h"
#include "core/Countries.h"
#include "app/SettingsStore.h"
#include "app/Workflow.h"
#include "input/ReferenceWorkbookReader.h"
#include "charts/ChartWindow.h"

namespace {

using namespace kestrum;
using namespace kestrum::app;
using namespace kestrum::charts;

struct QuietView : SilentView {
    void message(const std::string& text) override { std::fprintf(stderr, "message: %s\n", text.c_str()); }
};

/// The first-start settings of the program, with every comparison on and a running mean.
struct ChartDefaults : SettingsStore {
    void loadSettings(RunSettings& cs) override {
        applyStoredDefaults(cs);
        cs.showDHS = cs.showHMD = cs.showOtherSurvey = cs.showIgme = true;
        cs.qcSRRunmean = 3;
    }
    void writeLatestFileSaved(const std::string&) override {}
};

/// Messages go to standard error instead of a box.
class PictureWindow : public ChartWindow {
public:
    using ChartWindow::ChartWindow;

protected:
    void showMessage(const QString& text) override { std::fprintf(stderr, "chart: %s\n", qPrintable(text)); }
    void logLine(const QString& text) override { std::fprintf(stderr, "log: %s\n", qPrintable(text)); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <folder> [--country NAME] [--prefix TEXT] <kestrum batch options...>\n", argv[0]);
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::filesystem::path folder = argv[1];
    std::string country, prefix;
    std::vector<std::string> args;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--country" && i + 1 < argc) {
            country = argv[++i];
            continue;
        }
        if (std::string(argv[i]) == "--prefix" && i + 1 < argc) {
            prefix = argv[++i];
            continue;
        }
        args.emplace_back(argv[i]);
    }
    try {
        std::filesystem::create_directories(folder);
        RunState& state = theRunState();
        QuietView view;
        ChartDefaults store;
        Workflow roads(state, view, store, "chart pictures");
        roads.setProgramFolder(KESTRUM_PROGRAM_DIR);
        const int status = roads.start(args);
        if (status != BatchSaved) {
            std::fprintf(stderr, "the batch run ended with status %d\n", status);
            return 2;
        }
        RunSettings& cs = state.settings;
        if (!country.empty()) cs.currentCountry = country;
        // The main window gives a command-line run the code of its country from the survey
        // label; without a code the charts leave out the country's other surveys.
        if (cs.curCountryCode.empty()) {
            cs.curCountryCode = Countries::countryISO3FromName(cs.currentCountry).code;
        }
        PictureWindow window(state);
        window.setProgramFolder(KESTRUM_PROGRAM_DIR);
        window.setReferenceWorkbookOpener(input::openReferenceWorkbook);
        window.resize(1150, 671);
        window.show();
        QApplication::processEvents();
        const std::pair<QualityChartKind, const char*> charts[] = {
            {LifeTableChart, "lifetable"},  {AgeAtDeathByDayChart, "death_days"}, {AgeAtDeathByMonthChart, "death_months"},
            {SexRatioChart, "sex_ratio"}, {NeonatalInfantChart, "nmr_imr"},          {EarlyNeonatalChart, "enmr_nmr"},
            {InfantMortalityChart, "imr_compare"},    {UnderFiveMortalityChart, "u5mr_compare"}};
        int written = 0;
        for (const auto& [type, name] : charts) {
            if (!window.prepareChart(type)) {
                std::fprintf(stderr, "%s: not drawn\n", name);
                continue;
            }
            window.showOptions(window.currentGraphType);
            QApplication::processEvents();
            for (const auto& [kind, ext] : {std::pair{PictureKind::Png, ".png"}, std::pair{PictureKind::Pdf, ".pdf"}}) {
                const std::filesystem::path file = folder / (prefix + name + ext);
                window.saveChart(QString::fromStdString(file.string()), kind);
                std::printf("%s\n", file.c_str());
                ++written;
            }
            // The whole window as well, with the toolbar and the option controls of the chart.
            window.grab().save(QString::fromStdString((folder / (prefix + name + "_window.png")).string()));
        }
        return written > 0 ? 0 : 3;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrum_chart_pictures: %s\n", e.what());
        return 4;
    }
}
