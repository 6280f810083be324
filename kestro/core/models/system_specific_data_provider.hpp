#pragma once

// A source of platform-specific facts keyed by the vendor-service keys.

#include <string_view>

#include "kestro/core/models/text_map.hpp"

namespace com::kestro::shared::core {

class SystemSpecificDataProvider {
  public:
    static constexpr std::string_view GOOGLE_SERVICES = "google_services";
    static constexpr std::string_view HUAWEI_SERVICES = "huawei_services";

    virtual ~SystemSpecificDataProvider() = default;

    virtual common::models::TextMap getSystemSpecificData() = 0;
};

}  // namespace com::kestro::shared::core
