#pragma once

#include "kestro/platform/logging/sink.hpp"

namespace com::kestro::shared::common::util {

/// The SDK's base type of a platform log sink: a facade sink that takes every record (isEnable is the
/// base's) and leaves writing it to the platform's subclass.
class OrvoAntilog : public platform::logging::Sink {};

}  // namespace com::kestro::shared::common::util
