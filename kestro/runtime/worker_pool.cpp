#include "kestro/runtime/worker_pool.hpp"

#include <pthread.h>

#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "kestro/runtime/runtime_logger.hpp"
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

// A context that one thread runs says so, and Asio then keeps the work that thread posts to itself on a
// queue of its own. Under that hint work posted from a pool thread waits for that thread, however many
// others sit idle, so a context of several threads takes the default hint.
std::unique_ptr<Context> makeContext(std::size_t size) {
    if (size == 1) return std::make_unique<Context>(1);
    return std::make_unique<Context>();
}

}  // namespace

WorkerPool::WorkerPool(std::string name, std::size_t size)
    : context_(makeContext(checkedSize(size)).release()), work_(context_->get_executor()), size_(size) {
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
    for (;;) {
        try {
            context_->run();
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
