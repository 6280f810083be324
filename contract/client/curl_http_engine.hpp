#pragma once

#include "contract/client/http_engine.hpp"
#include "contract/client/http_timeouts.hpp"

#include <curl/curl.h>
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/async_result.hpp>

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace com::kestro::backend::client {

/// The HTTP engine over libcurl's multi interface.
///
/// One worker thread owns a single curl multi handle and drives every
/// transfer with curl_multi_poll; callers hand requests over through a queue
/// and curl_multi_wakeup. When a transfer ends, its completion is posted to
/// the executor of the task that awaits it, so a waiting call holds no thread
/// of its own, and the multi handle's connection cache lets consecutive calls
/// to the same host reuse one connection.
///
/// Cancelling the awaiting task (any cancellation type) aborts its transfer;
/// the call then throws boost::system::system_error(operation_aborted). As
/// with every Asio operation, cancellation must be emitted from the awaiting
/// task's executor.
///
/// Certificate and host-name checks stay on for https, only http and https
/// URLs are accepted, redirects are not followed and "Expect: 100-continue"
/// is never sent. The engine must outlive the calls it serves.
class CurlHttpEngine final : public HttpEngine {
  public:
    explicit CurlHttpEngine(HttpTimeouts timeouts = {});
    ~CurlHttpEngine() override;

    CurlHttpEngine(const CurlHttpEngine&) = delete;
    CurlHttpEngine& operator=(const CurlHttpEngine&) = delete;

    /// Only POST is supported.
    boost::asio::awaitable<HttpResponse> send(HttpRequest request) override;

    /// The same as send() for any completion token; the signature is
    /// void(std::exception_ptr, HttpResponse).
    template <class CompletionToken>
    auto asyncSend(HttpRequest request, CompletionToken&& token) {
        return boost::asio::async_initiate<CompletionToken, void(std::exception_ptr, HttpResponse)>(
            [this](Handler handler, HttpRequest request) { start(std::move(handler), std::move(request)); },
            token, std::move(request));
    }

  private:
    using Handler = boost::asio::any_completion_handler<void(std::exception_ptr, HttpResponse)>;
    struct Transfer;

    void start(Handler handler, HttpRequest request);
    void cancel(std::uint64_t id);
    void run();
    void admitQueued();
    void finishDone();
    void abortSilent();
    int pollTimeoutMs();
    void finish(std::uint64_t id, std::exception_ptr error);

    const HttpTimeouts timeouts_;
    CURLM* multi_;  // touched only by the worker after construction

    std::mutex mutex_;
    std::vector<std::unique_ptr<Transfer>> queued_;
    std::vector<std::uint64_t> cancelled_;
    std::vector<CURL*> idleHandles_;  // easy handles kept for reuse
    std::uint64_t nextId_ = 1;
    bool stopping_ = false;

    std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> active_;  // worker only
    std::thread worker_;
};

}  // namespace com::kestro::backend::client
