// A host may end its process a few milliseconds after starting the SDK: the registration, the first
// passes, the HTTP engine and the location source are then at work on threads that are never joined.
// Nothing they reach may be destroyed by exit, and nothing of the SDK may be half made when exit
// cleans up the libraries under it. Each run starts the SDK, asks for a check and returns from main or
// calls exit() 0 to 15 ms later; every run must end with status 0 and print no fault. Nor may exit wait
// for the SDK's work on the system bus, however the bus behaves.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "examples/backend/local_backend.hpp"
#include "tests/core/data/temporary_directory.hpp"
#include "tests/platform/location/private_bus.hpp"
#include "tests/platform/location/scripted_geoclue.hpp"
#include "tests/platform/location/silent_bus.hpp"
#include "tests/support/exit_runs.hpp"

namespace {

using com::kestro::testing::exitRuns;
using com::kestro::testing::expectEveryExitClean;
using com::kestro::testing::LocalBackend;
using com::kestro::testing::TemporaryDirectory;

class StartAndExit : public ::testing::TestWithParam<const char*> {
  protected:
    StartAndExit() {
        setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    }

    /// `runs` runs, the delay going round 0 to 15 ms, ending as the test's parameter says.
    void sweep(int runs, const std::vector<std::string>& extra = {}) {
        const std::string ending = GetParam();
        expectEveryExitClean(KESTRO_START_AND_EXIT_PROGRAM, exitRuns(runs), [&](int run) {
            std::vector<std::string> arguments{backend.baseUrl(), std::to_string(run % 16), ending};
            arguments.insert(arguments.end(), extra.begin(), extra.end());
            return arguments;
        });
    }

    TemporaryDirectory home;
    LocalBackend backend;
};

TEST_P(StartAndExit, EndingRightAfterStartUpEndsCleanlyEveryTime) {
    sweep(48);
}

TEST_P(StartAndExit, EndingWhileGeoClueFloodsTheSourceWithFixesEndsCleanlyEveryTime) {
    namespace location = com::kestro::platform::testing;
    location::PrivateBus bus;
    location::ScriptedGeoClue geoClue(bus.address(), location::ScriptedGeoClue::Clients::allowed,
                                      (bus.directory() / "geoclue.log").string());
    geoClue.flood();
    location::ScopedSystemBus systemBus(bus.address());
    sweep(32, {"geoclue"});
}

// The choice of the location source goes on in the background while the process ends: the bus says
// that no location service is there, and the GeoClue source made to ask it is dropped again.
TEST_P(StartAndExit, EndingWhileTheBusIsAskedForALocationServiceEndsCleanlyEveryTime) {
    namespace location = com::kestro::platform::testing;
    location::PrivateBus bus;
    location::ScopedSystemBus systemBus(bus.address());
    sweep(32, {"ask"});
}

// The SDK's bus work never holds up the host's exit: from the moment the host ends to the process's end
// takes at most 150 ms (without the SDK it takes about a millisecond), whatever the system bus does, while
// a GeoClue source (the host's choice, or the one that asks whether GeoClue is there) is at work on it.
TEST_P(StartAndExit, EndingTakesLittleTimeWhateverTheSystemBusDoes) {
    namespace location = com::kestro::platform::testing;
    using Silence = location::SilentBus::Silence;
    struct Case {
        const char* name;
        std::optional<Silence> silence;  // a silent bus, or else:
        bool privateBus;                 // a bus that answers (no location service on it), or no bus at all
    };
    const std::vector<Case> cases{
        {"greets and then never answers (a hung location service behind a live bus)", Silence::afterHello,
         false},
        {"never completes the handshake", Silence::fromTheStart, false},
        {"answers", std::nullopt, true},
        {"is not there", std::nullopt, false},
    };
    const std::vector<std::string> delays{"0", "20", "100", "400"};
    const std::string ending = GetParam();
    // ThreadSanitizer pauses a second at exit, to catch races there; the other sweeps keep that pause,
    // this one measures what exit costs the host.
    const char* const sanitizerOptions = std::getenv("TSAN_OPTIONS");
    const std::string tsanOptions = sanitizerOptions != nullptr ? sanitizerOptions : "";
    setenv("TSAN_OPTIONS", (tsanOptions + ":atexit_sleep_ms=0").c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("the system bus ") + c.name);
        std::optional<location::PrivateBus> bus;
        std::optional<location::SilentBus> silentBus;
        std::string address = "unix:path=" + (home.path() / "no_bus_here").string();
        if (c.privateBus) {
            address = bus.emplace().address();
        } else if (c.silence) {
            address = silentBus.emplace(home.path(), *c.silence).address();
        }
        location::ScopedSystemBus systemBus(address);
        expectEveryExitClean(
            KESTRO_START_AND_EXIT_PROGRAM, 2 * static_cast<int>(delays.size()),
            [&](int run) {
                return std::vector<std::string>{backend.baseUrl(), delays[run / 2], ending,
                                                run % 2 == 0 ? "ask" : "geoclue"};
            },
            std::chrono::milliseconds(150));
    }
    setenv("TSAN_OPTIONS", tsanOptions.c_str(), 1);
}

INSTANTIATE_TEST_SUITE_P(Endings, StartAndExit, ::testing::Values("return", "exit"), [](const auto& info) {
    return std::string(info.param) == "exit" ? "Exit" : "Return";
});

}  // namespace
