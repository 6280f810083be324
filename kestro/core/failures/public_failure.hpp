#pragma once

// The public failure family: what observers receive through onError. Every member
// is a single value without message or cause; its text form is its name. A public
// failure is a different type from the internal family's, so the two never compare equal.

#include <array>
#include <ostream>
#include <string_view>

#include "kestro/core/failures/failure.hpp"
#include "kestro/support/enum.hpp"

namespace com::kestro::shared::core {

enum class Failure {
    NetworkConnection,
    ServerError,
    NotInitialized,
    NoActiveApiKey,
    NoRecipeFoundFailure,
    NoChecksAvailableFailure,
    UnknownError,
};

/// The public failure that observers see for an internal one; only the internal
/// failure's kind counts (messages are dropped). Everything without a public
/// counterpart, the recipe failures included, becomes UnknownError.
Failure toPublicFailure(const common::exceptions::Failure& failure);
Failure toPublicFailure(const common::exceptions::FailurePtr& failure);

std::ostream& operator<<(std::ostream& out, Failure failure);

}  // namespace com::kestro::shared::core

template <>
struct com::kestro::support::EnumNames<com::kestro::shared::core::Failure> {
    static constexpr std::array<std::string_view, 7> names{
        "NetworkConnection",        "ServerError", "NotInitialized", "NoActiveApiKey", "NoRecipeFoundFailure",
        "NoChecksAvailableFailure", "UnknownError"};
};
