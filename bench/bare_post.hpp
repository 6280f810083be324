#pragma once

// The floor the benchmarks hold the SDK's backend calls against: a bare libcurl easy handle that posts
// one JSON body with the SDK's header lines. One handle, so one connection kept across calls, as the
// SDK keeps.

#include <curl/curl.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace com::kestro::bench {

class BarePost {
  public:
    /// `headerLines` are whole lines ("Name: value"); the content type and the line that stops
    /// "Expect: 100-continue" are added, as the SDK's client adds them.
    BarePost(const std::string& url, std::string body, const std::vector<std::string>& headerLines)
        : body_(std::move(body)) {
        for (const std::string& line : headerLines) headers_ = curl_slist_append(headers_, line.c_str());
        headers_ = curl_slist_append(headers_, "Content-Type: application/json");
        headers_ = curl_slist_append(headers_, "Expect:");
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.data());
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &answer_);
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    }
    ~BarePost() {
        curl_easy_cleanup(easy_);
        curl_slist_free_all(headers_);
    }
    BarePost(const BarePost&) = delete;
    BarePost& operator=(const BarePost&) = delete;

    /// One call, on this thread. Throws unless the server answered 200.
    void perform() {
        clearAnswer();
        long status = 0;
        if (curl_easy_perform(easy_) != CURLE_OK ||
            curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
            throw std::runtime_error("the bare POST failed");
        }
    }

    /// For a caller that drives the handle on a multi handle of its own: clear the answer before each call.
    CURL* easy() const { return easy_; }
    void clearAnswer() { answer_.clear(); }

  private:
    static size_t collect(char* data, size_t size, size_t count, void* answer) {
        static_cast<std::string*>(answer)->append(data, size * count);
        return size * count;
    }

    CURL* easy_ = curl_easy_init();
    curl_slist* headers_ = nullptr;
    std::string body_;
    std::string answer_;
};

/// The floor for calls made at once: `count` bare posts of the same request driven together on one curl
/// multi handle, each on its own kept connection.
class BareMulti {
  public:
    BareMulti(int count, const std::string& url, const std::string& body,
              const std::vector<std::string>& headerLines)
        : multi_(curl_multi_init()) {
        for (int i = 0; i < count; ++i)
            transfers_.push_back(std::make_unique<BarePost>(url, body, headerLines));
    }
    ~BareMulti() { curl_multi_cleanup(multi_); }
    BareMulti(const BareMulti&) = delete;
    BareMulti& operator=(const BareMulti&) = delete;

    /// One call on every handle, until all are answered. Throws if one failed.
    void round() {
        for (auto& transfer : transfers_) {
            transfer->clearAnswer();
            curl_multi_add_handle(multi_, transfer->easy());
        }
        int running = static_cast<int>(transfers_.size());
        while (running > 0) {
            curl_multi_perform(multi_, &running);
            if (running > 0) curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg == CURLMSG_DONE && message->data.result != CURLE_OK)
                throw std::runtime_error("a bare transfer failed");
        }
        for (auto& transfer : transfers_) curl_multi_remove_handle(multi_, transfer->easy());
    }

  private:
    CURLM* multi_;
    std::vector<std::unique_ptr<BarePost>> transfers_;
};

}  // namespace com::kestro::bench
