/*
 * Gives Device its text form, hash and stream output through the helpers shared with DeviceEntity,
 * so both records print and hash their fields alike.
 */
#include "kestro/core/data/entity/db_device.hpp"

#include "kestro/core/data/entity/device_fields.hpp"

namespace com::kestro::shared::db {

std::string Device::toString() const {
    return data::entity::detail::deviceFieldsText("Device", *this);
}

std::size_t Device::hash() const {
    return data::entity::detail::deviceFieldsHash(*this);
}

std::ostream& operator<<(std::ostream& out, const Device& device) {
    return out << device.toString();
}

}  // namespace com::kestro::shared::db
