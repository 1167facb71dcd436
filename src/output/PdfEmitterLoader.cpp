// WritePdf: loads the PDF writer's library, which lies beside this one, at the first PDF, so that
// a program that writes no PDF never loads Qt's GUI module and its fonts.
#include <dlfcn.h>

#include <filesystem>

#include "Emitters.h"
#include "PdfEmitterEntry.h"

namespace kestrum::output {

namespace {

PdfWriterFunction* loadPdfWriter(const std::string& path) {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&WritePdf), &self) == 0 || self.dli_fname == nullptr)
        throw WriteError(path, "the PDF writer cannot be found");
    const std::string library =
        (std::filesystem::path(self.dli_fname).parent_path() / KESTRUM_PDF_LIBRARY).string();
    // Never closed: the writer stays loaded for the next PDF.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto* writer = handle ? reinterpret_cast<PdfWriterFunction*>(dlsym(handle, PdfWriterSymbol)) : nullptr;
    if (writer == nullptr) {
        const char* why = dlerror();
        throw WriteError(path, std::string("the PDF writer cannot be loaded (") + (why ? why : library) + ")");
    }
    return writer;
}

}  // namespace

void WritePdf(const Workbook& book, const std::string& path, std::vector<std::string>& log, StagedFiles* staged) {
    static PdfWriterFunction* const writer = loadPdfWriter(path);
    StagedFiles::writeFile(path, staged, [&](const std::string& file) { writer(book, path, file, log); });
}

}  // namespace kestrum::output
