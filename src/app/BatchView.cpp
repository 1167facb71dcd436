#include "BatchView.h"

#include <iostream>

namespace kestrum::app {

void BatchView::log(const std::string& line) {
    std::size_t start = 0;
    for (std::size_t end; (end = line.find('\n', start)) != std::string::npos; start = end + 1)
        lines_.push_back(line.substr(start, end - start));
    lines_.push_back(line.substr(start));
    // Flushed line by line, so that a script watching a long run sees where it is.
    std::cout << line << std::endl;
}

void BatchView::clearLog() { lines_.clear(); }

void BatchView::message(const std::string& text) {
    log(text);
    std::cerr << text << std::endl;
}

}  // namespace kestrum::app
