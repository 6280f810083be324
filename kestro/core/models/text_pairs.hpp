#pragma once

// An ordered list of name/value texts, as the device description is sent.

#include <string>
#include <utility>
#include <vector>

namespace com::kestro::shared::common::models {

using TextPairs = std::vector<std::pair<std::string, std::string>>;

}  // namespace com::kestro::shared::common::models
