#pragma once

// A FIFO where a reader expects a file, with a writer that hands `content` to every reader that opens
// it. A reader that waits for a writer is thus released and reads `content`; a reader that refuses
// anything but a regular file never opens it for long enough to read anything.
//
// Such a reader may close the FIFO between the writer's open and its write. The write then fails with
// EPIPE, which the writer counts (`brokenWrites`): its thread blocks SIGPIPE, whose default action would
// end the whole test process. The process's signal dispositions and the mask of every other thread are
// left as they are.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

namespace com::kestro::testing {

class FedFifo {
  public:
    FedFifo(std::filesystem::path path, std::string content)
        : path_(std::move(path)), content_(std::move(content)) {
        std::filesystem::create_directories(path_.parent_path());
        if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("cannot make " + path_.string());
        writer_ = std::thread([this] { feed(); });
    }
    ~FedFifo() {
        stop_ = true;
        writer_.join();
    }
    FedFifo(const FedFifo&) = delete;
    FedFifo& operator=(const FedFifo&) = delete;

    const std::filesystem::path& path() const { return path_; }
    /// Writes that found no reader left (EPIPE) so far.
    std::size_t brokenWrites() const { return brokenWrites_; }

  private:
    // Opening for writing without blocking succeeds only while a reader has the FIFO open.
    void feed() {
        sigset_t pipe;
        ::sigemptyset(&pipe);
        ::sigaddset(&pipe, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        while (!stop_) {
            const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                if (::write(fd, content_.data(), content_.size()) < 0 && errno == EPIPE) ++brokenWrites_;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    const std::filesystem::path path_;
    const std::string content_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> brokenWrites_{0};
    std::thread writer_;
};

}  // namespace com::kestro::testing
