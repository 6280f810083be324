/*
 * Selects the checks of the backend's recipe that apply to this device. Only entries that carry a
 * version range are kept, and they are filtered against the system version, which is read once per
 * call. Each entry's kind text becomes a CheckType, or OTHER with a warning when no kind matches.
 * Nothing is kept between calls, and a NumberFormatError from reading the version passes through
 * both public functions.
 */
#include "kestro/core/checks/recipe_selection.hpp"

#include <stdexcept>
#include <string>

#include "kestro/core/checks/os_version.hpp"
#include "kestro/core/logging/log.hpp"
#include "kestro/core/models/check_type.hpp"
#include "kestro/support/text.hpp"

namespace com::kestro::shared::common::util {
namespace {

bool admits(const std::optional<view::tovik::OsVersionRange>& range, float version) {
    // A missing range or minimum makes the lower bound 0, so a device reporting 0.0 is dropped
    // even by an entry without bounds, because 0.0 > 0 is false.
    const float lower = range && range->minVersion ? static_cast<float>(*range->minVersion) : 0.0F;
    if (!(version > lower)) return false;
    if (range && range->maxVersion) return version <= static_cast<float>(*range->maxVersion);
    return true;
}

models::CheckType checkTypeNamed(const std::string& text) {
    try {
        return support::valueOf<models::CheckType>(text);
    } catch (const std::invalid_argument&) {
        // The kind text is the backend's: escaped, so it cannot forge a line of its own.
        log::warning("Cannot find check with type " + support::escapeControlCharacters(text));
        return models::CheckType::OTHER;
    }
}

}  // namespace

std::vector<view::tovik::DeviceCheck> filterDeviceVersion(std::span<const view::tovik::DeviceCheck> checks) {
    const float version = data::util::getOSVersion();
    std::vector<view::tovik::DeviceCheck> admitted;
    for (const view::tovik::DeviceCheck& check : checks) {
        if (admits(check.osVersion, version)) admitted.push_back(check);
    }
    return admitted;
}

std::vector<models::CheckWithConfigurations> checkTypeToOperate(const view::tovik::DeviceResponse& response) {
    std::vector<view::tovik::DeviceCheck> ranged;
    for (const view::tovik::DeviceCheck& check : response.checks) {
        // Only entries with a range go on to filterDeviceVersion, since admits would treat a
        // missing range as open above 0 and keep almost all of them.
        if (check.osVersion) ranged.push_back(check);
    }
    std::vector<models::CheckWithConfigurations> selected;
    for (const view::tovik::DeviceCheck& check : filterDeviceVersion(ranged)) {
        selected.push_back({checkTypeNamed(check.checkType), check.configuration});
    }
    return selected;
}

}  // namespace com::kestro::shared::common::util
