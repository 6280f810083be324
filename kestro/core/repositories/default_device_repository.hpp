#pragma once

#include <memory>

#include "kestro/core/data/local/device_local_data_source.hpp"
#include "kestro/core/data/network/remote_data_source.hpp"
#include "kestro/core/usecases/device_repository.hpp"
#include "kestro/core/usecases/identifiers_repository.hpp"

namespace com::kestro::shared::data::repository {

/// Registration against the backend with the identity kept in the local device store. Keeps no state of
/// its own, so registrations may overlap (each then stores its own row).
///
/// registerDevice: the stored identity, when there is one, replaces the device's application bundle (a
/// failed read is dropped and the device goes as it came); the device goes as pairs with its header map
/// (and the current user identifier). A failure of the backend call comes back unchanged and nothing is
/// stored. An answered identity that cannot travel as a header value (a control character, or longer
/// than backend::client::kMaxHeaderValueSize) fails the registration with UnknownError and nothing is
/// stored. Otherwise the identity the backend answered is stored as a new row (the save's returned
/// result is not looked at) and the selected recipe is returned (common::util::checkTypeToOperate).
/// Errors thrown by the store while saving, by making the entity (a device without bundle) or by the
/// selection (an unreadable system version, after the row is stored) are not caught here.
class DefaultDeviceRepository final : public domain::repository::DeviceRepository {
  public:
    /// None may be null.
    DefaultDeviceRepository(std::shared_ptr<network::RemoteDataSource> remoteDataSource,
                            std::shared_ptr<db::DeviceLocalDataSource> localDataSource,
                            std::shared_ptr<domain::repository::IdentifiersRepository> identifiersRepository);

    boost::asio::awaitable<common::exceptions::Result<std::vector<common::models::CheckWithConfigurations>>>
    registerDevice(common::models::Device device) override;

    /// The identity of the newest stored row, or DatabaseError.
    common::exceptions::Result<std::string> getID() override;

  private:
    const std::shared_ptr<network::RemoteDataSource> remoteDataSource;
    const std::shared_ptr<db::DeviceLocalDataSource> localDataSource;
    const std::shared_ptr<domain::repository::IdentifiersRepository> identifiersRepository;
};

}  // namespace com::kestro::shared::data::repository
