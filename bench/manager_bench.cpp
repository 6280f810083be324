// Cost of the SDK manager and of the host layer over it, in one run of four sections, against the
// bundled backend (examples/backend) in a child process (so that its threads and CPU time are not
// counted as the SDK's):
//   1. idle: once `initialize` has registered the device, with the host in the background (the periodic
//      loop ticks every 5000 ms and starts no pass), the context switches of every thread of the process
//      and the CPU time they use over a fixed window; the thread count and resident memory growth;
//   2. one USER pass, from OrvoSdk::shared().check(observer) to the observer's onSuccess, with one trivial
//      check, the real store (in a temporary directory) and the real HTTP client, next to a bare libcurl
//      POST of the same body and headers to the same server (the floor). The two sides alternate over
//      rounds; each round gives the ratio of their median latencies. Beside it, the thread hops that a
//      pass makes by the SDK's threading rules, alone, with no work: what no pass can go under;
//   3. the host's initialize (Tolvane::OrvoSDK) on the calling thread until it returns, at a first start
//      and at a later one (data and configuration directories left by an earlier start), each in fresh
//      processes; and its steps one by one: the core container, the host's platform objects, each of the
//      fourteen device-information collectors, the container's init, each of the four stream collectors
//      that the manager's initialize launches, the manager's initialize and the logging switch;
//   4. a host check, from OrvoSDK::check to its completion, against the same bare libcurl POST, in a
//      process of its own (the host's manager follows the process-wide request object, as the bench's
//      manager of section 2 does), as a host runs it: logging on, the host's lines on standard output,
//      which goes to /dev/null there.
// Beside section 4, the same host check with the logging's sinks one by one and with the logging off, so
// that what the logging costs shows. `manager_bench check` runs section 4 alone.
// Prints figures next to their targets; it never fails on a target.

#include "bench/bare_post.hpp"
#include "bench/child_figures.hpp"
#include "bench/scratch_store.hpp"
#include "examples/backend/local_backend.hpp"
#include "kestro/contract/wire/check_request.hpp"
#include "kestro/contract/wire/json_format.hpp"
#include "kestro/core/di/service_provider.hpp"
#include "kestro/core/logging/ios_orvo_antilog.hpp"
#include "kestro/core/manager/base_orvo_sdk_manager.hpp"
#include "kestro/core/manager/orvo_sdk.hpp"
#include "kestro/host/app_info.hpp"
#include "kestro/host/app_state_manager.hpp"
#include "kestro/host/device_info.hpp"
#include "kestro/host/device_info_manager.hpp"
#include "kestro/host/orvo_sdk.hpp"
#include "kestro/host/system_manager.hpp"
#include "kestro/platform/logging/console_sink.hpp"
#include "kestro/platform/logging/facade.hpp"
#include "kestro/runtime/broadcast_stream.hpp"
#include "kestro/runtime/executors.hpp"
#include "kestro/runtime/task_scope.hpp"
#include "kestro/support/enum.hpp"
#include "tests/core/data/temporary_directory.hpp"
#include "tests/core/di/fake_platform_objects.hpp"
#include "tests/core/usecases/fake_repositories.hpp"

#include <curl/curl.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <boost/asio/post.hpp>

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
constexpr const char* kHostPackage = "dev.kestro.antifraud.sdk.iOSApp";  // the host layer's fixed one
constexpr const char* kDeviceId = "device-bench-1";
constexpr auto kIdleWindow = std::chrono::seconds(15);
constexpr int kRounds = 7;
constexpr int kCallsPerRound = 200;
constexpr int kWarmUpCalls = 50;
constexpr int kStartProcesses = 11;

// ---- the backend, in a child process --------------------------------------------------------------------

// The bundled backend with the bench's API key, until killed; announces its port on `portPipe`.
[[noreturn]] void serveBackend(int portPipe) {
    testing::LocalBackend::Options options;
    options.apiKey = kApiKey;
    const testing::LocalBackend backend(std::move(options));
    const int port = backend.port();
    [[maybe_unused]] const auto written = ::write(portPipe, &port, sizeof port);
    ::close(portPipe);
    for (;;) ::pause();
}

std::string checkUrl(const std::string& baseUrl, const std::string& package) {
    return baseUrl + "/devices/" + package + "/" + kVersion + "/check";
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
/// wake-up is not counted) and hands it over; also the host's completion (see hostCompletion).
class TimingObserver final : public shared::core::FraudulentCheckObserver {
  public:
    void onSuccess(shared::common::models::Action, const std::string& signature) override {
        deliver(signature);
    }
    void onError(shared::core::Failure failure) override {
        deliver(std::string("error: ") + std::string(support::name(failure)));
    }

    void deliver(std::string verdict) {
        const auto now = Clock::now();
        std::lock_guard lock(mutex_);
        at_ = now;
        verdict_ = std::move(verdict);
        arrived_.notify_one();
    }

    /// Waits for the next verdict, 10 s at most; its arrival time and text.
    std::pair<Clock::time_point, std::string> await() {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, std::chrono::seconds(10), [this] { return verdict_.has_value(); }))
            throw std::runtime_error("no verdict within 10 s");
        auto result = std::pair{at_, std::move(*verdict_)};
        verdict_.reset();
        return result;
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    Clock::time_point at_;
    std::optional<std::string> verdict_;
};

// ---- the floor -----------------------------------------------------------------------------------------

using bench::BarePost;

/// A bare POST of what a pass posts: the one trivial check's result, the device header and the API key.
BarePost floorPost(const std::string& url) {
    const CheckResult result{true, CheckType::MOCK_LOCATION_FLAGS, std::nullopt, 0, TriggeredBy::USER};
    return BarePost(url, view::JsonFormat::encode(view::tovik::CheckRequest({result.toServerCheckResult()})),
                    {std::string("X-DeviceId: ") + kDeviceId, std::string("x-api-key: ") + kApiKey});
}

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

/// Runs `pass` against the bare POST `floor` over kRounds alternating rounds after a warm-up of each, and
/// prints a row per round, the ratio of the medians with its spread, latency percentiles, CPU per call
/// and where a pass's context switches and CPU time go, by thread.
template <class Pass>
void compareWithFloor(const char* title, BarePost& floor, Pass& pass) {
    FILE* const out = bench::figureOutput();
    const auto bare = [&] {
        const auto start = Clock::now();
        floor.perform();
        return micros(Clock::now() - start);
    };
    runBatch(kWarmUpCalls, bare);
    runBatch(kWarmUpCalls, pass);

    std::fprintf(out, "\n== %s vs bare libcurl POST, %d rounds of %d calls per side, sides alternating\n",
                 title, kRounds, kCallsPerRound);
    std::fprintf(
        out,
        "(us per call; CPU is the whole process's; switches are context switches of the whole process)\n");
    std::fprintf(out, "%5s %12s %12s %7s | %10s %10s %9s | %10s %10s %9s\n", "round", "floor med", "pass med",
                 "ratio", "floor wall", "floor CPU", "switches", "pass wall", "pass CPU", "switches");
    std::vector<double> ratios, cpuRatios, floorCpu, passCpu, floorAll, passAll;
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
        cpuRatios.push_back(passBatch.cpuPerCall() / floorBatch.cpuPerCall());
        floorCpu.push_back(floorBatch.cpuPerCall());
        passCpu.push_back(passBatch.cpuPerCall());
        floorAll.insert(floorAll.end(), floorBatch.latencies.begin(), floorBatch.latencies.end());
        passAll.insert(passAll.end(), passBatch.latencies.begin(), passBatch.latencies.end());
        std::fprintf(out, "%5d %12.1f %12.1f %6.2fx | %10.1f %10.1f %9.1f | %10.1f %10.1f %9.1f\n", round + 1,
                     floorBatch.median(), passBatch.median(), ratios.back(), floorBatch.wallPerCall(),
                     floorBatch.cpuPerCall(), floorBatch.switchesPerCall(), passBatch.wallPerCall(),
                     passBatch.cpuPerCall(), passBatch.switchesPerCall());
    }
    std::fprintf(
        out, "ratio pass / floor over rounds: median %.2fx [%.2f..%.2f] (target <= 1.50x at the median)\n",
        percentile(ratios, 0.5), percentile(ratios, 0.0), percentile(ratios, 1.0));
    std::fprintf(out,
                 "latency us, all rounds: floor median %.1f p90 %.1f p99 %.1f max %.1f; pass median %.1f p90 "
                 "%.1f p99 %.1f max %.1f\n",
                 percentile(floorAll, 0.5), percentile(floorAll, 0.9), percentile(floorAll, 0.99),
                 percentile(floorAll, 1.0), percentile(passAll, 0.5), percentile(passAll, 0.9),
                 percentile(passAll, 0.99), percentile(passAll, 1.0));
    std::fprintf(
        out,
        "process CPU us per call, median [low..high] over rounds: floor %.1f [%.1f..%.1f], pass %.1f "
        "[%.1f..%.1f], ratio %.2fx [%.2f..%.2f]\n",
        percentile(floorCpu, 0.5), percentile(floorCpu, 0.0), percentile(floorCpu, 1.0),
        percentile(passCpu, 0.5), percentile(passCpu, 0.0), percentile(passCpu, 1.0),
        percentile(cpuRatios, 0.5), percentile(cpuRatios, 0.0), percentile(cpuRatios, 1.0));

    // Where a pass's context switches and CPU time go, by thread, over one more batch.
    const auto before = sampleThreads();
    runBatch(kCallsPerRound, pass);
    std::fprintf(out, "per pass, by thread (one more batch of %d):", kCallsPerRound);
    for (const auto& [name, group] : groupChanges(before, sampleThreads())) {
        std::fprintf(out, " %s %.1f switches %.1f us CPU;", name.c_str(),
                     static_cast<double>(group.switches) / kCallsPerRound,
                     static_cast<double>(group.cpuNanos) * 1e-3 / kCallsPerRound);
    }
    std::fprintf(out, "\n");
    std::fflush(out);
}

/// The thread hops that a pass makes by the SDK's threading rules, alone, with no work between them:
/// the request object emits on the background pool, the manager collects on the main thread, the
/// detection runs on the I/O pool and reports back to the main thread, the submission runs on the I/O
/// pool and reports back to the main thread, which hands the verdict to the waiting caller (the HTTP
/// engine's own thread, one more hop, is left out). A pass costs at least the floor plus these.
void printHopChain() {
    using runtime::Executors;
    TimingObserver arrival;
    const auto chain = [&] {
        const auto start = Clock::now();
        boost::asio::post(Executors::background(), [&] {
            boost::asio::post(Executors::main(), [&] {
                boost::asio::post(Executors::io(), [&] {
                    boost::asio::post(Executors::main(), [&] {
                        boost::asio::post(Executors::io(), [&] {
                            boost::asio::post(Executors::main(), [&] { arrival.deliver("hops"); });
                        });
                    });
                });
            });
        });
        return micros(arrival.await().first - start);
    };
    runBatch(kWarmUpCalls, chain);
    std::vector<double> medians, cpu, switches;
    for (int round = 0; round < kRounds; ++round) {
        const Batch batch = runBatch(kCallsPerRound, chain);
        medians.push_back(batch.median());
        cpu.push_back(batch.cpuPerCall());
        switches.push_back(batch.switchesPerCall());
    }
    std::printf(
        "thread hops of a pass alone (caller -> bg -> main -> io -> main -> io -> main -> caller, no work), "
        "%d rounds of %d: latency median %.1f us [%.1f..%.1f], process CPU %.1f us [%.1f..%.1f], "
        "%.1f switches [%.1f..%.1f] per chain\n",
        kRounds, kCallsPerRound, percentile(medians, 0.5), percentile(medians, 0.0), percentile(medians, 1.0),
        percentile(cpu, 0.5), percentile(cpu, 0.0), percentile(cpu, 1.0), percentile(switches, 0.5),
        percentile(switches, 0.0), percentile(switches, 1.0));
}

std::string loadAverage() {
    std::string text = readFile("/proc/loadavg");
    return text.substr(0, text.find(' ', text.find(' ', text.find(' ') + 1) + 1));
}

// Section 4 in a process of its own.
void runHostCheck(const std::string& url) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    if (std::system((self + " --host " + url + " check").c_str()) != 0)
        throw std::runtime_error("the host check failed");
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
    const auto pass = [&] {
        const auto start = Clock::now();
        shared::core::OrvoSdk::shared().check(observer);
        const auto [at, verdict] = observer->await();
        if (verdict.starts_with("error")) throw std::runtime_error("the pass ended with " + verdict);
        return micros(at - start);
    };
    BarePost floor = floorPost(checkUrl(backend.url(), kPackage));
    compareWithFloor("USER pass (check -> onSuccess, one trivial check)", floor, pass);
    printHopChain();

    manager.reset();  // cancels its tasks and waits for them, off the main executor

    // 3. The host's initialize, in fresh processes; 4. a host check, in a process of its own.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string host = self + " --host " + backend.url() + " ";
    const bench::ScratchDirectory later;  // the directories of an earlier start
    bench::runChildren(host + "initialize " + later.path().string(), 1);
    auto first = bench::runChildren(host + "initialize fresh", kStartProcesses);
    auto again = bench::runChildren(host + "initialize " + later.path().string(), kStartProcesses);
    auto split = bench::runChildren(host + "split fresh", kStartProcesses);
    auto splitAgain = bench::runChildren(host + "split " + later.path().string(), kStartProcesses);
    std::printf(
        "\n== host initialize on the calling thread until it returns (%d fresh processes per row, median "
        "[low..high])\n",
        kStartProcesses);
    bench::printFigure(first, "initialize_ms", "first start (ms)", "< 2 ms");
    bench::printFigure(first, "initialize_cpu_ms", "  CPU time of the process meanwhile (ms)", "-");
    bench::printFigure(again, "initialize_ms", "later start (ms)", "< 2 ms");
    bench::printFigure(again, "initialize_cpu_ms", "  CPU time of the process meanwhile (ms)", "-");
    std::printf("its steps, made one by one in the same order, at a first start (ms):\n");
    bench::printGroup(split, "step:", 0, false);
    bench::printFigure(split, "sum_ms", "  sum of the steps (ms)", "-");
    std::printf("the same at a later start (ms):\n");
    bench::printGroup(splitAgain, "step:", 0, false);
    bench::printFigure(splitAgain, "sum_ms", "  sum of the steps (ms)", "-");
    std::fflush(stdout);
    runHostCheck(backend.url());
    return 0;
}

// ---- the host layer, in processes of their own -------------------------------------------------------

// Points the host's data and configuration directories (device store, user defaults) at `directory`.
void useStateDirectory(const std::filesystem::path& directory) {
    ::setenv("XDG_DATA_HOME", (directory / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (directory / "config").c_str(), 1);
}

// The host's initialize, timed whole, or step by step: the steps of OrvoSDK::initialize, of the host's
// service provider and of the device-information manager, made by hand in the same order (the steps'
// own first-use costs included, since each process does them once).
void hostInitialize(const std::string& url, bool split) {
    bench::silenceStandardOutput();
    if (!split) {
        const double cpuStarted = bench::processCpuNanos();
        const double started = bench::monotonicNanos();
        Tolvane::OrvoSDK::sharedOrvoSDK().initialize(url, kApiKey);
        bench::figure("initialize_ms", (bench::monotonicNanos() - started) / 1e6);
        bench::figure("initialize_cpu_ms", (bench::processCpuNanos() - cpuStarted) / 1e6);
        return;
    }
    double total = 0;
    int steps = 0;
    const auto step = [&](const std::string& name, const auto& work) {
        const double started = bench::monotonicNanos();
        work();
        const double milliseconds = (bench::monotonicNanos() - started) / 1e6;
        total += milliseconds;
        char number[16];  // numbered, so that the steps print in their order
        std::snprintf(number, sizeof number, "%02d ", ++steps);
        bench::figure("step:" + std::string(number) + name, milliseconds);
    };
    std::shared_ptr<shared::core::BaseOrvoSdkManager> manager;
    std::shared_ptr<shared::di::ServiceProvider> container;
    std::shared_ptr<Tolvane::SystemManager> systemManager;
    std::shared_ptr<Tolvane::AppStateManager> appStateManager;
    step("manager construction", [&] { manager = std::make_shared<shared::core::BaseOrvoSdkManager>(); });
    step("core container construction (SQLite driver, connectivity monitor, log sink)",
         [&] { container = std::make_shared<shared::di::ServiceProvider>(); });
    step("system manager (location service started)",
         [&] { systemManager = std::make_shared<Tolvane::SystemManager>(); });
    step("app-state manager", [&] { appStateManager = std::make_shared<Tolvane::AppStateManager>(); });
    step("device info: application (install tracking)", [] {
        auto& appInfo = Tolvane::AppInfo::shared();
        appInfo.appBundleIdentifier();
        appInfo.appShortVersion();
        appInfo.firstInstallTime();
        appInfo.lastUpdateTime();
    });
    step("device info: its own system manager", [] { const Tolvane::SystemManager another; });
    const Tolvane::DeviceInfo collectors;
    step("collector getConnectionType", [&] { collectors.getConnectionType(); });
    step("collector location", [&] { systemManager->getLocation(); });
    step("collector getOperatingSystem", [&] { collectors.getOperatingSystem(); });
    step("collector getBatteryLevel", [&] { collectors.getBatteryLevel(); });
    step("collector getCameraCount", [&] { collectors.getCameraCount(); });
    step("collector getMdmId", [&] { collectors.getMdmId(); });
    step("collector getTotalRam", [&] { collectors.getTotalRam(); });
    step("collector getBuildId", [&] { collectors.getBuildId(); });
    step("collector getCpuCores", [&] { collectors.getCpuCores(); });
    step("collector getCpuType", [&] { collectors.getCpuType(); });
    step("collector getCountry", [&] { collectors.getCountry(); });
    step("collector getLanguage", [&] { collectors.getLanguage(); });
    step("collector getLocale", [&] { collectors.getLocale(); });
    step("collector getModel", [&] { collectors.getModel(); });
    // The container needs a device-information provider; this second collection is not counted.
    const auto deviceInfoManager = std::make_shared<Tolvane::DeviceInfoManager>();
    step("container init", [&] {
        container->init(url, kApiKey, kHostPackage, kVersion, systemManager, appStateManager,
                        deviceInfoManager);
    });
    manager->setSharedProvider(container);
    // The four stream collectors that the manager's initialize launches, each launched alone here on a
    // scope of the same executor; the manager's own initialize (which launches its four) comes after.
    auto& sdk = shared::core::OrvoSdk::shared();
    runtime::TaskScope scope(runtime::Executors::main());
    step("stream collector: logging switch",
         [&] { scope.launch(runtime::collect(sdk.loggingStream(), [](bool) {})); });
    step("stream collector: subscription",
         [&] { scope.launch(runtime::collect(sdk.subscribeStream(), [](const auto&) {})); });
    step("stream collector: check request",
         [&] { scope.launch(runtime::collect(sdk.checkStream(), [](const auto&) {})); });
    step("stream collector: user identifier",
         [&] { scope.launch(runtime::collect(sdk.userIdStream(), [](const std::string&) {})); });
    step("manager initialize (four collectors, registration task, periodic loop)",
         [&] { manager->initialize(sdk, [](auto) {}); });
    step("logging switch on", [&] { sdk.logging(true); });
    bench::figure("sum_ms", total);
}

// What the SDK's logging adds to a host check: the same check against the same floor with both of the
// logging's sinks installed (as `initialize` leaves them), with the console sink alone, with the remote
// syslog sink alone, and with the logging switched off through the SDK, each in rounds of its own that
// alternate with the floor.
template <class Pass>
void loggingBreakdown(BarePost& floor, Pass& pass) {
    auto& facade = platform::logging::Facade::shared();
    const auto console = std::make_shared<platform::logging::ConsoleSink>(stdout);
    const auto syslog = std::make_shared<shared::common::util::IosOrvoAntilog>();
    const auto measure = [&](const std::string& title) {
        bench::PairedRounds rounds("host check, " + title, "bare libcurl POST", "host check");
        rounds.run(
            kRounds, kCallsPerRound,
            [&](int calls) {
                for (int i = 0; i < calls; ++i) floor.perform();
            },
            [&](int calls) {
                for (int i = 0; i < calls; ++i) pass();
            });
        rounds.print("<= 1.5x", "-", false, bench::figureOutput());
    };
    FILE* const out = bench::figureOutput();
    std::fprintf(out,
                 "\n== what the logging costs a host check (per call: wall, and the whole process's CPU)\n");
    const auto only = [&](std::initializer_list<std::shared_ptr<platform::logging::Sink>> sinks) {
        facade.removeAllSinks();
        for (const auto& sink : sinks) facade.addSink(sink);
    };
    only({console, syslog});
    measure("logging on: console and syslog sinks (lines to /dev/null, datagrams to 127.0.0.1)");
    only({console});
    measure("console sink only (lines to /dev/null)");
    only({syslog});
    measure("remote syslog sink only (datagrams to 127.0.0.1)");
    shared::core::OrvoSdk::shared().logging(false);  // applied on the main thread
    while (facade.hasSinks()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    measure("logging switched off (OrvoSdk logging(false))");
    std::fflush(out);
}

// Host checks, from OrvoSDK::check to the completion's call, against the bare POST, after a first
// start whose INIT pass has delivered its verdict.
void hostCheck(const std::string& url) {
    const bench::ScratchDirectory state;
    useStateDirectory(state.path());
    bench::silenceStandardOutput();
    auto& sdk = Tolvane::OrvoSDK::sharedOrvoSDK();
    sdk.initialize(url, kApiKey);
    const auto verdicts = std::make_shared<TimingObserver>();
    const Tolvane::CheckCompletion completion = [verdicts](Tolvane::CheckOutcome outcome) {
        verdicts->deliver(outcome ? (*outcome)->signature
                                  : "error " + std::to_string(static_cast<int>(outcome.error().kind())));
    };
    sdk.check(completion);  // before the registration has ended: the INIT pass answers it
    if (const auto [at, verdict] = verdicts->await(); verdict.starts_with("error"))
        throw std::runtime_error("the first host check ended with " + verdict);
    const auto pass = [&] {
        const auto start = Clock::now();
        sdk.check(completion);
        const auto [at, verdict] = verdicts->await();
        if (verdict.starts_with("error")) throw std::runtime_error("the host check ended with " + verdict);
        return micros(at - start);
    };
    BarePost floor = floorPost(checkUrl(url, kHostPackage));
    compareWithFloor("host check (OrvoSDK::check -> completion, logging on, lines to /dev/null)", floor,
                     pass);
    loggingBreakdown(floor, pass);
}

// `--host <url> initialize|split <state directory or "fresh">`, or `--host <url> check`.
int hostChild(const std::string& url, const std::string& what, const std::string& state) {
    std::optional<bench::ScratchDirectory> fresh;
    if (what != "check") {
        if (state == "fresh") fresh.emplace();
        useStateDirectory(state == "fresh" ? fresh->path() : std::filesystem::path(state));
    }
    if (what == "check") {
        hostCheck(url);
    } else {
        hostInitialize(url, what == "split");
    }
    std::fflush(bench::figureOutput());
    fresh.reset();
    std::_Exit(0);  // the SDK's executors and tasks end with the process
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc > 3 && std::string(argv[1]) == "--host")
            return hostChild(argv[2], argv[3], argc > 4 ? argv[4] : "");
        if (argc == 2 && std::string(argv[1]) == "check") {  // section 4 alone
            const BackendProcess backend;
            runHostCheck(backend.url());
            return 0;
        }
        return run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "manager_bench: %s\n", error.what());
        return 1;
    }
}
