#pragma once

// The errors a host's check completion can receive.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "kestro/support/enum.hpp"

namespace Tolvane {

/// A closed set of cases; the first two carry a message. Named after the core's public failures, whose
/// kinds the check observer passes on under the same names. Deliberately without equality: hosts match
/// on kind().
class SDKError {
  public:
    enum class Kind {
        unknownError,
        unknownApiError,
        networkConnection,
        serverError,
        locationPermissionDenied,
        locationServicesDisabled,
        noLocationAvailable,
        notInitialized,
        noActiveApiKey,
        noRecipeFoundFailure,
        noChecksAvailableFailure,
        emptyCheckConfigurationFailure,
    };

    static SDKError unknownError(std::optional<std::string> message = std::nullopt);
    static SDKError unknownApiError(std::string message);
    /// Any case without a message; std::invalid_argument for the two that carry one.
    static SDKError of(Kind kind);

    Kind kind() const { return kind_; }
    /// The message of unknownError (possibly absent) and unknownApiError (always present); absent otherwise.
    const std::optional<std::string>& message() const { return message_; }

    /// The case name, with the message of the first two cases: unknownError(message: "text"),
    /// unknownError(message: nil), unknownApiError(message: "text"), notInitialized.
    std::string toString() const;

  private:
    SDKError(Kind kind, std::optional<std::string> message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    std::optional<std::string> message_;
};

}  // namespace Tolvane

template <>
struct com::kestro::support::EnumNames<Tolvane::SDKError::Kind> {
    static constexpr std::array<std::string_view, 12> names{
        "unknownError",         "unknownApiError",          "networkConnection",
        "serverError",          "locationPermissionDenied", "locationServicesDisabled",
        "noLocationAvailable",  "notInitialized",           "noActiveApiKey",
        "noRecipeFoundFailure", "noChecksAvailableFailure", "emptyCheckConfigurationFailure"};
};
