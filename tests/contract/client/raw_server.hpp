#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace com::kestro::backend::client::testing {

/// A scripted TCP server on 127.0.0.1 for what a real HTTP server will not
/// do: it records every request byte for byte (header order and all) and lets
/// a script answer however it likes, or not at all.
class RawServer {
  public:
    /// Called once per request with the connected socket and the raw request;
    /// it may write anything, or block in holdUntilStopped().
    using Script = std::function<void(RawServer& server, int socket, const std::string& request)>;

    explicit RawServer(Script script);
    ~RawServer();

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> requests() const;
    /// Blocks until at least `count` requests have arrived.
    void waitForRequests(std::size_t count) const;

    /// Writes all of `bytes`; ignores a peer that has gone.
    static void write(int socket, std::string_view bytes);
    /// Blocks the calling script until the server shuts down.
    void holdUntilStopped();

  private:
    void acceptLoop();
    void serve(int socket);

    Script script_;
    int listener_ = -1;
    int port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::vector<std::string> requests_;
    std::vector<int> sockets_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

/// A well-formed answer with the given status line remainder and body.
std::string httpAnswer(std::string_view status, std::string_view body);

}  // namespace com::kestro::backend::client::testing
