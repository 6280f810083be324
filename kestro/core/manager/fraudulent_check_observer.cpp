#include "kestro/core/manager/fraudulent_check_observer.hpp"

namespace com::kestro::shared::core {

namespace {

class IgnoredVerdicts final : public FraudulentCheckObserver {
  public:
    void onSuccess(common::models::Action, const std::string&) override {}
    void onError(Failure) override {}
};

}  // namespace

std::shared_ptr<FraudulentCheckObserver> FraudulentCheckObserver::empty() {
    // Never destroyed: pool threads still running while the process exits may reach it.
    static const auto& observer =
        *new std::shared_ptr<FraudulentCheckObserver>(std::make_shared<IgnoredVerdicts>());
    return observer;
}

}  // namespace com::kestro::shared::core
