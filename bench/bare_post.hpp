#pragma once

// The floor the benchmarks hold the SDK's backend calls against: a bare libcurl easy handle that posts
// one JSON body with the SDK's header lines. One handle, so one connection kept across calls, as the
// SDK keeps.

#include <curl/curl.h>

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

}  // namespace com::kestro::bench
