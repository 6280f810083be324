#pragma once

// The wire contract's text-to-text map. The domain model takes it under its own name, with a hash, in
// kestro/core/models/text_map.hpp.

#include <nlohmann/ordered_map.hpp>

#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace com::kestro::view {

/// A text-to-text map that keeps its entries in insertion order (the order they were read or added):
/// that order shows on the wire, in request headers and in text forms. Two maps are equal when they
/// hold the same entries, whatever their order.
///
/// Keys are unique however the map is built. Built from a list or a range, a repeated key keeps its
/// first position and takes its later value, as when a map is read from JSON; `emplace` and `insert`
/// keep an existing entry, `operator[]` and `at` reach it. The sequence operations of the underlying
/// storage that could add a second entry for a key are not offered.
class TextMap : private nlohmann::ordered_map<std::string, std::string> {
    using Base = nlohmann::ordered_map<std::string, std::string>;
    using Entries = std::vector<std::pair<std::string, std::string>>;

  public:
    using Base::const_iterator;
    using Base::iterator;
    using Base::key_type;
    using Base::mapped_type;
    using Base::size_type;
    using Base::value_type;

    TextMap() = default;
    TextMap(std::initializer_list<value_type> entries) : TextMap(Entries(entries.begin(), entries.end())) {}
    template <std::input_iterator It>
    TextMap(It first, It last) : TextMap(Entries(first, last)) {}
    TextMap(const TextMap&) = default;
    TextMap(TextMap&&) = default;
    ~TextMap() = default;

    // The base keeps its keys const, so it can be copied but not copy-assigned.
    TextMap& operator=(const TextMap& other);
    TextMap& operator=(TextMap&&) = default;

    using Base::at;
    using Base::begin;
    using Base::cbegin;
    using Base::cend;
    using Base::clear;
    using Base::count;
    using Base::emplace;
    using Base::empty;
    using Base::end;
    using Base::erase;
    using Base::find;
    using Base::insert;
    using Base::size;
    using Base::operator[];

    friend bool operator==(const TextMap& left, const TextMap& right);

    /// "{", the entries as key "=" value joined by ", ", "}"; "{}" when empty.
    std::string toString() const;

  private:
    // Takes the entries in order, folding each repeated key into its first entry; linear in their number.
    explicit TextMap(Entries entries);
};

}  // namespace com::kestro::view
