/*
 * Checks at compile time that the three platform ports are abstract, have virtual destructors and
 * return the expected types. It then uses two small implementations. One shows that deleting
 * through the port runs the derived destructor. The other shows that the default applicationBundle
 * answer comes from the device description.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "kestro/core/ports/device_info_provider.hpp"
#include "kestro/core/ports/foreground_observer.hpp"
#include "kestro/core/ports/system_observer.hpp"

namespace com::kestro::shared::core::util {
namespace {

// The platform interfaces are pure interfaces that the host layer implements and deletes through them.
template <class... Interfaces>
constexpr bool pureInterfaces = ((std::is_abstract_v<Interfaces> &&
                                  std::has_virtual_destructor_v<Interfaces>)&&...);
// Without a virtual destructor, deleting a host object through its port would be undefined
// behaviour.
static_assert(pureInterfaces<DeviceInfoProvider, SystemObserver, ForegroundObserver>);
static_assert(
    std::is_same_v<decltype(std::declval<const DeviceInfoProvider&>().device()), common::models::Device>);
static_assert(
    std::is_same_v<decltype(std::declval<SystemObserver&>().getLocation()), common::models::BaseLocation>);
static_assert(std::is_same_v<decltype(std::declval<ForegroundObserver&>().inForeground()), bool>);

class Background final : public ForegroundObserver {
  public:
    explicit Background(bool& destroyed) : destroyed_(destroyed) {}
    // Sets the caller's flag so the test can see that the destructor ran; the flag must outlive
    // the object.
    ~Background() override { destroyed_ = true; }
    bool inForeground() override { return false; }

  private:
    bool& destroyed_;
};

TEST(PortsTest, TheCoreAsksAndReleasesAHostImplementationThroughItsPort) {
    bool destroyed = false;
    // Deleted through the port, as a holder that knows only the port deletes it.
    std::unique_ptr<ForegroundObserver> observer(new Background(destroyed));
    EXPECT_FALSE(observer->inForeground());
    observer.reset();
    EXPECT_TRUE(destroyed);
}

// A provider that answers only the complete description.
class OneDevice final : public DeviceInfoProvider {
  public:
    explicit OneDevice(std::optional<std::string> bundle)
        : device_(common::models::Device::empty().withApplicationBundle(std::move(bundle))) {}
    common::models::Device fetchDeviceData() override { return device_; }
    common::models::Device device() const override { return device_; }
    common::models::ApplicationInfo fetchApplicationData() override { return applicationInfo(); }
    common::models::ApplicationInfo applicationInfo() const override { return {"", "", 0, 0}; }

  private:
    common::models::Device device_;
};

TEST(PortsTest, TheApplicationBundleIsTheDevicesWhenAProviderGivesNoOtherAnswer) {
    // The cases cover a real bundle, an empty one and none, so an empty bundle and an absent one
    // must stay distinct through the device.
    for (const std::optional<std::string>& bundle :
         {std::optional<std::string>("com.example.app"), std::optional<std::string>(""),
          std::optional<std::string>()}) {
        const OneDevice provider(bundle);
        // OneDevice does not override applicationBundle, so this call runs the port's own default.
        EXPECT_EQ(provider.applicationBundle(), bundle);
    }
}

}  // namespace
}  // namespace com::kestro::shared::core::util
