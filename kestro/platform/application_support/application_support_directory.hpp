#pragma once

// Where the host application keeps its persistent support files (the local
// database among them). The directory may not exist yet; creating it is the
// caller's business.

#include <filesystem>
#include <memory>
#include <string>

#include "kestro/platform/bundle/bundle_info.hpp"

namespace com::kestro::platform {

class ApplicationSupportDirectory {
  public:
    virtual ~ApplicationSupportDirectory() = default;

    /// The application's own support directory, an absolute path.
    virtual std::filesystem::path path() const = 0;

    /// This platform's directory for the host application `applicationId`; when the
    /// identifier is empty, the running application's bundle identifier stands in for it,
    /// and without one the running executable's name.
    static std::unique_ptr<ApplicationSupportDirectory> create(std::string applicationId = {});
    /// As above, with the bundle identifier taken from `bundle`.
    static std::unique_ptr<ApplicationSupportDirectory> create(std::string applicationId,
                                                               const BundleInfoSource& bundle);
};

}  // namespace com::kestro::platform
