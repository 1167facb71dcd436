// Placeholder until the reader is written.
#include "SurveyReader.h"

namespace kestrum::input {

std::unique_ptr<SurveyReader> MakeExcelReader(const std::string& path) {
    throw ReadError(path, "this kind of file cannot be read yet");
}

}  // namespace kestrum::input
