#pragma once

#include <httplib.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace com::kestro::backend::client::testing {

/// An HTTP server on 127.0.0.1 and a free port, running on its own threads
/// from start() until destruction. Routes go on server() before start(). It
/// counts the distinct TCP connections that carried requests.
class LocalServer {
  public:
    explicit LocalServer(std::size_t threads = 8);
    ~LocalServer();

    httplib::Server& server() { return server_; }
    void start();

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::size_t connections() const;

  private:
    httplib::Server server_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::set<std::pair<std::string, int>> peers_;
};

}  // namespace com::kestro::backend::client::testing
