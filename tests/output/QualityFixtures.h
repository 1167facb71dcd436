// Helpers of the quality data tests: a temporary folder, and the folders of the shipped cdata and
// of the shared published series (empty when the build was given none).
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace qualityfixtures {

/// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("kestrum-quality-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string path() const { return path_.string(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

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
