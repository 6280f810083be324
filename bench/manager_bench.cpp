// Cost of the SDK manager, in one run, against a local backend that runs in a child process (so that its
// threads and CPU time are not counted as the SDK's):
//   1. idle: once `initialize` has registered the device, with the host in the background (the periodic
//      loop ticks every 5000 ms and starts no pass), the context switches of every thread of the process
//      and the CPU time they use over a fixed window; the thread count and resident memory growth;
//   2. one USER pass, from OrvoSdk::shared().check(observer) to the observer's onSuccess, with one trivial
//      check, the real store (in a temporary directory) and the real HTTP client, next to a bare libcurl
//      POST of the same body and headers to the same server (the floor). The two sides alternate over
//      rounds; each round gives the ratio of their median latencies.
// Prints figures next to their targets; it never fails on a target.

#include "kestro/contract/wire/check_request.hpp"
#include "kestro/contract/wire/json_format.hpp"
#include "kestro/core/di/service_provider.hpp"
#include "kestro/core/manager/base_orvo_sdk_manager.hpp"
#include "kestro/core/manager/orvo_sdk.hpp"
#include "kestro/support/enum.hpp"
#include "tests/core/data/temporary_directory.hpp"
#include "tests/core/di/fake_platform_objects.hpp"
#include "tests/core/usecases/fake_repositories.hpp"

#include <curl/curl.h>
#include <errno.h>
#include <httplib.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace com::kestro;
using shared::common::models::CheckResult;
using shared::common::models::CheckType;
using shared::common::models::TriggeredBy;
using Clock = std::chrono::steady_clock;

constexpr const char* kApiKey = "bench-api-key";
constexpr const char* kPackage = "dev.example.bench";
constexpr const char* kVersion = "0.1";
constexpr const char* kDeviceId = "device-bench-1";
constexpr auto kIdleWindow = std::chrono::seconds(15);
constexpr int kRounds = 7;
constexpr int kCallsPerRound = 200;
constexpr int kWarmUpCalls = 50;

// ---- the backend, in a child process --------------------------------------------------------------------

// Registers every device under one identity with a one-check recipe and answers every check with SAFE and
// a ticket naming the device the request came from. Connections are kept open as long as the clients
// want, so neither side of the comparison pays for reconnecting.
void serveBackend(int portPipe) {
    httplib::Server server;
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1'000'000);
    server.set_keep_alive_timeout(600);
    server.Post(R"(/devices/([^/]+)/([^/]+)/register)", [](const httplib::Request&, httplib::Response& out) {
        out.set_content(std::string(R"({"application_bundle": ")") + kDeviceId +
                            R"(", "checks": [{"check_type": "MOCK_LOCATION_FLAGS", )"
                            R"("os_version": {"min_version": 14, "max_version": null}}]})",
                        "application/json");
    });
    server.Post(R"(/devices/([^/]+)/([^/]+)/check)", [](const httplib::Request& in, httplib::Response& out) {
        const bool authorised = in.get_header_value("x-api-key") == kApiKey;
        out.status = authorised ? 200 : 403;
        out.set_content(std::string(R"({"action": "SAFE", "ticket": "ticket-for-)") +
                            in.get_header_value("X-DeviceId") + R"("})",
                        "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) _exit(1);
    std::thread announce([&] {
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        [[maybe_unused]] const auto written = ::write(portPipe, &port, sizeof port);
        ::close(portPipe);
    });
    server.listen_after_bind();
    announce.join();
}

/// The backend in a child process forked while this process has one thread; it ends with the object (or
/// with this process).
class BackendProcess {
  public:
    BackendProcess() {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(fds[0]);
            serveBackend(fds[1]);
            _exit(0);
        }
        ::close(fds[1]);
        int port = 0;
        const auto got = ::read(fds[0], &port, sizeof port);
        ::close(fds[0]);
        if (got != sizeof port) throw std::runtime_error("the backend did not start");
        url_ = "http://127.0.0.1:" + std::to_string(port);
    }
    ~BackendProcess() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    BackendProcess(const BackendProcess&) = delete;
    BackendProcess& operator=(const BackendProcess&) = delete;

    const std::string& url() const { return url_; }
    std::string checkUrl() const { return url_ + "/devices/" + kPackage + "/" + kVersion + "/check"; }

  private:
    pid_t pid_ = -1;
    std::string url_;
};

// ---- what /proc says about this process -----------------------------------------------------------------

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The number after "<field>:" in a /proc status text, 0 when absent.
std::int64_t statusField(const std::string& status, const std::string& field) {
    const auto at = status.find("\n" + field + ":");
    if (at == std::string::npos) return 0;
    return std::strtoll(status.c_str() + at + field.size() + 2, nullptr, 10);
}

struct ThreadSample {
    std::string name;
    std::int64_t switches = 0;  // voluntary and involuntary context switches
    std::int64_t cpuNanos = 0;  // time on a CPU
};

// Threads by id. The thread running the bench is named "(bench thread)"; a thread that kept the
// program's name, which every thread starts with, "(unnamed)".
std::map<int, ThreadSample> sampleThreads() {
    std::map<int, ThreadSample> threads;
    const int self = static_cast<int>(::gettid());
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        ThreadSample sample;
        const int tid = std::stoi(task.path().filename().string());
        sample.name = readFile(task.path() / "comm");
        if (!sample.name.empty() && sample.name.back() == '\n') sample.name.pop_back();
        if (tid == self) {
            sample.name = "(bench thread)";
        } else if (sample.name == std::string(program_invocation_short_name).substr(0, 15)) {
            sample.name = "(unnamed)";
        }
        const std::string status = "\n" + readFile(task.path() / "status");
        sample.switches = statusField(status, "voluntary_ctxt_switches") +
                          statusField(status, "nonvoluntary_ctxt_switches");
        sample.cpuNanos = std::strtoll(readFile(task.path() / "schedstat").c_str(), nullptr, 10);
        threads[tid] = sample;
    }
    return threads;
}

std::int64_t switchesOf(const std::map<int, ThreadSample>& threads) {
    std::int64_t sum = 0;
    for (const auto& [tid, thread] : threads) sum += thread.switches;
    return sum;
}

struct ProcessSample {
    std::int64_t threads;
    std::int64_t rssKiB;
    std::int64_t anonymousKiB;  // heap, stacks: the process's own memory
    std::int64_t fileKiB;       // pages of mapped files, mostly shared libraries' code, shared with others
};

ProcessSample sampleProcess() {
    const std::string status = "\n" + readFile("/proc/self/status");
    return {statusField(status, "Threads"), statusField(status, "VmRSS"), statusField(status, "RssAnon"),
            statusField(status, "RssFile")};
}

double processCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// ---- the host's side of the SDK ------------------------------------------------------------------------

/// The cheapest check there is: it passes at once.
class TrivialCheck final : public shared::common::interfaces::CheckOperation {
  public:
    CheckType type() const override { return CheckType::MOCK_LOCATION_FLAGS; }
    bool runtimeCheck() const override { return true; }
    const shared::common::models::TextMap& configurations() const override { return configurations_; }
    void setConfigurations(shared::common::models::TextMap configurations) override {
        configurations_ = std::move(configurations);
    }
    boost::asio::awaitable<CheckResult> detect(TriggeredBy triggeredBy) override {
        co_return CheckResult{true, type(), std::nullopt, 0, triggeredBy};
    }

  private:
    shared::common::models::TextMap configurations_;
};

/// Notes when the verdict arrived (on the main thread, before waking the waiting bench thread, so the
/// wake-up is not counted) and hands it over.
class TimingObserver final : public shared::core::FraudulentCheckObserver {
  public:
    void onSuccess(shared::common::models::Action, const std::string& signature) override {
        finish(signature);
    }
    void onError(shared::core::Failure failure) override {
        finish(std::string("error: ") + std::string(support::name(failure)));
    }

    /// Waits for the next verdict; its arrival time and text.
    std::pair<Clock::time_point, std::string> await() {
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [this] { return verdict_.has_value(); });
        auto result = std::pair{at_, std::move(*verdict_)};
        verdict_.reset();
        return result;
    }

  private:
    void finish(std::string verdict) {
        const auto now = Clock::now();
        std::lock_guard lock(mutex_);
        at_ = now;
        verdict_ = std::move(verdict);
        arrived_.notify_one();
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    Clock::time_point at_;
    std::optional<std::string> verdict_;
};

// ---- the floor -----------------------------------------------------------------------------------------

size_t collect(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

/// A bare easy handle posting what a pass posts: the one check's result as the body, the device header,
/// the API key and the content type. One handle, so one connection kept across calls, as the SDK keeps.
class BarePost {
  public:
    BarePost(const std::string& url, std::string body) : body_(std::move(body)) {
        headers_ = curl_slist_append(headers_, (std::string("X-DeviceId: ") + kDeviceId).c_str());
        headers_ = curl_slist_append(headers_, (std::string("x-api-key: ") + kApiKey).c_str());
        headers_ = curl_slist_append(headers_, "Content-Type: application/json");
        headers_ = curl_slist_append(headers_, "Expect:");
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.data());
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &answer_);
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    }
    ~BarePost() {
        curl_easy_cleanup(easy_);
        curl_slist_free_all(headers_);
    }
    BarePost(const BarePost&) = delete;
    BarePost& operator=(const BarePost&) = delete;

    void perform() {
        answer_.clear();
        long status = 0;
        if (curl_easy_perform(easy_) != CURLE_OK ||
            curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
            throw std::runtime_error("the bare POST failed");
        }
    }

  private:
    CURL* easy_ = curl_easy_init();
    curl_slist* headers_ = nullptr;
    std::string body_;
    std::string answer_;
};

// ---- figures -------------------------------------------------------------------------------------------

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

double micros(Clock::duration elapsed) {
    return std::chrono::duration<double, std::micro>(elapsed).count();
}

/// One side's batch of a round: latencies, wall and process CPU time over the batch, and the context
/// switches of the whole process (read outside the timed part).
struct Batch {
    std::vector<double> latencies;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    std::int64_t switches = 0;

    double median() const { return percentile(latencies, 0.5); }
    double wallPerCall() const { return wallSeconds * 1e6 / static_cast<double>(latencies.size()); }
    double cpuPerCall() const { return cpuSeconds * 1e6 / static_cast<double>(latencies.size()); }
    double switchesPerCall() const {
        return static_cast<double>(switches) / static_cast<double>(latencies.size());
    }
};

template <class Call>
Batch runBatch(int calls, Call call) {
    Batch batch;
    batch.latencies.reserve(static_cast<std::size_t>(calls));
    const std::int64_t switchesStart = switchesOf(sampleThreads());
    const auto wallStart = Clock::now();
    const double cpuStart = processCpuSeconds();
    for (int i = 0; i < calls; ++i) batch.latencies.push_back(call());
    batch.cpuSeconds = processCpuSeconds() - cpuStart;
    batch.wallSeconds = std::chrono::duration<double>(Clock::now() - wallStart).count();
    batch.switches = switchesOf(sampleThreads()) - switchesStart;
    return batch;
}

// ---- the run -------------------------------------------------------------------------------------------

// What threads of one kind did between two samples, the pool index dropped from names ("kestro-io-3" ->
// "kestro-io") as the threads of a pool are alike.
struct Group {
    int threads = 0;
    std::int64_t switches = 0;
    std::int64_t cpuNanos = 0;
    std::int64_t busiestNanos = 0;
};

std::map<std::string, Group> groupChanges(const std::map<int, ThreadSample>& before,
                                          const std::map<int, ThreadSample>& after) {
    std::map<std::string, Group> groups;
    for (const auto& [tid, end] : after) {
        const auto start = before.find(tid);
        const ThreadSample zero{};
        const ThreadSample& from = start == before.end() ? zero : start->second;
        std::string name = end.name;
        while (!name.empty() && std::isdigit(static_cast<unsigned char>(name.back()))) name.pop_back();
        if (name.ends_with("-")) name.pop_back();
        Group& group = groups[name];
        ++group.threads;
        group.switches += end.switches - from.switches;
        group.cpuNanos += end.cpuNanos - from.cpuNanos;
        group.busiestNanos = std::max(group.busiestNanos, end.cpuNanos - from.cpuNanos);
    }
    return groups;
}

void printIdle(const std::map<int, ThreadSample>& before, const std::map<int, ThreadSample>& after,
               double windowSeconds, int ticks, double processCpu) {
    const auto groups = groupChanges(before, after);
    std::int64_t switches = 0;
    for (const auto& [name, group] : groups) switches += group.switches;
    const std::int64_t benchSwitches = groups.at("(bench thread)").switches;
    const double perMinute = 60.0 / windowSeconds;
    std::printf("window %.1f s, host in the background, %d periodic tick(s) seen (foreground asked)\n",
                windowSeconds, ticks);
    std::printf("  %-16s %6s %14s %14s %20s\n", "thread", "count", "wake-ups/min", "CPU ms/hour",
                "busiest, % of a CPU");
    for (const auto& [name, group] : groups) {
        std::printf("  %-16s %6d %14.1f %14.2f %20.4f\n", name.c_str(), group.threads,
                    static_cast<double>(group.switches) * perMinute,
                    static_cast<double>(group.cpuNanos) * 1e-6 * 3600.0 / windowSeconds,
                    static_cast<double>(group.busiestNanos) * 1e-9 / windowSeconds * 100.0);
    }
    const double total = static_cast<double>(switches) * perMinute;
    const double sdk = static_cast<double>(switches - benchSwitches) * perMinute;
    std::printf(
        "  whole process: %.1f wake-ups/min; without the bench thread (which sleeps through the window\n"
        "  and reads /proc at its ends) %.1f, %.1f beyond the 12 periodic ticks (target <= 12)\n",
        total, sdk, sdk - 12.0);
    std::printf("  process CPU over the window: %.1f ms/hour\n", processCpu * 1e3 * 3600.0 / windowSeconds);
}

std::string loadAverage() {
    std::string text = readFile("/proc/loadavg");
    return text.substr(0, text.find(' ', text.find(' ', text.find(' ') + 1) + 1));
}

int run() {
    // Forked before any thread starts.
    const BackendProcess backend;
    const auto baseline = sampleProcess();

    const testing::TemporaryDirectory storeHome;
    ::setenv("XDG_DATA_HOME", storeHome.path().c_str(), 1);  // the store's file goes there
    const auto foreground = std::make_shared<testing::SwitchableForeground>();
    foreground->foreground = false;
    const auto container = std::make_shared<shared::di::ServiceProvider>();
    container->init(
        backend.url(), kApiKey, kPackage, kVersion,
        std::make_shared<testing::FakeSystemObserver>(shared::common::models::BaseLocation::empty()),
        foreground, std::make_shared<testing::SampleDeviceInfo>());

    auto manager = std::make_unique<shared::core::BaseOrvoSdkManager>();
    manager->setSharedProvider(container);
    std::promise<std::size_t> registered;
    const auto check = std::make_shared<TrivialCheck>();
    manager->initialize(shared::core::OrvoSdk::shared(), [&](auto recipe) {
        manager->operations().push_back(check);
        registered.set_value(recipe.size());
    });
    auto registration = registered.get_future();
    if (registration.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        std::fprintf(stderr, "the registration did not finish\n");
        return 1;
    }
    registration.get();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the registration's tail settle
    const auto initialized = sampleProcess();

    // 1. Idle.
    const int asked = foreground->asked.load();
    const auto threadsBefore = sampleThreads();
    const double cpuBefore = processCpuSeconds();
    const auto windowStart = Clock::now();
    std::this_thread::sleep_for(kIdleWindow);
    const double windowSeconds = std::chrono::duration<double>(Clock::now() - windowStart).count();
    const double idleCpu = processCpuSeconds() - cpuBefore;
    const auto threadsAfter = sampleThreads();
    const auto idled = sampleProcess();
    std::printf("\n== idle cost after initialize (load average %s on %u CPUs)\n", loadAverage().c_str(),
                std::thread::hardware_concurrency());
    printIdle(threadsBefore, threadsAfter, windowSeconds, foreground->asked.load() - asked, idleCpu);
    std::printf(
        "threads: %lld before the SDK, %lld after initialize (target <= 10 for the SDK: %lld added)\n",
        static_cast<long long>(baseline.threads), static_cast<long long>(initialized.threads),
        static_cast<long long>(initialized.threads - baseline.threads));
    const auto growth = [&](const ProcessSample& after) {
        char text[128];
        std::snprintf(text, sizeof text, "+%lld KiB (anonymous +%lld, mapped files +%lld)",
                      static_cast<long long>(after.rssKiB - baseline.rssKiB),
                      static_cast<long long>(after.anonymousKiB - baseline.anonymousKiB),
                      static_cast<long long>(after.fileKiB - baseline.fileKiB));
        return std::string(text);
    };
    std::printf(
        "RSS: %lld KiB before the SDK; after initialize and registration %s; after the idle window %s "
        "(target < 4096 KiB)\n",
        static_cast<long long>(baseline.rssKiB), growth(initialized).c_str(), growth(idled).c_str());

    // 2. A USER pass against the floor.
    auto observer = std::make_shared<TimingObserver>();
    std::string expected = std::string("ticket-for-") + kDeviceId;
    const auto pass = [&] {
        const auto start = Clock::now();
        shared::core::OrvoSdk::shared().check(observer);
        const auto [at, verdict] = observer->await();
        if (verdict != expected) throw std::runtime_error("the pass ended with " + verdict);
        return micros(at - start);
    };
    const CheckResult result{true, CheckType::MOCK_LOCATION_FLAGS, std::nullopt, 0, TriggeredBy::USER};
    BarePost floor(backend.checkUrl(),
                   view::JsonFormat::encode(view::tovik::CheckRequest({result.toServerCheckResult()})));
    const auto bare = [&] {
        const auto start = Clock::now();
        floor.perform();
        return micros(Clock::now() - start);
    };
    runBatch(kWarmUpCalls, bare);
    runBatch(kWarmUpCalls, pass);

    std::printf(
        "\n== USER pass (check -> onSuccess, one trivial check) vs bare libcurl POST, %d rounds of %d "
        "calls per side, sides alternating\n",
        kRounds, kCallsPerRound);
    std::printf(
        "(us per call; CPU is the whole process's; switches are context switches of the whole process)\n");
    std::printf("%5s %12s %12s %7s | %10s %10s %9s | %10s %10s %9s\n", "round", "floor med", "pass med",
                "ratio", "floor wall", "floor CPU", "switches", "pass wall", "pass CPU", "switches");
    std::vector<double> ratios, floorCpu, passCpu, floorAll, passAll;
    for (int round = 0; round < kRounds; ++round) {
        Batch floorBatch, passBatch;
        if (round % 2 == 0) {
            floorBatch = runBatch(kCallsPerRound, bare);
            passBatch = runBatch(kCallsPerRound, pass);
        } else {
            passBatch = runBatch(kCallsPerRound, pass);
            floorBatch = runBatch(kCallsPerRound, bare);
        }
        ratios.push_back(passBatch.median() / floorBatch.median());
        floorCpu.push_back(floorBatch.cpuPerCall());
        passCpu.push_back(passBatch.cpuPerCall());
        floorAll.insert(floorAll.end(), floorBatch.latencies.begin(), floorBatch.latencies.end());
        passAll.insert(passAll.end(), passBatch.latencies.begin(), passBatch.latencies.end());
        std::printf("%5d %12.1f %12.1f %6.2fx | %10.1f %10.1f %9.1f | %10.1f %10.1f %9.1f\n", round + 1,
                    floorBatch.median(), passBatch.median(), ratios.back(), floorBatch.wallPerCall(),
                    floorBatch.cpuPerCall(), floorBatch.switchesPerCall(), passBatch.wallPerCall(),
                    passBatch.cpuPerCall(), passBatch.switchesPerCall());
    }
    std::printf(
        "ratio pass / floor over rounds: median %.2fx, min %.2fx, max %.2fx (target <= 1.50x at the "
        "median)\n",
        percentile(ratios, 0.5), percentile(ratios, 0.0), percentile(ratios, 1.0));
    std::printf(
        "latency us, all rounds: floor median %.1f p90 %.1f p99 %.1f max %.1f; pass median %.1f p90 "
        "%.1f p99 %.1f max %.1f\n",
        percentile(floorAll, 0.5), percentile(floorAll, 0.9), percentile(floorAll, 0.99),
        percentile(floorAll, 1.0), percentile(passAll, 0.5), percentile(passAll, 0.9),
        percentile(passAll, 0.99), percentile(passAll, 1.0));
    std::printf("process CPU us per call (median over rounds): floor %.1f, pass %.1f\n",
                percentile(floorCpu, 0.5), percentile(passCpu, 0.5));

    // Where a pass's context switches and CPU time go, by thread, over one more batch.
    const auto before = sampleThreads();
    runBatch(kCallsPerRound, pass);
    std::printf("per pass, by thread (one more batch of %d):", kCallsPerRound);
    for (const auto& [name, group] : groupChanges(before, sampleThreads())) {
        std::printf(" %s %.1f switches %.1f us CPU;", name.c_str(),
                    static_cast<double>(group.switches) / kCallsPerRound,
                    static_cast<double>(group.cpuNanos) * 1e-3 / kCallsPerRound);
    }
    std::printf("\n");

    manager.reset();  // cancels its tasks and waits for them, off the main executor
    return 0;
}

}  // namespace

int main() {
    try {
        return run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "manager_bench: %s\n", error.what());
        return 1;
    }
}
