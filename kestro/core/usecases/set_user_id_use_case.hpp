#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "kestro/core/usecases/identifiers_repository.hpp"
#include "kestro/core/usecases/use_case.hpp"

namespace com::kestro::shared::domain::usecase {

struct SetUserIdParams {
    std::string id;

    explicit SetUserIdParams(std::string id);

    bool operator==(const SetUserIdParams&) const = default;
    /// Agrees with operator==: the 31-fold of the field hashes.
    std::size_t hash() const;
    /// "Params(id=" + id + ")".
    std::string toString() const;
};

/// Sets the user identifier that later registrations and submissions carry. Always succeeds; the empty
/// text clears the identifier.
class SetUserIdUseCase final : public UseCase<SetUserIdParams, void> {
  public:
    using Params = SetUserIdParams;

    SetUserIdUseCase(std::shared_ptr<repository::IdentifiersRepository> identifiersRepository,
                     Executor dispatcher);

  protected:
    boost::asio::awaitable<Result> execute(Params params) override;

  private:
    const std::shared_ptr<repository::IdentifiersRepository> identifiersRepository;
};

}  // namespace com::kestro::shared::domain::usecase

template <>
struct std::hash<com::kestro::shared::domain::usecase::SetUserIdParams> {
    std::size_t operator()(const com::kestro::shared::domain::usecase::SetUserIdParams& value) const {
        return value.hash();
    }
};
