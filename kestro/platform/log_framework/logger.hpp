#pragma once

// A destination of the logging framework. The backend client's request-log destination, another
// Logger, is kestro/contract/client/logger.hpp.

#include "kestro/platform/log_framework/log_message.hpp"

namespace com::kestro::platform::log_framework {

/// One destination of the framework's messages. The framework calls logMessage() on whichever thread
/// logs, possibly on several at once, and waits for it to return, so a logger keeps that call short
/// and guards its own state. The message always carries its timestamp here.
class Logger {
  public:
    virtual ~Logger() = default;

    virtual void logMessage(const LogMessage& message) noexcept = 0;
};

}  // namespace com::kestro::platform::log_framework
