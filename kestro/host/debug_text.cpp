/*
 * Renders texts as quoted literals with backslash escapes, for the host layer's progress lines.
 */
#include "kestro/host/debug_text.hpp"

#include <cstdio>

namespace Tolvane {

std::string quotedLiteral(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    char escape[12];
                    std::snprintf(escape, sizeof escape, "\\u{%x}",
                                  static_cast<unsigned>(static_cast<unsigned char>(c)));
                    out += escape;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string optionalDebugText(const std::optional<std::string>& text) {
    // Absent gives nil; the text a gives Optional("a").
    return text ? "Optional(" + quotedLiteral(*text) + ")" : "nil";
}

}  // namespace Tolvane
