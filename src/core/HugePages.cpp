#include "HugePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace kestrum {

void adviseHugePages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    if (bytes < HugePagesFrom) return;
    constexpr std::uintptr_t huge = HugePageBytes;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t start = (begin + huge - 1) & ~(huge - 1), end = (begin + bytes) & ~(huge - 1);
    if (start < end) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace kestrum
