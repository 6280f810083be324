#include "kestro/core/usecases/send_checks_for_action_use_case.hpp"

#include "kestro/contract/wire/headers.hpp"
#include "kestro/support/enum.hpp"

namespace com::kestro::shared::domain::usecase {

namespace {

std::string key(view::tovik::Headers header) {
    return std::string(view::tovik::headerName(header));
}

}  // namespace

SendChecksForActionUseCase::SendChecksForActionUseCase(
    std::shared_ptr<repository::ChecksRepository> checksRepository,
    std::shared_ptr<repository::DeviceRepository> deviceRepository,
    std::shared_ptr<repository::IdentifiersRepository> identifiersRepository,
    std::shared_ptr<core::util::SystemObserver> systemObserver, Executor dispatcher)
    : UseCase(std::move(dispatcher)),
      checksRepository(std::move(checksRepository)),
      deviceRepository(std::move(deviceRepository)),
      identifiersRepository(std::move(identifiersRepository)),
      systemObserver(std::move(systemObserver)) {}

boost::asio::awaitable<SendChecksForActionUseCase::Result> SendChecksForActionUseCase::execute(
    SendChecksForActionParameters params) {
    using view::tovik::Headers;
    // A collaborator may raise an internal failure instead of returning it: it is this submission's
    // failure all the same, and must not end the caller's task.
    try {
        common::exceptions::Result<std::string> deviceId = deviceRepository->getID();
        if (!deviceId) co_return std::unexpected(deviceId.error());

        const common::models::BaseLocation location = systemObserver->getLocation();
        common::models::TextMap metadata;
        if (location.isNotEmpty()) {
            metadata[key(Headers::DEVICE_LAST_LOCATION)] = location.toMetadata(params.isForeground);
        }
        metadata[key(Headers::DEVICE_ID)] = std::move(*deviceId);
        if (!identifiersRepository->getIdentifiers().userId.empty()) {
            // Asked again rather than reused: a user identifier set in between is the one that goes out.
            metadata[key(Headers::USER_ID)] = identifiersRepository->getIdentifiers().userId;
        }

        auto response = co_await checksRepository->sendChecks(std::move(params.checks), std::move(metadata));
        if (!response) co_return std::unexpected(response.error());
        co_return std::pair{support::valueOf<common::models::Action>(response->action),
                            std::move(response->ticket)};
    } catch (const common::exceptions::FailurePtr& failure) {
        co_return std::unexpected(failure);
    }
}

}  // namespace com::kestro::shared::domain::usecase
