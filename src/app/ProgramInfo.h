// How the program names itself: its version from the build and the date it was built, as the
// head of the log and the about box show them. No Qt, so the batch road has it without the window.
#pragma once

#include <string>

namespace kestrum::app {

/// The program's name as every window title, the about box and the help give it.
inline constexpr const char* ProgramName = "Kestrum";

/// " Ver " and the program's version (major.minor.release), e.g. " Ver 0.1.0".
std::string programVersionText();
/// The date this program was built, dd/mm/yyyy.
std::string programBuildDate();
/// programVersionText, a blank and the build date: " Ver 0.1.0 15/12/2026".
std::string programInfo();

}  // namespace kestrum::app
