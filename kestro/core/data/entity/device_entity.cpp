/*
 * Gives DeviceEntity its text form, hash and stream output, a conversion to the row record, and an
 * empty value.
 */
#include "kestro/core/data/entity/device_entity.hpp"

#include "kestro/core/data/entity/device_fields.hpp"

namespace com::kestro::shared::data::entity {

std::string DeviceEntity::toString() const {
    return detail::deviceFieldsText("DeviceEntity", *this);
}

std::size_t DeviceEntity::hash() const {
    return detail::deviceFieldsHash(*this);
}

::com::kestro::shared::db::Device DeviceEntity::toDbDevice() const {
    // All five fields are copied, so the entity stays unchanged.
    return ::com::kestro::shared::db::Device{applicationBundle, brand, model, deviceSeed, timestamp};
}

DeviceEntity DeviceEntity::empty() {
    // Its text form is "DeviceEntity(applicationBundle=, brand=, model=, deviceSeed=,
    // timestamp=-1)".
    return DeviceEntity{"", "", "", "", -1};
}

std::ostream& operator<<(std::ostream& out, const DeviceEntity& entity) {
    return out << entity.toString();
}

}  // namespace com::kestro::shared::data::entity
