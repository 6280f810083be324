#pragma once

#include <stdexcept>
#include <string>

namespace com::kestro::backend::client {

/// A call that produced no HTTP answer: no connection, a refused or broken
/// one, a time-out. `code` is the engine's own error number (a CURLcode for
/// the curl engine); what() says what happened.
class TransportError : public std::runtime_error {
  public:
    TransportError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

    int code() const noexcept { return code_; }

  private:
    int code_;
};

}  // namespace com::kestro::backend::client
