#pragma once

// Well-formed UTF-8 (RFC 3629), for every layer that reads or writes text: the wire's JSON, the
// device description, the remote log's lines.

#include <cstddef>
#include <string_view>

namespace com::kestro::support::utf8 {

/// U+FFFD, which stands for each byte that is not part of well-formed UTF-8.
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

/// Length (2 to 4) of the well-formed UTF-8 sequence that starts at `at`, a byte of 0x80 or above, or 0
/// when the bytes up to `end` do not start one (stray continuation, overlong form, surrogate, above
/// U+10FFFF, truncated).
inline std::size_t sequenceLength(const char* at, const char* end) {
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
    if (available < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

/// Appends the UTF-8 form of a Unicode scalar value (not a surrogate, at most U+10FFFF).
template <class Out>
void append(Out& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

}  // namespace com::kestro::support::utf8
