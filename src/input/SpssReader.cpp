// SPSS system files through ReadStat, the open library standing in for the SPSS I/O module.
// ReadStat reports a file through C callbacks: every handler here catches whatever it throws,
// keeps it and returns READSTAT_HANDLER_ABORT, and the parse rethrows it once readstat_parse_sav
// has returned and cleaned up. The initial pass installs no value handler, so ReadStat stops
// after the dictionary; the data pass skips the variables no role asked for.
#include "SpssReader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <limits>
#include <map>
#include <utility>

#include <readstat.h>

#include "LabelFile.h"

#include "SavCaseData.h"

namespace kestrum::input {

namespace {

// Codes of the SPSS I/O module that have a ReadStat counterpart here.
constexpr int codeNumericExpected = 14;  // a numeric value asked of a string variable
constexpr int codeNoMoreCases = 50;      // fewer cases than the header states

constexpr std::size_t maxLabelBytes = 119;

struct ParserFree {
    void operator()(readstat_parser_t* p) const { readstat_parser_free(p); }
};
using ParserPtr = std::unique_ptr<readstat_parser_t, ParserFree>;

ParserPtr newParser(const std::string& file) {
    ParserPtr p(readstat_parser_init());
    if (!p) throw ReadError(file, "Error reading SPSS file: out of memory");
    return p;
}

/// What every pass's handlers share: the first failure and ReadStat's own error texts.
struct HandlerState {
    std::string file;
    std::exception_ptr failure;
    std::string libraryMessage;
};

/// Runs one handler body; nothing it throws may reach ReadStat.
template <class Ctx, class Body>
int guarded(void* raw, Body&& body) noexcept {
    auto& ctx = *static_cast<Ctx*>(raw);
    if (ctx.failure) return READSTAT_HANDLER_ABORT;  // ReadStat ignores some handlers' results
    try {
        return body(ctx);
    } catch (...) {
        ctx.failure = std::current_exception();
        return READSTAT_HANDLER_ABORT;
    }
}

template <class Ctx>
void onLibraryError(const char* message, void* raw) noexcept {
    HandlerState& ctx = *static_cast<Ctx*>(raw);
    try {
        std::string text = message ? message : "";
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text.empty()) return;
        if (!ctx.libraryMessage.empty()) ctx.libraryMessage += "; ";
        ctx.libraryMessage += text;
    } catch (...) {
        // Losing the extra text is better than letting bad_alloc cross into C.
    }
}

// Bytes in memory as ReadStat's I/O: the library's seek, read and update contract.
struct MemoryIo {
    const std::string* bytes = nullptr;
    readstat_off_t pos = 0;
};

int memOpen(const char*, void* io) noexcept {
    static_cast<MemoryIo*>(io)->pos = 0;
    return 0;
}
int memClose(void*) noexcept { return 0; }
readstat_off_t memSeek(readstat_off_t offset, readstat_io_flags_t whence, void* raw) noexcept {
    auto& io = *static_cast<MemoryIo*>(raw);
    const auto size = static_cast<readstat_off_t>(io.bytes->size());
    readstat_off_t base = whence == READSTAT_SEEK_SET ? 0 : whence == READSTAT_SEEK_CUR ? io.pos : size;
    if (offset > 0 ? base > size - offset : base + offset < 0) return -1;
    io.pos = base + offset;
    return io.pos;
}
ssize_t memRead(void* buf, size_t nbyte, void* raw) noexcept {
    auto& io = *static_cast<MemoryIo*>(raw);
    const auto size = static_cast<readstat_off_t>(io.bytes->size());
    const std::size_t left = io.pos < size ? static_cast<std::size_t>(size - io.pos) : 0;
    const std::size_t n = nbyte < left ? nbyte : left;
    if (n > 0) std::memcpy(buf, io.bytes->data() + io.pos, n);
    io.pos += static_cast<readstat_off_t>(n);
    return static_cast<ssize_t>(n);
}
readstat_error_t memUpdate(long, readstat_progress_handler, void*, void*) noexcept { return READSTAT_OK; }

std::string libraryText(readstat_error_t code) {
    const char* text = readstat_error_message(code);  // NULL for READSTAT_OK
    return text ? text : "ReadStat error " + std::to_string(static_cast<int>(code));
}

/// True when the source begins as a system file does: "$FL2", or "$FL3" for the zlib kind.
bool looksLikeSystemFile(const SpssSource& source) {
    char magic[4] = {};
    if (source.bytes) {
        if (source.bytes->size() < sizeof magic) return false;
        std::memcpy(magic, source.bytes->data(), sizeof magic);
    } else {
        std::ifstream in(source.name, std::ios::binary);
        if (!in.read(magic, sizeof magic)) return false;
    }
    return std::memcmp(magic, "$FL2", 4) == 0 || std::memcmp(magic, "$FL3", 4) == 0;
}

/// Runs readstat_parse_sav with the source's I/O; rethrows a handler's exception, else turns a
/// library error into a ReadError. Ctx is the handlers' context type, so the pointer ReadStat
/// passes back is the one each handler casts to.
template <class Ctx>
void parse(readstat_parser_t* parser, const SpssSource& source, Ctx& ctx) {
    MemoryIo memory;
    if (source.bytes) {
        memory.bytes = source.bytes.get();
        readstat_set_open_handler(parser, memOpen);
        readstat_set_close_handler(parser, memClose);
        readstat_set_seek_handler(parser, memSeek);
        readstat_set_read_handler(parser, memRead);
        readstat_set_update_handler(parser, memUpdate);
        readstat_set_io_ctx(parser, &memory);
    }
    readstat_set_error_handler(parser, onLibraryError<Ctx>);
    errno = 0;
    const readstat_error_t rc = readstat_parse_sav(parser, source.name.c_str(), &ctx);
    const int openErrno = errno;
    if (ctx.failure) std::rethrow_exception(ctx.failure);
    if (rc == READSTAT_OK) return;

    std::string detail = libraryText(rc);
    if (rc == READSTAT_ERROR_OPEN && !source.bytes && openErrno != 0) detail += " (" + std::string(std::strerror(openErrno)) + ")";
    if (!ctx.libraryMessage.empty()) detail += " (" + ctx.libraryMessage + ")";
    if (rc == READSTAT_ERROR_ROW_COUNT_MISMATCH)
        checkSPSSError(source.name, codeNoMoreCases, "the file holds fewer cases than its header states (" + detail + ")");
    // ReadStat says only "Invalid file" for a portable, Stata or text file chosen by mistake.
    if ((rc == READSTAT_ERROR_PARSE || rc == READSTAT_ERROR_READ) && !looksLikeSystemFile(source))
        detail = "not an SPSS system file (" + detail + ")";
    throw ReadError(source.name, "Error reading SPSS file: " + detail);
}

/// The variable's name; ReadStat gives none (NULL) for a blank name in the dictionary, and such a
/// variable is called "V" and its position (V1 for the first) like an unnamed column.
std::string variableName(readstat_variable_t* var) {
    const char* name = readstat_variable_get_name(var);
    if (name != nullptr && *name != '\0') return name;
    return "V" + std::to_string(readstat_variable_get_index(var) + 1);
}

/// At most maxLabelBytes bytes, cut before a UTF-8 character that would not fit whole.
std::string cutLabel(const char* label) {
    std::string s = label ? label : "";
    if (s.size() <= maxLabelBytes) return s;
    std::size_t n = maxLabelBytes;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
    return s;
}

/// A missing-value bound as the variable list records it: truncated, LO/HI clamped to the
/// 32-bit range (the definition is only shown, never applied to a number).
int recordedBound(readstat_value_t v) {
    const double d = readstat_double_value(v);
    if (std::isnan(d)) return -99;
    if (d <= static_cast<double>(INT_MIN)) return INT_MIN;
    if (d >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(std::trunc(d));
}

/// The module's missing-value format and three values. ReadStat gives every definition as
/// ranges, a discrete value as lo == hi, and a range with a value as the range and then the value.
std::array<int, 4> missingDefinition(const readstat_variable_t* var) {
    std::array<int, 4> def{0, -99, -99, -99};
    const int n = readstat_variable_get_missing_ranges_count(var);
    if (n <= 0) return def;
    const auto lo = [&](int i) { return readstat_variable_get_missing_range_lo(var, i); };
    const auto hi = [&](int i) { return readstat_variable_get_missing_range_hi(var, i); };
    if (readstat_double_value(lo(0)) != readstat_double_value(hi(0))) {
        def = {n >= 2 ? -3 : -2, recordedBound(lo(0)), recordedBound(hi(0)), n >= 2 ? recordedBound(lo(1)) : -99};
    } else {
        const int k = n < 3 ? n : 3;
        def[0] = k;
        for (int i = 0; i < k; ++i) def[static_cast<std::size_t>(i + 1)] = recordedBound(lo(i));
    }
    return def;
}

struct InitialPass : HandlerState {
    std::map<std::string, std::vector<std::pair<double, std::string>>> numericLabelSets;
    std::vector<FileVariable> variables;
};

int initialMetadata(readstat_metadata_t* md, void* raw) noexcept {
    return guarded<InitialPass>(raw, [&](InitialPass& ctx) {
        const int n = readstat_get_var_count(md);
        if (n > 0) ctx.variables.reserve(static_cast<std::size_t>(n));
        return READSTAT_HANDLER_OK;
    });
}

int initialValueLabel(const char* set, readstat_value_t value, const char* label, void* raw) noexcept {
    return guarded<InitialPass>(raw, [&](InitialPass& ctx) {
        // String variables' label sets are not kept: only numeric factors use labels.
        if (readstat_value_type_class(value) == READSTAT_TYPE_CLASS_NUMERIC)
            ctx.numericLabelSets[set ? set : ""].emplace_back(readstat_double_value(value), label ? label : "");
        return READSTAT_HANDLER_OK;
    });
}

int initialVariable(int, readstat_variable_t* var, const char* labelSet, void* raw) noexcept {
    return guarded<InitialPass>(raw, [&](InitialPass& ctx) {
        const std::string name = variableName(var);
        const bool isString = readstat_variable_get_type_class(var) == READSTAT_TYPE_CLASS_STRING;
        std::vector<std::pair<int, std::string>> values;
        std::array<int, 4> missing{0, -99, -99, -99};
        if (!isString) {
            if (labelSet) {
                if (auto set = ctx.numericLabelSets.find(labelSet); set != ctx.numericLabelSets.end()) {
                    for (const auto& [v, text] : set->second) {
                        const double t = std::trunc(v);
                        if (!(t >= static_cast<double>(INT_MIN) && t <= static_cast<double>(INT_MAX)))
                            throw ReadError(ctx.file, "value label \"" + text + "\" of variable " + name +
                                                          " has a value outside the 32-bit integer range");
                        values.emplace_back(static_cast<int>(t), text);
                    }
                }
            }
            missing = missingDefinition(var);
        }
        ctx.variables.emplace_back(name, cutLabel(readstat_variable_get_label(var)), isString,
                                   missing[0], missing[1], missing[2], missing[3], values);
        return READSTAT_HANDLER_OK;
    });
}

struct CasePass : HandlerState {
    const SpssSource* source = nullptr;
    const std::vector<int>* requested = nullptr;
    std::vector<std::vector<std::size_t>> slotsOfVariable;  // by dictionary index
    int lastVariable = 0;  // the row is complete once its value has arrived
    const std::function<void(long)>* onFileCases = nullptr;
    const std::function<void(int, const std::vector<double>&)>* onCase = nullptr;
    std::vector<double> values;
    std::vector<bool> filled;
    std::size_t filledCount = 0;
    long pendingObs = -1;  // observation whose values are being gathered, -1 none
    long casesRead = 0;

    void finishRow() {
        const long obs = pendingObs;
        pendingObs = -1;
        if (filledCount != values.size())
            throw ReadError(file, "Error reading SPSS file: case " + std::to_string(obs + 1) + " is incomplete");
        filled.assign(filled.size(), false);
        filledCount = 0;
        if (obs >= INT_MAX) throw ReadError(file, "Error reading SPSS file: too many cases");
        ++casesRead;
        (*onCase)(static_cast<int>(obs + 1), values);
    }
};

int caseMetadata(readstat_metadata_t* md, void* raw) noexcept {
    return guarded<CasePass>(raw, [&](CasePass& ctx) {
        const int varCount = readstat_get_var_count(md);
        for (int index : *ctx.requested)
            if (index < 0 || index >= varCount)
                throw ReadError(ctx.file, "Error reading SPSS file: variable " + std::to_string(index + 1) +
                                              " is not in the file, which has " + std::to_string(varCount) +
                                              " variables");
        ctx.slotsOfVariable.assign(static_cast<std::size_t>(varCount), {});
        for (std::size_t slot = 0; slot < ctx.requested->size(); ++slot) {
            const int index = (*ctx.requested)[slot];
            ctx.slotsOfVariable[static_cast<std::size_t>(index)].push_back(slot);
            if (index > ctx.lastVariable) ctx.lastVariable = index;
        }
        const int fileCases = readstat_get_row_count(md);
        // A counted file that ends early falls short of its count; an uncounted one would only
        // read as fewer cases, so its data are checked for a case cut short before any is read.
        if (fileCases < 0)
            if (const auto cut = savDataCut(*ctx.source))
                checkSPSSError(ctx.file, codeNoMoreCases,
                               "the file ends " + cut->where +
                                   "; its header leaves the number of cases open, and a file that ends inside its "
                                   "cases is damaged or was not copied whole");
        (*ctx.onFileCases)(fileCases);
        return READSTAT_HANDLER_OK;
    });
}

int caseVariable(int index, readstat_variable_t* var, const char*, void* raw) noexcept {
    return guarded<CasePass>(raw, [&](CasePass& ctx) {
        const auto i = static_cast<std::size_t>(index);
        const bool wanted = i < ctx.slotsOfVariable.size() && !ctx.slotsOfVariable[i].empty();
        if (wanted && readstat_variable_get_type_class(var) == READSTAT_TYPE_CLASS_STRING)
            checkSPSSError(ctx.file, codeNumericExpected,
                           "variable " + variableName(var) + " is a string variable, and a variable role needs numbers");
        // With nothing asked for, the first variable still marks out the cases.
        if (wanted || index == ctx.lastVariable) return READSTAT_HANDLER_OK;
        return READSTAT_HANDLER_SKIP_VARIABLE;
    });
}

int caseValue(int obs, readstat_variable_t* var, readstat_value_t value, void* raw) noexcept {
    return guarded<CasePass>(raw, [&](CasePass& ctx) {
        if (ctx.pendingObs >= 0 && obs != ctx.pendingObs) ctx.finishRow();
        ctx.pendingObs = obs;
        const int index = readstat_variable_get_index(var);
        const auto i = static_cast<std::size_t>(index);
        if (i < ctx.slotsOfVariable.size() && !ctx.slotsOfVariable[i].empty()) {
            double v = spssSystemMissingVal;
            if (!readstat_value_is_missing(value, var)) {
                v = readstat_double_value(value);
                if (std::isnan(v)) v = spssSystemMissingVal;
            }
            for (std::size_t slot : ctx.slotsOfVariable[i]) {
                ctx.values[slot] = v;
                if (!ctx.filled[slot]) {
                    ctx.filled[slot] = true;
                    ++ctx.filledCount;
                }
            }
        }
        if (index == ctx.lastVariable) ctx.finishRow();
        return READSTAT_HANDLER_OK;
    });
}

class SpssReader final : public SurveyReader {
public:
    explicit SpssReader(SpssSource source) : source_(std::move(source)) {}

    std::vector<FileVariable> readVariables(RunSettings& cs) override {
        cs.spssSystemMissingVal = spssSystemMissingVal;
        return readSPSSFileInitial(source_);
    }

    void readCases(CasePipeline& pipeline, const std::vector<FileVariable>& fileVariables) override {
        readSPSSData(source_, pipeline, fileVariables);
    }

private:
    SpssSource source_;
};

}  // namespace

void checkSPSSError(const std::string& file, int code, const std::string& detail) {
    if (code <= 0) return;
    std::string text = "Error reading SPSS file, error code = " + std::to_string(code);
    if (!detail.empty()) text += ": " + detail;
    throw ReadError(file, text);
}

std::vector<FileVariable> readSPSSFileInitial(const SpssSource& source) {
    InitialPass ctx;
    ctx.file = source.name;
    ParserPtr parser = newParser(source.name);
    readstat_set_metadata_handler(parser.get(), initialMetadata);
    readstat_set_value_label_handler(parser.get(), initialValueLabel);
    readstat_set_variable_handler(parser.get(), initialVariable);
    parse(parser.get(), source, ctx);
    return std::move(ctx.variables);
}

long readSPSSCases(const SpssSource& source, const std::vector<int>& variables,
                   const std::function<void(long fileCases)>& onFileCases,
                   const std::function<void(int caseNr, const std::vector<double>& values)>& onCase) {
    CasePass ctx;
    ctx.file = source.name;
    ctx.source = &source;
    ctx.requested = &variables;
    ctx.onFileCases = &onFileCases;
    ctx.onCase = &onCase;
    ctx.values.assign(variables.size(), spssSystemMissingVal);
    ctx.filled.assign(variables.size(), false);
    ParserPtr parser = newParser(source.name);
    readstat_set_metadata_handler(parser.get(), caseMetadata);
    readstat_set_variable_handler(parser.get(), caseVariable);
    readstat_set_value_handler(parser.get(), caseValue);
    // Without a limit ReadStat reads no case of a file whose header leaves the count unknown;
    // with one it reads such a file to its end and a counted file to its count.
    readstat_set_row_limit(parser.get(), INT_MAX);
    parse(parser.get(), source, ctx);
    if (ctx.pendingObs >= 0) ctx.finishRow();
    return ctx.casesRead;
}

void getSetValueLabels(RunSettings& cset, const std::vector<FileVariable>& fileVariables) {
    const int index = cset.varTranslation[roleFactor];
    if (index == NotMapped) {
        cset.maxValueLabels = 0;
        return;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= fileVariables.size())
        throw ReadError(cset.currentfileName, "the factor's variable " + std::to_string(index + 1) +
                                                  " is not among the file's " +
                                                  std::to_string(fileVariables.size()) + " variables");
    const FileVariable& factor = fileVariables[static_cast<std::size_t>(index)];
    cset.maxValueLabels = static_cast<int>(factor.valList.size());
    if (factor.isString || factor.valList.empty()) return;
    cset.thisValueList.clear();
    for (const ValueLabel& v : factor.valList)
        cset.thisValueList.push_back({std::to_string(v.value), v.value, v.valueLabel, false});
}

void readSPSSData(const SpssSource& source, CasePipeline& pipeline,
                  const std::vector<FileVariable>& fileVariables) {
    RunSettings& cs = pipeline.settings();
    cs.spssSystemMissingVal = spssSystemMissingVal;
    getSetValueLabels(cs, fileVariables);

    std::vector<int> roles, variables;
    for (int role = 1; role <= NumVariableRoles; ++role) {
        if (!pipeline.isMapped(role)) continue;
        roles.push_back(role);
        variables.push_back(pipeline.variableIndex(role));
    }
    long fileCases = -1;
    const long read = readSPSSCases(
        source, variables,
        [&](long n) {
            fileCases = n;
            pipeline.diagnostics().casesRead = static_cast<int>(n);
            // Room for the cases the header counts, as far as the data can hold them.
            if (n > 0)
                if (const std::optional<long> room = savCasesRoom(source)) pipeline.reserveCases(std::min(n, *room));
        },
        [&](int caseNr, const std::vector<double>& values) {
            for (std::size_t k = 0; k < roles.size(); ++k) pipeline.storeCaseValue(roles[k], values[k]);
            pipeline.finishCase(caseNr);
        });
    if (fileCases < 0) pipeline.diagnostics().casesRead = static_cast<int>(read);
    pipeline.finishCases();
    // The groups of a labelled factor are its labels; scores get the groups the open road makes.
    // A factor without labels gets codes 1 to its largest, as a text file's factor does.
    if (cs.hasFactor() && !pipeline.diagnostics().decimalWealth) {
        const FileVariable& factor = fileVariables.at(static_cast<std::size_t>(cs.varTranslation[roleFactor]));
        if (factor.valList.empty()) getSetCSVValueLabels(cs, pipeline, factor.varName);
    }
    if (!pipeline.diagnostics().decimalWealth && cs.maxValueLabels > MaxFactorValues) {
        const FileVariable& factor = fileVariables.at(static_cast<std::size_t>(cs.varTranslation[roleFactor]));
        const auto [lowest, highest] = std::minmax_element(
            factor.valList.begin(), factor.valList.end(),
            [](const ValueLabel& a, const ValueLabel& b) { return a.value < b.value; });
        throw FactorRefused(source.name, "the factor " + factor.varName + " has " + std::to_string(cs.maxValueLabels) +
                                             " value labels, for the values " + std::to_string(lowest->value) + " to " +
                                             std::to_string(highest->value) + "; a grouping factor has " +
                                             std::to_string(MaxFactorValues) + " groups at most");
    }
}

std::unique_ptr<SurveyReader> makeSpssReader(const std::string& path) {
    return std::make_unique<SpssReader>(SpssSource::file(path));
}

std::unique_ptr<SurveyReader> makeSpssReaderFromBytes(std::string name, std::string bytes) {
    return std::make_unique<SpssReader>(SpssSource::memory(std::move(name), std::move(bytes)));
}

}  // namespace kestrum::input
