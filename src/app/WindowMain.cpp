/*
 * Starts the Qt application, shows the main window and runs its event loop; an exception ends as a
 * line on stderr and the status BatchBadOptions.
 */
#include "WindowMain.h"

#include <exception>
#include <iostream>

#include <QApplication>

#include "BatchStatus.h"
#include "MainWindow.h"
#include "ProgramInfo.h"

void nameApplication() {
    QApplication::setApplicationDisplayName(kestrum::app::ProgramName);
    QApplication::setOrganizationName("Kestrum");
    QApplication::setApplicationName("Kestrum");
}

int kestrumWindowMain(int argc, char** argv) {
    using namespace kestrum::app;
    try {
        QApplication app(argc, argv);
        // Before the window is built, since a default-constructed QSettings takes these names at
        // construction.
        nameApplication();
        MainWindow form;
        // Zero or more is a final exit status, returned with the window never shown; a negative
        // value goes on.
        if (const int status = form.formCreate({}); status >= 0) return status;
        form.show();
        return QApplication::exec();
    } catch (const std::exception& e) {
        std::cerr << "Kestrum: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "Kestrum: unknown error" << std::endl;
    }
    return BatchBadOptions;
}
