#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

#include "kestro/core/ports/device_info_provider.hpp"
#include "kestro/core/ports/foreground_observer.hpp"
#include "kestro/core/ports/system_observer.hpp"

namespace com::kestro::shared::core::util {
namespace {

// The platform interfaces are pure interfaces that the host layer implements and deletes through them.
template <class... Interfaces>
constexpr bool pureInterfaces = ((std::is_abstract_v<Interfaces> &&
                                  std::has_virtual_destructor_v<Interfaces>)&&...);
static_assert(pureInterfaces<DeviceInfoProvider, SystemObserver, ForegroundObserver>);
static_assert(
    std::is_same_v<decltype(std::declval<const DeviceInfoProvider&>().device()), common::models::Device>);
static_assert(
    std::is_same_v<decltype(std::declval<SystemObserver&>().getLocation()), common::models::BaseLocation>);
static_assert(std::is_same_v<decltype(std::declval<ForegroundObserver&>().inForeground()), bool>);

class Background final : public ForegroundObserver {
  public:
    explicit Background(bool& destroyed) : destroyed_(destroyed) {}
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

}  // namespace
}  // namespace com::kestro::shared::core::util
