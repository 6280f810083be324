#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace com::kestro::backend::client {

/// Header fields in the order they go on the wire; a name may repeat.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

/// Throws std::invalid_argument unless `name` is a non-empty HTTP token and
/// `value` holds no CR, LF or NUL, so that no caller-supplied text can end a
/// header line early and smuggle in headers of its own.
void checkHeader(std::string_view name, std::string_view value);

/// The longest header value the SDK sends of a text that a peer or the host hands it and that later
/// travels as a header (the device identity, the user identifier). Servers commonly refuse a header
/// section beyond 8 KiB; 4 KiB leaves room for the SDK's other headers.
inline constexpr std::size_t kMaxHeaderValueSize = 4096;

/// Whether `value` can travel as a header value on every request that carries it: no ASCII control
/// character (NUL to 0x1F and DEL) and at most kMaxHeaderValueSize bytes.
bool isSendableHeaderValue(std::string_view value);

/// One request as the service hands it to an HTTP engine.
struct HttpRequest {
    std::string method;
    std::string url;
    /// Sent in this order, after the engine's own headers; never merged.
    HeaderList headers;
    std::string contentType;
    std::string body;

    bool operator==(const HttpRequest&) const = default;
};

}  // namespace com::kestro::backend::client
