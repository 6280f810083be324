#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "kestro/contract/wire/element_serializers.hpp"
#include "kestro/contract/wire/serialization_error.hpp"
#include "kestro/contract/wire/serializer.hpp"

namespace com::kestro::view {

/// One element of a record: its JSON key, the field it maps to and how it is written and read.
template <class R, class E>
struct Field {
    using Element = E;
    std::string_view key;
    typename E::Type R::*member;
    /// May be absent on reading (then it takes its default) and is written only while not the default.
    bool optional;
};

/// A field whose key must be present on reading and that is always written (null included).
template <class E, class R>
constexpr Field<R, E> requiredField(std::string_view key, typename E::Type R::*member) {
    return {key, member, false};
}

/// A field that may be absent on reading, where it takes its default (a value-initialised field), and
/// that is written only while it differs from that default.
template <class E, class R>
constexpr Field<R, E> optionalField(std::string_view key, typename E::Type R::*member) {
    return {key, member, true};
}

/// The serializer of a record type whose constructor takes every field in declaration order.
template <class R, class... E>
class RecordSerializer final : public Serializer<R> {
  public:
    RecordSerializer(std::string serialName, Field<R, E>... fields)
        : fields_(fields...), quotedKeys_{JsonWriter::quoted(fields.key)...} {
        descriptor_.serialName = std::move(serialName);
        (descriptor_.elements.push_back({std::string(fields.key), fields.optional, E::kNullable}), ...);
    }

    const SerialDescriptor& descriptor() const override { return descriptor_; }

    void write(JsonWriter& out, const R& value) const override {
        out.beginObject();
        writeFields(out, value, std::index_sequence_for<E...>{});
        out.endObject();
    }

    R read(JsonReader& in) const override {
        std::tuple<typename E::Type...> slots{};
        std::array<bool, sizeof...(E)> seen{};
        in.beginObject();
        while (const auto key = in.nextKey()) {
            if (!readElement(*key, in, slots, seen, std::index_sequence_for<E...>{})) in.skipValue();
        }
        std::vector<std::string> missing;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            if (!seen[i] && !descriptor_.elements[i].optional)
                missing.push_back(descriptor_.elements[i].name);
        }
        if (!missing.empty()) throw MissingFieldError(std::move(missing), descriptor_.serialName);
        return std::make_from_tuple<R>(std::move(slots));
    }

  private:
    template <std::size_t... I>
    void writeFields(JsonWriter& out, const R& value, std::index_sequence<I...>) const {
        (writeField(out, value, std::get<I>(fields_), quotedKeys_[I]), ...);
    }

    template <class F>
    static void writeField(JsonWriter& out, const R& value, const F& field, const std::string& quotedKey) {
        using Type = typename F::Element::Type;
        const Type& fieldValue = value.*(field.member);
        if (field.optional && fieldValue == Type{}) return;
        out.quotedKey(quotedKey);
        F::Element::write(out, fieldValue);
    }

    // Reads the value of `key` into its slot; false when the record has no such key.
    template <std::size_t... I>
    bool readElement(std::string_view key, JsonReader& in, std::tuple<typename E::Type...>& slots,
                     std::array<bool, sizeof...(E)>& seen, std::index_sequence<I...>) const {
        const auto readIfKey = [&]<std::size_t Index>(std::integral_constant<std::size_t, Index>) {
            const auto& field = std::get<Index>(fields_);
            if (key != field.key) return false;
            std::get<Index>(slots) = std::remove_cvref_t<decltype(field)>::Element::read(in);
            seen[Index] = true;
            return true;
        };
        return (readIfKey(std::integral_constant<std::size_t, I>{}) || ...);
    }

    std::tuple<Field<R, E>...> fields_;
    // Each field's key as written, quotes included, made once.
    std::array<std::string, sizeof...(E)> quotedKeys_;
    SerialDescriptor descriptor_;
};

/// Makes the serializer of R from its serial name and its fields in declaration order.
template <class R, class... E>
RecordSerializer<R, E...> makeRecordSerializer(std::string serialName, Field<R, E>... fields) {
    return RecordSerializer<R, E...>(std::move(serialName), fields...);
}

}  // namespace com::kestro::view
