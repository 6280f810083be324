/*
 * Keeps observers in a vector under a mutex. post() copies the matching callbacks under the lock,
 * then runs them as one task on the executor.
 */
#include "kestro/platform/notification/executor_notification_center.hpp"

#include <boost/asio/post.hpp>
#include <exception>

namespace com::kestro::platform {

NotificationCenter::ObserverId ExecutorNotificationCenter::addObserver(std::string name, Callback callback) {
    std::lock_guard lock(mutex_);
    // Pre-incrementing makes the first id 1, so no id is ever 0.
    registrations_.push_back({++lastId_, std::move(name), std::move(callback)});
    return lastId_;
}

void ExecutorNotificationCenter::removeObserver(ObserverId id) {
    std::lock_guard lock(mutex_);
    std::erase_if(registrations_, [id](const Registration& registration) { return registration.id == id; });
}

void ExecutorNotificationCenter::post(std::string_view name) {
    std::vector<Callback> callbacks;
    {
        std::lock_guard lock(mutex_);
        for (const auto& registration : registrations_) {
            // Copying the callbacks means the task never touches registrations_. A removal after
            // this point still lets this delivery call the callback.
            if (registration.name == name) callbacks.push_back(registration.callback);
        }
    }
    if (callbacks.empty()) return;
    boost::asio::post(executor_, [callbacks = std::move(callbacks)] {
        std::exception_ptr failure;
        for (const auto& callback : callbacks) {
            try {
                callback();
            } catch (...) {
                // Only the first exception is kept; any later ones are dropped.
                if (!failure) failure = std::current_exception();
            }
        }
        if (failure) std::rethrow_exception(failure);
    });
}

NotificationCenter& NotificationCenter::defaultCenter() {
    // Built once, on the first call, which also fixes the main executor it delivers on.
    static ExecutorNotificationCenter center(runtime::Executors::main());
    return center;
}

}  // namespace com::kestro::platform
