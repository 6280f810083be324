#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "kestro/core/models/device.hpp"

namespace com::kestro::shared::domain::usecase {

/// What RegisterHardwareUseCase registers.
struct RegisterHardwareParameters {
    common::models::Device device;

    explicit RegisterHardwareParameters(common::models::Device device);

    bool operator==(const RegisterHardwareParameters&) const = default;
    /// Agrees with operator==: the 31-fold of the field hashes.
    std::size_t hash() const;
    /// "RegisterHardwareParameters(device=" + the device's text form + ")".
    std::string toString() const;
};

}  // namespace com::kestro::shared::domain::usecase

template <>
struct std::hash<com::kestro::shared::domain::usecase::RegisterHardwareParameters> {
    std::size_t operator()(
        const com::kestro::shared::domain::usecase::RegisterHardwareParameters& value) const {
        return value.hash();
    }
};
