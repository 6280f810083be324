#include "kestro/core/usecases/register_hardware_use_case.hpp"

#include <utility>

namespace com::kestro::shared::domain::usecase {

RegisterHardwareUseCase::RegisterHardwareUseCase(
    std::shared_ptr<repository::DeviceRepository> deviceRepository, Executor dispatcher)
    : UseCase(std::move(dispatcher)), deviceRepository(std::move(deviceRepository)) {}

boost::asio::awaitable<RegisterHardwareUseCase::Result> RegisterHardwareUseCase::execute(
    RegisterHardwareParameters params) {
    co_return co_await deviceRepository->registerDevice(std::move(params.device));
}

}  // namespace com::kestro::shared::domain::usecase
