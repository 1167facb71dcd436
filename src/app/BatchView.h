// The face of the batch road: the log on standard output, every message a box would show in
// the log and on standard error, and nothing else shown or asked. No Qt, no window.
#pragma once

#include <string>
#include <vector>

#include "MainView.h"

namespace kestrum::app {

class BatchView : public SilentView {
public:
    void log(const std::string& line) override;
    void clearLog() override;
    void message(const std::string& text) override;
    /// The log since it was last cleared, one entry per text line.
    const std::vector<std::string>& logLines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

}  // namespace kestrum::app
