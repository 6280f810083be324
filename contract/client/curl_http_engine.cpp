/*
 * Runs POST requests through one libcurl multi handle, driven by a single worker thread, and hands
 * each outcome back to the executor of the task that awaits it. start() checks the request, builds
 * its header list, takes an idle easy handle or makes one, configures it and queues the Transfer
 * under mutex_. The worker's run() loops: it admits queued transfers and cancellations, lets curl
 * perform, finishes completed and silent transfers, then polls until curl's next timeout or the
 * nearest silence deadline. Other threads touch queued_, cancelled_, idleHandles_, nextId_ and
 * stopping_ only under the mutex, and wake the worker with curl_multi_wakeup. active_ and multi_
 * belong to the worker until the destructor joins it, and finish() is how every admitted transfer
 * leaves.
 */
#include "contract/client/curl_http_engine.hpp"

#include "contract/client/transport_error.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <new>
#include <stdexcept>
#include <string_view>

namespace com::kestro::backend::client {
namespace {

using Clock = std::chrono::steady_clock;

void initialiseCurl() {
    // The function-local static runs curl_global_init once per process, with thread-safe
    // initialisation; later engines re-check the stored result, so a failed init throws in every
    // constructor, not just the first.
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK) throw TransportError(result, curl_easy_strerror(result));
}

// Strips spaces, tabs, CR and LF at both ends; an empty or all-blank text gives an empty view.
// Example: " text/plain\r\n" gives "text/plain", which is how header names and values lose the
// padding and line ending curl passes along.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Cancellation and engine destruction both report this error, so an awaiting task sees the same
// operation_aborted system_error that Asio uses for its own aborted operations.
std::exception_ptr abortedError() {
    return std::make_exception_ptr(boost::system::system_error(boost::asio::error::operation_aborted));
}

}  // namespace

// One call's state, held by a unique_ptr first in queued_ and then in active_; curl's callbacks
// and CURLOPT_PRIVATE hold a raw pointer to it, so it must live while its easy handle is in
// multi_.
struct CurlHttpEngine::Transfer {
    std::uint64_t id = 0;
    CURL* easy = nullptr;
    curl_slist* headerLines = nullptr;
    HttpRequest request;
    HttpResponse response;
    Handler handler;
    boost::asio::any_completion_executor work;  // keeps the awaiting executor busy until delivered
    boost::asio::cancellation_slot slot;
    Clock::time_point lastActivity;
    // The last upload count seen by onProgress, so only upload progress that actually moves counts
    // as activity.
    curl_off_t uploaded = 0;
    // curl writes its detailed message here through CURLOPT_ERRORBUFFER; finishDone falls back to
    // curl_easy_strerror when it stays empty.
    char errorText[CURL_ERROR_SIZE] = {};

    // Moves the handler in by construction: any_completion_handler's move
    // assignment wraps the source instead of taking it over.
    Transfer(Handler handlerIn, HttpRequest requestIn)
        : request(std::move(requestIn)), handler(std::move(handlerIn)) {}
    // The header list is owned here and freed with the transfer, after finish() has removed and
    // reset the easy handle that pointed to it.
    ~Transfer() { curl_slist_free_all(headerLines); }

    void appendHeaderLine(const std::string& line) {
        // curl_slist_append returns nullptr on failure and leaves the old list as it was, so
        // headerLines is replaced only on success and the old list is still freed by the
        // destructor.
        curl_slist* grown = curl_slist_append(headerLines, line.c_str());
        if (grown == nullptr) throw std::bad_alloc();
        headerLines = grown;
    }

    // Hands the outcome to the awaiting task on its own executor. Called off
    // that executor's threads, so this queues the call there; `work` is let go
    // with the transfer, after the call is queued. Shared, reference-counted
    // pieces (the error, a type-erased executor) are moved, never copied,
    // across threads, so each is released on one thread only.
    void deliver(std::exception_ptr error) {
        auto executor = boost::asio::get_associated_executor(handler);
        executor.execute([handler = std::move(handler), slot = slot, error = std::move(error),
                          response = std::move(response)]() mutable {
            // Clearing the slot on the handler's executor, before the handler runs, stops a later
            // cancellation from calling into the engine for a call that is over.
            if (slot.is_connected()) slot.clear();
            std::move(handler)(error, std::move(response));
        });
    }

    // curl calls this once per header line, including status lines and the blank line that ends a
    // block, which has no colon and is skipped; returning fewer bytes than given would make curl
    // abort the transfer.
    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        auto& transfer = *static_cast<Transfer*>(self);
        const std::string_view line(data, size * count);
        transfer.lastActivity = Clock::now();
        if (line.starts_with("HTTP/")) {
            transfer.response.headers.clear();  // a new (final or interim) status line
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            // Splits at the first colon only, so "X-Ratio: 1:2" keeps "1:2" whole as the value.
            transfer.response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
        }
        return size * count;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self) {
        auto& transfer = *static_cast<Transfer*>(self);
        transfer.lastActivity = Clock::now();
        // The whole body builds up in memory; returning the full byte count tells curl every byte
        // was taken.
        transfer.response.body.append(data, size * count);
        return size * count;
    }

    // Only a change in the uploaded count refreshes lastActivity, since received bytes already
    // refresh it in onHeader and onBody; returning 0 lets the transfer go on.
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
        auto& transfer = *static_cast<Transfer*>(self);
        if (uploaded != transfer.uploaded) {
            transfer.uploaded = uploaded;
            transfer.lastActivity = Clock::now();
        }
        return 0;
    }
};

CurlHttpEngine::CurlHttpEngine(HttpTimeouts timeouts) : timeouts_(timeouts) {
    // curl is set up and the multi handle made before the worker starts, because run() uses multi_
    // at once.
    initialiseCurl();
    multi_ = curl_multi_init();
    if (multi_ == nullptr) throw std::runtime_error("curl_multi_init failed");
    worker_ = std::thread([this] { run(); });
}

CurlHttpEngine::~CurlHttpEngine() {
    {
        std::lock_guard lock(mutex_);
        // stopping_ is set under the mutex and the worker is woken from its poll, so run() returns
        // at its next check; only after join() does this thread have active_ and multi_ to itself.
        stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    worker_.join();
    // Queued transfers were never added to multi_, so they are only delivered, and their easy
    // handles go to the idle list to be cleaned up below.
    for (auto& transfer : queued_) {
        idleHandles_.push_back(transfer->easy);
        transfer->deliver(abortedError());
    }
    while (!active_.empty()) finish(active_.begin()->first, abortedError());
    for (CURL* easy : idleHandles_) curl_easy_cleanup(easy);
    curl_multi_cleanup(multi_);
}

boost::asio::awaitable<HttpResponse> CurlHttpEngine::send(HttpRequest request) {
    return asyncSend(std::move(request), boost::asio::use_awaitable);
}

// Runs on the caller's thread. Failures found before queueing are delivered through the handler,
// not thrown, so the awaiting task receives them as the call's exception.
void CurlHttpEngine::start(Handler handler, HttpRequest request) {
    auto transfer = std::make_unique<Transfer>(std::move(handler), std::move(request));
    // Tracking outstanding work keeps the awaiting executor's context from running out of work
    // while the transfer sits on the worker thread.
    transfer->work = boost::asio::prefer(boost::asio::get_associated_executor(transfer->handler),
                                         boost::asio::execution::outstanding_work.tracked);
    const HttpRequest& req = transfer->request;
    try {
        if (req.method != "POST") throw std::invalid_argument("Unsupported HTTP method: " + req.method);
        for (const auto& [name, value] : req.headers) {
            checkHeader(name, value);
            // "Name;" is curl's way of sending a header with an empty value.
            transfer->appendHeaderLine(value.empty() ? name + ";" : name + ": " + value);
        }
        if (!req.contentType.empty()) {
            checkHeader("Content-Type", req.contentType);
            transfer->appendHeaderLine("Content-Type: " + req.contentType);
        }
        transfer->appendHeaderLine("Expect:");  // never wait for a 100 answer
    } catch (...) {
        transfer->deliver(std::current_exception());
        return;
    }

    CURL* easy = nullptr;
    {
        std::lock_guard lock(mutex_);
        // Ids are taken under the mutex so they stay unique across concurrent start() calls; the
        // cancellation handler and active_ both key on them.
        transfer->id = nextId_++;
        if (!idleHandles_.empty()) {
            easy = idleHandles_.back();
            idleHandles_.pop_back();
        }
    }
    // A new handle is made outside the lock when none is idle.
    if (easy == nullptr) easy = curl_easy_init();
    if (easy == nullptr) {
        transfer->deliver(std::make_exception_ptr(std::bad_alloc()));
        return;
    }
    transfer->easy = easy;
    // The pointer stays valid after the unique_ptr moves into queued_, because moving a unique_ptr
    // does not move the object it owns.
    Transfer* self = transfer.get();
    curl_easy_setopt(easy, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // The size is set explicitly so curl does not measure the body with strlen, which would stop
    // at a NUL byte; POSTFIELDS does not copy, so req.body must stay unchanged until the transfer
    // finishes.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headerLines);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts_.request.count()));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count()));
    // NOSIGNAL keeps curl from using signals for time-outs, which a worker thread in a larger
    // process needs.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, self);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, self);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, self);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorText);
    // finishDone reads this back from the easy handle of each CURLMsg to find its Transfer.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, self);

    transfer->slot = transfer->handler.get_cancellation_slot();
    if (transfer->slot.is_connected()) {
        // The handler captures the id, not the Transfer, which may already be finished and freed
        // when cancellation is emitted; cancel() only records the id for the worker.
        transfer->slot.assign([this, id = transfer->id](boost::asio::cancellation_type type) {
            if (type != boost::asio::cancellation_type::none) cancel(id);
        });
    }
    {
        std::lock_guard lock(mutex_);
        queued_.push_back(std::move(transfer));
    }
    curl_multi_wakeup(multi_);
}

// Records the id for the worker, which aborts the transfer in admitQueued() only if it is still
// active.
void CurlHttpEngine::cancel(std::uint64_t id) {
    {
        std::lock_guard lock(mutex_);
        cancelled_.push_back(id);
    }
    curl_multi_wakeup(multi_);
}

// Each round admits new work and cancellations, lets curl do I/O, collects finished transfers,
// then aborts silent ones. curl_multi_poll then sleeps until socket activity, a curl_multi_wakeup,
// or the time from pollTimeoutMs().
void CurlHttpEngine::run() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        admitQueued();
        int running = 0;
        curl_multi_perform(multi_, &running);
        finishDone();
        abortSilent();
        curl_multi_poll(multi_, nullptr, 0, pollTimeoutMs(), nullptr);
    }
}

void CurlHttpEngine::admitQueued() {
    std::vector<std::unique_ptr<Transfer>> queued;
    std::vector<std::uint64_t> cancelled;
    {
        std::lock_guard lock(mutex_);
        // Swapping the lists out keeps the mutex held only briefly, so start() and cancel() are
        // not blocked while curl works.
        queued.swap(queued_);
        cancelled.swap(cancelled_);
    }
    const auto now = Clock::now();
    for (auto& transfer : queued) {
        // The silence clock starts at admission, when curl gets the handle, not when start() ran.
        transfer->lastActivity = now;
        curl_multi_add_handle(multi_, transfer->easy);
        const auto id = transfer->id;
        active_.emplace(id, std::move(transfer));
    }
    // Cancellations are handled after admission, so a transfer queued and cancelled in the same
    // round is added and then aborted at once.
    for (const auto id : cancelled) {
        // A transfer that ended before its cancellation arrived is left alone.
        if (active_.contains(id)) finish(id, abortedError());
    }
}

void CurlHttpEngine::finishDone() {
    int left = 0;
    // curl_multi_info_read reports each finished transfer once; only DONE messages are handled.
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        const CURLcode result = message->data.result;
        Transfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        std::exception_ptr error;
        if (result == CURLE_OK) {
            // The status is read only on success; on failure it stays 0 and the error goes to the
            // handler instead.
            curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &transfer->response.status);
        } else {
            const std::string text =
                transfer->errorText[0] != '\0' ? transfer->errorText : curl_easy_strerror(result);
            error = std::make_exception_ptr(TransportError(result, text));
        }
        finish(transfer->id, std::move(error));
    }
}

void CurlHttpEngine::abortSilent() {
    // A transfer counts as silent once lastActivity is at least timeouts_.socket old. Example:
    // with a 30000 ms socket timeout and last activity exactly 30 s ago, lastActivity equals
    // deadline and the transfer is aborted.
    const auto deadline = Clock::now() - timeouts_.socket;
    std::vector<std::uint64_t> silent;
    for (const auto& [id, transfer] : active_) {
        if (transfer->lastActivity <= deadline) silent.push_back(id);
    }
    // Ids are gathered first because finish() erases from active_, which cannot be done while
    // iterating it.
    for (const auto id : silent) {
        finish(id, std::make_exception_ptr(TransportError(
                       CURLE_OPERATION_TIMEDOUT,
                       "Socket timeout: no data for " + std::to_string(timeouts_.socket.count()) + " ms")));
    }
}

// The poll waits for whichever comes first: curl's next timeout (-1 means none and becomes
// INT_MAX) or the earliest silence deadline. Overdue deadlines clamp to 0, and rounding up stops
// an early wake with nothing due. Example: curl asks for 200 ms and one transfer has 45.2 ms left,
// so the poll waits 46 ms.
int CurlHttpEngine::pollTimeoutMs() {
    long curlTimeout = -1;
    curl_multi_timeout(multi_, &curlTimeout);
    auto wait = std::chrono::milliseconds(curlTimeout >= 0 ? curlTimeout : INT_MAX);
    const auto now = Clock::now();
    for (const auto& [id, transfer] : active_) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(transfer->lastActivity + timeouts_.socket - now);
        wait = std::min(wait, std::max(left, std::chrono::milliseconds(0)));
    }
    // Capped at INT_MAX because curl_multi_poll takes an int.
    return static_cast<int>(std::min<long long>(wait.count(), INT_MAX));
}

// Precondition: id is in active_. The handle leaves multi_ before it is reset, and the reset
// clears the options that pointed into this Transfer, so a reused handle carries nothing of this
// call. Delivery comes last.
void CurlHttpEngine::finish(std::uint64_t id, std::exception_ptr error) {
    const auto found = active_.find(id);
    auto transfer = std::move(found->second);
    active_.erase(found);
    curl_multi_remove_handle(multi_, transfer->easy);
    curl_easy_reset(transfer->easy);
    {
        std::lock_guard lock(mutex_);
        // Under the mutex because start() takes idle handles on other threads.
        idleHandles_.push_back(transfer->easy);
    }
    transfer->deliver(std::move(error));
}

}  // namespace com::kestro::backend::client
