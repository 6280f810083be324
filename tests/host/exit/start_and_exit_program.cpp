// A host program that starts the SDK, asks for a check and ends the process a few milliseconds later,
// while the registration, the first passes and the location source are still at work on threads that
// are never joined. The exit test runs it many times; every run must end with status 0 and print no
// sanitizer report or crash message. Just before it ends it writes the ending mark of
// tests/support/exit_runs.hpp to standard error, from which the test measures how long exit takes.
//
// Usage: start_and_exit_program <base URL> <milliseconds before ending> <return | exit> [geoclue | ask]
//   return   returns from main
//   exit     calls exit(0)
//   geoclue  follows GeoClue on the system bus ($DBUS_SYSTEM_BUS_ADDRESS) instead of host-fed fixes
//   ask      leaves the choice of the location source to the system bus, which is asked in the background

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "kestro/host/location_manager.hpp"
#include "kestro/host/orvo_sdk.hpp"
#include "kestro/platform/location/location_source_selection.hpp"

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const std::string baseUrl = argv[1];
    const auto delay = std::chrono::milliseconds(std::atoi(argv[2]));
    const bool callExit = std::string_view(argv[3]) == "exit";
    const std::string_view source = argc > 4 ? argv[4] : "";

    com::kestro::platform::LocationSourceOptions options;
    if (source != "ask") {
        options.kind = source == "geoclue" ? com::kestro::platform::LocationSourceKind::geoClue
                                           : com::kestro::platform::LocationSourceKind::hostFed;
    }
    Tolvane::LocationManager::setSharedSourceOptions(options);

    auto& sdk = Tolvane::OrvoSDK::sharedOrvoSDK();
    sdk.initialize(baseUrl, "demo-api-key");
    sdk.check([](Tolvane::CheckOutcome) {});
    std::this_thread::sleep_for(delay);
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::fprintf(stderr, "ending at %lld\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    if (callExit) std::exit(0);
    return 0;
}
