/*
 * Serializes line output through one mutex held around a single write and flush.
 */
#include "kestro/host/console.hpp"

#include <iostream>
#include <string>

namespace Tolvane {

void Console::print(std::string_view line) {
    print({line});
}

void Console::print(std::initializer_list<std::string_view> lines) {
    std::size_t size = 0;
    // Each line plus its line feed: "a" and "bc" reserve 5 bytes and give "a\nbc\n", built before
    // locking so the lock covers only the write.
    for (const auto line : lines) size += line.size() + 1;
    std::string whole;
    whole.reserve(size);
    for (const auto line : lines) whole.append(line).push_back('\n');
    std::lock_guard lock(mutex_);
    out_.write(whole.data(), static_cast<std::streamsize>(whole.size()));
    out_.flush();
}

Console& Console::standard() {
    static Console* const console = new Console(std::cout);
    return *console;
}

}  // namespace Tolvane
