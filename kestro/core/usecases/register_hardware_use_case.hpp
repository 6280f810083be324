#pragma once

#include <memory>
#include <vector>

#include "kestro/core/models/check_with_configurations.hpp"
#include "kestro/core/usecases/device_repository.hpp"
#include "kestro/core/usecases/register_hardware_parameters.hpp"
#include "kestro/core/usecases/use_case.hpp"

namespace com::kestro::shared::domain::usecase {

/// Registers the device and yields the selected recipe. The device repository does the work (stored
/// identity, request, storing the answer, selection); its result comes back unchanged, and a failure
/// it raises (throws as a FailurePtr) instead of returning comes back as the failure result.
class RegisterHardwareUseCase final
    : public UseCase<RegisterHardwareParameters, std::vector<common::models::CheckWithConfigurations>> {
  public:
    RegisterHardwareUseCase(std::shared_ptr<repository::DeviceRepository> deviceRepository,
                            Executor dispatcher);

  protected:
    boost::asio::awaitable<Result> execute(RegisterHardwareParameters params) override;

  private:
    const std::shared_ptr<repository::DeviceRepository> deviceRepository;
};

}  // namespace com::kestro::shared::domain::usecase
