#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace com::kestro::view {

/// One element (field) of a record as its serializer sees it.
struct ElementDescriptor {
    /// The JSON key; only the key travels on the wire, never the field name.
    std::string name;
    /// True when the key may be absent on reading; such an element is written only while it does not hold
    /// its default.
    bool optional;
    /// True when the element accepts and produces JSON null.
    bool nullable;

    bool operator==(const ElementDescriptor&) const = default;
};

/// The shape of a record: its serial name (namespace and class name joined by ".") and its elements in
/// declaration order.
struct SerialDescriptor {
    std::string serialName;
    std::vector<ElementDescriptor> elements;

    std::size_t elementsCount() const { return elements.size(); }
    const std::string& elementName(std::size_t index) const { return elements.at(index).name; }
    bool isElementOptional(std::size_t index) const { return elements.at(index).optional; }
    /// Position of the element with this key, if the record has one.
    std::optional<std::size_t> elementIndex(std::string_view name) const;

    bool operator==(const SerialDescriptor&) const = default;
};

}  // namespace com::kestro::view
