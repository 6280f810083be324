/*
 * Resolves a host and port to a single datagram address and wraps a non-blocking UDP socket
 * connected to that address. Both resolvers share one helper, and the only difference between them
 * is whether getaddrinfo may consult name services. connect() turns an address into a socket, and
 * send() then writes whole datagrams to that fixed peer.
 */
#include "kestro/platform/log_framework/udp_socket.hpp"

#include <netdb.h>
#include <unistd.h>

#include <cstring>

namespace com::kestro::platform::log_framework {
namespace {

std::optional<SocketAddress> resolve(const std::string& host, std::uint16_t port, int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // AI_NUMERICSERV is set because the service is always the port's decimal text, so no services
    // lookup is needed.
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr)
        return std::nullopt;
    SocketAddress address;
    // Only the first result is kept; sockaddr_storage is large enough to hold the address of any
    // family.
    std::memcpy(&address.storage, found->ai_addr, found->ai_addrlen);
    address.length = found->ai_addrlen;
    freeaddrinfo(found);
    return address;
}

}  // namespace

std::optional<SocketAddress> resolveUdp(const std::string& host, std::uint16_t port) {
    return resolve(host, port, 0);
}

std::optional<SocketAddress> resolveNumericUdp(const std::string& host, std::uint16_t port) {
    return resolve(host, port, AI_NUMERICHOST);
}

std::unique_ptr<UdpSocket> UdpSocket::connect(const SocketAddress& peer) {
    const int fd = ::socket(peer.storage.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    // Connecting a UDP socket sends nothing; it fixes the peer, so the kernel keeps its route.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer.storage), peer.length) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<UdpSocket>(new UdpSocket(fd));
}

UdpSocket::~UdpSocket() {
    ::close(fd_);
}

bool UdpSocket::send(std::string_view datagram) const noexcept {
    const ssize_t written = ::send(fd_, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    // A failed send and a short send both count as failure. MSG_DONTWAIT makes a full send buffer
    // return -1 rather than wait, and MSG_NOSIGNAL keeps the send from raising SIGPIPE.
    return written >= 0 && static_cast<std::size_t>(written) == datagram.size();
}

}  // namespace com::kestro::platform::log_framework
