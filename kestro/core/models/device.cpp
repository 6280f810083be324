/*
 * Builds the device record, its empty sentinel and its wire forms. toPairs writes the register
 * body with texts JSON-escaped and then unquoted, toMetadata picks headers from the optional
 * location, the bundle and the user id, and toDeviceEntity turns a device that has a bundle into
 * the entity to store. withApplicationBundle works on a copy, so the receiver never changes. hash
 * folds the advertising id list into one value before mixing it with the other fields in
 * declaration order.
 */
#include "kestro/core/models/device.hpp"

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "kestro/contract/wire/headers.hpp"
#include "kestro/contract/wire/json_writer.hpp"
#include "kestro/core/models/empty_value.hpp"
#include "kestro/core/models/hashing.hpp"

namespace com::kestro::shared::common::models {
namespace {

/// The text as the JSON writer quotes it, with every double quote removed: its own two and the one of
/// each escaped quote, whose backslash stays.
std::string jsonTextWithoutQuotes(std::string_view text) {
    std::string json = view::JsonWriter::quoted(text);
    // Example: the text a"b is quoted as "a\"b" and leaves here as a\b.
    std::erase(json, '"');
    return json;
}

std::string optionalText(const std::optional<std::string>& text) {
    // An absent value is written as the bare text null; a present one goes through the same
    // escaping as the other texts.
    return text ? jsonTextWithoutQuotes(*text) : "null";
}

std::string headerKey(view::tovik::Headers header) {
    // Copies the header's wire name into an owned string, as the metadata map is keyed by
    // std::string.
    return std::string(view::tovik::headerName(header));
}

}  // namespace

// Every text, list, optional and the OS are moved into place; the integers are copied.
Device::Device(std::optional<std::string> applicationBundle, std::string deviceSeed,
               std::vector<AID> advertisingId, std::string connectionType,
               std::optional<BaseLocation> location, OS os, std::int32_t batteryLevel,
               std::int32_t cameraCount, std::string mdmID, std::string telephonyCarrier,
               std::optional<std::string> totalRam, std::optional<std::string> buildId, std::int32_t cpuCores,
               std::string cpuType, std::string country, std::string language, std::string locale,
               std::string brand, std::string model)
    : applicationBundle(std::move(applicationBundle)),
      deviceSeed(std::move(deviceSeed)),
      advertisingId(std::move(advertisingId)),
      connectionType(std::move(connectionType)),
      location(std::move(location)),
      os(std::move(os)),
      batteryLevel(batteryLevel),
      cameraCount(cameraCount),
      mdmID(std::move(mdmID)),
      telephonyCarrier(std::move(telephonyCarrier)),
      totalRam(std::move(totalRam)),
      buildId(std::move(buildId)),
      cpuCores(cpuCores),
      cpuType(std::move(cpuType)),
      country(std::move(country)),
      language(std::move(language)),
      locale(std::move(locale)),
      brand(std::move(brand)),
      model(std::move(model)) {}

Device Device::empty() {
    // none is -1 and text is the empty string, so isEmpty later compares against exactly these
    // values.
    const auto none = util::empty<std::int32_t>();
    const auto text = util::empty<std::string>();
    TextMap services;
    // Both vendor keys are set to "false", the value OS::toPair would also write for a missing
    // key, yet equality still sees the entries: a device whose OS has an empty map is not the
    // empty sentinel.
    services[std::string(OS::GOOGLE_SERVICES)] = "false";
    services[std::string(OS::HUAWEI_SERVICES)] = "false";
    // Arguments follow the constructor order; battery level, camera count and CPU cores are -1,
    // and the bundle, location, memory and build are absent.
    return Device(std::nullopt, text, {}, text, std::nullopt, OS{text, text, std::move(services)}, none, none,
                  text, text, std::nullopt, std::nullopt, none, text, text, text, text, text, text);
}

Device Device::withApplicationBundle(std::optional<std::string> bundle) const {
    // The whole record is copied, so only the copy gets the new bundle.
    Device copy = *this;
    copy.applicationBundle = std::move(bundle);
    return copy;
}

TextPairs Device::toPairs() const {
    // applicationBundle, advertisingId and location are not written here; the bundle and the
    // location are the ones toMetadata uses.
    TextPairs pairs{
        {"device_seed", jsonTextWithoutQuotes(deviceSeed)},
        {"connection_type", jsonTextWithoutQuotes(connectionType)},
        {"battery_lvl", std::to_string(batteryLevel)},
        {"camera_count", std::to_string(cameraCount)},
        {"mdm_id", jsonTextWithoutQuotes(mdmID)},
        {"telephony_carrier", jsonTextWithoutQuotes(telephonyCarrier)},
        {"total_ram", optionalText(totalRam)},
        {"build_id", optionalText(buildId)},
        {"cpu_cores", std::to_string(cpuCores)},
        {"cpu_type", jsonTextWithoutQuotes(cpuType)},
        {"country", jsonTextWithoutQuotes(country)},
        {"language", jsonTextWithoutQuotes(language)},
        {"locale", jsonTextWithoutQuotes(locale)},
        {"brand", jsonTextWithoutQuotes(brand)},
        {"model", jsonTextWithoutQuotes(model)},
    };
    // The four OS pairs come last, after the 15 device pairs, and their values are not escaped the
    // way the device texts are.
    for (auto& pair : os.toPair()) pairs.push_back(std::move(pair));
    return pairs;
}

TextMap Device::toMetadata(const Identifiers& identifiers) const {
    using view::tovik::Headers;
    TextMap metadata;
    if (location) metadata[headerKey(Headers::DEVICE_LAST_LOCATION)] = location->toMetadata(true);
    if (applicationBundle) metadata[headerKey(Headers::DEVICE_ID)] = *applicationBundle;
    // userId is read as stored, so Identifiers::empty(), with its empty text, adds no user header.
    if (!identifiers.userId.empty()) metadata[headerKey(Headers::USER_ID)] = identifiers.userId;
    return metadata;
}

data::entity::DeviceEntity Device::toDeviceEntity() const {
    // Only the bundle is required; brand, model and seed may be empty texts and are stored as they
    // are.
    if (!applicationBundle) throw std::invalid_argument("No device applicationBundle");
    // Milliseconds since the Unix epoch on the system clock, so the stamp follows changes to the
    // wall clock.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return data::entity::DeviceEntity{*applicationBundle, brand, model, deviceSeed,
                                      static_cast<std::int64_t>(now)};
}

std::string Device::toString() const {
    // Unlike toPairs, texts are neither escaped nor stripped; an absent bundle prints as 'null'
    // inside its quotes, while total_ram and build_id print null unquoted.
    const auto orNull = [](const std::optional<std::string>& text) { return text.value_or("null"); };
    return "Device(application_bundle='" + orNull(applicationBundle) + "', mdm_id='" + mdmID +
           "', device_seed='" + deviceSeed + "',telephony_carrier:'" + telephonyCarrier +
           "', connection_type='" + connectionType + "', advertising_id=" + listText(advertisingId) +
           ", location=" + (location ? location->toString() : "null") + ", os=" + os.toString() +
           ", battery_lvl=" + std::to_string(batteryLevel) + ", camera_count=" + std::to_string(cameraCount) +
           ", total_ram=" + orNull(totalRam) + ", build_id=" + orNull(buildId) +
           ", cpu_cores=" + std::to_string(cpuCores) + ", cpu_type='" + cpuType + "', country='" + country +
           "', language='" + language + "', locale='" + locale + "', brand='" + brand + "', model='" + model +
           "')";
}

std::size_t Device::hash() const {
    // Seeding with the list length and combining each AID in turn makes the value depend on the
    // element count and their order, as vector equality does.
    std::size_t aids = advertisingId.size();
    for (const AID& aid : advertisingId) hashCombine(aids, aid);
    // The folded list takes advertisingId's place; the optionals and the OS are hashed through
    // their std::hash specialisations.
    return hashOf(applicationBundle, deviceSeed, aids, connectionType, location, os, batteryLevel,
                  cameraCount, mdmID, telephonyCarrier, totalRam, buildId, cpuCores, cpuType, country,
                  language, locale, brand, model);
}

}  // namespace com::kestro::shared::common::models
