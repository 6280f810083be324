/*
 * Checks one multibyte UTF-8 sequence starting from its lead byte. The lead byte fixes the length.
 * Narrowed bounds on the second byte reject overlong forms, surrogates and values above U+10FFFF.
 * Later bytes need only be continuation bytes.
 */
#include "kestro/contract/wire/utf8.hpp"

namespace com::kestro::view::utf8 {

std::size_t sequenceLength(const char* at, const char* end) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(at[i]); };
    const auto available = static_cast<std::size_t>(end - at);
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;  // allowed range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    // This check comes before any continuation byte is read, so a sequence cut off by `end` yields
    // 0 without reading past it.
    if (available < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

}  // namespace com::kestro::view::utf8
