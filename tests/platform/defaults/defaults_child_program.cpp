// A host process for the defaults tests:
//   return <key> <integer>            stores the integer in UserDefaults::standard() and returns from main
//                                     without synchronize();
//   quick_exit <key> <integer>        the same, ending with std::quick_exit;
//   crash <key> <integer> <file>      writes it to <file> at once but dies with status 42 before the new
//                                     file replaces the old one.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kestro/platform/defaults/file_user_defaults.hpp"

int main(int argc, char** argv) {
    namespace platform = com::kestro::platform;
    if (argc < 4) return 2;
    const std::string_view mode = argv[1];
    const std::int64_t value = std::stoll(argv[3]);
    if ((mode == "return" || mode == "quick_exit") && argc == 4) {
        platform::UserDefaults::standard().set(argv[2], value);
        if (mode == "quick_exit") std::quick_exit(0);
        return 0;
    }
    if (mode == "crash" && argc == 5) {
        platform::FileUserDefaults defaults(argv[4], [] { _exit(42); });
        defaults.set(argv[2], value);
        defaults.synchronize();
        return 1;
    }
    return 2;
}
