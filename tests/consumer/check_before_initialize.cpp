// A host program built against the installed SDK, as an outside application includes and links it: a
// check before initialize must answer notInitialized through its completion before check returns.
// Exit status 0 when it does.

#include <kestro/host/orvo_sdk.hpp>
#include <kestro/host/version.hpp>

#include <iostream>
#include <optional>
#include <utility>

int main() {
    std::optional<Tolvane::CheckOutcome> outcome;
    Tolvane::OrvoSDK::sharedOrvoSDK().check(
        [&](Tolvane::CheckOutcome answer) { outcome = std::move(answer); });

    if (!outcome || outcome->has_value() ||
        outcome->error().kind() != Tolvane::SDKError::Kind::notInitialized) {
        std::cerr << "consumer: a check before initialize did not answer notInitialized\n";
        return 1;
    }
    std::cout << "consumer: SDK " << Tolvane::TolvaneVersionNumber << ", check before initialize answered "
              << outcome->error().toString() << "\n";
    return 0;
}
