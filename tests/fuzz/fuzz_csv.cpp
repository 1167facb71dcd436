// libFuzzer target for the CSV reader: raw bytes through the splitter with each separator, the
// number parser, and both passes with every role mapped. A read may refuse the bytes
// (ReadError, or the range error of a value too large for a role); anything else is a fault.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/RunState.h"
#include "input/CasePipeline.h"
#include "input/CsvReader.h"
#include "input/InputText.h"

using namespace kestrum;
using namespace kestrum::input;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> fields;
    for (char sep : {';', '\t', ','}) {
        CsvSplitter splitter(bytes, sep);
        try {
            while (splitter.next(fields))
                for (const std::string& f : fields) parseNumber(f, sep != ',');
        } catch (const CsvSyntaxError&) {
        }
    }

    RunState state;
    state.settings.prepareControlSet();
    try {
        state.fileVariables = readCSVInitial("fuzz.csv", bytes, state.settings);
        if (state.fileVariables.empty()) return 0;
        const int n = static_cast<int>(state.fileVariables.size());
        for (int r = 0; r < NumVariableRoles; ++r) state.settings.varTranslation[static_cast<std::size_t>(r)] = r % n;
        CasePipeline pipeline(state, false);
        readCSVData("fuzz.csv", bytes, pipeline, state.fileVariables);
        pipeline.commit(state);
    } catch (const ReadError&) {
    } catch (const std::range_error&) {
    }
    return 0;
}
