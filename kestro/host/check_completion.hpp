#pragma once

// The callback through which a host hears the outcome of a check.

#include <expected>
#include <functional>
#include <memory>

#include "kestro/host/action.hpp"
#include "kestro/host/sdk_error.hpp"

namespace Tolvane {

/// Success with a new Action, or failure with an SDKError.
using CheckOutcome = std::expected<std::shared_ptr<Action>, SDKError>;
/// May be called more than once: once for every verdict delivered while its check is the current one.
using CheckCompletion = std::function<void(CheckOutcome)>;

}  // namespace Tolvane
