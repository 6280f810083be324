#pragma once

// libcurl's process-wide initialisation, and the TLS library's under it: made once per process, on the
// thread that makes the first engine or, started earlier, on a pool thread while that thread does other
// work.

#include <boost/asio/any_io_executor.hpp>

namespace com::kestro::backend::client {

/// Starts the initialisation on `executor` unless it has started, and waits for it when destroyed. A
/// start-up that makes an engine later thus has its other work done while the TLS library starts, and
/// never returns with the initialisation still under way on a pool thread, where it could meet the
/// clean-up of that library when the process ends. `executor` must run what is posted to it (a pool that
/// lives as long as the process).
class CurlInitialisation {
  public:
    explicit CurlInitialisation(const boost::asio::any_io_executor& executor);
    ~CurlInitialisation();

    CurlInitialisation(const CurlInitialisation&) = delete;
    CurlInitialisation& operator=(const CurlInitialisation&) = delete;
};

/// Initialises libcurl on the calling thread unless that has started, else waits for it to end; throws
/// TransportError when it failed.
void initialiseCurl();

}  // namespace com::kestro::backend::client
