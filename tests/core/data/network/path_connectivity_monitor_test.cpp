/*
 * Drives PathConnectivityMonitor through a fake path monitor whose reports a test injects by hand.
 * The tests pin that the answer follows the latest report, that each report is logged when the
 * second constructor argument is true, and that the wait for a first report happens on the first
 * isConnected call, ending with an answer of connected if the time limit passes.
 */
#include "kestro/core/data/network/path_connectivity_monitor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kestro/platform/logging/facade.hpp"
#include "tests/platform/fakes/fake_network_path_monitor.hpp"
#include "tests/platform/logging/recording_sink.hpp"

namespace com::kestro::shared::common::util {
namespace {

using platform::NetworkPath;

TEST(PathConnectivityMonitorTest, AnswersFromTheLatestReportAndLogsEachWithDebugOutput) {
    auto recording = std::make_shared<platform::logging::testing::RecordingSink>();
    platform::logging::Facade::shared().addSink(recording);
    auto fake = std::make_unique<platform::testing::FakeNetworkPathMonitor>(
        NetworkPath{NetworkPath::Status::Unsatisfied, {}});
    // Raw pointer kept before ownership moves into the monitor; it is only used while the monitor
    // is alive.
    auto* path = fake.get();
    {
        PathConnectivityMonitor monitor(std::move(fake), true);
        EXPECT_FALSE(monitor.isConnected());
        path->report(NetworkPath{NetworkPath::Status::Satisfied, {platform::InterfaceType::Wifi}});
        EXPECT_TRUE(monitor.isConnected());
    }
    // Removed once the monitor is destroyed and before reading, so the records are complete and
    // later tests do not write into this sink.
    platform::logging::Facade::shared().removeAllSinks();
    std::vector<std::string> lines;
    for (const auto& record : recording->records()) lines.push_back(record.message.value_or(""));
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Network path: unsatisfied", "Network path: satisfied [Wifi]"}));
}

TEST(PathConnectivityMonitorTest, WithoutAFirstReportInTimeItAnswersConnected) {
    PathConnectivityMonitor monitor(std::make_unique<platform::testing::FakeNetworkPathMonitor>(), false,
                                    std::chrono::milliseconds(1));
    EXPECT_TRUE(monitor.isConnected());
}

TEST(PathConnectivityMonitorTest, TheFirstQuestionWaitsForTheFirstReportNotTheConstruction) {
    auto fake = std::make_unique<platform::testing::FakeNetworkPathMonitor>();
    auto* path = fake.get();
    // Were the construction to wait for the first report, it would wait all of this, and the report
    // would come only after it.
    PathConnectivityMonitor monitor(std::move(fake), false, std::chrono::seconds(60));
    std::thread reporter([path] {
        // The report arrives while isConnected below is already waiting, well inside the 60 s
        // limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        path->report(NetworkPath{NetworkPath::Status::Unsatisfied, {}});
    });
    EXPECT_FALSE(monitor.isConnected());
    reporter.join();
    path->report(NetworkPath{NetworkPath::Status::Satisfied, {platform::InterfaceType::WiredEthernet}});
    EXPECT_TRUE(monitor.isConnected());
}

}  // namespace
}  // namespace com::kestro::shared::common::util
