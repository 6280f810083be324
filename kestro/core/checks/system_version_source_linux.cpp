// The system version on Linux: the one the device description reports (os-release VERSION_ID, else the
// kernel release's leading major.minor), so that every Linux system has a version to select by.

#include "kestro/core/checks/os_version.hpp"
#include "kestro/platform/device/device_facts.hpp"

namespace com::kestro::shared::data::util {
namespace {

class DeviceFactsVersion final : public SystemVersionSource {
  public:
    std::string systemVersion() const override {
        return ::com::kestro::platform::DeviceFacts::system().systemVersion();
    }
};

}  // namespace

std::shared_ptr<const SystemVersionSource> SystemVersionSource::platform() {
    // Never destroyed, like the process-wide slot that holds it (pool threads may read it during exit).
    static const auto* const source =
        new std::shared_ptr<const SystemVersionSource>(std::make_shared<DeviceFactsVersion>());
    return *source;
}

}  // namespace com::kestro::shared::data::util
