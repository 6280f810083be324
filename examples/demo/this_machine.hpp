#pragma once

// A device description of the machine the demo runs on.

#include "core/models/device.hpp"

namespace kestro::demo {

/// Facts read from this Linux machine (kernel, processor, memory, maker and
/// model, locale); what it cannot know (battery, cameras, carrier, location) is
/// left at the empty values, and so is the vendor identifier, which the demo
/// has no reason to send anywhere. The application bundle is the empty text: the
/// backend assigns the identity.
com::kestro::shared::common::models::Device describeThisMachine();

}  // namespace kestro::demo
