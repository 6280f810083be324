// The Linux path monitor driven by real kernel events, inside a network namespace of the test's own.

#include "kestro/platform/network/rtnetlink_path_monitor.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "kestro/platform/network/route_table.hpp"
#include "tests/platform/fakes/fake_network_path_monitor.hpp"

namespace {

namespace platform = com::kestro::platform;
using platform::InterfaceType;
using platform::NetworkPath;
using platform::RtnetlinkPathMonitor;
using namespace std::chrono_literals;

const NetworkPath kUnsatisfied{};
const NetworkPath kWired{NetworkPath::Status::Satisfied, {InterfaceType::WiredEthernet}};
const NetworkPath kOther{NetworkPath::Status::Satisfied, {InterfaceType::Other}};
const NetworkPath kWiredAndOther{NetworkPath::Status::Satisfied,
                                 {InterfaceType::WiredEthernet, InterfaceType::Other}};

// Collects the reports of one monitor, from the executor's thread, for the test's thread.
class Reports {
  public:
    void add(const NetworkPath& path) {
        std::lock_guard lock(mutex_);
        paths_.push_back(path);
        arrived_.notify_all();
    }

    /// The next report; nothing when none arrives within `patience` (a liveness bound, not a figure).
    std::optional<NetworkPath> next(std::chrono::milliseconds patience = 5s) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, patience, [&] { return !paths_.empty(); })) return std::nullopt;
        NetworkPath path = paths_.front();
        paths_.pop_front();
        return path;
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<NetworkPath> paths_;
};

// Runs iproute2 in the test's namespace; the commands are fixed texts of this file.
void ip(const std::string& arguments) {
    const std::string command = "ip " + arguments + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class RtnetlinkPathMonitorTest : public testing::Test {
  protected:
    void SetUp() override {
        if (::unshare(CLONE_NEWNET) != 0) {
            GTEST_SKIP() << "cannot make a network namespace here (" << std::strerror(errno)
                         << "); the monitor's kernel tests need root or CAP_SYS_ADMIN";
        }
        if (std::system("ip -V >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "iproute2 (the ip command) is not installed";
        // No duplicate address detection on the links made here: its late route changes would come
        // seconds after the test's own. /proc/sys/net follows the namespace of the thread that opens it.
        for (const char* conf : {"all", "default"}) {
            std::ofstream(std::string("/proc/sys/net/ipv6/conf/") + conf + "/accept_dad") << "0\n";
        }
        // Made after unshare, so the thread shares the test's new namespace.
        runner_ = std::thread([this] { context_.run(); });
    }

    void TearDown() override {
        monitor_.reset();
        work_.reset();
        if (runner_.joinable()) runner_.join();
    }

    void startMonitor() {
        monitor_ = std::make_unique<RtnetlinkPathMonitor>(context_.get_executor());
        monitor_->start([this](const NetworkPath& path) { reports_.add(path); });
    }

    // A veth pair whose end "kv0" carries 10.77.0.1/24 and fd77::1/64; both ends up.
    void addVethPair() {
        ip("link add kv0 type veth peer name kv1");
        ip("addr add 10.77.0.1/24 dev kv0");
        ip("-6 addr add fd77::1/64 dev kv0 nodad");
        ip("link set kv1 up");
        ip("link set kv0 up");
    }

    boost::asio::io_context context_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ =
        boost::asio::make_work_guard(context_);
    std::thread runner_;
    Reports reports_;
    std::unique_ptr<RtnetlinkPathMonitor> monitor_;
};

TEST_F(RtnetlinkPathMonitorTest, ReportsTheFirstPathAndThenEachChange) {
    startMonitor();
    EXPECT_EQ(reports_.next(), kUnsatisfied) << "a fresh namespace has only a loopback that is down";

    addVethPair();
    ip("link set lo up");
    ip("route add default via 10.77.0.2 dev kv0");
    EXPECT_EQ(reports_.next(), kWired);

    ip("link set kv1 down");  // kv0 loses its carrier: up, but no longer running
    EXPECT_EQ(reports_.next(), kUnsatisfied);
    ip("link set kv1 up");
    EXPECT_EQ(reports_.next(), kWired);

    ip("route del default");
    EXPECT_EQ(reports_.next(), kUnsatisfied);
    ip("-6 route add default via fd77::2 dev kv0");
    EXPECT_EQ(reports_.next(), kWired) << "an IPv6 default route serves as well";
    ip("link set kv0 down");
    EXPECT_EQ(reports_.next(), kUnsatisfied);
    EXPECT_EQ(reports_.next(300ms), std::nullopt) << "no report without a change";
}

TEST_F(RtnetlinkPathMonitorTest, ATunnelIsOtherAndAddsToTheWiredPath) {
    // The tunnel runs only while a process holds it open, as a VPN client would.
    const int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (tun < 0) GTEST_SKIP() << "no /dev/net/tun here: " << std::strerror(errno);
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, "ktun0", IFNAMSIZ - 1);
    ASSERT_EQ(::ioctl(tun, TUNSETIFF, &request), 0) << std::strerror(errno);

    addVethPair();
    ip("route add default via 10.77.0.2 dev kv0 metric 100");
    startMonitor();
    EXPECT_EQ(reports_.next(), kWired);

    ip("link set ktun0 up");
    ip("route add default dev ktun0 metric 50");
    EXPECT_EQ(reports_.next(), kWiredAndOther);
    ip("link del kv0");  // takes its peer and its routes along
    EXPECT_EQ(reports_.next(), kOther);
    ::close(tun);  // the tunnel device goes with its last holder
    EXPECT_EQ(reports_.next(), kUnsatisfied);
}

TEST_F(RtnetlinkPathMonitorTest, CancelStopsTheReports) {
    addVethPair();
    startMonitor();
    EXPECT_EQ(reports_.next(), kUnsatisfied);
    monitor_->cancel();
    ip("route add default via 10.77.0.2 dev kv0");
    EXPECT_EQ(reports_.next(500ms), std::nullopt);
}

TEST_F(RtnetlinkPathMonitorTest, CancelFromTheHandlerKeepsOnlyTheFirstReport) {
    addVethPair();
    ip("route add default via 10.77.0.2 dev kv0");
    monitor_ = std::make_unique<RtnetlinkPathMonitor>(context_.get_executor());
    monitor_->start([this](const NetworkPath& path) {
        monitor_->cancel();
        reports_.add(path);
    });
    EXPECT_EQ(reports_.next(), kWired);
    ip("link set kv0 down");
    EXPECT_EQ(reports_.next(500ms), std::nullopt);
}

// The context switches a thread has made by waiting, from /proc.
long voluntarySwitches(pid_t thread) {
    std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("voluntary_ctxt_switches:")) return std::stol(line.substr(line.find(':') + 1));
    }
    return -1;
}

TEST_F(RtnetlinkPathMonitorTest, WakesNoThreadWhileNothingChanges) {
    std::promise<pid_t> runnerId;
    boost::asio::post(context_, [&] { runnerId.set_value(static_cast<pid_t>(::gettid())); });
    const pid_t runner = runnerId.get_future().get();
    addVethPair();
    ip("route add default via 10.77.0.2 dev kv0");
    startMonitor();
    EXPECT_EQ(reports_.next(), kWired);

    // The kernel may still announce late effects of the set-up (IPv6 link-local routes after address
    // checks, for one), and each is a real event. A monitor that polls never has a quiet second, so one
    // quiet second out of a few tries tells the two apart without depending on the machine's load.
    long before = -1;
    bool quietSecond = false;
    for (int attempt = 0; attempt < 5 && !quietSecond; ++attempt) {
        std::this_thread::sleep_for(200ms);
        before = voluntarySwitches(runner);
        ASSERT_GE(before, 0);
        std::this_thread::sleep_for(1s);
        quietSecond = voluntarySwitches(runner) == before;
    }
    EXPECT_TRUE(quietSecond) << "the executor's thread woke up in every second although nothing changed";
    ip("link set kv0 down");
    EXPECT_EQ(reports_.next(), kUnsatisfied);
    // The count grows when the thread goes back to sleep, which may be just after the report.
    for (int i = 0; i < 100 && voluntarySwitches(runner) == before; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_GT(voluntarySwitches(runner), before) << "the measure sees a wake-up when one happens";
}

// Where namespaces are not allowed, the monitor is still checked against this machine's own table.
TEST(RtnetlinkPathMonitorHostTest, FirstReportIsTheCurrentTableAndComesAfterStart) {
    boost::asio::io_context context;
    const auto monitor = platform::NetworkPathMonitor::create(context.get_executor());
    std::vector<NetworkPath> reports;
    monitor->start([&](const NetworkPath& path) { reports.push_back(path); });
    EXPECT_TRUE(reports.empty()) << "never inside start()";
    context.run_for(2s);  // runs the first report, then waits for events that do not come
    ASSERT_EQ(reports.size(), 1u);
    platform::RouteTableReader reader;
    const auto table = reader.read();
    EXPECT_EQ(reports[0], platform::evaluatePath(table.links, table.defaultRouteInterfaces, {}));
    EXPECT_FALSE(table.links.empty());
}

TEST(FakeNetworkPathMonitorTest, ReportsOnStartAndUntilCancelled) {
    platform::testing::FakeNetworkPathMonitor monitor(kWired);
    std::vector<NetworkPath> reports;
    monitor.start([&](const NetworkPath& path) { reports.push_back(path); });
    monitor.report(kOther);
    monitor.cancel();
    monitor.report(kUnsatisfied);
    EXPECT_EQ(reports, (std::vector<NetworkPath>{kWired, kOther}));
    EXPECT_TRUE(monitor.cancelled());
    EXPECT_EQ(monitor.starts(), 1);
    EXPECT_EQ(monitor.reports(), 2);
}

}  // namespace
