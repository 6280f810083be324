#pragma once

// The internal failure family: what the data layer, the repositories and the use
// cases carry inside their results. The backend client's own failures are
// kestro/contract/client/failure.hpp.
//
// A failure is held and passed as a `FailurePtr`, a shared pointer to a const,
// immutable `Failure`. Equality is identity: two `FailurePtr`s are equal exactly
// when they point at the same object (shared_ptr's own == and std::hash do that).
// The members without fields are single process-wide values reached through
// `instance()`; `UnknownError`, `UnknownApiError` and `FeatureFailure` are made
// anew by `make(...)`, each equal only to itself.
//
// The family stands beside the ordinary errors, not under them: `Failure` does not
// derive from std::exception, so `catch (const std::exception&)` never catches one.
// To raise a failure, throw the `FailurePtr` itself (never a copy of the object,
// which would lose its identity) and catch it as `const FailurePtr&`.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

namespace com::kestro::shared::common::exceptions {

class Failure;

/// How every internal failure is held and passed; equality and hash are identity.
using FailurePtr = std::shared_ptr<const Failure>;

class Failure {
  public:
    class NetworkConnection;
    class ServerError;
    class LocationPermissionDenied;
    class LocationServicesDisabled;
    class NoLocationAvailable;
    class NotInitialized;
    class DatabaseError;
    class UnknownError;
    class UnknownApiError;
    class FeatureFailure;

    Failure(const Failure&) = delete;
    Failure& operator=(const Failure&) = delete;
    virtual ~Failure() = default;

    /// The kind's own short name ("NoActiveApiKey", without its group), or none
    /// for a kind that has no name of its own.
    virtual std::optional<std::string_view> simpleName() const = 0;

    /// The message the failure was made with; none for the single values.
    virtual std::optional<std::string> message() const { return std::nullopt; }

    /// The error that caused this failure; null for every kind but UnknownError.
    virtual std::exception_ptr cause() const { return nullptr; }

    /// The simple name, or "Unknown Failure: " and the message (or "null") for a
    /// kind without one. UnknownError and UnknownApiError add their message.
    virtual std::string toString() const;

    /// True when this failure is of kind K (or a kind extending K).
    template <class K>
    bool isA() const {
        if constexpr (std::is_base_of_v<K, Failure>) {
            return true;
        } else {
            return dynamic_cast<const K*>(this) != nullptr;
        }
    }

  protected:
    Failure() = default;
};

/// A kind's short name as a template argument.
template <std::size_t N>
struct FailureName {
    char text[N];
    constexpr FailureName(const char (&name)[N]) { std::copy_n(name, N, text); }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

/// A failure kind without fields that exists once per process, extending Base.
template <class Self, FailureName name, class Base = Failure>
class SingleFailure : public Base {
  public:
    /// The one process-wide value of this kind, made on first use and never destroyed, so that pool
    /// threads still running while the process exits can reach it.
    static const std::shared_ptr<const Self>& instance() {
        static const auto& value = *new std::shared_ptr<const Self>(new Self());
        return value;
    }

    std::optional<std::string_view> simpleName() const final { return name.view(); }

  protected:
    SingleFailure() = default;
};

class Failure::NetworkConnection final : public SingleFailure<NetworkConnection, "NetworkConnection"> {
    friend class SingleFailure<NetworkConnection, "NetworkConnection">;
    NetworkConnection() = default;
};

class Failure::ServerError final : public SingleFailure<ServerError, "ServerError"> {
    friend class SingleFailure<ServerError, "ServerError">;
    ServerError() = default;
};

class Failure::LocationPermissionDenied final
    : public SingleFailure<LocationPermissionDenied, "LocationPermissionDenied"> {
    friend class SingleFailure<LocationPermissionDenied, "LocationPermissionDenied">;
    LocationPermissionDenied() = default;
};

class Failure::LocationServicesDisabled final
    : public SingleFailure<LocationServicesDisabled, "LocationServicesDisabled"> {
    friend class SingleFailure<LocationServicesDisabled, "LocationServicesDisabled">;
    LocationServicesDisabled() = default;
};

class Failure::NoLocationAvailable final : public SingleFailure<NoLocationAvailable, "NoLocationAvailable"> {
    friend class SingleFailure<NoLocationAvailable, "NoLocationAvailable">;
    NoLocationAvailable() = default;
};

class Failure::NotInitialized final : public SingleFailure<NotInitialized, "NotInitialized"> {
    friend class SingleFailure<NotInitialized, "NotInitialized">;
    NotInitialized() = default;
};

class Failure::DatabaseError final : public SingleFailure<DatabaseError, "DatabaseError"> {
    friend class SingleFailure<DatabaseError, "DatabaseError">;
    DatabaseError() = default;
};

/// A failure that belongs to no other kind; "UnknownError: " and the message or "null".
class Failure::UnknownError final : public Failure {
  public:
    static std::shared_ptr<const UnknownError> make(std::optional<std::string> message = std::nullopt,
                                                    std::exception_ptr cause = nullptr);

    std::optional<std::string_view> simpleName() const override { return "UnknownError"; }
    std::optional<std::string> message() const override { return message_; }
    std::exception_ptr cause() const override { return cause_; }
    std::string toString() const override;

  private:
    UnknownError(std::optional<std::string> message, std::exception_ptr cause);
    std::optional<std::string> message_;
    std::exception_ptr cause_;
};

/// An API failure the SDK does not recognise; "UnknownApiError: " and the message.
class Failure::UnknownApiError final : public Failure {
  public:
    static std::shared_ptr<const UnknownApiError> make(std::string message);

    std::optional<std::string_view> simpleName() const override { return "UnknownApiError"; }
    std::optional<std::string> message() const override { return message_; }
    std::string toString() const override;

  private:
    explicit UnknownApiError(std::string message);
    std::string message_;
};

/// A failure of a feature outside the core. Extensions may override simpleName()
/// to return none, and message(); such a failure reads "Unknown Failure: " and its message.
class Failure::FeatureFailure : public Failure {
  public:
    static std::shared_ptr<const FeatureFailure> make();

    std::optional<std::string_view> simpleName() const override { return "FeatureFailure"; }

  protected:
    FeatureFailure() = default;
};

/// Failures of the API key.
class AuthFailure : public Failure {
  public:
    class NoActiveApiKey;

  protected:
    AuthFailure() = default;
};

/// Failures of the check recipe.
class Recipe : public Failure {
  public:
    class NoRecipeFoundFailure;
    class NoChecksAvailableFailure;

  protected:
    Recipe() = default;
};

/// Failures of a check operation.
class Operation : public Failure {
  public:
    class EmptyCheckConfigurationFailure;

  protected:
    Operation() = default;
};

class AuthFailure::NoActiveApiKey final
    : public SingleFailure<NoActiveApiKey, "NoActiveApiKey", AuthFailure> {
    friend class SingleFailure<NoActiveApiKey, "NoActiveApiKey", AuthFailure>;
    NoActiveApiKey() = default;
};

class Recipe::NoRecipeFoundFailure final
    : public SingleFailure<NoRecipeFoundFailure, "NoRecipeFoundFailure", Recipe> {
    friend class SingleFailure<NoRecipeFoundFailure, "NoRecipeFoundFailure", Recipe>;
    NoRecipeFoundFailure() = default;
};

class Recipe::NoChecksAvailableFailure final
    : public SingleFailure<NoChecksAvailableFailure, "NoChecksAvailableFailure", Recipe> {
    friend class SingleFailure<NoChecksAvailableFailure, "NoChecksAvailableFailure", Recipe>;
    NoChecksAvailableFailure() = default;
};

class Operation::EmptyCheckConfigurationFailure final
    : public SingleFailure<EmptyCheckConfigurationFailure, "EmptyCheckConfigurationFailure", Operation> {
    friend class SingleFailure<EmptyCheckConfigurationFailure, "EmptyCheckConfigurationFailure", Operation>;
    EmptyCheckConfigurationFailure() = default;
};

/// The text form of `failure` ("null" for a null pointer).
std::string toString(const FailurePtr& failure);

std::ostream& operator<<(std::ostream& out, const Failure& failure);

}  // namespace com::kestro::shared::common::exceptions
