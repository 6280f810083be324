/*
 * Defines OsVersionRange's constructor, hash, text form and serializer. Its two keys,
 * "min_version" and "max_version", must both be present on reading but may hold null, which reads
 * as an empty bound; so {"min_version": 21, "max_version": null} gives a range with minVersion 21
 * and no maxVersion.
 */
#include "kestro/contract/wire/os_version_range.hpp"

#include <utility>

#include "kestro/contract/wire/record_serializer.hpp"
#include "kestro/contract/wire/record_text.hpp"

namespace com::kestro::view::tovik {

OsVersionRange::OsVersionRange(std::optional<std::int32_t> minVersion, std::optional<std::int32_t> maxVersion)
    : minVersion(std::move(minVersion)), maxVersion(std::move(maxVersion)) {}

std::int32_t OsVersionRange::hash() const {
    return RecordHash().field(minVersion).field(maxVersion).value();
}

std::string OsVersionRange::toString() const {
    return RecordText("OsVersionRange").field("minVersion", minVersion).field("maxVersion", maxVersion).str();
}

const Serializer<OsVersionRange>& OsVersionRange::serializer() {
    // Never destroyed: pool threads may still serialize while the process exits.
    static const auto& instance = *new auto(makeRecordSerializer(
        "com.kestro.view.tovik.OsVersionRange",
        requiredField<NullableElement<IntElement>>("min_version", &OsVersionRange::minVersion),
        requiredField<NullableElement<IntElement>>("max_version", &OsVersionRange::maxVersion)));
    return instance;
}

std::ostream& operator<<(std::ostream& out, const OsVersionRange& value) {
    return out << value.toString();
}

}  // namespace com::kestro::view::tovik
