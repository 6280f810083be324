/*
 * Gives the registration answer its hash, its text form and its JSON serializer, over the assigned
 * application bundle and then the recipe entries.
 */
#include "kestro/contract/wire/device_response.hpp"

#include <utility>

#include "kestro/contract/wire/record_serializer.hpp"
#include "kestro/contract/wire/record_text.hpp"

namespace com::kestro::view::tovik {

DeviceResponse::DeviceResponse(std::string applicationBundle, std::vector<DeviceCheck> checks)
    : applicationBundle(std::move(applicationBundle)), checks(std::move(checks)) {}

std::int32_t DeviceResponse::hash() const {
    // The checks list is hashed as one field after applicationBundle, in the same order as the
    // defaulted equality compares them.
    return RecordHash().field(applicationBundle).field(checks).value();
}

std::string DeviceResponse::toString() const {
    return RecordText("DeviceResponse")
        .field("applicationBundle", applicationBundle)
        .field("checks", checks)
        .str();
}

const Serializer<DeviceResponse>& DeviceResponse::serializer() {
    // Never destroyed: pool threads may still serialize while the process exits.
    static const auto& instance = *new auto(makeRecordSerializer(
        "com.kestro.view.tovik.DeviceResponse",
        requiredField<TextElement>("application_bundle", &DeviceResponse::applicationBundle),
        requiredField<ListElement<RecordElement<DeviceCheck>>>("checks", &DeviceResponse::checks)));
    return instance;
}

std::ostream& operator<<(std::ostream& out, const DeviceResponse& value) {
    return out << value.toString();
}

}  // namespace com::kestro::view::tovik
