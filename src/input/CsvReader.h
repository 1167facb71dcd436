// The CSV reader: survey data as delimited text with the variable names in the first line and
// one case per following line. readCSVInitial lists the names in fileVariables; readCSVData
// feeds every line through the case pipeline and then builds the factor's value list. Both read
// from bytes in memory, so the fuzz target and the file reader share one path. No Qt.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "InputText.h"
#include "SurveyReader.h"

namespace kestrum::input {

/// The separator of a header line: ";" when it holds one, else tab when it holds one, else ",".
char detectCSVSeparator(std::string_view headerLine);

/// The longest line, and the longest quoted field, the CSV reader takes: 4 MB. A survey's line
/// is a few hundred bytes; a longer one is a damaged file or no survey at all, and splitting it
/// would cost memory and time out of all proportion (a field is a string, and a line can hold
/// millions of them).
inline constexpr std::size_t MaxCsvLineBytes = std::size_t{4} << 20;

/// A quoted field that is still open at the end of the text, or (tooLong) that runs past
/// MaxCsvLineBytes. line is the text line (from 0) its opening quote stands on.
class CsvSyntaxError : public std::runtime_error {
public:
    explicit CsvSyntaxError(int line, bool tooLong = false);
    int line() const { return line_; }
    bool tooLong() const { return tooLong_; }

private:
    int line_;
    bool tooLong_;
};

/// Splits CSV text into records. A field in double quotes may hold the separator, line ends and
/// doubled quotes ("" for one); text after its closing quote is kept, as spreadsheet programs
/// do. Blanks (space, and tab unless tab separates) around unquoted fields are dropped and never
/// split a field. CR, LF and CR LF end lines; empty and blank lines are skipped.
class CsvSplitter {
public:
    /// Every field of a record.
    static constexpr std::size_t AllFields = static_cast<std::size_t>(-1);

    CsvSplitter(std::string_view text, char separator);
    /// Splits the text of a window read on as the records pass (TextWindow::advance): the views
    /// next gives into it last until the next call, as into a whole text. The window must
    /// outlive the splitter.
    CsvSplitter(TextWindow& window, char separator);

    /// The next record's fields; false at the end of the text. Throws CsvSyntaxError. With kept,
    /// only the fields it marks are copied out; the others are passed over and left empty.
    bool next(std::vector<std::string>& fields, const std::vector<bool>* kept = nullptr);
    /// The next record's first `wanted` fields, as views into the text (or into the splitter, for
    /// a quoted field that holds a doubled quote or text after its closing quote) that last until
    /// the next call; false at the end of the text. The fields after them are passed over
    /// unread, so fields.size() is the record's number of fields only when it is below wanted.
    /// Throws CsvSyntaxError for a quote left open in any field, passed over or not.
    bool next(std::vector<std::string_view>& fields, std::size_t wanted = AllFields);
    char separator() const { return sep_; }
    /// The text line (from 0) the record last returned by next starts on.
    int line() const { return recordLine_; }
    /// The text line the next record would start on (the line after the last record).
    int nextLine() const { return line_; }
    /// Where in the text the next record's reading starts: the splitter never looks at the text
    /// before it again. (For a window: where in its present view.)
    std::size_t position() const { return pos_; }

private:
    /// A record runs past the end of a window the text goes on after.
    struct PastTheWindow {};
    /// next for the records that lie in text_ whole.
    bool nextInText(std::vector<std::string_view>& fields, std::size_t wanted);
    /// Reads the window on, keeping its text from keep, which becomes position 0.
    void moveWindow(std::size_t keep);
    bool isBlank(char c) const { return c == ' ' || (c == '\t' && sep_ != '\t'); }
    bool atSeparator() const { return pos_ < text_.size() && text_[pos_] == sep_; }
    void skipLineEnd();
    /// Where the next CR or LF stands (the end of the text when none does), at or after pos_.
    std::size_t lineEnd() { return std::min(nextOf(nextCr_, '\r'), nextOf(nextLf_, '\n')); }
    /// The position of the next c at or after pos_; cached holds the last one found, since pos_
    /// only moves on and each byte is looked at once however long the lines.
    std::size_t nextOf(std::size_t& cached, char c);
    /// Reads the field that starts at pos_; slot names the splitter's copy it may need.
    std::string_view readField(std::size_t slot);
    /// Reads the quoted field whose quote is at pos_; with slot nullptr, passes over it.
    std::string_view readQuoted(std::string* slot);
    /// Passes over the fields from pos_ (the start of one) to the end of the record.
    void passOverRest();
    /// Splits the line from pos_ to end, which holds no quote, into up to wanted fields.
    void splitPlainLine(std::vector<std::string_view>& fields, std::size_t wanted, std::size_t end) const;

    static constexpr std::size_t Unsearched = static_cast<std::size_t>(-1);
    std::string_view text_;
    TextWindow* window_ = nullptr;
    // text_ is all of the text, or a window with the text's end in it.
    bool textEnds_ = true;
    char sep_;
    std::size_t pos_ = 0;
    std::size_t recordStart_ = 0;
    int line_ = 0;
    int recordLine_ = -1;
    std::size_t nextCr_ = Unsearched, nextLf_ = Unsearched, nextQuote_ = Unsearched;
    // Quoted fields that are not a plain piece of the text; a deque, so that growing it keeps
    // the views into the fields before.
    std::deque<std::string> copies_;
    std::vector<std::string_view> views_;
};

/// CSV initial pass over a file's bytes (name names it in errors): one variable per header
/// field, in order, with trimmed names; sets cs.spssSystemMissingVal to -999999999.0 and
/// cs.separator to the detected separator. Throws ReadError for a binary or empty file.
std::vector<FileVariable> readCSVInitial(const std::string& name, std::string bytes, RunSettings& cs);

/// CSV data pass: every data line is one case, numbered by its line among the data lines (the
/// first line after the header is 0; skipped empty lines keep their number). A line that lacks
/// a mapped field gives missing values for it and a note in messageList. Decimal commas are
/// accepted in ";" and tab files. Ends with getSetCSVValueLabels. Throws ReadError.
void readCSVData(const std::string& name, std::string bytes, CasePipeline& pipeline,
                 const std::vector<FileVariable>& fileVariables);

}  // namespace kestrum::input
