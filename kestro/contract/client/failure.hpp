#pragma once

// The backend client's failures, backend::client::Failure. The core's internal failure family, which
// the data layer maps these to, is kestro/core/failures/failure.hpp.

#include "kestro/contract/client/api_failure.hpp"
#include "kestro/contract/client/unknown_failure.hpp"

#include <expected>
#include <ostream>
#include <string>
#include <variant>

namespace com::kestro::backend::client {

/// The closed family of the backend client's failures. The client returns
/// them in results and never throws them.
using Failure = std::variant<ApiFailure, UnknownFailure>;

/// The outcome of one backend call: the decoded answer or a failure.
template <class Record>
using ApiResult = std::expected<Record, Failure>;

/// The text form of whichever member `failure` holds.
std::string toString(const Failure& failure);

std::ostream& operator<<(std::ostream& out, const Failure& failure);

}  // namespace com::kestro::backend::client
