#pragma once

// A fixed set of named threads that run one io_context until the pool is destroyed.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <string>
#include <thread>

namespace com::kestro::runtime {

/// Runs an io_context on `size` threads named "<name>" (one thread) or "<name>-<i>", so that a debugger
/// shows which executor a thread serves. A pool of several threads gives its context Asio's default
/// concurrency hint, so that work posted while one thread is busy (blocked in a write, say) starts on an
/// idle one; a pool of one thread hints 1. The threads keep the scheduling policy and priority of the
/// thread that makes the pool: host callbacks run on them, and threads a callback starts inherit both.
/// An error that escapes a handler is logged (runtimeLogger()) and the thread goes on running; the pool
/// never terminates the process. Destruction stops the context, joins the threads and destroys the
/// handlers still queued; the context itself is retired, never freed, because a thread of another pool
/// may still be returning from a post into it (Asio signals its condition variable after releasing its
/// lock). The SDK's own pools live as long as the process; only tests destroy pools.
class WorkerPool {
  public:
    using executor_type = boost::asio::io_context::executor_type;

    /// `name` is at most 12 characters (thread names are limited to 15); `size` is at least 1.
    WorkerPool(std::string name, std::size_t size);
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    executor_type executor() noexcept { return context_->get_executor(); }
    std::size_t size() const noexcept { return size_; }

  private:
    void run(const std::string& threadName);

    boost::asio::io_context* context_;  // retired, not freed, by the destructor
    boost::asio::executor_work_guard<executor_type> work_;
    std::size_t size_;
    std::thread first_;  // makes and joins the others
};

}  // namespace com::kestro::runtime
