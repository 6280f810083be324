#pragma once

// Where the backend client writes its request log. The logging framework's destinations, another
// Logger, are kestro/platform/log_framework/logger.hpp.

#include <string>

namespace com::kestro::backend::client {

/// Destination of the HTTP client's request log. The client calls log() once
/// per entry, possibly from several threads at once.
class Logger {
  public:
    virtual ~Logger() = default;

    virtual void log(const std::string& message) = 0;

    /// Whether an entry logged now would reach anyone. The client builds no
    /// entry of a call that starts while it is false, so that an unread log
    /// costs nothing; the entries of a call that starts while it is true are
    /// all written.
    virtual bool enabled() const noexcept { return true; }
};

}  // namespace com::kestro::backend::client
