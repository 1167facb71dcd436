// Huge pages for large blocks the program fills once: on a virtual machine the first touch of
// a page costs more than the pass that fills it, and a huge page is touched once for 512 small
// ones. A request only: without huge pages the memory works as any other. No Qt.
#pragma once

#include <cstddef>

namespace kestrum {

/// The huge page of x86-64 and of most arm64 systems.
inline constexpr std::size_t HugePageBytes = std::size_t{2} << 20;
/// Huge pages are worth asking for from this size on; below it the few small pages cost little.
inline constexpr std::size_t HugePagesFrom = 4 * HugePageBytes;

/// Asks the kernel to back the untouched memory [data, data + bytes) with huge pages, in the
/// whole huge pages that lie inside it; nothing below HugePagesFrom.
void adviseHugePages(void* data, std::size_t bytes);

}  // namespace kestrum
