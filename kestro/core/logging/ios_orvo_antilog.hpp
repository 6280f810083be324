#pragma once

#include "kestro/core/logging/orvo_antilog.hpp"
#include "kestro/platform/bundle/bundle_info.hpp"
#include "kestro/platform/device/device_facts.hpp"
#include "kestro/platform/log_framework/log_framework.hpp"

namespace com::kestro::shared::common::util {

/// This platform's log sink: each facade record it is given becomes one message of the logging
/// framework, logged synchronously, which the framework hands to every registered logger, the remote
/// syslog logger among them.
///
/// Building it configures the process-wide remote syslog logger and registers it with `framework`:
/// host and port of the log service (LogServiceEndpoint::configured()), TCP and TLS off, machine name
/// "Antifraud_SDK_iOS-" followed by the last "."-separated part of the main bundle's identifier ("null"
/// when there is none), program name the device's name. The logger stays registered for the life of
/// the framework, whether or not the sink is ever installed in the facade; each further sink sets the
/// same settings again.
///
/// performLog() runs on the logging thread, holds no lock of its own and keeps no state.
class IosOrvoAntilog final : public OrvoAntilog {
  public:
    explicit IosOrvoAntilog(
        const platform::BundleInfoSource& bundles = platform::BundleInfoSource::system(),
        const platform::DeviceFacts& device = platform::DeviceFacts::system(),
        platform::log_framework::LogFramework& framework = platform::log_framework::LogFramework::shared());

    /// The message's text is `message`, else the error's text, else empty; its level mask and flag
    /// follow `priority` (verbose 31/16, debug 15/8, info 7/4, warning 3/2, error 1/1, assert every bit
    /// of the machine word/1); it carries `tag`, context 0, no file, function or line, options 0.
    void performLog(platform::logging::Priority priority, const std::optional<std::string>& tag,
                    const std::exception* throwable, const std::optional<std::string>& message) override;

  private:
    platform::log_framework::LogFramework& framework_;
};

}  // namespace com::kestro::shared::common::util
