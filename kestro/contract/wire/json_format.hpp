#pragma once

#include <string>
#include <string_view>

#include "kestro/contract/wire/json_reader.hpp"
#include "kestro/contract/wire/json_writer.hpp"
#include "kestro/contract/wire/serialization_error.hpp"

namespace com::kestro::view {

/// The HTTP client's configured JSON reader and writer, for any record type R that has a static
/// `serializer()`.
///
/// Writing: pretty-printed with four spaces per level, keys in declaration order, optional fields left out
/// while they hold their default, always-written nullable fields as JSON null when empty.
/// Reading: keys in any order (a repeated key's later value wins), unknown keys skipped, texts read
/// leniently (unquoted words, numbers and Booleans as texts, raw control characters inside quotes, bytes
/// outside UTF-8 as U+FFFD), no other coercion (JSON null for a non-nullable field fails), integers within
/// the signed 32-bit range, nothing but whitespace after the record.
class JsonFormat {
  public:
    /// Never fails for a record built through its constructor.
    template <class R>
    static std::string encode(const R& value) {
        JsonWriter out;
        R::serializer().write(out, value);
        return out.take();
    }

    /// Throws MissingFieldError when required keys are absent and DecodingError for anything else that
    /// does not fit R (both are SerializationError).
    template <class R>
    static R decode(std::string_view json) {
        JsonReader in(json);
        R value = R::serializer().read(in);
        in.expectEnd();
        return value;
    }
};

}  // namespace com::kestro::view
