/*
 * Rewrites header values byte by byte: for example "a\r\nb" becomes "a  b", one blank per control
 * byte.
 */
#include "core/models/header_text.hpp"

namespace com::kestro::shared::common::util {

std::string headerSafe(std::string_view text) {
    std::string safe(text);
    for (char& c : safe) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) c = ' ';
    }
    return safe;
}

}  // namespace com::kestro::shared::common::util
