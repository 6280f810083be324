#pragma once

#include "kestro/platform/log_framework/log_message.hpp"
#include "kestro/platform/log_framework/logger.hpp"
#include "kestro/support/snapshot_list.hpp"

#include <memory>

namespace com::kestro::platform::log_framework {

/// A registry of loggers and the way to log to all of them.
///
/// Threads: every member may be called from any thread. log() is synchronous: it returns once every
/// logger registered when it began has taken the message, in the order they were registered. Loggers
/// stay registered for the life of the framework.
class LogFramework {
  public:
    /// The process-wide framework. It is never destroyed, so threads that outlive main() can still log.
    static LogFramework& shared();

    LogFramework() = default;
    LogFramework(const LogFramework&) = delete;
    LogFramework& operator=(const LogFramework&) = delete;

    /// Registers `logger` for every level. Registering the same logger again changes nothing, so it
    /// never receives a message twice.
    void addLogger(std::shared_ptr<Logger> logger);

    /// Stamps `message` with the current time unless it has a timestamp, then hands it to every logger.
    void log(LogMessage message) noexcept;

  private:
    support::SnapshotList<Logger> loggers_;
};

}  // namespace com::kestro::platform::log_framework
