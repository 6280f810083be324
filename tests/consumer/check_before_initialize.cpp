// A host program built against the SDK as an outside application includes and links it: a check
// before initialize must answer notInitialized through its completion before check returns, and the
// SDK's version macros must agree with one another and, when the build names it, with the version of
// the package the host found (KESTRO_PACKAGE_VERSION). Exit status 0 when all holds.

#include <kestro/host/orvo_sdk.hpp>
#include <kestro/host/version.hpp>
#include <kestro/sdk_version.hpp>

#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#ifdef KESTRO_PACKAGE_VERSION
static_assert(std::string_view(KESTRO_SDK_VERSION_STRING) == KESTRO_PACKAGE_VERSION,
              "kestro/sdk_version.hpp and the package found disagree");
#endif

int main() {
    const std::string parts = std::to_string(KESTRO_SDK_VERSION_MAJOR) + "." +
                              std::to_string(KESTRO_SDK_VERSION_MINOR) + "." +
                              std::to_string(KESTRO_SDK_VERSION_PATCH);
    if (parts != KESTRO_SDK_VERSION_STRING) {
        std::cerr << "consumer: version " << parts << " against the text " << KESTRO_SDK_VERSION_STRING
                  << "\n";
        return 1;
    }

    std::optional<Tolvane::CheckOutcome> outcome;
    Tolvane::OrvoSDK::sharedOrvoSDK().check(
        [&](Tolvane::CheckOutcome answer) { outcome = std::move(answer); });

    if (!outcome || outcome->has_value() ||
        outcome->error().kind() != Tolvane::SDKError::Kind::notInitialized) {
        std::cerr << "consumer: a check before initialize did not answer notInitialized\n";
        return 1;
    }
    std::cout << "consumer: SDK " << KESTRO_SDK_VERSION_STRING << " (module " << Tolvane::TolvaneVersionNumber
              << "), check before initialize answered " << outcome->error().toString() << "\n";
    return 0;
}
