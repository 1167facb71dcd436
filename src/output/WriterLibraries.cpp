// writePdf and writeXls: each loads its writer's library, which lies beside this one, at the
// first file of its format, so that a program that writes no PDF never loads Qt's GUI module and
// its fonts, and one that writes no XLS never loads libgsf and GLib's I/O stack.
#include <dlfcn.h>

#include <filesystem>

#include "Emitters.h"
#include "PdfEmitterEntry.h"
#include "XlsEmitterEntry.h"

namespace kestrum::output {

namespace {

/// The entry named symbol of the library beside this one; what names the writer in errors.
void* loadWriter(const std::string& path, const char* library, const char* symbol, const std::string& what) {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&loadWriter), &self) == 0 || self.dli_fname == nullptr)
        throw WriteError(path, "the " + what + " writer cannot be found");
    const std::string file = (std::filesystem::path(self.dli_fname).parent_path() / library).string();
    // Never closed: the writer stays loaded for the next file.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* entry = handle ? dlsym(handle, symbol) : nullptr;
    if (entry == nullptr) {
        const char* why = dlerror();
        throw WriteError(path, "the " + what + " writer cannot be loaded (" + (why ? why : file) + ")");
    }
    return entry;
}

}  // namespace

void writePdf(const Workbook& book, const std::string& path, std::vector<std::string>& log, StagedFiles* staged) {
    static auto* const writer =
        reinterpret_cast<PdfWriterFunction*>(loadWriter(path, KESTRUM_PDF_LIBRARY, PdfWriterSymbol, "PDF"));
    StagedFiles::writeFile(path, staged, [&](const std::string& file) { writer(book, path, file, log); });
}

void writeXls(const Workbook& book, const std::string& path, std::vector<std::string>& log, StagedFiles* staged) {
    static auto* const writer =
        reinterpret_cast<XlsWriterFunction*>(loadWriter(path, KESTRUM_XLS_LIBRARY, XlsWriterSymbol, "XLS"));
    StagedFiles::writeFile(path, staged, [&](const std::string& file) { writer(book, path, file, log); });
}

}  // namespace kestrum::output
