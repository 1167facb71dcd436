#include "CurrentFile.h"

#include <stdexcept>

#include "Text.h"

namespace kestrum {

InputFileKind CurrentFile::filetypeRead() const {
    // Characters no file name may hold (the path separators and the drive colon aside).
    for (unsigned char c : currentfileName)
        if (c < 32 || c == '"' || c == '<' || c == '>' || c == '|' || c == '*' || c == '?')
            throw std::invalid_argument("Invalid characters in file name");
    const std::size_t slash = currentfileName.find_last_of("/\\");
    const std::size_t dot = currentfileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return AnyInput;
    const std::string ext = toUpperInLocale(currentfileName.substr(dot));
    if (ext == ".SAV" || ext == ".ZSAV") return SpssInput;  // .zsav: the zlib-compressed form
    if (ext == ".XLS" || ext == ".XLSX") return ExcelInput;
    if (ext == ".CSV" || ext == ".TXT") return CsvInput;
    return AnyInput;
}

}  // namespace kestrum
