#pragma once

#include "kestro/contract/client/http_engine.hpp"
#include "kestro/contract/client/http_timeouts.hpp"

#include <curl/curl.h>
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/system/error_code.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace com::kestro::backend::client {

/// The HTTP engine over libcurl's multi socket interface.
///
/// One curl multi handle serves every call, so consecutive calls to a host
/// reuse one connection. Its sockets and curl's timer sit in one epoll set,
/// each socket registered once for as long as curl keeps it open (an idle
/// connection leaves it when the server disturbs it, until it is used
/// again). Exactly one watcher waits on that set and drives curl when it is
/// ready:
/// - while every call in flight is awaited on one io_context, that context's
///   own reactor, so that the thread that reads an answer is one of the
///   context's and resumes the awaiting task at once (through dispatch: a
///   task on a strand still resumes inside its strand), with no thread of
///   the engine's in between;
/// - while the calls in flight wait on several contexts, or on one of
///   another kind, a thread of the engine's ("kestro-http", started the
///   first time it is needed), which hands each finished call to the
///   executor of the task that awaits it: calls that end together on one
///   executor resume one after another in one handler.
/// The calling thread starts its own transfer, so a request is sent without
/// a thread switch; a mutex serialises the multi handle between the watcher
/// and the callers. No thread waits for the network besides the watcher,
/// whatever the number of calls.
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
/// Each call travels on a CurlRequestHandle (certificate and host-name checks
/// on, http and https only, no redirects, no "Expect: 100-continue", every
/// header in order). The engine's own work has two halves: the call's
/// lifecycle (curl_http_engine.cpp: start, finish, cancel, resume) and the
/// reactor that waits for curl's sockets and timer and drives curl
/// (curl_http_engine_reactor.cpp). While no call is in flight, nothing of
/// the engine's wakes a thread.
class CurlHttpEngine final : public HttpEngine {
  public:
    /// Initialises libcurl (and the TLS library under it) the first time, on
    /// the calling thread, or waits for a CurlInitialisation started earlier;
    /// throws TransportError when that fails.
    explicit CurlHttpEngine(HttpTimeouts timeouts = {});
    ~CurlHttpEngine() override;

    CurlHttpEngine(const CurlHttpEngine&) = delete;
    CurlHttpEngine& operator=(const CurlHttpEngine&) = delete;

    /// Only POST is supported; any executor may await the call.
    boost::asio::awaitable<HttpResponse> send(HttpRequest request) override;

    /// Idle transfers kept with their easy handles for the next calls: as many as the last calls left,
    /// 64 at most.
    std::size_t keptTransfers();

  private:
    using Clock = std::chrono::steady_clock;
    using Handler = boost::asio::any_completion_handler<void(std::exception_ptr, HttpResponse)>;
    struct Transfer;
    struct Watch;
    struct Outcome;
    struct Anchor;
    class ShutdownNotices;
    using Finished = std::vector<Outcome>;
    enum class Watcher { nobody, thread, context };

    void start(boost::asio::any_io_executor executor, Handler handler, HttpRequest request);
    /// Runs `work` on curl with `lock` (of mutex_) held, then sends the
    /// transfers that other threads queued meanwhile, settles who watches
    /// the epoll set, posts the finished calls and unlocks. Only one thread
    /// drives curl at a time; a call started meanwhile is queued for it
    /// instead of waiting for the lock, so that a busy driver never holds
    /// callers up. The finished calls awaited on `running`, whose handler
    /// this thread runs, are returned instead of posted: that context cannot
    /// shut down before they are resumed. When `running` lends its reactor
    /// and some are returned, the thread stands for the lender's wait until
    /// it drives curl again: `resumeWait` receives the wait's number.
    /// What drive() runs on curl, borrowed for the call.
    class Work {
      public:
        template <class Function>
        requires(!std::is_same_v<std::remove_cvref_t<Function>, Work>)
            Work(Function&& function)  // made implicitly from the lambda that each caller passes
            : object_(&function), call_([](void* object, Finished& done) {
                  (*static_cast<std::remove_reference_t<Function>*>(object))(done);
              }) {}
        void operator()(Finished& done) const { call_(object_, done); }

      private:
        void* object_;
        void (*call_)(void*, Finished&);
    };
    Finished drive(std::unique_lock<std::mutex> lock, Work work,
                   const boost::asio::execution_context* running = nullptr,
                   std::uint64_t* resumeWait = nullptr);
    /// Hands a prepared transfer to curl.
    void adopt(std::unique_ptr<Transfer> transfer);
    /// Keeps a finished transfer for a later call, or lets it go when enough are kept.
    void keepForReuse(std::unique_ptr<Transfer> transfer);
    static void cancel(const std::shared_ptr<Anchor>& anchor, std::uint64_t id);
    /// The multi handle and the epoll set, made by the first call.
    void startRunning();
    /// The engine's thread: while it is the watcher, waits for the epoll set
    /// and drives curl.
    void run();
    /// A context's reactor found the epoll set ready: drives curl and resumes
    /// the calls of that context that ended.
    static void onContextReady(const std::shared_ptr<Anchor>& anchor, boost::asio::io_context& context,
                               std::uint64_t wait, boost::system::error_code error);
    /// Resumes, in order, calls that ended, on this thread when it runs their
    /// executor.
    static void resume(Finished& done);

    // Everything below runs inside drive(); finished calls collect in
    // `done` and are posted before the mutex goes, so that no context can
    // finish shutting down in between.
    /// Hands curl what the epoll set reports as ready.
    void pollSet(Finished& done);
    /// Picks the watcher for the calls now in flight and has it wait.
    void settleWatch(Finished& done);
    void watchFromContext(boost::asio::io_context& context);
    void watchFromThread();
    /// Withdraws the wait of the context that watches, if any.
    void disarmContext();
    void act(curl_socket_t socket, int events, Finished& done);
    void drain(Finished& done);
    bool collectDone(Finished& done);
    void finish(std::uint64_t id, std::exception_ptr error, Finished& done);
    void onSocketReady(curl_socket_t socket, std::uint32_t events, Finished& done);
    void onTimerDue(Finished& done);
    /// Whether a call can fall silent for the socket timeout before curl's
    /// request timeout ends it: only then does the engine track silence.
    bool watchesSilence() const noexcept { return timeouts_.socket < timeouts_.request; }
    /// Aborts the transfers silent for too long; returns when the next one would be.
    std::optional<Clock::time_point> abortSilent(Finished& done);
    /// Makes the timer fire no later than `due`; a timer set earlier stays,
    /// and finds out when it fires what is due.
    void armTimer(Clock::time_point due);
    /// Stops the timer, for when no call is in flight.
    void disarmTimer();
    /// Sets the events the epoll set reports for `watch` to curl's wish.
    void watchFor(Watch& watch, std::uint32_t events);
    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* watch) noexcept;
    static int onCurlTimer(CURLM* multi, long timeoutMs, void* self) noexcept;
    static int onCloseSocket(void* self, curl_socket_t socket) noexcept;
    /// Has `anchor_` told when `context` shuts down, once per context.
    void noticeShutdownOf(boost::asio::execution_context& context);
    /// Aborts the transfers of the calls waiting on a context that shuts
    /// down. Returns those calls, whose tasks go when they are destroyed,
    /// which must happen with no lock held.
    Finished forgetContext(boost::asio::execution_context& context);

    static void postOutcomes(Finished& done);

    const HttpTimeouts timeouts_;
    std::once_flag started_;
    std::mutex mutex_;        // held by the thread that drives curl; guards what follows down to queueMutex_
    CURLM* multi_ = nullptr;  // with the descriptors below, made by the first call
    int epoll_ = -1;
    int timer_ = -1;  // a timerfd in the epoll set
    bool stopping_ = false;
    std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> active_;
    // The calls in active_ by the execution context that awaits them.
    struct Calls {
        std::size_t count = 0;
        boost::asio::io_context* lender = nullptr;  // the context, when one of them has its executor
    };
    std::unordered_map<boost::asio::execution_context*, Calls> callsOn_;
    Watcher watcher_ = Watcher::nobody;
    // The context whose reactor holds the epoll set (the watcher, when
    // watcher_ is context), and the set as registered there. One context
    // at most: a reactor that holds the set wakes whenever it is ready.
    boost::asio::io_context* lender_ = nullptr;
    std::unique_ptr<boost::asio::posix::stream_descriptor> lentSet_;
    bool contextWaiting_ = false;             // the lender's wait, or a thread that stands for it, is pending
    std::uint64_t contextWait_ = 0;           // numbers its waits: a withdrawn one is stale
    std::condition_variable watcherChanged_;  // the engine's thread waits for its turn on it
    int threadSet_ = -1;                      // what the engine's thread waits on: epoll_, wake_
    int wake_ = -1;                           // an eventfd in threadSet_: the engine's thread is to stop
    // Kept while curl keeps the socket open, also between calls, so that a
    // reused connection is not registered again for every call.
    std::unordered_map<curl_socket_t, Watch> watches_;
    bool kick_ = false;  // curl asked to be driven again at once
    std::optional<Clock::time_point> curlDeadline_;
    std::optional<Clock::time_point> timerArmedFor_;

    std::mutex queueMutex_;  // taken alone or inside mutex_, never the other way round
    bool driving_ = false;   // a thread holds mutex_ and sends queued_ before it lets go
    // A wait of the lender that completed while a thread drove (0: none);
    // that thread drives curl for it before it lets go.
    std::uint64_t completedWait_ = 0;
    std::vector<std::unique_ptr<Transfer>> queued_;
    std::vector<std::unique_ptr<Transfer>> idle_;           // kept with their easy handles for reuse
    std::vector<boost::asio::execution_context*> noticed_;  // contexts whose shutdown anchor_ hears

    std::shared_ptr<Anchor> anchor_;
    std::atomic<std::uint64_t> nextId_ = 1;
    std::thread thread_;
};

}  // namespace com::kestro::backend::client
