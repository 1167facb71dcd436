// libFuzzer target for the XLSX reader. Inputs whose first byte is even go to the reader as
// raw package bytes; the others are cut at "\n--\n" into the workbook, its relationships, the
// shared strings and the sheet, zipped as a package, so the XML side is reached past the zip
// checksums. A refusal (ReadError) is an answer; a crash or sanitizer report is a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <zip.h>

#include "core/RunState.h"
#include "input/CasePipeline.h"
#include "input/ExcelReader.h"

using namespace kestrum;
using namespace kestrum::input;

namespace {

/// Counts the cells, and from its first number on needs no values of an odd column, as the
/// batch road's sink needs none of a settled column no role reads: that road is fuzzed too.
struct Counting : SheetCellSink {
    std::size_t cells = 0, rowsPresent = 0;
    void number(int, int col, double) override {
        ++cells;
        if (col % 2 != 0) dropValuesOf(col);
    }
    void text(int, int, std::string_view v) override { cells += v.size() > 0; }
    void rowPresent(int) override { ++rowsPresent; }
};

/// The parts zipped into a package in memory; empty when libzip refuses.
std::string package(const std::vector<std::string>& parts) {
    static const char* const names[] = {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml",
                                        "xl/worksheets/sheet1.xml"};
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (src == nullptr) return {};
    zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &err);
    if (z == nullptr) {
        zip_source_free(src);
        return {};
    }
    zip_source_keep(src);
    for (std::size_t i = 0; i < parts.size() && i < 4; ++i) {
        zip_source_t* part = zip_source_buffer(z, parts[i].data(), parts[i].size(), 0);
        if (part == nullptr || zip_file_add(z, names[i], part, ZIP_FL_OVERWRITE) < 0) zip_source_free(part);
    }
    std::string out;
    if (zip_close(z) == 0 && zip_source_open(src) == 0) {
        char buf[4096];
        zip_int64_t n;
        while ((n = zip_source_read(src, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
        zip_source_close(src);
    } else {
        zip_discard(z);
    }
    zip_source_free(src);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string bytes;
    if (data[0] % 2 == 0) {
        bytes.assign(input);
    } else {
        std::vector<std::string> parts;
        std::size_t pos = 0;
        while (parts.size() < 4) {
            const std::size_t cut = input.find("\n--\n", pos);
            parts.emplace_back(input.substr(pos, cut == std::string_view::npos ? input.npos : cut - pos));
            if (cut == std::string_view::npos) break;
            pos = cut + 4;
        }
        bytes = package(parts);
    }

    Counting cells;
    try {
        readXlsxFirstSheet("fuzz.xlsx", bytes, cells);
    } catch (const ReadError&) {
        return 0;
    }

    RunState state;
    state.settings.prepareControlSet();
    try {
        const WorkbookSource workbook = WorkbookSource::Bytes("fuzz.xlsx", bytes);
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
