#include "contract/wire/text_map.hpp"

namespace com::kestro::view {

bool sameEntries(const TextMap& left, const TextMap& right) {
    if (left.size() != right.size()) return false;
    // Keys are unique in each map, so equal sizes plus every left entry found on the right is set equality.
    for (const auto& [key, value] : left) {
        const auto found = right.find(key);
        if (found == right.end() || found->second != value) return false;
    }
    return true;
}

}  // namespace com::kestro::view
