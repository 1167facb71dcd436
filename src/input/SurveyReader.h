// One interface for the three readers of survey files (CSV text, Excel workbooks, SPSS system
// files): an initial pass that lists the file's variables, and a data pass that feeds every case
// through the case pipeline, which never asks the format. readDataFile runs a whole read into
// the run state, or leaves no partial data behind when the file cannot be read. An open goes
// through SurveyFile, whose reader serves both passes, so that the file is read from disk once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CasePipeline.h"
#include "core/RunState.h"

namespace kestrum::input {

/// How far a pass has got: done out of total (lines, rows or cases), total 0 while it is not
/// known. Called every few hundred cases, so that the window can show it and handle its events.
using ReadProgress = std::function<void(long done, long total)>;

/// Thrown by a data pass that finds part way that the file must be read another way (a text
/// read in one pass that turns out not to be UTF-8, say): what it fed the pipeline is dropped,
/// and the pass starts again on a fresh one. A reader throws it once a read at most.
struct ReadAgain {};

class SurveyReader {
public:
    virtual ~SurveyReader() = default;

    /// Where the initial pass reports its progress; nothing by default.
    void setProgress(ReadProgress progress) { progress_ = std::move(progress); }

    /// The names the roles of the data pass will be mapped to (as matchNamesToTranslation
    /// matches them), when they are known before the initial pass, as in a run from the command
    /// line: what a reader keeps for the data pass may then leave out the other variables.
    void setRoleNames(const RoleVariableNames& names) { roleNames_ = names; }

    /// Initial pass: the file's variables in file order, and the file's missing value in
    /// cs.spssSystemMissingVal. Throws ReadError naming the file and the reason.
    virtual std::vector<FileVariable> readVariables(RunSettings& cs) = 0;

    /// Data pass: for every case in file order, storeCaseValue for each mapped role in
    /// ascending order, then finishCase with the reader's case number and the record's place in
    /// the file (setRecordPlaces says which kind); sets the diagnostics' cases and the factor's
    /// value list. fileVariables is what the initial pass gave. Throws
    /// ReadError; a malformed line or cell is a case problem, never a crash. May throw ReadAgain.
    virtual void readCases(CasePipeline& pipeline, const std::vector<FileVariable>& fileVariables) = 0;

    /// After a data pass that completed what the initial pass left open (a text file or a
    /// workbook whose initial pass, with the roles known, read only the names): the variables as
    /// an initial pass over every row gives them. None for every other read.
    virtual std::optional<std::vector<FileVariable>> completedVariables() { return std::nullopt; }

protected:
    void reportProgress(long done, long total) const {
        if (progress_) progress_(done, total);
    }
    const std::optional<RoleVariableNames>& roleNames() const { return roleNames_; }

private:
    ReadProgress progress_;
    std::optional<RoleVariableNames> roleNames_;
};

/// What the cases of a text file or a workbook hold in each column, as an initial pass that
/// looks at every case sees them: whether a cell holds a number, and whether one holds text
/// that is none. The "Define data" dialog prefers a column of codes to one of words with it.
class ColumnContents {
public:
    /// columns: how many the file has (a cell beyond them is seen all the same).
    explicit ColumnContents(std::size_t columns) : columns_(columns) {}
    /// A cell of text, a number when it spells one.
    void seeText(std::size_t column, std::string_view text, bool acceptDecimalComma);
    /// A cell of text already read as a number or not.
    void seeParsedText(std::size_t column, std::string_view text, bool isNumber);
    void seeNumber(std::size_t column) {
        // Inline: a sheet's initial pass sees every cell.
        if (column < number_.size() && number_[column]) return;
        markNumber(column);
    }
    /// True once every column holds a number: no later cell changes what the pass finds.
    bool settled() const { return numbered_ >= columns_; }
    /// True once the column has shown a number: none of its later cells changes what it holds.
    bool holdsNumber(std::size_t column) const { return column < number_.size() && number_[column]; }
    /// True once the column has shown words (and no number yet).
    bool holdsText(std::size_t column) const { return column < text_.size() && text_[column]; }
    /// A variable whose column holds no number can be used by no case (holdsNumbers false);
    /// with text in it, it is a string variable, as SPSS would have declared it.
    void markVariables(std::vector<FileVariable>& variables) const;
    /// What other contents, of other cells of the same columns, hold as well.
    void include(const ColumnContents& other);

private:
    void grow(std::size_t column);
    void markNumber(std::size_t column);
    std::size_t columns_;
    std::vector<char> number_, text_;
    std::size_t numbered_ = 0;
};

/// The reader for a file of the given kind (AnyInput reads as CSV text).
std::unique_ptr<SurveyReader> makeReader(const std::string& path, InputFileKind kind);

// One factory per format, each in its reader's unit.
std::unique_ptr<SurveyReader> makeCsvReader(const std::string& path);
std::unique_ptr<SurveyReader> makeExcelReader(const std::string& path);
std::unique_ptr<SurveyReader> makeSpssReader(const std::string& path);

/// The kind of reader a file needs: by its first bytes (SPSS system file, zip or OLE2 workbook),
/// else by its extension (any other extension reads as CSV text).
InputFileKind fileKindOf(const std::string& path, InputFileKind byExtension);

/// A file in the course of an open, from its initial pass to its data pass. The reader that
/// listed the variables reads the cases from what it loaded then, unless the file changed in
/// between (while the "Define data" dialog was open, say); the file's kind is decided once.
class SurveyFile {
public:
    /// Initial pass of the file named by settings.currentfileName into fileVariables, with its
    /// progress in lines or rows. roleNames: the names the roles will be mapped to, when known
    /// now (SurveyReader::setRoleNames); the data pass must then map no other variable. Throws
    /// ReadError; fileVariables is then empty.
    explicit SurveyFile(RunState& state, ReadProgress progress = {}, const RoleVariableNames* roleNames = nullptr);
    /// Data pass with the roles of settings.varTranslation, as readDataFile does it, with its
    /// progress in cases.
    void readCases(RunState& state, ReadProgress progress = {});

private:
    std::string path_;
    InputFileKind kind_;
    std::unique_ptr<SurveyReader> reader_;
};

/// Initial pass of the file named by settings.currentfileName into fileVariables.
/// Throws ReadError; fileVariables is then empty.
void readFileVariables(RunState& state);

/// Data pass of the current file with the roles of settings.varTranslation, into the
/// run state's settings, diagnostics, records, messages and clusters. When the file cannot be
/// read the records, diagnostics and clusters are cleared and ReadError is thrown.
void readDataFile(RunState& state);

}  // namespace kestrum::input
