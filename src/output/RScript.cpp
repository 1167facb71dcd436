// The R script for the log-quadratic model of under-five mortality (Guillot et al. 2022): one
// model fit per interval length, period and factor value from the direct estimates, then a plot
// of observed and modelled probabilities. The script is ASCII alone, so that R reads it the same
// way in any locale.
#include "RScript.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "TextCodec.h"
#include "core/FactorNames.h"

namespace kestrum::output {

namespace {

/// A number in the C locale whatever the user's locale; a marker or a non-finite value is R's NA.
std::string fixed(double v, int decimals) {
    if (!std::isfinite(v) || isMarker(v)) return "NA";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return "NA";
    return std::string(buf, end);
}


/// Four or more hexadecimal digits of a code point.
std::string hexCode(char32_t c, int digits) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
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

/// A label the plot draws (a period, a factor value): R's PDF device draws a character outside
/// its single-byte encoding, such as the en dash of a period label, as "...", so dashes
/// become "-". Other characters stay, escaped by rString.
std::string plotLabel(const std::string& s) {
    std::u32string out;
    for (char32_t c : text::decodeUtf8(s)) out += (c >= 0x2010 && c <= 0x2015) || c == 0x2212 ? U'-' : c;
    return text::encodeUtf8(out);
}

/// Lower case whatever the locale: a single-byte locale's tolower would change the bytes of
/// a UTF-8 label.
std::string lower(const std::string& s) { return text::encodeUtf8(text::foldCase(text::decodeUtf8(s))); }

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
    l.push_back("   if (interactive()) invokeRestart(\"abort\") else quit(save=\"no\",status=1)");
    l.push_back("}");
    l.push_back("library(logquad5q0)");
    l.push_back("# See: https://github.com/verhulsta/logquad5q0 if you do not have logquad5q0 installed");
    l.push_back("library(ggplot2)");
    l.push_back("#");
    l.push_back("# Create data frame and function to support plotting of data frame");
    l.push_back("#");
    l.push_back("allResults<-data.frame(Type=character(), sex=character(), covariate=character(),period=character(),age=double(),rate=double())");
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

/// The plot of everything collected so far; periods holds the plotted labels of the periods in
/// the order their panels take.
void rScriptPlot(std::vector<std::string>& l, const std::string& facet, const std::vector<std::string>& periods) {
    l.push_back("#");
    l.push_back("# plot results");
    l.push_back("#");
    // As text, ggplot would sort the panels by their labels: 0-4, 10-14, 15-19, 5-9.
    std::string levels;
    for (const std::string& p : periods) levels += (levels.empty() ? "\"" : ",\"") + rString(p) + "\"";
    l.push_back("allResults$period<-factor(allResults$period,levels=c(" + levels + "))");
    l.push_back("ggplot(allResults,aes(x=age/365.25,y=rate,color=Type,shape=Type, linetype=Type))+");
    l.push_back("  geom_line()+ ");
    l.push_back("  geom_point(na.rm=TRUE)+");
    l.push_back("  scale_shape_manual(values = c(NA, 19))+");
    l.push_back("  scale_linetype_manual(values = c(1,  0))+");
    l.push_back("  facet_grid(period~" + facet + ")+ ");
    l.push_back("  labs(x=\"Year\",y=\"cumulative probability of dying\")+ ");
    l.push_back("  theme_light()+theme(legend.position=\"bottom\",legend.title = element_blank()) ");
}

}  // namespace

std::vector<std::string> lagrangeRScriptLines(const RunSettings& cs, const SurveyFacts& survey,
                                              const std::array<std::vector<PeriodEstimate>, 11>& results) {
    const bool day = survey.hasDayData;
    const std::vector<MortalityMeasure> measures =
        day ? std::vector<MortalityMeasure>{EarlyNeonatalRate, Neonatal, Q1q0, Q2q0, Q3q0, Q4q0, Q5q0}
            : std::vector<MortalityMeasure>{Neonatal, Q1q0, Q2q0, Q3q0, Q4q0, Q5q0};
    const std::vector<double> upperDays = day ? std::vector<double>{7, 28, 365.25, 730.5, 1095.75, 1461, 1826.25}
                                              : std::vector<double>{28, 365.25, 730.5, 1095.75, 1461, 1826.25};
    const std::size_t groups = measures.size();
    const std::string n = std::to_string(groups);
    const std::size_t matched = cs.lagrangeMatch == Match1q0 ? (day ? 2 : 1) : groups - 1;
    const bool weighted = cs.lagrangeWeight != NoWeight;

    std::vector<std::string> l;
    rScriptHeader(l);
    // The panels run in time order, the latest period first as the tables list them, interval
    // by interval (the plot of a later interval shows the earlier ones too).
    std::vector<std::string> panels;
    for (int L = 1; L <= 10; ++L) {
        if (!cs.periods.has(L)) continue;
        std::vector<const PeriodEstimate*> latestFirst;
        for (const PeriodEstimate& r : results[static_cast<std::size_t>(L)]) latestFirst.push_back(&r);
        std::stable_sort(latestFirst.begin(), latestFirst.end(),
                         [](const PeriodEstimate* a, const PeriodEstimate* b) { return a->reference > b->reference; });
        for (const PeriodEstimate* r : latestFirst) {
            const std::string label = plotLabel(r->yearString);
            if (std::find(panels.begin(), panels.end(), label) == panels.end()) panels.push_back(label);
        }
        for (const PeriodEstimate& r : results[static_cast<std::size_t>(L)]) {
            for (int j = 0; j <= cs.maxValueLabels; ++j) {
                std::string rate = "rate=c(";
                std::vector<double> se(groups);
                for (std::size_t g = 0; g < groups; ++g) {
                    // The model takes probabilities ("qx"), also in a run on the log or logit scale.
                    const double v = r.getEstimate(measures[g], j, Scale::Plain, false);
                    std::string t = fixed(v, 4);
                    if (t.size() < 6) t.insert(0, 6 - t.size(), ' ');
                    rate += t + (g + 1 < groups ? "," : "),");
                    se[g] = r.getSE(measures[g], j, Scale::Plain, false);
                }
                std::string weightLine;
                if (weighted) {
                    std::vector<double> w(groups);
                    // A zero or missing standard error has no inverse to weigh by: such a group
                    // gets the weight of the most precise group that has one.
                    auto usable = [](double x) { return x > 0 && std::isfinite(x) && !isMarker(x) && x < FailedSE; };
                    double best = 0;
                    for (std::size_t g = 0; g < groups; ++g)
                        if (usable(se[g]) && (best == 0 || se[g] < best)) best = se[g];
                    for (std::size_t g = 0; g < groups; ++g) {
                        const double s = usable(se[g]) ? se[g] : (best > 0 ? best : 1);
                        switch (cs.lagrangeWeight) {
                            case PeriodWeight: w[g] = upperDays[g]; break;
                            case VarianceWeight: w[g] = 1 / (s * s); break;
                            default: w[g] = 1 / s; break;
                        }
                    }
                    w[matched] = 0;
                    double sum = 0;
                    for (double x : w) sum += x;
                    weightLine = "weight =c(";
                    for (std::size_t g = 0; g < groups; ++g) {
                        weightLine += g == matched ? "NA" : fixed(w[g] / sum, 7);
                        weightLine += g + 1 < groups ? "," : ")";
                    }
                }
                const std::string label = lower(cs.returnValueLabel(j));
                l.push_back("#");
                l.push_back("# Interval : " + std::to_string(L));
                l.push_back("# " + rComment(label));
                l.push_back("# " + rComment(r.yearString));
                l.push_back("#");
                l.push_back("input <- format_data(");
                l.push_back("     lower_age =c(" + std::string(day ? "0,0,0,0,0,0,0" : "0,0,0,0,0,0") + "),");
                l.push_back(day ? "     upper_age =c(7,28,365.25,365.25*2,365.25*3,365.25*4,365.25*5),"
                                : "     upper_age =c(28,365.25,365.25*2,365.25*3,365.25*4,365.25*5),");
                l.push_back("     " + rate);
                l.push_back("     type=rep(\"qx\"," + n + "),");
                if (cs.factorisSex) {
                    // The model's life tables differ by sex: a group goes by the sex its own label
                    // names, so a file that lists females first fits them as females.
                    static const char* const sexNames[3] = {"total", "male", "female"};
                    std::string sex = j <= 2 ? sexNames[j] : label;
                    if (j >= 1) {
                        const LabelSex named = sexOfLabel(cs.returnValueLabel(j));
                        if (named != LabelSex::None) sex = named == LabelSex::Male ? "male" : "female";
                    }
                    l.push_back("     sex = rep(\"" + rString(sex) + "\"," + n + "),");
                } else {
                    l.push_back("     sex=rep(\"total\"," + n + "),");
                }
                std::string fit = "     fit =c(";
                for (std::size_t g = 0; g < groups; ++g)
                    fit += std::string(g == matched ? "\"match\"" : "\"min\"") + (g + 1 < groups ? "," : ")");
                if (weighted) fit += ",";
                l.push_back(fit);
                if (weighted) l.push_back("     " + weightLine);
                l.push_back(")");
                l.push_back("output<-lagrange5q0(input)");
                l.push_back("allResults<-rbind(allResults,collectResults(input,output,\"" + rString(plotLabel(label)) +
                            "\",\"" + rString(plotLabel(r.yearString)) + "\"))");
            }
        }
        rScriptPlot(l, cs.factorisSex ? "sex" : "covariate", panels);
    }
    return l;
}

void writeLagrangeRScript(const std::string& fileName, const RunSettings& cs, const SurveyFacts& survey,
                          const std::array<std::vector<PeriodEstimate>, 11>& results, StagedFiles* staged) {
    const std::vector<std::string> lines = lagrangeRScriptLines(cs, survey, results);
    // No byte-order mark: R 4.2 reads it as text and stops at the first line.
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    StagedFiles::writeText(fileName, staged, text);
}

}  // namespace kestrum::output
