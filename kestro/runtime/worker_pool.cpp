#include "kestro/runtime/worker_pool.hpp"

#include <pthread.h>
#include <sched.h>

#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "kestro/runtime/runtime_logger.hpp"
#include "kestro/runtime/thread_timers.hpp"
#include "kestro/support/text.hpp"

namespace com::kestro::runtime {

namespace {

// An io_context whose queued handlers can be destroyed without destroying the context.
class Context : public boost::asio::io_context {
  public:
    using io_context::io_context;
    using io_context::shutdown;
};

// Contexts of destroyed pools. Reachable for as long as the process runs, so leak checkers see no leak.
void retire(std::unique_ptr<boost::asio::io_context> context) {
    static std::mutex& mutex = *new std::mutex;
    static auto& retired = *new std::vector<std::unique_ptr<boost::asio::io_context>>;
    std::lock_guard lock(mutex);
    retired.push_back(std::move(context));
}

std::size_t checkedSize(std::size_t size) {
    if (size == 0) throw std::invalid_argument("A worker pool needs at least one thread");
    return size;
}

}  // namespace

WorkerPool::WorkerPool(std::string name, std::size_t size)
    // A concurrency hint of 1, whatever the size: a context hinted for several threads wakes a second
    // thread to take over its reactor after each completion and for each post made from one of its own
    // threads, so every hop would cost two context switches. With the hint, a post from outside still
    // wakes one idle thread, and a post from inside runs on the posting thread once it is free.
    : context_(new Context((checkedSize(size), 1))), work_(context_->get_executor()), size_(size) {
    // One thread keeps its context's timed waits itself (see ThreadTimers), before anyone can wait.
    if (size_ == 1) boost::asio::make_service<ThreadTimers>(*context_);
    // The first thread makes the others and joins them when the context stops, so whoever makes the pool
    // (the host's thread, at start-up) waits for one thread to be made, not for all of them. Work posted
    // meanwhile waits in the context.
    first_ = std::thread([this, name = std::move(name)] {
        std::vector<std::thread> others;
        others.reserve(size_ - 1);
        for (std::size_t i = 1; i < size_; ++i) {
            try {
                others.emplace_back([this, threadName = name + "-" + std::to_string(i)] { run(threadName); });
            } catch (const std::exception& error) {
                runtimeLogger().error("Pool {} runs on {} of its {} threads: {}", name, i, size_,
                                      support::escapeControlCharacters(error.what()));
                break;
            }
        }
        run(size_ == 1 ? name : name + "-0");
        for (auto& thread : others) thread.join();
    });
}

WorkerPool::~WorkerPool() {
    work_.reset();
    context_->stop();
    first_.join();
    static_cast<Context*>(context_)->shutdown();
    retire(std::unique_ptr<boost::asio::io_context>(context_));
}

void WorkerPool::run(const std::string& threadName) {
    pthread_setname_np(pthread_self(), threadName.substr(0, 15).c_str());
    // Woken by a post, the thread waits for a processor instead of preempting the thread that posted,
    // which mostly goes to sleep a moment later: a hop then costs one context switch, not two, and the
    // host's threads are not preempted by ours. Its share of the processor stays as it was. A policy
    // other than the default, which the thread has from the host's thread that made the pool, is the
    // host's choice and stays; so does the default where the system refuses the change.
    if (sched_getscheduler(0) == SCHED_OTHER) {
        const sched_param unused{};
        pthread_setschedparam(pthread_self(), SCHED_BATCH, &unused);
    }
    for (;;) {
        try {
            if (size_ == 1) {
                auto& timers = boost::asio::use_service<ThreadTimers>(*context_);
                while (timers.runOne()) {
                }
            } else {
                context_->run();
            }
            return;
        } catch (const std::exception& error) {
            runtimeLogger().error("Error escaped a handler on {}: {}", threadName,
                                  support::escapeControlCharacters(error.what()));
        } catch (...) {
            runtimeLogger().error("Non-standard error escaped a handler on {}", threadName);
        }
    }
}

}  // namespace com::kestro::runtime
