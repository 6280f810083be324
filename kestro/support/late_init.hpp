#pragma once

// A member that starts unset and must be set before it is first read.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace com::kestro::support {

/// Holds a value that is set after construction. Reading it while unset throws std::logic_error naming
/// the member, so a caller that reads too early learns which member it was. No synchronisation: set it
/// before the value is shared with other threads.
template <class T>
class LateInit {
  public:
    /// `name` is the member's name in messages; it must outlive the holder (a literal).
    explicit constexpr LateInit(std::string_view name) noexcept : name_(name) {}

    /// The value. Throws std::logic_error("<name> has not been initialized") while unset.
    const T& get() const {
        if (!value_) throw std::logic_error(std::string(name_) + " has not been initialized");
        return *value_;
    }

    /// Sets the value. A null pointer is refused with std::invalid_argument("<name> must not be null")
    /// and leaves the holder as it was: a member read while unset names itself, a null one would not.
    void set(T value) {
        if constexpr (requires(const T& pointer) { pointer == nullptr; }) {
            if (value == nullptr) throw std::invalid_argument(std::string(name_) + " must not be null");
        }
        value_ = std::move(value);
    }

    bool isInitialized() const noexcept { return value_.has_value(); }

  private:
    std::string_view name_;
    std::optional<T> value_;
};

}  // namespace com::kestro::support
