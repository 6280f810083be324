#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace com::kestro::platform::log_framework::testing {

/// A UDP socket bound to 127.0.0.1 on a free port, for tests that receive datagrams.
class UdpListener {
  public:
    UdpListener();
    ~UdpListener();
    UdpListener(const UdpListener&) = delete;
    UdpListener& operator=(const UdpListener&) = delete;

    std::uint16_t port() const { return port_; }

    /// The next datagram, or none when nothing arrives within `patience`.
    std::optional<std::string> receive(std::chrono::milliseconds patience = std::chrono::seconds(5));

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

/// A port on 127.0.0.1 where nothing listens (it was free a moment ago).
std::uint16_t closedUdpPort();

}  // namespace com::kestro::platform::log_framework::testing
