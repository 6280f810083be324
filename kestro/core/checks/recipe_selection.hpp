#pragma once

// Reduction of the backend's recipe to the checks that apply to this device's operating-system version.
// Stateless; every call reads the system version afresh (data::util::getOSVersion), on the caller's
// thread.

#include <span>
#include <vector>

#include "kestro/contract/wire/device_check.hpp"
#include "kestro/contract/wire/device_response.hpp"
#include "kestro/core/models/check_with_configurations.hpp"

namespace com::kestro::shared::common::util {

/// The entries of `checks` whose version range admits the device, in their order. The version v is read
/// once, before any entry (also for an empty sequence). An entry is kept when v > its minimum (0 when the
/// range or the bound is absent) and, when it has a maximum, v <= that maximum, compared as 32-bit
/// floats: a device exactly at the minimum is not admitted, one exactly at the maximum is. So a minimum
/// of 15 drops 15.0 and admits 15.1; a maximum of 17 admits 17.0 and drops 17.1.
/// Throws data::util::NumberFormatError when the system version does not read as a number.
std::vector<view::tovik::DeviceCheck> filterDeviceVersion(std::span<const view::tovik::DeviceCheck> checks);

/// The selected recipe: the response's entries that carry a version range (entries without one are
/// dropped, whatever their kind), filtered by filterDeviceVersion, each made a CheckWithConfigurations of
/// the kind its text names exactly and its configuration unchanged, in the response's order. A text that
/// names no kind logs the warning "Cannot find check with type <text>" (its control characters escaped)
/// and becomes OTHER. Entries are
/// neither merged nor de-duplicated.
/// Throws data::util::NumberFormatError when the system version does not read as a number.
std::vector<models::CheckWithConfigurations> checkTypeToOperate(const view::tovik::DeviceResponse& response);

}  // namespace com::kestro::shared::common::util
