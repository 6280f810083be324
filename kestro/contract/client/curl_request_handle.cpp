#include "kestro/contract/client/curl_request_handle.hpp"

#include "kestro/contract/client/transport_error.hpp"
#include "kestro/support/text.hpp"

#include <new>
#include <string_view>
#include <utility>

namespace com::kestro::backend::client {

CurlRequestHandle::CurlRequestHandle(const HttpTimeouts& timeouts, curl_closesocket_callback closeSocket,
                                     void* closeSocketData, void* owner)
    : easy_(curl_easy_init()) {
    if (easy_ == nullptr) throw std::bad_alloc();
    curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETFUNCTION, closeSocket);
    curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETDATA, closeSocketData);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.request.count()));
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlRequestHandle::onHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlRequestHandle::onBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    // Refuses an answer that announces too long a body before reading it;
    // onBody() stops one that does not say.
    curl_easy_setopt(easy_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxResponseBodySize));
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorText_);
    curl_easy_setopt(easy_, CURLOPT_PRIVATE, owner);
}

CurlRequestHandle::~CurlRequestHandle() {
    curl_easy_cleanup(easy_);
    curl_slist_free_all(headerList_);
}

void CurlRequestHandle::prepare(HttpRequest next) {
    if (!headerListBuilt_ || next.headers != request_.headers || next.contentType != request_.contentType) {
        buildHeaderLines(next);
    }
    if (next.url != request_.url) curl_easy_setopt(easy_, CURLOPT_URL, next.url.c_str());
    request_ = std::move(next);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request_.body.data());
    response_ = {};
    errorText_[0] = '\0';
    bodyTooLong_ = false;
}

std::exception_ptr CurlRequestHandle::conclude(CURLcode result) {
    if (result == CURLE_OK) {
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &response_.status);
        return nullptr;
    }
    if (bodyTooLong_ || result == CURLE_FILESIZE_EXCEEDED) {
        return std::make_exception_ptr(
            TransportError(CURLE_FILESIZE_EXCEEDED,
                           "Response body exceeds " + std::to_string(kMaxResponseBodySize) + " bytes"));
    }
    const std::string text = errorText_[0] != '\0' ? errorText_ : curl_easy_strerror(result);
    return std::make_exception_ptr(TransportError(result, text));
}

// curl drops an entry with nothing but white space after its colon (and
// reads "Name;" as "Name:", but such an entry cannot be followed by the next
// rule). So a header whose value is empty or blank goes as a line of its own
// inside the entry before it, which curl writes out verbatim.
std::vector<std::string> CurlRequestHandle::headerLines(const HttpRequest& request) {
    std::vector<std::string> texts;
    bool lastCarries = false;  // whether the last entry can take such a header along
    for (const auto& [name, value] : request.headers) {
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
    if (!request.contentType.empty()) texts.push_back("Content-Type: " + request.contentType);
    texts.emplace_back("Expect:");  // never wait for a 100 answer
    return texts;
}

void CurlRequestHandle::buildHeaderLines(const HttpRequest& next) {
    const std::vector<std::string> texts = headerLines(next);
    curl_slist* lines = nullptr;
    for (const auto& text : texts) {
        curl_slist* grown = curl_slist_append(lines, text.c_str());
        if (grown == nullptr) {
            curl_slist_free_all(lines);
            throw std::bad_alloc();
        }
        lines = grown;
    }
    curl_slist_free_all(headerList_);
    headerList_ = lines;
    headerListBuilt_ = true;
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
}

// The callbacks below run inside curl's C code, which no exception may
// cross: a failure is reported the way curl expects (a short count).
size_t CurlRequestHandle::onHeader(char* data, size_t size, size_t count, void* self) noexcept {
    auto& handle = *static_cast<CurlRequestHandle*>(self);
    const std::string_view line(data, size * count);
    try {
        if (line.starts_with("HTTP/")) {
            handle.response_.headers.clear();  // a new (final or interim) status line
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            handle.response_.headers.emplace_back(support::trim(line.substr(0, colon)),
                                                  support::trim(line.substr(colon + 1)));
        }
    } catch (...) {
        return 0;
    }
    return size * count;
}

size_t CurlRequestHandle::onBody(char* data, size_t size, size_t count, void* self) noexcept {
    auto& handle = *static_cast<CurlRequestHandle*>(self);
    if (size * count > kMaxResponseBodySize - handle.response_.body.size()) {
        handle.bodyTooLong_ = true;
        return 0;  // curl aborts the transfer at once
    }
    try {
        handle.response_.body.append(data, size * count);
    } catch (...) {
        return 0;
    }
    return size * count;
}

}  // namespace com::kestro::backend::client
