// What the initial pass of a file made, kept for the data pass that follows on the same file:
// an open reads a file twice in a row, and reading it again costs as much as the first time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace kestrum::input {

/// One slot per kind of content, for the last file whose initial pass kept it. What is taken
/// for a file that changed since (its size or modification time) is nothing.
template <typename Content>
class PassCache {
public:
    struct Entry {
        std::string path;
        std::uintmax_t size = 0;
        std::filesystem::file_time_type modified;
        Content content;
    };
    /// The file's stamp, taken before it is read: a file written while it was read gets another
    /// stamp by the time the data pass asks.
    static std::optional<Entry> stamp(const std::string& path) {
        std::error_code ec;
        Entry e{path, std::filesystem::file_size(path, ec), {}, {}};
        if (!ec) e.modified = std::filesystem::last_write_time(path, ec);
        if (ec) return std::nullopt;
        return e;
    }
    static void keep(Entry entry) {
        const std::lock_guard<std::mutex> lock(mutex());
        slot() = std::move(entry);
    }
    /// The content kept for path, taken out of the cache, when the file has not changed since.
    static std::optional<Content> take(const std::string& path) {
        const std::optional<Entry> now = stamp(path);
        const std::lock_guard<std::mutex> lock(mutex());
        std::optional<Entry> kept = std::move(slot());
        slot().reset();
        if (!now || !kept || kept->path != path || kept->size != now->size || kept->modified != now->modified)
            return std::nullopt;
        return std::move(kept->content);
    }

private:
    static std::optional<Entry>& slot() {
        static std::optional<Entry> entry;
        return entry;
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
};

}  // namespace kestrum::input
