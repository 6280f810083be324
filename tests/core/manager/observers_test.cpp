#include <gtest/gtest.h>

#include <type_traits>

#include "kestro/core/manager/error_callback.hpp"
#include "kestro/core/manager/fraudulent_check_observer.hpp"
#include "kestro/core/ports/device_info_provider.hpp"
#include "kestro/core/ports/foreground_observer.hpp"
#include "kestro/core/ports/system_observer.hpp"

namespace com::kestro::shared::core {
namespace {

TEST(ErrorCallbackTest, EmptyMakesADistinctObserverEachTime) {
    auto first = ErrorCallback::empty();
    auto second = ErrorCallback::empty();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    first->onError(Failure::NotInitialized);  // does nothing, and does not throw
}

TEST(FraudulentCheckObserverTest, EmptyIsOneSharedObserverThatIgnoresEverything) {
    auto first = FraudulentCheckObserver::empty();
    auto second = FraudulentCheckObserver::empty();
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_NE(static_cast<ErrorCallback*>(first.get()), ErrorCallback::empty().get());
    first->onSuccess(common::models::Action::SAFE, "ticket");
    first->onError(Failure::UnknownError);
}

}  // namespace
}  // namespace com::kestro::shared::core

// The platform interfaces are pure interfaces that the host layer implements and deletes through them.

namespace com::kestro::shared::core::util {
template <class... Interfaces>
constexpr bool pureInterfaces = ((std::is_abstract_v<Interfaces> &&
                                  std::has_virtual_destructor_v<Interfaces>)&&...);
static_assert(pureInterfaces<DeviceInfoProvider, SystemObserver, ForegroundObserver>);
static_assert(
    std::is_same_v<decltype(std::declval<const DeviceInfoProvider&>().device()), common::models::Device>);
static_assert(
    std::is_same_v<decltype(std::declval<SystemObserver&>().getLocation()), common::models::BaseLocation>);
static_assert(std::is_same_v<decltype(std::declval<ForegroundObserver&>().inForeground()), bool>);
}  // namespace com::kestro::shared::core::util
