// The program kestrum. With command-line options it runs the batch road: the roads of open, run
// and save with a view that writes the log to standard output, the settings store, and the exit
// status (0 saved, 1 bad options, 2 unreadable file, 3 run refused, 4 not saved); --help and
// --version print the usage or the version and end with 0. It needs no display and loads no
// widget, chart or font library. Without options it opens the main window,
// whose library (Qt Widgets, Charts, the dialogs) it loads only then. On either road a write
// past a file-size limit fails like any other, and SIGINT or SIGTERM remove the temporary files
// of a save in progress before the program ends.
#include <dlfcn.h>
#include <malloc.h>
#include <signal.h>

#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BatchSettingsStore.h"
#include "BatchView.h"
#include "BatchStatus.h"
#include "CommandLine.h"
#include "ProgramInfo.h"
#include "QtSettingsStore.h"
#include "Workflow.h"
#include "WindowMain.h"
#include "output/StagedFiles.h"

namespace {

using namespace kestrum::app;

/// The folder of the program file, where cdata and the window library lie beside it.
std::string programFolder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

/// Lets the heap of a large batch run grow ahead and keep what it grew. The run fills several
/// megabytes (the file's text, the records, the replicates' results) at once: grown in large
/// steps, and with blocks below 32 MB taken from it rather than from mappings of their own, the
/// heap changes the process's memory map seldom, and freed blocks are reused warm. Pages are
/// still only taken when touched, and in small pages: on this virtual machine a huge page
/// touched first after a wait cost five times its small pages (2.3 against 0.46 ms a MB).
void growHeapAhead() {
    constexpr std::size_t ahead = std::size_t{64} << 20;
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * ahead));
    mallopt(M_TOP_PAD, static_cast<int>(ahead));
}

/// The store on QSettings, from its library beside the program: Qt Core is loaded only for a
/// settings file that the batch road's own store leaves to it.
std::unique_ptr<SettingsStore> loadQtSettingsStore() {
    const std::string library = programFolder() + "/" + KESTRUM_STORE_LIBRARY;
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto* newStore = handle ? reinterpret_cast<NewSettingsStoreFunction*>(dlsym(handle, NewSettingsStoreSymbol)) : nullptr;
    if (newStore == nullptr) {
        const char* why = dlerror();
        throw std::runtime_error("the settings store cannot be loaded: " + std::string(why ? why : library));
    }
    return std::unique_ptr<SettingsStore>(newStore());
}

/// The size of the data file the options name; 0 when they name none or it cannot be told.
std::uintmax_t dataFileBytes(const std::vector<std::string>& args) {
    const OptionsRegistry::ParseResult parsed = configureOptions().parse(args);
    const auto file = parsed.values.find("Savfile");
    if (parsed.hasErrors || file == parsed.values.end()) return 0;
    std::string path = file->second;
    trimBackslashes(path);
    std::error_code ec;
    const std::uintmax_t bytes = std::filesystem::file_size(path, ec);
    return ec ? 0 : bytes;
}

int runBatch(const std::vector<std::string>& args) {
    // From about half a million births; a smaller run's heap stays as the allocator keeps it.
    constexpr std::uintmax_t HeapAheadFrom = std::uintmax_t{32} << 20;
    if (dataFileBytes(args) >= HeapAheadFrom) growHeapAhead();
    // The reading and estimating threads take their blocks from the one heap, not each from an
    // arena of its own: an arena is memory first touched apart and never shared (7-21 MB more at
    // the peak from 1 M births up), and it grows under the lock of the process's memory map.
    mallopt(M_ARENA_MAX, 1);
    bool parsed = false;  // once the options have parsed, a failure means nothing was saved
    try {
        BatchView view;
        BatchSettingsStore store(loadQtSettingsStore);
        Workflow roads(kestrum::theRunState(), view, store, programInfo());
        roads.setProgramFolder(programFolder());
        try {
            const int status = roads.start(args);
            if (status == BatchBadOptions) std::cerr << badOptionsMessage(view.logLines()) << std::endl;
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
    return parsed ? BatchNotSaved : BatchBadOptions;
}

int openWindow(int argc, char** argv) {
    const std::string library = programFolder() + "/" + KESTRUM_WINDOW_LIBRARY;
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto* windowMain = handle ? reinterpret_cast<WindowMainFunction*>(dlsym(handle, WindowMainSymbol)) : nullptr;
    if (windowMain == nullptr) {
        const char* why = dlerror();
        std::cerr << "Kestrum: the main window cannot be opened: " << (why ? why : library) << std::endl;
        return BatchBadOptions;
    }
    return windowMain(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    // Past a file-size limit a write then fails (EFBIG) and the save reports it and removes its
    // files, instead of the program ending at once with its temporary files left behind.
    ::signal(SIGXFSZ, SIG_IGN);
    // An interrupted run leaves no temporary file, and ends as a run that saved nothing unless
    // its files were already in place.
    kestrum::output::StagedFiles::removeTemporariesOnInterrupt(kestrum::app::BatchNotSaved);
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Before the settings and the log: these print one text to standard output and end.
    using kestrum::app::InformationRequest;
    switch (kestrum::app::informationRequest(args)) {
        case InformationRequest::Help: std::cout << kestrum::app::helpText() << std::flush; return 0;
        case InformationRequest::Version: std::cout << kestrum::app::versionText() << std::flush; return 0;
        case InformationRequest::None: break;
    }
    return args.empty() ? openWindow(argc, argv) : runBatch(args);
}
