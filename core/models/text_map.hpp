#pragma once

// Text-to-text maps of the domain model (recipe settings, vendor services): the
// wire contract's insertion-ordered map, whose order shows in text forms and whose
// equality ignores order (view::sameEntries).

#include <cstddef>
#include <string>
#include <utility>

#include "contract/wire/text_map.hpp"

namespace com::kestro::shared::common::models {

/// The wire contract's map with copy assignment added: nlohmann's ordered_map keeps
/// its entries with const keys, so it can be copied but not copy-assigned, and the
/// records that hold a TextMap must stay assignable.
class TextMap : public view::TextMap {
  public:
    using view::TextMap::TextMap;
    TextMap() = default;
    TextMap(const view::TextMap& map) : view::TextMap(map) {}        // NOLINT(google-explicit-constructor)
    TextMap(view::TextMap&& map) : view::TextMap(std::move(map)) {}  // NOLINT(google-explicit-constructor)
    TextMap(const TextMap&) = default;
    TextMap(TextMap&&) = default;
    ~TextMap() = default;

    TextMap& operator=(const TextMap& other);
    TextMap& operator=(TextMap&&) = default;
};

/// "{", the entries as key "=" value joined by ", ", "}"; "{}" when empty.
std::string textMapToString(const TextMap& map);

/// A hash that agrees with view::sameEntries (independent of order).
std::size_t textMapHash(const TextMap& map);

}  // namespace com::kestro::shared::common::models
