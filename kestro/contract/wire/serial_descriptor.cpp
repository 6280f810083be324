/*
 * Finds an element's position by its JSON key with a linear scan, returning the first match in
 * declaration order.
 */
#include "kestro/contract/wire/serial_descriptor.hpp"

namespace com::kestro::view {

std::optional<std::size_t> SerialDescriptor::elementIndex(std::string_view name) const {
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (elements[i].name == name) return i;
    }
    return std::nullopt;
}

}  // namespace com::kestro::view
