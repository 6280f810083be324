/*
 * Records every location callback into one shared Record under a mutex, for tests to wait on or
 * inspect. Each of the three delegate callbacks goes through change(), which appends its payload,
 * notes the calling thread's id and name, and wakes every waiter. Tests block in waitUntil() on a
 * predicate over the Record, or take a copy with record() to read it without holding the lock.
 */
#pragma once

// A delegate that records every callback and the threads they came on.

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kestro/platform/location/location_source.hpp"

namespace com::kestro::platform::testing {

class RecordingDelegate final : public LocationSourceDelegate {
  public:
    struct Record {
        std::vector<std::vector<LocationFix>> batches;
        std::vector<LocationFailure> failures;
        std::vector<LocationAuthorizationStatus> statuses;
        std::set<std::thread::id> threads;
        std::set<std::string> threadNames;
    };

    void didUpdateLocations(const std::vector<LocationFix>& fixes) override {
        change([&](Record& record) { record.batches.push_back(fixes); });
    }
    void didFail(const LocationFailure& failure) override {
        change([&](Record& record) { record.failures.push_back(failure); });
    }
    void didChangeAuthorization(LocationAuthorizationStatus status) override {
        change([&](Record& record) { record.statuses.push_back(status); });
    }

    /// Waits until `condition(record)` holds; false when ten seconds pass first.
    template <class Condition>
    bool waitUntil(Condition condition) {
        std::unique_lock lock(mutex_);
        // The predicate is checked once before waiting, so a condition already true returns at
        // once. It is checked again on every wakeup, and the result is its last value.
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return condition(record_); });
    }

    Record record() {
        std::lock_guard lock(mutex_);
        return record_;
    }

  private:
    template <class Change>
    void change(Change apply) {
        // Thread names hold at most 15 characters plus the nul. Zeroing the buffer first leaves an
        // empty name if the call fails.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::lock_guard lock(mutex_);
        apply(record_);
        record_.threads.insert(std::this_thread::get_id());
        record_.threadNames.insert(name);
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    Record record_;
};

}  // namespace com::kestro::platform::testing
