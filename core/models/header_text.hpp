#pragma once

// Texts that are copied into request header values.

#include <string>
#include <string_view>

namespace com::kestro::shared::common::util {

/// `text` with every control character other than a tab (U+0000 to U+0008, U+000A
/// to U+001F, U+007F) replaced by a blank, so that a value can never end its
/// header line or start another. Everything else, non-ASCII bytes included, is kept.
std::string headerSafe(std::string_view text);

}  // namespace com::kestro::shared::common::util
