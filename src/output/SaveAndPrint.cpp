/*
 * Builds the names of output files and sheets, fills the parts of a workbook that are common to
 * several outputs, and generates an R script that fits and plots a mortality model. OutputFileName
 * joins the folder from OutputFolder, the survey label, the name from OutputSheetName and the
 * factor. The sheet writers act on book.lastSheet(), so the caller must add the target sheet first
 * and add no other until it is filled. For the script, LagrangeRScriptLines turns the period
 * results into lines, and WriteLagrangeRScript joins them and hands the text to StagedFiles.
 */
#include "SaveAndPrint.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>

#include "TextCodec.h"
#include "core/commonStuff.h"

namespace kestrum::output::SaveAndPrint {

namespace {

// Strips spaces and tabs only. Once the first search has found a character, the second must find
// one too, so the length cannot underflow; a blank text returns early.
std::string trimmed(const std::string& s) {
    const std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::string upper(std::string s) {
    // The unsigned char parameter matters: std::toupper is undefined for a negative value, which a
    // byte above 127 can be where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

/// A number in the C locale whatever the user's locale; a marker or a non-finite value is R's NA.
std::string fixed(double v, int decimals) {
    if (!std::isfinite(v) || isMarker(v)) return "NA";
    char buf[64];
    // to_chars reports an error instead of overrunning the buffer, so a number too long for 64
    // characters also ends as "NA". With 4 decimals 0.04567 becomes "0.0457".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return "NA";
    return std::string(buf, end);
}

/// Longest part a label from the data adds to a file name, in bytes. Two such parts (survey
/// label, factor), the sheet name, the analysis tags, the extension, and what a save adds (a
/// CSV file's sheet name, the " SB" of the still-birth workbook) stay within the 255 bytes of a
/// file name that every common file system takes.
constexpr std::size_t kMaxLabelPart = 80;

/// A part of a file name cut to kMaxLabelPart bytes at a character boundary.
std::string labelPart(std::string part) {
    if (part.size() <= kMaxLabelPart) return part;
    // part[end] is the first byte to be dropped. If it is a UTF-8 continuation byte, the cut would
    // split a character, so end moves back to that character's lead byte. For a two-byte character
    // at bytes 79 and 80, end goes from 80 to 79 and the whole character is left out. The size
    // check above ensures that part[80] exists.
    std::size_t end = kMaxLabelPart;
    while (end > 0 && (static_cast<unsigned char>(part[end]) & 0xC0) == 0x80) --end;
    part.resize(end);
    return part;
}

}  // namespace

// Joins a base name for Kind, a tag for the calculation and a tag for the analysis. GivenName
// replaces the base for Kind 1 only. A Kind without a case keeps an empty base and yields the tags
// alone.
std::string OutputSheetName(int Kind, const std::string& GivenName, const controlset& cs) {
    std::string name;
    switch (Kind) {
        case 1: name = GivenName.empty() ? "Presentation" : GivenName; break;
        case 2: name = "CME"; break;
        case 3: name = "Raw"; break;
        // Returns at once, so this name carries no calculation or analysis tag.
        case 4: return "CEBCS_Table";
        case 5: name = "Optimal"; break;
        case 7: name = "Lagrange5q0"; break;
        default: break;
    }
    switch (cs.CalculationType) {
        case SimpleCalculation: name += "_Simple"; break;
        case RatioCalculation: name += "_Ratio"; break;
        case WealthCalculation: name += "_Inequity"; break;
    }
    switch (cs.AnalysisToDo) {
        // The full birth history tags have no leading underscore, unlike the other two. Kind 1
        // with a simple calculation and LastYearDHS set gives "Presentation_SimpleFBH_TSS".
        case FBH: name += cs.LastYearDHS ? "FBH_TSS" : "FBH_CY"; break;
        case AOW: name += "_S_AOW"; break;
        case TSFB: name += "_S_TSFB"; break;
    }
    return name;
}

std::string OutputFolder(const controlset& cs) {
    namespace fs = std::filesystem;
    // Between opens the data file's name has moved to repfilename.
    const std::string& data = cs.currentfileName.empty() ? cs.repfilename : cs.currentfileName;
    // A chosen save folder wins; otherwise output goes beside the data file. The parent path is
    // empty when the data file has no directory in its name, and the current directory then takes
    // its place.
    const fs::path chosen = !cs.SaveFolder.empty() ? fs::path(cs.SaveFolder) : fs::path(data).parent_path();
    std::error_code ec;
    fs::path folder = chosen.empty() ? fs::current_path(ec) : fs::absolute(chosen, ec);
    // The error_code overloads do not throw for a file system error; on failure the path is used
    // as it was chosen, possibly relative or empty.
    if (ec) folder = chosen;
    std::string name = folder.lexically_normal().string();
    // Callers append a file name directly, so the result ends in a separator. An empty name stays
    // empty, because adding a slash would turn it into the root directory.
    if (!name.empty() && name.back() != '/' && name.back() != '\\') name += '/';
    return name;
}

std::string OutputFileName(const std::string& GivenName, const controlset& cs, bool Multiple, int Kind,
                           const std::string& Extension) {
    std::string factor;
    // The variable's label joins its name only when the name has at most 6 bytes and differs from
    // the label without regard to case. V025 with the label Residence takes both parts, while a
    // name of 7 bytes stands alone.
    if (cs.sSubGroupVarName.empty())
        factor = "NoFactor";
    else if (upper(cs.sSubGroupVarName) == upper(cs.sSubGroupVarLabel) || cs.sSubGroupVarName.size() > 6)
        factor = labelPart(text::safeFileNamePart(cs.sSubGroupVarName));
    else
        factor = labelPart(text::safeFileNamePart(cs.sSubGroupVarName) + text::safeFileNamePart(cs.sSubGroupVarLabel));
    // A name from the caller is returned unchanged, without a folder, tags or an extension being
    // added.
    if (!GivenName.empty()) return GivenName;

    std::string name = OutputFolder(cs);
    name += labelPart(text::safeFileNamePart(trimmed(cs.currentSurveyLabel)));
    // Nothing is put between the survey label and the sheet name. For a full birth history with
    // Kind 1, a simple calculation, the DHS method, LastYearDHS and no factor, the pieces after
    // the label are "Presentation_SimpleFBH_TSS FBH DHS YBS NoFactor", then a dot and Extension,
    // which is therefore passed without its own dot.
    name += Multiple ? "_Multiple" : OutputSheetName(Kind, "", cs);
    switch (cs.AnalysisToDo) {
        case FBH:
            if (cs.DirectEstimationType == etDHS) name += " FBH DHS";
            if (cs.DirectEstimationType == etTfDE) name += " FBH TfDE";
            name += cs.LastYearDHS ? " YBS" : " CY";
            break;
        case AOW: name += " AOW"; break;
        case TSFB: name += " TSFB"; break;
    }
    return name + " " + factor + "." + Extension;
}

// Rows and columns are counted from 0 and both corners are part of the block. The parameters give
// the column first, whereas the range takes the row first.
void FormatEstimateColumns(Workbook& book, int Col1, int Row1, int Col2, int Row2) {
    Sheet& s = book.lastSheet();
    CellFormat block;
    block.numberFormat = "#0.0";
    block.hAlign = HAlign::Center;
    s.applyFormat({Row1, Col1, Row2, Col2}, block);
    // The column to the left of the estimates is aligned right and given a fixed width. A block
    // that begins in column 0 has no such column, and Col1 - 1 would be negative.
    if (Col1 >= 1) {
        CellFormat left;
        left.hAlign = HAlign::Right;
        s.applyFormat({Row1, Col1 - 1, Row2, Col1 - 1}, left);
        s.setColumnWidth(Col1 - 1, 10);
    }
}

// The arguments change places here: this function takes columns first, the sheet's own method
// takes rows first.
void FreezePanes(Workbook& book, int columns, int rows) { book.lastSheet().freezePanes(rows, columns); }

// The label goes into the given column and the value into the next one, although value comes
// before label in the parameter list. Swapped arguments would compile, since both are strings.
void WriteLabelText(Workbook& book, int column, int row, const std::string& value, const std::string& label) {
    Sheet& s = book.lastSheet();
    s.setText(row, column, label);
    s.setText(row, column + 1, value);
}

void WriteLabelInteger(Workbook& book, int column, int row, long long value, const std::string& label) {
    Sheet& s = book.lastSheet();
    s.setText(row, column, label);
    s.setInteger(row, column + 1, value);
}

// Writes the 14 headings that match the columns of WriteRawRowStart, so the two must change
// together. It returns 13, the last column used, and a caller that increments before writing goes
// on at column 14.
int WriteRawHeaderStart(Workbook& book) {
    static const char* const headers[14] = {"Label",   "Country",  "ISO",          "Year",      "Survey type",
                                            "TypeEstimate", "Interval", "Cases", "Clusters", "Cases per cluster",
                                            "NumDeaths", "SurveyDate", "Lifetable", "Group"};
    FreezePanes(book, 3, 1);
    Sheet& s = book.lastSheet();
    for (int c = 0; c < 14; ++c) s.setText(0, c, headers[c]);
    return 13;
}

const std::string& FamilyName(int family) {
    static const std::string names[9] = {"UN Latin American", "UN Chile",  "UN South Asian", "UN Far East", "UN General",
                                         "C-D North",         "C-D South", "C-D East",       "C-D West"};
    // A family outside 0 to 8 is pulled to the nearest end, so -1 gives the first name and 12 the
    // last. The names are static, so the returned reference stays valid after the call.
    return names[static_cast<std::size_t>(std::clamp(family, 0, 8))];
}

void WriteRawRowStart(Workbook& book, int row, int& column, const controlset& cs, const DataDiag& dg, int family,
                      int group) {
    Sheet& s = book.lastSheet();
    // Starting at -1 lets each step increment before it writes. Steps that write nothing still
    // increment, which keeps the later cells under their headings. On return column is 13, the
    // same position WriteRawHeaderStart returns.
    column = -1;
    s.setText(row, ++column, cs.currentSurveyLabel);
    s.setText(row, ++column, cs.CurrentCountry);
    s.setText(row, ++column, cs.CurCountryCode);
    ++column;  // the period's reference year, the caller's
    s.setText(row, ++column, cs.SurveyType);
    s.setText(row, ++column, cs.AnalysisToDo == FBH ? "Direct" : cs.AnalysisToDo == AOW ? "Summary AoW" : "Summary TSFB");
    ++column;  // the period length, the caller's
    s.setNumber(row, ++column, dg.Cases);
    s.setNumber(row, ++column, dg.iNUmClusters);
    ++column;
    // The cell stays empty when there are no clusters, which avoids a division by zero. The cast
    // keeps the fraction: 100 cases in 8 clusters give 12.5, not 12.
    if (dg.iNUmClusters > 0) s.setNumber(row, column, static_cast<double>(dg.Cases) / dg.iNUmClusters);
    s.setNumber(row, ++column, dg.iNumDeaths);
    s.setNumber(row, ++column, dg.DecimalYearTimeofSurvey);
    ++column;
    // Life table and age group belong to summary birth histories; for a full birth history both
    // cells stay empty, but their columns are still counted.
    if (cs.AnalysisToDo != FBH) s.setText(row, column, FamilyName(family));
    ++column;
    if (cs.AnalysisToDo != FBH) s.setText(row, column, commonStuff::AgeGroupLabel(group, cs.CEBSIsAge ? 1 : 2));
}

// Uses its own English names for days and months, so the text does not change with the locale.
// localtime_r fills a local struct, not the shared buffer of localtime.
std::string LongDateToday() {
    static const char* const days[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const char* const months[12] = {"January", "February", "March",     "April",   "May",      "June",
                                           "July",    "August",   "September", "October", "November", "December"};
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return std::string(days[t.tm_wday]) + ", " + months[t.tm_mon] + " " + std::to_string(t.tm_mday) + ", " +
           std::to_string(t.tm_year + 1900);
}

// Fills the last sheet from top to bottom, naming it on the way. The date arrives as text from the
// caller, so the sheet's content does not depend on the clock here.
void WriteDocumentation(Workbook& book, const controlset& cs, const DataDiag& dg, const std::string& today) {
    static const char* const roleNames[NumVariableRoles] = {
        "Weight",       "Stratum",      "Cluster",    "Interview date", "Date of birth",
        "Alive",        "Age at death", "Current age", "Age of woman",  "Time since first birth",
        "Dead boys",    "Dead girls",   "Boys born",  "Girls born",     "Factor"};
    Sheet& s = book.lastSheet();
    s.setName("Documentation");
    s.setColumnWidth(0, 45);
    s.setText(0, 0, "Documentation for " + cs.currentSurveyLabel);
    // The helpers below increment row before they write. Row therefore holds the last row used,
    // and starting at 1 leaves an empty row between the title in row 0 and the first entry in row
    // 2.
    int row = 1;
    auto line = [&](const std::string& label, const std::string& value) { WriteLabelText(book, 0, ++row, value, label); };
    auto count = [&](const std::string& label, long long value) { WriteLabelInteger(book, 0, ++row, value, label); };
    auto text = [&](const std::string& t, int column = 0) { s.setText(++row, column, t); };
    auto blank = [&] { ++row; };

    line("Date of analysis", today);
    line("Filename", cs.repfilename);
    line("Survey type", cs.SurveyType);
    line("Start date of Survey", commonStuff::CMCToText(dg.FirstSurveyDate));
    line("End date of Survey", commonStuff::CMCToText(dg.LastSurveyDate));
    line("Note", cs.Note);
    if (cs.PrintFormats.has(prLagrange5q0) && cs.AnalysisToDo == FBH && !cs.RFilename.empty())
        line("R source file", cs.RFilename);
    line("Type of analysis", cs.AnalysisTypeString());
    if (cs.AnalysisToDo == FBH) {
        line("Method of calculation of direct estimates", cs.EstimationTypeString());
        line("Type of time reference", cs.PeriodTypeString());
    } else {
        line("Default family: ", FamilyName(cs.DefaultFamily));
        line("Life table", cs.LifeTableTypeString());
        if (cs.CEBSISGenderLess != tBoth) text("Summary birth history analysis without gender in data", 1);
    }
    line("Method of variance calculation", cs.VarianceTypeString());
    count("Strata", dg.iNumStrata);
    count("Clusters", dg.iNUmClusters);
    count("Cases", dg.iNumCases);
    blank();
    if (cs.bIsDHSextra) {
        text("The file has day level data for early child deaths");
        // The choice between 28 days and 1 month is described only for the cohort approach, where
        // bNeonatalSpan applies.
        if (cs.NeonatalType == neoDHS) {
            text("Estimation of neonatal rates is consistent with DHS estimate of the neonatal mortality rate");
        } else {
            text("Estimation of neonatal rates follows cohort approach");
            text(cs.bNeonatalSpan ? "Neonatal mortality rate consistent with DHS operational definition (< 1 month)"
                                  : "Neonatal mortality consistent with WHO definition (<28 days)");
        }
    }
    if (cs.bIsManualXNew) text("The file has data in the style of \"Tools for demographic estimation\"");
    if (cs.bIsDHSextra || cs.bIsManualXNew) blank();
    if (dg.bHasPregnancy) {
        text("File has stillbirth data");
        count("Stillbirth", dg.NumStillBirths);
        count("Miscarriage", dg.NumMiscarriages);
        count("Termination", dg.NumAbortions);
    }
    if (cs.bIsDHSextra || cs.bIsManualXNew || dg.bHasPregnancy) blank();
    if (!cs.sSubGroupVarName.empty()) {
        line("Factor", cs.sSubGroupVarName + " " + cs.sSubGroupVarLabel);
        // Takes the smaller of the two counts, so the loop cannot run past the end of the value
        // list when MaxValueLabels is larger.
        const int n = std::min<int>(cs.MaxValueLabels, static_cast<int>(cs.ThisValueList.size()));
        for (int i = 0; i < n; ++i) {
            const rValueList& v = cs.ThisValueList[static_cast<std::size_t>(i)];
            text(std::to_string(v.Value) + " " + v.ValueLabel, 1);
        }
    } else {
        text(cs.bDecimalWealth ? "Decimal inequity variable supplied" : "No factor variable supplied");
    }
    blank();
    if (dg.ErrorsFound > 0) {
        text("Errors that lead to unusable records");
        // k indexes both the counters and roleNames, so both rely on the same role order. Roles
        // with a count of zero are skipped to keep the list short.
        for (int k = 0; k < NumVariableRoles; ++k)
            if (dg.NumErrorsFound[static_cast<std::size_t>(k)] > 0)
                count(roleNames[k], dg.NumErrorsFound[static_cast<std::size_t>(k)]);
    }
    blank();
    if (dg.Missing > 0) {
        text("Missing values that lead to deletion of records for some parts of the calculations");
        for (int k = 0; k < NumVariableRoles; ++k)
            if (dg.NumMisssingsFound[static_cast<std::size_t>(k)] > 0)
                count(roleNames[k], dg.NumMisssingsFound[static_cast<std::size_t>(k)]);
    }
}

namespace {

/// Four or more hexadecimal digits of a code point.
std::string hexCode(char32_t c, int digits) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    // Takes four bits at a time from the highest digit down, which keeps leading zeros: 0xE9 with
    // 4 digits gives "00E9". Digits above the given width would be lost, so the callers ask for 6
    // once a value exceeds 0xFFFF.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
    return out;
}

/// A code point R can hold in a string: a surrogate half or a value past Unicode (possible
/// only from a broken label) becomes the replacement character.
char32_t representable(char32_t c) { return (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF ? 0xFFFD : c; }

/// A text inside an R string literal, in ASCII alone: every other character is an escape R
/// reads the same way in any locale, so the file's encoding cannot change a label.
std::string rString(const std::string& s) {
    std::string out;
    for (char32_t c : text::decodeUtf8(s)) {
        c = representable(c);
        // A bare quote would end the R literal early and a bare backslash would start an escape,
        // so both get a backslash in front.
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            out += ' ';  // a line break would end the string; R has no escape for NUL
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += c <= 0xFFFF ? "\\u" + hexCode(c, 4) : "\\U{" + hexCode(c, 6) + "}";
        }
    }
    return out;
}

/// A text on an R comment line, in ASCII alone: R reads a comment in the locale's encoding
/// too, and a byte it cannot map stops the parse. Dashes of period labels become "-"; other
/// characters are named as R names them ("<U+00E9>").
std::string rComment(const std::string& s) {
    std::string out;
    for (char32_t c : text::decodeUtf8(s)) {
        c = representable(c);
        if (c < 0x20 || c == 0x7F)
            out += ' ';  // a line break would end the comment
        else if (c < 0x80)
            out += static_cast<char>(c);
        else if ((c >= 0x2010 && c <= 0x2015) || c == 0x2212)
            out += '-';
        else
            out += "<U+" + hexCode(c, c <= 0xFFFF ? 4 : 6) + ">";
    }
    return out;
}

/// Lower case whatever the locale: a single-byte locale's tolower would change the bytes of
/// a UTF-8 label.
std::string lower(const std::string& s) { return text::encodeUtf8(text::foldCase(text::decodeUtf8(s))); }

// Appends the fixed opening of the script. Its order counts: the package check precedes library(),
// and allResults and collectResults are defined before the blocks for the single periods use them.
void rScriptHeader(std::vector<std::string>& l) {
    l.push_back("# This file contains code needed to use output from Kestrum with the life table method described in");
    l.push_back("#  Guillot M, Romero Prieto J, Verhulst A, Gerland P.");
    l.push_back("#  Modeling age patterns of under-5 mortality: results from a log-quadratic model applied to high-quality vital registration data.");
    l.push_back("#  Demography 2022; 59(1): 321-347. https://doi.org/10.1215/00703370-9709538");
    l.push_back("#");
    // Without a package the script would stop at library() with R's own error; this says
    // what is missing and where to get it, and ends without running anything.
    l.push_back("neededPackages<-c(\"logquad5q0\",\"ggplot2\")");
    l.push_back("missingPackages<-neededPackages[!vapply(neededPackages,requireNamespace,logical(1),quietly=TRUE)]");
    l.push_back("if (length(missingPackages)>0) {");
    l.push_back("   message(\"This script needs the R package(s) \",paste(missingPackages,collapse=\" and \"),\", not installed here.\")");
    l.push_back("   if (\"logquad5q0\" %in% missingPackages) message(\"logquad5q0: see https://github.com/verhulsta/logquad5q0\")");
    l.push_back("   if (\"ggplot2\" %in% missingPackages) message(\"ggplot2: install.packages(\\\"ggplot2\\\")\")");
    // In an interactive session quit() would close the user's R, so the script only returns to the
    // prompt there; a batch run ends with status 1.
    l.push_back("   if (interactive()) invokeRestart(\"abort\") else quit(save=\"no\",status=1)");
    l.push_back("}");
    l.push_back("library(logquad5q0)");
    l.push_back("# See: https://github.com/verhulsta/logquad5q0 if you do not have logquad5q0 installed");
    l.push_back("library(ggplot2)");
    l.push_back("#");
    l.push_back("# Create data frame and function to support plotting of data frame");
    l.push_back("#");
    l.push_back("allResults<-data.frame(Type=character(), sex=character(), covariate=character(),period=character(),age=double(),rate=double())");
    // The R function returns one row per observed rate followed by one row per modelled rate, all
    // tagged with the same sex, covariate and period. The Type column later separates points from
    // lines.
    l.push_back("collectResults<-function (input, output,covariate,period) {");
    l.push_back("   sex<-input$input$sex[1]");
    l.push_back("   datalength<-length(input$input$rate)");
    l.push_back("    thisResult<-data.frame(Type=rep(\"Observed\",datalength),sex=rep(sex,datalength),covariate=rep(covariate,datalength),period=rep(period,datalength),");
    l.push_back("                age=input$input$upper_age,rate=input$input$rate)");
    l.push_back("datalength<-length(output$predictions$p_qx)");
    l.push_back("thisResult<-rbind(thisResult,data.frame(Type=rep(\"Modelled\",datalength),sex=rep(sex,datalength),covariate=rep(covariate,datalength),");
    l.push_back("             period=rep(period,datalength),age=output$predictions$upper_age,rate=output$predictions$p_qx))");
    l.push_back("return(thisResult)");
    l.push_back("}");
}

void rScriptPlot(std::vector<std::string>& l, const std::string& facet) {
    l.push_back("#");
    l.push_back("# plot results");
    l.push_back("#");
    // Ages are in days in the data frame, and dividing by 365.25 gives years: 1826.25 days are
    // drawn at 5.
    l.push_back("ggplot(allResults,aes(x=age/365.25,y=rate,color=Type,shape=Type, linetype=Type))+");
    l.push_back("  geom_line()+ ");
    l.push_back("  geom_point(na.rm=TRUE)+");
    // ggplot2 orders text values alphabetically, so the first entry belongs to Modelled and the
    // second to Observed. Together with the line types below, the model is drawn as a line without
    // points and the data as points without a line.
    l.push_back("  scale_shape_manual(values = c(NA, 19))+");
    l.push_back("  scale_linetype_manual(values = c(1,  0))+");
    l.push_back("  facet_grid(period~" + facet + ")+ ");
    l.push_back("  labs(x=\"Year\",y=\"cumulative probability of dying\")+ ");
    l.push_back("  theme_light()+theme(legend.position=\"bottom\",legend.title = element_blank()) ");
}

}  // namespace

// Writes the header, then one block for each combination of selected interval, period and factor
// value, and a plot after the blocks of each interval. results is indexed by the interval length
// in years, so slot 0 is not read.
std::vector<std::string> LagrangeRScriptLines(const controlset& cs,
                                              const std::array<std::vector<TonePeriodResult>, 11>& results) {
    const bool day = cs.bIsDHSextra;
    // measures, upperDays and the upper_age text further down describe the same age groups in the
    // same order. A change to one must be made in the others, for both the 7 groups of day data
    // and the 6 groups without it.
    const std::vector<tmortalitymeasure> measures =
        day ? std::vector<tmortalitymeasure>{mENMR, Neonatal, m1q0, m2q0, m3q0, m4q0, m5q0}
            : std::vector<tmortalitymeasure>{Neonatal, m1q0, m2q0, m3q0, m4q0, m5q0};
    const std::vector<double> upperDays = day ? std::vector<double>{7, 28, 365.25, 730.5, 1095.75, 1461, 1826.25}
                                              : std::vector<double>{28, 365.25, 730.5, 1095.75, 1461, 1826.25};
    const std::size_t groups = measures.size();
    const std::string n = std::to_string(groups);
    // Index of the group the model must reproduce exactly. 1q0 stands at 2 with day data, because
    // the early neonatal group comes first, and at 1 without; 5q0 is the last group in both lists.
    const std::size_t matched = cs.LagrangeMatch == tMatch1q0 ? (day ? 2 : 1) : groups - 1;
    const bool weighted = cs.LagrangeWeight != tNoneW;

    std::vector<std::string> l;
    rScriptHeader(l);
    for (int L = 1; L <= 10; ++L) {
        if (!cs.Periods.has(L)) continue;
        for (const TonePeriodResult& r : results[static_cast<std::size_t>(L)]) {
            // The upper bound is included: j = 0 is the total and the values of the factor follow
            // from 1.
            for (int j = 0; j <= cs.MaxValueLabels; ++j) {
                std::string rate = "rate=c(";
                std::vector<double> se(groups);
                for (std::size_t g = 0; g < groups; ++g) {
                    // The model takes probabilities ("qx"), also in a run on the log or logit scale.
                    const double v = r.GetEstimate(measures[g], j, false, false);
                    std::string t = fixed(v, 4);
                    // Pads short entries to six characters so the rates line up. "0.0457" already
                    // has six, and "NA" gets four spaces in front.
                    if (t.size() < 6) t.insert(0, 6 - t.size(), ' ');
                    rate += t + (g + 1 < groups ? "," : "),");
                    se[g] = r.Get_SE(measures[g], j, false, false);
                }
                std::string weightLine;
                if (weighted) {
                    std::vector<double> w(groups);
                    // A zero standard error has no finite inverse: such a group gets the weight
                    // of the most precise group that has one.
                    double best = 0;
                    for (std::size_t g = 0; g < groups; ++g)
                        if (se[g] > 0 && std::isfinite(se[g]) && (best == 0 || se[g] < best)) best = se[g];
                    for (std::size_t g = 0; g < groups; ++g) {
                        // With standard errors 0, 0.002 and 0.004 the first group is given 0.002.
                        // If no group has a usable one, s is 1 throughout and the inverse weights
                        // come out equal.
                        const double s = (se[g] > 0 && std::isfinite(se[g])) ? se[g] : (best > 0 ? best : 1);
                        switch (cs.LagrangeWeight) {
                            case tPeriodW: w[g] = upperDays[g]; break;
                            case tVarianceW: w[g] = 1 / (s * s); break;
                            default: w[g] = 1 / s; break;
                        }
                    }
                    // The matched group leaves the sum before scaling, so the other weights add up
                    // to 1, and it is written as NA. With period weights, no day data and 5q0
                    // matched, the sum is 3680.5 and the neonatal weight is 28 / 3680.5, written
                    // as 0.0076077.
                    w[matched] = 0;
                    double sum = 0;
                    for (double x : w) sum += x;
                    weightLine = "weight =c(";
                    for (std::size_t g = 0; g < groups; ++g) {
                        weightLine += g == matched ? "NA" : fixed(w[g] / sum, 7);
                        weightLine += g + 1 < groups ? "," : ")";
                    }
                }
                const std::string label = lower(cs.ReturnValueLabel(j));
                l.push_back("#");
                l.push_back("# Interval : " + std::to_string(L));
                l.push_back("# " + rComment(label));
                l.push_back("# " + rComment(r.pYearString));
                l.push_back("#");
                l.push_back("input <- format_data(");
                l.push_back("     lower_age =c(" + std::string(day ? "0,0,0,0,0,0,0" : "0,0,0,0,0,0") + "),");
                l.push_back(day ? "     upper_age =c(7,28,365.25,365.25*2,365.25*3,365.25*4,365.25*5),"
                                : "     upper_age =c(28,365.25,365.25*2,365.25*3,365.25*4,365.25*5),");
                l.push_back("     " + rate);
                l.push_back("     type=rep(\"qx\"," + n + "),");
                if (cs.bFactorisSex) {
                    static const char* const sexNames[3] = {"total", "male", "female"};
                    // With sex as the factor, columns 0, 1 and 2 get the fixed words total, male
                    // and female whatever their labels say; a further column falls back to its own
                    // label.
                    const std::string sex = j <= 2 ? sexNames[j] : label;
                    l.push_back("     sex = rep(\"" + rString(sex) + "\"," + n + "),");
                } else {
                    l.push_back("     sex=rep(\"total\"," + n + "),");
                }
                std::string fit = "     fit =c(";
                for (std::size_t g = 0; g < groups; ++g)
                    fit += std::string(g == matched ? "\"match\"" : "\"min\"") + (g + 1 < groups ? "," : ")");
                // The comma is needed only when the weight line follows; otherwise it would leave
                // an empty argument at the end of the R call.
                if (weighted) fit += ",";
                l.push_back(fit);
                if (weighted) l.push_back("     " + weightLine);
                l.push_back(")");
                l.push_back("output<-lagrange5q0(input)");
                // The label and the period go inside R string literals here, so they pass through
                // rString, while the same texts in the comment lines above use rComment.
                l.push_back("allResults<-rbind(allResults,collectResults(input,output,\"" + rString(label) + "\",\"" +
                            rString(r.pYearString) + "\"))");
            }
        }
        // Panels are split by sex when that is the factor and by the covariate label otherwise.
        rScriptPlot(l, cs.bFactorisSex ? "sex" : "covariate");
    }
    return l;
}

void WriteLagrangeRScript(const std::string& FileName, const controlset& cs,
                          const std::array<std::vector<TonePeriodResult>, 11>& results, StagedFiles* staged) {
    const std::vector<std::string> lines = LagrangeRScriptLines(cs, results);
    // No byte-order mark: R 4.2 reads it as text and stops at the first line.
    std::string text;
    // Each line, the last one included, ends with a carriage return and a line feed.
    for (const std::string& line : lines) text += line + "\r\n";
    StagedFiles::writeText(FileName, staged, text);
}

}  // namespace kestrum::output::SaveAndPrint
