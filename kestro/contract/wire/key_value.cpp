/*
 * Defines KeyValue's constructor, hash, text form and serializer; the serializer maps key to the
 * JSON key "k" and value to "v", both required on reading, with an empty value written as null.
 */
#include "kestro/contract/wire/key_value.hpp"

#include <utility>

#include "kestro/contract/wire/record_serializer.hpp"
#include "kestro/contract/wire/record_text.hpp"

namespace com::kestro::view::tovik {

KeyValue::KeyValue(std::string key, std::optional<std::string> value)
    : key(std::move(key)), value(std::move(value)) {}

std::int32_t KeyValue::hash() const {
    return RecordHash().field(key).field(value).value();
}

std::string KeyValue::toString() const {
    return RecordText("KeyValue").field("key", key).field("value", value).str();
}

const Serializer<KeyValue>& KeyValue::serializer() {
    // Never destroyed: pool threads may still serialize while the process exits.
    static const auto& instance = *new auto(makeRecordSerializer(
        "com.kestro.view.tovik.KeyValue", requiredField<TextElement>("k", &KeyValue::key),
        requiredField<NullableElement<TextElement>>("v", &KeyValue::value)));
    return instance;
}

std::ostream& operator<<(std::ostream& out, const KeyValue& value) {
    return out << value.toString();
}

}  // namespace com::kestro::view::tovik
