#include "kestro/host/orvo_sdk.hpp"

#include <exception>
#include <iostream>

#include "kestro/contract/client/http_request.hpp"
#include "kestro/core/manager/orvo_sdk.hpp"
#include "kestro/core/models/triggered_by.hpp"
#include "kestro/host/check_observer.hpp"
#include "kestro/host/debug_text.hpp"
#include "kestro/host/location_mock_flags_detection.hpp"

namespace Tolvane {

namespace core = com::kestro::shared::core;
namespace models = com::kestro::shared::common::models;

namespace {

Console& standardError() {
    static Console* const console = new Console(std::cerr);
    return *console;
}

}  // namespace

OrvoSDK& OrvoSDK::sharedOrvoSDK() {
    // Never destroyed: the managers it holds run until the process ends.
    static OrvoSDK* const instance = new OrvoSDK();
    return *instance;
}

std::shared_ptr<OrvoSDKManager> OrvoSDK::orvoSDKManager() const {
    std::lock_guard lock(mutex_);
    return orvoSDKManager_;
}

void OrvoSDK::initialize(const std::string& apiBaseUrl, const std::string& apiKey,
                         const std::optional<Params>& /*params*/) {
    Console::standard().print("SDK: Initialising iOS OrvoSDK...");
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
        std::lock_guard lock(mutex_);
        if (orvoSDKManager_) earlierManagers_.push_back(std::move(orvoSDKManager_));
        orvoSDKManager_ = manager;
    }
    // The manager outlives its callback: every manager is kept until the process ends.
    OrvoSDKManager* const captured = manager.get();
    manager->initialize(core::OrvoSdk::shared(),
                        [this, captured](std::vector<models::CheckWithConfigurations> checks) {
                            handleRegistration(*captured, std::move(checks));
                        });
    core::OrvoSdk::shared().logging(true);
}

void OrvoSDK::check(CheckCompletion checkCompletion) {
    const auto manager = orvoSDKManager();
    if (!manager) {
        checkCompletion(std::unexpected(SDKError::of(SDKError::Kind::notInitialized)));
        return;
    }
    Console::standard().print("SDK: Running checks...");
    printApplicationBundle(*manager);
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

void OrvoSDK::handleRegistration(OrvoSDKManager& captured,
                                 std::vector<models::CheckWithConfigurations> /*checks*/) {
    if (const auto current = orvoSDKManager()) {
        current->operations().push_back(std::make_shared<LocationMockFlagsDetection>(models::TextMap{}));
    }
    captured.detectAll(models::TriggeredBy::INIT);
    printApplicationBundle(captured);
}

void OrvoSDK::printApplicationBundle(const OrvoSDKManager& manager) {
    std::optional<std::string> bundle;
    if (const auto& serviceProvider = manager.serviceProvider()) {
        bundle = serviceProvider->baseServiceProvider()->deviceInfoProvider()->device().applicationBundle;
    }
    Console::standard().print("SDK: Application Bundle " + optionalDebugText(bundle));
}

}  // namespace Tolvane
