#include "core/models/text_map.hpp"

#include "core/models/hashing.hpp"

namespace com::kestro::shared::common::models {

std::string textMapToString(const TextMap& map) {
    std::string text = "{";
    const char* separator = "";
    for (const auto& [key, value] : map) {
        text.append(separator).append(key).append("=").append(value);
        separator = ", ";
    }
    return text + "}";
}

bool sameEntries(const TextMap& left, const TextMap& right) {
    if (left.size() != right.size()) return false;
    for (const auto& [key, value] : left) {
        auto found = right.find(key);
        if (found == right.end() || found->second != value) return false;
    }
    return true;
}

std::size_t textMapHash(const TextMap& map) {
    std::size_t sum = map.size();
    for (const auto& [key, value] : map) sum += hashOf(key, value);
    return sum;
}

}  // namespace com::kestro::shared::common::models
