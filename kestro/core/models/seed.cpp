/*
 * Hashes seed content with libsodium's generic hash and builds the seed record;
 * calculateHashString initialises the library before hashing, and hashContent adds the storage
 * prefix to that hex digest.
 */
#include "kestro/core/models/seed.hpp"

#include <sodium.h>

#include <array>
#include <stdexcept>
#include <utility>

#include "kestro/core/models/hashing.hpp"

namespace com::kestro::shared::common::models {
namespace {

void ensureSodium() {
    // The function-local static runs sodium_init once per process, even under concurrent first
    // calls; a failed start is remembered, so every later call throws as well.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

}  // namespace

std::string calculateHashString(std::string_view content) {
    ensureSodium();
    std::array<unsigned char, 64> digest{};
    crypto_generichash_state state;
    // No key is given, so the digest is unkeyed; its length is fixed at 64 bytes by digest.size().
    crypto_generichash_init(&state, nullptr, 0, digest.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(content.data()), content.size());
    crypto_generichash_final(&state, digest.data(), digest.size());

    // Room for two hex characters per byte plus the terminator sodium_bin2hex writes; the returned
    // string leaves the terminator out.
    std::array<char, 64 * 2 + 1> text{};
    sodium_bin2hex(text.data(), text.size(), digest.data(), digest.size());
    return std::string(text.data(), digest.size() * 2);
}

Seed::Seed(std::string content, bool isInExternalStorage, bool isInInternalStorage)
    : content(std::move(content)),
      isInExternalStorage(isInExternalStorage),
      isInInternalStorage(isInInternalStorage) {}

Seed Seed::empty() {
    return Seed("", false, false);
}

std::string Seed::hashContent() const {
    // A seed in both storages, or in neither, gets no prefix; only internal without external does.
    const bool onlyInternal = isInInternalStorage && !isInExternalStorage;
    return (onlyInternal ? "internal_" : "") + calculateHashString(content);
}

std::string Seed::toString() const {
    return "Seed(content=" + content + ", isInExternalStorage=" + (isInExternalStorage ? "true" : "false") +
           ", isInInternalStorage=" + (isInInternalStorage ? "true" : "false") + ")";
}

std::size_t Seed::hash() const {
    return hashOf(content, isInExternalStorage, isInInternalStorage);
}

}  // namespace com::kestro::shared::common::models
