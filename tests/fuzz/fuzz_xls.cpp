// libFuzzer target for the XLS reader: raw bytes as a compound file through freexl (which reads
// files only, so each input is written to a file of this process first), both passes with every
// role mapped. A refusal (ReadError, or the range error of a value too large for a role) is an
// answer; a crash, a leak or a sanitizer report is a fault. Seeds: tests/fuzz/xls_seeds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "core/RunState.h"
#include "input/CasePipeline.h"
#include "input/ExcelReader.h"

using namespace kestrum;
using namespace kestrum::input;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/kestrum_fuzz_xls_" + std::to_string(::getpid()) + ".xls";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    RunState state;
    state.settings.prepareControlSet();
    try {
        const WorkbookSource workbook = WorkbookSource::file(path);
        state.fileVariables = readExcelInitial(workbook, state.settings);
        const int n = static_cast<int>(state.fileVariables.size());
        for (int r = 0; r < NumVariableRoles; ++r) state.settings.varTranslation[static_cast<std::size_t>(r)] = r % n;
        CasePipeline pipeline(state, false);
        readExcelData(workbook, pipeline, state.fileVariables);
    } catch (const ReadError&) {
    } catch (const std::range_error&) {
    }
    return 0;
}
