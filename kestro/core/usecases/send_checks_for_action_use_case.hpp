#pragma once

#include <memory>
#include <string>
#include <utility>

#include "kestro/core/models/action.hpp"
#include "kestro/core/ports/system_observer.hpp"
#include "kestro/core/usecases/checks_repository.hpp"
#include "kestro/core/usecases/device_repository.hpp"
#include "kestro/core/usecases/identifiers_repository.hpp"
#include "kestro/core/usecases/send_checks_for_action_parameters.hpp"
#include "kestro/core/usecases/use_case.hpp"

namespace com::kestro::shared::domain::usecase {

/// Sends one pass's check results and yields the backend's verdict and ticket.
///
/// Without a stored device identity it returns that failure (DatabaseError) before asking for the
/// location or calling the backend. The request carries, in this order: "X-DeviceLastLocation" (only
/// when there is a fix, with the pass's foreground answer), "X-DeviceId" (always, even empty) and
/// "X-UserId" (only when the user identifier is not empty; its value is read again, so a setUserId
/// landing in between is what goes out). A failure of the submission comes back unchanged, whether a
/// collaborator returns it or raises it (throws the FailurePtr); a verdict text that names no Action
/// throws std::invalid_argument, which `invoke` turns into a failure result.
class SendChecksForActionUseCase final
    : public UseCase<SendChecksForActionParameters, std::pair<common::models::Action, std::string>> {
  public:
    SendChecksForActionUseCase(std::shared_ptr<repository::ChecksRepository> checksRepository,
                               std::shared_ptr<repository::DeviceRepository> deviceRepository,
                               std::shared_ptr<repository::IdentifiersRepository> identifiersRepository,
                               std::shared_ptr<core::util::SystemObserver> systemObserver,
                               Executor dispatcher);

  protected:
    boost::asio::awaitable<Result> execute(SendChecksForActionParameters params) override;

  private:
    const std::shared_ptr<repository::ChecksRepository> checksRepository;
    const std::shared_ptr<repository::DeviceRepository> deviceRepository;
    const std::shared_ptr<repository::IdentifiersRepository> identifiersRepository;
    const std::shared_ptr<core::util::SystemObserver> systemObserver;
};

}  // namespace com::kestro::shared::domain::usecase
