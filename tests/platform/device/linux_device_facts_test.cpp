// The Linux device facts over fixture trees, and over this machine where only it can say.

#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "kestro/platform/device/linux_device_facts.hpp"
#include "tests/platform/fakes/fake_bundle_info_source.hpp"
#include "tests/platform/fixture_tree.hpp"
#include "tests/platform/scoped_environment.hpp"

namespace {

namespace platform = com::kestro::platform;
using com::kestro::testing::FixtureTree;
using com::kestro::testing::ScopedEnvironment;
using platform::CaptureDevice;
using platform::LinuxDeviceFacts;
using platform::testing::FakeBundleInfoSource;

// Uses the real machine, because the kernel release and node name do not come from the fixture
// tree.
utsname thisMachine() {
    utsname names{};
    EXPECT_EQ(uname(&names), 0);
    return names;
}

class LinuxDeviceFactsTest : public testing::Test {
  protected:
    // Builds facts rooted at the fixture tree, so paths such as etc/os-release resolve inside it.
    // A new object is built on each call, so tests can change the tree or the bundle between
    // calls.
    LinuxDeviceFacts facts(
        LinuxDeviceFacts::VideoCaptureProbe probe = LinuxDeviceFacts::queryVideoCapture) const {
        return LinuxDeviceFacts(tree.root(), bundle, std::move(probe));
    }

    FixtureTree tree;
    FakeBundleInfoSource bundle{{"com.example.app", "1.0", "1"}};
};

// etc/os-release takes precedence, with usr/lib/os-release as the fallback. The version string is
// "Version <VERSION_ID> (Build <kernel release>)".
TEST_F(LinuxDeviceFactsTest, SystemNameAndVersionComeFromOsRelease) {
    tree.write("usr/lib/os-release", "NAME=\"Vendor Linux\"\nVERSION_ID=\"9.4\"\n");
    EXPECT_EQ(facts().systemName(), "Vendor Linux") << "the vendor's copy serves when /etc has none";
    EXPECT_EQ(facts().systemVersion(), "9.4");

    tree.write("etc/os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
    EXPECT_EQ(facts().systemName(), "Debian GNU/Linux") << "/etc/os-release takes precedence";
    EXPECT_EQ(facts().systemVersion(), "12");
    const std::string release = thisMachine().release;
    EXPECT_EQ(facts().operatingSystemVersionString(), "Version 12 (Build " + release + ")");
}

// A VERSION_ID that is missing, empty, non-numeric, has a leading space or starts with "v" falls
// back to the kernel. For example, release "6.1.0-18-amd64" gives "6.1". The assert guards against
// a kernel release that has no leading number.
TEST_F(LinuxDeviceFactsTest, WithoutANumericVersionIdTheKernelReleaseGivesTheVersion) {
    const std::string release = thisMachine().release;
    const std::string expected = platform::leadingMajorMinor(release);
    ASSERT_FALSE(expected.empty());
    for (const char* osRelease : {"ID=arch\n", "ID=x\nVERSION_ID=\n", "ID=x\nVERSION_ID=rolling\n",
                                  "ID=x\nVERSION_ID=\" 12\"\n", "ID=x\nVERSION_ID=v2\n"}) {
        SCOPED_TRACE(osRelease);
        tree.write("etc/os-release", osRelease);
        EXPECT_EQ(facts().systemVersion(), expected);
        EXPECT_EQ(facts().systemName(), "Linux") << "os-release's default name";
        EXPECT_EQ(facts().operatingSystemVersionString(), "Version " + expected + " (Build " + release + ")");
    }
}

// With neither os-release file there is no name, but the version still comes from the kernel.
TEST_F(LinuxDeviceFactsTest, WithoutOsReleaseThereIsNoSystemName) {
    EXPECT_EQ(facts().systemName(), std::nullopt);
    EXPECT_EQ(facts().systemVersion(), platform::leadingMajorMinor(thisMachine().release));
}

// The same object sees a rewritten file, so nothing is cached between calls.
TEST_F(LinuxDeviceFactsTest, FactsAreReadAfreshOnEachCall) {
    const auto reader = facts();
    tree.write("etc/os-release", "NAME=One\n");
    EXPECT_EQ(reader.systemName(), "One");
    tree.write("etc/os-release", "NAME=Two\n");
    EXPECT_EQ(reader.systemName(), "Two");
}

// etc/machine-id is used first, unless it holds "uninitialized"; var/lib/dbus/machine-id is used
// after that. The vendor is the bundle identifier minus its last component, so
// com.example.other-app shares com.example's identifier. No bundle identifier means an empty
// vendor.
TEST_F(LinuxDeviceFactsTest, IdentifierForVendorFollowsTheMachineIdAndTheVendor) {
    constexpr std::string_view id = "4c4c4544003957108052b4c04f384833";
    EXPECT_EQ(facts().identifierForVendor(), std::nullopt) << "no machine id";

    tree.write("var/lib/dbus/machine-id", std::string(id) + "\n");
    const auto fromDbus = facts().identifierForVendor();
    EXPECT_EQ(fromDbus, platform::vendorIdentifier(id, "com.example"));

    tree.write("etc/machine-id", "uninitialized\n");
    EXPECT_EQ(facts().identifierForVendor(), fromDbus) << "a first-boot placeholder is passed over";

    tree.write("etc/machine-id", "00000000000000000000000000000001\n");
    const auto fromEtc = facts().identifierForVendor();
    ASSERT_TRUE(fromEtc);
    EXPECT_NE(fromEtc, fromDbus) << "/etc/machine-id takes precedence";

    bundle.info.identifier = "com.example.other-app";
    EXPECT_EQ(facts().identifierForVendor(), fromEtc) << "another application of the same vendor";
    bundle.info.identifier = "org.elsewhere.app";
    EXPECT_NE(facts().identifierForVendor(), fromEtc) << "another vendor";
    bundle.info.identifier.reset();
    EXPECT_EQ(facts().identifierForVendor(),
              platform::vendorIdentifier("00000000000000000000000000000001", ""));
}

struct BatteryCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    float expected;
};

class LinuxBatteryTest : public LinuxDeviceFactsTest, public testing::WithParamInterface<BatteryCase> {};

// Power supplies whose scope is Device are skipped, and the first battery by name is used. The
// level comes from capacity/100, or energy_now/energy_full (30000000/40000000 = 0.75), or the
// charge ratio. A missing battery, an unreadable value or a zero full value gives -1, and values
// above 1 are clamped to 1.
TEST_P(LinuxBatteryTest, ReadsTheFirstSystemBattery) {
    for (const auto& [file, content] : GetParam().files)
        tree.write("sys/class/power_supply/" + file, content);
    EXPECT_FLOAT_EQ(facts().batteryLevel(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    PowerSupplies, LinuxBatteryTest,
    testing::Values(
        BatteryCase{"NoPowerSupply", {}, -1.0f},
        BatteryCase{"MainsOnly", {{"AC/type", "Mains\n"}, {"AC/online", "1\n"}}, -1.0f},
        BatteryCase{"Capacity",
                    {{"AC/type", "Mains\n"}, {"BAT0/type", "Battery\n"}, {"BAT0/capacity", "53\n"}},
                    0.53f},
        BatteryCase{"EnergyRatio",
                    {{"BAT0/type", "Battery\n"},
                     {"BAT0/energy_now", "30000000\n"},
                     {"BAT0/energy_full", "40000000\n"}},
                    0.75f},
        BatteryCase{
            "ChargeRatio",
            {{"BAT0/type", "Battery\n"}, {"BAT0/charge_now", "1000\n"}, {"BAT0/charge_full", "4000\n"}},
            0.25f},
        BatteryCase{"FirstByName",
                    {{"BAT1/type", "Battery\n"},
                     {"BAT1/capacity", "90\n"},
                     {"BAT0/type", "Battery\n"},
                     {"BAT0/capacity", "10\n"}},
                    0.10f},
        BatteryCase{"PeripheralSkipped",
                    {{"hidpp_battery_0/type", "Battery\n"},
                     {"hidpp_battery_0/scope", "Device\n"},
                     {"hidpp_battery_0/capacity", "5\n"},
                     {"BAT0/type", "Battery\n"},
                     {"BAT0/capacity", "80\n"}},
                    0.80f},
        BatteryCase{"Unreadable", {{"BAT0/type", "Battery\n"}, {"BAT0/capacity", "lots\n"}}, -1.0f},
        BatteryCase{"FullEnergyZero",
                    {{"BAT0/type", "Battery\n"}, {"BAT0/energy_now", "5\n"}, {"BAT0/energy_full", "0\n"}},
                    -1.0f},
        BatteryCase{"OverfullClamped", {{"BAT0/type", "Battery\n"}, {"BAT0/capacity", "104\n"}}, 1.0f}),
    [](const testing::TestParamInfo<BatteryCase>& info) { return info.param.name; });

// Only video* nodes are capture candidates, so v4l-subdev0 is left out. Each candidate is probed
// at dev/<name> under the root, in name order, including those the probe rejects. Of the sound
// entries, only pcm streams ending in "c" count; playback, control, timer and hw entries are
// excluded.
TEST_F(LinuxDeviceFactsTest, CaptureDevicesAreVideoCaptureNodesAndSoundCaptureStreams) {
    for (const char* name : {"video0", "video1", "video2", "v4l-subdev0"})
        tree.mkdir(std::string("sys/class/video4linux/") + name);
    for (const char* name : {"pcmC0D0p", "pcmC0D0c", "pcmC1D2c", "controlC0", "timer", "hwC0D0"}) {
        tree.mkdir(std::string("sys/class/sound/") + name);
    }
    std::vector<std::filesystem::path> probed;
    // video1 stands for a camera's metadata node, which cannot capture.
    const auto devices = facts([&](const std::filesystem::path& node) {
                             probed.push_back(node);
                             return node.filename() != "video1";
                         }).captureDevices();
    const std::vector<CaptureDevice> expected = {{"video0", CaptureDevice::Media::Video},
                                                 {"video2", CaptureDevice::Media::Video},
                                                 {"pcmC0D0c", CaptureDevice::Media::Audio},
                                                 {"pcmC1D2c", CaptureDevice::Media::Audio}};
    EXPECT_EQ(devices, expected);
    EXPECT_EQ(probed,
              (std::vector<std::filesystem::path>{tree.root() / "dev/video0", tree.root() / "dev/video1",
                                                  tree.root() / "dev/video2"}));
}

// A regular file, a missing path and /dev/null all fail the driver query.
TEST_F(LinuxDeviceFactsTest, TheDriverQueryRefusesWhatIsNoVideoDevice) {
    EXPECT_FALSE(LinuxDeviceFacts::queryVideoCapture(tree.write("dev/video0", "not a device")));
    EXPECT_FALSE(LinuxDeviceFacts::queryVideoCapture(tree.root() / "dev/video9"));
    EXPECT_FALSE(LinuxDeviceFacts::queryVideoCapture("/dev/null"));
}

// LC_ALL outranks LC_MESSAGES, which outranks LANG, and an empty variable is skipped. The C locale
// gives empty facts.
TEST_F(LinuxDeviceFactsTest, LocaleFollowsTheEnvironmentsPrecedence) {
    ScopedEnvironment all("LC_ALL", std::nullopt);
    ScopedEnvironment messages("LC_MESSAGES", std::nullopt);
    ScopedEnvironment lang("LANG", std::nullopt);
    EXPECT_EQ(facts().locale(), (platform::LocaleFacts{}));
    setenv("LANG", "de_AT.UTF-8", 1);
    EXPECT_EQ(facts().locale(), (platform::LocaleFacts{"AT", "de"}));
    setenv("LC_MESSAGES", "pt_BR", 1);
    EXPECT_EQ(facts().locale(), (platform::LocaleFacts{"BR", "pt"}));
    setenv("LC_ALL", "", 1);
    EXPECT_EQ(facts().locale(), (platform::LocaleFacts{"BR", "pt"})) << "an empty variable counts as unset";
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(facts().locale(), (platform::LocaleFacts{}));
}

// These checks run on the real machine. The processor count is the configured count, which is at
// least the online count. Memory is pages × page size and must exceed 64 MiB. The battery level is
// either -1 or between 0 and 1.
TEST(LinuxDeviceFactsSystemTest, UnameAndSysconfFactsAreThisMachines) {
    const auto& facts = platform::DeviceFacts::system();
    const utsname names = thisMachine();
    EXPECT_EQ(facts.name(), std::string(names.nodename));
    EXPECT_EQ(facts.machine(), names.machine);
    EXPECT_EQ(facts.architectureName(), platform::architectureFor(names.machine));
    EXPECT_EQ(facts.processorCount(), static_cast<unsigned>(sysconf(_SC_NPROCESSORS_CONF)));
    EXPECT_GE(facts.processorCount(), static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_EQ(facts.physicalMemory(), static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) *
                                          static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)));
    EXPECT_GT(facts.physicalMemory(), 64ULL << 20);
    const float battery = facts.batteryLevel();
    EXPECT_TRUE(battery == -1.0f || (battery >= 0.0f && battery <= 1.0f)) << battery;
    EXPECT_TRUE(
        facts.operatingSystemVersionString().starts_with("Version " + facts.systemVersion() + " (Build "));
}

}  // namespace
