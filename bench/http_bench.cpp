// Cost of a backend call through the SDK's client against bare libcurl, both
// talking to the same local server in one run:
//   1. bare libcurl, one reused easy handle, posting the check body, sequentially;
//   2. ApiService::check, sequentially;
//   3. 64 concurrent check calls against a bare curl multi handle running 64
//      transfers at once.
// Prints the median and p99 latency of each, the ratios of ours to bare curl,
// and how many TCP connections 100 sequential calls open.

#include "contract/client/antifraud_service_builder.hpp"
#include "contract/wire/check_request.hpp"
#include "contract/wire/json_format.hpp"
#include "tests/contract/client/local_server.hpp"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace com::kestro;
using backend::client::AntifraudServiceBuilder;
using backend::client::ApiService;
using Clock = std::chrono::steady_clock;

constexpr const char* kApiKey = "bench-api-key";
constexpr const char* kPackage = "dev.example.bench";
constexpr const char* kVersion = "0.1";
constexpr int kConcurrent = 64;

std::vector<view::tovik::CheckResult> checks() {
    std::vector<view::tovik::CheckResult> all;
    for (int i = 0; i < 16; ++i) {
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

// One server for the whole run; it answers every check with a verdict.
struct Backend {
    backend::client::testing::LocalServer local{kConcurrent + 8};
    std::string baseUrl;
    std::string checkUrl;

    Backend() {
        local.server().Post(
            R"(/devices/[^/]+/[^/]+/check)", [](const httplib::Request&, httplib::Response& response) {
                response.set_content(R"({"action": "SAFE", "ticket": "ticket-0123456789abcdef"})",
                                     "application/json");
            });
        local.start();
        baseUrl = local.url();
        checkUrl = baseUrl + "/devices/" + kPackage + "/" + kVersion + "/check";
    }
};

Backend& backendServer() {
    static Backend backend;
    return backend;
}

// Latency samples per benchmark, in microseconds, and calls per second.
std::map<std::string, std::vector<double>> samples;
std::map<std::string, double> throughput;

double micros(Clock::duration elapsed) {
    return std::chrono::duration<double, std::micro>(elapsed).count();
}

size_t collect(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// A bare easy handle set up as our client sets up its requests.
struct RawTransfer {
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;
    std::string body;
    std::string answer;

    RawTransfer(const std::string& url, const std::string& json) : body(json) {
        for (const auto& [name, value] : metadata())
            headers = curl_slist_append(headers, (name + ": " + value).c_str());
        headers = curl_slist_append(headers, (std::string("x-api-key: ") + kApiKey).c_str());
        headers = curl_slist_append(headers, "Content-Type: application/json");
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    }
    ~RawTransfer() {
        curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
    RawTransfer(const RawTransfer&) = delete;
    RawTransfer& operator=(const RawTransfer&) = delete;
};

std::string checkBody() {
    return view::JsonFormat::encode(view::tovik::CheckRequest(checks()));
}

std::shared_ptr<ApiService> service() {
    return AntifraudServiceBuilder(backendServer().baseUrl, kApiKey, kPackage, kVersion, nullptr, false)
        .build();
}

// One call of `api` on `io`, run to its end on this thread.
void callOnce(boost::asio::io_context& io, ApiService& api,
              const std::vector<view::tovik::CheckResult>& results, const view::TextMap& headers) {
    bool ok = false;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> { ok = (co_await api.check(results, headers)).has_value(); },
        boost::asio::detached);
    io.restart();
    io.run();
    if (!ok) throw std::runtime_error("check failed");
}

void BM_RawCurlSequential(benchmark::State& state) {
    RawTransfer transfer(backendServer().checkUrl, checkBody());
    for (int i = 0; i < 100; ++i)
        curl_easy_perform(transfer.easy);  // warm-up: connection open, caches filled
    auto& latencies = samples["raw curl, sequential"];
    for (auto _ : state) {
        transfer.answer.clear();
        const auto start = Clock::now();
        if (curl_easy_perform(transfer.easy) != CURLE_OK) throw std::runtime_error("request failed");
        latencies.push_back(micros(Clock::now() - start));
    }
}

void BM_CheckSequential(benchmark::State& state) {
    const auto api = service();
    const auto results = checks();
    const auto headers = metadata();
    boost::asio::io_context io;
    for (int i = 0; i < 100; ++i) callOnce(io, *api, results, headers);  // warm-up
    auto& latencies = samples["ApiService.check, sequential"];
    for (auto _ : state) {
        const auto start = Clock::now();
        callOnce(io, *api, results, headers);
        latencies.push_back(micros(Clock::now() - start));
    }
}

void BM_RawCurlMulti64(benchmark::State& state) {
    const std::string body = checkBody();
    std::vector<std::unique_ptr<RawTransfer>> transfers;
    for (int i = 0; i < kConcurrent; ++i) {
        transfers.push_back(std::make_unique<RawTransfer>(backendServer().checkUrl, body));
    }
    CURLM* multi = curl_multi_init();
    const auto round = [&] {
        for (auto& transfer : transfers) {
            transfer->answer.clear();
            curl_multi_add_handle(multi, transfer->easy);
        }
        int running = kConcurrent;
        while (running > 0) {
            curl_multi_perform(multi, &running);
            if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->data.result != CURLE_OK)
                throw std::runtime_error("failed");
        }
        for (auto& transfer : transfers) curl_multi_remove_handle(multi, transfer->easy);
    };
    for (int i = 0; i < 3; ++i) round();  // warm-up: 64 connections opened
    auto& latencies = samples["raw curl multi, 64 at once (round)"];
    long calls = 0;
    Clock::duration busy{};
    for (auto _ : state) {
        const auto start = Clock::now();
        round();
        const auto elapsed = Clock::now() - start;
        latencies.push_back(micros(elapsed));
        busy += elapsed;
        calls += kConcurrent;
    }
    curl_multi_cleanup(multi);
    throughput["raw"] = calls / std::chrono::duration<double>(busy).count();
    state.SetItemsProcessed(calls);
}

void BM_Check64Concurrent(benchmark::State& state) {
    const auto api = service();
    const auto results = checks();
    const auto headers = metadata();
    boost::asio::io_context io;
    const auto round = [&] {
        int succeeded = 0;
        for (int i = 0; i < kConcurrent; ++i) {
            boost::asio::co_spawn(
                io,
                [&]() -> boost::asio::awaitable<void> {
                    if ((co_await api->check(results, headers)).has_value()) ++succeeded;
                },
                boost::asio::detached);
        }
        io.restart();
        io.run();
        if (succeeded != kConcurrent) throw std::runtime_error("a check failed");
    };
    for (int i = 0; i < 3; ++i) round();  // warm-up: 64 connections opened
    auto& latencies = samples["ApiService.check, 64 at once (round)"];
    long calls = 0;
    Clock::duration busy{};
    for (auto _ : state) {
        const auto start = Clock::now();
        round();
        const auto elapsed = Clock::now() - start;
        latencies.push_back(micros(elapsed));
        busy += elapsed;
        calls += kConcurrent;
    }
    throughput["ours"] = calls / std::chrono::duration<double>(busy).count();
    state.SetItemsProcessed(calls);
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

std::size_t connectionsFor100SequentialCalls() {
    backend::client::testing::LocalServer local;
    local.server().Post(R"(/devices/[^/]+/[^/]+/check)",
                        [](const httplib::Request&, httplib::Response& response) {
                            response.set_content(R"({"action": "SAFE", "ticket": "t"})", "application/json");
                        });
    local.start();
    const auto api =
        AntifraudServiceBuilder(local.url(), kApiKey, kPackage, kVersion, nullptr, false).build();
    const auto results = checks();
    const auto headers = metadata();
    boost::asio::io_context io;
    for (int i = 0; i < 100; ++i) callOnce(io, *api, results, headers);
    return local.connections();
}

void printSummary() {
    std::printf("\n%-36s %12s %12s %10s\n", "latency (us)", "median", "p99", "samples");
    for (const auto& [name, values] : samples) {
        std::printf("%-36s %12.1f %12.1f %10zu\n", name.c_str(), percentile(values, 0.5),
                    percentile(values, 0.99), values.size());
    }
    const auto raw = samples.find("raw curl, sequential");
    const auto ours = samples.find("ApiService.check, sequential");
    if (raw != samples.end() && ours != samples.end()) {
        std::printf("\nsequential median, ours / raw: %.3fx (target <= 1.10x)\n",
                    percentile(ours->second, 0.5) / percentile(raw->second, 0.5));
        std::printf("sequential p99, ours / raw:    %.3fx\n",
                    percentile(ours->second, 0.99) / percentile(raw->second, 0.99));
    }
    if (throughput.contains("raw") && throughput.contains("ours")) {
        std::printf("64 concurrent, calls/s: raw %.0f, ours %.0f, ours / raw: %.3fx (target >= 0.90x)\n",
                    throughput["raw"], throughput["ours"], throughput["ours"] / throughput["raw"]);
    }
    std::printf("TCP connections opened by 100 sequential calls: %zu (target 1)\n",
                connectionsFor100SequentialCalls());
}

}  // namespace

BENCHMARK(BM_RawCurlSequential)->Iterations(5000);
BENCHMARK(BM_CheckSequential)->Iterations(5000);
BENCHMARK(BM_RawCurlMulti64)->Iterations(300);
BENCHMARK(BM_Check64Concurrent)->Iterations(300);

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
