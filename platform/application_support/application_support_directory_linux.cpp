// Linux: the user's data directory ($XDG_DATA_HOME, else $HOME/.local/share, else
// the home directory from the user database) followed by the application's
// identifier. That directory is shared by every program of the user, so each
// application gets a folder of its own.

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/application_support/application_support_directory.hpp"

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
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && std::filesystem::path(found->pw_dir).is_absolute()) {
        return found->pw_dir;
    }
    throw std::runtime_error("no home directory for the current user");
}

std::filesystem::path userDataDirectory() {
    if (auto data = absoluteFromEnvironment("XDG_DATA_HOME"); !data.empty()) return data;
    return homeDirectory() / ".local" / "share";
}

std::string executableName() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && !executable.filename().empty()) return executable.filename().string();
    return program_invocation_short_name;
}

// The identifier becomes exactly one path component: separators and NULs are
// replaced, and names that would climb or stay put fall back to the executable.
std::string folderName(std::string applicationId) {
    for (char& c : applicationId) {
        if (c == '/' || c == '\0') c = '_';
    }
    if (applicationId.empty() || applicationId == "." || applicationId == "..") return executableName();
    return applicationId;
}

class LinuxApplicationSupportDirectory final : public ApplicationSupportDirectory {
  public:
    explicit LinuxApplicationSupportDirectory(std::string applicationId)
        : folder_(folderName(std::move(applicationId))) {}

    std::filesystem::path path() const override { return userDataDirectory() / folder_; }

  private:
    std::string folder_;
};

}  // namespace

std::unique_ptr<ApplicationSupportDirectory> ApplicationSupportDirectory::create(std::string applicationId) {
    return create(std::move(applicationId), BundleInfoSource::system());
}

std::unique_ptr<ApplicationSupportDirectory> ApplicationSupportDirectory::create(
    std::string applicationId, const BundleInfoSource& bundle) {
    if (applicationId.empty()) applicationId = bundle.mainBundle().identifier.value_or("");
    return std::make_unique<LinuxApplicationSupportDirectory>(std::move(applicationId));
}

}  // namespace com::kestro::platform
