#include "tests/platform/log_framework/udp_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace com::kestro::platform::log_framework::testing {
namespace {

int boundSocket(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    const int buffer = 8 << 20;  // room for bursts from many threads
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

UdpListener::UdpListener() {
    fd_ = boundSocket(port_);
}

UdpListener::~UdpListener() {
    ::close(fd_);
}

std::optional<std::string> UdpListener::receive(std::chrono::milliseconds patience) {
    pollfd ready{fd_, POLLIN, 0};
    // A timeout (0) and a poll failure (-1) both count as nothing received.
    if (::poll(&ready, 1, static_cast<int>(patience.count())) != 1) return std::nullopt;
    // 70000 bytes is more than any UDP payload over IPv4 can hold, so a datagram is never
    // truncated.
    std::vector<char> buffer(70000);
    const ssize_t size = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (size < 0) return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(size));
}

std::uint16_t closedUdpPort() {
    std::uint16_t port = 0;
    ::close(boundSocket(port));
    return port;
}

}  // namespace com::kestro::platform::log_framework::testing
