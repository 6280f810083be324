#pragma once

// Text-to-text maps of the domain model (recipe settings, vendor services): the
// wire contract's insertion-ordered map, whose order shows in text forms and whose
// equality ignores order (view::sameEntries).

#include <cstddef>
#include <string>

#include "contract/wire/text_map.hpp"

namespace com::kestro::shared::common::models {

using view::TextMap;

/// "{", the entries as key "=" value joined by ", ", "}"; "{}" when empty.
std::string textMapToString(const TextMap& map);

/// A hash that agrees with view::sameEntries (independent of order).
std::size_t textMapHash(const TextMap& map);

}  // namespace com::kestro::shared::common::models
