#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace com::kestro::backend::client {

/// Anything else that went wrong during a backend call: no answer, a time-out,
/// a refused request, an answer that is not the expected record, cancellation.
///
/// Equality is identity: copies of one failure compare equal, two failures
/// made separately never do, whatever they hold.
class UnknownFailure {
  public:
    UnknownFailure(std::optional<std::string> message, std::exception_ptr cause);

    /// The failure made from `error`: its message (what() for a standard
    /// exception, none otherwise) with the error itself as cause.
    static UnknownFailure from(std::exception_ptr error);

    const std::optional<std::string>& message() const { return state_->message; }
    const std::exception_ptr& cause() const { return state_->cause; }

    bool operator==(const UnknownFailure& other) const { return state_ == other.state_; }
    /// The message, " - ", then the cause's text (its what()); an absent part reads "null".
    std::string toString() const;

  private:
    struct State {
        std::optional<std::string> message;
        std::exception_ptr cause;
    };
    std::shared_ptr<const State> state_;
};

std::ostream& operator<<(std::ostream& out, const UnknownFailure& failure);

}  // namespace com::kestro::backend::client
