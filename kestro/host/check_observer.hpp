#pragma once

// The observer the host layer hands to the core for one check call.

#include "kestro/core/manager/fraudulent_check_observer.hpp"
#include "kestro/host/check_completion.hpp"

namespace Tolvane {

/// Turns what the core reports into the host's terms and calls the host's completion directly, on the
/// thread that reports (the core's main executor), returning after it returns. A verdict becomes a new
/// Action; a failure becomes the SDKError of the same name (UnknownError as unknownError without a
/// message, the core's failures carrying none), so a host that waits for its completion hears of it.
/// Holds no lock: it only reads its own completion. An error thrown by the completion passes through.
class CheckObserver final : public com::kestro::shared::core::FraudulentCheckObserver {
  public:
    explicit CheckObserver(CheckCompletion checkCompletion) : checkCompletion_(std::move(checkCompletion)) {}

    void onSuccess(com::kestro::shared::common::models::Action action, const std::string& signature) override;
    void onError(com::kestro::shared::core::Failure error) override;

    /// The host-facing kind of a core verdict, by name.
    static ActionType actionTypeOf(com::kestro::shared::common::models::Action action);
    /// The host-facing error of a core failure, by name.
    static SDKError sdkErrorOf(com::kestro::shared::core::Failure failure);

  private:
    CheckCompletion checkCompletion_;
};

}  // namespace Tolvane
