#pragma once

// The operating system part of the device description: name, version and the
// availability of vendor services by service key.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "kestro/core/models/text_form.hpp"
#include "kestro/core/models/text_map.hpp"
#include "kestro/core/models/text_pairs.hpp"

namespace com::kestro::shared::common::models {

struct OS {
    static constexpr std::string_view GOOGLE_SERVICES = "google_services";
    static constexpr std::string_view HUAWEI_SERVICES = "huawei_services";

    std::string name;
    std::string version;
    /// Service key to availability text; may be left out for the empty map.
    TextMap vendorServices = {};

    /// Same name and version, and the same vendor services in any order.
    bool operator==(const OS& other) const;

    /// ("os_name", name), ("os_version", version), ("os_googleservicesavailability",
    /// the value under GOOGLE_SERVICES or "false"), ("os_huaweiserviceavailability",
    /// the value under HUAWEI_SERVICES or "false"); values copied as they are.
    TextPairs toPair() const;

    /// "OS(name=..., version=..., vendorServices={k=v, ...})".
    std::string toString() const;

    std::size_t hash() const;
};

}  // namespace com::kestro::shared::common::models

template <>
struct std::hash<com::kestro::shared::common::models::OS> {
    std::size_t operator()(const com::kestro::shared::common::models::OS& os) const { return os.hash(); }
};
