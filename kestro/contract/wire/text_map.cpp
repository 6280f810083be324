#include "kestro/contract/wire/text_map.hpp"

#include <cstddef>
#include <string_view>
#include <unordered_map>

namespace com::kestro::view {

TextMap::TextMap(Entries entries) {
    // Each distinct key, in order of first appearance, with where it first and last appears. The index
    // keeps a list of many repeated keys linear; its views point into `entries`, untouched until it is done.
    std::unordered_map<std::string_view, std::size_t> slots;
    std::vector<std::pair<std::size_t, std::size_t>> firstAndLast;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto [slot, added] = slots.try_emplace(entries[i].first, firstAndLast.size());
        if (added) {
            firstAndLast.emplace_back(i, i);
        } else {
            firstAndLast[slot->second].second = i;
        }
    }
    reserve(firstAndLast.size());
    for (const auto& [first, last] : firstAndLast) {
        emplace_back(std::move(entries[first].first), std::move(entries[last].second));
    }
}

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
