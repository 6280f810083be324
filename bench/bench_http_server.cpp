/*
 * Serves a loopback HTTP/1.1 responder on a single thread. The constructor binds an ephemeral
 * port, registers the listener and an eventfd with epoll, then starts run(). run() hands listener
 * readiness to accept(), which registers each new socket, and data readiness to serve(), which
 * buffers bytes per socket in pending_, answers each complete request in arrival order and keeps
 * any partial tail for the next wake-up. The destructor signals the eventfd so run() returns,
 * joins the thread, and only then closes the sockets left in pending_.
 */
#include "bench/bench_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

namespace com::kestro::bench {
namespace {

// Content-Length is the body's byte count, so a body of "{}" gives "Content-Length: 2".
std::string answer(std::string_view status, std::string_view body) {
    return "HTTP/1.1 " + std::string(status) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + std::string(body);
}

const std::string& notFound() {
    // Built once, on first use, and shared by every 404 reply.
    static const std::string text = answer("404 Not Found", R"({"error": "not found"})");
    return text;
}

// Sends all of `bytes`, waiting for room when the peer reads slowly; false
// when the peer has gone.
bool sendAll(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        } else if (sent < 0 && errno == EAGAIN) {
            pollfd writable{socket, POLLOUT, 0};
            ::poll(&writable, 1, -1);
        } else {
            return false;
        }
    }
    return true;
}

// The Content-Length of a request head, 0 when absent; nullopt when it is
// not a number.
std::optional<std::size_t> contentLength(std::string_view head) {
    // The leading "\r\n" makes the match start a header line, never the request line; only the
    // head's character is lowercased, so this name must stay lowercase.
    constexpr std::string_view name = "\r\ncontent-length:";
    const auto at = std::search(head.begin(), head.end(), name.begin(), name.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
    if (at == head.end()) return 0;
    auto value = head.substr(static_cast<std::size_t>(at - head.begin()) + name.size());
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    std::size_t length = 0;
    // from_chars does not skip spaces (hence the loop above) but stops at the first non-digit, so
    // " 42\r\n" gives 42.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error != std::errc{}) return std::nullopt;
    return length;
}

// The request line's method and path.
std::pair<std::string_view, std::string_view> target(std::string_view head) {
    const auto requestLine = head.substr(0, head.find("\r\n"));
    const auto space = requestLine.find(' ');
    if (space == std::string_view::npos) return {};
    // The path lies between the first and last space: "POST /v1/check HTTP/1.1" gives "POST" and
    // "/v1/check"; with a single space the length wraps to npos and the path runs to the line's
    // end.
    return {requestLine.substr(0, space), requestLine.substr(space + 1, requestLine.rfind(' ') - space - 1)};
}

}  // namespace

BenchHttpServer::BenchHttpServer(std::string checkAnswer, std::string registerAnswer)
    : okAnswer_(answer("200 OK", checkAnswer)),
      registerAnswer_(registerAnswer.empty() ? std::string() : answer("200 OK", registerAnswer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Binding port 0 lets the kernel choose a free port; getsockname reads it back into address.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, SOMAXCONN) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (listener_ >= 0) ::close(listener_);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    for (const int watched : {listener_, stop_}) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = watched;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, watched, &event);
    }
    thread_ = std::thread([this] { run(); });
}

BenchHttpServer::~BenchHttpServer() {
    const std::uint64_t one = 1;
    // The eventfd becoming readable wakes epoll_wait in run(), which then returns.
    [[maybe_unused]] const auto written = ::write(stop_, &one, sizeof one);
    thread_.join();
    for (const auto& [socket, pending] : pending_) ::close(socket);
    ::close(stop_);
    ::close(epoll_);
    ::close(listener_);
}

void BenchHttpServer::run() {
    epoll_event events[128];
    for (;;) {
        const int ready = ::epoll_wait(epoll_, events, 128, -1);
        for (int i = 0; i < ready; ++i) {
            const int socket = events[i].data.fd;
            // Stopping returns at once, skipping the other events of this batch.
            if (socket == stop_) return;
            if (socket == listener_) {
                accept();
            } else if (!serve(socket)) {
                ::epoll_ctl(epoll_, EPOLL_CTL_DEL, socket, nullptr);
                pending_.erase(socket);
                ::close(socket);
            }
        }
    }
}

void BenchHttpServer::accept() {
    for (;;) {
        // Loops until accept4 fails (normally EAGAIN), draining every queued connection per
        // wake-up.
        const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) return;
        const int on = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = socket;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, socket, &event);
        // Creates the socket's empty buffer so serve() and the destructor find it.
        pending_[socket];
        ++accepted_;
    }
}

bool BenchHttpServer::serve(int socket) {
    std::string& pending = pending_[socket];
    char buffer[65536];
    for (;;) {
        // Reads until EAGAIN so all pipelined requests are answered in this one call.
        const auto got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got == 0) return false;
        if (got < 0) {
            if (errno == EAGAIN) break;
            return false;
        }
        pending.append(buffer, static_cast<std::size_t>(got));
    }
    // start advances past answered requests; pending is erased only at the end so the string_views
    // stay valid.
    std::size_t start = 0;
    for (;;) {
        const std::string_view rest = std::string_view(pending).substr(start);
        const auto headEnd = rest.find("\r\n\r\n");
        if (headEnd == std::string_view::npos) break;
        // The head keeps the last header line's "\r\n" so contentLength can match a Content-Length
        // header placed last.
        const auto head = rest.substr(0, headEnd + 2);
        const auto length = contentLength(head);
        if (!length) return false;
        // A head ending at offset 40 with Content-Length 10 gives 40 + 4 + 10 = 54 bytes.
        const auto total = headEnd + 4 + *length;
        if (rest.size() < total) break;
        const auto [method, path] = target(head);
        const std::string* reply = &notFound();
        std::string last;
        if (method == "POST" && path.ends_with("/check")) {
            lastCheck_.assign(rest.substr(0, total));
            reply = &okAnswer_;
        } else if (method == "POST" && path.ends_with("/register") && !registerAnswer_.empty()) {
            reply = &registerAnswer_;
        } else if (method == "GET" && path == "/last-check") {
            // Built per request because lastCheck_ changes with each check.
            last = answer("200 OK", lastCheck_);
            reply = &last;
        }
        if (!sendAll(socket, *reply)) return false;
        start += total;
    }
    pending.erase(0, start);
    return true;
}

}  // namespace com::kestro::bench
