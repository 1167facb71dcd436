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

    /// A pass at most every `every` (zero: at every step), the first one `every` after the
    /// work starts: work done sooner makes no pass, its end shows when it returns.
    explicit EventPacer(Clock::duration every, Clock::time_point start = Clock::now())
        : every_(every), previous_(start) {}

    /// Whether a pass is due at `now`: `every` after the previous pass or the start.
    bool due(Clock::time_point now = Clock::now()) {
        if (now - previous_ < every_) return false;
        previous_ = now;
        return true;
    }

private:
    Clock::duration every_;
    Clock::time_point previous_;
};

}  // namespace kestrum::app
