#pragma once

// A move-only, type-erased callable. The SDK's library code builds with standard libraries that do not
// all have std::move_only_function yet (libc++ 16 lacks it), so this small one of our own stands in for
// it wherever a callable must own something that cannot be copied: a coroutine, a completion handler.

#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace com::kestro::support {

template <class Signature>
class MoveOnlyFunction;

namespace detail {

/// A callable object that `Function`, of signature R(Args...), can hold: anything but a `Function`
/// itself (that is a move), callable as an lvalue with `Args...` for a result convertible to `R`.
template <class F, class Function, class R, class... Args>
concept TargetOf =
    !std::is_same_v<std::remove_cvref_t<F>, Function> && std::is_constructible_v<std::decay_t<F>, F> &&
    std::is_invocable_r_v<R, std::decay_t<F>&, Args...>;

}  // namespace detail

/// Holds any callable object that can be called as `R(Args...)`, including objects that cannot be copied
/// (a lambda that owns a coroutine, a completion handler, a std::unique_ptr).
///
/// - It can be moved, never copied; a moved-from function is empty.
/// - Calling it calls the held object as a non-const lvalue, so a target may change its own state.
/// - Calling an empty function throws std::bad_function_call (so does calling one made from a null
///   function pointer).
/// - A small target that moves without throwing lives inside the object; any other lives on the heap, so
///   moving a function never throws and never moves a large target.
/// - Like any object, one thread at a time; the target is destroyed with the function or when another
///   is assigned.
template <class R, class... Args>
class MoveOnlyFunction<R(Args...)> {
    // Room for a few pointers: the captures of a typical lambda or a bound completion handler.
    struct Storage {
        alignas(std::max_align_t) std::byte bytes[4 * sizeof(void*)];
    };

    template <class T>
    static constexpr bool storedInline =
        sizeof(T) <= sizeof(Storage) &&
        alignof(T) <= alignof(Storage) && std::is_nothrow_move_constructible_v<T>;

  public:
    MoveOnlyFunction() noexcept = default;
    MoveOnlyFunction(std::nullptr_t) noexcept {}

    template <detail::TargetOf<MoveOnlyFunction, R, Args...> F>
    MoveOnlyFunction(F&& target) {
        using T = std::decay_t<F>;
        if constexpr (std::is_pointer_v<T> || std::is_member_pointer_v<T>) {
            if (target == nullptr) return;
        }
        if constexpr (storedInline<T>) {
            ::new (static_cast<void*>(storage_.bytes)) T(std::forward<F>(target));
        } else {
            ::new (static_cast<void*>(storage_.bytes)) T*(new T(std::forward<F>(target)));
        }
        ops_ = &opsFor<T>;
    }

    MoveOnlyFunction(MoveOnlyFunction&& other) noexcept { takeFrom(other); }

    MoveOnlyFunction& operator=(MoveOnlyFunction&& other) noexcept {
        if (this != &other) {
            reset();
            takeFrom(other);
        }
        return *this;
    }

    MoveOnlyFunction& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }

    MoveOnlyFunction(const MoveOnlyFunction&) = delete;
    MoveOnlyFunction& operator=(const MoveOnlyFunction&) = delete;

    ~MoveOnlyFunction() { reset(); }

    explicit operator bool() const noexcept { return ops_ != nullptr; }

    R operator()(Args... args) {
        if (ops_ == nullptr) throw std::bad_function_call();
        return ops_->call(storage_, std::forward<Args>(args)...);
    }

  private:
    // What the function does with its target, one table per target type.
    struct Ops {
        R (*call)(Storage&, Args&&...);
        // Moves the target from the first storage into the second and ends it in the first.
        void (*relocate)(Storage&, Storage&) noexcept;
        void (*destroy)(Storage&) noexcept;
    };

    template <class T>
    static T& target(Storage& storage) noexcept {
        if constexpr (storedInline<T>) {
            return *std::launder(reinterpret_cast<T*>(storage.bytes));
        } else {
            return **std::launder(reinterpret_cast<T**>(storage.bytes));
        }
    }

    template <class T>
    static constexpr Ops opsFor{
        [](Storage& storage, Args&&... args) -> R {
            if constexpr (std::is_void_v<R>) {
                std::invoke(target<T>(storage), std::forward<Args>(args)...);
            } else {
                return std::invoke(target<T>(storage), std::forward<Args>(args)...);
            }
        },
        [](Storage& from, Storage& to) noexcept {
            if constexpr (storedInline<T>) {
                ::new (static_cast<void*>(to.bytes)) T(std::move(target<T>(from)));
                target<T>(from).~T();
            } else {
                ::new (static_cast<void*>(to.bytes)) T*(&target<T>(from));
            }
        },
        [](Storage& storage) noexcept {
            if constexpr (storedInline<T>) {
                target<T>(storage).~T();
            } else {
                delete &target<T>(storage);
            }
        },
    };

    void takeFrom(MoveOnlyFunction& other) noexcept {
        if (other.ops_ == nullptr) return;
        other.ops_->relocate(other.storage_, storage_);
        ops_ = std::exchange(other.ops_, nullptr);
    }

    void reset() noexcept {
        if (ops_ != nullptr) std::exchange(ops_, nullptr)->destroy(storage_);
    }

    const Ops* ops_ = nullptr;
    Storage storage_;
};

}  // namespace com::kestro::support
