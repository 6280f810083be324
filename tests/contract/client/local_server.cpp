#include "tests/contract/client/local_server.hpp"

#include <sys/socket.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace com::kestro::backend::client::testing {

LocalServer::LocalServer(std::size_t threads) {
    server_.set_tcp_nodelay(true);
    server_.set_keep_alive_max_count(1000000);
    server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server_.set_socket_options([this](int socket) {
        httplib::default_socket_options(socket);
        listener_ = socket;
    });
    server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        std::lock_guard lock(mutex_);
        peers_.emplace(request.remote_addr, request.remote_port);
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

LocalServer::~LocalServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

void LocalServer::start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a test server on 127.0.0.1");
    // The library listens with a backlog of 5; a burst of connections would
    // then wait for SYN retransmissions.
    ::listen(listener_, SOMAXCONN);
    // The socket already listens, so clients may connect before the loop runs.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is a no-op until the loop has started, and a destructor that came
    // before it would wait forever on a server that never stops.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::size_t LocalServer::connections() const {
    std::lock_guard lock(mutex_);
    return peers_.size();
}

}  // namespace com::kestro::backend::client::testing
