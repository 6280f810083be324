#pragma once

#include "contract/client/http_engine.hpp"
#include "contract/client/http_timeouts.hpp"

#include <curl/curl.h>
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace com::kestro::backend::client {

/// The HTTP engine over libcurl's multi socket interface.
///
/// One curl multi handle serves every call, so consecutive calls to a host
/// reuse one connection. Nothing waits in a thread of its own: the sockets of
/// a transfer are watched by the reactor of the executor that awaits it, so
/// the thread that would run the awaiting task anyway is the one woken by the
/// answer, drives curl and resumes the task. A mutex serialises the multi
/// handle between those executors. Only curl's own timer (time-outs, and the
/// socket-silence check of this engine) runs on a small internal thread.
///
/// Cancelling the awaiting task (any cancellation type) aborts its transfer;
/// the call then throws boost::system::system_error(operation_aborted). As
/// with every Asio operation, cancellation must be emitted from the awaiting
/// task's executor.
///
/// Destroying the engine ends the calls it still serves the same way; the
/// calls' tasks resume afterwards and touch nothing of the engine. An
/// execution context that shuts down takes the calls waiting on it along:
/// their transfers are aborted and their tasks destroyed, never resumed.
///
/// Certificate and host-name checks stay on for https, only http and https
/// URLs are accepted, redirects are not followed and "Expect: 100-continue"
/// is never sent. Every header of a request reaches the wire in order, as
/// "Name: value", or "Name:" when its value is empty.
class CurlHttpEngine final : public HttpEngine {
  public:
    explicit CurlHttpEngine(HttpTimeouts timeouts = {});
    ~CurlHttpEngine() override;

    CurlHttpEngine(const CurlHttpEngine&) = delete;
    CurlHttpEngine& operator=(const CurlHttpEngine&) = delete;

    /// Only POST is supported. The awaiting executor must be able to watch
    /// sockets (an io_context or a thread_pool, or a strand over either).
    boost::asio::awaitable<HttpResponse> send(HttpRequest request) override;

  private:
    using Clock = std::chrono::steady_clock;
    using Handler = boost::asio::any_completion_handler<void(std::exception_ptr, HttpResponse)>;
    struct Transfer;
    struct Watch;
    struct Outcome;
    struct Anchor;
    class ShutdownNotices;
    using Finished = std::vector<Outcome>;

    /// How an outcome reaches its task: queued on its executor, or run at
    /// once when the calling thread already runs that executor.
    enum class Delivery { post, dispatch };

    void start(boost::asio::any_io_executor executor, Handler handler, HttpRequest request);
    static void cancel(const std::shared_ptr<Anchor>& anchor, std::uint64_t id);

    // Everything below runs with mutex_ held; finished calls collect in
    // `done` and are posted before the mutex goes, so that no context can
    // finish shutting down in between (see postOutcomes()).
    void act(curl_socket_t socket, int events, Finished& done);
    void drain(Finished& done);
    bool collectDone(Finished& done);
    void finish(std::uint64_t id, std::exception_ptr error, Finished& done);
    /// Aborts the transfers silent for too long; returns when the next one would be.
    std::optional<Clock::time_point> abortSilent(Finished& done);
    void arm(const std::shared_ptr<Watch>& watch);
    static void onReady(const std::shared_ptr<Anchor>& anchor, const std::shared_ptr<Watch>& watch,
                        std::uint64_t generation, int event, boost::system::error_code error);
    void armTimer(Clock::time_point due);
    void onTimer(boost::system::error_code error);
    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* watch) noexcept;
    static int onCurlTimer(CURLM* multi, long timeoutMs, void* self) noexcept;
    static int onCloseSocket(void* self, curl_socket_t socket) noexcept;
    /// Has `anchor_` told when `context` (the executor's) shuts down, once per context.
    void noticeShutdownOf(const boost::asio::any_io_executor& executor,
                          boost::asio::execution_context& context);
    /// Drops the registrations kept with a context that shuts down and aborts
    /// the transfers of the calls waiting on it. Returns those calls, whose
    /// tasks go when they are destroyed, which must happen with no lock held.
    Finished forgetContext(boost::asio::execution_context& context);

    /// Posts each outcome to its task, except those for `here`, the context
    /// that the calling thread runs: they stay in `done`, to be dispatched
    /// once the mutex is released.
    static void postOutcomes(Finished& done, const boost::asio::execution_context* here = nullptr);

    const HttpTimeouts timeouts_;
    std::mutex mutex_;
    CURLM* multi_;
    std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> active_;
    // Kept while curl keeps the socket, also between calls, so that a reused
    // connection is not registered with the reactor again for every call.
    std::unordered_map<curl_socket_t, std::shared_ptr<Watch>> watches_;
    std::shared_ptr<Anchor> anchor_;
    std::vector<boost::asio::execution_context*> noticed_;  // contexts whose shutdown anchor_ hears
    std::vector<std::unique_ptr<Transfer>> idle_;           // kept with their easy handles for reuse
    std::uint64_t nextId_ = 1;
    bool kick_ = false;  // curl asked to be driven again at once
    std::optional<Clock::time_point> curlDeadline_;
    std::optional<Clock::time_point> timerArmedFor_;

    boost::asio::io_context timerContext_;
    boost::asio::steady_timer timer_;
    std::thread timerThread_;
};

}  // namespace com::kestro::backend::client
