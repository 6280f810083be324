#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestro/contract/wire/text_map.hpp"

namespace com::kestro::view {

/// Builds a record's text form, "Name(field=value, field=value)": texts print as themselves, integers in
/// decimal, absent values as "null", lists as "[a, b]", maps as "{k=v, k=v}", nested records by their own
/// toString().
class RecordText {
  public:
    explicit RecordText(std::string_view typeName) : text_(typeName) { text_ += '('; }

    template <class T>
    RecordText& field(std::string_view name, const T& value) {
        if (text_.back() != '(') text_ += ", ";
        text_ += name;
        text_ += '=';
        append(value);
        return *this;
    }

    /// The finished text form; call once, last.
    std::string str() {
        text_ += ')';
        return std::move(text_);
    }

  private:
    void append(const std::string& value) { text_ += value; }
    void append(std::int32_t value) { text_ += std::to_string(value); }
    template <class T>
    void append(const std::optional<T>& value) {
        if (value) {
            append(*value);
        } else {
            text_ += "null";
        }
    }
    template <class T>
    void append(const std::vector<T>& list) {
        text_ += '[';
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i != 0) text_ += ", ";
            append(list[i]);
        }
        text_ += ']';
    }
    template <class T>
    requires requires(const T& record) {
        { record.toString() } -> std::convertible_to<std::string>;
    }
    void append(const T& record) { text_ += record.toString(); }

    std::string text_;
};

/// Folds field hashes in declaration order as 31 * hash + field hash, in wrapping 32-bit arithmetic.
/// Texts hash like 31-polynomials over their bytes, absent values as 0, lists as 31-polynomials seeded
/// with 1, maps as the sum of (key hash XOR value hash) so that entry order does not matter.
class RecordHash {
  public:
    template <class T>
    RecordHash& field(const T& value) {
        hash_ = 31 * hash_ + of(value);
        return *this;
    }

    std::int32_t value() const { return static_cast<std::int32_t>(hash_); }

    static std::uint32_t of(const std::string& text) {
        std::uint32_t hash = 0;
        for (const char c : text) hash = 31 * hash + static_cast<unsigned char>(c);
        return hash;
    }
    static std::uint32_t of(std::int32_t number) { return static_cast<std::uint32_t>(number); }
    static std::uint32_t of(const TextMap& map) {
        std::uint32_t hash = 0;
        for (const auto& [key, value] : map) hash += of(key) ^ of(value);
        return hash;
    }
    template <class T>
    static std::uint32_t of(const std::optional<T>& value) {
        return value ? of(*value) : 0;
    }
    template <class T>
    static std::uint32_t of(const std::vector<T>& list) {
        std::uint32_t hash = 1;
        for (const T& element : list) hash = 31 * hash + of(element);
        return hash;
    }
    template <class T>
    requires requires(const T& record) {
        { record.hash() } -> std::convertible_to<std::int32_t>;
    }
    static std::uint32_t of(const T& record) { return static_cast<std::uint32_t>(record.hash()); }

  private:
    std::uint32_t hash_ = 0;
};

}  // namespace com::kestro::view
