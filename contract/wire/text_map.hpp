#pragma once

#include <nlohmann/ordered_map.hpp>

#include <string>

namespace com::kestro::view {

/// A text-to-text map that keeps its entries in insertion order (the order they were read or added):
/// that order shows on the wire, in request headers and in text forms. Two maps are equal when they
/// hold the same entries, whatever their order.
class TextMap : public nlohmann::ordered_map<std::string, std::string> {
    using Base = nlohmann::ordered_map<std::string, std::string>;

  public:
    using Base::Base;
    TextMap() = default;
    TextMap(const TextMap&) = default;
    TextMap(TextMap&&) = default;
    ~TextMap() = default;

    // The base keeps its keys const, so it can be copied but not copy-assigned.
    TextMap& operator=(const TextMap& other);
    TextMap& operator=(TextMap&&) = default;

    friend bool operator==(const TextMap& left, const TextMap& right);

    /// "{", the entries as key "=" value joined by ", ", "}"; "{}" when empty.
    std::string toString() const;
};

}  // namespace com::kestro::view
