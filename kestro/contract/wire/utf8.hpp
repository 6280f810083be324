#pragma once

#include <cstddef>
#include <string_view>

namespace com::kestro::view::utf8 {

/// U+FFFD, which stands for each byte that is not part of well-formed UTF-8.
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

/// Length (2 to 4) of the well-formed UTF-8 sequence that starts at `at`, a byte of 0x80 or above, or 0
/// when the bytes up to `end` do not start one (stray continuation, overlong form, surrogate, above
/// U+10FFFF, truncated).
std::size_t sequenceLength(const char* at, const char* end);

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

}  // namespace com::kestro::view::utf8
