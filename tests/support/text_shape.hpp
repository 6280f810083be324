#pragma once

#include <cctype>
#include <string_view>

namespace com::kestro::support::testing {

/// Whether `text` has the shape `shape`, where each '#' stands for one decimal digit and every other
/// character for itself ("####-##-##" for a date).
inline bool hasShape(std::string_view text, std::string_view shape) {
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool ok =
            shape[i] == '#' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0 : text[i] == shape[i];
        if (!ok) return false;
    }
    return true;
}

}  // namespace com::kestro::support::testing
