/*
 * Implements ChecksRepository by converting each domain check result to its wire form, in the
 * given order, and forwarding the list and the metadata to the remote data source, whose awaited
 * result is returned as it is.
 */
#include "kestro/core/repositories/default_checks_repository.hpp"

#include <stdexcept>
#include <utility>

namespace com::kestro::shared::data::repository {

DefaultChecksRepository::DefaultChecksRepository(std::shared_ptr<network::RemoteDataSource> remoteDataSource)
    : remoteDataSource(std::move(remoteDataSource)) {
    // Rejected at construction so that sendChecks can dereference the source without checking it.
    if (!this->remoteDataSource)
        throw std::invalid_argument("DefaultChecksRepository needs a remote data source");
}

boost::asio::awaitable<common::exceptions::Result<view::tovik::CheckResponse>>
DefaultChecksRepository::sendChecks(std::vector<common::models::CheckResult> results,
                                    common::models::TextMap deviceMetadata) {
    std::vector<view::tovik::CheckResult> converted;
    converted.reserve(results.size());
    for (const common::models::CheckResult& result : results)
        converted.push_back(result.toServerCheckResult());
    co_return co_await remoteDataSource->checks(std::move(converted), std::move(deviceMetadata));
}

}  // namespace com::kestro::shared::data::repository
