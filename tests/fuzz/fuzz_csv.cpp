// libFuzzer target for the CSV reader: raw bytes through the splitter with each separator (all
// fields, and the first few with the rest passed over, which must agree; the whole text, and the
// text read in small pieces through a window, which must agree too), the number parser,
// and both passes with every role mapped; then the bytes as a file, read as an open from the
// window reads it and in the one pass of a run that knows its roles, which must agree. A read
// may refuse the bytes (ReadError, or the range error of a value too large for a role);
// anything else is a fault.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/RunState.h"
#include "core/Text.h"
#include "input/CasePipeline.h"
#include "input/CsvReader.h"
#include "input/InputText.h"
#include "input/SurveyReader.h"
#include "input/VariableRoles.h"

using namespace kestrum;
using namespace kestrum::input;

namespace {

/// What a read of the file gave: the refusal, or the variables, cases and messages.
struct FileRead {
    std::string refused;
    std::vector<std::tuple<std::string, bool, bool>> variables;
    std::vector<std::tuple<double, int, int, int, int, int>> cases;
    std::vector<std::string> messages;
    int casesRead = 0;
    bool operator==(const FileRead&) const = default;
};

FileRead readAsFile(const std::string& path, const RoleVariableNames* names, const RoleVariableNames& roles) {
    FileRead out;
    RunState state;
    state.settings.prepareControlSet();
    state.settings.currentfileName = path;
    try {
        SurveyFile file(state, {}, names);
        state.settings.varTranslation = matchNamesToTranslation(roles, state.fileVariables);
        file.readCases(state);
        for (const FileVariable& v : state.fileVariables) out.variables.emplace_back(v.varName, v.isString, v.holdsNumbers);
    } catch (const ReadError& e) {
        out.refused = e.reason();
    } catch (const std::range_error& e) {
        out.refused = e.what();
    }
    state.records.forEach([&out](const CompactRecord& c, std::size_t) {
        out.cases.emplace_back(c.weight, c.cluster, c.stratum, c.dob, c.ageDeath, c.outcome);
    });
    out.messages = state.messageList;
    // Which pass meets a refusal may differ; the refusal may not.
    if (!out.refused.empty() && out.messages == std::vector<std::string>{path + ": " + out.refused}) out.messages.clear();
    out.casesRead = state.diagnostics.casesRead;
    return out;
}

}  // namespace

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

    // The bytes as a file: an open holds the text, a run with its roles named reads it once.
    static const std::string path = "/tmp/kestrum-fuzz-csv-" + std::to_string(::getpid()) + ".csv";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) return 0;
    }
    // Bytes that start as a workbook or an SPSS file are read by those readers: their own targets.
    if (fileKindOf(path, CsvInput) != CsvInput) return 0;
    RunState names;
    names.settings.prepareControlSet();
    names.settings.currentfileName = path;
    RoleVariableNames roles{};
    try {
        SurveyFile file(names);
        if (names.fileVariables.empty()) return 0;
        for (int r = 0; r < NumVariableRoles; ++r)
            roles[static_cast<std::size_t>(r)] =
                toUpperInLocale(names.fileVariables[static_cast<std::size_t>(r) % names.fileVariables.size()].varName);
    } catch (const ReadError&) {
        return 0;
    }
    if (readAsFile(path, nullptr, roles) != readAsFile(path, &roles, roles)) std::abort();
    return 0;
}
