/*
 * Implements device registration: a locally stored identity, if any, overrides the device's
 * bundle; the device goes to the backend as pairs plus metadata carrying the user identifiers; and
 * an answered identity that can be sent as a header is saved before recipe selection runs on the
 * response.
 */
#include "kestro/core/repositories/default_device_repository.hpp"

#include <stdexcept>
#include <utility>

#include "kestro/contract/client/http_request.hpp"
#include "kestro/core/checks/recipe_selection.hpp"

namespace com::kestro::shared::data::repository {

DefaultDeviceRepository::DefaultDeviceRepository(
    std::shared_ptr<network::RemoteDataSource> remoteDataSource,
    std::shared_ptr<db::DeviceLocalDataSource> localDataSource,
    std::shared_ptr<domain::repository::IdentifiersRepository> identifiersRepository)
    : remoteDataSource(std::move(remoteDataSource)),
      localDataSource(std::move(localDataSource)),
      identifiersRepository(std::move(identifiersRepository)) {
    // All three are dereferenced later without checks, so a null one is rejected here.
    if (!this->remoteDataSource || !this->localDataSource || !this->identifiersRepository) {
        throw std::invalid_argument(
            "DefaultDeviceRepository needs a remote data source, a local data source and an identifiers "
            "repository");
    }
}

boost::asio::awaitable<common::exceptions::Result<std::vector<common::models::CheckWithConfigurations>>>
DefaultDeviceRepository::registerDevice(common::models::Device device) {
    // A failed read is ignored, and the device keeps the bundle it arrived with.
    if (common::exceptions::Result<std::string> stored = localDataSource->getDeviceID()) {
        device.applicationBundle = std::move(*stored);
    }
    common::models::TextPairs deviceData = device.toPairs();
    // The identifiers are read at this point, so a user identifier set later does not reach this
    // registration.
    common::models::TextMap metadata = device.toMetadata(identifiersRepository->getIdentifiers());
    auto response = co_await remoteDataSource->registerDevice(std::move(deviceData), std::move(metadata));
    if (!response) co_return std::unexpected(response.error());
    // The identity goes back as "X-DeviceId" on every later request and start: one that no request can
    // carry would make every later registration fail, so it is not kept.
    if (!backend::client::isSendableHeaderValue(response->applicationBundle)) {
        co_return std::unexpected(common::exceptions::Failure::UnknownError::make(
            "The device identity received cannot be sent as a header"));
    }

    entity::DeviceEntity entity = device.toDeviceEntity();
    // The stored row carries the identity the backend answered, not the one that was sent, so the
    // next getID returns it.
    entity.applicationBundle = response->applicationBundle;
    (void)localDataSource->saveDeviceID(entity);
    co_return common::util::checkTypeToOperate(*response);
}

common::exceptions::Result<std::string> DefaultDeviceRepository::getID() {
    return localDataSource->getDeviceID();
}

}  // namespace com::kestro::shared::data::repository
