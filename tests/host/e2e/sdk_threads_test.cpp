// The threads that the SDK runs while a host uses it, counted over the first seconds after initialize,
// while the system bus stops answering and the location source's choice is still asking it: at most
// seven, each named after what it serves.
//
// The entry object is process-wide and cannot be reset, so every test expects a fresh process (the
// test runner starts one per test).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "examples/backend/local_backend.hpp"
#include "kestro/host/location_manager.hpp"
#include "kestro/host/orvo_sdk.hpp"
#include "tests/core/data/temporary_directory.hpp"
#include "tests/platform/location/private_bus.hpp"
#include "tests/platform/location/silent_bus.hpp"
#include "tests/support/thread_census.hpp"

namespace Tolvane {
namespace {

namespace platform = com::kestro::platform;
using platform::testing::SilentBus;
using namespace std::chrono_literals;

/// The names of the process's threads that the SDK made: "kestro-..." (a thread made by one of them, a
/// library's among them, carries the same name until it names itself).
std::vector<std::string> sdkThreads() {
    auto names = com::kestro::testing::threadNames();
    std::erase_if(names, [](const std::string& name) { return !name.starts_with("kestro-"); });
    return names;
}

class SdkThreads : public ::testing::TestWithParam<SilentBus::Silence> {
  protected:
    SdkThreads() {
        setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    }

    com::kestro::testing::TemporaryDirectory home;
    com::kestro::testing::LocalBackend backend;
};

// The host leaves the choice of the location source to the bus. The bus is asked for the probe time
// (2 s), then its GeoClue source goes and the host-fed source is chosen: the count covers both.
TEST_P(SdkThreads, AtMostSevenWhileTheSystemBusIsSilent) {
    SilentBus bus(home.path(), GetParam());
    platform::testing::ScopedSystemBus systemBus(bus.address());
    auto& sdk = OrvoSDK::sharedOrvoSDK();
    sdk.initialize(backend.baseUrl(), "demo-api-key");
    sdk.check([](CheckOutcome) {});

    const auto began = std::chrono::steady_clock::now();
    std::size_t most = 0;
    std::vector<std::string> busiest;
    std::set<std::string> seen;
    while (std::chrono::steady_clock::now() - began < 3s) {
        const auto threads = sdkThreads();
        if (threads.size() > most) {
            most = threads.size();
            busiest = threads;
        }
        seen.insert(threads.begin(), threads.end());
        std::this_thread::sleep_for(10ms);
    }
    std::string listed;
    for (const auto& name : busiest) listed += " " + name;
    std::cout << "[ threads ] at most " << most << ":" << listed << "\n";
    EXPECT_LE(most, 7u);
    const std::set<std::string> named{"kestro-main", "kestro-bg",   "kestro-io-0",    "kestro-io-1",
                                      "kestro-io-2", "kestro-io-3", "kestro-location"};
    for (const auto& name : seen) EXPECT_TRUE(named.contains(name)) << name;
    EXPECT_EQ(LocationManager::sharedSourceSelection().kind, platform::LocationSourceKind::hostFed);
}

INSTANTIATE_TEST_SUITE_P(Buses, SdkThreads,
                         ::testing::Values(SilentBus::Silence::afterHello, SilentBus::Silence::fromTheStart),
                         [](const auto& info) {
                             return info.param == SilentBus::Silence::afterHello ? "GreetingThenSilent"
                                                                                 : "SilentFromTheStart";
                         });

}  // namespace
}  // namespace Tolvane
