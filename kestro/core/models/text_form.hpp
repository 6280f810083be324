#pragma once

// Streaming for the domain model's records: a record of this namespace that has a
// text form (toString) prints it.

#include <concepts>
#include <ostream>
#include <string>

namespace com::kestro::shared::common::models {

template <class T>
concept HasTextForm = requires(const T& value) {
    { value.toString() } -> std::convertible_to<std::string>;
};

/// "[", the elements' text forms joined by ", ", "]".
template <class List>
std::string listText(const List& list) {
    std::string text = "[";
    bool first = true;
    for (const auto& element : list) {
        if (!first) text += ", ";
        first = false;
        text += element.toString();
    }
    text += "]";
    return text;
}

template <HasTextForm T>
std::ostream& operator<<(std::ostream& out, const T& value) {
    return out << value.toString();
}

}  // namespace com::kestro::shared::common::models
