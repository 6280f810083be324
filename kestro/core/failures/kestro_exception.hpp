#pragma once

// An ordinary exception that carries an internal failure, for code that must
// cross a boundary where only std::exception is expected.

#include <stdexcept>

#include "kestro/core/failures/failure.hpp"

namespace com::kestro::shared::common::exceptions {

class KestroException : public std::runtime_error {
  public:
    /// `failure` must not be null; the message is its text form and there is no cause.
    explicit KestroException(FailurePtr failure);

    const FailurePtr& failure() const noexcept { return failure_; }

  private:
    FailurePtr failure_;
};

}  // namespace com::kestro::shared::common::exceptions
