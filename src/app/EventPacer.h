// The pace of the event passes that long work on the window's thread makes: often enough that
// the window repaints, moves its progress bar and answers a click within about a tenth of a
// second, seldom enough that the passes (and the progress bar's repaints) cost next to nothing
// beside the estimation. No Qt.
#pragma once

#include <chrono>

namespace kestrum::app {

class EventPacer {
public:
    using Clock = std::chrono::steady_clock;

    /// A pass at most every `every` (zero: at every step).
    explicit EventPacer(Clock::duration every) : every_(every) {}

    /// Whether a pass is due at `now`: the first step, the last step of the work (so the end
    /// shows), and any step `every` after the previous pass.
    bool due(bool lastStep, Clock::time_point now = Clock::now()) {
        if (passed_ && !lastStep && now - previous_ < every_) return false;
        passed_ = true;
        previous_ = now;
        return true;
    }

private:
    Clock::duration every_;
    Clock::time_point previous_{};
    bool passed_ = false;
};

}  // namespace kestrum::app
