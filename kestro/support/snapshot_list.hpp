#pragma once

// A list of shared objects that many threads walk while a few change it.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace com::kestro::support {

/// Readers take a snapshot (one shared-pointer copy under a short lock) and walk it without any lock, so
/// an entry may still be called by a reader that took its snapshot before the entry was removed; it lives
/// until the last such reader lets go. Writers replace the whole list, so a reader never sees half a
/// change. `empty()` is a single relaxed atomic load: the cheap answer for callers that want to skip work
/// when nobody listens, at the price of seeing a concurrent change a moment late.
///
/// Every member is safe to call from any thread.
template <class T>
class SnapshotList {
  public:
    using Items = std::vector<std::shared_ptr<T>>;

    bool empty() const noexcept { return size_.load(std::memory_order_relaxed) == 0; }

    /// The entries as they are now, in the order they were added; null while the list is empty.
    std::shared_ptr<const Items> snapshot() const {
        std::lock_guard lock(mutex_);
        return items_;
    }

    /// Appends `item`, even when it is already present.
    void add(std::shared_ptr<T> item) {
        std::unique_lock lock(mutex_);
        auto old = append(std::move(item));
        lock.unlock();  // `old` dies outside the lock: an entry's destructor may itself touch the list
    }

    /// Appends `item` unless the very same object is present already; says whether it did.
    bool addIfAbsent(std::shared_ptr<T> item) {
        std::unique_lock lock(mutex_);
        if (items_) {
            for (const auto& present : *items_) {
                if (present == item) return false;
            }
        }
        auto old = append(std::move(item));
        lock.unlock();
        return true;
    }

    void clear() {
        std::unique_lock lock(mutex_);
        auto old = std::move(items_);
        size_.store(0, std::memory_order_relaxed);
        lock.unlock();
    }

  private:
    // Publishes a copy of the list with `item` at its end; returns the list it replaced.
    std::shared_ptr<const Items> append(std::shared_ptr<T> item) {
        auto next = items_ ? std::make_shared<Items>(*items_) : std::make_shared<Items>();
        next->push_back(std::move(item));
        size_.store(next->size(), std::memory_order_relaxed);
        return std::exchange(items_, std::move(next));
    }

    mutable std::mutex mutex_;
    std::shared_ptr<const Items> items_;
    std::atomic<std::size_t> size_{0};
};

}  // namespace com::kestro::support
