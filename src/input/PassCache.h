// What the initial pass of a file made, kept by its reader for the data pass that follows on the
// same file: an open reads the file once, and reading it again would cost as much as the first
// time. A file that changed in between (its size or modification time) is read again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace kestrum::input {

/// One slot for the content of one kind that a reader's initial pass kept. What is taken for a
/// file that changed since is nothing.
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
    void keep(Entry entry) { slot_ = std::move(entry); }
    /// The content kept for path, taken out of the slot, when the file has not changed since.
    std::optional<Content> take(const std::string& path) {
        const std::optional<Entry> now = stamp(path);
        std::optional<Entry> kept = std::move(slot_);
        slot_.reset();
        if (!now || !kept || kept->path != path || kept->size != now->size || kept->modified != now->modified)
            return std::nullopt;
        return std::move(kept->content);
    }

private:
    std::optional<Entry> slot_;
};

}  // namespace kestrum::input
