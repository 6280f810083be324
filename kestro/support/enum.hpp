#pragma once

// Names, ordinals and lookup by name for the SDK's closed enumerations.
//
// An enumeration joins by specialising EnumNames with its entries' names,
// indexed by ordinal (the enumerators must be 0, 1, 2, ... in declaration order):
//
//   enum class TriggeredBy { NONE, USER };
//   template <> struct support::EnumNames<TriggeredBy> {
//       static constexpr std::array<std::string_view, 2> names{"NONE", "USER"};
//   };
//
// An entry's name is also its text form and its wire text.

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace com::kestro::support {

template <class E>
struct EnumNames;

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires {
    EnumNames<E>::names;
};

/// Position of the entry in declaration order, from 0.
template <NamedEnum E>
constexpr std::size_t ordinal(E entry) {
    return static_cast<std::size_t>(entry);
}

/// The entry's name, which is also its text form.
template <NamedEnum E>
constexpr std::string_view name(E entry) {
    return EnumNames<E>::names.at(ordinal(entry));
}

/// Every entry, in declaration order.
template <NamedEnum E>
constexpr auto entries() {
    constexpr std::size_t count = EnumNames<E>::names.size();
    std::array<E, count> all{};
    for (std::size_t i = 0; i < count; ++i) all[i] = static_cast<E>(i);
    return all;
}

/// The entry whose name equals `text` exactly (case included, no trimming).
/// Throws std::invalid_argument("Invalid enum value name: " + text) on a miss.
template <NamedEnum E>
E valueOf(std::string_view text) {
    for (E entry : entries<E>()) {
        if (name(entry) == text) return entry;
    }
    throw std::invalid_argument("Invalid enum value name: " + std::string(text));
}

}  // namespace com::kestro::support
