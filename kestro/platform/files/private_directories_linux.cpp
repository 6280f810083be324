#include <sys/stat.h>

#include <cerrno>

#include "kestro/platform/files/private_directories.hpp"

namespace com::kestro::platform {

void createPrivateDirectories(const std::filesystem::path& directory, std::error_code& error) {
    error.clear();
    std::filesystem::path path;
    for (const auto& part : directory) {
        path /= part;
        if (::mkdir(path.c_str(), 0700) == 0) {
            // mkdir leaves out what the umask masks, which may include the owner's own bits.
            if (::chmod(path.c_str(), 0700) != 0) error.assign(errno, std::generic_category());
        } else if (errno != EEXIST) {
            error.assign(errno, std::generic_category());
        }
        if (error) return;
    }
    if (!std::filesystem::is_directory(directory, error) && !error) {
        error = std::make_error_code(std::errc::not_a_directory);
    }
}

}  // namespace com::kestro::platform
