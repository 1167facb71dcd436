// The CSV reader. Our own splitter rather than a library's: a case number has to name the line
// a record starts on, and a stray quote must spoil one field, not swallow the lines after it.
// The whole file is loaded and decoded to UTF-8 once per open: the reader's initial pass keeps
// the text for its data pass.
#include "CsvReader.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "core/Text.h"
#include "InputText.h"
#include "LabelFile.h"
#include "PassCache.h"

namespace kestrum::input {

namespace {

/// The missing value of text files: no survey value is this number, and storeCaseValue turns
/// it into the missing marker.
constexpr double TextSystemMissing = -999999999.0;

/// Large texts are looked at in pieces of this size, so that the window can handle its events
/// between them.
constexpr std::size_t TextPiece = std::size_t{16} << 20;

/// The decoded text of a file's bytes; binary files and lines past MaxCsvLineBytes are refused
/// here, before any splitting. onPiece, when given, is called between pieces.
FileText textOf(const std::string& name, FileBytes bytes, const std::function<void()>& onPiece = {}) {
    FileText text(std::move(bytes));
    const std::string_view all = text.view();
    for (std::size_t at = 0; at < all.size(); at += TextPiece) {
        if (all.substr(at, TextPiece).find('\0') != std::string_view::npos)
            throw ReadError(name, "the file is not a text file (it holds NUL bytes; a UTF-16 file needs a byte-order mark)");
        if (onPiece) onPiece();
    }
    LongLineFinder lines(MaxCsvLineBytes);
    for (std::size_t at = 0; at < all.size(); at += TextPiece) {
        if (lines.feed(all.substr(at, TextPiece))) throw ReadError(name, lineTooLongReason(lines.line(), MaxCsvLineBytes));
        if (onPiece) onPiece();
    }
    return text;
}

/// The number of line ends in the text.
long countLineEnds(std::string_view text, const std::function<void()>& onPiece = {}) {
    long count = 0;
    for (std::size_t at = 0; at < text.size(); at += TextPiece) {
        const std::string_view piece = text.substr(at, TextPiece);
        count += static_cast<long>(std::count(piece.begin(), piece.end(), '\n'));
        if (onPiece) onPiece();
    }
    return count;
}

/// A file's bytes as the CSV reader loads them: a line past MaxCsvLineBytes ends the load.
FileBytes csvFileBytes(const std::string& path) { return FileBytes::ofFile(path, MaxCsvLineBytes); }

std::string_view firstNonBlankLine(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        if (!trimBlanksAndControls(line).empty()) return line;
        pos = end + 1;
    }
    return {};
}

[[noreturn]] void unclosedQuote(const std::string& name, const CsvSyntaxError& e) {
    if (e.tooLong())
        throw ReadError(name, "the quoted field that starts on line " + std::to_string(e.line() + 1) +
                                  " of the file is longer than " + std::to_string(MaxCsvLineBytes >> 20) + " MB (" +
                                  std::to_string(MaxCsvLineBytes) + " bytes), the longest field a text data file may have");
    throw ReadError(name, formatInts("the quoted field that starts on line %d of the file is never closed", e.line() + 1));
}

/// The header of the text: its separator, its fields, and the splitter at the first data line.
struct Header {
    char separator;
    std::vector<std::string> names;
    CsvSplitter rest;
};

Header readHeader(const std::string& name, std::string_view text) {
    const char separator = detectCSVSeparator(firstNonBlankLine(text));
    CsvSplitter splitter(text, separator);
    std::vector<std::string> names;
    try {
        if (!splitter.next(names)) throw ReadError(name, "the file is empty: it has no line with variable names");
    } catch (const CsvSyntaxError& e) {
        unclosedQuote(name, e);
    }
    return {separator, std::move(names), splitter};
}

}  // namespace

char detectCSVSeparator(std::string_view headerLine) {
    if (headerLine.find(';') != std::string_view::npos) return ';';
    if (headerLine.find('\t') != std::string_view::npos) return '\t';
    return ',';
}

CsvSyntaxError::CsvSyntaxError(int line, bool tooLong)
    : std::runtime_error(tooLong ? "a quoted field is longer than the longest field taken"
                                 : "a quoted field is not closed before the end of the file"),
      line_(line),
      tooLong_(tooLong) {}

CsvSplitter::CsvSplitter(std::string_view text, char separator) : text_(text), sep_(separator) {}

void CsvSplitter::skipLineEnd() {
    if (pos_ >= text_.size()) return;
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
    ++line_;
}

void CsvSplitter::readField(std::string* field) {
    if (field) field->clear();
    while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '"') {
        const int openLine = line_;
        ++pos_;
        const std::size_t opened = pos_;
        for (;;) {
            const std::size_t q = text_.find('"', pos_);
            if (q == std::string_view::npos) throw CsvSyntaxError(openLine);
            // Its lines are each short enough, but a field may run over many of them.
            if (q - opened > MaxCsvLineBytes) throw CsvSyntaxError(openLine, true);
            for (std::size_t i = pos_; i < q; ++i) {
                // Line ends inside the quotes still count as text lines.
                if (text_[i] == '\n' || (text_[i] == '\r' && (i + 1 >= text_.size() || text_[i + 1] != '\n'))) ++line_;
            }
            if (field) field->append(text_.substr(pos_, q - pos_));
            pos_ = q + 1;
            if (pos_ < text_.size() && text_[pos_] == '"') {
                if (field) *field += '"';
                ++pos_;
                continue;
            }
            break;
        }
        // Anything between the closing quote and the separator belongs to the field.
        const std::size_t start = pos_;
        while (!atLineEnd() && text_[pos_] != sep_) ++pos_;
        std::string_view rest = text_.substr(start, pos_ - start);
        while (!rest.empty() && isBlank(rest.back())) rest.remove_suffix(1);
        if (field) field->append(rest);
        return;
    }
    const std::size_t start = pos_;
    while (!atLineEnd() && text_[pos_] != sep_) ++pos_;
    std::string_view value = text_.substr(start, pos_ - start);
    while (!value.empty() && isBlank(value.back())) value.remove_suffix(1);
    if (field) field->assign(value);
}

bool CsvSplitter::next(std::vector<std::string>& fields, const std::vector<bool>* kept) {
    // Skip empty and blank lines.
    for (;;) {
        std::size_t p = pos_;
        while (p < text_.size() && isBlank(text_[p])) ++p;
        if (p >= text_.size()) {
            pos_ = p;
            return false;
        }
        if (text_[p] != '\r' && text_[p] != '\n') break;
        pos_ = p;
        skipLineEnd();
    }
    recordLine_ = line_;
    std::size_t n = 0;
    for (;;) {
        if (n == fields.size()) fields.emplace_back();
        std::string& field = fields[n];
        if (kept && (n >= kept->size() || !(*kept)[n])) {
            field.clear();
            readField(nullptr);
        } else {
            readField(&field);
        }
        ++n;
        if (pos_ < text_.size() && text_[pos_] == sep_) {
            ++pos_;
            continue;
        }
        skipLineEnd();
        break;
    }
    fields.resize(n);
    return true;
}

namespace {

/// progress: lines looked at out of the file's lines (line ends), when given.
std::vector<FileVariable> readInitial(const std::string& name, std::string_view text, RunSettings& cs,
                                      const std::function<void(long, long)>& progress = {}, long lines = 0) {
    cs.spssSystemMissingVal = TextSystemMissing;
    Header h = readHeader(name, text);
    cs.separator = static_cast<char16_t>(h.separator);
    std::vector<FileVariable> vars;
    vars.reserve(h.names.size());
    for (const std::string& n : h.names)
        vars.emplace_back(std::string(trimBlanksAndControls(n)), "", false, 1, -99, -99, -99,
                          std::vector<std::pair<int, std::string>>{});
    // A text file declares no types: what its columns hold decides which of them can serve.
    // The look stops once every column has shown a number; a quote left open ends it without a
    // verdict (the data pass reports it), since the rest of the file was not seen.
    ColumnContents contents(vars.size());
    const bool decimalComma = h.separator != ',';
    std::vector<std::string> fields;
    // Only the cells of columns still without a number are copied out to be looked at.
    std::vector<bool> unsettled(vars.size(), true);
    // A column of words is looked at to the end of the file: on a large survey that takes
    // seconds, which the window shows.
    long looked = 0;
    try {
        while (!contents.settled() && h.rest.next(fields, &unsettled)) {
            if (progress && ++looked % 256 == 0) progress(h.rest.line(), std::max(lines, static_cast<long>(h.rest.line())));
            for (std::size_t i = 0; i < fields.size(); ++i) contents.seeText(i, fields[i], decimalComma);
            for (std::size_t i = 0; i < unsettled.size(); ++i) unsettled[i] = !contents.holdsNumber(i);
        }
        contents.markVariables(vars);
    } catch (const CsvSyntaxError&) {
    }
    return vars;
}

/// lines: the text's line ends when they were counted already, else -1.
void readData(const std::string& name, std::string_view text, CasePipeline& pipeline,
              const std::vector<FileVariable>& fileVariables, long lines = -1) {
    RunSettings& cs = pipeline.settings();
    cs.spssSystemMissingVal = TextSystemMissing;
    Header h = readHeader(name, text);
    CsvSplitter& splitter = h.rest;
    const int expected = static_cast<int>(h.names.size());
    if (expected != static_cast<int>(fileVariables.size()))
        throw ReadError(name, formatInts("the file now has %d variables, %d when it was opened; open it again", expected,
                                     static_cast<int>(fileVariables.size())));

    struct Mapped {
        int role;
        int index;
    };
    std::vector<Mapped> mapped;
    std::vector<bool> kept(static_cast<std::size_t>(expected), false);
    int highestIndex = -1;
    for (int role = 1; role <= NumVariableRoles; ++role) {
        if (!pipeline.isMapped(role)) continue;
        const int index = pipeline.variableIndex(role);
        if (index < 0 || index >= expected)
            throw ReadError(name, formatInts("variable role %d is mapped to variable %d, but the file has %d variables",
                                         role, index + 1, expected));
        mapped.push_back({role, index});
        kept[static_cast<std::size_t>(index)] = true;
        if (index > highestIndex) highestIndex = index;
    }

    // Decimal commas cannot be told from separators in comma files; in the others they are
    // what a European spreadsheet writes.
    const bool decimalComma = h.separator != ',';
    const int firstDataLine = splitter.nextLine();
    pipeline.setRecordPlaces(RecordPlace::TextLine);
    if (lines < 0) lines = countLineEnds(text);
    pipeline.reserveCases(std::max(0L, lines - firstDataLine));
    std::vector<std::string> fields;
    int cases = 0;
    try {
        while (splitter.next(fields, &kept)) {
            // Cases count from 1, as in the other readers; skipped blank lines keep their numbers.
            const int caseNr = splitter.line() - firstDataLine + 1;
            const int found = static_cast<int>(fields.size());
            if (found <= highestIndex)
                pipeline.addNote(formatInts("Line %d : %d fields found, %d expected; the missing fields are treated as missing values",
                                        caseNr, found, expected));
            for (const Mapped& m : mapped) {
                if (m.index < found) {
                    const std::string& field = fields[static_cast<std::size_t>(m.index)];
                    pipeline.storeCaseValue(m.role, parseNumber(field, decimalComma), field);
                } else {
                    pipeline.storeCaseValue(m.role, MissingNumber);
                }
            }
            // The line an editor shows the record on: the header is line 1.
            pipeline.finishCase(caseNr, splitter.line() + 1);
            ++cases;
        }
    } catch (const CsvSyntaxError& e) {
        unclosedQuote(name, e);
    }
    pipeline.diagnostics().cases = cases;
    pipeline.finishCases();

    const std::string factorName =
        pipeline.isMapped(15) ? fileVariables.at(static_cast<std::size_t>(pipeline.variableIndex(15))).varName : "";
    getSetCSVValueLabels(cs, pipeline, factorName);
}

}  // namespace

std::vector<FileVariable> readCSVInitial(const std::string& name, std::string bytes, RunSettings& cs) {
    return readInitial(name, textOf(name, FileBytes::held(std::move(bytes))).view(), cs);
}

void readCSVData(const std::string& name, std::string bytes, CasePipeline& pipeline,
                 const std::vector<FileVariable>& fileVariables) {
    readData(name, textOf(name, FileBytes::held(std::move(bytes))).view(), pipeline, fileVariables);
}

std::unique_ptr<SurveyReader> makeCsvReader(const std::string& path) {
    using TextCache = PassCache<FileText>;
    class FileReader : public SurveyReader {
    public:
        explicit FileReader(std::string path) : path_(std::move(path)) {}
        std::vector<FileVariable> readVariables(RunSettings& cs) override {
            std::optional<TextCache::Entry> entry = TextCache::stamp(path_);
            // Loading and checking report no total: the window only handles its events meanwhile.
            const auto onPiece = [this] { reportProgress(0, 0); };
            FileText text = textOf(path_, FileBytes::ofFile(path_, MaxCsvLineBytes, onPiece), onPiece);
            lines_ = countLineEnds(text.view(), onPiece);
            std::vector<FileVariable> vars = readInitial(
                path_, text.view(), cs, [this](long done, long total) { reportProgress(done, total); }, lines_);
            // Held until the data pass, which needs the whole text anyway, or until the open ends.
            if (entry) {
                entry->content = std::move(text);
                kept_.keep(std::move(*entry));
            }
            return vars;
        }
        void readCases(CasePipeline& pipeline, const std::vector<FileVariable>& fileVariables) override {
            if (std::optional<FileText> text = kept_.take(path_)) {
                readData(path_, text->view(), pipeline, fileVariables, lines_);
                return;
            }
            readData(path_, textOf(path_, csvFileBytes(path_)).view(), pipeline, fileVariables);
        }

    private:
        std::string path_;
        TextCache kept_;
        long lines_ = -1;
    };
    return std::make_unique<FileReader>(path);
}

}  // namespace kestrum::input
