// The program kestrum. With command-line options it runs the batch road: the roads of open, run
// and save with a view that writes the log to standard output, the settings store, and the exit
// status (0 saved, 1 bad options, 2 unreadable file, 3 run refused, 4 not saved). It needs no
// display and loads no widget, chart or font library. Without options it opens the main window,
// whose library (Qt Widgets, Charts, the dialogs) it loads only then.
#include <dlfcn.h>

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "BatchView.h"
#include "CLPOptions.h"
#include "ProgramInfo.h"
#include "QtSettingsStore.h"
#include "ShellRoads.h"
#include "WindowMain.h"

namespace {

using namespace kestrum::app;

/// The folder of the program file, where cdata and the window library lie beside it.
std::string programFolder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

int runBatch(const std::vector<std::string>& args) {
    bool parsed = false;  // once the options have parsed, a failure means nothing was saved
    try {
        BatchView view;
        QtSettingsStore store;
        ShellRoads roads(kestrum::TheRunState(), view, store, ProgramInfo());
        roads.setProgramFolder(programFolder());
        try {
            const int status = roads.FormCreate(args);
            if (status == batchBadOptions) std::cerr << BadOptionsMessage(view.logLines()) << std::endl;
            return status;
        } catch (...) {
            parsed = roads.isBatch();
            throw;
        }
    } catch (const std::exception& e) {
        std::cerr << "Kestrum: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "Kestrum: unknown error" << std::endl;
    }
    return parsed ? batchNotSaved : batchBadOptions;
}

int openWindow(int argc, char** argv) {
    const std::string library = programFolder() + "/" + KESTRUM_WINDOW_LIBRARY;
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto* windowMain = handle ? reinterpret_cast<WindowMainFunction*>(dlsym(handle, WindowMainSymbol)) : nullptr;
    if (windowMain == nullptr) {
        const char* why = dlerror();
        std::cerr << "Kestrum: the main window cannot be opened: " << (why ? why : library) << std::endl;
        return batchBadOptions;
    }
    return windowMain(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return args.empty() ? openWindow(argc, argv) : runBatch(args);
}
