#pragma once

// The error side of the core's results. A layer's operation returns
// `Result<T>` = std::expected<T, Error>; the Error holds either an internal failure
// (the usual case) or an ordinary error that escaped, as std::exception_ptr, which
// a use case turns into a failure before handing it on.

#include <concepts>
#include <exception>
#include <expected>
#include <ostream>
#include <string>
#include <utility>
#include <variant>

#include "kestro/core/failures/failure.hpp"

namespace com::kestro::shared::common::exceptions {

class Error {
  public:
    /// An internal failure of any kind; must not be null.
    template <std::derived_from<Failure> Kind>
    Error(std::shared_ptr<const Kind> failure)  // NOLINT(google-explicit-constructor): a failure is an error
        : value_(requireFailure(std::move(failure))) {}
    /// An ordinary error; must not be null.
    Error(std::exception_ptr exception);  // NOLINT(google-explicit-constructor)

    bool isFailure() const noexcept { return std::holds_alternative<FailurePtr>(value_); }

    /// The failure held; null when this holds an ordinary error.
    FailurePtr failure() const noexcept;

    /// The ordinary error held; null when this holds a failure.
    std::exception_ptr exception() const noexcept;

    /// Throws what this holds: the FailurePtr itself, or the ordinary error.
    [[noreturn]] void raise() const;

    /// The failure's text form, or the ordinary error's what() (its type when it is
    /// not a std::exception).
    std::string toString() const;

    /// Identity of the failure held, or of the ordinary error held.
    bool operator==(const Error&) const = default;

  private:
    static FailurePtr requireFailure(FailurePtr failure);
    std::variant<FailurePtr, std::exception_ptr> value_;
};

std::ostream& operator<<(std::ostream& out, const Error& error);

template <class T>
using Result = std::expected<T, Error>;

}  // namespace com::kestro::shared::common::exceptions
