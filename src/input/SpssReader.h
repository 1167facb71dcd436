// The reader of SPSS system files (.sav, and zlib-compressed .zsav) behind the SurveyReader
// interface, through ReadStat. The initial pass lists fileVariables (names, labels, value labels,
// missing-value definitions); the data pass gives the factor its value list and then feeds every
// case's mapped values to the case pipeline. A declared user-missing value is missing, like
// system-missing. Reads a path or bytes in memory; no Qt.
#pragma once

#include <cfloat>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SurveyReader.h"

namespace kestrum::input {

/// What the SPSS reader hands the case pipeline for a missing value, system-missing or declared
/// user-missing alike: SPSS's own system-missing value, the most negative finite double. The
/// pipeline turns it into the missing marker -99.
inline constexpr double spssSystemMissingVal = -DBL_MAX;

/// A system file to read: the file at `name`, or, when `bytes` is set, those bytes (then `name`
/// only names the file in messages).
struct SpssSource {
    std::string name;
    std::shared_ptr<const std::string> bytes;

    static SpssSource file(std::string path) { return {std::move(path), nullptr}; }
    static SpssSource memory(std::string name, std::string content) {
        return {std::move(name), std::make_shared<const std::string>(std::move(content))};
    }
};

/// Stops a pass with "Error reading SPSS file, error code = " and the code when the code is
/// above 0 (0 and below pass); detail, when given, follows after ": ". Throws ReadError naming
/// the file.
void checkSPSSError(const std::string& file, int code, const std::string& detail = {});

/// Initial pass: one FileVariable per variable in dictionary order. The label is cut to at
/// most 119 bytes, never inside a UTF-8 character. Numeric variables carry their value labels
/// (value truncated toward zero; one outside the 32-bit range throws ReadError) and their
/// missing-value definition: misVal1 the format (0 none, 1..3 discrete values, -2 a range,
/// -3 a range and one value), misVal2, misVal3, missFormat the values (a range's low and
/// high first), -99 where absent. Reads no case. Throws ReadError.
std::vector<FileVariable> readSPSSFileInitial(const SpssSource& source);

/// Reads every case in file order. onFileCases gets the file's case count (-1 when the file does
/// not record it) before the first case; then onCase gets the case number (from 1) and the
/// values of `variables` (dictionary indices, in the order given; an index may repeat). A
/// system-missing or declared user-missing value is spssSystemMissingVal; dates are the file's
/// raw numbers. A file whose case count is unknown is read to its end, and refused (code 50)
/// when that end falls inside a case (savDataCut); one that holds fewer cases than it counts
/// is refused with the same code. A requested string
/// variable or index outside the dictionary, a damaged file, or an exception from a callback
/// stops the read (the callback's exception is rethrown as it was). Returns the cases read.
long readSPSSCases(const SpssSource& source, const std::vector<int>& variables,
                   const std::function<void(long fileCases)>& onFileCases,
                   const std::function<void(int caseNr, const std::vector<double>& values)>& onCase);

/// The factor's value list from the value labels of the factor variable in fileVariables:
/// factor not mapped, maxValueLabels 0; else maxValueLabels the number of labels and, unless
/// that is 0, thisValueList one entry per label in label order. Throws ReadError when the
/// factor's index is not a variable of the file.
void getSetValueLabels(RunSettings& cset, const std::vector<FileVariable>& fileVariables);

/// Data pass into the pipeline: cases from the file (the number read when the file does not
/// record it), the factor's value list, then for every case the mapped roles in ascending order
/// and finishCase with the case number. Throws ReadError (or the pipeline's range error).
void readSPSSData(const SpssSource& source, CasePipeline& pipeline,
                  const std::vector<FileVariable>& fileVariables);

/// A SurveyReader over a system file held in memory; name appears in messages.
std::unique_ptr<SurveyReader> makeSpssReaderFromBytes(std::string name, std::string bytes);

}  // namespace kestrum::input
