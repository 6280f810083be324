#pragma once

// The benchmarks' loopback HTTP server in a child process, so that its CPU time, threads and context
// switches are never counted as the measured process's; beside it a UDP port that takes the SDK's
// syslog datagrams, as a log service would (to a port where nothing listens, each datagram would cost
// the sender an ICMP error as well).

#include "bench/bench_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace com::kestro::bench {

class ServerProcess {
  public:
    /// Fork before the calling process starts threads of its own.
    ServerProcess(const std::string& checkAnswer, const std::string& registerAnswer) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(fds[0]);
            const BenchHttpServer server(checkAnswer, registerAnswer);
            const int logs = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t size = sizeof address;
            ::bind(logs, reinterpret_cast<sockaddr*>(&address), size);
            ::getsockname(logs, reinterpret_cast<sockaddr*>(&address), &size);
            const std::string announced = server.url() + " " + std::to_string(ntohs(address.sin_port));
            [[maybe_unused]] const auto written = ::write(fds[1], announced.data(), announced.size());
            ::close(fds[1]);
            // Drained now and then rather than waited on, so that no datagram wakes this process: a
            // remote log service costs the sender no wake-up either.
            const int buffer = 8 << 20;
            ::setsockopt(logs, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
            char datagram[65536];
            for (;;) {
                ::usleep(20'000);
                while (::recv(logs, datagram, sizeof datagram, MSG_DONTWAIT) > 0) {
                }
            }
        }
        ::close(fds[1]);
        char url[128];
        const auto got = ::read(fds[0], url, sizeof url);
        ::close(fds[0]);
        if (got <= 0) throw std::runtime_error("the server did not start");
        const std::string announced(url, static_cast<std::size_t>(got));
        url_ = announced.substr(0, announced.find(' '));
        logPort_ = std::stoi(announced.substr(announced.find(' ') + 1));
    }
    ~ServerProcess() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    /// "http://127.0.0.1:<port>"
    const std::string& url() const { return url_; }
    /// The UDP port on 127.0.0.1 that takes syslog datagrams.
    int logPort() const { return logPort_; }

  private:
    pid_t pid_ = -1;
    std::string url_;
    int logPort_ = 0;
};

}  // namespace com::kestro::bench
