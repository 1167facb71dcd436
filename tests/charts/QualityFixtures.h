// Helpers of the quality data tests: a temporary folder, and the folders of the shipped cdata and
// of the shared published series (empty when the build was given none).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "../output/TempFolder.h"

namespace qualityfixtures {

using testfiles::fileBytes;
using testfiles::TempDir;

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

/// The cdata folder of the source tree, as the generator wrote it.
inline std::string shippedCdata() { return std::string(KESTRUM_SOURCE_DIR) + "/cdata"; }

/// The shared data folder when it holds the published series, else "".
inline std::string sharedData() {
    const std::string dir = std::string(KESTRUM_SHARED_DIR) + "/data";
    return std::filesystem::exists(dir + "/igme2020_u5mr_imr_nmr.csv") ? dir : std::string();
}

}  // namespace qualityfixtures
