#pragma once

// Text-to-text maps of the domain model (recipe settings, vendor services): the
// wire contract's insertion-ordered map (kestro/contract/wire/text_map.hpp), whose
// order shows in text forms and whose equality ignores order.

#include <cstddef>

#include "kestro/contract/wire/text_map.hpp"

namespace com::kestro::shared::common::models {

using TextMap = view::TextMap;

/// A hash that agrees with TextMap equality (independent of order).
std::size_t textMapHash(const TextMap& map);

}  // namespace com::kestro::shared::common::models
