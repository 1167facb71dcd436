// libFuzzer target for the SPSS reader: raw bytes as a system file in memory through ReadStat,
// the dictionary pass and the case pass with every role mapped. A refusal (ReadError, or the
// range error of a value too large for a role) is an answer; a crash or sanitizer report is a
// fault. Seeds: tests/fuzz/sav_seeds.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/RunState.h"
#include "input/CasePipeline.h"
#include "input/SpssReader.h"

using namespace kestrum;
using namespace kestrum::input;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto reader = makeSpssReaderFromBytes("fuzz.sav", std::string(reinterpret_cast<const char*>(data), size));
    RunState state;
    state.settings.prepareControlSet();
    try {
        state.fileVariables = reader->readVariables(state.settings);
        if (state.fileVariables.empty()) return 0;
        const int n = static_cast<int>(state.fileVariables.size());
        for (int r = 0; r < NumVariableRoles; ++r) state.settings.varTranslation[static_cast<std::size_t>(r)] = r % n;
        CasePipeline pipeline(state, true);
        reader->readCases(pipeline, state.fileVariables);
        pipeline.commit(state);
    } catch (const ReadError&) {
    } catch (const std::range_error&) {
    }
    return 0;
}
