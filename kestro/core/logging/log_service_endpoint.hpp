#pragma once

#include <functional>
#include <string>

namespace com::kestro::shared::common::util {

/// Where the SDK's remote log goes. The log carries device identity, user identifier and location,
/// and goes out without TLS, so the endpoint is the integrator's explicit choice: the build's default
/// is the machine's own syslog daemon (127.0.0.1, port 514) unless the CMake cache variables
/// KESTRO_SYSLOG_HOST / KESTRO_SYSLOG_PORT say otherwise, and the environment variables of the same
/// names override it at run time.
struct LogServiceEndpoint {
    std::string host;
    unsigned port = 0;

    bool operator==(const LogServiceEndpoint&) const = default;

    /// The endpoint this build was configured with.
    static LogServiceEndpoint builtIn();

    /// The built-in endpoint with each part replaced by its environment variable when that is set and
    /// valid (a non-empty host; a port of digits from 1 to 65535). `lookup` reads one variable, null
    /// when unset.
    static LogServiceEndpoint configured(
        const std::function<const char*(const char*)>& lookup = defaultLookup);

  private:
    static const char* defaultLookup(const char* name);
};

}  // namespace com::kestro::shared::common::util
