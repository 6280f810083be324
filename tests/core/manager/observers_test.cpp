/*
 * Checks the two no-op observers: `ErrorCallback::empty()` returns a new instance on every call,
 * while `FraudulentCheckObserver::empty()` returns one shared instance, distinct from any error
 * callback, that accepts both callbacks without effect.
 */
#include <gtest/gtest.h>

#include "kestro/core/manager/error_callback.hpp"
#include "kestro/core/manager/fraudulent_check_observer.hpp"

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
    // Both pointers are compared as `ErrorCallback*`, so the shared fraudulent-check observer must
    // not be the same object as a fresh empty error callback.
    EXPECT_NE(static_cast<ErrorCallback*>(first.get()), ErrorCallback::empty().get());
    first->onSuccess(common::models::Action::SAFE, "ticket");
    first->onError(Failure::UnknownError);
}

}  // namespace
}  // namespace com::kestro::shared::core
