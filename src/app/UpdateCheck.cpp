/*
 * Reads an offer from the control file, compares its version with the running one and hands its
 * download page to the desktop's browser. newVersionAvailable() keeps what it read in offer_, and
 * doUpdate() works from that without reading again, so the check has to come first. An unreadable
 * file or a version that does not parse counts as no update, not as an error.
 */
#include "UpdateCheck.h"

#include <fstream>
#include <sstream>
#include <vector>

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "core/Text.h"

namespace kestrum::app {

namespace {

std::optional<std::vector<long>> versionParts(const std::string& version) {
    std::vector<long> parts;
    std::stringstream in(version);
    std::string piece;
    while (std::getline(in, piece, '.')) {
        // At most nine digits keep std::stol in range even where long has 32 bits; a sign, blank
        // or letter, as in "1.9b", voids the whole version.
        if (piece.empty() || piece.find_first_not_of("0123456789") != std::string::npos || piece.size() > 9)
            return std::nullopt;
        parts.push_back(std::stol(piece));
    }
    if (parts.empty()) return std::nullopt;
    return parts;
}

}  // namespace

std::optional<UpdateOffer> readUpdateControlFile(const std::string& path) {
    if (path.empty()) return std::nullopt;
    std::ifstream in(path);
    if (!in) return std::nullopt;
    UpdateOffer offer;
    std::string line;
    while (std::getline(in, line)) {
        // Split at the first '=' only, so an address with '=' in its query stays whole; of a
        // repeated key the last line wins.
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trimWhitespace(line.substr(0, eq)), value = trimWhitespace(line.substr(eq + 1));
        if (key == "version") offer.version = value;
        if (key == "download") offer.downloadPage = value;
    }
    if (offer.version.empty()) return std::nullopt;
    return offer;
}

bool isNewerVersion(const std::string& offered, const std::string& running) {
    const auto a = versionParts(offered), b = versionParts(running);
    if (!a || !b) return false;
    for (std::size_t i = 0; i < std::max(a->size(), b->size()); ++i) {
        // 2 against 2.0 compares 0 with 0 in the second place and ends as not newer.
        const long x = i < a->size() ? (*a)[i] : 0, y = i < b->size() ? (*b)[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

bool openWebPage(const std::string& address) {
    // A local program or script named here is never started.
    const QUrl page(QString::fromStdString(address));
    if (page.scheme() != "https" && page.scheme() != "http") return false;
    return QDesktopServices::openUrl(page);
}

bool UpdateCheck::newVersionAvailable() {
    offer_ = readUpdateControlFile(controlFile_);
    return offer_ && !offer_->downloadPage.empty() && isNewerVersion(offer_->version, running_);
}

bool UpdateCheck::doUpdate() const {
    if (!offer_ || offer_->downloadPage.empty()) return false;
    return openWebPage(offer_->downloadPage);
}

}  // namespace kestrum::app
