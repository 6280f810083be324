#include "kestro/core/manager/orvo_sdk.hpp"

#include <stdexcept>
#include <utility>

#include "kestro/runtime/executors.hpp"

namespace com::kestro::shared::core {

namespace {

OrvoSdk::Observer requireObserver(OrvoSdk::Observer observer) {
    if (!observer) throw std::invalid_argument("An observer must be provided");
    return observer;
}

}  // namespace

OrvoSdk::OrvoSdk(runtime::TaskScope::Executor executor) : taskContext_(std::move(executor)) {}

OrvoSdk& OrvoSdk::shared() {
    // Never destroyed: emission tasks may still be running when the process exits.
    static OrvoSdk& instance = *new OrvoSdk(runtime::Executors::background());
    return instance;
}

OrvoSdkInterface& OrvoSdkInterface::shared() {
    return OrvoSdk::shared();
}

template <class T>
void OrvoSdk::emit(const runtime::MutableBroadcastStream<T>& stream, T value) {
    // The value is handed over here, in call order. Only a value the stream could not take at once (a
    // subscriber has not taken the previous one yet) needs a task, which waits for its acceptance; it
    // keeps the stream's state alive by itself, so it refers to nothing of this object. A value taken at
    // once wakes no background thread.
    if (auto acceptance = stream.offer(std::move(value))) taskContext_.launch(std::move(*acceptance));
}

void OrvoSdk::check(Observer result) {
    emit(checkStream_, requireObserver(std::move(result)));
}

void OrvoSdk::subscribe(Observer observer) {
    emit(subscribeStream_, requireObserver(std::move(observer)));
}

void OrvoSdk::unsubscribe() {
    emit(subscribeStream_, FraudulentCheckObserver::empty());
}

void OrvoSdk::logging(bool enable) {
    emit(loggingStream_, enable);
}

void OrvoSdk::setUserID(std::string id) {
    emit(userIdStream_, std::move(id));
}

}  // namespace com::kestro::shared::core
