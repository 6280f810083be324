/*
 * Runs a fixed set of named threads over one io_context. A work guard keeps them waiting while no
 * task is queued. The destructor drops the guard, stops the context and joins every thread, so no
 * thread outlives the pool.
 */
#include "runtime/worker_pool.hpp"

#include <pthread.h>

#include <exception>
#include <stdexcept>

#include "runtime/runtime_logger.hpp"

namespace com::kestro::runtime {

WorkerPool::WorkerPool(std::string name, std::size_t size)
    : context_(static_cast<int>(size)), work_(context_.get_executor()) {
    if (size == 0) throw std::invalid_argument("A worker pool needs at least one thread");
    threads_.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        std::string threadName = size == 1 ? name : name + "-" + std::to_string(i);
        threads_.emplace_back([this, threadName = std::move(threadName)] { run(threadName); });
    }
}

WorkerPool::~WorkerPool() {
    work_.reset();
    context_.stop();
    for (auto& thread : threads_) thread.join();
}

void WorkerPool::run(const std::string& threadName) {
    // Linux allows a thread name of at most 15 bytes plus the terminator, so a longer name is cut
    // to fit.
    pthread_setname_np(pthread_self(), threadName.substr(0, 15).c_str());
    for (;;) {
        try {
            context_.run();
            return;
        } catch (const std::exception& error) {
            runtimeLogger().error("Error escaped a handler on {}: {}", threadName, error.what());
        } catch (...) {
            runtimeLogger().error("Non-standard error escaped a handler on {}", threadName);
        }
    }
}

}  // namespace com::kestro::runtime
