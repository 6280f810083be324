// The cost of a check on the host's path, against the floor: a bare libcurl easy POST that replays the
// SDK's own check request byte for byte (same body, same header lines) to the same small epoll keep-alive
// server on 127.0.0.1, which runs in a child process so that none of its CPU time or context switches
// count. Every figure comes from getrusage(RUSAGE_SELF) (CPU of every thread of the process, voluntary
// and involuntary context switches) and the monotonic clock, per call, as median [lowest..highest] over
// rounds in which the two sides alternate and take turns going first.
//
// The measured process is a host: it calls OrvoSDK::initialize and waits for the first verdict, so the
// SDK is configured as `initialize` leaves it (logging on: console lines to /dev/null, syslog datagrams
// to a UDP port of the server's process on 127.0.0.1). Rows:
//   - host check(): OrvoSDK::check to its completion, logging on, then with the core's logging off;
//   - the thread hand-offs that the SDK's threading requires of a check, alone, with no work between;
//   - ApiService.check as the SDK builds it (request log to SdkLogger), one call per hand-off to the I/O
//     pool, then that hand-off alone (an empty task); chained inside one I/O-pool task, then the same
//     without the request log: what a call per hand-off costs besides the call, and what the log adds.
// The SDK makes one backend call per pass, so calls made at once are not on the host's path (http_bench
// gives a synthetic throughput figure for them).
// Then, each in fresh processes: the host's initialize on its thread (20 processes per row: first and
// later start, with no system bus and with a private system bus that has no location service); the idle
// wake-ups over 60 s in the foreground and 60 s in the background; the memory growth after the first
// check, 1,000, 10,000 and 50,000 checks, anonymous and file-backed, by mapping.
// `host_path_bench calls|initialize|idle|memory` runs one part. Prints figures beside their targets; it
// never fails on a target.

#include "bench/bare_post.hpp"
#include "bench/child_figures.hpp"
#include "bench/paired_rounds.hpp"
#include "bench/scratch_store.hpp"
#include "bench/server_process.hpp"
#include "kestro/contract/client/antifraud_service_builder.hpp"
#include "kestro/contract/wire/check_result.hpp"
#include "kestro/core/logging/sdk_logger.hpp"
#include "kestro/core/manager/orvo_sdk.hpp"
#include "kestro/host/orvo_sdk.hpp"
#include "kestro/platform/notification/notification_center.hpp"
#include "kestro/runtime/executors.hpp"

#include <curl/curl.h>
#include <malloc.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace com::kestro;
using backend::client::ApiService;
using runtime::Executors;

constexpr const char* kApiKey = "bench-api-key";
constexpr const char* kRegisterAnswer =
    R"({"application_bundle": "device-bench-1", "checks": [{"check_type": "MOCK_LOCATION_FLAGS", "os_version": {"min_version": null, "max_version": null}}]})";
constexpr const char* kCheckAnswer = R"({"action": "SAFE", "ticket": "ticket-0123456789abcdef"})";
constexpr int kRounds = 7;
constexpr int kCallsPerRound = 1000;
constexpr int kStartProcesses = 20;
constexpr auto kIdleWindow = std::chrono::seconds(60);

// ---- what one side costs -------------------------------------------------------------------------------

struct Usage {
    double wallNanos;
    double cpuNanos;
    double switches;     // voluntary: a thread waited
    double preemptions;  // involuntary: the scheduler took a thread's CPU, which load makes more of

    static Usage now() {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const auto nanos = [](const timeval& time) {
            return static_cast<double>(time.tv_sec) * 1e9 + static_cast<double>(time.tv_usec) * 1e3;
        };
        return {bench::monotonicNanos(), nanos(usage.ru_utime) + nanos(usage.ru_stime),
                static_cast<double>(usage.ru_nvcsw), static_cast<double>(usage.ru_nivcsw)};
    }
};

/// Per call: wall and CPU nanoseconds, voluntary and involuntary context switches.
struct Cost {
    double wall = 0, cpu = 0, switches = 0, preemptions = 0;
};

template <class Side>
Cost measure(int calls, Side& side) {
    const Usage before = Usage::now();
    side(calls);
    const Usage after = Usage::now();
    return {(after.wallNanos - before.wallNanos) / calls, (after.cpuNanos - before.cpuNanos) / calls,
            (after.switches - before.switches) / calls, (after.preemptions - before.preemptions) / calls};
}

/// What a row is asked to reach; a bound left at 0 is not asked. The bench compares the medians over
/// the rounds and prints whether each bound is met.
struct Goal {
    double cpuAtMost = 0;       // CPU per call, as a multiple of the bare POST's
    double switchesAtMost = 0;  // context switches per call, voluntary and preempted together
    std::string note = {};      // printed instead, for a row that shows a part of another
};

/// One row of the table: the side measured in rounds that alternate with the floor.
struct Row {
    std::string path;
    Goal goal;
    std::vector<Cost> floor, ours;

    template <class Figure>
    bench::Spread ratio(Figure figure) const {
        std::vector<double> values;
        for (std::size_t i = 0; i < floor.size(); ++i) values.push_back(figure(ours[i]) / figure(floor[i]));
        return bench::Spread::of(values);
    }
    template <class Figure>
    static bench::Spread of(const std::vector<Cost>& costs, Figure figure) {
        std::vector<double> values;
        for (const auto& cost : costs) values.push_back(figure(cost));
        return bench::Spread::of(values);
    }
};

template <class Floor, class Ours>
Row compare(std::string path, Goal goal, int calls, Floor&& floor, Ours&& ours) {
    Row row{std::move(path), std::move(goal), {}, {}};
    floor(calls / 10);  // warm-up of both sides
    ours(calls / 10);
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) {
            row.floor.push_back(measure(calls, floor));
            row.ours.push_back(measure(calls, ours));
        } else {
            row.ours.push_back(measure(calls, ours));
            row.floor.push_back(measure(calls, floor));
        }
    }
    return row;
}

std::string spread(const bench::Spread& figure, const char* format) {
    char text[96];
    std::snprintf(text, sizeof text, format, figure.median, figure.low, figure.high);
    return text;
}

constexpr auto cpu = [](const Cost& cost) { return cost.cpu; };
constexpr auto wall = [](const Cost& cost) { return cost.wall; };
constexpr auto switches = [](const Cost& cost) { return cost.switches; };
constexpr auto preemptions = [](const Cost& cost) { return cost.preemptions; };

/// The row's bounds, each with whether the row's medians meet it.
std::string verdict(const Row& row) {
    if (!row.goal.note.empty()) return row.goal.note;
    std::string text;
    const auto bound = [&](const char* format, double limit, bool met) {
        char part[64];
        std::snprintf(part, sizeof part, format, limit);
        text += (text.empty() ? "" : ", ") + std::string(part) + (met ? ": met" : ": NOT met");
    };
    if (row.goal.cpuAtMost > 0)
        bound("CPU <= %gx", row.goal.cpuAtMost, row.ratio(cpu).median <= row.goal.cpuAtMost);
    if (row.goal.switchesAtMost > 0) {
        const auto all = Row::of(row.ours, [](const Cost& cost) { return cost.switches + cost.preemptions; });
        bound("switches <= %g", row.goal.switchesAtMost, all.median <= row.goal.switchesAtMost);
    }
    return text;
}

void printTable(const std::vector<Row>& rows, FILE* out) {
    const auto switchText = [&](const std::vector<Cost>& costs) {
        return spread(Row::of(costs, switches), "%.2f [%.2f..%.2f]") +
               spread(Row::of(costs, preemptions), " +%.2f");
    };
    std::vector<Cost> floors;
    for (const auto& row : rows) {
        for (const auto& cost : row.floor)
            floors.push_back({cost.wall / 1e3, cost.cpu / 1e3, cost.switches, cost.preemptions});
    }
    std::fprintf(out,
                 "\n== the cost of a check on the host's path (%d rounds per row, sides alternating; "
                 "median [low..high]; load average %s on %u CPUs)\n",
                 kRounds, bench::loadAverage().c_str(), std::thread::hardware_concurrency());
    std::fprintf(out, "| %-62s | %-34s | %-30s | %-26s | %s\n", "path", "CPU per call vs bare POST",
                 "wall per call vs bare POST", "switches per call (+preempted)", "target");
    std::fprintf(out, "| %-62s | %-34s | %-30s | %-26s | %s\n", "bare libcurl easy POST (the floor)",
                 ("1 (" + spread(Row::of(floors, cpu), "%.1f us [%.1f..%.1f]") + ")").c_str(),
                 ("1 (" + spread(Row::of(floors, wall), "%.1f us [%.1f..%.1f]") + ")").c_str(),
                 switchText(floors).c_str(), "");
    for (const auto& row : rows) {
        const auto us = [](const bench::Spread& nanos) {
            return bench::Spread{nanos.median / 1e3, nanos.low / 1e3, nanos.high / 1e3};
        };
        std::fprintf(out, "| %-62s | %-34s | %-30s | %-26s | %s\n", row.path.c_str(),
                     (spread(row.ratio(cpu), "%.2fx [%.2f..%.2f]") + " " +
                      spread(us(Row::of(row.ours, cpu)), "(%.0f us)"))
                         .c_str(),
                     (spread(row.ratio(wall), "%.2fx [%.2f..%.2f]") + " " +
                      spread(us(Row::of(row.ours, wall)), "(%.0f us)"))
                         .c_str(),
                     switchText(row.ours).c_str(), verdict(row).c_str());
    }
    std::fflush(out);
}

// ---- the SDK's request, replayed -----------------------------------------------------------------------

struct Recorded {
    std::string url;
    std::string body;
    std::vector<std::string> headerLines;  // without those libcurl adds itself
    view::TextMap metadata;                // the SDK's metadata headers, for ApiService calls
};

/// The latest check request the server received, as it came.
Recorded lastCheck(const std::string& baseUrl) {
    std::string raw;
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, (baseUrl + "/last-check").c_str());
    curl_easy_setopt(
        easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* text) {
            static_cast<std::string*>(text)->append(data, size * count);
            return size * count;
        });
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &raw);
    const CURLcode result = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    const auto headEnd = raw.find("\r\n\r\n");
    if (result != CURLE_OK || headEnd == std::string::npos) throw std::runtime_error("no check recorded");
    Recorded recorded;
    recorded.body = raw.substr(headEnd + 4);
    std::istringstream head(raw.substr(0, headEnd));
    std::string line;
    std::getline(head, line);
    const auto path = line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
    recorded.url = baseUrl + path;
    while (std::getline(head, line)) {
        if (line.ends_with('\r')) line.pop_back();
        const auto colon = line.find(':');
        const std::string name = line.substr(0, colon);
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "host" || lower == "accept" || lower == "content-length" || lower == "content-type")
            continue;
        recorded.headerLines.push_back(line);
        if (lower != "x-api-key") {
            const auto valueStart = line.find_first_not_of(' ', colon + 1);
            recorded.metadata.emplace(name, valueStart == std::string::npos ? "" : line.substr(valueStart));
        }
    }
    return recorded;
}

// ---- the host ------------------------------------------------------------------------------------------

/// Hands each completion's outcome to the waiting bench thread.
class Completions {
  public:
    Tolvane::CheckCompletion completion() {
        return [this](Tolvane::CheckOutcome outcome) { arrive(outcome.has_value()); };
    }
    void arrive(bool ok) {
        {
            std::lock_guard lock(mutex_);
            ok_ = ok;
            ++arrived_;
        }
        // After the unlock: the woken bench thread would otherwise wait for the mutex too.
        changed_.notify_one();
    }
    /// Waits for the next one, 10 s at most; throws unless it is a verdict.
    void await() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(10), [this] { return arrived_ > taken_; }))
            throw std::runtime_error("no verdict within 10 s");
        ++taken_;
        if (!ok_) throw std::runtime_error("the check ended in an error");
    }
    long arrived() {
        std::lock_guard lock(mutex_);
        return arrived_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    long arrived_ = 0, taken_ = 0;
    bool ok_ = false;
};

/// Starts the SDK as a host does and waits for the first verdict.
Tolvane::OrvoSDK& startHost(const std::string& url, Completions& completions) {
    auto& sdk = Tolvane::OrvoSDK::sharedOrvoSDK();
    sdk.initialize(url, kApiKey);
    sdk.check(completions.completion());  // answered by the INIT pass
    completions.await();
    return sdk;
}

void useStateDirectory(const std::filesystem::path& directory) {
    ::setenv("XDG_DATA_HOME", (directory / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (directory / "config").c_str(), 1);
}

// The table, in a host process of its own.
void calls(const std::string& url) {
    const bench::ScratchDirectory state;
    useStateDirectory(state.path());
    bench::silenceStandardOutput();
    Completions completions;
    auto& sdk = startHost(url, completions);
    const auto completion = completions.completion();
    const auto hostCheck = [&](int count) {
        for (int i = 0; i < count; ++i) {
            sdk.check(completion);
            completions.await();
        }
    };
    hostCheck(1);
    const Recorded request = lastCheck(url);
    bench::BarePost floorPost(request.url, request.body, request.headerLines);
    const auto floor = [&](int count) {
        for (int i = 0; i < count; ++i) floorPost.perform();
    };

    // The ApiService as the container builds it: the request log goes to SdkLogger.
    const std::shared_ptr<ApiService> api =
        backend::client::AntifraudServiceBuilder(url, kApiKey, "dev.kestro.antifraud.sdk.iOSApp", "0.1",
                                                 shared::di::SdkLogger::shared(), true)
            .build();
    const std::vector<view::tovik::CheckResult> results{
        {"MOCK_LOCATION_FLAGS", "OK", 0, "USER", std::nullopt}};
    const auto oneCall = [&]() -> boost::asio::awaitable<bool> {
        co_return (co_await api->check(results, request.metadata)).has_value();
    };
    const auto perHandOff = [&](int count) {
        for (int i = 0; i < count; ++i) {
            if (!boost::asio::co_spawn(Executors::io(), oneCall(), boost::asio::use_future).get())
                throw std::runtime_error("a call failed");
        }
    };
    // What the per-hand-off row pays besides the call: a task handed to the I/O pool and its result
    // waited for, with nothing inside it.
    const auto handOffAlone = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const auto nothing = []() -> boost::asio::awaitable<bool> { co_return true; };
            if (!boost::asio::co_spawn(Executors::io(), nothing(), boost::asio::use_future).get())
                throw std::runtime_error("a hand-off failed");
        }
    };
    // And what the request log adds to a call: the same service built without it.
    const std::shared_ptr<ApiService> unlogged =
        backend::client::AntifraudServiceBuilder(url, kApiKey, "dev.kestro.antifraud.sdk.iOSApp", "0.1",
                                                 shared::di::SdkLogger::shared(), false)
            .build();
    const auto chainedUnlogged = [&](int count) {
        const auto all = [&]() -> boost::asio::awaitable<bool> {
            bool ok = true;
            for (int i = 0; i < count; ++i)
                ok = (co_await unlogged->check(results, request.metadata)).has_value() && ok;
            co_return ok;
        };
        if (!boost::asio::co_spawn(Executors::io(), all(), boost::asio::use_future).get())
            throw std::runtime_error("a call failed");
    };
    const auto chained = [&](int count) {
        const auto all = [&]() -> boost::asio::awaitable<bool> {
            bool ok = true;
            for (int i = 0; i < count; ++i) ok = co_await oneCall() && ok;
            co_return ok;
        };
        if (!boost::asio::co_spawn(Executors::io(), all(), boost::asio::use_future).get())
            throw std::runtime_error("a call failed");
    };

    // The hand-offs that the SDK's threading requires of a check, alone: the host's request reaches the
    // main thread, which sends the detection to the I/O pool and takes its result back, sends the
    // submission to the I/O pool and takes the verdict back, and completes on the main thread, which
    // wakes the host. A check costs at least these and the POST (whose wait for the answer is one more
    // switch in both).
    const auto hops = [&](int count) {
        using boost::asio::post;
        for (int i = 0; i < count; ++i) {
            post(Executors::main(), [&] {
                post(Executors::io(), [&] {
                    post(Executors::main(), [&] {
                        post(Executors::io(),
                             [&] { post(Executors::main(), [&] { completions.arrive(true); }); });
                    });
                });
            });
            completions.await();
        }
    };

    std::vector<Row> rows;
    rows.push_back(compare("host check() to its completion, logging on",
                           {.cpuAtMost = 6, .switchesAtMost = 8}, kCallsPerRound, floor, hostCheck));
    rows.push_back(compare("  its thread hand-offs alone (host>main>io>main>io>main>host)",
                           {.note = "floor the threading sets"}, kCallsPerRound, floor, hops));
    rows.push_back(compare("ApiService.check, one call per hand-off to the I/O pool, log on",
                           {.cpuAtMost = 2}, kCallsPerRound, floor, perHandOff));
    rows.push_back(compare("  its hand-off alone (an empty task on the I/O pool and back)", {.note = "-"},
                           kCallsPerRound, floor, handOffAlone));
    rows.push_back(compare("ApiService.check chained inside one I/O-pool task, log on", {.note = "-"},
                           kCallsPerRound, floor, chained));
    rows.push_back(compare("  the same without the request log (not as the SDK builds it)", {.note = "-"},
                           kCallsPerRound, floor, chainedUnlogged));
    shared::core::OrvoSdk::shared().logging(false);  // applied on the main executor
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rows.push_back(compare("host check() to its completion, the core's logging off",
                           {.cpuAtMost = 4, .switchesAtMost = 8}, kCallsPerRound, floor, hostCheck));
    printTable(rows, bench::figureOutput());
}

// ---- initialize, in fresh processes --------------------------------------------------------------------

void initializeOnce(const std::string& url) {
    bench::silenceStandardOutput();
    const Usage before = Usage::now();
    Tolvane::OrvoSDK::sharedOrvoSDK().initialize(url, kApiKey);
    const Usage after = Usage::now();
    bench::figure("initialize_ms", (after.wallNanos - before.wallNanos) / 1e6);
    bench::figure("initialize_cpu_ms", (after.cpuNanos - before.cpuNanos) / 1e6);
}

/// A private system bus on which nothing offers a location service, until destroyed.
class PrivateBus {
  public:
    PrivateBus() {
        std::ofstream(directory_.path() / "bus.conf")
            << "<busconfig><type>system</type><listen>unix:path=" << (directory_.path() / "socket").string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
               "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n";
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execlp("dbus-daemon", "dbus-daemon", "--nofork", "--nopidfile",
                     ("--config-file=" + (directory_.path() / "bus.conf").string()).c_str(), nullptr);
            std::_Exit(127);
        }
        for (int i = 0; i < 500 && !std::filesystem::exists(directory_.path() / "socket"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!std::filesystem::exists(directory_.path() / "socket"))
            throw std::runtime_error("no private bus");
    }
    ~PrivateBus() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    std::string address() const { return "unix:path=" + (directory_.path() / "socket").string(); }

  private:
    bench::ScratchDirectory directory_;
    pid_t pid_ = -1;
};

void initializeRows(const std::string& self, const std::string& url) {
    std::printf(
        "\n== host initialize on the calling thread until it returns (%d fresh processes per row, "
        "median [low..high]; load average %s)\n",
        kStartProcesses, bench::loadAverage().c_str());
    const auto rows = [&](const std::string& bus, const std::string& label) {
        const bench::ScratchDirectory later;
        const std::string environment = "DBUS_SYSTEM_BUS_ADDRESS='" + bus + "' ";
        const std::string fresh = environment + self + " --host " + url + " initialize ";
        const std::string again = environment + "XDG_DATA_HOME=" + (later.path() / "data").string() +
                                  " XDG_CONFIG_HOME=" + (later.path() / "config").string() + " " + self +
                                  " --host " + url + " initialize";
        bench::runChildren(again, 1);  // the directories of an earlier start
        auto first = bench::runChildren(fresh + "fresh", kStartProcesses);
        auto second = bench::runChildren(again, kStartProcesses);
        bench::printFigure(first, "initialize_ms", "first start, " + label + " (ms)", "< 2 ms");
        bench::printFigure(first, "initialize_cpu_ms", "  CPU of the process meanwhile (ms)", "-");
        bench::printFigure(second, "initialize_ms", "later start, " + label + " (ms)", "< 2 ms");
        bench::printFigure(second, "initialize_cpu_ms", "  CPU of the process meanwhile (ms)", "-");
    };
    rows("unix:path=/nonexistent/system_bus_socket", "no system bus");
    const PrivateBus bus;
    rows(bus.address(), "a private system bus, no location service");
    std::fflush(stdout);
}

// ---- idle ----------------------------------------------------------------------------------------------

void idle(const std::string& url) {
    const bench::ScratchDirectory state;
    useStateDirectory(state.path());
    bench::silenceStandardOutput();
    Completions completions;
    startHost(url, completions);  // the completion stays set: every periodic pass calls it again
    std::this_thread::sleep_for(std::chrono::seconds(1));
    FILE* const out = bench::figureOutput();
    const auto window = [&](const char* title, const char* target) {
        const long passesBefore = completions.arrived();
        const Usage before = Usage::now();
        std::this_thread::sleep_for(kIdleWindow);
        const Usage after = Usage::now();
        const double minutes = (after.wallNanos - before.wallNanos) / 60e9;
        // The bench thread sleeps through the window: its own two switches are left out.
        std::fprintf(out, "  %-34s %6.1f wake-ups/min, %5.1f passes/min, CPU %.2f ms/min  (target %s)\n",
                     title, (after.switches - before.switches - 2) / minutes,
                     static_cast<double>(completions.arrived() - passesBefore) / minutes,
                     (after.cpuNanos - before.cpuNanos) / 1e6 / minutes, target);
        std::fflush(out);
    };
    std::fprintf(out,
                 "\n== idle after initialize, %lld s each way (context switches of the whole process; load "
                 "average %s)\n",
                 static_cast<long long>(kIdleWindow.count()), bench::loadAverage().c_str());
    window("foreground (a pass every 5000 ms)", "the passes' own, 12 passes/min");
    platform::NotificationCenter::defaultCenter().post(platform::kApplicationWillResignActive);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    window("background", "<= 12, the loop's ticks");
}

// ---- memory --------------------------------------------------------------------------------------------

struct Pages {
    long anonymousKiB = 0, fileKiB = 0;
};

// glibc gives each thread arena a heap of its own, reserved 64 MiB at a time and aligned to that size.
constexpr unsigned long kArenaHeapAlignment = 64ul << 20;

/// Resident pages by mapping name ("[heap]" for the main arena, "[thread arenas]" for the heaps of
/// the other malloc arenas, a library's path, "[anonymous]" for the rest: thread stacks and the like).
std::map<std::string, Pages> residentByMapping() {
    std::map<std::string, Pages> mappings;
    std::ifstream smaps("/proc/self/smaps");
    std::string line, name;
    long rss = 0;
    while (std::getline(smaps, line)) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17) {
            std::istringstream fields(line);
            std::string range, permissions, offset, device, inode;
            fields >> range >> permissions >> offset >> device >> inode;
            name.clear();  // getline leaves it as it was when the line ends at the inode
            std::getline(fields >> std::ws, name);
            if (name.empty()) {
                const unsigned long start = std::stoul(range.substr(0, range.find('-')), nullptr, 16);
                name = start % kArenaHeapAlignment == 0 ? "[thread arenas]" : "[anonymous]";
            }
            if (name.starts_with("[stack")) name = "[stacks]";
        } else if (line.starts_with("Rss:")) {
            rss = std::strtol(line.c_str() + 4, nullptr, 10);
        } else if (line.starts_with("Anonymous:")) {
            const long anonymous = std::strtol(line.c_str() + 10, nullptr, 10);
            mappings[name].anonymousKiB += anonymous;
            mappings[name].fileKiB += rss - anonymous;
        }
    }
    return mappings;
}

/// What malloc holds: the bytes handed out and not yet freed (chunks parked in a thread's cache
/// count as handed out), and the bytes it keeps free inside its arenas.
struct Heap {
    std::size_t inUse = 0, keptFree = 0;

    static Heap now() {
        const struct mallinfo2 info = ::mallinfo2();
        return {info.uordblks + info.hblkhd, info.fordblks};
    }
};

struct Snapshot {
    std::map<std::string, Pages> mappings = residentByMapping();
    Heap heap = Heap::now();
};

void printGrowth(FILE* out, const char* title, const Snapshot& from, const Snapshot& to) {
    Pages total;
    std::vector<std::pair<long, std::string>> grown;
    for (const auto& [name, pages] : to.mappings) {
        const auto before = from.mappings.contains(name) ? from.mappings.at(name) : Pages{};
        const long anonymous = pages.anonymousKiB - before.anonymousKiB,
                   file = pages.fileKiB - before.fileKiB;
        total.anonymousKiB += anonymous;
        total.fileKiB += file;
        if (anonymous + file >= 64 || anonymous + file <= -64) {
            char text[256];
            std::snprintf(text, sizeof text, "    %+6ld KiB (anonymous %+ld, file %+ld) %s", anonymous + file,
                          anonymous, file, std::filesystem::path(name).filename().c_str());
            grown.emplace_back(anonymous + file, text);
        }
    }
    std::sort(grown.begin(), grown.end(), std::greater<>());
    std::fprintf(out, "  %-44s %+6ld KiB: anonymous %+ld KiB, file-backed %+ld KiB\n", title,
                 total.anonymousKiB + total.fileKiB, total.anonymousKiB, total.fileKiB);
    for (const auto& [size, text] : grown) std::fprintf(out, "%s\n", text.c_str());
    const auto kib = [](std::size_t bytes) { return static_cast<long>(bytes / 1024); };
    std::fprintf(
        out, "    malloc: in use %+ld KiB (now %ld KiB), kept free in its arenas %+ld KiB (now %ld KiB)\n",
        kib(to.heap.inUse) - kib(from.heap.inUse), kib(to.heap.inUse),
        kib(to.heap.keptFree) - kib(from.heap.keptFree), kib(to.heap.keptFree));
}

void memory(const std::string& url) {
    const bench::ScratchDirectory state;
    useStateDirectory(state.path());
    bench::silenceStandardOutput();
    curl_global_init(CURL_GLOBAL_DEFAULT);  // a host that links libcurl has it; counted apart below
    const Snapshot before;
    Completions completions;
    auto& sdk = startHost(url, completions);
    const Snapshot first;
    const auto completion = completions.completion();
    const auto checks = [&](int count) {
        for (int i = 0; i < count; ++i) {
            sdk.check(completion);
            completions.await();
        }
    };
    checks(1000);
    const Snapshot thousand;
    checks(9000);
    const Snapshot tenThousand;
    checks(40000);  // whether what grows after the first thousand keeps growing
    const Snapshot fiftyThousand;
    FILE* const out = bench::figureOutput();
    std::fprintf(
        out,
        "\n== resident memory growth (by mapping, those that moved by 64 KiB or more; load average %s)\n",
        bench::loadAverage().c_str());
    printGrowth(out, "initialize and the first check", before, first);
    printGrowth(out, "after 1,000 checks, from the first", first, thousand);
    printGrowth(out, "after 10,000 checks, from the 1,000th (target 0)", thousand, tenThousand);
    printGrowth(out, "after 50,000 checks, from the 10,000th (target 0)", tenThousand, fiftyThousand);
    std::fflush(out);
}

// `--host <url> calls|idle|memory` or `--host <url> initialize fresh` (state from the environment).
int hostChild(const std::string& url, const std::string& what, const std::string& state) {
    std::optional<bench::ScratchDirectory> fresh;
    if (what == "initialize") {
        if (state == "fresh") {
            fresh.emplace();
            useStateDirectory(fresh->path());
        }
        initializeOnce(url);
    } else if (what == "calls") {
        calls(url);
    } else if (what == "idle") {
        idle(url);
    } else if (what == "memory") {
        memory(url);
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
        const std::string only = argc > 1 ? argv[1] : "";
        const bench::ServerProcess server(kCheckAnswer, kRegisterAnswer);  // before any thread starts
        // The SDK's syslog datagrams go to the server process's UDP port.
        ::setenv("KESTRO_SYSLOG_HOST", "127.0.0.1", 1);
        ::setenv("KESTRO_SYSLOG_PORT", std::to_string(server.logPort()).c_str(), 1);
        // No system bus unless a row starts its own: the location source is chosen without a probe.
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const auto child = [&](const std::string& what) {
            std::fflush(stdout);
            if (std::system((self + " --host " + server.url() + " " + what).c_str()) != 0)
                throw std::runtime_error("the " + what + " part failed");
        };
        if (only.empty() || only == "calls") child("calls");
        if (only.empty() || only == "initialize") initializeRows(self, server.url());
        if (only.empty() || only == "idle") child("idle");
        if (only.empty() || only == "memory") child("memory");
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "host_path_bench: %s\n", error.what());
        return 1;
    }
}
