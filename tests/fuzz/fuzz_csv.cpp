// libFuzzer target for the CSV reader: raw bytes through the splitter with each separator (all
// fields, and the first few with the rest passed over, which must agree; the whole text, and the
// text read in small pieces through a window, which must agree too), the number parser,
// and both passes with every role mapped. A read may refuse the bytes (ReadError, or the range
// error of a value too large for a role); anything else is a fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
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
        // Passing fields over must end every record where reading them all does, with the same
        // first fields, and refuse an open quote on the same line.
        for (std::size_t wanted : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
            CsvSplitter all(bytes, sep), first(bytes, sep);
            std::vector<std::string_view> allFields, firstFields;
            int allFailed = -1, firstFailed = -1;
            for (;;) {
                bool more = false, moreFirst = false;
                try {
                    more = all.next(allFields);
                } catch (const CsvSyntaxError& e) {
                    allFailed = e.line();
                }
                try {
                    moreFirst = first.next(firstFields, wanted);
                } catch (const CsvSyntaxError& e) {
                    firstFailed = e.line();
                }
                if (allFailed != firstFailed || more != moreFirst) std::abort();
                if (!more || allFailed >= 0) break;
                if (all.line() != first.line() || firstFields.size() != std::min(wanted, allFields.size())) std::abort();
                for (std::size_t i = 0; i < firstFields.size(); ++i)
                    if (firstFields[i] != allFields[i]) std::abort();
            }
        }
        // Read in pieces through a window, the text splits as it does whole, wherever the
        // pieces end.
        CsvSplitter whole(bytes, sep);
        HeldByteSource source(bytes, 1 + size % 23);
        TextWindow window(source, 16);
        CsvSplitter pieces(window, sep);
        for (;;) {
            std::vector<std::string_view> wholeFields, pieceFields;
            bool more = false, morePieces = false;
            int wholeFailed = -1, piecesFailed = -1;
            try {
                more = whole.next(wholeFields);
            } catch (const CsvSyntaxError& e) {
                wholeFailed = e.line();
            }
            try {
                morePieces = pieces.next(pieceFields);
            } catch (const CsvSyntaxError& e) {
                piecesFailed = e.line();
            }
            if (wholeFailed != piecesFailed || more != morePieces) std::abort();
            if (!more || wholeFailed >= 0) break;
            if (whole.line() != pieces.line() || wholeFields != pieceFields) std::abort();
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
