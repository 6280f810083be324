#pragma once

#include "kestro/contract/wire/json_reader.hpp"
#include "kestro/contract/wire/json_writer.hpp"
#include "kestro/contract/wire/serial_descriptor.hpp"

namespace com::kestro::view {

/// Writes and reads one record type as JSON. Each record type has exactly one process-wide instance,
/// created on first use (thread-safe) and read-only afterwards.
template <class R>
class Serializer {
  public:
    virtual ~Serializer() = default;

    virtual const SerialDescriptor& descriptor() const = 0;

    /// Emits the record as one JSON object: keys in declaration order, optional elements only while they
    /// differ from their default, always-written nullable elements as JSON null when empty. Never fails.
    virtual void write(JsonWriter& out, const R& value) const = 0;

    /// Reads one JSON object: keys in any order, unknown keys skipped, a repeated key's later value wins.
    /// Throws MissingFieldError naming every absent required key, DecodingError for anything malformed.
    virtual R read(JsonReader& in) const = 0;
};

}  // namespace com::kestro::view
