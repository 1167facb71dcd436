#include "HugePages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

namespace kestrum {

void PageTaker::start(void* data, std::size_t bytes) {
    stop();
#ifdef MADV_POPULATE_WRITE
    if (bytes < HugePagesFrom) return;
    constexpr std::uintptr_t huge = HugePageBytes;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t start = (begin + huge - 1) & ~(huge - 1), end = (begin + bytes) & ~(huge - 1);
    if (start >= end) return;
    reached_.store(0, std::memory_order_relaxed);
    thread_ = std::jthread([this, begin, start, end](std::stop_token stopping) {
        // Pieces of a few huge pages, no more than Ahead past the writer.
        constexpr std::size_t Piece = 2 * HugePageBytes, Ahead = 8 * HugePageBytes;
        for (std::uintptr_t at = start; at < end && !stopping.stop_requested();) {
            if (at - begin >= reached_.load(std::memory_order_relaxed) + Ahead) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            const std::size_t n = std::min<std::size_t>(Piece, end - at);
            // Faults the pages in as a write would, zeroed, and changes no byte.
            if (::madvise(reinterpret_cast<void*>(at), n, MADV_POPULATE_WRITE) != 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return;  // not supported, or no memory: the writer takes the pages itself
            }
            at += n;
        }
    });
#else
    (void)data;
    (void)bytes;
#endif
}

void PageTaker::stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
}

}  // namespace kestrum
