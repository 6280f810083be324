/*
 * Builds, hashes and prints the registration parameters, each step delegating to the single device
 * field.
 */
#include "kestro/core/usecases/register_hardware_parameters.hpp"

#include <utility>

#include "kestro/core/usecases/parameter_hash.hpp"

namespace com::kestro::shared::domain::usecase {

RegisterHardwareParameters::RegisterHardwareParameters(common::models::Device device)
    : device(std::move(device)) {}

std::size_t RegisterHardwareParameters::hash() const {
    // With one field the fold is 31*0 plus the device's std::hash, so equal devices hash equally.
    return parameterHash(device);
}

std::string RegisterHardwareParameters::toString() const {
    return "RegisterHardwareParameters(device=" + device.toString() + ")";
}

}  // namespace com::kestro::shared::domain::usecase
