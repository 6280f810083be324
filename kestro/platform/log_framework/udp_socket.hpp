#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace com::kestro::platform::log_framework {

/// One peer address of any family.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

/// The first UDP address of `host` (a name or a numeric address) and `port`, none when it does not
/// resolve. May block for as long as the system's name resolution takes.
std::optional<SocketAddress> resolveUdp(const std::string& host, std::uint16_t port);

/// The same for a numeric address only; never blocks, none for a name.
std::optional<SocketAddress> resolveNumericUdp(const std::string& host, std::uint16_t port);

/// A UDP socket connected to one peer, whose sends never block: a datagram the kernel cannot take at
/// once is lost, like one the network loses. Safe to send from several threads at once.
class UdpSocket {
  public:
    /// Null when no socket can be made for the address.
    static std::unique_ptr<UdpSocket> connect(const SocketAddress& peer);
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    /// Whether the kernel took the whole datagram. An earlier datagram's refusal by the peer (an ICMP
    /// "port unreachable") can surface here as a failure of this one.
    bool send(std::string_view datagram) const noexcept;

  private:
    explicit UdpSocket(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace com::kestro::platform::log_framework
