#pragma once

// Small text helpers shared by every subsystem. ASCII only: the texts they
// serve (header names, SQL pragmas, protocol lines) are ASCII by definition,
// and a byte outside ASCII is compared and kept as it is.

#include <algorithm>
#include <string>
#include <string_view>

namespace com::kestro::support {

/// The characters that trim() removes: the C locale's white space.
inline constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

/// Whether the two texts are equal when ASCII letters are compared without
/// regard to case.
constexpr bool equalsIgnoringCase(std::string_view left, std::string_view right) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::equal(left, right, [&](char a, char b) { return lower(a) == lower(b); });
}

/// `text` without the white space at either end; empty when it holds nothing else.
constexpr std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

/// Appends `text` to `out` with each ASCII control character written as a
/// backslash escape (\r, \n, \t, or \x and two upper-case hexadecimal
/// digits); every other character, the backslash included, stays as it is, so
/// a text from a peer reads in a log as it was sent. It can neither start a
/// line of its own in a log nor move the cursor of the terminal that shows it.
inline void appendEscapingControlCharacters(std::string& out, std::string_view text) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    const auto isControl = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    };
    out.reserve(out.size() + text.size());
    auto at = text.begin();
    while (at != text.end()) {
        // Runs without control characters, nearly every text, go in whole.
        const auto control = std::find_if(at, text.end(), isControl);
        out.append(at, control);
        if (control == text.end()) break;
        const auto byte = static_cast<unsigned char>(*control);
        if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\t') {
            out += "\\t";
        } else {
            out += "\\x";
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0xF];
        }
        at = control + 1;
    }
}

/// `text` escaped as appendEscapingControlCharacters() writes it.
inline std::string escapeControlCharacters(std::string_view text) {
    std::string escaped;
    appendEscapingControlCharacters(escaped, text);
    return escaped;
}

}  // namespace com::kestro::support
