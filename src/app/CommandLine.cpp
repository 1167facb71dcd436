/*
 * Turns the arguments of a batch run into run settings, in two stages. A registry, built afresh
 * for each use, describes the options; the parse checks the arguments against it and gives a map
 * of values by long name, and the same registry prints the usage. Only when the parse and some
 * further checks succeed are the values copied into the settings, with an echo to the log.
 * Requests for help or the version are recognised by a separate scan that needs no valid options.
 * The error line logged just before "Usage" is what the batch message later picks out, so that
 * order must hold.
 */
#include "CommandLine.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <filesystem>

#include "core/ProgramVersion.h"
#include "core/Text.h"

namespace kestrum::app {

// The position is the role: entry i becomes the option with short name i + 1 and fills
// roleVariableNames[i], so "-3:V021" sets the cluster variable in slot 2. Reordering the names
// would silently change what existing commands mean.
const char* const RoleOptionNames[NumVariableRoles] = {
    "Weight",     "Stratum",  "Cluster",  "DateInt",   "DateBirth", "ChildAlive", "AgeDeath", "CurrentAge",
    "AgeWoman",   "Timesince", "DeadBoys", "DeadGirls", "LiveBoys",  "LiveGirls",  "Factor"};

namespace {

/// "FBH, AOW or TSFB".
std::string choicesText(const std::vector<std::string>& words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return text;
}

// True only when the whole text is one integer that fits an int. "12x" fails because the
// conversion stops before its end, and a leading blank or "+" fails too. In the "12x" case out has
// already been set to 12, so use it only after success.
bool parseInteger(const std::string& s, int& out) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

}  // namespace

// The reference points into the vector, so finish with it before the next add, which may move the
// options. A new option is optional and takes a value until the caller changes that.
OptionsRegistry::Option& OptionsRegistry::add(const std::string& longName, const std::string& shortName,
                                                   const std::string& help) {
    options_.push_back({longName, shortName, help, false, true, {}});
    return options_.back();
}

OptionsRegistry::ParseResult OptionsRegistry::parse(const std::vector<std::string>& args) const {
    ParseResult result;
    // Only the first error keeps its text. The parse still goes on through the other arguments,
    // but what follows from an early mistake, such as a required option then found missing, cannot
    // hide its cause.
    auto fail = [&result](const std::string& text) {
        if (!result.hasErrors) result.errorText = text;
        result.hasErrors = true;
    };
    for (const std::string& arg : args) {
        std::string body;
        // The double dash is tested first; otherwise "--Savfile" would lose one dash and be looked
        // up as "-Savfile".
        if (arg.rfind("--", 0) == 0)
            body = arg.substr(2);
        else if (!arg.empty() && (arg[0] == '-' || arg[0] == '/'))
            body = arg.substr(1);
        else {
            fail("Invalid parameter: " + arg);
            continue;
        }
        // Only the first colon separates, so a value may hold more of them: "-s:C:\data.sav" gives
        // the name "s" and the value "C:\data.sav". Without a colon, substr takes the whole body
        // as the name.
        const std::size_t colon = body.find(':');
        const std::string name = body.substr(0, colon);
        const Option* found = nullptr;
        // The first option in registration order whose long or short name matches wins, so a new
        // short name must differ from the existing names by more than case.
        for (const Option& o : options_)
            if (toUpperInLocale(o.longName) == toUpperInLocale(name) || toUpperInLocale(o.shortName) == toUpperInLocale(name)) {
                found = &o;
                break;
            }
        if (!found) {
            fail("Unknown option: " + name);
            continue;
        }
        if (found->hasValue) {
            if (colon == std::string::npos) {
                fail("Option " + found->longName + " needs a value");
                continue;
            }
            std::string value = body.substr(colon + 1);
            // A misspelt word would otherwise run on the option's default without a word.
            if (!found->choices.empty() && (!value.empty() || found->required)) {
                // The choices are stored in upper case, so the word is compared in upper case and
                // then replaced by the listed one. This lets parseCommandline test for "FBH"
                // exactly, even when the user typed "fbh".
                const auto word = std::find(found->choices.begin(), found->choices.end(), toUpperInLocale(value));
                if (word == found->choices.end()) {
                    fail("Invalid value for " + found->longName + ": " + value + " (" + choicesText(found->choices) + ")");
                    continue;
                }
                value = *word;
            }
            // An option given twice keeps its last value.
            result.values[found->longName] = value;
        } else {
            if (colon != std::string::npos) {
                fail("Option " + found->longName + " takes no value");
                continue;
            }
            result.values[found->longName] = "true";
        }
    }
    // An empty argument list gives an empty result and no error, which leaves that case to the
    // caller. For the rest, being supplied means being in the map, whatever the value.
    if (!args.empty())
        for (const Option& o : options_)
            if (o.required && !result.values.count(o.longName)) fail("Required option not supplied: " + o.longName);
    return result;
}

void OptionsRegistry::printUsage(const std::function<void(const std::string&)>& line) const {
    line("kestrum --Savfile:<file> --Outfile:<workbook> --Analysis:<FBH|AOW|TSFB> [options]");
    const auto aligned = [](std::string text, const std::string& help) {
        // Help starts in column 35. " --Savfile:<value> (-s)" has 23 characters and gets 11
        // blanks; a text of 34 or more, such as the one for FactorType, gets a single blank so
        // that the two never run together.
        text.append(text.size() < 34 ? 34 - text.size() : 1, ' ');
        return text + help;
    };
    for (const Option& o : options_) {
        std::string value = "value";
        if (!o.choices.empty()) {
            value.clear();
            for (const std::string& w : o.choices) value += (value.empty() ? "" : "|") + w;
        }
        std::string text = " --" + o.longName + (o.hasValue ? ":<" + value + ">" : "");
        text += " (-" + o.shortName + ")";
        line(aligned(text, o.help + (o.required ? " (required)" : "")));
    }
    line(aligned(" --help", "Prints this usage and ends"));
    line(aligned(" --version", "Prints the version and ends"));
    // A batch user who set Options in the window once gets those choices in every batch run:
    // without this line a different number from the same command is a mystery.
    line("Stored settings apply to batch runs too: what no option above sets (the direct method,");
    line("the neonatal definition, the life-table match, the wealth groups, the country code kind and");
    line("more) comes from the window's Options; the log and the documentation sheet list what decides");
    line("the numbers.");
}

InformationRequest informationRequest(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        // The number of prefix characters to skip, or 0 for an argument that is no option. The
        // rest must equal the word exactly, so "/Help" counts and "--help:x" does not.
        const std::size_t lead = arg.rfind("--", 0) == 0 ? 2 : (!arg.empty() && (arg[0] == '-' || arg[0] == '/')) ? 1 : 0;
        if (lead == 0) continue;
        const std::string name = toUpperInLocale(arg.substr(lead));
        if (name == "HELP") return InformationRequest::Help;
        if (name == "VERSION") return InformationRequest::Version;
    }
    return InformationRequest::None;
}

std::string helpText() {
    std::string text;
    // Printed from a fresh registry, so the help cannot differ from the options the parse accepts.
    configureOptions().printUsage([&text](const std::string& l) { text += l + "\n"; });
    return text;
}

std::string versionText() { return "Kestrum " + programVersion() + "\n"; }

OptionsRegistry configureOptions() {
    OptionsRegistry r;
    r.add("Savfile", "s", "SAV-file").required = true;
    r.add("Outfile", "o", "Output-file").required = true;
    {
        OptionsRegistry::Option& analysis = r.add("Analysis", "a", "Type of analysis");
        analysis.required = true;
        analysis.choices = {"FBH", "AOW", "TSFB"};
    }
    r.add("Minimize", "m", "Run minimized").hasValue = false;
    r.add("Period", "P", "Periods");
    // "LiveBoys" reads like the sons alive now; the counts are of every son born alive, as
    // the window's "Boys ever born" says.
    for (int i = 1; i <= 14; ++i)
        r.add(RoleOptionNames[i - 1], std::to_string(i),
              i == 13   ? "Boys ever born (sons born alive, living or dead)"
              : i == 14 ? "Girls ever born (daughters born alive, living or dead)"
                        : RoleOptionNames[i - 1]);
    r.add("SurveyName", "SV", "Survey name");
    r.add("Optimal", "OPT", "Optimal").choices = {"YES"};
    r.add("Stillbirths", "SB", "Stillbirths").choices = {"NONE", "SBONLY", "ALL"};
    r.add("SurveyYear", "SVY", "Survey year");
    r.add("SurveyCountry", "SVC", "Survey country");
    r.add("SurveyType", "SVT", "Survey type");
    // The fifteenth role is registered apart from the numbered loop above, which ends at 14, so
    // its short name is FA and not 15.
    r.add("Factor", "FA", "Factor");
    r.add("FactorType", "FT", "FactorType").choices = {"SIMPLE", "RATIO", "INEQUITY"};
    r.add("PrintTypes", "PT", "PrintTypes");
    r.add("LogTransform", "L", "LogTransform").choices = {"LOG", "LOGIT"};
    r.add("Variance", "VA", "Variance").choices = {"STR"};
    r.add("Time", "TI", "Time").choices = {"BEF", "CY"};
    return r;
}

void trimBackslashes(std::string& s) {
    // Also returns for an empty string.
    if (s.find_first_not_of(' ') == std::string::npos) return;
    if (!s.empty() && s.front() == '\\') s.erase(0, 1);
    // Emptiness is tested again because the line above may have removed the only character: a lone
    // "\" becomes empty, and back() on an empty string is undefined.
    if (!s.empty() && s.back() == '\\') s.pop_back();
}

int parseCommandline(const std::vector<std::string>& args, RunSettings& settings,
                     const std::function<void(const std::string&)>& log) {
    if (args.empty()) return -1;
    auto say = [&log](const std::string& l) {
        if (log) log(l);
    };
    const OptionsRegistry registry = configureOptions();
    // Logs the error directly before "Usage", the order badOptionsMessage relies on, and gives the
    // status for a failed parse.
    auto usage = [&](const std::string& error) {
        say(error);
        say("Usage");
        registry.printUsage(say);
        return 1;
    };
    try {
        OptionsRegistry::ParseResult parsed = registry.parse(args);
        if (parsed.hasErrors) return usage(parsed.errorText);
        // An option left out and one given an empty value both read as empty text here.
        auto value = [&parsed](const std::string& name) {
            auto f = parsed.values.find(name);
            return f == parsed.values.end() ? std::string() : f->second;
        };
        // Values that the copy below would reject are parse errors, so that nothing is run
        // half-configured. The words of the options with choices are checked by the parse.
        const std::string analysis = value("Analysis");
        int printTypes = 0;
        if (!value("PrintTypes").empty() && !parseInteger(value("PrintTypes"), printTypes))
            return usage("Invalid value for PrintTypes: " + value("PrintTypes"));
        {
            // Checked on a copy, because popInteger takes each number off the text it is given.
            // One length outside the list rejects the whole command before any setting has
            // changed.
            std::string text = value("Period");
            while (!text.empty()) {
                const int p = popInteger(text);
                if (!isIntervalLength(p))
                    return usage("Invalid value for Period: " + value("Period") +
                                 " (interval lengths are 1, 2, 3, 4, 5 and 10 years)");
            }
        }

        std::string savfile = value("Savfile"), outfile = value("Outfile");
        trimBackslashes(savfile);
        trimBackslashes(outfile);
        say("FileToProcess : " + savfile);
        settings.currentfileName = savfile;
        settings.outputWorkbook = outfile;
        // Files written outside the workbook (the R script) go beside it, also when it is named
        // without a folder, not into the data file's folder.
        if (!outfile.empty()) {
            std::error_code ec;
            // A bare "result.xls" run from /work gives the folder /work. With the error code the
            // call reports failure without throwing, and saveFolder then keeps its earlier value.
            const auto folder = std::filesystem::absolute(outfile, ec).parent_path();
            if (!ec) settings.saveFolder = folder.string();
        }
        if (!outfile.empty()) say("   Outputfile :" + outfile);
        // The output type is a window setting that is not stored, so a batch run names it by
        // the workbook's extension; any other extension keeps the type the settings give.
        {
            const std::string ext = toUpperInLocale(std::filesystem::path(outfile).extension().string());
            if (ext == ".XLS") settings.defaultSaveType = XlsOutput;
            else if (ext == ".CSV") settings.defaultSaveType = CsvOutput;
            else if (ext == ".PDF") settings.defaultSaveType = PdfOutput;
        }
        // The parse has already limited Analysis to its three words, so the last branch can only
        // be TSFB.
        if (analysis == "FBH") {
            settings.analysisToDo = FBH;
            say("Analysistype: Full birth history");
            settings.fullBirthTab = true;
            settings.optimal = value("Optimal") == "YES";
            // With no Stillbirths option no branch applies, and both stillbirth settings stay as
            // they came in.
            const std::string sb = value("Stillbirths");
            if (sb == "NONE") {
                settings.produceSB = false;
            } else if (sb == "SBONLY") {
                settings.produceSB = true;
                settings.reportSB = OnlyStillbirthReportAll;
            } else if (sb == "ALL") {
                settings.produceSB = true;
                settings.reportSB = StillbirthReportAll;
            }
        } else if (analysis == "AOW") {
            settings.analysisToDo = AOW;
            settings.fullBirthTab = false;
            settings.cebsIsAge = true;
            say("Analysistype: Summary by age of woman");
        } else {
            settings.analysisToDo = TSFB;
            settings.fullBirthTab = false;
            settings.cebsIsAge = false;
            say("Analysistype: Time since first birth");
        }
        const bool minimized = !value("Minimize").empty();
        say(std::string("Run minimized : ") + (minimized ? "-1" : "0"));
        say("      Periods : " + value("Period"));
        for (int i = 1; i <= 14; ++i) say(std::to_string(i) + " : " + value(RoleOptionNames[i - 1]));
        // Every slot is written, so a role left out is cleared and no variable name from earlier
        // settings survives. The echo above shows the names as typed, while the stored ones are in
        // upper case.
        for (int i = 0; i < 14; ++i) settings.roleVariableNames[static_cast<std::size_t>(i)] = toUpperInLocale(value(RoleOptionNames[i]));
        settings.roleVariableNames[14] = toUpperInLocale(value("Factor"));
        const std::string factorType = value("FactorType");
        // RATIO and INEQUITY have their own types; SIMPLE and a missing option both give the
        // simple calculation.
        settings.calculationType = factorType == "RATIO"      ? RatioCalculation
                                : factorType == "INEQUITY" ? WealthCalculation
                                                           : SimpleCalculation;
        settings.fileFromCMDline = true;
        settings.surveyType = value("SurveyType");
        settings.currentCountry = value("SurveyCountry");
        settings.currentSurveyLabelBare = settings.currentCountry + " " + value("SurveyYear");
        settings.currentSurveyLabel = settings.currentSurveyLabelBare;
        const std::string logTransform = value("LogTransform");
        if (logTransform == "LOG") {
            settings.logMeasures = true;
        } else if (logTransform == "LOGIT") {
            settings.logMeasures = true;
            settings.logitMeasures = true;
        } else {
            settings.logMeasures = false;
            settings.logitMeasures = false;
        }
        // These two are set either way: without the option they become false, whatever the
        // settings held before.
        settings.periodsBeforeSurvey = value("Time") == "BEF";
        settings.stratifiedVariance = value("Variance") == "STR";
        // Only the low eight bits are kept, so 260 would be stored as 4.
        settings.printFormats.bits = static_cast<std::uint8_t>(printTypes & 0xFF);
        // Emptied first, because the loop below only adds lengths and those set earlier would
        // otherwise remain. The text was checked above, so each number is at most 10 and the mask
        // leaves it unchanged.
        settings.periods = {};
        std::string text = value("Period");
        while (!text.empty()) settings.periods.include(popInteger(text) & 0xFF);
        return 0;
    } catch (const std::exception& e) {
        // A failure while copying is a failed parse: nothing may run on half-copied settings.
        say(std::string("Error: ") + e.what());
        return 1;
    }
}

std::string badOptionsMessage(const std::vector<std::string>& logLines) {
    // Searches from the end, so the latest "Usage" line counts; in reverse order the next element
    // is the line logged before it. With "Unknown option: Foo" and then "Usage" in the log, the
    // error is "Unknown option: Foo". Without such a pair the last line serves, and an empty log
    // leaves the error empty.
    const auto usage = std::find(logLines.rbegin(), logLines.rend(), "Usage");
    std::string error;
    if (usage != logLines.rend() && std::next(usage) != logLines.rend())
        error = *std::next(usage);
    else if (!logLines.empty())
        error = logLines.back();
    return "The command-line options did not parse: " + error + " (the usage is on standard output)";
}

}  // namespace kestrum::app
