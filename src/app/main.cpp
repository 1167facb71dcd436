// The program kestrum: creates the application and the main window, runs the main window's
// creation with the command line, and then either waits for the user or ends with the batch
// run's exit status (0 saved, 1 bad options, 2 unreadable file, 3 run refused, 4 not saved).
// A batch run needs no display: without one, Qt starts on its offscreen platform.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <QApplication>

#include "Maniform.h"

int main(int argc, char** argv) {
    using namespace kestrum::app;
    // Taken before QApplication, which removes the arguments it knows from argv.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    bool parsed = false;  // once the options have parsed, a failure means nothing was saved
    try {
        QApplication app(argc, argv);
        QApplication::setApplicationDisplayName("Vizev Eroverovi Rarovevi Zudodi");
        QApplication::setOrganizationName("Kestrum");
        QApplication::setApplicationName("Kestrum");
        TForm1 form;
        try {
            const int status = form.FormCreate(args);
            if (status >= 0) return status;
            form.show();
            return QApplication::exec();
        } catch (...) {
            parsed = form.roads().isBatch();
            throw;
        }
    } catch (const std::exception& e) {
        std::cerr << "Kestrum: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "Kestrum: unknown error" << std::endl;
    }
    return parsed ? batchNotSaved : batchBadOptions;
}
