#pragma once

// The benchmarks' loopback HTTP server in a child process, so that its CPU time, threads and context
// switches are never counted as the measured process's.

#include "bench/bench_http_server.hpp"

#include <signal.h>
#include <sys/prctl.h>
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
            const std::string url = server.url();
            [[maybe_unused]] const auto written = ::write(fds[1], url.data(), url.size());
            ::close(fds[1]);
            for (;;) ::pause();
        }
        ::close(fds[1]);
        char url[128];
        const auto got = ::read(fds[0], url, sizeof url);
        ::close(fds[0]);
        if (got <= 0) throw std::runtime_error("the server did not start");
        url_.assign(url, static_cast<std::size_t>(got));
    }
    ~ServerProcess() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    /// "http://127.0.0.1:<port>"
    const std::string& url() const { return url_; }

  private:
    pid_t pid_ = -1;
    std::string url_;
};

}  // namespace com::kestro::bench
