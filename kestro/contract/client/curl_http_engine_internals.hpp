#pragma once

// The parts of CurlHttpEngine that both its halves use: the call's lifecycle
// (curl_http_engine.cpp) and the reactor that waits for curl's sockets and
// timer (curl_http_engine_reactor.cpp). Private to the engine.

#include "kestro/contract/client/curl_http_engine.hpp"
#include "kestro/contract/client/curl_request_handle.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <utility>

namespace com::kestro::backend::client {

// Idle connections that curl keeps open for reuse, and idle transfers that the engine keeps with their
// easy handles: no more, or every handle of a burst of calls would stay for good.
inline constexpr std::size_t kCachedConnections = 64;

inline std::exception_ptr abortedError() {
    return std::make_exception_ptr(boost::system::system_error(boost::asio::error::operation_aborted));
}

// The outcome of one call, handed to its task.
struct CurlHttpEngine::Outcome {
    Handler handler;
    boost::asio::any_io_executor executor;  // the awaiting task's
    boost::asio::any_io_executor work;      // keeps that executor busy until delivered
    boost::asio::cancellation_slot slot;
    std::exception_ptr error;
    HttpResponse response;
    const boost::asio::execution_context* context = nullptr;  // the executor's

    void complete() {
        if (slot.is_connected()) slot.clear();
        // The error travels by move, so it is released on one thread only.
        std::move(handler)(std::move(error), std::move(response));
    }

    void deliver() {
        const auto target = executor;
        boost::asio::post(target, [outcome = std::move(*this)]() mutable { outcome.complete(); });
    }
};

// One call's state around the easy handle that carries it. It outlives the
// call: idle transfers wait in the engine's pool with their handles.
struct CurlHttpEngine::Transfer {
    CurlRequestHandle handle;

    // The current call.
    std::uint64_t id = 0;
    Handler handler;
    boost::asio::any_io_executor executor;
    boost::asio::execution_context* context = nullptr;  // the executor's
    // The executor's io_context when it is one's own executor, whose
    // reactor may then watch for the call.
    boost::asio::io_context* lender = nullptr;
    boost::asio::any_io_executor work;
    boost::asio::cancellation_slot slot;
    Clock::time_point lastActivity;  // set when the call starts and whenever its socket is ready

    Transfer(const HttpTimeouts& timeouts, CurlHttpEngine* engine)
        : handle(timeouts, &CurlHttpEngine::onCloseSocket, engine, this) {}

    // Moves the call's outcome out and leaves the transfer ready for the pool.
    Outcome conclude(std::exception_ptr error) {
        Outcome outcome{std::move(handler),
                        std::move(executor),
                        std::move(work),
                        std::exchange(slot, {}),
                        std::move(error),
                        std::move(handle.response()),
                        std::exchange(context, nullptr)};
        handle.releaseBody();
        return outcome;
    }
};

// One socket that curl keeps open, registered with the engine's epoll set
// from its first use until curl closes it.
struct CurlHttpEngine::Watch {
    curl_socket_t socket;
    int what = 0;                  // what curl waits for: CURL_POLL_IN, CURL_POLL_OUT, both, or 0
    bool registered = false;       // in the epoll set
    std::uint32_t watched = 0;     // the events the epoll set reports for it, when registered
    std::uint64_t transferId = 0;  // the call using the socket, the last curl named
};

// What the engine's asynchronous handlers hold instead of the engine: a
// cancellation that comes after the engine is gone and a context's shutdown
// may both run after the engine's destruction.
struct CurlHttpEngine::Anchor {
    std::mutex mutex;
    CurlHttpEngine* engine;  // null once the engine is being destroyed

    explicit Anchor(CurlHttpEngine* engineIn) : engine(engineIn) {}

    // Locks the engine's mutex into `engineLock` and returns the engine, or
    // null once it is being destroyed. The destructor clears `engine` before
    // it takes the engine's mutex, so a handler that got in finishes first.
    CurlHttpEngine* lock(std::unique_lock<std::mutex>& engineLock) {
        std::lock_guard guard(mutex);
        if (engine != nullptr) engineLock = std::unique_lock(engine->mutex_);
        return engine;
    }

    // Like lock(), but when a thread drives curl, leaves `wait`, a wait of
    // a context that completed, to that thread and returns null.
    CurlHttpEngine* lockUnlessDriven(std::unique_lock<std::mutex>& engineLock, std::uint64_t wait) {
        std::lock_guard guard(mutex);
        if (engine == nullptr) return nullptr;
        {
            std::lock_guard queue(engine->queueMutex_);
            if (engine->driving_) {
                // Numbers grow: a stale wait never hides the current one.
                engine->completedWait_ = std::max(engine->completedWait_, wait);
                return nullptr;
            }
        }
        engineLock = std::unique_lock(engine->mutex_);
        return engine;
    }

    void contextShutDown(boost::asio::execution_context& context) {
        Finished dropped;
        {
            std::unique_lock<std::mutex> engineLock;
            if (CurlHttpEngine* const locked = lock(engineLock)) {
                locked->drive(std::move(engineLock),
                              [&](Finished&) { dropped = locked->forgetContext(context); });
            }
        }
        // Destroyed with no lock held: a task's frame may own the engine.
    }
};

// A service of each execution context that awaits calls of the engine. Its
// context shuts its services down, newest first, before it destroys any, so
// the calls go while the context's scheduler still exists.
class CurlHttpEngine::ShutdownNotices final : public boost::asio::execution_context::service {
  public:
    static inline boost::asio::execution_context::id id;

    explicit ShutdownNotices(boost::asio::execution_context& context) : service(context) {}

    void subscribe(const std::shared_ptr<Anchor>& listener) {
        std::lock_guard lock(mutex_);
        listeners_.push_back(listener);
    }

  private:
    void shutdown() override {
        std::vector<std::weak_ptr<Anchor>> listeners;
        {
            std::lock_guard lock(mutex_);
            listeners.swap(listeners_);
        }
        for (const auto& weak : listeners) {
            if (const auto listener = weak.lock()) listener->contextShutDown(context());
        }
    }

    std::mutex mutex_;
    std::vector<std::weak_ptr<Anchor>> listeners_;
};

}  // namespace com::kestro::backend::client
