#pragma once

#include "kestro/contract/client/http_request.hpp"
#include "kestro/contract/client/http_response.hpp"
#include "kestro/contract/client/http_timeouts.hpp"

#include <curl/curl.h>

#include <exception>
#include <string>
#include <vector>

namespace com::kestro::backend::client {

/// A libcurl easy handle that carries one POST at a time and collects its
/// answer. It outlives the call it carries, so a pool of them serves every
/// call: the options that never change are set once, and the header lines
/// are built again only when a call's headers differ from the previous
/// call's.
///
/// Certificate and host-name checks stay on for https, only http and https
/// URLs are accepted, redirects are not followed and "Expect: 100-continue"
/// is never sent. Every header reaches the wire in order, as "Name: value",
/// or "Name:" when its value is empty. An answer longer than
/// kMaxResponseBodySize ends the transfer.
class CurlRequestHandle {
  public:
    /// `closeSocket` and `closeSocketData` are curl's CURLOPT_CLOSESOCKET*;
    /// `owner` is what CURLINFO_PRIVATE gives back.
    CurlRequestHandle(const HttpTimeouts& timeouts, curl_closesocket_callback closeSocket,
                      void* closeSocketData, void* owner);
    ~CurlRequestHandle();
    CurlRequestHandle(const CurlRequestHandle&) = delete;
    CurlRequestHandle& operator=(const CurlRequestHandle&) = delete;

    CURL* easy() const noexcept { return easy_; }

    /// Sets the handle up for `next`, whose headers have been checked
    /// (checkHeader()), and forgets the previous answer.
    void prepare(HttpRequest next);

    /// Once curl has ended the transfer with `result`: null when the answer
    /// came whole (its status is then read), else the error to report.
    std::exception_ptr conclude(CURLcode result);

    /// The answer collected so far, to move out once concluded.
    HttpResponse& response() noexcept { return response_; }

    /// Drops the request's body, which curl no longer reads.
    void releaseBody() { request_.body = std::string(); }

    /// The entries of curl's header list for `request`, in order.
    static std::vector<std::string> headerLines(const HttpRequest& request);

  private:
    void buildHeaderLines(const HttpRequest& next);
    static size_t onHeader(char* data, size_t size, size_t count, void* self) noexcept;
    static size_t onBody(char* data, size_t size, size_t count, void* self) noexcept;

    CURL* easy_;
    curl_slist* headerList_ = nullptr;
    bool headerListBuilt_ = false;
    HttpRequest request_;  // the current call's; while idle, the previous call's without its body
    char errorText_[CURL_ERROR_SIZE] = {};
    HttpResponse response_;
    bool bodyTooLong_ = false;
};

}  // namespace com::kestro::backend::client
