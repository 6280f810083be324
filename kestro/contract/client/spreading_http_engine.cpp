#include "kestro/contract/client/spreading_http_engine.hpp"

#include <stdexcept>

namespace com::kestro::backend::client {
namespace {

// Leaves the lane that a call took when the call ends, however it ends.
class Occupancy {
  public:
    explicit Occupancy(std::atomic<std::size_t>& count) noexcept : count_(count) {}
    ~Occupancy() { count_.fetch_sub(1, std::memory_order_relaxed); }
    Occupancy(const Occupancy&) = delete;
    Occupancy& operator=(const Occupancy&) = delete;

  private:
    std::atomic<std::size_t>& count_;
};

}  // namespace

SpreadingHttpEngine::SpreadingHttpEngine(std::vector<std::unique_ptr<HttpEngine>> lanes)
    : lanes_(std::move(lanes)), inFlight_(std::make_shared<InFlight>(lanes_.size())) {
    if (lanes_.empty()) throw std::invalid_argument("SpreadingHttpEngine needs at least one lane");
}

std::size_t SpreadingHttpEngine::takeLeastBusyLane() noexcept {
    InFlight& inFlight = *inFlight_;
    for (;;) {
        std::size_t chosen = 0;
        std::size_t fewest = inFlight[0].load(std::memory_order_relaxed);
        for (std::size_t lane = 1; lane < inFlight.size() && fewest > 0; ++lane) {
            if (const auto calls = inFlight[lane].load(std::memory_order_relaxed); calls < fewest) {
                fewest = calls;
                chosen = lane;
            }
        }
        // Taken only while still the least busy, so that calls made at once never pile on one lane.
        if (inFlight[chosen].compare_exchange_weak(fewest, fewest + 1, std::memory_order_relaxed))
            return chosen;
    }
}

boost::asio::awaitable<HttpResponse> SpreadingHttpEngine::send(HttpRequest request) {
    const std::shared_ptr<InFlight> inFlight = inFlight_;  // the engine may be gone when the call resumes
    const std::size_t lane = takeLeastBusyLane();
    const Occupancy occupancy((*inFlight)[lane]);
    co_return co_await lanes_[lane]->send(std::move(request));
}

}  // namespace com::kestro::backend::client
