/*
 * Builds the SDK's error values and renders them as text. The two kinds that carry a message have
 * their own factories, and of() refuses both, so neither is built without going through them.
 */
#include "kestro/host/sdk_error.hpp"

#include <stdexcept>

#include "kestro/host/debug_text.hpp"

namespace Tolvane {

// Out of line: inlined, g++ 12 takes the moved optional text for uninitialised.
SDKError SDKError::unknownError(std::optional<std::string> message) {
    return SDKError(Kind::unknownError, std::move(message));
}

SDKError SDKError::unknownApiError(std::string message) {
    return SDKError(Kind::unknownApiError, std::move(message));
}

SDKError SDKError::of(Kind kind) {
    if (kind == Kind::unknownError || kind == Kind::unknownApiError) {
        // For unknownApiError this throws "SDKError.unknownApiError needs its message" before any
        // value exists.
        throw std::invalid_argument("SDKError." + std::string(com::kestro::support::name(kind)) +
                                    " needs its message");
    }
    return SDKError(kind, std::nullopt);
}

std::string SDKError::toString() const {
    std::string text(com::kestro::support::name(kind_));
    if (kind_ == Kind::unknownError || kind_ == Kind::unknownApiError) {
        // An absent message prints as nil, for example unknownError(message: nil).
        text += "(message: " + (message_ ? quotedLiteral(*message_) : std::string("nil")) + ")";
    }
    return text;
}

}  // namespace Tolvane
