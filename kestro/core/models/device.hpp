#pragma once

// The description of the device that the host collects once at start-up and the
// core sends at registration: as name/value pairs (toPairs) for the body and as
// metadata (toMetadata) for the headers. The application bundle is the identity
// the backend assigned; the host fills the empty text and the registration puts
// the stored identity in its place.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kestro/core/data/entity/device_entity.hpp"
#include "kestro/core/models/aid.hpp"
#include "kestro/core/models/base_location.hpp"
#include "kestro/core/models/empty_capable.hpp"
#include "kestro/core/models/identifiers.hpp"
#include "kestro/core/models/os.hpp"
#include "kestro/core/models/text_form.hpp"
#include "kestro/core/models/text_map.hpp"
#include "kestro/core/models/text_pairs.hpp"

namespace com::kestro::shared::common::models {

struct Device : EmptyCapable<Device> {
    std::optional<std::string> applicationBundle;
    std::string deviceSeed;
    std::vector<AID> advertisingId;
    std::string connectionType;
    std::optional<BaseLocation> location;
    OS os;
    /// Percent.
    std::int32_t batteryLevel;
    std::int32_t cameraCount;
    /// Named for a management identifier, but what it carries is the platform's identifier for the
    /// application's vendor ("Unavailable" when there is none).
    std::string mdmID;
    std::string telephonyCarrier;
    /// Physical memory in bytes, as decimal text.
    std::optional<std::string> totalRam;
    std::optional<std::string> buildId;
    std::int32_t cpuCores;
    std::string cpuType;
    std::string country;
    std::string language;
    std::string locale;
    std::string brand;
    std::string model;

    Device(std::optional<std::string> applicationBundle, std::string deviceSeed,
           std::vector<AID> advertisingId, std::string connectionType, std::optional<BaseLocation> location,
           OS os, std::int32_t batteryLevel, std::int32_t cameraCount, std::string mdmID,
           std::string telephonyCarrier, std::optional<std::string> totalRam,
           std::optional<std::string> buildId, std::int32_t cpuCores, std::string cpuType,
           std::string country, std::string language, std::string locale, std::string brand,
           std::string model);

    /// No bundle, location, memory or build; -1 for the numbers; empty texts and
    /// list; OS with empty name and version and both vendor services "false".
    static Device empty();

    bool operator==(const Device&) const = default;

    /// This device with `applicationBundle` replaced.
    Device withApplicationBundle(std::optional<std::string> bundle) const;

    /// The 19 name/value pairs of the register request, always in this order:
    /// device_seed, connection_type, battery_lvl, camera_count, mdm_id,
    /// telephony_carrier, total_ram, build_id, cpu_cores, cpu_type, country,
    /// language, locale, brand, model, then the four pairs of os.toPair().
    /// Texts are written as the JSON writer quotes them and then stripped of double
    /// quotes (so a quote becomes a lone backslash, a backslash is doubled, a line
    /// feed becomes \n, other control characters \u00xx); non-ASCII characters are
    /// copied unchanged and each byte outside UTF-8 becomes U+FFFD, as the request
    /// body would carry it anyway. Integers are in decimal and an absent value is
    /// "null".
    TextPairs toPairs() const;

    /// At most three headers, in this order: "X-DeviceLastLocation" when a
    /// location is present (even the empty sentinel), "X-DeviceId" when a bundle
    /// is present (even the empty text), "X-UserId" when the user id is not
    /// empty. Values are copied unchanged.
    TextMap toMetadata(const Identifiers& identifiers) const;

    /// The entity to store after a registration, stamped with the current
    /// wall-clock time. Throws std::invalid_argument("No device applicationBundle")
    /// when the bundle is absent.
    data::entity::DeviceEntity toDeviceEntity() const;

    /// "Device(application_bundle='...', mdm_id='...', device_seed='...',telephony_carrier:'...', ...)".
    std::string toString() const;

    std::size_t hash() const;
};

}  // namespace com::kestro::shared::common::models

template <>
struct std::hash<com::kestro::shared::common::models::Device> {
    std::size_t operator()(const com::kestro::shared::common::models::Device& device) const {
        return device.hash();
    }
};
