#pragma once

#include <string>

namespace com::kestro::backend::client {

/// Destination of the HTTP client's request log. The client calls log() once
/// per entry, possibly from several threads at once.
class Logger {
  public:
    virtual ~Logger() = default;

    virtual void log(const std::string& message) = 0;
};

}  // namespace com::kestro::backend::client
