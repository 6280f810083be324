/*
 * Implements this platform's log sink. The constructor configures the shared remote syslog logger
 * from the configured endpoint and from bundle and device identity, then registers it with the
 * framework. performLog turns each facade record into one framework message. It uses the
 * priority's ordinal as an index into kLevels to pick a level mask and a flag, so that table's
 * order must match the order in which Priority declares its values.
 */
#include "kestro/core/logging/ios_orvo_antilog.hpp"

#include "kestro/core/logging/log_service_endpoint.hpp"
#include "kestro/platform/log_framework/remote_syslog_logger.hpp"

#include <array>

namespace com::kestro::shared::common::util {
namespace {

using platform::log_framework::LevelMask;
using platform::log_framework::LogFlag;
using platform::log_framework::LogLevel;
using platform::logging::Priority;

// Pairs the framework's level mask with the flag that a message at that priority carries.
struct Level {
    LevelMask mask;
    LogFlag flag;
};

// By the facade's priorities in declaration order. Assert has no flag of its own and goes as an error.
constexpr std::array<Level, 6> kLevels{{
    {LogLevel::Verbose, LogFlag::Verbose},
    {LogLevel::Debug, LogFlag::Debug},
    {LogLevel::Info, LogFlag::Info},
    {LogLevel::Warning, LogFlag::Warning},
    {LogLevel::Error, LogFlag::Error},
    {LogLevel::All, LogFlag::Error},
}};

// Takes the text after the last dot; for example "a.b.app" gives "Antifraud_SDK_iOS-app". With no
// dot the whole identifier is used, and with no identifier at all, "null".
std::string machineName(const std::optional<std::string>& bundleIdentifier) {
    std::string last = "null";
    if (bundleIdentifier) {
        const auto dot = bundleIdentifier->rfind('.');
        last = dot == std::string::npos ? *bundleIdentifier : bundleIdentifier->substr(dot + 1);
    }
    return "Antifraud_SDK_iOS-" + last;
}

}  // namespace

IosOrvoAntilog::IosOrvoAntilog(const platform::BundleInfoSource& bundles, const platform::DeviceFacts& device,
                               platform::log_framework::LogFramework& framework)
    : framework_(framework) {
    const auto& remote = platform::log_framework::RemoteSyslogLogger::shared();
    const LogServiceEndpoint endpoint = LogServiceEndpoint::configured();
    remote->setHost(endpoint.host);
    remote->setPort(endpoint.port);
    remote->setTcp(false);
    remote->setTls(false);
    remote->setMachineName(machineName(bundles.mainBundle().identifier));
    remote->setProgramName(device.name());
    framework_.addLogger(remote);
}

void IosOrvoAntilog::performLog(Priority priority, const std::optional<std::string>& tag,
                                const std::exception* throwable, const std::optional<std::string>& message) {
    // The priority's ordinal must be below 6; ordinal 5 (assert) picks the All mask with the error
    // flag.
    const Level level = kLevels[support::ordinal(priority)];
    std::string text;
    // The message wins over the error's text; with neither, the text stays empty.
    if (message)
        text = *message;
    else if (throwable != nullptr)
        text = throwable->what();
    framework_.log({.message = std::move(text),
                    .level = level.mask,
                    .flag = level.flag,
                    .context = 0,
                    .file = "",
                    .function = std::nullopt,
                    .line = 0,
                    .tag = tag,
                    .options = 0,
                    .timestamp = std::nullopt});
}

}  // namespace com::kestro::shared::common::util
