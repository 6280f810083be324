/*
 * Implements the registration request record. Its hash and text form come from RecordHash and
 * RecordText and agree with the defaulted equality. Its serializer is built once on first use and
 * maps the deviceParams list to the required JSON key "device_params".
 */
#include "kestro/contract/wire/register_device_request.hpp"

#include <utility>

#include "kestro/contract/wire/record_serializer.hpp"
#include "kestro/contract/wire/record_text.hpp"

namespace com::kestro::view::tovik {

RegisterDeviceRequest::RegisterDeviceRequest(std::vector<KeyValue> deviceParams)
    : deviceParams(std::move(deviceParams)) {}

std::int32_t RegisterDeviceRequest::hash() const {
    // The record has one field, so the result is 31 * 0 plus the list hash: a 31-polynomial seeded
    // with 1 over each KeyValue's own hash(). An empty list therefore hashes to 1.
    return RecordHash().field(deviceParams).value();
}

std::string RegisterDeviceRequest::toString() const {
    return RecordText("RegisterDeviceRequest").field("deviceParams", deviceParams).str();
}

const Serializer<RegisterDeviceRequest>& RegisterDeviceRequest::serializer() {
    // Never destroyed: pool threads may still serialize while the process exits.
    static const auto& instance =
        *new auto(makeRecordSerializer("com.kestro.view.tovik.RegisterDeviceRequest",
                                       requiredField<ListElement<RecordElement<KeyValue>>>(
                                           "device_params", &RegisterDeviceRequest::deviceParams)));
    return instance;
}

std::ostream& operator<<(std::ostream& out, const RegisterDeviceRequest& value) {
    return out << value.toString();
}

}  // namespace com::kestro::view::tovik
