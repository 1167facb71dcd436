// The pages of large blocks the program fills once: on a virtual machine the first touch of a
// page costs about as much as the pass that fills it, so it is taken ahead, off the writer's
// thread. In small pages: there a huge page touched first after a wait (as a user's single run
// meets memory) cost five times the small pages it stands for. Large blocks still lie on huge
// page boundaries, the unit in which they are taken and given back. No Qt.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

namespace kestrum {

/// The huge page of x86-64 and of most arm64 systems.
inline constexpr std::size_t HugePageBytes = std::size_t{2} << 20;
/// Blocks from this size on are taken ahead and given back by the huge page; below it the few
/// pages cost little.
inline constexpr std::size_t HugePagesFrom = 4 * HugePageBytes;

/// Takes the pages of a large block that a writer fills from its start, in a thread of its own
/// a little ahead of the writer: on a virtual machine the first touch of a page costs about as
/// much as filling it, and taken here it costs the writer nothing. Room the writer never reaches
/// stays untaken but for the next few megabytes. A block below HugePagesFrom, or a kernel
/// without MADV_POPULATE_WRITE (Linux 5.14), is left to the writer.
class PageTaker {
public:
    PageTaker() = default;
    PageTaker(const PageTaker&) = delete;
    PageTaker& operator=(const PageTaker&) = delete;
    ~PageTaker() { stop(); }
    /// Starts on [data, data + bytes), whose memory must outlive stop().
    void start(void* data, std::size_t bytes);
    /// The writer has filled the block up to this many bytes (a bound: more is harmless).
    void reached(std::size_t bytes) { reached_.store(bytes, std::memory_order_relaxed); }
    /// Stops the thread and waits for it.
    void stop();

private:
    std::atomic<std::size_t> reached_{0};
    std::jthread thread_;
};

}  // namespace kestrum
