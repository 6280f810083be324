/*
 * Resolves the user's base directories and an application's folder name on Linux.
 * userBaseDirectory uses an absolute XDG variable as it stands, and otherwise joins the fallback
 * onto the home directory. That home directory is an absolute $HOME, or else the password-database
 * entry of the effective user. applicationFolderName maps separators away and falls back to the
 * executable's name.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "kestro/platform/files/user_directories.hpp"

namespace com::kestro::platform {

namespace {

std::filesystem::path absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return {};
    std::filesystem::path path(value);
    // Relative values are invalid for the XDG variables and ignored, like empty ones.
    return path.is_absolute() ? path : std::filesystem::path{};
}

std::filesystem::path homeDirectory() {
    if (auto home = absoluteFromEnvironment("HOME"); !home.empty()) return home;
    // sysconf returns -1 when the system sets no bound, so 16384 bytes are used then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A zero result with a null `found` means the user has no entry; that case, and a missing or
    // relative pw_dir, both end in the throw.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && std::filesystem::path(found->pw_dir).is_absolute()) {
        return found->pw_dir;
    }
    throw std::runtime_error("no home directory for the current user");
}

std::string executableName() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && !executable.filename().empty()) return executable.filename().string();
    return program_invocation_short_name;
}

}  // namespace

std::filesystem::path userBaseDirectory(const char* xdgVariable, const std::filesystem::path& fallback) {
    if (auto directory = absoluteFromEnvironment(xdgVariable); !directory.empty()) return directory;
    return homeDirectory() / fallback;
}

std::string applicationFolderName(std::string applicationId) {
    for (char& c : applicationId) {
        // This keeps the id to one component: "org/app" becomes "org_app".
        if (c == '/' || c == '\0') c = '_';
    }
    if (applicationId.empty() || applicationId == "." || applicationId == "..") return executableName();
    return applicationId;
}

}  // namespace com::kestro::platform
