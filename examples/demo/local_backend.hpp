#pragma once

// A small anti-fraud backend on 127.0.0.1 for the demo: it registers devices,
// hands out a one-entry recipe and answers check submissions with a verdict.

#include <httplib.h>

#include <string>
#include <thread>

namespace kestro::demo {

class LocalBackend {
  public:
    /// Listens on a free port of 127.0.0.1 and accepts `apiKey` only.
    explicit LocalBackend(std::string apiKey);
    ~LocalBackend();
    LocalBackend(const LocalBackend&) = delete;
    LocalBackend& operator=(const LocalBackend&) = delete;

    /// "http://127.0.0.1:<port>/".
    std::string baseUrl() const;

  private:
    void route();

    std::string apiKey_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace kestro::demo
