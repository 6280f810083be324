/*
 * Tests DeviceInfo, which gathers device facts and prints one console line per value as each
 * getter runs. It also tests DeviceInfoManager, which builds a Device and ApplicationInfo from a
 * DeviceInfo, an AppInfo and a LocationManager. The connection type comes from a probe that starts
 * a network path monitor from a factory, classifies the first reported path and cancels the
 * monitor. When no path arrives before the timeout, the probe answers Unknown. Fake facts, fake
 * monitors and a ConsoleCapture let each test set the inputs and read back both the values and the
 * printed lines.
 */
#include "kestro/host/device_info.hpp"

#include <gtest/gtest.h>

#include "kestro/host/device_info_manager.hpp"
#include "kestro/platform/location/host_fed_location_source.hpp"
#include "kestro/runtime/manual_clock.hpp"
#include "tests/host/console_capture.hpp"
#include "tests/platform/fakes/fake_bundle_info_source.hpp"
#include "tests/platform/fakes/fake_device_facts.hpp"
#include "tests/platform/fakes/fake_network_path_monitor.hpp"
#include "tests/platform/fakes/fake_notification_center.hpp"
#include "tests/platform/fakes/fake_user_defaults.hpp"

namespace Tolvane {
namespace {
namespace platform = com::kestro::platform;
namespace models = com::kestro::shared::common::models;
using platform::InterfaceType;
using platform::NetworkPath;

/// Hands the probe a monitor that forwards to a fake the test keeps, so the test can look at the fake
/// after the probe has dropped its monitor.
class ForwardingMonitor final : public platform::NetworkPathMonitor {
  public:
    explicit ForwardingMonitor(std::shared_ptr<platform::testing::FakeNetworkPathMonitor> fake)
        : fake_(std::move(fake)) {}
    void start(UpdateHandler handler) override { fake_->start(std::move(handler)); }
    void cancel() override { fake_->cancel(); }

  private:
    std::shared_ptr<platform::testing::FakeNetworkPathMonitor> fake_;
};

/// Makes fake monitors that report `path` on start (none when unset) and keeps the last one made.
struct Monitors {
    explicit Monitors(std::optional<NetworkPath> onStart) : path(std::move(onStart)) {}

    std::optional<NetworkPath> path;
    // Counts the monitors the factory has made, so a test can tell how many probes ran.
    std::atomic<int> made{0};

    // Locked because the reporter thread in one test polls this while the probe's factory call
    // sets it.
    std::shared_ptr<platform::testing::FakeNetworkPathMonitor> last() const {
        std::lock_guard lock(mutex_);
        return last_;
    }

    // The executor argument is ignored. Each call makes a new fake, records it as the last one and
    // hands the probe only a forwarding wrapper.
    platform::NetworkPathMonitor::Factory factory() {
        return [this](boost::asio::any_io_executor) {
            auto fake = std::make_shared<platform::testing::FakeNetworkPathMonitor>(path);
            {
                std::lock_guard lock(mutex_);
                last_ = fake;
            }
            ++made;
            return std::make_unique<ForwardingMonitor>(fake);
        };
    }

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<platform::testing::FakeNetworkPathMonitor> last_;
};

struct DeviceInfoFixture : ::testing::Test {
    platform::testing::FakeDeviceFacts facts;
    // By default every probe sees a satisfied wired path, so collected devices report Ethernet.
    Monitors monitors{NetworkPath{NetworkPath::Status::Satisfied, {InterfaceType::WiredEthernet}}};
    testing::ConsoleCapture capture;

    // Returns a fresh DeviceInfo printing into the fixture's capture. A shorter timeout lets tests
    // without a path report finish quickly.
    DeviceInfo collectors(std::chrono::milliseconds timeout = DeviceInfo::kProbeTimeout) {
        return DeviceInfo(facts, monitors.factory(), capture.console, timeout);
    }
};

TEST_F(DeviceInfoFixture, TheConnectionTypeIsTheFirstReportedPathClassified) {
    struct Case {
        NetworkPath path;
        const char* raw;
        const char* line;
    };
    // Only the first interface of a satisfied path decides: Wifi then Cellular gives WiFi, while
    // Cellular then WiredEthernet gives Cellular. The raw value is capitalized, and the printed
    // name starts in lower case.
    const std::vector<Case> table{
        {{NetworkPath::Status::Satisfied, {InterfaceType::Wifi, InterfaceType::Cellular}}, "WiFi", "wiFi"},
        {{NetworkPath::Status::Satisfied, {InterfaceType::Cellular, InterfaceType::WiredEthernet}},
         "Cellular",
         "cellular"},
        {{NetworkPath::Status::Satisfied, {InterfaceType::WiredEthernet, InterfaceType::Other}},
         "Ethernet",
         "ethernet"},
        {{NetworkPath::Status::Satisfied, {InterfaceType::Other}}, "Unknown", "unknown"},
        {{NetworkPath::Status::Unsatisfied, {}}, "NoConnection", "noConnection"},
    };
    for (const auto& entry : table) {
        testing::ConsoleCapture lines;
        monitors.path = entry.path;
        const DeviceInfo info(facts, monitors.factory(), lines.console);
        EXPECT_EQ(info.getConnectionType(), entry.raw) << entry.path.toString();
        EXPECT_EQ(lines.lines(),
                  std::vector<std::string>{std::string("SDK: Connection Type: ") + entry.line});
        // The probe cancels its monitor once it has its answer.
        EXPECT_TRUE(monitors.last()->cancelled()) << "the probe's monitor is cancelled";
        // Every raw value maps back to a ConnectionType. The lookup is exact, so "wifi" finds
        // nothing.
        EXPECT_EQ(connectionTypeFromRawValue(entry.raw).has_value(), true);
    }
    EXPECT_EQ(connectionTypeFromRawValue("wifi"), std::nullopt) << "raw values are case-sensitive";
    EXPECT_EQ(connectionTypeFromRawValue("NoConnection"), ConnectionType::noConnection);
}

// With no report the probe waits the full 20 ms, answers Unknown and still cancels its monitor.
TEST_F(DeviceInfoFixture, WithoutAPathReportTheProbeAnswersUnknownAfterItsTimeOut) {
    monitors.path.reset();
    const auto info = collectors(std::chrono::milliseconds(20));
    EXPECT_EQ(info.getConnectionType(), "Unknown");
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"SDK: Connection Type: unknown"});
    EXPECT_TRUE(monitors.last()->cancelled());
}

TEST_F(DeviceInfoFixture, APathReportedLaterFromAnotherThreadReleasesTheProbe) {
    monitors.path.reset();
    const auto info = collectors(std::chrono::seconds(30));
    std::optional<ConnectionType> answer;
    // The reporter waits until a monitor exists and has been started, so the report reaches the
    // probe's handler. With a 30 s timeout, a wiFi answer shows the report ended the wait.
    std::thread reporter([&] {
        while (!monitors.last() || monitors.last()->starts() == 0) std::this_thread::yield();
        monitors.last()->report(NetworkPath{NetworkPath::Status::Satisfied, {InterfaceType::Wifi}});
    });
    info.probeConnectionType([&](ConnectionType type) { answer = type; });
    reporter.join();
    EXPECT_EQ(answer, ConnectionType::wiFi);
}

// The level is multiplied by 100 as a float and then truncated. 0.53f is stored just under 0.53,
// so the product falls just under 53 and gives 52; -1.0f passes through as -100.
TEST_F(DeviceInfoFixture, BatteryLevelIsAHundredfoldIn32BitArithmeticTruncated) {
    const std::vector<std::pair<float, std::int64_t>> table{{0.5f, 50},  {0.53f, 52}, {0.59f, 58},
                                                            {1.0f, 100}, {0.0f, 0},   {-1.0f, -100}};
    for (const auto& [level, expected] : table) {
        facts.batteryLevelValue = level;
        EXPECT_EQ(collectors().getBatteryLevel(), expected) << level;
        EXPECT_EQ(capture.lines().back(), "SDK: battery Level: " + std::to_string(expected));
    }
}

// Each getter prints its line only when called. So only the four lines of the getters that print
// appear, in call order.
TEST_F(DeviceInfoFixture, MissingFactsBecomeTheirSubstitutes) {
    facts.identifierForVendorValue.reset();
    facts.architectureNameValue.reset();
    facts.localeValue = {"", "de"};
    facts.systemNameValue.reset();
    const auto info = collectors();
    // A missing vendor identifier reads as "Unavailable" but prints as nil.
    EXPECT_EQ(info.getMdmId(), "Unavailable");
    EXPECT_EQ(info.getCpuType(), "");
    EXPECT_EQ(info.getCountry(), "");
    // The locale is region and language joined by a hyphen, so an empty region leaves "-de".
    EXPECT_EQ(info.getLocale(), "-de");
    EXPECT_EQ(info.getOperatingSystem(), (models::OS{"", "12", {}}));
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"SDK: mdmID: nil", "SDK: Country: ",
                                                         "SDK: Region Code: , Language Code: de",
                                                         "SDK: System Name: , System Version: 12"}))
        << "no CPU line without an architecture";

    // An architecture name that is not valid UTF-8 yields an empty CPU type. Unlike a missing
    // name, it still prints a line, with nil. Trailing NUL bytes are cut from the machine name.
    facts.architectureNameValue = "arm\xff";
    facts.machineValue = std::string("aarch64\0\0", 9);
    EXPECT_EQ(info.getCpuType(), "");
    EXPECT_EQ(capture.lines().back(), "SDK: CPY Type: nil") << "a name that is not UTF-8";
    EXPECT_EQ(info.getMachineIdentifier(), "aarch64");
}

// Adds location plumbing and app info on top of DeviceInfoFixture. Battery 0.53 and two capture
// devices give the 52 and the camera count of 2 in the expected lines.
struct ManagerFixture : DeviceInfoFixture {
    std::shared_ptr<platform::HostFedLocationSource> source =
        std::make_shared<platform::HostFedLocationSource>();
    platform::testing::FakeNotificationCenter center;
    LocationManager locations{source, center, capture.console};
    platform::testing::FakeUserDefaults defaults;
    platform::testing::FakeBundleInfoSource bundle{platform::BundleInfo{"com.example.app", "2.1", "417"}};
    com::kestro::runtime::ManualClock clock{1'700'000'000'000};
    AppInfo appInfo{defaults, bundle, clock};

    ManagerFixture() {
        facts.batteryLevelValue = 0.53f;
        facts.captureDevicesValue = {{"video0", platform::CaptureDevice::Media::Video},
                                     {"pcmC0D0c", platform::CaptureDevice::Media::Audio}};
    }
};

// Building a manager runs every collector once, in the order of expectedLines, and fills one
// Device. A second manager prints all lines again and starts a second monitor.
TEST_F(ManagerFixture, CollectsOnceInOrderWithTheLinesAndFillsTheDevice) {
    const DeviceInfoManager manager(appInfo, collectors(), locations, clock);
    const std::vector<std::string> expectedLines{
        "SDK: Connection Type: ethernet",
        "SDK: System Name: Debian GNU/Linux, System Version: 12",
        "SDK: battery Level: 52",
        "SDK: Camera Count: 2",
        "SDK: mdmID: Optional(\"5D3E2F10-8C4B-4E21-9A7D-0B1C2D3E4F50\")",
        "SDK: Total Ram: 8589934592",
        "SDK: BuildID: Version 12 (Build 6.1.0-18-amd64)",
        "SDK: CPU Cores: 4",
        "SDK: CPY Type: Optional(\"x86_64\")",
        "SDK: Country: US",
        "SDK: Language: en",
        "SDK: Region Code: US, Language Code: en",
        "SDK: Model: x86_64",
    };
    EXPECT_EQ(capture.lines(), expectedLines);

    const models::Device expected(
        "", "", {}, "Ethernet", models::BaseLocation::empty(), models::OS{"Debian GNU/Linux", "12", {}}, 52,
        2, "5D3E2F10-8C4B-4E21-9A7D-0B1C2D3E4F50", "", "8589934592", "Version 12 (Build 6.1.0-18-amd64)", 4,
        "x86_64", "US", "en", "US-en", "Apple", "x86_64");
    auto provider = DeviceInfoManager(appInfo, collectors(), locations, clock);
    EXPECT_EQ(manager.device(), expected);
    EXPECT_EQ(manager.applicationBundle(), expected.applicationBundle);
    EXPECT_EQ(provider.fetchDeviceData(), expected);
    // With empty defaults, first install and last update are both the clock's time.
    EXPECT_EQ(manager.applicationInfo(),
              (models::ApplicationInfo{"com.example.app", "2.1", 1'700'000'000'000, 1'700'000'000'000}));
    EXPECT_EQ(provider.fetchApplicationData(), manager.applicationInfo());
    EXPECT_EQ(capture.lines().size(), 2 * expectedLines.size()) << "a second manager collects again";
    EXPECT_EQ(monitors.made, 2);
    EXPECT_TRUE(source->deliver({platform::LocationFix{}})) << "its system manager started location updates";
}

// A fix given to the LocationManager before the manager is built becomes the Device's location.
// Latitude, longitude and accuracy 10 carry over, speed 0 becomes 0.0f, and the time is the
// clock's.
TEST_F(ManagerFixture, TheDeviceCarriesTheLastFixAsABaseLocation) {
    locations.didUpdateLocations({platform::LocationFix{1.5, 2.5, 10, 0, std::nullopt}});
    const DeviceInfoManager manager(appInfo, collectors(), locations, clock);
    EXPECT_EQ(manager.device().location,
              models::BaseLocation(1.5, 2.5, 10.0f, 1'700'000'000'000, 0.0f, "Unknown"));
}

}  // namespace
}  // namespace Tolvane
