/*
 * One advertising identifier with its kind and ad-tracking flag, compared member by member through
 * the defaulted operator==; the std::hash specialisation below forwards to hash(), so an AID can
 * key unordered containers directly.
 */
#pragma once

// One advertising identifier of the device.

#include <cstddef>
#include <functional>
#include <string>

#include "kestro/core/models/advertising_id_type.hpp"
#include "kestro/core/models/text_form.hpp"

namespace com::kestro::shared::common::models {

struct AID {
    AdvertisingIdType type;
    std::string id;
    bool limitAdTrackingEnabled;

    bool operator==(const AID&) const = default;

    /// "AID(type=..., id=..., limitAdTrackingEnabled=true|false)".
    std::string toString() const;

    std::size_t hash() const;
};

}  // namespace com::kestro::shared::common::models

template <>
struct std::hash<com::kestro::shared::common::models::AID> {
    std::size_t operator()(const com::kestro::shared::common::models::AID& aid) const { return aid.hash(); }
};
