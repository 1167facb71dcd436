// Files of a save written beside their targets and moved into place together. A temporary file
// lives in its target's folder, so that the move is a rename within one file system, which
// replaces the target in one step: a reader sees the earlier file or the complete new one.
#include "StagedFiles.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "Workbook.h"

namespace kestrum::output {

namespace fs = std::filesystem;

namespace {

// The temporary files an interrupt removes. A handler may not allocate or lock, so the names
// are copied into fixed slots, and a slot's state says whether its name may be read: a save
// stages a few files (one per sheet for CSV output), far below the slots there are. A name
// that does not fit, or a save past the slots, is still removed by its save, only not by an
// interrupt.
constexpr std::size_t InterruptSlots = 256;
constexpr std::size_t InterruptNameBytes = PATH_MAX;
constexpr int SlotFree = 0, SlotFilling = 1, SlotHeld = 2;
struct InterruptSlot {
    std::atomic<int> state{SlotFree};
    char name[InterruptNameBytes] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);
// Initialized at compile time: a start that ran a constructor over the slots touched a page of
// memory for each of them, in every start of the program.
constinit InterruptSlot interruptSlots[InterruptSlots];

int holdForInterrupt(const std::string& name) {
    if (name.size() >= InterruptNameBytes) return -1;
    for (std::size_t i = 0; i < InterruptSlots; ++i) {
        int expected = SlotFree;
        if (!interruptSlots[i].state.compare_exchange_strong(expected, SlotFilling)) continue;
        std::memcpy(interruptSlots[i].name, name.c_str(), name.size() + 1);
        interruptSlots[i].state.store(SlotHeld);
        return static_cast<int>(i);
    }
    return -1;
}

void releaseFromInterrupt(int slot) {
    if (slot >= 0) interruptSlots[static_cast<std::size_t>(slot)].state.store(SlotFree);
}

/// SIGINT and SIGTERM held back while it lives: a commit interrupted half-way would leave some
/// targets new and some old.
class InterruptsHeldBack {
public:
    InterruptsHeldBack() {
        sigset_t interrupts;
        sigemptyset(&interrupts);
        sigaddset(&interrupts, SIGINT);
        sigaddset(&interrupts, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &interrupts, &before_);
    }
    ~InterruptsHeldBack() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    InterruptsHeldBack(const InterruptsHeldBack&) = delete;
    InterruptsHeldBack& operator=(const InterruptsHeldBack&) = delete;

private:
    sigset_t before_;
};

// Set once, before the handlers are installed.
int interruptExitStatus = 1;
// Set by the first commit that put files in place after the handlers were installed.
std::atomic<bool> aSaveWasCommitted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onInterrupt(int signal) {
    const bool saveInProgress = StagedFiles::removeStagedTemporaries();
    if (saveInProgress || !aSaveWasCommitted.load()) {
        static const char text[] = "Kestrum: interrupted; a save that was not complete left no file\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
        ::_exit(interruptExitStatus);
    }
    // The saved files are complete, so the run did save: it must not end with the status of a
    // run that saved nothing. It ends by its signal, as an interrupted program does.
    static const char text[] = "Kestrum: interrupted after its files were saved\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    sigset_t pending;
    sigemptyset(&pending);
    sigaddset(&pending, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &pending, nullptr);  // the handler ran with it blocked
    ::_exit(128 + signal);
}

/// A free name, or why none could be had.
struct FreeName {
    std::string name;  // empty when none could be had
    int error = 0;     // errno when none could be had
    int slot = -1;     // the interrupt slot that holds the file (-1: none)
};

/// A name in `folder` that no file has yet, hidden and recognisable as ours if a crash leaves
/// it behind. With `create` the file is made empty (readable as the user's umask allows, as the
/// target would be), and with `holdSlot` too it is held for the interrupt handlers.
FreeName freeName(const fs::path& folder, bool create, bool holdSlot = false) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const fs::path name =
            folder / (".~kestrum-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp");
        if (!create) {
            std::error_code ec;
            if (!fs::exists(fs::symlink_status(name, ec))) return {name.string()};
            continue;
        }
        // Held before it exists, so that no interrupt can come between the file and its slot;
        // an interrupt before the file is made unlinks nothing of anyone's (the name has our pid).
        const int held = holdSlot ? holdForInterrupt(name.string()) : -1;
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return {name.string(), 0, held};
        }
        const int openErrno = errno;
        releaseFromInterrupt(held);
        if (openErrno != EEXIST) return {"", openErrno};
    }
    return {"", EEXIST};
}

/// The longest file name the folder takes; 255, what every common file system takes, when
/// the folder cannot say.
long nameMax(const fs::path& folder) {
    const long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return max > 0 ? max : 255;
}

/// Writes the file's data to the disk: a full disk can show only here.
int flushToDisk(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int rc = ::fsync(fd);
    const int error = rc == 0 ? 0 : errno;
    ::close(fd);
    return error == EINVAL ? 0 : error;  // a file system without fsync has nothing to flush
}

fs::path folderOf(const fs::path& path) { return path.parent_path().empty() ? fs::path(".") : path.parent_path(); }

}  // namespace

StagedFiles::~StagedFiles() { discard(); }

void StagedFiles::discard() {
    for (const Entry& e : entries_) {
        ::unlink(e.temporary.c_str());
        releaseFromInterrupt(e.slot);
    }
    entries_.clear();
}

bool StagedFiles::removeStagedTemporaries() noexcept {
    bool held = false;
    for (InterruptSlot& slot : interruptSlots)
        if (slot.state.load() == SlotHeld) {
            ::unlink(slot.name);
            held = true;
        }
    return held;
}

void StagedFiles::removeTemporariesOnInterrupt(int exitStatus) {
    interruptExitStatus = exitStatus;
    // Only the saves after this call, which the program makes at its start, count: a child
    // forked from a process that had saved before starts with none.
    aSaveWasCommitted.store(false);
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        ::sigaction(signal, &action, nullptr);
    }
}

void StagedFiles::protect(const std::string& path, const std::string& reason) {
    if (!path.empty()) protected_.emplace_back(path, reason);
}

void StagedFiles::refuseProtected(const std::string& target) const {
    // The same file by any spelling of its path (links, "..", a relative name).
    std::error_code ec;
    for (const auto& [kept, reason] : protected_)
        if (fs::equivalent(target, kept, ec) && !ec) throw WriteError(target, reason);
}

std::string StagedFiles::stage(const std::string& target) {
    const fs::path path(target);
    const fs::path folder = folderOf(path);
    refuseProtected(target);
    std::error_code ec;
    if (fs::is_directory(fs::status(path, ec))) throw WriteError(target, std::strerror(EISDIR));
    // A name the folder does not take would fail only at the move, after the other files of
    // the save had replaced theirs.
    if (static_cast<long>(path.filename().string().size()) > nameMax(folder) || target.size() >= PATH_MAX)
        throw WriteError(target, std::strerror(ENAMETOOLONG));
    const FreeName made = freeName(folder, true, true);
    if (made.name.empty()) throw WriteError(target, std::strerror(made.error));
    const std::string& temporary = made.name;
    const int slot = made.slot;
    for (Entry& e : entries_)
        if (e.target == target) {
            ::unlink(e.temporary.c_str());
            releaseFromInterrupt(e.slot);
            e.temporary = temporary;
            e.slot = slot;
            return temporary;
        }
    try {
        entries_.push_back({target, temporary, slot});
    } catch (...) {
        ::unlink(temporary.c_str());
        releaseFromInterrupt(slot);
        throw;
    }
    return temporary;
}

void StagedFiles::commit() {
    const InterruptsHeldBack heldBack;
    for (const Entry& e : entries_)
        if (const int error = flushToDisk(e.temporary); error != 0) {
            const std::string target = e.target;  // discard() ends the entry
            discard();
            throw WriteError(target, std::strerror(error));
        }
    struct Placed {
        std::string target, backup;  // backup: a second name of the earlier file, if any
        bool existed = false;
    };
    std::vector<Placed> placed;
    const auto dropBackups = [&placed] {
        for (const Placed& p : placed)
            if (!p.backup.empty()) ::unlink(p.backup.c_str());
    };
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        std::error_code ec;
        Placed p{e.target, "", fs::exists(fs::symlink_status(e.target, ec))};
        if (p.existed) {
            const std::string backup = freeName(folderOf(e.target), false).name;
            // A hard link keeps the earlier file under a second name at no cost; a file system
            // without hard links gives no way back, but the move itself stays whole.
            if (!backup.empty() && ::link(e.target.c_str(), backup.c_str()) == 0) p.backup = backup;
        }
        if (::rename(e.temporary.c_str(), e.target.c_str()) != 0) {
            const int error = errno;
            const std::string target = e.target;  // discard() ends the entry
            if (!p.backup.empty()) ::unlink(p.backup.c_str());
            for (auto r = placed.rbegin(); r != placed.rend(); ++r) {
                if (!r->backup.empty()) {
                    if (::rename(r->backup.c_str(), r->target.c_str()) == 0) r->backup.clear();
                } else if (!r->existed) {
                    ::unlink(r->target.c_str());
                }
            }
            dropBackups();
            for (std::size_t k = 0; k < i; ++k) releaseFromInterrupt(entries_[k].slot);
            entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(i));
            discard();
            throw WriteError(target, std::strerror(error));
        }
        placed.push_back(p);
    }
    dropBackups();
    if (!entries_.empty()) aSaveWasCommitted.store(true);
    for (const Entry& e : entries_) releaseFromInterrupt(e.slot);
    entries_.clear();
}

void StagedFiles::writeFile(const std::string& target, StagedFiles* files,
                            const std::function<void(const std::string& temporary)>& write) {
    if (files) {
        write(files->stage(target));
        return;
    }
    StagedFiles own;
    write(own.stage(target));
    own.commit();
}

void StagedFiles::writeText(const std::string& target, StagedFiles* files, const std::string& text) {
    writeFile(target, files, [&](const std::string& temporary) {
        std::FILE* out = std::fopen(temporary.c_str(), "wb");
        if (!out) throw WriteError(target, std::strerror(errno));
        const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
        const int writeError = written ? 0 : errno;
        const bool closed = std::fclose(out) == 0;
        if (!written || !closed) throw WriteError(target, std::strerror(written ? errno : writeError));
    });
}

std::vector<std::string> StagedFiles::targets() const {
    std::vector<std::string> out;
    for (const Entry& e : entries_) out.push_back(e.target);
    return out;
}

}  // namespace kestrum::output
