// What a save writes (OutputSettings): the output kinds and sheets, the file format, the folder,
// the R script's choices, the extra columns of the indirect sheets and the user's note for the
// documentation sheet. The sheet writers and the save read it. No Qt, no I/O.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrum {

enum OutputFileKind : std::uint8_t { XlsxOutput, XlsOutput, CsvOutput, PdfOutput };
enum OutputFormat : std::uint8_t {
    NoSheets, PresentationSheets, DatabaseLayoutSheets, RawSheets, ChildrenEverBornSheets, OptimalSheets, DocumentationSheets, LagrangeRScript
};
enum StillbirthReport : std::uint8_t {
    NoStillbirthReport, StillbirthReportAll, StillbirthReportSummary, OnlyStillbirthReportAll, OnlyStillbirthReportSummary
};
enum LagrangeMatch : std::uint8_t { Match1q0, Match5q0 };
enum LagrangeWeight : std::uint8_t { NoWeight, PeriodWeight, VarianceWeight, SEWeight };

/// Set of output kinds, stored as one byte (bit i = member i).
struct PrintFormats {
    std::uint8_t bits = 0;
    bool has(OutputFormat f) const { return (bits >> f) & 1u; }
    void include(OutputFormat f) { bits = static_cast<std::uint8_t>(bits | (1u << f)); }
    void exclude(OutputFormat f) { bits = static_cast<std::uint8_t>(bits & ~(1u << f)); }
    bool empty() const { return bits == 0; }
    bool operator==(const PrintFormats&) const = default;
};
/// The stored byte of a set of output kinds (the --PrintTypes bit mask).
inline int outputFormatsMask(const PrintFormats& formats) { return formats.bits; }

/// What a save writes and where. Everything starts at zero; RunSettings::prepareControlSet and
/// the stored settings give the start values.
struct OutputSettings {
    std::string rFilename;
    std::string saveFolder;
    /// The files the last save wrote, in the order written.
    std::vector<std::string> filesWritten;
    std::string outputWorkbook;
    OutputFileKind defaultSaveType = XlsxOutput;
    bool multisheet = false;
    std::string note;
    PrintFormats printFormats;
    StillbirthReport reportSB = NoStillbirthReport;
    bool outputFivePlus = false;
    bool onlyOptToCME = false;
    LagrangeMatch lagrangeMatch = Match1q0;
    LagrangeWeight lagrangeWeight = NoWeight;
    bool exportAllFamilies = false;
    bool exportIMRIndirect = false;
    bool exportAverage = false;
    bool makeExcelGraphsInPresentation = false;
    bool invertPeriods = false;
};

}  // namespace kestrum
