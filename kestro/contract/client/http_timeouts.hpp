#pragma once

#include <chrono>

namespace com::kestro::backend::client {

/// Time limits of one backend call. The defaults are the production values;
/// tests pass shorter ones so that no test waits for the real limits.
struct HttpTimeouts {
    /// The whole call, from sending the request to the end of the response.
    std::chrono::milliseconds request{20000};
    /// Establishing the connection.
    std::chrono::milliseconds connect{20000};
    /// The longest silence allowed between two pieces of data on the socket.
    std::chrono::milliseconds socket{40000};

    bool operator==(const HttpTimeouts&) const = default;
};

}  // namespace com::kestro::backend::client
