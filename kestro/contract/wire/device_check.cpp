/*
 * Gives one recipe entry its equality, hash, text form and JSON serializer. Equality is written
 * out by hand, but it covers the same three fields, in the same order, as hash and toString. The
 * serializer nests OsVersionRange through that type's own serializer, and DeviceResponse nests
 * this record in turn.
 */
#include "kestro/contract/wire/device_check.hpp"

#include <utility>

#include "kestro/contract/wire/record_serializer.hpp"
#include "kestro/contract/wire/record_text.hpp"

namespace com::kestro::view::tovik {

DeviceCheck::DeviceCheck(std::string checkType, TextMap configuration,
                         std::optional<OsVersionRange> osVersion)
    : checkType(std::move(checkType)),
      configuration(std::move(configuration)),
      osVersion(std::move(osVersion)) {}

// This must name the same fields as hash() so that equal entries hash equally. A new member
// belongs here, in hash, in toString and in the serializer.
bool DeviceCheck::operator==(const DeviceCheck& other) const {
    return checkType == other.checkType && configuration == other.configuration &&
           osVersion == other.osVersion;
}

std::int32_t DeviceCheck::hash() const {
    return RecordHash().field(checkType).field(configuration).field(osVersion).value();
}

std::string DeviceCheck::toString() const {
    return RecordText("DeviceCheck")
        .field("checkType", checkType)
        .field("configuration", configuration)
        .field("osVersion", osVersion)
        .str();
}

const Serializer<DeviceCheck>& DeviceCheck::serializer() {
    // Never destroyed: pool threads may still serialize while the process exits.
    static const auto& instance = *new auto(
        makeRecordSerializer("com.kestro.view.tovik.DeviceCheck",
                             requiredField<TextElement>("check_type", &DeviceCheck::checkType),
                             optionalField<TextMapElement>("configuration", &DeviceCheck::configuration),
                             optionalField<NullableElement<RecordElement<OsVersionRange>>>(
                                 "os_version", &DeviceCheck::osVersion)));
    return instance;
}

std::ostream& operator<<(std::ostream& out, const DeviceCheck& value) {
    return out << value.toString();
}

}  // namespace com::kestro::view::tovik
