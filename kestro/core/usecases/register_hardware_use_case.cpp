#include "kestro/core/usecases/register_hardware_use_case.hpp"

#include <utility>

namespace com::kestro::shared::domain::usecase {

RegisterHardwareUseCase::RegisterHardwareUseCase(
    std::shared_ptr<repository::DeviceRepository> deviceRepository, Executor dispatcher)
    : UseCase(std::move(dispatcher)), deviceRepository(std::move(deviceRepository)) {}

boost::asio::awaitable<RegisterHardwareUseCase::Result> RegisterHardwareUseCase::execute(
    RegisterHardwareParameters params) {
    // A failure that the repository raises instead of returning fails the registration all the same,
    // so that the caller learns of it rather than losing its task.
    try {
        co_return co_await deviceRepository->registerDevice(std::move(params.device));
    } catch (const common::exceptions::FailurePtr& failure) {
        co_return std::unexpected(failure);
    }
}

}  // namespace com::kestro::shared::domain::usecase
