#pragma once

// Serializers of a record's elements: texts, integers, null-accepting wrappers, lists, text maps and
// nested records. Each is a stateless type with `Type`, `write` and `read`, so a record serializer is
// assembled at compile time and every instance is shared for free.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestro/contract/wire/json_reader.hpp"
#include "kestro/contract/wire/json_writer.hpp"
#include "kestro/contract/wire/text_map.hpp"

namespace com::kestro::view {

struct TextElement {
    using Type = std::string;
    static constexpr bool kNullable = false;
    static void write(JsonWriter& out, const std::string& value) { out.value(value); }
    static std::string read(JsonReader& in) { return in.readText(); }
};

struct IntElement {
    using Type = std::int32_t;
    static constexpr bool kNullable = false;
    static void write(JsonWriter& out, std::int32_t value) { out.value(value); }
    static std::int32_t read(JsonReader& in) { return in.readInt(); }
};

/// Accepts and produces JSON null for an absent value.
template <class E>
struct NullableElement {
    using Type = std::optional<typename E::Type>;
    static constexpr bool kNullable = true;
    static void write(JsonWriter& out, const Type& value) {
        if (value) {
            E::write(out, *value);
        } else {
            out.null();
        }
    }
    static Type read(JsonReader& in) {
        if (in.readNull()) return std::nullopt;
        return E::read(in);
    }
};

/// A JSON array, in list order.
template <class E>
struct ListElement {
    using Type = std::vector<typename E::Type>;
    static constexpr bool kNullable = false;
    static void write(JsonWriter& out, const Type& list) {
        out.beginArray();
        for (const auto& element : list) E::write(out, element);
        out.endArray();
    }
    static Type read(JsonReader& in) {
        Type list;
        in.beginArray();
        while (in.nextElement()) list.push_back(E::read(in));
        return list;
    }
};

/// A JSON object whose values are texts. Entries keep the order they were read in; a repeated key keeps
/// its first position and takes its later value (TextMap's rule for a list of entries).
struct TextMapElement {
    using Type = TextMap;
    static constexpr bool kNullable = false;
    static void write(JsonWriter& out, const TextMap& map) {
        out.beginObject();
        for (const auto& [key, value] : map) {
            out.key(key);
            out.value(value);
        }
        out.endObject();
    }
    static TextMap read(JsonReader& in) {
        std::vector<std::pair<std::string, std::string>> entries;
        in.beginObject();
        while (const auto key = in.nextKey()) {
            std::string name(*key);
            entries.emplace_back(std::move(name), in.readText());
        }
        return TextMap(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    }
};

/// A nested record, written and read by the record type's own serializer.
template <class R>
struct RecordElement {
    using Type = R;
    static constexpr bool kNullable = false;
    static void write(JsonWriter& out, const R& value) { R::serializer().write(out, value); }
    static R read(JsonReader& in) { return R::serializer().read(in); }
};

}  // namespace com::kestro::view
