#include "kestro/host/console.hpp"

#include <iostream>
#include <string>

namespace Tolvane {

void Console::print(std::string_view line) {
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line).push_back('\n');
    std::lock_guard lock(mutex_);
    out_.write(whole.data(), static_cast<std::streamsize>(whole.size()));
    out_.flush();
}

Console& Console::standard() {
    static Console* const console = new Console(std::cout);
    return *console;
}

}  // namespace Tolvane
