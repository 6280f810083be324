/*
 * Maps each alternative of the backend client's Failure variant to an internal failure by visiting
 * it with an overload set.
 */
#include "kestro/core/data/network/to_sdk_failure.hpp"

#include <variant>

#include "kestro/contract/wire/error_codes.hpp"

namespace com::kestro::shared::data::util {

namespace {

using common::exceptions::AuthFailure;
using common::exceptions::Failure;
using common::exceptions::FailurePtr;

struct Mapping {
    FailurePtr operator()(const backend::client::ApiFailure& failure) const {
        const view::common::ErrorResponse& error = failure.error;
        // Exact string comparison with the FORBIDDEN_USER code. Any other code, case variants
        // included, becomes an UnknownApiError.
        if (error.errorCode == view::common::code(view::common::ErrorCodes::FORBIDDEN_USER)) {
            return AuthFailure::NoActiveApiKey::instance();
        }
        return Failure::UnknownApiError::make("Backend error \"" + error.errorCode +
                                              "\": " + error.description);
    }

    FailurePtr operator()(const backend::client::UnknownFailure& failure) const {
        return Failure::UnknownError::make(failure.message(), failure.cause());
    }
};

}  // namespace

FailurePtr toSDKFailure(const backend::client::Failure& failure) {
    // std::visit needs Mapping to accept every alternative, so a new failure kind does not compile
    // here until it is mapped.
    return std::visit(Mapping{}, failure);
}

}  // namespace com::kestro::shared::data::util
