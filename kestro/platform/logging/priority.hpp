/*
 * Declares the facade's six log levels and, through the EnumNames specialisation, the upper-case
 * name of each level.
 */
#pragma once

#include "kestro/support/enum.hpp"

#include <array>
#include <string_view>

namespace com::kestro::platform::logging {

/// The facade's levels, least severe first.
enum class Priority { Verbose, Debug, Info, Warning, Error, Assert };

}  // namespace com::kestro::platform::logging

template <>
struct com::kestro::support::EnumNames<com::kestro::platform::logging::Priority> {
    // One name per level, listed in the same order as the enumerators.
    static constexpr std::array<std::string_view, 6> names{"VERBOSE", "DEBUG", "INFO",
                                                           "WARNING", "ERROR", "ASSERT"};
};
