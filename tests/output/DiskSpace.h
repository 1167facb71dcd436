// A disk that fills during a write, for the tests of failed saves: the process's file-size
// limit makes every write past the given size fail with EFBIG, as a full disk fails with
// ENOSPC, without a file system of its own. Restored when the guard ends.
#pragma once

#include <csignal>

#include <sys/resource.h>

class DiskSpaceLeft {
public:
    explicit DiskSpaceLeft(rlim_t bytes) {
        // Ignored, the signal a write past the limit raises becomes the error EFBIG.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~DiskSpaceLeft() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    DiskSpaceLeft(const DiskSpaceLeft&) = delete;
    DiskSpaceLeft& operator=(const DiskSpaceLeft&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
};
