#include "contract/wire/text_map.hpp"

namespace com::kestro::view {

TextMap& TextMap::operator=(const TextMap& other) {
    TextMap copy(other);
    swap(copy);
    return *this;
}

bool operator==(const TextMap& left, const TextMap& right) {
    if (left.size() != right.size()) return false;
    // Keys are unique in each map, so equal sizes plus every left entry found on the right is set equality.
    for (const auto& [key, value] : left) {
        const auto found = right.find(key);
        if (found == right.end() || found->second != value) return false;
    }
    return true;
}

std::string TextMap::toString() const {
    std::string text = "{";
    for (auto entry = begin(); entry != end(); ++entry) {
        if (entry != begin()) text += ", ";
        text.append(entry->first).append("=").append(entry->second);
    }
    return text + "}";
}

}  // namespace com::kestro::view
