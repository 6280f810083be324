#pragma once

// Records with an empty sentinel, and lists, which are empty when they have no element. A record R
// joins by deriving from EmptyCapable<R> and offering `static R empty()` and `operator==`; isEmpty is
// then "equals its own empty sentinel, field by field".

#include <concepts>
#include <functional>
#include <vector>

namespace com::kestro::shared::common::models {

template <class Self>
class EmptyCapable {
  public:
    bool isEmpty() const { return self() == Self::empty(); }

    bool isNotEmpty() const { return !isEmpty(); }

    /// Runs `block` once when the record is not empty; otherwise does nothing.
    template <std::invocable F>
    void ifNotEmpty(F&& block) const {
        if (isNotEmpty()) std::invoke(std::forward<F>(block));
    }

    bool operator==(const EmptyCapable&) const = default;

  private:
    const Self& self() const { return static_cast<const Self&>(*this); }
};

}  // namespace com::kestro::shared::common::models

namespace com::kestro::shared::common::util {

/// Calls `action(list)` once when the list has at least one element.
template <class T, std::invocable<const std::vector<T>&> F>
void ifNotEmpty(const std::vector<T>& list, F&& action) {
    if (!list.empty()) std::invoke(std::forward<F>(action), list);
}

}  // namespace com::kestro::shared::common::util
