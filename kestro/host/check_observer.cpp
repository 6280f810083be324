/*
 * Maps core verdicts and failures onto host types case by case and forwards each to the stored
 * completion, which onSuccess and onError skip when it is empty.
 */
#include "kestro/host/check_observer.hpp"

namespace Tolvane {
namespace models = com::kestro::shared::common::models;
namespace core = com::kestro::shared::core;

ActionType CheckObserver::actionTypeOf(models::Action action) {
    switch (action) {
        case models::Action::BLOCK:
            return ActionType::block;
        case models::Action::LIMIT_ACCESS:
            return ActionType::limitAccess;
        case models::Action::MONITOR:
            return ActionType::monitor;
        case models::Action::NOT_SAFE:
            return ActionType::notSafe;
        case models::Action::SAFE:
            return ActionType::safe;
    }
    // Reached only by a value outside the named enumerators, such as one cast from an integer.
    throw std::invalid_argument("not a verdict");
}

SDKError CheckObserver::sdkErrorOf(core::Failure failure) {
    switch (failure) {
        case core::Failure::NetworkConnection:
            return SDKError::of(SDKError::Kind::networkConnection);
        case core::Failure::ServerError:
            return SDKError::of(SDKError::Kind::serverError);
        case core::Failure::NotInitialized:
            return SDKError::of(SDKError::Kind::notInitialized);
        case core::Failure::NoActiveApiKey:
            return SDKError::of(SDKError::Kind::noActiveApiKey);
        case core::Failure::NoRecipeFoundFailure:
            return SDKError::of(SDKError::Kind::noRecipeFoundFailure);
        case core::Failure::NoChecksAvailableFailure:
            return SDKError::of(SDKError::Kind::noChecksAvailableFailure);
        case core::Failure::UnknownError:
            return SDKError::unknownError();
    }
    // A failure value outside the named cases falls back to unknownError instead of throwing.
    return SDKError::unknownError();
}

void CheckObserver::onSuccess(models::Action action, const std::string& signature) {
    if (!checkCompletion_) return;
    // Built with new because Action's constructor is private to this friend class; each success
    // makes a fresh Action holding a copy of the signature.
    checkCompletion_(std::shared_ptr<Action>(new Action(actionTypeOf(action), signature)));
}

void CheckObserver::onError(core::Failure error) {
    if (!checkCompletion_) return;
    checkCompletion_(std::unexpected(sdkErrorOf(error)));
}

}  // namespace Tolvane
