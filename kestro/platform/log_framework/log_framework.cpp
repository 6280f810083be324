#include "kestro/platform/log_framework/log_framework.hpp"

namespace com::kestro::platform::log_framework {

LogFramework& LogFramework::shared() {
    static LogFramework* const instance = new LogFramework;  // intentionally never destroyed
    return *instance;
}

void LogFramework::addLogger(std::shared_ptr<Logger> logger) {
    loggers_.addIfAbsent(std::move(logger));
}

void LogFramework::log(LogMessage message) noexcept {
    if (loggers_.empty()) return;
    if (!message.timestamp) message.timestamp = std::chrono::system_clock::now();
    try {
        const auto loggers = loggers_.snapshot();
        if (!loggers) return;
        for (const auto& logger : *loggers) logger->logMessage(message);
    } catch (...) {
        // Only taking the snapshot can fail (a broken mutex); the message is lost then.
    }
}

}  // namespace com::kestro::platform::log_framework
