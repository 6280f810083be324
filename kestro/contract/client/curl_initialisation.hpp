#pragma once

// libcurl's process-wide initialisation, and the TLS library's under it: made once per process, on the
// thread that makes the first engine or, started earlier, on a pool thread while that thread does other
// work, where libcurl says its initialisation is thread-safe.

#include <boost/asio/any_io_executor.hpp>

namespace com::kestro::backend::client {

/// Whether libcurl's process-wide initialisation is thread-safe, from the `features` bits of
/// curl_version_info(): only with CURL_VERSION_THREADSAFE, which libcurl 7.84 and later sets where its build
/// makes it so. Without it, the initialisation must not run beside other threads that may use libcurl.
bool initialisationIsThreadSafe(int features) noexcept;

/// Starts the initialisation unless it has started, and waits for it when destroyed. Where it is
/// thread-safe, it runs on `executor`: a start-up that makes an engine later thus has its other work done
/// while the TLS library starts. Elsewhere it runs on the calling thread before the constructor returns.
/// Either way the starter never returns with the initialisation still under way on a pool thread, where it
/// could meet the clean-up of that library when the process ends. `executor` must run what is posted to it
/// (a pool that lives as long as the process).
class CurlInitialisation {
  public:
    /// Thread-safe or not as the libcurl that the process runs says.
    explicit CurlInitialisation(const boost::asio::any_io_executor& executor);
    /// Told whether the initialisation is thread-safe.
    CurlInitialisation(const boost::asio::any_io_executor& executor, bool threadSafe);
    ~CurlInitialisation();

    CurlInitialisation(const CurlInitialisation&) = delete;
    CurlInitialisation& operator=(const CurlInitialisation&) = delete;
};

/// Initialises libcurl on the calling thread unless that has started, else waits for it to end; throws
/// TransportError when it failed.
void initialiseCurl();

}  // namespace com::kestro::backend::client
