// The task runtime's costs, each against a bare Asio baseline measured in the same run:
//   1. emit-to-delivery latency through a replaying stream, emitted on the background pool and received
//      on the main-thread executor, against a bare post of the same value between the same two executors
//      (median and p99, microseconds);
//   2. invoking 16 trivial check operations concurrently (each detection on the I/O pool, timed, the
//      results collected in order) from the main-thread executor, against 16 bare co_spawns of the same
//      detection onto the I/O pool whose results are collected by their handlers (target: at most 2x).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <semaphore>
#include <vector>

#include "core/checks/vpn_network_tun_operation.hpp"
#include "runtime/await_all.hpp"
#include "runtime/broadcast_stream.hpp"
#include "runtime/executors.hpp"

namespace {

using namespace com::kestro;
using boost::asio::awaitable;
using runtime::Executors;
using shared::common::models::CheckResult;
using shared::common::models::CheckType;
using shared::common::models::TriggeredBy;
using SteadyClock = std::chrono::steady_clock;

constexpr int kChecks = 16;

struct Latencies {
    std::vector<double> micros;

    void add(SteadyClock::time_point sent) {
        micros.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - sent).count());
    }
    double percentile(double p) {
        if (micros.empty()) return 0;
        std::sort(micros.begin(), micros.end());
        return micros[static_cast<std::size_t>(p * static_cast<double>(micros.size() - 1))];
    }
    void report(benchmark::State& state, double& median, double& p99) {
        median = percentile(0.5);
        p99 = percentile(0.99);
        state.counters["median_us"] = median;
        state.counters["p99_us"] = p99;
    }
};

struct Summary {
    double streamMedian = 0, streamP99 = 0, postMedian = 0, postP99 = 0;
    double invokeNanos = 0, bareNanos = 0;
} summary;

// 1. Latency.

void BM_StreamEmitToDelivery(benchmark::State& state) {
    runtime::MutableBroadcastStream<SteadyClock::time_point> stream;
    Latencies latencies;
    std::binary_semaphore delivered(0);
    std::atomic<bool> subscribed = false;
    boost::asio::co_spawn(
        Executors::main(),
        [&]() -> awaitable<void> {
            auto subscription = stream.view().subscribe();
            subscribed = true;
            for (;;) {
                latencies.add(co_await subscription.next());
                delivered.release();
            }
        },
        boost::asio::detached);
    while (!subscribed) std::this_thread::yield();
    for (auto _ : state) {
        boost::asio::co_spawn(Executors::background(), stream.emit(SteadyClock::now()),
                              boost::asio::detached);
        delivered.acquire();
    }
    // The subscriber's last add happened before its release; closing the stream then ends it.
    latencies.report(state, summary.streamMedian, summary.streamP99);
}

void BM_BarePostBetweenTheSameExecutors(benchmark::State& state) {
    Latencies latencies;
    std::binary_semaphore delivered(0);
    for (auto _ : state) {
        boost::asio::post(Executors::background(), [&, sent = SteadyClock::now()] {
            boost::asio::post(Executors::main(), [&, sent] {
                latencies.add(sent);
                delivered.release();
            });
        });
        delivered.acquire();
    }
    latencies.report(state, summary.postMedian, summary.postP99);
}

// 2. Sixteen checks at once.

awaitable<CheckResult> trivialDetection(TriggeredBy triggeredBy) {
    co_return CheckResult{true, CheckType::NETWORK_NAME_IS_TUN, std::nullopt, 0, triggeredBy};
}

class TrivialCheck : public shared::detections::vpn::VpnNetworkTUNOperation {
  public:
    awaitable<CheckResult> detect(TriggeredBy triggeredBy) override { return trivialDetection(triggeredBy); }
};

void BM_InvokeSixteenChecks(benchmark::State& state) {
    std::vector<std::unique_ptr<TrivialCheck>> checks;
    for (int i = 0; i < kChecks; ++i) checks.push_back(std::make_unique<TrivialCheck>());
    std::binary_semaphore done(0);
    const auto start = SteadyClock::now();
    for (auto _ : state) {
        boost::asio::co_spawn(
            Executors::main(),
            [&]() -> awaitable<void> {
                std::vector<awaitable<CheckResult>> invocations;
                invocations.reserve(kChecks);
                for (auto& check : checks) invocations.push_back(check->invoke(TriggeredBy::PERIODIC));
                std::vector<CheckResult> results = co_await runtime::awaitAll(std::move(invocations));
                benchmark::DoNotOptimize(results.data());
                done.release();
            },
            boost::asio::detached);
        done.acquire();
    }
    summary.invokeNanos = std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count() /
                          static_cast<double>(state.iterations());
}

void BM_BareCoSpawnSixteen(benchmark::State& state) {
    std::binary_semaphore done(0);
    std::vector<std::optional<CheckResult>> results(kChecks);
    const auto start = SteadyClock::now();
    for (auto _ : state) {
        std::atomic<int> remaining = kChecks;
        for (int i = 0; i < kChecks; ++i) {
            boost::asio::co_spawn(Executors::io(), trivialDetection(TriggeredBy::PERIODIC),
                                  [&, i](std::exception_ptr, CheckResult result) {
                                      results[i] = result;
                                      if (--remaining == 0) done.release();
                                  });
        }
        done.acquire();
        benchmark::DoNotOptimize(results.data());
    }
    summary.bareNanos = std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count() /
                        static_cast<double>(state.iterations());
}

BENCHMARK(BM_StreamEmitToDelivery)->Iterations(20000)->UseRealTime();
BENCHMARK(BM_BarePostBetweenTheSameExecutors)->Iterations(20000)->UseRealTime();
BENCHMARK(BM_InvokeSixteenChecks)->Iterations(5000)->UseRealTime();
BENCHMARK(BM_BareCoSpawnSixteen)->Iterations(5000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nStream emit-to-delivery (background pool -> main thread): median %.1f us, p99 %.1f us\n",
                summary.streamMedian, summary.streamP99);
    std::printf("Bare post between the same executors:                     median %.1f us, p99 %.1f us\n",
                summary.postMedian, summary.postP99);
    if (summary.postMedian > 0) {
        std::printf("Stream / bare post: median %.2fx, p99 %.2fx\n",
                    summary.streamMedian / summary.postMedian, summary.streamP99 / summary.postP99);
    }
    std::printf("16 check invocations collected in order: %.1f us per batch\n", summary.invokeNanos / 1000);
    std::printf("16 bare co_spawns of the same detection:  %.1f us per batch\n", summary.bareNanos / 1000);
    if (summary.bareNanos > 0) {
        std::printf("Invocations / bare co_spawns: %.2fx (target at most 2x)\n",
                    summary.invokeNanos / summary.bareNanos);
    }
    return 0;
}
