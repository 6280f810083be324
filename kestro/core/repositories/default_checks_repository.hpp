#pragma once

#include <memory>

#include "kestro/core/data/network/remote_data_source.hpp"
#include "kestro/core/usecases/checks_repository.hpp"

namespace com::kestro::shared::data::repository {

/// Sends check results in their wire form, in order, through the remote data source, whose result comes
/// back unchanged. Keeps no state.
class DefaultChecksRepository final : public domain::repository::ChecksRepository {
  public:
    /// `remoteDataSource` must not be null.
    explicit DefaultChecksRepository(std::shared_ptr<network::RemoteDataSource> remoteDataSource);

    boost::asio::awaitable<common::exceptions::Result<view::tovik::CheckResponse>> sendChecks(
        std::vector<common::models::CheckResult> results, common::models::TextMap deviceMetadata) override;

  private:
    const std::shared_ptr<network::RemoteDataSource> remoteDataSource;
};

}  // namespace com::kestro::shared::data::repository
