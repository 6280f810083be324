#include "kestro/host/orvo_sdk.hpp"

#include <exception>
#include <iostream>
#include <mutex>
#include <vector>

#include "kestro/contract/client/curl_initialisation.hpp"
#include "kestro/contract/client/http_request.hpp"
#include "kestro/core/manager/orvo_sdk.hpp"
#include "kestro/core/models/triggered_by.hpp"
#include "kestro/host/check_observer.hpp"
#include "kestro/host/console.hpp"
#include "kestro/host/debug_text.hpp"
#include "kestro/host/location_manager.hpp"
#include "kestro/host/location_mock_flags_detection.hpp"
#include "kestro/host/orvo_sdk_manager.hpp"
#include "kestro/runtime/executors.hpp"

namespace Tolvane {

namespace core = com::kestro::shared::core;
namespace models = com::kestro::shared::common::models;

namespace {

Console& standardError() {
    static Console* const console = new Console(std::cerr);
    return *console;
}

/// "SDK: Application Bundle " and the manager's application bundle as Optional("...") or nil.
std::string applicationBundleLine(const OrvoSDKManager& manager) {
    std::optional<std::string> bundle;
    if (const auto& serviceProvider = manager.serviceProvider()) {
        bundle = serviceProvider->baseServiceProvider()->deviceInfoProvider()->applicationBundle();
    }
    return "SDK: Application Bundle " + optionalDebugText(bundle);
}

/// Runs on the main executor once `captured` has registered the device.
void handleRegistration(const OrvoSDK& sdk, OrvoSDKManager& captured,
                        std::vector<models::CheckWithConfigurations> /*checks*/) {
    if (const auto current = sdk.orvoSDKManager()) {
        current->operations().push_back(std::make_shared<LocationMockFlagsDetection>(models::TextMap{}));
    }
    captured.detectAll(models::TriggeredBy::INIT);
    Console::standard().print(applicationBundleLine(captured));
}

}  // namespace

/// The current manager is read and replaced under a lock, since the registration callback reads it on
/// the main executor while the host may call `initialize`.
struct OrvoSDK::State {
    mutable std::mutex mutex;
    std::shared_ptr<OrvoSDKManager> orvoSDKManager;
    // Managers replaced by a later initialize: they keep running, so they are kept alive here.
    std::vector<std::shared_ptr<OrvoSDKManager>> earlierManagers;
};

OrvoSDK::OrvoSDK() : state_(std::make_unique<State>()) {}

OrvoSDK::~OrvoSDK() = default;

OrvoSDK& OrvoSDK::sharedOrvoSDK() {
    // Never destroyed: the managers it holds run until the process ends.
    static OrvoSDK* const instance = new OrvoSDK();
    return *instance;
}

std::shared_ptr<OrvoSDKManager> OrvoSDK::orvoSDKManager() const {
    std::lock_guard lock(state_->mutex);
    return state_->orvoSDKManager;
}

void OrvoSDK::initialize(const std::string& apiBaseUrl, const std::string& apiKey,
                         const std::optional<Params>& /*params*/) {
    Console::standard().print("SDK: Initialising iOS OrvoSDK...");
    // However this ends, the location source's choice, which may ask the system bus, begins then: its
    // work runs beside the host, not beside start-up.
    struct BeginLocationSourceChoice {
        ~BeginLocationSourceChoice() { LocationManager::beginSharedSourceChoice(); }
    } const beginLocationSourceChoice;
    // The TLS library under the HTTP client takes much of start-up to initialise: it does so on the I/O
    // pool while the rest is built here where libcurl says its initialisation is thread-safe, else here
    // first, and has finished when this returns (the client, made below, waits for it).
    const com::kestro::backend::client::CurlInitialisation httpLibrary(com::kestro::runtime::Executors::io());
    std::shared_ptr<OrvoSDKManager> manager;
    try {
        manager = std::make_shared<OrvoSDKManager>();
        manager->setServiceProvider(std::make_shared<ServiceProvider>(apiBaseUrl, apiKey));
        manager->setSharedProvider(manager->serviceProvider()->baseServiceProvider());
    } catch (const std::exception& error) {
        standardError().print(std::string("SDK: Initialisation refused: ") + error.what());
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        if (state_->orvoSDKManager) state_->earlierManagers.push_back(std::move(state_->orvoSDKManager));
        state_->orvoSDKManager = manager;
    }
    // The manager outlives its callback: every manager is kept until the process ends.
    OrvoSDKManager* const captured = manager.get();
    manager->initialize(core::OrvoSdk::shared(),
                        [this, captured](std::vector<models::CheckWithConfigurations> checks) {
                            handleRegistration(*this, *captured, std::move(checks));
                        });
    core::OrvoSdk::shared().logging(true);
}

void OrvoSDK::check(CheckCompletion checkCompletion) {
    const auto manager = orvoSDKManager();
    if (!manager) {
        checkCompletion(std::unexpected(SDKError::of(SDKError::Kind::notInitialized)));
        return;
    }
    Console::standard().print({"SDK: Running checks...", applicationBundleLine(*manager)});
    core::OrvoSdk::shared().check(std::make_shared<CheckObserver>(std::move(checkCompletion)));
}

void OrvoSDK::setUserId(std::string id) {
    // The identifier travels as "X-UserId" on every later request: one that no request can carry would
    // make each of them fail, so it is refused here and the previous one stays.
    if (!com::kestro::backend::client::isSendableHeaderValue(id)) {
        standardError().print("SDK: User id refused: it holds a control character or is longer than " +
                              std::to_string(com::kestro::backend::client::kMaxHeaderValueSize) + " bytes");
        return;
    }
    core::OrvoSdk::shared().setUserID(std::move(id));
}

}  // namespace Tolvane
