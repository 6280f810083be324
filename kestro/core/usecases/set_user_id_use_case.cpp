/*
 * Implements the use case that replaces the user identifier, along with its parameter record's
 * hash and text form; execution hands the identifier to the identifiers repository and yields an
 * empty success.
 */
#include "kestro/core/usecases/set_user_id_use_case.hpp"

#include <utility>

#include "kestro/core/usecases/parameter_hash.hpp"

namespace com::kestro::shared::domain::usecase {

SetUserIdParams::SetUserIdParams(std::string id) : id(std::move(id)) {}

std::size_t SetUserIdParams::hash() const {
    return parameterHash(id);
}

std::string SetUserIdParams::toString() const {
    return "Params(id=" + id + ")";
}

SetUserIdUseCase::SetUserIdUseCase(std::shared_ptr<repository::IdentifiersRepository> identifiersRepository,
                                   Executor dispatcher)
    : UseCase(std::move(dispatcher)), identifiersRepository(std::move(identifiersRepository)) {}

boost::asio::awaitable<SetUserIdUseCase::Result> SetUserIdUseCase::execute(Params params) {
    // An empty id is stored as given, which makes later check submissions leave out the X-UserId
    // header.
    identifiersRepository->setUserId(std::move(params.id));
    co_return Result{};
}

}  // namespace com::kestro::shared::domain::usecase
