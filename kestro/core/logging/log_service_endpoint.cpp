/*
 * Resolves the remote log endpoint. It starts from the build's compile-time host and port, then
 * lets a non-empty KESTRO_SYSLOG_HOST and a valid KESTRO_SYSLOG_PORT replace them, read through an
 * injectable lookup.
 */
#include "kestro/core/logging/log_service_endpoint.hpp"

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace com::kestro::shared::common::util {
namespace {

std::optional<unsigned> portNumber(std::string_view text) {
    unsigned port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // Rejects empty text, a sign, leading spaces and trailing characters, as in "514x" or " 514";
    // a value that overflows unsigned makes from_chars fail.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
}

}  // namespace

LogServiceEndpoint LogServiceEndpoint::builtIn() {
    return {KESTRO_SYSLOG_DEFAULT_HOST, KESTRO_SYSLOG_DEFAULT_PORT};
}

LogServiceEndpoint LogServiceEndpoint::configured(const std::function<const char*(const char*)>& lookup) {
    LogServiceEndpoint endpoint = builtIn();
    if (const char* host = lookup("KESTRO_SYSLOG_HOST"); host != nullptr && *host != '\0')
        endpoint.host = host;
    if (const char* port = lookup("KESTRO_SYSLOG_PORT"); port != nullptr) {
        // An invalid port is ignored and the built-in one kept.
        if (auto number = portNumber(port)) endpoint.port = *number;
    }
    return endpoint;
}

const char* LogServiceEndpoint::defaultLookup(const char* name) {
    return std::getenv(name);
}

}  // namespace com::kestro::shared::common::util
