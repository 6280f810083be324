#pragma once

// Text form and hash shared by the two records that carry a device's five stored
// fields, so that both always agree on layout.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace com::kestro::shared::data::entity::detail {

template <class Record>
std::string deviceFieldsText(std::string_view typeName, const Record& record) {
    std::string text(typeName);
    text += "(applicationBundle=" + record.applicationBundle + ", brand=" + record.brand +
            ", model=" + record.model + ", deviceSeed=" + record.deviceSeed +
            ", timestamp=" + std::to_string(record.timestamp) + ")";
    return text;
}

template <class Record>
std::size_t deviceFieldsHash(const Record& record) {
    std::size_t seed = 0;
    auto mix = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    std::hash<std::string> text;
    mix(text(record.applicationBundle));
    mix(text(record.brand));
    mix(text(record.model));
    mix(text(record.deviceSeed));
    mix(std::hash<std::int64_t>{}(record.timestamp));
    return seed;
}

}  // namespace com::kestro::shared::data::entity::detail
