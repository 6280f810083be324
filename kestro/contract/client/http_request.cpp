/*
 * Checks header names and values before they are sent. checkHeader() throws for a name that is
 * empty or not an RFC 9110 token, and for a value holding CR, LF or NUL. isSendableHeaderValue()
 * reports whether a value is at most kMaxHeaderValueSize bytes long and free of control
 * characters.
 */
#include "kestro/contract/client/http_request.hpp"

#include "kestro/support/text.hpp"

#include <algorithm>
#include <stdexcept>

namespace com::kestro::backend::client {
namespace {

// RFC 9110 token characters.
bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

void checkHeader(std::string_view name, std::string_view value) {
    // An empty name fails, and so does "X Key", since a space is not a token character.
    if (name.empty() || !std::ranges::all_of(name, isTokenChar)) {
        throw std::invalid_argument("Invalid HTTP header name: \"" + support::escapeControlCharacters(name) +
                                    "\"");
    }
    // The explicit length 3 keeps the NUL in the set; without it the literal would end at the NUL
    // and only CR and LF would be searched for.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        throw std::invalid_argument("Invalid value of HTTP header \"" + std::string(name) +
                                    "\": CR, LF and NUL are not allowed");
    }
}

bool isSendableHeaderValue(std::string_view value) {
    // Stricter than checkHeader(): a tab (0x09) is refused here too, and the size is tested first.
    return value.size() <= kMaxHeaderValueSize && std::ranges::none_of(value, [](char c) {
               const auto byte = static_cast<unsigned char>(c);
               return byte < 0x20 || byte == 0x7F;
           });
}

}  // namespace com::kestro::backend::client
