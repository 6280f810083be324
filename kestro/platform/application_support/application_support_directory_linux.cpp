// Linux: the user's data directory ($XDG_DATA_HOME, else $HOME/.local/share, else
// the home directory from the user database) followed by the application's
// identifier. That directory is shared by every program of the user, so each
// application gets a folder of its own.

#include "kestro/platform/application_support/application_support_directory.hpp"
#include "kestro/platform/files/user_directories.hpp"

namespace com::kestro::platform {

namespace {

class LinuxApplicationSupportDirectory final : public ApplicationSupportDirectory {
  public:
    explicit LinuxApplicationSupportDirectory(std::string applicationId)
        : folder_(applicationFolderName(std::move(applicationId))) {}

    std::filesystem::path path() const override {
        return userBaseDirectory("XDG_DATA_HOME", ".local/share") / folder_;
    }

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
