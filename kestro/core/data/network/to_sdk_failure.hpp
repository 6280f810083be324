#pragma once

// From the backend client's failures to the core's internal failures.

#include "kestro/contract/client/failure.hpp"
#include "kestro/core/failures/failure.hpp"

namespace com::kestro::shared::data::util {

/// - ApiFailure whose error code is exactly "forbidden-user" (case-sensitive): AuthFailure::NoActiveApiKey.
/// - any other ApiFailure: a new UnknownApiError whose message names the backend's code and description:
///   `Backend error "<code>": <description>`.
/// - UnknownFailure: a new UnknownError with the UnknownFailure's message and cause (both may be absent);
///   the cause is the client's own cause (a time-out error, a decoding error), not the UnknownFailure.
/// Never fails.
common::exceptions::FailurePtr toSDKFailure(const backend::client::Failure& failure);

}  // namespace com::kestro::shared::data::util
