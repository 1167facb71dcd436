// The entry of the window library, which the program kestrum loads when it opens its main
// window: the application, the main window and its event loop until the window closes.
#pragma once

extern "C" {
/// Runs the window program with the program's arguments; returns the exit status.
using WindowMainFunction = int(int argc, char** argv);
int kestrumWindowMain(int argc, char** argv);
}

/// Names the application as its windows show it (the name each title ends in) and as its
/// stored settings are filed. Call once the QApplication exists.
void nameApplication();

/// The entry's name, for looking it up in the loaded library.
inline constexpr const char* WindowMainSymbol = "kestrumWindowMain";
