/*
 * Runs libcurl's process-wide initialisation once per process. A shared Initialisation that is
 * never destroyed holds, under one mutex, whether a run was claimed, whether it finished and its
 * result. The first CurlInitialisation or initialiseCurl() to claim it runs curl_global_init: a
 * constructor posts it to the executor when told the run is thread-safe and runs it inline
 * otherwise, and initialiseCurl() always runs it inline. The destructor and initialiseCurl() block
 * until a result is stored, and only initialiseCurl() turns a failure into TransportError.
 */
#include "kestro/contract/client/curl_initialisation.hpp"

#include <curl/curl.h>

#include <boost/asio/post.hpp>
#include <condition_variable>
#include <mutex>

#include "kestro/contract/client/transport_error.hpp"

namespace com::kestro::backend::client {
namespace {

class Initialisation {
  public:
    static Initialisation& shared() {
        // Being leaked, its mutex and condition variable stay valid for a pool thread still in
        // run() or a waiter while static objects are destroyed at exit.
        static Initialisation* const initialisation = new Initialisation;  // never destroyed: see claim()
        return *initialisation;
    }

    /// True for the one caller that is to run it.
    bool claim() {
        std::lock_guard lock(mutex_);
        if (started_) return false;
        started_ = true;
        return true;
    }

    void run() {
        // Called without the lock: started_ already keeps out a second run, and waiters only need
        // the lock to read the stored result.
        const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
        std::lock_guard lock(mutex_);
        result_ = result;
        finished_ = true;
        done_.notify_all();
    }

    CURLcode wait() {
        std::unique_lock lock(mutex_);
        // The predicate covers spurious wakeups and returns at once when run() finished before
        // wait() was called.
        done_.wait(lock, [this] { return finished_; });
        return result_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool started_ = false;
    bool finished_ = false;
    CURLcode result_ = CURLE_OK;
};

}  // namespace

bool initialisationIsThreadSafe(int features) noexcept {
    return (features & CURL_VERSION_THREADSAFE) != 0;
}

CurlInitialisation::CurlInitialisation(const boost::asio::any_io_executor& executor)
    : CurlInitialisation(executor, initialisationIsThreadSafe(curl_version_info(CURLVERSION_NOW)->features)) {
}

CurlInitialisation::CurlInitialisation(const boost::asio::any_io_executor& executor, bool threadSafe) {
    auto& initialisation = Initialisation::shared();
    // A later instance starts nothing, but its destructor still waits for whichever run was
    // claimed first.
    if (!initialisation.claim()) return;
    if (threadSafe) {
        boost::asio::post(executor, [] { Initialisation::shared().run(); });
    } else {
        initialisation.run();
    }
}

CurlInitialisation::~CurlInitialisation() {
    // The result is dropped here; a failed initialisation is reported only by initialiseCurl().
    Initialisation::shared().wait();
}

void initialiseCurl() {
    auto& initialisation = Initialisation::shared();
    if (initialisation.claim()) initialisation.run();
    const CURLcode result = initialisation.wait();
    if (result != CURLE_OK) throw TransportError(result, curl_easy_strerror(result));
}

}  // namespace com::kestro::backend::client
