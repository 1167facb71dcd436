// Where the sheet writers and the save dispatch send their log lines: one line at a time,
// without line end. An empty sink drops them.
#pragma once

#include <functional>
#include <string>

namespace kestrum::output {

using LogSink = std::function<void(const std::string&)>;

}  // namespace kestrum::output
