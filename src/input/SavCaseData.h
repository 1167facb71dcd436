// Whether the case data of an SPSS system file end on a whole case, read from the file's bytes
// without ReadStat. ReadStat reads a file whose header leaves the case count unknown (-1) up to
// the last case it can read whole and says nothing of a case cut short, so a copy that stopped
// half-way would read as a smaller survey. Only the layout is looked at (the dictionary's record
// lengths, the data's length or compression codes), never a value. No run state, no Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrum::input {

struct SpssSource;

/// Where the case data of a file with an unknown case count stop short.
struct SavDataCut {
    long wholeCases = 0;  // the cases before the cut
    std::string where;    // e.g. "inside case 12", for a message
};

/// The cut of the case data of `source`, or nothing when they end on a whole case, or when the
/// layout is not one this check knows (ReadStat has its own say on such a file). Uncompressed
/// data must be whole cases; bytecode-compressed data must end on a whole command block whose
/// raw values are all there and that completes its last case (the end-of-data code is not
/// required: most writers leave it out); zlib-compressed data must reach the end of the block
/// index their header points to. A cut exactly between two cases cannot be seen and is not
/// reported. Throws nothing but std::bad_alloc.
std::optional<SavDataCut> savDataCut(const SpssSource& source);

/// The most cases the case data of `source` can hold by their length: every case of
/// uncompressed data takes 8 bytes a unit, of bytecode data at least a code byte a unit, of zlib
/// data no less than a 1032nd of that (zlib's largest ratio). Nothing when the layout is not one
/// this walk knows. A header's case count is a claim; room for more cases than this would be
/// taken for nothing, or fail for a damaged count. Throws nothing but std::bad_alloc.
std::optional<long> savCasesRoom(const SpssSource& source);

}  // namespace kestrum::input
