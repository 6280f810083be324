#pragma once

#include "kestro/contract/client/http_engine.hpp"

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace com::kestro::backend::client {

/// Spreads calls over several engines, its lanes: each call goes to the lane
/// with the fewest calls in flight, the first of those on a tie. Calls made
/// one after another therefore all take the first lane (and the connection it
/// keeps), while calls made at once are shared out, so that the lanes'
/// engines drive their shares side by side, each on whichever thread awaits
/// its calls, instead of one engine driving them all one after another.
///
/// The lanes are owned here and destroyed with this engine, which ends their
/// calls as each engine does; the calls resume afterwards and touch only what
/// their frames share.
class SpreadingHttpEngine final : public HttpEngine {
  public:
    /// Throws std::invalid_argument without a lane.
    explicit SpreadingHttpEngine(std::vector<std::unique_ptr<HttpEngine>> lanes);

    boost::asio::awaitable<HttpResponse> send(HttpRequest request) override;

  private:
    using InFlight = std::vector<std::atomic<std::size_t>>;  // by lane

    /// Counts a call in the lane with the fewest calls in flight and returns that lane.
    std::size_t takeLeastBusyLane() noexcept;

    const std::vector<std::unique_ptr<HttpEngine>> lanes_;
    const std::shared_ptr<InFlight> inFlight_;  // shared with the calls in flight
};

}  // namespace com::kestro::backend::client
