#pragma once

// A device seed with the two places it may be stored, and its hash text.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "kestro/core/models/empty_capable.hpp"
#include "kestro/core/models/text_form.hpp"

namespace com::kestro::shared::common::models {

/// BLAKE2b-512 (unkeyed, 64-byte digest) of the bytes of `content`, as 128
/// lowercase hexadecimal characters. The bytes are hashed as they are: text is
/// expected in UTF-8, and bytes that are not valid UTF-8 are hashed unchanged.
std::string calculateHashString(std::string_view content);

struct Seed : EmptyCapable<Seed> {
    std::string content;
    bool isInExternalStorage;
    bool isInInternalStorage;

    Seed(std::string content, bool isInExternalStorage, bool isInInternalStorage);

    /// Empty content, both flags false.
    static Seed empty();

    bool operator==(const Seed&) const = default;

    /// calculateHashString(content), prefixed by "internal_" when the seed is only
    /// in internal storage. Computed anew on every call.
    std::string hashContent() const;

    /// "Seed(content=..., isInExternalStorage=..., isInInternalStorage=...)".
    std::string toString() const;

    std::size_t hash() const;
};

}  // namespace com::kestro::shared::common::models

template <>
struct std::hash<com::kestro::shared::common::models::Seed> {
    std::size_t operator()(const com::kestro::shared::common::models::Seed& seed) const {
        return seed.hash();
    }
};
