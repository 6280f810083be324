#pragma once

#include "bench/paired_rounds.hpp"

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace com::kestro::bench {

/// A minimal HTTP/1.1 keep-alive responder on 127.0.0.1 for benchmarks: one
/// thread serves every connection through epoll, so every client waits on the
/// same thread and no connection is favoured by where the scheduler puts it.
/// It reads each request whole (head and Content-Length body), answers a POST
/// whose path ends in "/check" with `checkAnswer` as JSON, one whose path ends
/// in "/register" with `registerAnswer` (when given), a GET of "/last-check"
/// with the bytes of the latest check request as they came, and anything else
/// with 404, each answer in a single write. It counts accepted connections.
class BenchHttpServer {
  public:
    /// Listens on a free port and starts serving; throws std::runtime_error
    /// when it cannot.
    explicit BenchHttpServer(std::string checkAnswer, std::string registerAnswer = {});
    ~BenchHttpServer();
    BenchHttpServer(const BenchHttpServer&) = delete;
    BenchHttpServer& operator=(const BenchHttpServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    /// TCP connections accepted so far.
    std::size_t connections() const { return accepted_.load(); }
    /// CPU nanoseconds its serving thread has used so far.
    double cpuNanos() { return threadCpuNanos(thread_.native_handle()); }

  private:
    void run();
    void accept();
    /// Reads what `socket` has, answers each complete request; false once the
    /// peer has gone or sent something unreadable.
    bool serve(int socket);

    std::string okAnswer_;
    std::string registerAnswer_;  // empty: 404
    std::string lastCheck_;
    // Bytes received but not yet answered, by socket; only the serving
    // thread touches it.
    std::unordered_map<int, std::string> pending_;
    int listener_ = -1;
    int epoll_ = -1;
    int stop_ = -1;
    int port_ = 0;
    std::atomic<std::size_t> accepted_{0};
    std::thread thread_;
};

}  // namespace com::kestro::bench
