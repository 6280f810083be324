// Cost of a backend call through the SDK's client against bare libcurl, both
// talking to the same local server in one run:
//   1. bare libcurl, one reused easy handle, posting the check body, sequentially;
//   2. ApiService::check, sequentially;
//   3. 64 concurrent check calls against a bare curl multi handle running 64
//      transfers at once.
// Prints the median and p99 latency of each, the ratios of ours to bare curl,
// and how many TCP connections 100 sequential calls open.

#include "bench/bench_http_server.hpp"
#include "contract/client/antifraud_service_builder.hpp"
#include "contract/wire/check_request.hpp"
#include "contract/wire/json_format.hpp"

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

// The SDK implements one check, so a real check call carries one result;
// larger batches show how the JSON body's size weighs.
std::vector<view::tovik::CheckResult> checks(std::int64_t count) {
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

// One server for the whole run; it answers every check with a verdict. It
// serves every connection from one thread, so both sides wait on the same
// thread and neither gains from where the scheduler places it.
struct Backend {
    bench::BenchHttpServer server{kVerdict};
    std::string baseUrl = server.url();
    std::string checkUrl = baseUrl + "/devices/" + kPackage + "/" + kVersion + "/check";
};

Backend& backendServer() {
    static Backend backend;
    return backend;
}

// Latency samples per benchmark, in microseconds, and calls per second.
std::map<std::string, std::vector<double>> samples;
// Calls per second of the concurrent rounds, bare and ours, by results per call.
std::map<std::int64_t, std::pair<double, double>> throughput;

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

std::string checkBody(std::int64_t count) {
    return view::JsonFormat::encode(view::tovik::CheckRequest(checks(count)));
}

std::string label(const char* what, std::int64_t results) {
    return std::string(what) + ", " + std::to_string(results) + (results == 1 ? " result" : " results");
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

void performOrThrow(CURL* easy) {
    if (curl_easy_perform(easy) != CURLE_OK) throw std::runtime_error("request failed");
}

// Each iteration makes one bare call and one call of ours, timed apart, so
// that both see the same load. Our calls come one after another from one
// long-running task, as the SDK's would. Each side keeps one connection.
void BM_SequentialCalls(benchmark::State& state) {
    RawTransfer transfer(backendServer().checkUrl, checkBody(state.range(0)));
    const auto api = service();
    const auto results = checks(state.range(0));
    const auto headers = metadata();
    boost::asio::io_context io;
    for (int i = 0; i < 100; ++i) {  // warm-up: connections open, caches filled
        performOrThrow(transfer.easy);
        callOnce(io, *api, results, headers);
    }
    auto& raw = samples[label("raw curl, sequential", state.range(0))];
    auto& ours = samples[label("ApiService.check, sequential", state.range(0))];
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
            for (auto _ : state) {
                transfer.answer.clear();
                auto start = Clock::now();
                performOrThrow(transfer.easy);
                raw.push_back(micros(Clock::now() - start));
                start = Clock::now();
                const auto answer = co_await api->check(results, headers);
                ours.push_back(micros(Clock::now() - start));
                if (!answer) throw std::runtime_error("check failed");
            }
        },
        [](std::exception_ptr error) {
            if (error) std::rethrow_exception(error);
        });
    io.restart();
    io.run();
}

// Each iteration runs one round of 64 bare transfers on a curl multi handle,
// then one round of 64 concurrent calls of ours; throughput is calls per
// second of round time.
void BM_Concurrent64(benchmark::State& state) {
    const std::string body = checkBody(state.range(0));
    std::vector<std::unique_ptr<RawTransfer>> transfers;
    for (int i = 0; i < kConcurrent; ++i) {
        transfers.push_back(std::make_unique<RawTransfer>(backendServer().checkUrl, body));
    }
    CURLM* multi = curl_multi_init();
    const auto rawRound = [&] {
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
            if (message->msg == CURLMSG_DONE && message->data.result != CURLE_OK) {
                throw std::runtime_error("request failed");
            }
        }
        for (auto& transfer : transfers) curl_multi_remove_handle(multi, transfer->easy);
    };
    const auto api = service();
    const auto results = checks(state.range(0));
    const auto headers = metadata();
    boost::asio::io_context io;
    const auto ourRound = [&] {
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
    for (int i = 0; i < 3; ++i) {  // warm-up: 64 connections opened on each side
        rawRound();
        ourRound();
    }
    auto& raw = samples[label("raw curl multi, 64 at once (round)", state.range(0))];
    auto& ours = samples[label("ApiService.check, 64 at once (round)", state.range(0))];
    Clock::duration rawBusy{}, ourBusy{};
    for (auto _ : state) {
        auto start = Clock::now();
        rawRound();
        const auto rawElapsed = Clock::now() - start;
        start = Clock::now();
        ourRound();
        const auto ourElapsed = Clock::now() - start;
        raw.push_back(micros(rawElapsed));
        ours.push_back(micros(ourElapsed));
        rawBusy += rawElapsed;
        ourBusy += ourElapsed;
    }
    curl_multi_cleanup(multi);
    const double calls = static_cast<double>(state.iterations()) * kConcurrent;
    throughput[state.range(0)] = {calls / std::chrono::duration<double>(rawBusy).count(),
                                  calls / std::chrono::duration<double>(ourBusy).count()};
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

std::size_t connectionsFor100SequentialCalls() {
    bench::BenchHttpServer server(kVerdict);
    const auto api =
        AntifraudServiceBuilder(server.url(), kApiKey, kPackage, kVersion, nullptr, false).build();
    const auto results = checks(1);
    const auto headers = metadata();
    boost::asio::io_context io;
    for (int i = 0; i < 100; ++i) callOnce(io, *api, results, headers);
    return server.connections();
}

void printSummary() {
    std::printf("\n%-36s %12s %12s %10s\n", "latency (us)", "median", "p99", "samples");
    for (const auto& [name, values] : samples) {
        std::printf("%-36s %12.1f %12.1f %10zu\n", name.c_str(), percentile(values, 0.5),
                    percentile(values, 0.99), values.size());
    }
    std::printf("\n");
    for (const std::int64_t results : {1, 16}) {
        const auto raw = samples.find(label("raw curl, sequential", results));
        const auto ours = samples.find(label("ApiService.check, sequential", results));
        if (raw == samples.end() || ours == samples.end()) continue;
        std::printf("sequential, %2lld result(s): median ours / raw %.3fx (target <= 1.10x), p99 %.3fx\n",
                    static_cast<long long>(results),
                    percentile(ours->second, 0.5) / percentile(raw->second, 0.5),
                    percentile(ours->second, 0.99) / percentile(raw->second, 0.99));
    }
    for (const auto& [results, rates] : throughput) {
        std::printf(
            "64 concurrent, %2lld result(s): calls/s raw %.0f, ours %.0f, ours / raw %.3fx (target >= "
            "0.90x)\n",
            static_cast<long long>(results), rates.first, rates.second, rates.second / rates.first);
    }
    std::printf("TCP connections opened by 100 sequential calls: %zu (target 1)\n",
                connectionsFor100SequentialCalls());
}

}  // namespace

BENCHMARK(BM_SequentialCalls)->Arg(1)->Arg(16)->Iterations(5000);
BENCHMARK(BM_Concurrent64)->Arg(1)->Arg(16)->Iterations(300);

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
