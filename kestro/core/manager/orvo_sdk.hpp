#pragma once

// The process-wide request object of the core. The host application's entry object, OrvoSDK, is
// kestro/host/orvo_sdk.hpp.

#include <memory>
#include <string>

#include "kestro/core/manager/fraudulent_check_observer.hpp"
#include "kestro/core/manager/orvo_sdk_interface.hpp"
#include "kestro/runtime/broadcast_stream.hpp"
#include "kestro/runtime/task_scope.hpp"

namespace com::kestro::shared::core {

/// Turns each request into a value of one of four replaying streams (replay 1, no buffer beyond the
/// replayed value, emissions wait for every subscriber to take the previous value), which every SDK
/// manager follows. A request returns at once: it hands its value to the stream on the caller's thread
/// and, when a subscriber has not yet taken the previous value, starts an emission task on the
/// background pool that waits there until the stream has accepted it. So requests reach their stream in
/// the order they were made, and a request made before a manager subscribes is the value replayed to it;
/// only the latest value of each stream survives.
class OrvoSdk : public OrvoSdkInterface {
  public:
    using Observer = std::shared_ptr<FraudulentCheckObserver>;

    /// The one instance, created on first use and never released.
    static OrvoSdk& shared();

    OrvoSdk(const OrvoSdk&) = delete;
    OrvoSdk& operator=(const OrvoSdk&) = delete;

    /// The scope of the emission tasks.
    runtime::TaskScope& taskContext() noexcept { return taskContext_; }

    void check(Observer result) override;
    void subscribe(Observer observer) override;
    void unsubscribe() override;
    void logging(bool enable) override;
    void setUserID(std::string id) override;

    // The streams, read-only, for the SDK manager.
    runtime::BroadcastStream<Observer> subscribeStream() const { return subscribeStream_.view(); }
    runtime::BroadcastStream<Observer> checkStream() const { return checkStream_.view(); }
    runtime::BroadcastStream<bool> loggingStream() const { return loggingStream_.view(); }
    runtime::BroadcastStream<std::string> userIdStream() const { return userIdStream_.view(); }

  protected:
    /// A request object whose emission tasks run on `executor`. The process-wide one uses the background
    /// pool; tests make their own.
    explicit OrvoSdk(runtime::TaskScope::Executor executor);

  private:
    template <class T>
    void emit(const runtime::MutableBroadcastStream<T>& stream, T value);

    runtime::MutableBroadcastStream<Observer> subscribeStream_;
    runtime::MutableBroadcastStream<Observer> checkStream_;
    runtime::MutableBroadcastStream<bool> loggingStream_;
    runtime::MutableBroadcastStream<std::string> userIdStream_;
    // Last, so that it is destroyed first and its tasks are cancelled before the streams close.
    runtime::TaskScope taskContext_;
};

}  // namespace com::kestro::shared::core
