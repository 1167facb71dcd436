// The batch road's settings store: the plain settings file read and "LatestFileSaved" replaced in
// it without Qt, everything else handed to the store on QSettings.
#include "BatchSettingsStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "StoredValues.h"

namespace kestrum::app {

namespace {

constexpr const char* Organization = "Kestrum";
constexpr const char* Application = "Kestrum";
/// A settings file is a few kilobytes; a larger one is left to QSettings.
constexpr std::size_t LargestPlainFile = std::size_t{1} << 20;

/// False only when the path is known to name nothing; any doubt (a folder that is a file, no
/// right to look) counts as a file that may be there.
bool mayExist(const std::string& path) { return ::access(path.c_str(), F_OK) == 0 || errno != ENOENT; }

std::optional<std::string> readWhole(int fd) {
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > LargestPlainFile) return std::nullopt;
    }
}

bool writeWhole(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

/// The first line of a small system file, or nothing.
std::string firstBytes(const char* path, std::size_t most) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string out(most, '\0');
    const ssize_t n = ::read(fd, out.data(), most);
    ::close(fd);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out.substr(0, out.find('\n'));
}

/// What QLockFile writes into a lock it holds (process id, program name, host, machine id,
/// boot id, a line each), so that a program on QSettings that finds it waits for it, as it would
/// for its own kind.
std::string lockText() {
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string program = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string();
    constexpr std::string_view deleted = " (deleted)";
    if (program.size() >= deleted.size() && program.compare(program.size() - deleted.size(), deleted.size(), deleted) == 0)
        program.resize(program.size() - deleted.size());
    program = program.substr(program.rfind('/') + 1);
    char host[HOST_NAME_MAX + 1] = {};
    ::gethostname(host, sizeof host - 1);
    std::string machine = firstBytes("/var/lib/dbus/machine-id", 32);
    if (machine.empty()) machine = firstBytes("/etc/machine-id", 32);
    return std::to_string(::getpid()) + '\n' + program + '\n' + host + '\n' + machine + '\n' +
           firstBytes("/proc/sys/kernel/random/boot_id", 36) + '\n';
}

/// The lock QSettings takes on a file before it saves it ("<file>.lock", made only if it is not
/// there, and held with flock for as long as it is there). A lock that is there already is never
/// waited for or judged stale here: the store on QSettings does that.
class SaveLock {
public:
    explicit SaveLock(std::string path) : path_(std::move(path)) {
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0) return;
        ::flock(fd_, LOCK_EX | LOCK_NB);
        if (!writeWhole(fd_, lockText())) release();
    }
    ~SaveLock() { release(); }
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;

    bool held() const { return fd_ >= 0; }
    void release() {
        if (fd_ < 0) return;
        ::unlink(path_.c_str());
        ::close(fd_);
        fd_ = -1;
    }

private:
    std::string path_;
    int fd_ = -1;
};

/// A file descriptor closed when it goes.
struct OpenFile {
    int fd;
    explicit OpenFile(int f) : fd(f) {}
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
};

/// Puts bytes in place of the file in one step: a new file beside it with the old one's
/// permissions, written and flushed to the disk, then renamed over it.
bool replaceFile(const std::string& file, mode_t mode, const std::string& bytes) {
    std::string temporary = file + ".XXXXXX";
    const OpenFile out(::mkostemp(temporary.data(), O_CLOEXEC));
    if (out.fd < 0) return false;
    if (::fchmod(out.fd, mode & 07777) != 0 || !writeWhole(out.fd, bytes) || ::fdatasync(out.fd) != 0 ||
        ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

/// The settings file, when it is the only one QSettings would read: with another beside it
/// (the organisation's, a system folder's), what QSettings reads is theirs to merge.
std::optional<std::string> soleSettingsFile() {
    std::optional<IniFilePlaces> places = iniFilePlaces(Organization, Application);
    if (!places) return std::nullopt;
    for (const std::string& other : places->alsoRead)
        if (mayExist(other)) return std::nullopt;
    return std::move(places->file);
}

}  // namespace

BatchSettingsStore::BatchSettingsStore(std::function<std::unique_ptr<SettingsStore>()> makeQtStore)
    : makeQtStore_(std::move(makeQtStore)) {}

BatchSettingsStore::~BatchSettingsStore() = default;

SettingsStore& BatchSettingsStore::qtStore() {
    if (!qtStore_) qtStore_ = makeQtStore_();
    return *qtStore_;
}

std::optional<IniEntries> BatchSettingsStore::plainEntries() const {
    const std::optional<std::string> file = soleSettingsFile();
    if (!file) return std::nullopt;
    const OpenFile in(::open(file->c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) return errno == ENOENT ? std::optional<IniEntries>(IniEntries{}) : std::nullopt;
    struct stat st {};
    if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const std::optional<std::string> bytes = readWhole(in.fd);
    if (!bytes) return std::nullopt;
    return readIniFileBytes(*bytes);
}

void BatchSettingsStore::loadSettings(RunSettings& cs) {
    if (!qtStore_) {
        if (const std::optional<IniEntries> entries = plainEntries()) {
            loadNotes_ = loadStoredSettings(cs, [&entries](const char* name) -> std::optional<std::string> {
                const auto it = entries->find(name);
                if (it == entries->end()) return std::nullopt;
                return iniValueText(it->second);
            });
            return;
        }
    }
    qtStore().loadSettings(cs);
    loadNotes_ = qtStore_->loadNotes();
}

std::vector<std::string> BatchSettingsStore::loadNotes() const { return loadNotes_; }

bool BatchSettingsStore::replaceLatestFileSaved(const std::string& name) {
    const std::optional<std::string> sole = soleSettingsFile();
    if (!sole) return false;
    const std::string& file = *sole;
    // QSettings writes through a link and into a file of another owner in ways of its own.
    struct stat before {};
    if (::lstat(file.c_str(), &before) != 0 || !S_ISREG(before.st_mode) || before.st_uid != ::geteuid() ||
        ::access(file.c_str(), R_OK | W_OK) != 0)
        return false;

    SaveLock lock(file + ".lock");
    if (!lock.held()) return false;
    // Read again under the lock: another program may have saved since the load.
    const OpenFile in(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st {};
    if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
    const std::optional<std::string> bytes = readWhole(in.fd);
    std::optional<IniEntries> entries = bytes ? readIniFileBytes(*bytes) : std::nullopt;
    if (!entries) return false;
    const auto it = entries->find("LatestFileSaved");
    if (it == entries->end()) return false;  // a new key: QSettings places it
    it->second = IniValue{{name}, false};
    const std::optional<std::string> after = iniFileBytes(*entries);
    return after && replaceFile(file, st.st_mode, *after);
}

void BatchSettingsStore::writeLatestFileSaved(const std::string& name) {
    if (!qtStore_ && replaceLatestFileSaved(name)) return;
    qtStore().writeLatestFileSaved(name);
}

}  // namespace kestrum::app
