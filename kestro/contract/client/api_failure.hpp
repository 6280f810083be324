#pragma once

#include "kestro/contract/wire/error_response.hpp"

#include <cstdint>
#include <ostream>
#include <string>

namespace com::kestro::backend::client {

/// The backend answered with an error status and a readable error body.
/// Carries no message and no cause; equal when the error bodies are equal.
struct ApiFailure {
    view::common::ErrorResponse error;

    bool operator==(const ApiFailure&) const = default;
    /// The hash of `error`.
    std::int32_t hash() const { return error.hash(); }
    /// "ApiFailure(error=" + the error's text form + ")".
    std::string toString() const;
};

std::ostream& operator<<(std::ostream& out, const ApiFailure& failure);

}  // namespace com::kestro::backend::client
