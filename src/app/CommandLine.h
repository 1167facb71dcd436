// The program's command-line options: a small option registry with the syntax users know
// (a leading "--", "-" or "/", the long or short name, ":" and the value), the parse, the usage
// text, and the copy of the values into the settings with the echo to the log. No Qt.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/RunSettings.h"

namespace kestrum::app {

/// The fifteen role names of the long options, in role order ("weight" ... "factor").
extern const char* const RoleOptionNames[NumVariableRoles];

/// The registry of options: long and short names, help text, whether required and whether the
/// option takes a value.
class OptionsRegistry {
public:
    struct Option {
        std::string longName, shortName, help;
        bool required = false;
        bool hasValue = true;
        /// The only words the option takes, in upper case; empty: any text.
        std::vector<std::string> choices;
    };
    struct ParseResult {
        bool hasErrors = false;
        std::string errorText;
        /// Values by long name; a flag without value holds "true".
        std::map<std::string, std::string> values;
    };

    Option& add(const std::string& longName, const std::string& shortName, const std::string& help);
    /// Names are matched without regard to case. Every argument must be an option; an unknown
    /// option, a missing required one, a flag with a value or an option without its value is
    /// an error. An option with choices takes one of its words in any case (the value is then
    /// that word) or, when not required, an empty value; any other value is an error that
    /// lists the words.
    ParseResult parse(const std::vector<std::string>& args) const;
    /// The usage text, one line per call.
    void printUsage(const std::function<void(const std::string&)>& line) const;
    const std::vector<Option>& options() const { return options_; }

private:
    std::vector<Option> options_;
};

/// What the command line asks for when it names --help or --version (with "--", "-" or "/", in
/// any case, anywhere among the arguments): the program then prints the usage or its version
/// and does nothing else. The first such argument decides.
enum class InformationRequest { None, Help, Version };
InformationRequest informationRequest(const std::vector<std::string>& args);

/// The text --help prints: the usage lines, each ending in a line feed.
std::string helpText();
/// The text --version prints: "Kestrum 0.1.0" and a line feed.
std::string versionText();

/// The 31 options of the program in their order.
OptionsRegistry configureOptions();

/// Deletes one leading and one trailing "\" (a value of blanks only stays as it is).
void trimBackslashes(std::string& s);

/// Parses the arguments (without the program name) and copies them into coset, echoing the main
/// values to log. -1: no arguments; 1: the options did not parse (the error, "Usage" and the
/// usage lines are logged; nothing is copied); 0: parsed and copied. interval lengths other than
/// 1, 2, 3, 4, 5 and 10 and a word an option does not take are parse errors.
int parseCommandline(const std::vector<std::string>& args, RunSettings& settings,
                     const std::function<void(const std::string&)>& log);

/// What a batch run whose options did not parse says on standard error, from the lines of its
/// log: the error (the parse logs it just before "Usage", the exception path logs it last) and
/// where the usage is.
std::string badOptionsMessage(const std::vector<std::string>& logLines);

}  // namespace kestrum::app
