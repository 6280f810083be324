// Cost of a backend call through the SDK's client, built without the request
// log, against bare libcurl, both talking to the same local server in one run:
// a micro-benchmark of the engine (host_path_bench measures the calls as the
// SDK makes them, request log on). Each comparison runs both
// sides alternately over several rounds and prints wall and CPU time per call
// with the median and spread of the ratio (see bench/paired_rounds.hpp); the
// server's CPU time counts on neither side.
//   1. one call at a time: bare libcurl with one reused easy handle, against
//      ApiService::check from one task on the I/O pool, as the SDK calls;
//   2. 64 calls at once, a synthetic throughput figure (the SDK makes one call
//      per pass): a bare curl multi handle running 64 transfers on the bench
//      thread, against 64 tasks each awaiting one call on an io_context that
//      the bench thread runs, so that both sides drive their transfers on one
//      thread.
// Each of these is followed by a floor: the same calls through ApiService
// over an engine that answers at once, which costs what the SDK does around
// the network (the JSON both ways, the tasks, the pool's hand-offs). Even an
// engine as cheap as bare libcurl cannot bring the CPU ratio below 1 plus
// the floor's ratio, which the line "bound" prints.
// Each with one check result (the SDK implements one check) and with 16.
// Last, how many TCP connections 100 sequential calls open.

#include "bench/bare_post.hpp"
#include "bench/bench_http_server.hpp"
#include "bench/paired_rounds.hpp"
#include "kestro/contract/client/antifraud_service.hpp"
#include "kestro/contract/client/antifraud_service_builder.hpp"
#include "kestro/contract/client/http_api_service.hpp"
#include "kestro/contract/wire/check_request.hpp"
#include "kestro/contract/wire/json_format.hpp"
#include "kestro/runtime/executors.hpp"

#include <curl/curl.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstdio>
#include <functional>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace com::kestro;
using backend::client::AntifraudServiceBuilder;
using backend::client::ApiService;
using runtime::Executors;

constexpr const char* kApiKey = "bench-api-key";
constexpr const char* kPackage = "dev.example.bench";
constexpr const char* kVersion = "0.1";
constexpr int kConcurrent = 64;
constexpr int kRounds = 7;

std::vector<view::tovik::CheckResult> checks(int count) {
    std::vector<view::tovik::CheckResult> all;
    for (int i = 0; i < count; ++i) {
        all.emplace_back(
            "MOCK_LOCATION_FLAGS", i % 3 == 0 ? "NOT_OK" : "OK", 100 + i, "PERIODIC",
            i % 3 == 0 ? std::optional<std::string>("the last fix was simulated by software") : std::nullopt);
    }
    return all;
}

view::TextMap metadata() {
    return view::TextMap{
        {"X-DeviceLastLocation", "52.52,13.405"}, {"X-DeviceId", "device-0001"}, {"X-UserId", "user-42"}};
}

constexpr const char* kVerdict = R"({"action": "SAFE", "ticket": "ticket-0123456789abcdef"})";

// The header lines our client sends with each request, for the bare transfers.
std::vector<std::string> rawHeaderLines() {
    std::vector<std::string> lines;
    for (const auto& [name, value] : metadata()) lines.push_back(name + ": " + value);
    lines.push_back(std::string("x-api-key: ") + kApiKey);
    return lines;
}

struct Call {
    std::shared_ptr<ApiService> api;
    std::vector<view::tovik::CheckResult> results;
    view::TextMap headers = metadata();

    boost::asio::awaitable<bool> once() { co_return (co_await api->check(results, headers)).has_value(); }
};

// `count` calls one after another from one task on `executor`; returns when done.
template <class Executor>
void sequentialOn(const Executor& executor, Call& call, int count) {
    std::latch done(1);
    std::atomic<int> failed = 0;
    boost::asio::co_spawn(
        executor,
        [&]() -> boost::asio::awaitable<void> {
            for (int i = 0; i < count; ++i)
                if (!co_await call.once()) ++failed;
            done.count_down();
        },
        boost::asio::detached);
    done.wait();
    if (failed > 0) throw std::runtime_error("a check failed");
}

// 64 tasks at once on `io`, each awaiting one call, `batches` times over; the calling thread runs `io`
// until each batch is answered.
void concurrentOn(boost::asio::io_context& io, Call& call, int batches) {
    for (int batch = 0; batch < batches; ++batch) {
        int failed = 0;
        for (int i = 0; i < kConcurrent; ++i) {
            boost::asio::co_spawn(
                io, [&]() -> boost::asio::awaitable<void> { failed += co_await call.once() ? 0 : 1; },
                boost::asio::detached);
        }
        io.restart();
        io.run();
        if (failed > 0) throw std::runtime_error("a check failed");
    }
}

std::shared_ptr<ApiService> service(const std::string& baseUrl) {
    return AntifraudServiceBuilder(baseUrl, kApiKey, kPackage, kVersion, nullptr, false).build();
}

// Answers every request at once with the verdict, without a network.
class ImmediateEngine final : public backend::client::HttpEngine {
  public:
    boost::asio::awaitable<backend::client::HttpResponse> send(backend::client::HttpRequest) override {
        co_return backend::client::HttpResponse{200, {{"Content-Type", "application/json"}}, kVerdict};
    }
};

std::shared_ptr<ApiService> serviceWithoutNetwork(const std::string& baseUrl) {
    return std::make_shared<backend::client::AntifraudService>(
        std::make_shared<backend::client::HttpApiService>(baseUrl, kApiKey, kPackage, kVersion, nullptr,
                                                          false, std::make_shared<ImmediateEngine>()));
}

// The floor of `side` (run by `measured`) and the bound it sets on its CPU ratio.
template <class Baseline, class Ours>
void printFloor(const std::string& title, const std::string& baseline, int operations, Baseline&& raw,
                Ours&& withoutNetwork, const bench::PairedRounds& measured, bool perSecond,
                const std::function<double()>& serverCpu) {
    bench::PairedRounds floor("floor: " + title + ", no network", baseline, "ApiService, no network",
                              serverCpu);
    floor.run(kRounds, operations, raw, withoutNetwork);
    floor.print("-", "-", perSecond);
    std::printf(
        "  bound: cpu ratio >= 1 + %.2f = %.2fx with an engine as cheap as bare libcurl; measured %.2fx\n",
        floor.medianCpuRatio(), 1 + floor.medianCpuRatio(), measured.medianCpuRatio());
}

void compare(bench::BenchHttpServer& server, int results, std::string_view only) {
    const std::string suffix = ", " + std::to_string(results) + (results == 1 ? " result" : " results");
    const std::string url = server.url() + "/devices/" + kPackage + "/" + kVersion + "/check";
    const std::string body = view::JsonFormat::encode(view::tovik::CheckRequest(checks(results)));
    const std::function<double()> serverCpu = [&server] { return server.cpuNanos(); };
    Call call{service(server.url()), checks(results)};
    Call offline{serviceWithoutNetwork(server.url()), checks(results)};

    bench::BarePost raw(url, body, rawHeaderLines());
    const auto rawSequential = [&raw](int count) {
        for (int i = 0; i < count; ++i) raw.perform();
    };
    // Warm-up: connections open, caches filled, the pool's threads started.
    rawSequential(200);
    sequentialOn(Executors::io(), call, 200);

    if (only != "concurrent") {
        bench::PairedRounds sdkPath("sequential calls, I/O pool" + suffix, "raw curl easy",
                                    "ApiService.check", serverCpu);
        sdkPath.run(kRounds, 2000, rawSequential,
                    [&](int count) { sequentialOn(Executors::io(), call, count); });
        sdkPath.print("median <= 1.10x", "<= 1.15x");
        printFloor(
            "sequential calls, I/O pool" + suffix, "raw curl easy", 2000, rawSequential,
            [&](int count) { sequentialOn(Executors::io(), offline, count); }, sdkPath, false, serverCpu);
    }
    if (only == "sequential") return;

    const std::string title = "64 calls at once, synthetic throughput, both sides on one thread" + suffix;
    bench::BareMulti multi(kConcurrent, url, body, rawHeaderLines());
    boost::asio::io_context io(1);  // run by this thread alone
    for (int i = 0; i < 3; ++i) {   // 64 connections opened on each side
        multi.round();
        concurrentOn(io, call, 1);
    }
    bench::PairedRounds concurrent(title, "raw curl multi", "ApiService.check", serverCpu);
    // One operation is one call: a batch of 64 counts 64.
    concurrent.run(
        kRounds, 40 * kConcurrent,
        [&](int calls) {
            for (int i = 0; i < calls / kConcurrent; ++i) multi.round();
        },
        [&](int calls) { concurrentOn(io, call, calls / kConcurrent); });
    concurrent.print("-", "-", true);  // a synthetic figure: no target
    printFloor(
        title, "raw curl multi", 40 * kConcurrent,
        [&](int calls) {
            for (int i = 0; i < calls / kConcurrent; ++i) multi.round();
        },
        [&](int calls) { concurrentOn(io, offline, calls / kConcurrent); }, concurrent, true, serverCpu);
    std::printf("\n");
}

std::size_t connectionsFor100SequentialCalls() {
    bench::BenchHttpServer server(kVerdict);
    Call call{service(server.url()), checks(1)};
    sequentialOn(Executors::io(), call, 100);
    return server.connections();
}

}  // namespace

int main(int argc, char** argv) {
    // "sequential" or "concurrent" runs that part alone, e.g. under a profiler.
    const std::string_view only = argc > 1 ? argv[1] : "";
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // One server for the whole run; it serves every connection from one
    // thread, so both sides wait on the same thread.
    bench::BenchHttpServer server(kVerdict);
    for (const int results : {1, 16}) compare(server, results, only);
    std::printf("TCP connections opened by 100 sequential calls: %zu (target 1)\n",
                connectionsFor100SequentialCalls());
    return 0;
}
