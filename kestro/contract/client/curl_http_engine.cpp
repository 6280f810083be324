#include "kestro/contract/client/curl_http_engine.hpp"

#include "kestro/contract/client/curl_http_engine_internals.hpp"
#include "kestro/contract/client/curl_initialisation.hpp"
#include "kestro/contract/client/transport_error.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace com::kestro::backend::client {
namespace {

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

}  // namespace

CurlHttpEngine::CurlHttpEngine(HttpTimeouts timeouts)
    : timeouts_(timeouts), anchor_(std::make_shared<Anchor>(this)) {
    // On the thread that makes the client (the host's, during start-up), or waited for there when
    // started earlier: never left to a pool thread, where it could still be starting the TLS library
    // while the host's exit runs that library's clean-up.
    initialiseCurl();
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
        transfer->handle.prepare(std::move(request));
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

void CurlHttpEngine::adopt(std::unique_ptr<Transfer> transfer) {
    // Usually a no-op: a timer set for an earlier call is due sooner.
    if (watchesSilence()) armTimer(transfer->lastActivity + timeouts_.socket);
    curl_multi_add_handle(multi_, transfer->handle.easy());  // asks to be driven at once: drain() sends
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

bool CurlHttpEngine::collectDone(Finished& done) {
    bool found = false;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        found = true;
        const CURLcode result = message->data.result;
        Transfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        finish(transfer->id, transfer->handle.conclude(result), done);
    }
    return found;
}

void CurlHttpEngine::finish(std::uint64_t id, std::exception_ptr error, Finished& done) {
    const auto found = active_.find(id);
    auto transfer = std::move(found->second);
    active_.erase(found);
    if (const auto calls = callsOn_.find(transfer->context); --calls->second.count == 0)
        callsOn_.erase(calls);
    curl_multi_remove_handle(multi_, transfer->handle.easy());
    done.push_back(transfer->conclude(std::move(error)));
    keepForReuse(std::move(transfer));
}

void CurlHttpEngine::keepForReuse(std::unique_ptr<Transfer> transfer) {
    std::lock_guard queue(queueMutex_);
    if (idle_.size() < kCachedConnections) idle_.push_back(std::move(transfer));
}

std::size_t CurlHttpEngine::keptTransfers() {
    std::lock_guard queue(queueMutex_);
    return idle_.size();
}

std::optional<CurlHttpEngine::Clock::time_point> CurlHttpEngine::abortSilent(Finished& done) {
    if (!watchesSilence()) return std::nullopt;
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
