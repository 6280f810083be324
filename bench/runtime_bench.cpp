// The task runtime's costs, each against a bare Asio baseline, on the SDK's own executors. Each comparison
// alternates the two sides over 7 rounds and prints wall and CPU time per operation with the median and
// spread of the ratio (see bench/paired_rounds.hpp):
//   1. a value emitted into a replaying stream on the background pool and received on the main-thread
//      executor, against a bare post of the same value between the same two executors (one at a time, so
//      wall time per operation is the emit-to-delivery latency);
//   2. a batch of 16 trivial check operations invoked concurrently from the main-thread executor (each
//      detection on the I/O pool, timed, the results collected in order), as a detect-all pass does, against
//      16 bare co_spawns of the same detection onto the I/O pool whose results are collected by their
//      handlers (target: at most 2x).

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <cstdio>
#include <memory>
#include <optional>
#include <semaphore>
#include <thread>
#include <vector>

#include "bench/paired_rounds.hpp"
#include "kestro/core/checks/vpn_network_tun_operation.hpp"
#include "kestro/runtime/await_all.hpp"
#include "kestro/runtime/broadcast_stream.hpp"
#include "kestro/runtime/executors.hpp"

namespace {

using namespace com::kestro;
using boost::asio::awaitable;
using runtime::Executors;
using shared::common::models::CheckResult;
using shared::common::models::CheckType;
using shared::common::models::TriggeredBy;

constexpr int kChecks = 16;
constexpr int kRounds = 7;

// 1. Emit to delivery.

void compareStreamWithPost() {
    runtime::MutableBroadcastStream<int> stream;
    std::binary_semaphore delivered(0);
    std::atomic<bool> subscribed = false;
    boost::asio::co_spawn(
        Executors::main(),
        [&]() -> awaitable<void> {
            auto subscription = stream.view().subscribe();
            subscribed = true;
            for (;;) {
                co_await subscription.next();
                delivered.release();
            }
        },
        boost::asio::detached);
    while (!subscribed) std::this_thread::yield();
    const auto emit = [&](int count) {
        for (int i = 0; i < count; ++i) {
            boost::asio::co_spawn(Executors::background(), stream.emit(i), boost::asio::detached);
            delivered.acquire();
        }
    };
    const auto post = [&](int count) {
        for (int i = 0; i < count; ++i) {
            boost::asio::post(Executors::background(),
                              [&] { boost::asio::post(Executors::main(), [&] { delivered.release(); }); });
            delivered.acquire();
        }
    };
    emit(1000);  // warm-up: every thread started
    post(1000);
    bench::PairedRounds paired("stream emit-to-delivery, background pool -> main thread", "bare post",
                               "replaying stream");
    paired.run(kRounds, 5000, post, emit);
    paired.print("-", "-");
    // The subscriber's last release happened before the last acquire; closing the stream then ends it.
}

// 2. Sixteen checks at once.

awaitable<CheckResult> trivialDetection(TriggeredBy triggeredBy) {
    co_return CheckResult{true, CheckType::NETWORK_NAME_IS_TUN, std::nullopt, 0, triggeredBy};
}

class TrivialCheck : public shared::detections::vpn::VpnNetworkTUNOperation {
  public:
    awaitable<CheckResult> detect(TriggeredBy triggeredBy) override { return trivialDetection(triggeredBy); }
};

void compareInvocationsWithCoSpawns() {
    std::vector<std::unique_ptr<TrivialCheck>> checks;
    for (int i = 0; i < kChecks; ++i) checks.push_back(std::make_unique<TrivialCheck>());
    std::binary_semaphore done(0);
    const auto invoke = [&](int batches) {
        for (int batch = 0; batch < batches; ++batch) {
            boost::asio::co_spawn(
                Executors::main(),
                [&]() -> awaitable<void> {
                    std::vector<awaitable<CheckResult>> invocations;
                    invocations.reserve(kChecks);
                    for (auto& check : checks) invocations.push_back(check->invoke(TriggeredBy::PERIODIC));
                    std::vector<CheckResult> results = co_await runtime::awaitAll(std::move(invocations));
                    if (results.size() != kChecks) throw std::logic_error("results lost");
                    done.release();
                },
                boost::asio::detached);
            done.acquire();
        }
    };
    std::vector<std::optional<CheckResult>> results(kChecks);
    const auto bare = [&](int batches) {
        for (int batch = 0; batch < batches; ++batch) {
            std::atomic<int> remaining = kChecks;
            for (int i = 0; i < kChecks; ++i) {
                boost::asio::co_spawn(Executors::io(), trivialDetection(TriggeredBy::PERIODIC),
                                      [&, i](std::exception_ptr, CheckResult result) {
                                          results[i] = result;
                                          if (--remaining == 0) done.release();
                                      });
            }
            done.acquire();
        }
    };
    invoke(200);  // warm-up
    bare(200);
    bench::PairedRounds paired("16 checks at once (one detect-all batch)", "bare co_spawns", "invocations");
    paired.run(kRounds, 1000, bare, invoke);
    paired.print("<= 2x", "<= 2x");
}

}  // namespace

int main() {
    compareInvocationsWithCoSpawns();
    compareStreamWithPost();
}
