/*
 * Runs a scripted TCP server on loopback. The constructor binds a port picked by the kernel and
 * starts an accept thread, and each accepted connection gets its own thread. That thread splits
 * the byte stream into requests, records each one under mutex_, wakes waiters on changed_ and then
 * hands the request to the script. The destructor sets stopping_ and shuts down every connection
 * so blocked reads return and holdUntilStopped waiters wake, then joins the threads before closing
 * any socket.
 */
#include "tests/contract/client/raw_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace com::kestro::backend::client::testing {
namespace {

// Reads one request (head and Content-Length body); empty when the peer closes.
std::string readRequest(int socket, std::string& pending) {
    char buffer[65536];
    for (;;) {
        if (const auto headEnd = pending.find("\r\n\r\n"); headEnd != std::string::npos) {
            std::size_t length = 0;
            const auto head = pending.substr(0, headEnd);
            // Only these two exact spellings are found, and any other casing leaves length at 0.
            // If both spellings appear, the lowercase one, searched second, wins.
            for (const char* name : {"Content-Length: ", "content-length: "}) {
                if (const auto at = head.find(name); at != std::string::npos) {
                    length = std::strtoul(head.c_str() + at + std::string_view(name).size(), nullptr, 10);
                }
            }
            // Example: a head that ends at 40 with Content-Length 12 gives total 56. Any bytes
            // past that stay in pending for the next call, so pipelined requests are split
            // correctly.
            const auto total = headEnd + 4 + length;
            if (pending.size() >= total) {
                std::string request = pending.substr(0, total);
                pending.erase(0, total);
                return request;
            }
        }
        const auto got = ::recv(socket, buffer, sizeof buffer, 0);
        // Zero on an orderly close, or an error such as one after the destructor's shutdown, ends
        // the connection with an empty request.
        if (got <= 0) return {};
        pending.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace

RawServer::RawServer(Script script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // sin_port stays 0 from the zeroing, so the kernel picks the port and getsockname reads it
    // back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

RawServer::~RawServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // stopping_ is set under the same lock acceptLoop checks, so no socket is added after this
        // pass of shutdowns.
        for (int socket : sockets_) ::shutdown(socket, SHUT_RDWR);
    }
    changed_.notify_all();
    // The acceptor is joined first so threads_ no longer grows while it is iterated.
    acceptor_.join();
    for (auto& thread : threads_) thread.join();
    // Sockets close only after every thread has ended, so no thread reads from a descriptor number
    // that could be reused.
    for (int socket : sockets_) ::close(socket);
    ::close(listener_);
}

void RawServer::acceptLoop() {
    for (;;) {
        pollfd waiting{listener_, POLLIN, 0};
        ::poll(&waiting, 1, 20);
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        if ((waiting.revents & POLLIN) == 0) continue;
        const int socket = ::accept(listener_, nullptr, nullptr);
        if (socket < 0) continue;
        sockets_.push_back(socket);
        threads_.emplace_back([this, socket] { serve(socket); });
    }
}

void RawServer::serve(int socket) {
    std::string pending;
    for (;;) {
        const std::string request = readRequest(socket, pending);
        if (request.empty()) return;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        changed_.notify_all();
        // The script runs outside the lock, so it may block in holdUntilStopped, which waits on
        // the same condition variable.
        script_(*this, socket, request);
    }
}

std::vector<std::string> RawServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void RawServer::waitForRequests(std::size_t count) const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return requests_.size() >= count; });
}

void RawServer::write(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a vanished peer return an error instead of raising SIGPIPE, and the
        // loop then gives up.
        const auto sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void RawServer::holdUntilStopped() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopping_; });
}

std::string httpAnswer(std::string_view status, std::string_view body) {
    // Content-Length comes from body.size() so the client can frame the answer on a connection
    // that stays open.
    return "HTTP/1.1 " + std::string(status) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + std::string(body);
}

}  // namespace com::kestro::backend::client::testing
