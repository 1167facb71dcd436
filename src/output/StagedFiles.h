// The files of one save, put in place together: each is written to a temporary file beside its
// target and moved over the target only once every file of the save is complete, so that a
// save that fails (a full disk, a folder in the way, a name the file system refuses) leaves the
// files of an earlier save as they were and no partial set. No Qt.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kestrum::output {

class StagedFiles {
public:
    StagedFiles() = default;
    /// Removes the temporary files of a save that was not committed.
    ~StagedFiles();
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;

    /// A file that no target of this save may be (the data file being read): a target that is
    /// the same file is refused with `reason`.
    void protect(const std::string& path, const std::string& reason);
    /// Throws WriteError with its reason when `target` is a protected file.
    void refuseProtected(const std::string& target) const;

    /// A new, empty temporary file in the folder of `target`, to be written instead of it and
    /// moved over it by commit(). Staging the same target again replaces the earlier staging.
    /// Throws WriteError naming the target and the system's reason when the target cannot be
    /// made: a folder of that name, a name longer than the folder takes, a folder that does not
    /// exist or cannot be written, a protected file.
    std::string stage(const std::string& target);

    /// Moves every staged file over its target, in staging order. When one cannot be moved, the
    /// ones already moved are taken back (earlier files restored, new ones removed) and
    /// WriteError is thrown: all or none.
    void commit();

    /// The targets in staging order.
    std::vector<std::string> targets() const;

    /// Calls write with the temporary file that stands for target: staged in `files` when it is
    /// given (put in place by its commit), else in a staging of its own that is committed as
    /// soon as write returns. The way every emitter writes a file.
    static void writeFile(const std::string& target, StagedFiles* files,
                          const std::function<void(const std::string& temporary)>& write);
    /// writeFile for a text as it stands (bytes, no conversion of line ends).
    static void writeText(const std::string& target, StagedFiles* files, const std::string& text);

    /// Makes SIGINT and SIGTERM remove the temporary files of every save still staged, then end
    /// the program with exitStatus (the status of a run that saved nothing), so an interrupted
    /// run leaves no hidden file beside its targets. A program interrupted after a save put its
    /// files in place, with none staged, ends by the signal instead: its files are complete. A signal the program was started with ignored stays ignored. The handler only
    /// unlinks names held in a fixed table (async-signal-safe); a save's commit holds the two
    /// signals back until every file of it is in place or taken back.
    static void removeTemporariesOnInterrupt(int exitStatus);
    /// What that handler does before the program ends: unlinks every temporary file staged and
    /// not yet moved or removed; true when there was one (a save was in progress).
    /// Async-signal-safe.
    static bool removeStagedTemporaries() noexcept;

private:
    struct Entry {
        std::string target, temporary;
        int slot = -1;  // in the table of names an interrupt removes; -1 not in it
    };
    void discard();
    std::vector<Entry> entries_;
    std::vector<std::pair<std::string, std::string>> protected_;  // path, reason
};

}  // namespace kestrum::output
