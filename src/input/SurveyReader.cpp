/*
 * Picks a reader by the file's content and runs the two passes of a survey read. The initial pass
 * fills the run state's list of variables. The data pass feeds the cases to a pipeline that is
 * committed to the run state once the reader has finished. SurveyFile keeps its reader between the
 * passes, while readDataFile makes a new one, and both go through readCasesOf. ColumnContents
 * gathers what each column held and turns it into flags on the variables.
 */
#include "SurveyReader.h"

#include <cstring>
#include <exception>
#include <fstream>

#include "core/Text.h"
#include "InputText.h"

namespace kestrum::input {

std::unique_ptr<SurveyReader> makeReader(const std::string& path, InputFileKind kind) {
    switch (kind) {
        case SpssInput: return makeSpssReader(path);
        case ExcelInput: return makeExcelReader(path);
        default: return makeCsvReader(path);
    }
}

InputFileKind fileKindOf(const std::string& path, InputFileKind byExtension) {
    char head[4] = {};
    if (!isRegularFile(path)) return byExtension == AnyInput ? CsvInput : byExtension;
    std::ifstream in(path, std::ios::binary);
    // A file of fewer than four bytes keeps the kind of its extension; AnyInput may come back
    // here, and makeReader's default reads it as CSV.
    if (!in.read(head, sizeof head)) return byExtension;
    // What the file holds decides, so a workbook saved with a ".csv" name still reads.
    if (std::memcmp(head, "$FL2", 4) == 0 || std::memcmp(head, "$FL3", 4) == 0) return SpssInput;
    if (std::memcmp(head, "PK\x03\x04", 4) == 0 || std::memcmp(head, "\xD0\xCF\x11\xE0", 4) == 0) return ExcelInput;
    return byExtension == AnyInput ? CsvInput : byExtension;
}

namespace {

/// The data pass of reader (of the given kind) over the current file; see readDataFile.
void readCasesOf(RunState& state, SurveyReader* reader, InputFileKind kind, const ReadProgress& progress) {
    const std::string path = state.settings.currentfileName;
    try {
        refuseUnlessRegularFile(path);
        const RoleColumns& roles = state.settings.varTranslation;
        if (roles[roleBirthDate] == NotMapped && roles[roleAgeOfWoman] == NotMapped &&
            roles[roleTimeSinceFirstBirth] == NotMapped)
            throw ReadError(path, "no variable is given for the date of birth, the age of woman or the time since first "
                                  "birth, so the kind of analysis is not known");
        std::unique_ptr<SurveyReader> fresh;
        // Without a kept reader the kind passed in means nothing, so it is decided here together
        // with the reader, which fresh owns until the pass ends.
        if (!reader) {
            kind = fileKindOf(path, state.settings.filetypeRead());
            fresh = makeReader(path, kind);
            reader = fresh.get();
        }
        // A pass read again starts its count again: what the window shows stays where the pass
        // before got to until the count passes it, so that it only goes forward.
        long furthestDone = 0, furthestTotal = 0;
        const ReadProgress onward = [&](long done, long total) {
            if (!progress) return;
            // If the first pass got to 600 of 1000, a second pass at 300 of 1000 reports (0, 0),
            // total unknown, so the callback still runs; at 800 the real figures resume.
            if (total > 0 && total == furthestTotal && done <= furthestDone) return progress(0, 0);
            if (total > 0) furthestDone = done, furthestTotal = total;
            progress(done, total);
        };
        for (bool first = true;; first = false) {
            // Made anew for each attempt, so the cases fed before a ReadAgain go with the old
            // pipeline.
            CasePipeline pipeline(state, kind == SpssInput);
            pipeline.setProgress(onward);
            try {
                reader->readCases(pipeline, state.fileVariables);
            } catch (const ReadAgain&) {
                // The loop step clears first, so a second ReadAgain becomes a ReadError, which the
                // outer handler below also cleans up after.
                if (first) continue;
                throw ReadError(path, "the file could not be read the second time either");
            }
            if (std::optional<std::vector<FileVariable>> completed = reader->completedVariables())
                state.fileVariables = std::move(*completed);
            pipeline.commit(state);
            break;
        }
    } catch (const ReadError& e) {
        // A ReadError already names the file, so its text is kept as it is; the handler below adds
        // the path for other exceptions.
        discardFailedRead(state, e.what());
        throw;
    } catch (const std::exception& e) {
        discardFailedRead(state, path + ": " + e.what());
        throw ReadError(path, e.what());
    }
}

}  // namespace

SurveyFile::SurveyFile(RunState& state, ReadProgress progress, const RoleVariableNames* roleNames)
    : path_(state.settings.currentfileName), kind_(CsvInput) {
    state.fileVariables.clear();
    try {
        refuseUnlessRegularFile(path_);
        kind_ = fileKindOf(path_, state.settings.filetypeRead());
        reader_ = makeReader(path_, kind_);
        reader_->setProgress(std::move(progress));
        if (roleNames != nullptr) reader_->setRoleNames(*roleNames);
        state.fileVariables = reader_->readVariables(state.settings);
        // The callback serves the initial pass only; the data pass reports through the pipeline.
        reader_->setProgress({});
    } catch (const ReadError&) {
        state.fileVariables.clear();
        throw;
    } catch (const std::exception& e) {
        state.fileVariables.clear();
        throw ReadError(path_, e.what());
    }
}

void SurveyFile::readCases(RunState& state, ReadProgress progress) {
    // Another file named since is read afresh: what was kept belongs to this one.
    const bool same = state.settings.currentfileName == path_;
    readCasesOf(state, same ? reader_.get() : nullptr, kind_, progress);
}

void readFileVariables(RunState& state) { SurveyFile file(state); }

// CsvInput is only a filler here: with no reader given, readCasesOf works out the kind itself.
void readDataFile(RunState& state) { readCasesOf(state, nullptr, CsvInput, {}); }

// Both vectors grow together, so a column has an entry in both or in neither.
void ColumnContents::grow(std::size_t column) {
    if (column < number_.size()) return;
    number_.resize(column + 1);
    text_.resize(column + 1);
}

void ColumnContents::seeText(std::size_t column, std::string_view text, bool acceptDecimalComma) {
    grow(column);
    // Once a column has shown a number, the cost of parsing its later cells is saved.
    if (number_[column]) return;
    seeParsedText(column, text, tryParseNumber(text, acceptDecimalComma).has_value());
}

void ColumnContents::seeParsedText(std::size_t column, std::string_view text, bool isNumber) {
    grow(column);
    if (number_[column]) return;
    if (isNumber)
        seeNumber(column);
    else if (!trimBlanksAndControls(text).empty())
        text_[column] = 1;
}

void ColumnContents::markNumber(std::size_t column) {
    grow(column);
    if (number_[column]) return;
    number_[column] = 1;
    // Columns past the declared count are left out, or settled() would come true too early: with 3
    // columns and numbers in 0, 1 and 5, numbered_ is 2.
    if (column < columns_) ++numbered_;
}

void ColumnContents::include(const ColumnContents& other) {
    for (std::size_t column = 0; column < other.number_.size(); ++column) {
        if (other.number_[column]) {
            markNumber(column);
        } else if (other.text_[column]) {
            grow(column);
            if (!number_[column]) text_[column] = 1;
        }
    }
}

// Variables and columns are paired by position. A number outweighs any text in the column; a
// column with neither loses holdsNumbers but keeps isString as it was.
void ColumnContents::markVariables(std::vector<FileVariable>& variables) const {
    for (std::size_t i = 0; i < variables.size(); ++i) {
        if (i < number_.size() && number_[i]) continue;
        variables[i].holdsNumbers = false;
        if (i < text_.size() && text_[i]) variables[i].isString = true;
    }
}

}  // namespace kestrum::input
