#include "kestro/contract/client/curl_http_engine.hpp"

#include "kestro/contract/client/transport_error.hpp"
#include "kestro/support/text.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <fcntl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace com::kestro::backend::client {
namespace {

// Once per process, by the first engine's constructor: on the thread that makes the client (the host's,
// during start-up), never on a pool thread, where it could still be starting the TLS library while the
// host's exit runs that library's clean-up.
void initialiseCurl() {
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK) throw TransportError(result, curl_easy_strerror(result));
}

// Idle connections kept open for reuse.
constexpr long kCachedConnections = 64;

// The io_context whose reactor may watch for a call awaited on `executor`:
// one the executor, or the strand it is, runs handlers of, as its threads
// run them. Other executors may run them elsewhere.
boost::asio::io_context* lenderOf(const boost::asio::any_io_executor& executor) {
    using Plain = boost::asio::io_context::executor_type;
    if (const auto* plain = executor.target<Plain>()) return &plain->context();
    if (const auto* strand = executor.target<boost::asio::strand<Plain>>())
        return &strand->get_inner_executor().context();
    return nullptr;
}

std::exception_ptr abortedError() {
    return std::make_exception_ptr(boost::system::system_error(boost::asio::error::operation_aborted));
}

}  // namespace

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

// An easy handle with the state of the call it carries. It outlives the call:
// idle transfers wait in the engine's pool, so the options that never change
// are set once, and the header lines are built again only when a call's
// headers differ from the previous call's.
struct CurlHttpEngine::Transfer {
    CURL* easy;
    curl_slist* headerLines = nullptr;
    bool headerLinesBuilt = false;
    HttpRequest request;  // the current call's; while idle, the previous call's without its body
    char errorText[CURL_ERROR_SIZE] = {};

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
    HttpResponse response;
    Clock::time_point lastActivity;  // set when the call starts and whenever its socket is ready
    bool bodyTooLong = false;

    Transfer(const HttpTimeouts& timeouts, CurlHttpEngine* engine) : easy(curl_easy_init()) {
        if (easy == nullptr) throw std::bad_alloc();
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CurlHttpEngine::onCloseSocket);
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, engine);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.request.count()));
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        // Refuses an answer that announces too long a body before reading it;
        // onBody() stops one that does not say.
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxResponseBodySize));
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    }
    ~Transfer() {
        curl_easy_cleanup(easy);
        curl_slist_free_all(headerLines);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Sets the handle up for `next`, whose headers have been checked.
    void prepare(HttpRequest next) {
        if (!headerLinesBuilt || next.headers != request.headers || next.contentType != request.contentType) {
            buildHeaderLines(next);
        }
        if (next.url != request.url) curl_easy_setopt(easy, CURLOPT_URL, next.url.c_str());
        request = std::move(next);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        response = {};
        errorText[0] = '\0';
        bodyTooLong = false;
    }

    // Moves the call's outcome out and leaves the transfer ready for the pool.
    Outcome conclude(std::exception_ptr error) {
        Outcome outcome{std::move(handler),
                        std::move(executor),
                        std::move(work),
                        std::exchange(slot, {}),
                        std::move(error),
                        std::move(response),
                        std::exchange(context, nullptr)};
        request.body = std::string();  // curl no longer reads it
        return outcome;
    }

    // The callbacks below run inside curl's C code, which no exception may
    // cross: a failure is reported the way curl expects (a short count, -1).
    static size_t onHeader(char* data, size_t size, size_t count, void* self) noexcept {
        auto& transfer = *static_cast<Transfer*>(self);
        const std::string_view line(data, size * count);
        try {
            if (line.starts_with("HTTP/")) {
                transfer.response.headers.clear();  // a new (final or interim) status line
            } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
                transfer.response.headers.emplace_back(support::trim(line.substr(0, colon)),
                                                       support::trim(line.substr(colon + 1)));
            }
        } catch (...) {
            return 0;
        }
        return size * count;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self) noexcept {
        auto& transfer = *static_cast<Transfer*>(self);
        if (size * count > kMaxResponseBodySize - transfer.response.body.size()) {
            transfer.bodyTooLong = true;
            return 0;  // curl aborts the transfer at once
        }
        try {
            transfer.response.body.append(data, size * count);
        } catch (...) {
            return 0;
        }
        return size * count;
    }

  private:
    // The entries of curl's header list for `next`. curl drops an entry with
    // nothing but white space after its colon (and reads "Name;" as "Name:",
    // but such an entry cannot be followed by the next rule). So a header
    // whose value is empty or blank goes as a line of its own inside the
    // entry before it, which curl writes out verbatim.
    static std::vector<std::string> headerTexts(const HttpRequest& next) {
        std::vector<std::string> texts;
        bool lastCarries = false;  // whether the last entry can take such a header along
        for (const auto& [name, value] : next.headers) {
            if (support::trim(value).empty()) {
                // Nothing before it to ride on: the "Accept: */*" that curl
                // sends just before the request's headers anyway.
                if (!lastCarries) texts.emplace_back("Accept: */*");
                lastCarries = true;
                texts.back() += "\r\n" + name + (value.empty() ? ":" : ": " + value);
            } else {
                texts.push_back(name + ": " + value);
                // curl moves a Host entry into its own Host line, and drops
                // Transfer-Encoding over HTTP/2.
                lastCarries = !support::equalsIgnoringCase(name, "Host") &&
                              !support::equalsIgnoringCase(name, "Transfer-Encoding");
            }
        }
        if (!next.contentType.empty()) texts.push_back("Content-Type: " + next.contentType);
        texts.emplace_back("Expect:");  // never wait for a 100 answer
        return texts;
    }

    void buildHeaderLines(const HttpRequest& next) {
        const std::vector<std::string> texts = headerTexts(next);
        curl_slist* lines = nullptr;
        for (const auto& text : texts) {
            curl_slist* grown = curl_slist_append(lines, text.c_str());
            if (grown == nullptr) {
                curl_slist_free_all(lines);
                throw std::bad_alloc();
            }
            lines = grown;
        }
        curl_slist_free_all(headerLines);
        headerLines = lines;
        headerLinesBuilt = true;
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerLines);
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

CurlHttpEngine::CurlHttpEngine(HttpTimeouts timeouts)
    : timeouts_(timeouts), anchor_(std::make_shared<Anchor>(this)) {
    initialiseCurl();
}

void CurlHttpEngine::startRunning() {
    multi_ = curl_multi_init();
    if (multi_ == nullptr) throw std::runtime_error("curl_multi_init failed");
    // curl's default cache shrinks with the number of running transfers, so
    // a burst of calls would close most of its connections as it drains.
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kCachedConnections);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlHttpEngine::onSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlHttpEngine::onCurlTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (epoll_ < 0 || timer_ < 0) throw std::system_error(errno, std::system_category(), "epoll");
    epoll_event event{EPOLLIN, {.fd = timer_}};
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, timer_, &event) != 0)
        throw std::system_error(errno, std::system_category(), "epoll_ctl");
}

CurlHttpEngine::~CurlHttpEngine() {
    // Held to the end: a context that shuts down meanwhile waits in
    // Anchor::contextShutDown() until its watch here is gone.
    std::lock_guard anchorLock(anchor_->mutex);
    anchor_->engine = nullptr;
    if (multi_ != nullptr) {  // calls were made
        drive(std::unique_lock(mutex_), [this](Finished& done) {
            while (!active_.empty()) finish(active_.begin()->first, abortedError(), done);
            stopping_ = true;
        });
    }
    if (thread_.joinable()) {
        watcherChanged_.notify_all();
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
        thread_.join();
    }
    lentSet_.reset();  // its wait was withdrawn with the last call
    idle_.clear();
    if (multi_ != nullptr) curl_multi_cleanup(multi_);  // closes the sockets, still in the epoll set
    for (const int descriptor : {threadSet_, wake_, timer_, epoll_}) {
        if (descriptor >= 0) ::close(descriptor);
    }
}

void CurlHttpEngine::run() {
    pthread_setname_np(pthread_self(), "kestro-http");
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            watcherChanged_.wait(lock, [this] { return stopping_ || watcher_ == Watcher::thread; });
            if (stopping_) return;
        }
        epoll_event ready[2];
        const int count = ::epoll_wait(threadSet_, ready, 2, -1);
        if (count < 0 && errno != EINTR) return;  // cannot happen with a valid set
        for (int i = 0; i < count; ++i) {
            if (ready[i].data.fd == wake_) {
                std::uint64_t value = 0;
                [[maybe_unused]] const auto read = ::read(wake_, &value, sizeof value);
            }
        }
        // A context may have taken the watch over meanwhile; it then drives.
        drive(std::unique_lock(mutex_), [this](Finished& done) {
            if (!stopping_ && watcher_ == Watcher::thread) pollSet(done);
        });
    }
}

void CurlHttpEngine::onContextReady(const std::shared_ptr<Anchor>& anchor, boost::asio::io_context& context,
                                    std::uint64_t wait, boost::system::error_code error) {
    if (error == boost::asio::error::operation_aborted) return;  // withdrawn
    // While this thread resumes calls, what comes meanwhile waits for it
    // instead of waking another thread; a few rounds at most, so that a
    // steady stream of answers is shared with the context's other threads.
    constexpr int kRounds = 4;
    std::exception_ptr failure;  // from resuming a call: the wait is re-armed first
    for (int round = 1;; ++round) {
        Finished mine;
        {
            std::unique_lock<std::mutex> lock;
            CurlHttpEngine* const engine = anchor->lockUnlessDriven(lock, wait);
            if (engine == nullptr) break;
            // Withdrawn after it had completed: whoever withdrew it watches now.
            if (!engine->contextWaiting_ || engine->contextWait_ != wait) break;
            engine->contextWaiting_ = false;
            mine = engine->drive(
                std::move(lock), [engine](Finished& done) { engine->pollSet(done); },
                round < kRounds && !failure ? &context : nullptr, &wait);
            if (mine.empty()) break;
        }
        try {
            resume(mine);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

void CurlHttpEngine::resume(Finished& done) {
    // Each call resumes inside boost::asio::dispatch: at once on this thread
    // when it runs the call's executor (the task goes on until it next
    // suspends, which a new call of this engine does without waiting for it),
    // posted otherwise. The engine may be gone after any of them.
    for (std::size_t i = 0; i < done.size(); ++i) {
        try {
            const auto target = done[i].executor;
            boost::asio::dispatch(target, [outcome = std::move(done[i])]() mutable { outcome.complete(); });
        } catch (...) {
            for (std::size_t rest = i + 1; rest < done.size(); ++rest) done[rest].deliver();
            throw;
        }
    }
}

boost::asio::awaitable<HttpResponse> CurlHttpEngine::send(HttpRequest request) {
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>,
                                       void(std::exception_ptr, HttpResponse)>(
        [this](auto handler, HttpRequest request) {
            boost::asio::any_io_executor executor = boost::asio::get_associated_executor(handler);
            start(std::move(executor), Handler(std::move(handler)), std::move(request));
        },
        boost::asio::use_awaitable, std::move(request));
}

void CurlHttpEngine::start(boost::asio::any_io_executor executor, Handler handler, HttpRequest request) {
    std::unique_ptr<Transfer> transfer;
    boost::asio::execution_context* context = nullptr;
    try {
        if (request.method != "POST")
            throw std::invalid_argument("Unsupported HTTP method: " + request.method);
        for (const auto& [name, value] : request.headers) checkHeader(name, value);
        if (!request.contentType.empty()) checkHeader("Content-Type", request.contentType);
        context = &boost::asio::query(executor, boost::asio::execution::context);
        std::call_once(started_, [this] { startRunning(); });
        {
            std::lock_guard lock(queueMutex_);
            noticeShutdownOf(*context);
            if (!idle_.empty()) {
                transfer = std::move(idle_.back());
                idle_.pop_back();
            }
        }
        if (!transfer) transfer = std::make_unique<Transfer>(timeouts_, this);
        transfer->prepare(std::move(request));
    } catch (...) {
        // The transfer, if any, is dropped: it may be half set up.
        Outcome{std::move(handler),
                executor,
                boost::asio::prefer(executor, boost::asio::execution::outstanding_work.tracked),
                {},
                std::current_exception(),
                {}}
            .deliver();
        return;
    }
    transfer->work = boost::asio::prefer(executor, boost::asio::execution::outstanding_work.tracked);
    transfer->executor = std::move(executor);
    transfer->context = context;
    transfer->lender = lenderOf(transfer->executor);
    transfer->handler.swap(handler);  // any_completion_handler's move assignment would wrap, not take over
    transfer->slot = transfer->handler.get_cancellation_slot();

    const auto id = transfer->id = nextId_.fetch_add(1, std::memory_order_relaxed);
    if (transfer->slot.is_connected()) {
        transfer->slot.assign([anchor = anchor_, id](boost::asio::cancellation_type type) {
            if (type != boost::asio::cancellation_type::none) cancel(anchor, id);
        });
    }
    transfer->lastActivity = Clock::now();
    {
        std::lock_guard lock(queueMutex_);
        if (driving_) {  // whoever drives curl now sends it before letting go
            queued_.push_back(std::move(transfer));
            return;
        }
    }
    // Connect and send from this thread at once.
    drive(std::unique_lock(mutex_), [&](Finished& done) {
        adopt(std::move(transfer));
        // Before curl sends: an answer may come before this thread lets go.
        settleWatch(done);
    });
}

template <class Work>
CurlHttpEngine::Finished CurlHttpEngine::drive(std::unique_lock<std::mutex> lock, Work work,
                                               const boost::asio::execution_context* running,
                                               std::uint64_t* resumeWait) {
    std::vector<std::unique_ptr<Transfer>> queued;
    {
        std::lock_guard queue(queueMutex_);
        driving_ = true;
        queued.swap(queued_);
    }
    for (auto& transfer : queued) adopt(std::move(transfer));
    queued.clear();
    Finished done;
    work(done);
    for (;;) {
        drain(done);
        std::uint64_t completedWait = 0;
        {
            std::lock_guard queue(queueMutex_);
            completedWait = std::exchange(completedWait_, 0);
            if (queued_.empty() && completedWait == 0) {
                driving_ = false;
                break;
            }
            queued.swap(queued_);
        }
        for (auto& transfer : queued) adopt(std::move(transfer));
        queued.clear();
        if (contextWaiting_ && completedWait == contextWait_) {
            // The lender's reactor found the set ready while this thread drove.
            contextWaiting_ = false;
            pollSet(done);
        }
    }
    if (resumeWait != nullptr && watcher_ == Watcher::context && lender_ == running &&
        std::ranges::any_of(done, [running](const Outcome& outcome) { return outcome.context == running; })) {
        // The calling thread of the lender resumes calls and then drives curl
        // again: that stands for the lender's wait (settleWatch() keeps it,
        // or withdraws it like any other).
        contextWaiting_ = true;
        *resumeWait = ++contextWait_;
    }
    settleWatch(done);
    Finished kept;
    if (running != nullptr) {
        Finished others;
        for (auto& outcome : done) (outcome.context == running ? kept : others).push_back(std::move(outcome));
        done.swap(others);
    }
    postOutcomes(done);
    lock.unlock();
    return kept;
}

void CurlHttpEngine::adopt(std::unique_ptr<Transfer> transfer) {
    // Usually a no-op: a timer set for an earlier call is due sooner.
    armTimer(transfer->lastActivity + timeouts_.socket);
    curl_multi_add_handle(multi_, transfer->easy);  // asks to be driven at once: drain() sends
    auto& calls = callsOn_[transfer->context];
    ++calls.count;
    if (transfer->lender != nullptr) calls.lender = transfer->lender;
    active_.emplace(transfer->id, std::move(transfer));
}

void CurlHttpEngine::cancel(const std::shared_ptr<Anchor>& anchor, std::uint64_t id) {
    std::unique_lock<std::mutex> lock;
    CurlHttpEngine* const engine = anchor->lock(lock);
    if (engine == nullptr) return;  // gone with the engine
    engine->drive(std::move(lock), [engine, id](Finished& done) {
        // Unless it ended before its cancellation arrived.
        if (engine->active_.contains(id)) engine->finish(id, abortedError(), done);
    });
}

void CurlHttpEngine::pollSet(Finished& done) {
    constexpr int kBatch = 64;
    epoll_event events[kBatch];
    int count = kBatch;
    while (count == kBatch) {
        count = ::epoll_wait(epoll_, events, kBatch, 0);
        for (int i = 0; i < count; ++i) {
            const int descriptor = events[i].data.fd;
            if (descriptor == timer_) {
                std::uint64_t expirations = 0;
                [[maybe_unused]] const auto read = ::read(timer_, &expirations, sizeof expirations);
                onTimerDue(done);
            } else {
                onSocketReady(descriptor, events[i].events, done);
            }
        }
    }
}

void CurlHttpEngine::settleWatch(Finished& done) {
    if (callsOn_.size() == 1) {
        if (auto* const context = callsOn_.begin()->second.lender) {
            try {
                watchFromContext(*context);
                return;
            } catch (...) {
                // Its reactor cannot take the set: the engine's thread watches.
            }
        }
    }
    if (active_.empty()) {
        // Nothing to wait for. A context's wait would keep it running; the
        // engine's thread, if watching, waits without cost.
        disarmContext();
        if (watcher_ == Watcher::context) watcher_ = Watcher::nobody;
        return;
    }
    try {
        watchFromThread();
    } catch (...) {
        // Without a thread no one can wait for these calls.
        const auto error = std::current_exception();
        while (!active_.empty()) finish(active_.begin()->first, error, done);
    }
}

void CurlHttpEngine::watchFromContext(boost::asio::io_context& context) {
    if (watcher_ == Watcher::context && lender_ == &context && contextWaiting_) return;
    disarmContext();
    if (lender_ != &context) {
        lentSet_.reset();
        lender_ = nullptr;
        const int set = ::fcntl(epoll_, F_DUPFD_CLOEXEC, 0);
        if (set < 0) throw std::system_error(errno, std::system_category(), "fcntl");
        try {
            lentSet_ = std::make_unique<boost::asio::posix::stream_descriptor>(context, set);
        } catch (...) {
            ::close(set);
            throw;
        }
        lender_ = &context;
    }
    // An engine's thread that still waits parks when it next wakes.
    watcher_ = Watcher::context;
    const auto wait = ++contextWait_;
    lentSet_->async_wait(boost::asio::posix::stream_descriptor::wait_read,
                         [anchor = anchor_, &context, wait](boost::system::error_code error) {
                             onContextReady(anchor, context, wait, error);
                         });
    contextWaiting_ = true;
}

void CurlHttpEngine::watchFromThread() {
    if (watcher_ == Watcher::thread) return;
    if (!thread_.joinable()) {
        if (threadSet_ < 0) {
            const int set = ::epoll_create1(EPOLL_CLOEXEC);
            const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            epoll_event watchSet{EPOLLIN, {.fd = epoll_}};
            epoll_event watchWake{EPOLLIN, {.fd = wake}};
            if (set < 0 || wake < 0 || ::epoll_ctl(set, EPOLL_CTL_ADD, epoll_, &watchSet) != 0 ||
                ::epoll_ctl(set, EPOLL_CTL_ADD, wake, &watchWake) != 0) {
                const int error = errno;
                for (const int descriptor : {set, wake}) {
                    if (descriptor >= 0) ::close(descriptor);
                }
                throw std::system_error(error, std::system_category(), "epoll");
            }
            threadSet_ = set;
            wake_ = wake;
        }
        thread_ = std::thread([this] { run(); });
    }
    disarmContext();
    watcher_ = Watcher::thread;
    watcherChanged_.notify_one();
}

void CurlHttpEngine::disarmContext() {
    if (!contextWaiting_) return;
    boost::system::error_code ignored;
    lentSet_->cancel(ignored);  // its handler sees operation_aborted, or a stale number
    contextWaiting_ = false;
    ++contextWait_;
}

void CurlHttpEngine::act(curl_socket_t socket, int events, Finished& done) {
    // Curl's timers are checked by this call; it may ask for another run.
    if (socket == CURL_SOCKET_TIMEOUT) kick_ = false;
    int running = 0;
    curl_multi_socket_action(multi_, socket, events, &running);
    drain(done);
}

void CurlHttpEngine::drain(Finished& done) {
    for (;;) {
        const bool kicked = std::exchange(kick_, false);
        if (kicked) {
            int running = 0;
            curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
        }
        if (!collectDone(done) && !kicked) return;
    }
}

bool CurlHttpEngine::collectDone(Finished& done) {
    bool found = false;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        found = true;
        const CURLcode result = message->data.result;
        Transfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        std::exception_ptr error;
        if (result == CURLE_OK) {
            curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &transfer->response.status);
        } else if (transfer->bodyTooLong || result == CURLE_FILESIZE_EXCEEDED) {
            error = std::make_exception_ptr(
                TransportError(CURLE_FILESIZE_EXCEEDED,
                               "Response body exceeds " + std::to_string(kMaxResponseBodySize) + " bytes"));
        } else {
            const std::string text =
                transfer->errorText[0] != '\0' ? transfer->errorText : curl_easy_strerror(result);
            error = std::make_exception_ptr(TransportError(result, text));
        }
        finish(transfer->id, std::move(error), done);
    }
    return found;
}

void CurlHttpEngine::finish(std::uint64_t id, std::exception_ptr error, Finished& done) {
    const auto found = active_.find(id);
    auto transfer = std::move(found->second);
    active_.erase(found);
    if (const auto calls = callsOn_.find(transfer->context); --calls->second.count == 0)
        callsOn_.erase(calls);
    curl_multi_remove_handle(multi_, transfer->easy);
    done.push_back(transfer->conclude(std::move(error)));
    std::lock_guard queue(queueMutex_);
    idle_.push_back(std::move(transfer));
}

std::optional<CurlHttpEngine::Clock::time_point> CurlHttpEngine::abortSilent(Finished& done) {
    const auto now = Clock::now();
    std::optional<Clock::time_point> next;
    std::vector<std::uint64_t> silent;
    for (const auto& [id, transfer] : active_) {
        const auto silentAt = transfer->lastActivity + timeouts_.socket;
        if (silentAt <= now) {
            silent.push_back(id);
        } else if (!next || silentAt < *next) {
            next = silentAt;
        }
    }
    for (const auto id : silent) {
        finish(id,
               std::make_exception_ptr(TransportError(
                   CURLE_OPERATION_TIMEDOUT,
                   "Socket timeout: no data for " + std::to_string(timeouts_.socket.count()) + " ms")),
               done);
    }
    return next;
}

void CurlHttpEngine::onSocketReady(curl_socket_t socket, std::uint32_t events, Finished& done) {
    const auto found = watches_.find(socket);
    if (found == watches_.end()) return;  // closed by curl while this event waited
    Watch& watch = found->second;
    if (watch.what == 0) {
        // An idle connection that the server closes or writes to: out of the
        // set (a hang-up is reported whatever the events asked for) until a
        // call uses it again, when curl finds out what happened.
        watchFor(watch, 0);
        return;
    }
    // Bytes have come (whether or not they complete a header line or a piece
    // of the body that curl hands over), or the server took what was sent.
    int action = 0;
    if ((events & (EPOLLIN | EPOLLHUP | EPOLLRDHUP)) != 0) action |= CURL_CSELECT_IN;
    if ((events & EPOLLOUT) != 0) action |= CURL_CSELECT_OUT;
    if (action != 0) {
        if (const auto transfer = active_.find(watch.transferId); transfer != active_.end())
            transfer->second->lastActivity = Clock::now();
    }
    if ((events & EPOLLERR) != 0) action |= CURL_CSELECT_ERR;
    act(socket, action, done);
}

void CurlHttpEngine::onTimerDue(Finished& done) {
    timerArmedFor_.reset();
    if (curlDeadline_ && *curlDeadline_ <= Clock::now()) {
        curlDeadline_.reset();
        act(CURL_SOCKET_TIMEOUT, 0, done);
    }
    const auto nextSilence = abortSilent(done);
    drain(done);
    if (curlDeadline_) armTimer(*curlDeadline_);
    if (nextSilence) armTimer(*nextSilence);
}

void CurlHttpEngine::armTimer(Clock::time_point due) {
    if (timerArmedFor_ && *timerArmedFor_ <= due) return;
    timerArmedFor_ = due;
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch());
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(sinceEpoch.count() / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(sinceEpoch.count() % 1'000'000'000);
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;  // 0 disarms
    ::timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr);
}

void CurlHttpEngine::watchFor(Watch& watch, std::uint32_t events) {
    if (events == 0) {
        if (watch.registered) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, watch.socket, nullptr);
        watch.registered = false;
        return;
    }
    if (watch.registered && watch.watched == events) return;
    // Level-triggered: curl reads at most a buffer per call, and what it
    // leaves must wake the thread again.
    epoll_event event{events, {.fd = watch.socket}};
    if (::epoll_ctl(epoll_, watch.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, watch.socket, &event) != 0)
        throw std::system_error(errno, std::system_category(), "epoll_ctl");
    watch.registered = true;
    watch.watched = events;
}

int CurlHttpEngine::onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void*) noexcept try {
    auto& engine = *static_cast<CurlHttpEngine*>(self);
    if (what == CURL_POLL_REMOVE) {
        // The connection may serve a later call: it stays in the epoll set
        // with the events it had, which a later call mostly wants again.
        if (const auto found = engine.watches_.find(socket); found != engine.watches_.end())
            found->second.what = 0;
        return 0;
    }
    Transfer* transfer = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer);
    const std::uint32_t events = ((what & CURL_POLL_IN) != 0 ? EPOLLIN | EPOLLRDHUP : 0u) |
                                 ((what & CURL_POLL_OUT) != 0 ? EPOLLOUT : 0u);
    Watch& watch = engine.watches_.try_emplace(socket, Watch{socket}).first->second;
    watch.what = what;
    watch.transferId = transfer->id;
    engine.watchFor(watch, events);
    return 0;
} catch (...) {
    return -1;  // the socket cannot be watched: curl fails the transfer
}

int CurlHttpEngine::onCloseSocket(void* self, curl_socket_t socket) noexcept {
    auto& engine = *static_cast<CurlHttpEngine*>(self);
    if (const auto found = engine.watches_.find(socket); found != engine.watches_.end()) {
        engine.watchFor(found->second, 0);
        engine.watches_.erase(found);
    }
    return ::close(socket);
}

void CurlHttpEngine::noticeShutdownOf(boost::asio::execution_context& context) {
    if (std::ranges::find(noticed_, &context) != noticed_.end()) return;
    boost::asio::use_service<ShutdownNotices>(context).subscribe(anchor_);
    noticed_.push_back(&context);
}

CurlHttpEngine::Finished CurlHttpEngine::forgetContext(boost::asio::execution_context& context) {
    {
        std::lock_guard queue(queueMutex_);
        std::erase(noticed_, &context);
    }
    callsOn_.erase(&context);
    if (lender_ == &context) {
        // Its reactor has dropped the wait or is about to.
        if (watcher_ == Watcher::context) watcher_ = Watcher::nobody;
        contextWaiting_ = false;
        lentSet_.reset();
        lender_ = nullptr;
    }
    Finished dropped;
    for (auto found = active_.begin(); found != active_.end();) {
        if (found->second->context != &context) {
            ++found;
            continue;
        }
        auto transfer = std::move(found->second);
        found = active_.erase(found);
        curl_multi_remove_handle(multi_, transfer->easy);
        dropped.push_back(transfer->conclude(nullptr));
        std::lock_guard queue(queueMutex_);
        idle_.push_back(std::move(transfer));
    }
    return dropped;
}

int CurlHttpEngine::onCurlTimer(CURLM*, long timeoutMs, void* self) noexcept try {
    auto& engine = *static_cast<CurlHttpEngine*>(self);
    engine.curlDeadline_.reset();
    if (timeoutMs == 0) {
        engine.kick_ = true;
    } else if (timeoutMs > 0) {
        engine.curlDeadline_ = Clock::now() + std::chrono::milliseconds(timeoutMs);
        engine.armTimer(*engine.curlDeadline_);
    }
    return 0;
} catch (...) {
    return -1;
}

void CurlHttpEngine::postOutcomes(Finished& done) {
    // Calls that end together and wait on the same executor resume in one
    // handler, so that one thread is woken for all of them.
    while (!done.empty()) {
        const auto executor = done.front().executor;
        Finished batch, rest;
        for (auto& outcome : done)
            (outcome.executor == executor ? batch : rest).push_back(std::move(outcome));
        done.swap(rest);
        if (batch.size() == 1) {
            batch.front().deliver();
        } else {
            boost::asio::post(executor, [batch = std::move(batch)]() mutable {
                for (auto& outcome : batch) outcome.complete();
            });
        }
    }
}

}  // namespace com::kestro::backend::client
