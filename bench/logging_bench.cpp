// Cost of one debug record through the SDK's log, next to spdlog's own logger doing the same work in
// the same run:
//   1. no sink installed (ours should stay under 20 ns);
//   2. the console sink writing to /dev/null, against an spdlog logger with a colour console sink on
//      /dev/null and the same line layout;
//   3. the platform log sink sending RFC 5424 lines to a UDP listener on 127.0.0.1 (through the logging
//      framework and the remote syslog logger), against an spdlog logger whose UDP sink sends the same
//      line.
// Each case alternates ours and spdlog's over several rounds, so both see the same machine state, and
// prints the median nanoseconds per record (wall and this thread's CPU time), and the median and
// spread of the per-round ratio ours / spdlog.

#include "kestro/core/logging/ios_orvo_antilog.hpp"
#include "kestro/core/logging/log.hpp"
#include "kestro/platform/device/device_facts.hpp"
#include "kestro/platform/log_framework/remote_syslog_logger.hpp"
#include "kestro/platform/logging/console_sink.hpp"
#include "kestro/platform/logging/facade.hpp"

#include <spdlog/details/synchronous_factory.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/udp_sink.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace com::kestro;
using platform::logging::Facade;

constexpr int kRounds = 7;
constexpr std::string_view kMessage = "Detect-all triggered by [PERIODIC]";

struct Cost {
    double wallNs;
    double cpuNs;
};

double threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

Cost measure(int records, const std::function<void()>& logOne) {
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuNs();
    for (int i = 0; i < records; ++i) logOne();
    const double cpu = threadCpuNs() - cpuStart;
    const double wall =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - wallStart).count();
    return {wall / records, cpu / records};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs both sides alternately and prints one row.
void compare(const char* name, int records, const std::function<void()>& ours,
             const std::function<void()>& theirs) {
    measure(records / 10, ours);  // warm-up
    measure(records / 10, theirs);
    std::vector<double> ourWall, ourCpu, theirWall, theirCpu, ratio;
    for (int round = 0; round < kRounds; ++round) {
        const Cost our = measure(records, ours);
        const Cost their = measure(records, theirs);
        ourWall.push_back(our.wallNs);
        ourCpu.push_back(our.cpuNs);
        theirWall.push_back(their.wallNs);
        theirCpu.push_back(their.cpuNs);
        ratio.push_back(our.wallNs / their.wallNs);
    }
    std::printf("%-28s %9.1f %9.1f %11.1f %11.1f %8.2fx %6.2f..%.2f\n", name, median(ourWall), median(ourCpu),
                median(theirWall), median(theirCpu), median(ratio),
                *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()));
}

std::shared_ptr<spdlog::logger> spdlogLogger(std::vector<spdlog::sink_ptr> sinks,
                                             const std::string& pattern) {
    auto logger = std::make_shared<spdlog::logger>("bench", sinks.begin(), sinks.end());
    logger->set_level(spdlog::level::debug);
    if (!pattern.empty()) logger->set_pattern(pattern);
    return logger;
}

// A UDP socket on 127.0.0.1 whose thread reads and discards every datagram, as a log service would.
class DrainingListener {
  public:
    DrainingListener() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        reader_ = std::thread([this] {
            std::vector<char> buffer(65536);
            while (running_) {
                pollfd ready{fd_, POLLIN, 0};
                if (::poll(&ready, 1, 50) == 1) ::recv(fd_, buffer.data(), buffer.size(), 0);
            }
        });
    }
    ~DrainingListener() {
        running_ = false;
        reader_.join();
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> running_{true};
    std::thread reader_;
};

}  // namespace

int main() {
    std::FILE* devNull = std::fopen("/dev/null", "w");
    if (devNull == nullptr) return 1;
    std::printf("one debug record, %d rounds alternating, ns per record (median)\n", kRounds);
    std::printf("%-28s %9s %9s %11s %11s %9s %12s\n", "case", "ours", "ours cpu", "spdlog", "spdlog cpu",
                "ratio", "spread");

    Facade::shared().removeAllSinks();
    const auto silent = spdlogLogger({}, "");
    compare(
        "no sink (target < 20 ns)", 10'000'000, [] { shared::log::debug(kMessage); },
        [&] { silent->debug(kMessage); });

    Facade::shared().addSink(std::make_shared<platform::logging::ConsoleSink>(devNull));
    const auto console =
        spdlogLogger({std::make_shared<spdlog::sinks::ansicolor_sink<spdlog::details::console_mutex>>(
                         devNull, spdlog::color_mode::automatic)},
                     "%Y-%m-%d %H:%M:%S.%e %^%l%$ %v");
    compare(
        "console to /dev/null", 300'000, [] { shared::log::debug(kMessage); },
        [&] { console->debug(kMessage); });
    Facade::shared().removeAllSinks();

    // Both send the same RFC 5424 line to the same listener; ours resolves its endpoint from the
    // environment, as an integrator's build would.
    DrainingListener service;
    setenv("KESTRO_SYSLOG_HOST", "127.0.0.1", 1);
    setenv("KESTRO_SYSLOG_PORT", std::to_string(service.port()).c_str(), 1);
    Facade::shared().addSink(std::make_shared<shared::common::util::IosOrvoAntilog>());
    const std::string host = platform::DeviceFacts::system().name().value_or("-");
    const auto udp = spdlogLogger({std::make_shared<spdlog::sinks::udp_sink_mt>(
                                      spdlog::sinks::udp_sink_config("127.0.0.1", service.port()))},
                                  "");
    udp->set_pattern("<15>1 %Y-%m-%dT%H:%M:%S.%fZ Antifraud_SDK_iOS-null " + host + " %P - - \xEF\xBB\xBF%v",
                     spdlog::pattern_time_type::utc);
    compare(
        "syslog to a UDP listener", 200'000, [] { shared::log::debug(kMessage); },
        [&] { udp->debug(kMessage); });
    Facade::shared().removeAllSinks();
    const auto& remote = platform::log_framework::RemoteSyslogLogger::shared();
    std::printf("syslog lines of ours sent %llu, dropped %llu\n",
                static_cast<unsigned long long>(remote->sent()),
                static_cast<unsigned long long>(remote->dropped()));
    return 0;
}
