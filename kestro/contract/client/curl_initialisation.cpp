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
        const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
        std::lock_guard lock(mutex_);
        result_ = result;
        finished_ = true;
        done_.notify_all();
    }

    CURLcode wait() {
        std::unique_lock lock(mutex_);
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

CurlInitialisation::CurlInitialisation(const boost::asio::any_io_executor& executor) {
    if (Initialisation::shared().claim()) boost::asio::post(executor, [] { Initialisation::shared().run(); });
}

CurlInitialisation::~CurlInitialisation() {
    Initialisation::shared().wait();
}

void initialiseCurl() {
    auto& initialisation = Initialisation::shared();
    if (initialisation.claim()) initialisation.run();
    const CURLcode result = initialisation.wait();
    if (result != CURLE_OK) throw TransportError(result, curl_easy_strerror(result));
}

}  // namespace com::kestro::backend::client
