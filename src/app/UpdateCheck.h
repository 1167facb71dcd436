// The update check. A control file at a location set in the settings ("updateControlFile", empty
// by default) names the newest version and its download page; an update opens that page in the
// browser. Nothing is downloaded or run here.
#pragma once

#include <optional>
#include <string>

namespace kestrum::app {

/// What the control file offers: lines "version=<dotted numbers>" and "download=<address>";
/// blanks around keys and values are ignored, other lines are skipped.
struct UpdateOffer {
    std::string version;
    std::string downloadPage;
};

/// The offer of the control file; nothing when the file cannot be read or names no version.
std::optional<UpdateOffer> readUpdateControlFile(const std::string& path);

/// True when the offered dotted version is later than the running one (1.10 is after 1.9; a
/// missing part counts as 0). A piece that is not a number makes the offer not newer.
bool isNewerVersion(const std::string& offered, const std::string& running);

/// Opens a web page (http or https only, never a local file or program) in the browser; false
/// when the address is no web page or the browser could not be started.
bool openWebPage(const std::string& address);

class UpdateCheck {
public:
    UpdateCheck(std::string controlFile, std::string runningVersion)
        : controlFile_(std::move(controlFile)), running_(std::move(runningVersion)) {}

    /// Reads the control file afresh; true when it offers a later version with a download page.
    bool newVersionAvailable();
    /// Opens the download page of the last offer in the browser; false when there is none or the
    /// browser could not be started.
    bool doUpdate() const;

private:
    std::string controlFile_;
    std::string running_;
    std::optional<UpdateOffer> offer_;
};

}  // namespace kestrum::app
